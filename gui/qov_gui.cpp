// The interface's start and event loop, and the entry points that every run mode uses: the
// orderly and fatal stops, the graphical-mode flag, the work posted to the loop (redraw, the
// normal cursor, a docking or matching job), the animation timer, the frame-rate measurement and
// the values that the core posts to widgets, kept here so that a panel built later starts from
// them.  The module owns the graphical-mode flag, the kept values, the loop's clock and the
// frame-rate accumulators.  Without windows (terminal and batch runs) the window steps do nothing.
#include "gui/qov_gui.h"
#include "gui/qov_messages.h"
#include "gui/qov_selector.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>

#include "commands/qov_dispatch.h"
#include "commands/qov_final.h"
#include "commands/qov_jobs.h"
#include "commands/qov_scene.h"
#include "commands/qov_startup.h"
#include "core/qov_codes.h"
#include "core/qov_progress.h"
#include "core/qov_state.h"
#include "gui/qov_display.h"
#include "gui/qov_fltk.h"
#include "gui/qov_loop.h"
#include "gui/qov_orientation.h"
#include "gui/qov_panels.h"
#include "gui/qov_view.h"
#include "gui/qov_view_panels.h"
#include "gui/qov_visual.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_file.h"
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

// Set when the X connection was lost: the stops then touch no window and no cursor.
static int display_gone = 0;

static void close_windows(void)
{
  if (gui_mode && !display_gone) gui_close_windows();
}

void gui_exit(void)
{
  stop_report();
  close_windows();
  const int errors = errors_decide_status ? qov_logger_errors() : 0;
  if (errors == 1) qov_msg("1 error was reported.\n");
  if (errors > 1) qov_msg("%d errors were reported.\n", errors);
  gui_kill_messages();
  qov_stop_exit(errors > 0 ? 2 : 0);
}

void gui_abort(const char *message)
{
  stop_report();
  close_windows();
  if (message) qov_msg("%s", message);
  gui_abort_messages();
  qov_stop_exit(1);
}

int gui_enabled(void) { return gui_mode; }

// ---- Start and loop ----------------------------------------------------------------------------

// The toolkit calls this when the X connection breaks (or on another fatal toolkit error): the
// fatal stop, without the window and cursor steps that would need the lost display.
static void display_lost(const char *format, ...)
{
  (void)format;
  display_gone = 1;
  gui_abort("The X display has gone away: stopping.\n");
}

// Closing the main window stops the program; closing any other window iconizes it.  An Escape that
// no widget took closes the window it came to: the main window only through the view's own key
// (the pointer on the view), never from the menu bar, a button, a slider or a field.
static void window_close_handler(Fl_Window *window, void *data)
{
  (void)data;
  if (!window) return;
  if (window == qov_display) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    gui_exit();
  }
  if (gui_win *w = dynamic_cast<gui_win *>(window)) {
    w->dismiss();
    return;
  }
  window->iconize();
}

// The panels show the settings in force: before each wait for events, what a macro, a key or another
// panel changed since is set on them.  The sampling values the core posts are kept here; a change of
// the sampling record that came without a post (a macro's line) is kept as its post would be.
static qov_macro_params sampling_seen;

static void follow_panels(void)
{
  if (ms.normal_display != sampling_seen.normal_display) kept.normal_display = ms.normal_display;
  if (ms.auto_coverage != sampling_seen.auto_coverage) kept.normal_auto = ms.auto_coverage;
  if (ms.min_coverage != sampling_seen.min_coverage)
    kept.normal_coverage = ms.min_coverage < 2 ? 2 : ms.min_coverage > 100 ? 100 : ms.min_coverage;
  sampling_seen = ms;
  gui_follow_docking();
  gui_follow_matching();
  gui_follow_cluster();
  gui_follow_model();
  gui_follow_macrosampling();
  gui_follow_molecule();
  gui_follow_solid();
  gui_follow_surfaces();
  gui_follow_harmonics();
  gui_follow_view_panels();
  gui_follow_orientation();
  gui_follow_save_range();
}

void gui_start(const char *program, char **argv, int (*final_setup)(void))
{
  gui_mode = 1;
  Fl::fatal = display_lost;
  const int have_gl = gui_open_visual(1);
  qov_progress_callback(gui_progress);
  gui_view_setup(final_setup);
  qov_display = new gui_display();
  qov_final_setup(0, program);
  sampling_seen = ms;  // the start-up commands' changes are followed from here
  char *first_argument[2] = {argv && argv[0] ? argv[0] : (char *)program, nullptr};
  // The close handler comes before the first drawing: a job of the start-up commands serves events,
  // and closing the main window then must stop the program, not hide the window under the drawing.
  Fl::set_atclose(window_close_handler);
  qov_display->show(1, first_argument);
  gui_watch_withdrawals();
  if (have_gl) {
    // The first drawing runs the start-up commands before the loop first waits.
    ogl_win->show();
    ogl_win->make_current();
    ogl_win->draw();
    if (ogl_win->shown()) ogl_win->swap_buffers();
  } else {
    // Without a GL visual the view is never shown and nothing is drawn; the start-up commands
    // run all the same.
    ogl_win->hide();
    if (final_setup) final_setup();
  }
}

