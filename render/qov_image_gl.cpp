// Raster pictures of the GL view: the frame is drawn into the current draw buffer (not shown),
// read back bottom row first and written as PNG, JPEG or one PostScript image.  Needs the view's GL
// context current; keeps no state.
#include <GL/gl.h>

#include "render/qov_image.h"
#include "render/qov_postscript.h"
#include "runtime/qov_logger.h"

void qov_image_load(int x, int y, qov_image *image)
{
  if (!image || !image->pixels || image->width < 1 || image->height < 1) return;
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, image->width, image->height, GL_RGB, GL_UNSIGNED_BYTE, image->pixels);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

enum picture_kind { PICTURE_PNG, PICTURE_JPEG, PICTURE_POSTSCRIPT };

static int capture(const char *file, picture_kind kind, int eps, const double bg[3], qov_frame_fn draw_frame)
{
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  qov_image image = qov_image_alloc(viewport[2], viewport[3]);
  int done = 0;
  if (kind == PICTURE_POSTSCRIPT && !image.pixels) {
    qov_err("No picture to write to the PostScript file %s.\n", file ? file : "");
  } else if (kind != PICTURE_POSTSCRIPT || qov_ps_open(file, eps, bg, viewport[2], viewport[3])) {
    if (draw_frame) draw_frame();
    qov_image_load(viewport[0], viewport[1], &image);
    if (kind == PICTURE_PNG) {
      done = qov_png_write(file, image);
    } else if (kind == PICTURE_JPEG) {
      done = qov_jpeg_write(file, image);
    } else {
      qov_ps_image(image, viewport[0], viewport[1]);
      done = qov_ps_close();
    }
  }
  qov_image_free(&image);
  return done;
}

int qov_png_pixmap(const char *file, qov_frame_fn draw_frame)
{
  return capture(file, PICTURE_PNG, 0, nullptr, draw_frame);
}

int qov_jpeg_pixmap(const char *file, qov_frame_fn draw_frame)
{
  return capture(file, PICTURE_JPEG, 0, nullptr, draw_frame);
}

int qov_ps_pixmap(const char *file, int eps, const double bg[3], qov_frame_fn draw_frame)
{
  return capture(file, PICTURE_POSTSCRIPT, eps, bg, draw_frame);
}
