// The interface's side of the hook tables: at start-up it registers its stops with the runtime and
// its notification entries with the state layer, so that the layers below reach it without
// depending on it.
#include "gui/qov_gui.h"

#include "core/qov_hooks.h"
#include "runtime/qov_stops.h"

// Fills two tables of function addresses, one with the ways to stop and one with the view's
// entries, and hands each to the layer that calls through it. Nothing in the interface is run
// here. Both tables are locals without an initializer, so a field added to either type gets no
// value from this function until a line here assigns it, and that line belongs before the
// registering call.
void gui_register_hooks(void)
{
  // The close_messages entry sends the monitor no stop line, unlike the abort path's DIE_SOON: it
  // serves a link already broken. It does nothing once redirection is off, so a repeated call is
  // harmless.
  qov_stop_hooks stops;
  stops.exit = gui_exit;
  stops.abort = gui_abort;
  stops.close_messages = gui_close_messages;
  qov_register_stops(stops);

  // Each field bears the name of the function it takes. Keep it so: the compiler rejects a crossed
  // pair only where the signatures differ.
  qov_view_hooks view;
  view.gui_enabled = gui_enabled;
  view.gui_set_background = gui_set_background;
  view.gui_set_parallax = gui_set_parallax;
  view.gui_set_projection = gui_set_projection;
  view.gui_set_viewport = gui_set_viewport;
  view.gui_sticky_fsb = gui_sticky_fsb;
  view.gui_set_screenmode = gui_set_screenmode;
  view.post_frame_rate = post_frame_rate;
  view.post_normal_auto = post_normal_auto;
  view.post_normal_coverage = post_normal_coverage;
  view.post_normal_display = post_normal_display;
  view.post_progress_enable = post_progress_enable;
  view.post_progress_popup = post_progress_popup;
  view.post_windows_mouse = post_windows_mouse;
  view.post_ramp_values = post_ramp_values;
  view.post_redraw = post_redraw;
  view.gui_busy_cursor = gui_busy_cursor;
  view.gui_reset_cursor = gui_reset_cursor;
  view.post_animation_mode = post_animation_mode;
  view.gui_frame_rate = gui_frame_rate;
  view.gui_have_stereo = gui_have_stereo;
  view.gui_pointer_mode = gui_pointer_mode;
  view.gui_edit_mode = gui_edit_mode;
  view.gui_origin_mode = gui_origin_mode;
  view.install_pointer_icon = install_pointer_icon;
  view.activate_normal = activate_normal;
  view.deactivate_normal = deactivate_normal;
  view.post_resize_window = post_resize_window;
  view.post_distance_value = post_distance_value;
  view.post_display_model = post_display_model;
  view.post_docking_model = post_docking_model;
  view.post_moving_molecule = post_moving_molecule;
  view.post_centre_thing = post_centre_thing;
  view.post_molecule_rotation = post_molecule_rotation;
  view.post_docking_max = post_docking_max;
  view.post_docking_solution = post_docking_solution;
  view.post_matching_solution = post_matching_solution;
  view.post_qov_job = post_qov_job;
  view.gui_write_glfont = gui_write_glfont;
  view.gui_glfont_width = gui_glfont_width;
  view.gui_gl_context = gui_gl_context;
  view.gui_gl_report = gui_gl_report;
  qov_register_view(view);
}
