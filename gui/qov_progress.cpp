// The progress panel: the callback that the core's progress relay calls during a job.
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"

// Without the progress panel the callback keeps the interface alive during a job: events are
// drained after each report, so redraws, the view and the menus are served.
int gui_progress(int stage, float percent)
{
  (void)stage;
  (void)percent;
  if (gui_kept()->progress_enabled) gui_process_events(-1.0);
  return 0;
}

void gui_create_progress(void) { gui_not_available("Progress"); }
