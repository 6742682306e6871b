// The view-notification table: the interface's entries once registered, else the headless ones.
// Keeps the table in force for the whole run.
#include "core/qov_hooks.h"

namespace {

const qov_view_hooks headless = {
    []() -> int { return 0; },  // gui_enabled
    [](int) {},  // gui_set_background
    [](int) {},  // gui_set_parallax
    [](int) {},  // gui_set_projection
    [](int, double, double) {},  // gui_set_viewport
    [](int) {},  // gui_sticky_fsb
    [](int) {},  // gui_set_screenmode
    [](double) {},  // post_frame_rate
    [](int) {},  // post_normal_auto
    [](int) {},  // post_normal_coverage
    [](int) {},  // post_normal_display
    [](int) {},  // post_progress_enable
    [](int) {},  // post_progress_popup
    [](int) {},  // post_windows_mouse
    [](const char *, qov_ramp) {},  // post_ramp_values
    []() {},  // post_redraw
    [](int) {},  // gui_busy_cursor
    []() {},  // gui_reset_cursor
    [](int) {},  // post_animation_mode
    []() -> double { return 0.0; },  // gui_frame_rate
    []() -> int { return 0; },  // gui_have_stereo
    []() {},  // gui_pointer_mode
    []() {},  // gui_edit_mode
    []() {},  // gui_origin_mode
    []() {},  // install_pointer_icon
    []() {},  // activate_normal
    []() {},  // deactivate_normal
    [](int, int) {},  // post_resize_window
    [](double) {},  // post_distance_value
    [](int, int) {},  // post_display_model
    [](int, int) {},  // post_docking_model
    [](int) {},  // post_moving_molecule
    [](int) {},  // post_centre_thing
    [](double, double, double) {},  // post_molecule_rotation
    [](int) {},  // post_docking_max
    [](int) {},  // post_docking_solution
    [](int) {},  // post_matching_solution
    [](int) {},  // post_qov_job
    [](const char *) -> int { return 0; },  // gui_write_glfont
    [](const char *, double *) -> int { return 0; },  // gui_glfont_width
    []() -> int { return 0; },  // gui_gl_context
    []() {},  // gui_gl_report
};

// Starts as a full copy of headless, which is why it is defined after it: objects in one source
// file are initialised in order of definition. Calls made before any registration therefore find
// an entry in each slot.
qov_view_hooks table = headless;

}  // namespace

// Each call replaces the whole table instead of merging with the previous one. If a first call
// supplies post_redraw and a second leaves it null, post_redraw goes back to the headless version,
// not to the first call's function.
void qov_register_view(const qov_view_hooks &hooks)
{
    // The struct is copied, so the caller's own may go away after the call. From here until the
    // last test below, the table can hold null entries, so no hook should be called from another
    // thread while registration runs.
    table = hooks;
    // Each slot is tested separately, so an interface may fill in only the hooks it supports. A
    // null here makes gui_enabled report 0 even when other hooks were supplied.
    if (!table.gui_enabled) table.gui_enabled = headless.gui_enabled;
    if (!table.gui_set_background) table.gui_set_background = headless.gui_set_background;
    if (!table.gui_set_parallax) table.gui_set_parallax = headless.gui_set_parallax;
    if (!table.gui_set_projection) table.gui_set_projection = headless.gui_set_projection;
    if (!table.gui_set_viewport) table.gui_set_viewport = headless.gui_set_viewport;
    if (!table.gui_sticky_fsb) table.gui_sticky_fsb = headless.gui_sticky_fsb;
    if (!table.gui_set_screenmode) table.gui_set_screenmode = headless.gui_set_screenmode;
    if (!table.post_frame_rate) table.post_frame_rate = headless.post_frame_rate;
    if (!table.post_normal_auto) table.post_normal_auto = headless.post_normal_auto;
    if (!table.post_normal_coverage) table.post_normal_coverage = headless.post_normal_coverage;
    if (!table.post_normal_display) table.post_normal_display = headless.post_normal_display;
    if (!table.post_progress_enable) table.post_progress_enable = headless.post_progress_enable;
    if (!table.post_progress_popup) table.post_progress_popup = headless.post_progress_popup;
    if (!table.post_windows_mouse) table.post_windows_mouse = headless.post_windows_mouse;
    if (!table.post_ramp_values) table.post_ramp_values = headless.post_ramp_values;
    if (!table.post_redraw) table.post_redraw = headless.post_redraw;
    if (!table.gui_busy_cursor) table.gui_busy_cursor = headless.gui_busy_cursor;
    if (!table.gui_reset_cursor) table.gui_reset_cursor = headless.gui_reset_cursor;
    if (!table.post_animation_mode) table.post_animation_mode = headless.post_animation_mode;
    if (!table.gui_frame_rate) table.gui_frame_rate = headless.gui_frame_rate;
    if (!table.gui_have_stereo) table.gui_have_stereo = headless.gui_have_stereo;
    if (!table.gui_pointer_mode) table.gui_pointer_mode = headless.gui_pointer_mode;
    if (!table.gui_edit_mode) table.gui_edit_mode = headless.gui_edit_mode;
    if (!table.gui_origin_mode) table.gui_origin_mode = headless.gui_origin_mode;
    if (!table.install_pointer_icon) table.install_pointer_icon = headless.install_pointer_icon;
    if (!table.activate_normal) table.activate_normal = headless.activate_normal;
    if (!table.deactivate_normal) table.deactivate_normal = headless.deactivate_normal;
    if (!table.post_resize_window) table.post_resize_window = headless.post_resize_window;
    if (!table.post_distance_value) table.post_distance_value = headless.post_distance_value;
    if (!table.post_display_model) table.post_display_model = headless.post_display_model;
    if (!table.post_docking_model) table.post_docking_model = headless.post_docking_model;
    if (!table.post_moving_molecule) table.post_moving_molecule = headless.post_moving_molecule;
    if (!table.post_centre_thing) table.post_centre_thing = headless.post_centre_thing;
    if (!table.post_molecule_rotation) table.post_molecule_rotation = headless.post_molecule_rotation;
    if (!table.post_docking_max) table.post_docking_max = headless.post_docking_max;
    if (!table.post_docking_solution) table.post_docking_solution = headless.post_docking_solution;
    if (!table.post_matching_solution) table.post_matching_solution = headless.post_matching_solution;
    if (!table.post_qov_job) table.post_qov_job = headless.post_qov_job;
    if (!table.gui_write_glfont) table.gui_write_glfont = headless.gui_write_glfont;
    if (!table.gui_glfont_width) table.gui_glfont_width = headless.gui_glfont_width;
    if (!table.gui_gl_context) table.gui_gl_context = headless.gui_gl_context;
    // A hook added to the struct needs its own test in this list, or a null from the interface
    // would reach the callers.
    if (!table.gui_gl_report) table.gui_gl_report = headless.gui_gl_report;
}

// Returns a reference to the live table, so a reference kept by a caller sees later registrations,
// while a copied struct or entry keeps the old ones. Callers can't alter the table through it.
const qov_view_hooks &qov_view(void) { return table; }