void gui_run_posted_job(void)
{
  if (!kept.posted_job) return;
  gui_busy_cursor(1);
  post_block_mode(1);
  qov_run_job(kept.posted_job);
  qov_serve_hook(nullptr);  // a job that ended without its last report leaves no wait hook behind
  post_block_mode(0);
  gui_busy_cursor(-1);
  post_redraw();
  kept.posted_job = 0;
}

void qov_gui(const char *program, int argc, char **argv, int (*final_setup)(void))
{
  (void)argc;
  gui_start(program, argv, final_setup);
  // The command line's files and macros, opened by the start-up commands, wait for a FIFO's program
  // as a batch run's do; no name the window takes from here on waits for one.
  qov_file_no_waits(1);
  for (;;) {
    gui_process_events(0.0);
    gui_run_posted_job();
  }
}

int gui_process_events(double wait)
{
  int redrawn = 0;
  follow_panels();
  gui_messages_tell_monitor();
  if (kept.cursor_reset_pending) {
    kept.cursor_reset_pending = 0;
    gui_set_cursor(-1);
  }
  if (kept.redraw_pending) {
    if (ogl_win) ogl_win->redraw();
    kept.redraw_pending = 0;
    redrawn = 1;
  }
  if (wait < 0.0) {
    do
      Fl::wait(0.0);
    while (Fl::ready());
  } else if (wait > 0.0) {
    Fl::wait(wait);
  } else {
    Fl::wait();
  }
  return redrawn;
}

int gui_job_posted(void) { return kept.posted_job != 0; }

// gui_spawn_messages and gui_create_messages: the message window link (gui/qov_messages.cpp).

void gui_request_stereo(int flag) { kept.stereo_requested = flag ? 1 : 0; }
void gui_set_background(int flag)
{
  kept.background = flag;
  gui_follow_projection();
}

void gui_set_parallax(int flag)
{
  kept.parallax = flag;
  gui_follow_projection();
}

void gui_set_projection(int flag)
{
  kept.projection = flag;
  gui_follow_projection();
}

void gui_set_viewport(int width, double near_distance, double far_distance)
{
  kept.viewport_width = width;
  kept.viewport_near = near_distance;
  kept.viewport_far = far_distance;
  gui_follow_viewport();
}

void gui_sticky_fsb(int flag)
{
  kept.sticky_fsb = flag;
  post_fsb_sticky(flag);
}
void post_frame_rate(double frames_per_second) { kept.target_frame_rate = frames_per_second; }
void post_normal_auto(int flag)
{
  kept.normal_auto = flag;
  gui_follow_macrosampling();
}

void post_normal_coverage(int n)
{
  kept.normal_coverage = n < 2 ? 2 : n > 100 ? 100 : n;
  gui_follow_macrosampling();
}

void post_progress_enable(int flag)
{
  kept.progress_enabled = flag;
  gui_follow_progress();
}

void post_progress_popup(int flag)
{
  kept.progress_popup = flag;
  gui_follow_progress();
}
void post_windows_mouse(int flag) { kept.windows_mouse = flag; }

void post_ramp_values(const char *units, qov_ramp ramp)
{
  snprintf(kept.ramp_units, sizeof kept.ramp_units, "%s", units ? units : "");
  kept.ramp = ramp;
  gui_follow_ramp();
}

// ---- Posted work and the cursor ----------------------------------------------------------

// The event loop redraws the view at its next pass; without one nothing is drawn.
void post_redraw(void) { kept.redraw_pending = 1; }

void gui_reset_cursor(void)
{
  if (gui_mode && !display_gone) gui_set_cursor(0);
}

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
  if (kept.busy_level == 1 && gui_mode && !display_gone) gui_set_cursor(4);
  if (kept.busy_level == 0) kept.cursor_reset_pending = 1;
}

// ---- Animation timer ----------------------------------------------------------------------------

double user_draw_time = 0.1;
static int pending_timeout = 0;
static double timer_wait_time = 0.0;

double gui_timer_wait(void) { return timer_wait_time; }

static void compute_wait(void)
{
  timer_wait_time = 1.0 / kept.target_frame_rate - user_draw_time;
  if (!(timer_wait_time >= 0.001)) timer_wait_time = 0.001;
}

