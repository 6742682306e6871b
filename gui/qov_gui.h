// The interface's entry points that every run mode uses: the orderly and fatal stops, the
// graphical-mode flag, and the setters through which the core hands values to widgets (kept here
// while no widget exists, so a panel built later starts from them).
#ifndef QOV_GUI_H
#define QOV_GUI_H

#include "render/qov_ramp.h"

// Stops.  Neither returns; both run the exit handlers.
[[noreturn]] void gui_exit(void);
[[noreturn]] void gui_abort(const char *message);
int gui_enabled(void);

// Graphical mode and the message window.  The interface proper is not built yet: these report
// that it is not available (or, for the message-window spawn, leave messages on standard output).
[[noreturn]] void qov_gui(const char *program, int argc, char **argv);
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
};
const gui_kept_values *gui_kept(void);

#endif
