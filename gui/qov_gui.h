// The interface's entry points that every run mode uses: the orderly and fatal stops, the
// graphical-mode flag, and the setters through which the core hands values to widgets (kept here
// while no widget exists, so a panel built later starts from them).
#ifndef QOV_GUI_H
#define QOV_GUI_H

#include "core/qov_ramp.h"

// Registers the stops with the runtime and the notification entries below with the state layer
// (core/qov_hooks.h); the entry point calls it first.
void gui_register_hooks(void);

// Stops.  Neither returns; both run the exit handlers.  The orderly stop ends with status 0, or, once
// `gui_count_errors` has been called (batch and terminal runs), with status 2 after the line "1 error
// was reported." or "N errors were reported." when errors were reported.
void gui_count_errors(void);
[[noreturn]] void gui_exit(void);
[[noreturn]] void gui_abort(const char *message);
int gui_enabled(void);

// Graphical mode: opens the visual, builds the main window, runs the state's set-up, shows the
// windows (the view's first drawing runs final_setup, the start-up commands) and turns the event
// loop for ever.  The message window is not built yet: its spawn leaves messages on standard output.
[[noreturn]] void qov_gui(const char *program, int argc, char **argv, int (*final_setup)(void));
void gui_spawn_messages(const char *program, const char *host, int port);
[[noreturn]] void gui_create_messages(const char *host, int port);

// Values kept for the widgets.
void gui_request_stereo(int flag);
void gui_set_background(int flag);
void gui_set_parallax(int flag);
void gui_set_projection(int flag);
void gui_set_viewport(int width, double near_distance, double far_distance);
void gui_sticky_fsb(int flag);
void post_frame_rate(double frames_per_second);
void post_normal_auto(int flag);
void post_normal_coverage(int n);
void post_progress_enable(int flag);
void post_progress_popup(int flag);
void post_windows_mouse(int flag);
void post_ramp_values(const char *units, qov_ramp ramp);

// Work posted to the event loop, and the busy cursor: n > 0 counts the busy
// level up, 0 down, a negative n resets it; at level 0 the normal cursor is
// due back at the next loop pass.
void post_redraw(void);
// Keeps a docking (1) or matching (2) job for the loop's next pass.
void post_qov_job(int job);
void gui_busy_cursor(int n);
void gui_reset_cursor(void);
void post_animation_mode(int mode);
double gui_frame_rate(void);
int gui_have_stereo(void);
int gui_write_glfont(const char *text);  // 1 when drawn in the view window's GL font
int gui_glfont_width(const char *text, double *width);  // 1 when measured in that font (pixels)
int gui_gl_context(void);                // 1 when the view window's GL context is made current
void gui_gl_report(void);                // the information report's OpenGL lines (view shown only)

// The pointer-mode buttons: each sends POINTER_MODE (1 scene, 4 orientation
// edit, 6 scene origin) through the dispatcher.
void gui_pointer_mode(void);
void gui_edit_mode(void);
void gui_origin_mode(void);
void install_pointer_icon(void);
void activate_normal(void);
void deactivate_normal(void);
void gui_close_messages(void);

// Main window and view.
void gui_set_screenmode(int mode);
void post_resize_window(int width, int height);
void post_distance_value(double separation);

// Panels.  post_normal_display also passes the flag on as MACRO_NORMAL_DISPLAY.
void post_normal_display(int flag);
void post_display_model(int slot, int model);
void post_docking_model(int slot, int model);
void post_moving_molecule(int slot);
void post_centre_thing(int centre);
void post_molecule_rotation(double alpha, double beta, double gamma);
void post_docking_max(int count);
void post_docking_solution(int n);
void post_matching_solution(int n);
// The allowed orientation sample counts: n itself when allowed, else 80.
int gui_get_beta(int n);

// What the setters above kept, for the widgets that show them.
struct gui_kept_values {
  int stereo_requested;   // gui_request_stereo, default 1
  int background;         // gui_set_background
  int parallax;           // gui_set_parallax
  int projection;         // gui_set_projection
  int viewport_width;     // gui_set_viewport: orthographic width and near and far distances
  double viewport_near;
  double viewport_far;
  int sticky_fsb;         // gui_sticky_fsb
  double target_frame_rate;  // post_frame_rate, default 10
  int normal_auto;        // post_normal_auto
  int normal_coverage;    // post_normal_coverage, clamped to 2..100
  int progress_enabled;   // post_progress_enable, default 1
  int progress_popup;     // post_progress_popup
  int windows_mouse;      // post_windows_mouse
  char ramp_units[64];    // post_ramp_values: the units label (empty until posted) and the ramp
  qov_ramp ramp;
  int redraw_pending;     // post_redraw: a redraw of the view is due
  int busy_level;         // gui_busy_cursor: nesting count of the wait cursor
  int cursor_reset_pending;  // the normal cursor is due back at the next loop pass
  int animation_mode;     // post_animation_mode
  int normal_display;     // post_normal_display
  int moving_value;       // post_moving_molecule, default -1
  int centre_item;        // post_centre_thing: 0 scene, 1 receptor, 2 ligand, 3 user centre
  double rotation[3];     // post_molecule_rotation: alpha, beta, gamma in degrees
  int docking_solution;   // post_docking_solution: shown solution + 1, 0 for none
  int docking_top;        // post_docking_max: the solution slider's bound, at most 128
  int matching_solution;  // post_matching_solution
  int posted_job;         // post_qov_job: the job due at the loop's next pass, 0 none
};
const gui_kept_values *gui_kept(void);

#endif