static void movie_timeout_handler(void *data)
{
  (void)data;
  pending_timeout = 0;
  const int going_on = qov_next_frame();
  post_redraw();
  if (kept.animation_mode != 1) return;
  if (going_on) {
    compute_wait();
    pending_timeout = 1;
    Fl::repeat_timeout(timer_wait_time, movie_timeout_handler);
  } else {
    kept.animation_mode = 0;
    Fl::remove_timeout(movie_timeout_handler);
  }
}

// The timer runs in the event loop; without one (terminal and batch runs) only the mode is kept.
void post_animation_mode(int mode)
{
  kept.animation_mode = mode;
  post_redraw();
  if (!gui_mode) return;
  if (mode == 1 && !pending_timeout) {
    compute_wait();
    Fl::add_timeout(timer_wait_time, movie_timeout_handler);
    pending_timeout = 1;
  } else if (mode == 0 && pending_timeout) {
    pending_timeout = 0;
    timer_wait_time = 0.0;
    Fl::remove_timeout(movie_timeout_handler);
  }
}

// The view window's font and GL context, once the view is shown; without it pictures come from
// the renderer's own off-screen view and glyphs.
static int view_shown(void) { return gui_mode && !display_gone && ogl_win && ogl_win->shown(); }

int gui_write_glfont(const char *text)
{
  if (!view_shown() || !text) return 0;
  fltk_gl_draw(text);
  return 1;
}

int gui_glfont_width(const char *text, double *width)
{
  if (!view_shown() || !text || !width) return 0;
  *width = fltk_gl_width(text);
  return 1;
}

int gui_gl_context(void)
{
  if (!view_shown()) return 0;
  ogl_win->make_current();
  return 1;
}

void gui_gl_report(void)
{
  if (!gui_gl_context()) return;
  static const struct {
    const char *format;
    GLenum query;
  } counts[] = {
      {"Colour buffer:   %d red bits\n", GL_RED_BITS},
      {"Colour buffer:   %d green bits\n", GL_GREEN_BITS},
      {"Colour buffer:   %d blue bits\n", GL_BLUE_BITS},
      {"Colour buffer:   %d alpha bits\n", GL_ALPHA_BITS},
      {"Depth buffer:    %d bits\n", GL_DEPTH_BITS},
      {"Stencil buffer:  %d bits\n", GL_STENCIL_BITS},
      {"Aux buffers:     %d\n", GL_AUX_BUFFERS},
  };
  for (const auto &c : counts) {
    GLint n = 0;
    glGetIntegerv(c.query, &n);
    qov_msg(c.format, (int)n);
  }
  GLboolean flag = GL_FALSE;
  glGetBooleanv(GL_DOUBLEBUFFER, &flag);
  qov_msg("Double buffer:   %s\n", flag ? "True" : "False");
  flag = GL_FALSE;
  glGetBooleanv(GL_STEREO, &flag);
  qov_msg("Stereo:          %s\n", flag ? "True" : "False");
  qov_msg("\n");
}

// ---- Panels -------------------------------------------------------------------------------

void post_normal_display(int flag)
{
  kept.normal_display = flag;
  qov_update_state(MACRO_NORMAL_DISPLAY, flag);
  gui_follow_macrosampling();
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

void post_moving_molecule(int slot)
{
  kept.moving_value = slot;
  gui_follow_orientation();
}

// Only the scene, the two molecules and a user centre have an item.
void post_centre_thing(int centre)
{
  switch (centre) {
  case -1: kept.centre_item = 0; break;
  case 0: kept.centre_item = 1; break;
  case 1: kept.centre_item = 2; break;
  case -2: kept.centre_item = 3; break;
  default: return;
  }
  gui_follow_orientation();
}

void post_molecule_rotation(double alpha, double beta, double gamma)
{
  kept.rotation[0] = alpha;
  kept.rotation[1] = beta;
  kept.rotation[2] = gamma;
  gui_follow_rotation();
}

void post_docking_max(int count)
{
  if (count < 0) count = 0;
  kept.docking_top = count < max_solution ? count : max_solution;
  gui_follow_docking();
}

// Solution n (from 0) shows as n + 1 on a slider whose bound is `top`; -1 shows 0.
static void post_solution(int *shown, int top, int n)
{
  if (n >= max_solution - 1) return;  // compared before adding, so the largest int cannot overflow
  int k = n + 1;
  if (k == *shown) return;
  if (k < 0) k = 0;
  *shown = k < top ? k : top;
}

void post_docking_solution(int n)
{
  post_solution(&kept.docking_solution, kept.docking_top, n);
  gui_follow_docking();
}

// The core never changes the matching slider's bound.
void post_matching_solution(int n)
{
  post_solution(&kept.matching_solution, max_solution, n);
  gui_follow_matching();
}

int gui_get_beta(int n) { return qov_allowed_samples(n); }

void post_qov_job(int job) { kept.posted_job = job; }

const gui_kept_values *gui_kept(void) { return &kept; }
