// The notifications the state and command layers send toward the interface: the graphical-mode
// flag, the values handed to widgets (view, panels, progress), posted work (redraw, animation,
// cursor) and the pointer-mode buttons. The interface registers its own functions at start-up;
// until then, and in programs without an interface, each entry is the headless one: it does
// nothing, and the queries answer 0 (not graphical, no frame rate, no stereo).
// Call through the table in force: qov_view().post_redraw().
#ifndef QOV_HOOKS_H
#define QOV_HOOKS_H

#include "core/qov_ramp.h"

struct qov_view_hooks {
    int (*gui_enabled)(void);
    void (*gui_set_background)(int flag);
    void (*gui_set_parallax)(int flag);
    void (*gui_set_projection)(int flag);
    void (*gui_set_viewport)(int width, double near_distance, double far_distance);
    void (*gui_sticky_fsb)(int flag);
    void (*gui_set_screenmode)(int mode);
    void (*post_frame_rate)(double frames_per_second);
    void (*post_normal_auto)(int flag);
    void (*post_normal_coverage)(int n);
    void (*post_normal_display)(int flag);
    void (*post_progress_enable)(int flag);
    void (*post_progress_popup)(int flag);
    void (*post_windows_mouse)(int flag);
    void (*post_ramp_values)(const char *units, qov_ramp ramp);
    void (*post_redraw)(void);
    void (*gui_busy_cursor)(int n);
    void (*gui_reset_cursor)(void);
    void (*post_animation_mode)(int mode);
    double (*gui_frame_rate)(void);
    int (*gui_have_stereo)(void);
    void (*gui_pointer_mode)(void);
    void (*gui_edit_mode)(void);
    void (*gui_origin_mode)(void);
    void (*install_pointer_icon)(void);
    void (*activate_normal)(void);
    void (*deactivate_normal)(void);
    void (*post_resize_window)(int width, int height);
    void (*post_distance_value)(double separation);
    void (*post_display_model)(int slot, int model);
    void (*post_docking_model)(int slot, int model);
    void (*post_moving_molecule)(int slot);
    void (*post_centre_thing)(int centre);
    void (*post_molecule_rotation)(double alpha, double beta, double gamma);
    void (*post_docking_max)(int count);
    void (*post_docking_solution)(int n);
    void (*post_matching_solution)(int n);
    void (*post_qov_job)(int job);
    // The view window's own GL text and context. gui_write_glfont draws the text in the window's GL
    // font at the current raster position and answers 1; gui_glfont_width gives the width in pixels
    // that drawing moves the raster position by and answers 1; gui_gl_context makes the window's GL
    // context current and answers 1. Without a window all answer 0 and the renderer uses its own
    // off-screen view and glyphs.
    int (*gui_write_glfont)(const char *text);
    int (*gui_glfont_width)(const char *text, double *width);
    int (*gui_gl_context)(void);
    // The information report's OpenGL lines (buffer bits, double buffer, stereo) from the view
    // window's context, ending with an empty line; nothing without a window.
    void (*gui_gl_report)(void);
};

// Registers the interface's table (a null entry keeps the headless one).
void qov_register_view(const qov_view_hooks &hooks);

// The table in force.
const qov_view_hooks &qov_view(void);

#endif
