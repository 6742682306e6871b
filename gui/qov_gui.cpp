// The interface entry points that every run mode uses without a display: the orderly and fatal
// stops, the graphical-mode flag, the work posted to the event loop (redraw, cursor, animation) and
// the values that the core posts to widgets, kept here until a widget exists to show them; the
// pointer-mode buttons pass their mode back to the dispatcher.  The module owns the graphical-mode
// flag and the kept values.  The toolkit half (event loop, windows, message window) is not built
// yet: its entry points say so.
#include "gui/qov_gui.h"
#include "gui/qov_messages.h"

#include <cstdio>
#include <cstdlib>

#include "commands/qov_dispatch.h"
#include "commands/qov_final.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_stops.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

static int gui_mode = 0;

static gui_kept_values kept = {
    1,                  // stereo_requested
    0, 0, 0,            // background, parallax, projection
    10, 5.0, 20.0,      // viewport width, near, far
    0,                  // sticky_fsb
    10.0,               // target_frame_rate
    1, 25,              // normal_auto, normal_coverage
    1, 1,               // progress_enabled, progress_popup
    0,                  // windows_mouse
    "",                 // ramp_units
    {},                 // ramp
    0,                  // redraw_pending
    0, 0,               // busy_level, cursor_reset_pending
    0,                  // animation_mode
    0,                  // normal_display
    -1, 0,              // moving_value, centre_item
    {0.0, 0.0, 0.0},    // rotation
    0, 128,             // docking_solution, docking_top
    0,                  // matching_solution
    0,                  // posted_job
};

// The solution sliders of the docking and matching panels reach at most this.
static const int max_solution = 128;

// The end-of-run report of both stops (peak memory, the stop line outside graphical mode, the end of
// learning) is the state layer's.
static void stop_report(void) { shutdown_main_scene(); }

// A batch or terminal run whose commands reported errors says how many as its last line and ends
// with status 2, so that a script can tell.
static int errors_decide_status = 0;

void gui_count_errors(void) { errors_decide_status = 1; }

void gui_exit(void)
{
  stop_report();
  const int errors = errors_decide_status ? qov_logger_errors() : 0;
  if (errors == 1) qov_msg("1 error was reported.\n");
  if (errors > 1) qov_msg("%d errors were reported.\n", errors);
  gui_kill_messages();
  qov_stop_exit(errors > 0 ? 2 : 0);
}

void gui_abort(const char *message)
{
  stop_report();
  if (message) qov_msg("%s", message);
  gui_abort_messages();
  qov_stop_exit(1);
}

int gui_enabled(void) { return gui_mode; }

void qov_gui(const char *program, int argc, char **argv)
{
  (void)program;
  (void)argc;
  (void)argv;
  qov_err("The graphical interface is not available in this version of qov: "
          "run it with standard input redirected from a macro file.\n");
  gui_exit();
}

// gui_spawn_messages and gui_create_messages: the message window link (gui/qov_messages.cpp).

void gui_request_stereo(int flag) { kept.stereo_requested = flag ? 1 : 0; }
void gui_set_background(int flag) { kept.background = flag; }
void gui_set_parallax(int flag) { kept.parallax = flag; }
void gui_set_projection(int flag) { kept.projection = flag; }

void gui_set_viewport(int width, double near_distance, double far_distance)
{
  kept.viewport_width = width;
  kept.viewport_near = near_distance;
  kept.viewport_far = far_distance;
}

void gui_sticky_fsb(int flag) { kept.sticky_fsb = flag; }
void post_frame_rate(double frames_per_second) { kept.target_frame_rate = frames_per_second; }
void post_normal_auto(int flag) { kept.normal_auto = flag; }

void post_normal_coverage(int n)
{
  kept.normal_coverage = n < 2 ? 2 : n > 100 ? 100 : n;
}

void post_progress_enable(int flag) { kept.progress_enabled = flag; }
void post_progress_popup(int flag) { kept.progress_popup = flag; }
void post_windows_mouse(int flag) { kept.windows_mouse = flag; }

