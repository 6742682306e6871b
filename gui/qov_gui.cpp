// The interface entry points that every run mode uses without a display: the orderly and fatal
// stops, the graphical-mode flag, and the values that the core posts to widgets, kept here until a
// widget exists to show them.  The module owns the graphical-mode flag and the kept values.  The
// toolkit half (event loop, windows, message window) is not built yet: its entry points say so.
#include "gui/qov_gui.h"

#include "core/qov_final.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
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
};

// The end-of-run report of both stops (peak memory, the stop line outside graphical mode, the end of
// learning) is the state layer's.
static void stop_report(void) { shutdown_main_scene(); }

void gui_exit(void)
{
  stop_report();
  exit(0);
}

void gui_abort(const char *message)
{
  stop_report();
  if (message) qov_msg("%s", message);
  exit(1);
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

// Without a message window, messages stay on standard output, the documented fallback.
void gui_spawn_messages(const char *program, const char *host, int port)
{
  (void)program;
  (void)host;
  (void)port;
}

void gui_create_messages(const char *host, int port)
{
  (void)host;
  (void)port;
  qov_err("The message window is not available in this version of qov.\n");
  exit(1);
}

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

const gui_kept_values *gui_kept(void) { return &kept; }
