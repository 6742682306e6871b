// Start-up logo: holds the logo and the small-view picture, read from JPEG files at most once
// each (the small one is looked for again only while it has not been found), and draws them with
// glDrawPixels. The pictures live from the start-up screen's set-up until the first frame that is
// not the start-up screen.
#include "render/qov_logo.h"

#include <GL/gl.h>

#include <cstdlib>
#include <string>

#include "render/qov_image.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"

namespace {

qov_image image1 = {0, 0, nullptr};
qov_image image2 = {0, 0, nullptr};
int tried_load = 0;
int planet_qov = 0;

std::string data_dir(void)
{
    const char *root = std::getenv("QOV_ROOT");
    return std::string(root ? root : "") + "/data";
}

void draw_image(const qov_image &image, int x, int y)
{
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image.width);
    glRasterPos2i(x, y);
    glDrawPixels(image.width, image.height, GL_RGB, GL_UNSIGNED_BYTE, image.pixels);
}

}  // namespace

void qov_setup_logo(void)
{
    if (tried_load) return;
    tried_load = 1;
    image1 = qov_image_alloc(0, 0);
    image2 = qov_image_alloc(0, 0);
    const char *env = std::getenv("QOV_DATA");
    const std::string user = env ? env : "", data = data_dir();
    const std::string path = qov_findfile("qov_logo1.jpg", 2, user.c_str(), data.c_str());
    if (qov_filesize(path.c_str()) > 0) image1 = qov_jpeg_read(path.c_str());
}

void qov_draw_logo(int width, int height)
{
    if (width <= 400 && height <= 400 && !planet_qov && !image2.pixels) {
        // Looked for quietly: a view without the file shows the ordinary logo frame after frame.
        const std::string path = data_dir() + "/qov_logo2.jpg";
        if (qov_filesize(path.c_str()) > 0) image2 = qov_jpeg_read(path.c_str());
        if (image2.pixels) {
            planet_qov = 1;
            qov_msg("Planet Qov.\n");
        }
    }
    if (!image1.pixels && !image2.pixels) return;
    // The unpack state is put back afterwards: a row length left behind would skew the glyph
    // bitmaps of the texts drawn after the logo.
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Rows are packed without gaps: any other alignment reads past rows whose byte length is not
    // a multiple of it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (image2.pixels && planet_qov) {
        const unsigned char *last = image2.pixels + 3 * (static_cast<size_t>(image2.width) * image2.height - 1);
        glClearColor(last[0] / 255.0f, last[1] / 255.0f, last[2] / 255.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_image(image2, -(width / 2), -(height / 2));
    } else if (image1.pixels) {
        draw_image(image1, -(image1.width / 2), -(image1.height / 2));
    }
    glPopClientAttrib();
    glPopAttrib();
}

void qov_close_logo(void)
{
    qov_image_free(&image1);
    qov_image_free(&image2);
}
