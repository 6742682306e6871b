// The progress panel: five bars for the stages of a docking or matching job, "Abort", and the two
// toggles that switch reporting on or off and choose whether the panel pops up.  A job that names
// its own stages (the making of translation matrices) has its bars named so, and those of the
// stages it does not have hidden, for its length.  gui_progress is the callback the core's progress
// relay calls: it sets the bars, serves the event loop after each report and answers whether the
// user asked the job to stop.  During a job it also serves the lead's waits on its subtasks (the
// runtime's wait hook), re-reporting the last stage through the relay.  The module owns the panel,
// the abort flag and the last report of the running job.
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"

#include <FL/Fl.H>
#include <FL/Fl_Progress.H>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_progress.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_lock.h"

static gui_panel *panel = nullptr;
static Fl_Progress *bars[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};  // p1 .. p5
static gui_toggle *enable_toggle = nullptr;
static gui_toggle *popup_toggle = nullptr;
static gui_action *abort_button = nullptr;
static int abort_flag = 0;

// The running job: whether one has started and not ended, whether this module blocked the widgets
// for it (a job run at once from a macro, which the loop does not block), and its last working stage
// and percentage, which the wait hook reports again.
static int job_running = 0;
static int job_blocked = 0;
static int last_stage = 0;
static float last_percent = 0.0f;

static const char *const bar_labels[5] = {"Fourier Transform", "Steric Scan", "Final Search", "Refinement",
                                          "Total Dockings"};

static void enable_cb(Fl_Widget *w, void *) { qov_update_state(ENABLE_PROGRESS, ((Fl_Button *)w)->value() ? 1 : 0); }

static void popup_cb(Fl_Widget *w, void *) { qov_update_state(POPUP_PROGRESS, ((Fl_Button *)w)->value() ? 1 : 0); }

static void abort_cb(Fl_Widget *, void *)
{
  abort_flag = 1;
  abort_button->deactivate();
}

static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

// The bars named for the stages of the job that starts: its own names, a bar whose stage it does
// not have hidden, or a docking's.
static void name_bars(const char *const *names)
{
  for (int i = 0; i < 5; i++) {
    const char *name = names ? names[i] : bar_labels[i];
    if (!name) {
      bars[i]->hide();
      continue;
    }
    bars[i]->label(name);
    bars[i]->show();
  }
  panel->redraw();
}

void make_progress_panel(void)
{
  if (panel) return;
  const int w = 220, h = 252;
  panel = new gui_panel("Qov Progress", (Fl::w() - w) / 2, (Fl::h() - h) / 2, w, h);
  enable_toggle = new gui_toggle("Enable Progress", gui_kept()->progress_enabled, enable_cb);
  gui_register_block(enable_toggle);
  popup_toggle = new gui_toggle("Pop Up When Active", gui_kept()->progress_popup, popup_cb);
  const int y = gui_panel::ypos();
  for (int i = 0; i < 5; i++) {
    bars[i] = new Fl_Progress(10, y + 34 * i, 200, 24, bar_labels[i]);
    bars[i]->minimum(0.0f);
    bars[i]->maximum(100.0f);
    bars[i]->value(0.0f);
    bars[i]->align(FL_ALIGN_INSIDE);
    // The label in black over the empty part; over the blue fill the toolkit draws it in the colour
    // that contrasts with the fill (white), so it reads at every fill.
    bars[i]->selection_color(FL_BLUE);
    bars[i]->labelcolor(FL_BLACK);
    bars[i]->labelsize(12);
  }
  abort_button = new gui_action(gui_panel::dx(), y + 170, "Abort", abort_cb);
  abort_button->tooltip("Stop at next safe checkpoint");
  abort_button->color(fl_rgb_color(240, 240, 240));
  abort_button->deactivate();
  new gui_action(w - 10 - abort_button->w(), y + 170, "Dismiss", dismiss_cb);
  panel->end();
}

void gui_create_progress(void)
{
  make_progress_panel();
  panel->show();
}

// Sets bar i (0 for p1) and redraws it, only when the value changes.
static void set_bar(int i, float percent)
{
  if (bars[i]->value() == percent) return;
  bars[i]->value(percent);
  bars[i]->redraw();
}

// The wait hook of a running job: the last working stage again (a stage outside 1..5 before the
// first one, which changes no bar), so that the loop is served while the lead waits.
static void serve_wait(void) { qov_progress(last_stage, last_percent / 100.0); }

// A job's start and end as far as the process is concerned, whether the panel reports or not: the
// wait hook, and the blockable widgets of a job that the loop did not block (run at once from a
// macro while the events are still served), which are blocked for its length.
static void job_starts(void)
{
  job_running = 1;
  last_stage = 6;
  last_percent = 0.0f;
  qov_serve_hook(serve_wait);
  if (!gui_job_posted() && !gui_registries().blocking && gui_kept()->progress_enabled) {
    job_blocked = 1;
    gui_busy_cursor(1);
    post_block_mode(1);
  }
}

static void job_ends(void)
{
  if (!job_running) return;
  job_running = 0;
  qov_serve_hook(nullptr);
  if (job_blocked) {
    job_blocked = 0;
    post_block_mode(0);
    gui_busy_cursor(0);
    post_redraw();
  }
}

int gui_progress(int stage, float percent)
{
  if (stage == -1) job_starts();
  if (!gui_kept()->progress_enabled) {
    if (stage == 0) job_ends();
    return 0;
  }
  make_progress_panel();
  if (stage >= 1 && stage <= 5) {
    last_stage = stage;
    last_percent = percent;
  }
  switch (stage) {
  case -1:
    abort_button->activate();
    abort_flag = 0;
    name_bars(qov_progress_stage_names());
    for (int i = 0; i < 5; i++) {
      bars[i]->value(percent);
      bars[i]->redraw();
    }
    if (gui_kept()->progress_popup) panel->show();
    break;
  case 0:
    abort_button->deactivate();
    if (panel->shown()) panel->dismiss();
    job_ends();
    break;
  case 5:
    set_bar(0, percent);
    break;
  case 4:
  case 3:
  case 2:
    set_bar(4 - stage, 100.0f);
    set_bar(5 - stage, percent);
    break;
  case 1:
    set_bar(4, percent);
    break;
  default:
    break;
  }
  gui_process_events(-1.0);
  return abort_flag;
}

void gui_follow_progress(void)
{
  if (!panel) return;
  enable_toggle->value(gui_kept()->progress_enabled ? 1 : 0);
  popup_toggle->value(gui_kept()->progress_popup ? 1 : 0);
}
