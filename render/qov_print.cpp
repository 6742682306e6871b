// Picture despatch and capture passes: makes the GL context current (the window's or the
// off-screen view), chooses vector or raster PostScript, and runs the frame for the file writers:
// once into the feedback buffer for vector pictures, once into the draw buffer for raster ones.
// Keeps no state between pictures.
#include "render/qov_print.h"

#include <GL/gl.h>

#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "render/qov_compose.h"
#include "render/qov_gl.h"
#include "render/qov_image.h"
#include "render/qov_postscript.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"

namespace {

void frame(void) { draw_main_scene(0); }

// The frame of eye 0 into the feedback buffer, with the pass-through markers.
int feedback_pass(float *buffer, int capacity)
{
    glFeedbackBuffer(capacity, GL_3D_COLOR, buffer);
    qov_gl_set_mode(GL_FEEDBACK);
    setup_main_scene();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    setup_main_projection(0);
    render_main_scene(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    render_foreground();
    return qov_gl_set_mode(GL_RENDER);
}

}  // namespace

int qov_print_is_raster(void)
{
    for (int k = 0; molecule && k < MOL_SLOTS; k++)
        if (molecule[k].model_display > 0 || molecule[k].cartoon_display > 0 || molecule[k].mesh_display > 0) return 1;
    return 0;
}

void qov_print_scene(const char *file, int type, int eps)
{
    if (type != PICTURE_PS && type != PICTURE_JPEG && type != PICTURE_PNG) {
        qov_err("Requested print type not supported.\n");
        return;
    }
    if (!qov_render_context()) return;
    if (type == PICTURE_JPEG) {
        qov_jpeg_pixmap(file, frame);
        return;
    }
    if (type == PICTURE_PNG) {
        qov_png_pixmap(file, frame);
        return;
    }
    float rgb[3];
    qov_rgb_n2f(gs.background_colour, rgb);
    const double bg[3] = {rgb[0], rgb[1], rgb[2]};
    if (qov_print_is_raster()) {
        qov_ps_pixmap(file, eps, bg, frame);
        return;
    }
    qov_render_read().remove_all_lists();
    qov_ps_feedback(file, eps, bg, gs.view_width_px, gs.view_height_px, gs.feedback_size, feedback_pass);
    qov_render_read().remove_all_lists();
}