void post_ramp_values(const char *units, qov_ramp ramp)
{
  snprintf(kept.ramp_units, sizeof kept.ramp_units, "%s", units ? units : "");
  kept.ramp = ramp;
}

// ---- Posted work and the cursor ----------------------------------------------------------

// The event loop redraws the view at its next pass; without one nothing is drawn.
void post_redraw(void) { kept.redraw_pending = 1; }

// Without windows there is no cursor to change: only the count is kept.
void gui_reset_cursor(void) {}

void gui_busy_cursor(int n)
{
  static int first = 1;
  if (first) {
    first = 0;
    atexit(gui_reset_cursor);
  }
  if (n > 0)
    kept.busy_level++;
  else if (n == 0 && kept.busy_level > 0)
    kept.busy_level--;
  else
    kept.busy_level = 0;
  if (kept.busy_level == 0) kept.cursor_reset_pending = 1;
}

// The animation timer runs in the event loop; without one no frame is stepped.
void post_animation_mode(int mode)
{
  kept.animation_mode = mode;
  post_redraw();
}

// No frame is drawn without the view, so none is measured; no visual is opened.
double gui_frame_rate(void) { return 0.0; }
int gui_have_stereo(void) { return 0; }

// Without the view window there is no window font or GL context: pictures come from the
// renderer's own off-screen view and glyphs.
int gui_write_glfont(const char *text)
{
  (void)text;
  return 0;
}
int gui_gl_context(void) { return 0; }

// ---- Pointer modes, main window and view --------------------------------------------------

// The icon of the mode shown on the current-mode button belongs to the main window.
void gui_pointer_mode(void) { qov_update_state(POINTER_MODE, 1); }
void gui_edit_mode(void) { qov_update_state(POINTER_MODE, 4); }
void gui_origin_mode(void) { qov_update_state(POINTER_MODE, 6); }
void install_pointer_icon(void) {}
void activate_normal(void) {}
void deactivate_normal(void) {}

void gui_set_screenmode(int mode) { (void)mode; }

void post_resize_window(int width, int height)
{
  (void)width;
  (void)height;
}

void post_distance_value(double separation) { (void)separation; }

// ---- Panels -------------------------------------------------------------------------------

void post_normal_display(int flag)
{
  kept.normal_display = flag;
  qov_update_state(MACRO_NORMAL_DISPLAY, flag);
}

// The model choices are rebuilt whenever the model panel is asked for.
void post_display_model(int slot, int model)
{
  (void)slot;
  (void)model;
}

void post_docking_model(int slot, int model)
{
  (void)slot;
  (void)model;
}

void post_moving_molecule(int slot) { kept.moving_value = slot; }

// Only the scene, the two molecules and a user centre have an item.
void post_centre_thing(int centre)
{
  switch (centre) {
  case -1: kept.centre_item = 0; break;
  case 0: kept.centre_item = 1; break;
  case 1: kept.centre_item = 2; break;
  case -2: kept.centre_item = 3; break;
  default: break;
  }
}

void post_molecule_rotation(double alpha, double beta, double gamma)
{
  kept.rotation[0] = alpha;
  kept.rotation[1] = beta;
  kept.rotation[2] = gamma;
}

void post_docking_max(int count)
{
  if (count < 0) count = 0;
  kept.docking_top = count < max_solution ? count : max_solution;
}

// Solution n (from 0) shows as n + 1 on a slider whose bound is `top`; -1 shows 0.
static void post_solution(int *shown, int top, int n)
{
  int k = n + 1;
  if (k == *shown || k >= max_solution) return;
  if (k < 0) k = 0;
  *shown = k < top ? k : top;
}

void post_docking_solution(int n) { post_solution(&kept.docking_solution, kept.docking_top, n); }

// The core never changes the matching slider's bound.
void post_matching_solution(int n) { post_solution(&kept.matching_solution, max_solution, n); }

int gui_get_beta(int n) { return qov_allowed_samples(n); }

void post_qov_job(int job) { kept.posted_job = job; }

const gui_kept_values *gui_kept(void) { return &kept; }
