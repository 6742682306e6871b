// The progress panel as a job meets it: the callback's reports set the five bars (a stage finishing
// the one before), a repeated percentage redraws nothing, "Abort" makes every later report of the
// job answer 1, reporting switched off answers 0 without touching the panel, and the panel opens
// from File / "Progress" with its controls in place.  The toggles, "Abort" and "Dismiss" are clicked
// as a user clicks them (XTest, at their places on the screen), so a control that is inactive or
// hidden does nothing.  Each case starts the interface in a child of its own on the test program's
// private X server.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_progress.h"
#include "core/qov_state.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_tm.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "gui/qov_view.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "tests/gui/job_leftovers.h"
#include "tests/gui/panel_clicks.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/private_xvfb.h"
#include "tests/gui/screen_pixels.h"
#include "tests/runtime/child_run.h"

namespace {

using gui_driver::pump;
using gui_driver::window_titled;

std::string &output = gui_driver::output();
std::string &work_dir = gui_driver::work_dir();

bool start_interface()
{
  return gui_driver::start_interface("/tmp/qov_gui_progress_XXXXXX") && ogl_win;
}

Fl_Widget *child_labelled(Fl_Group *g, const char *label)
{
  for (int i = 0; g && i < g->children(); i++)
    if (g->child(i)->label() && strcmp(g->child(i)->label(), label) == 0) return g->child(i);
  return nullptr;
}

Fl_Window *progress_panel() { return window_titled("Qov Progress"); }
Fl_Progress *bar(const char *label) { return (Fl_Progress *)child_labelled(progress_panel(), label); }
Fl_Widget *control(const char *label) { return child_labelled(progress_panel(), label); }

const char *const bar_names[5] = {"Fourier Transform", "Steric Scan", "Final Search", "Refinement",
                                  "Total Dockings"};

// The five bars' values, as "a b c d e".
std::string bar_values()
{
  std::string text;
  for (const char *name : bar_names) {
    Fl_Progress *b = bar(name);
    text += (text.empty() ? "" : " ") + (b ? std::to_string((int)b->value()) : std::string("-"));
  }
  return text;
}

// The lines learned so far, as one text (learning goes on).
std::string learned_lines() { return gui_driver::joined(gui_driver::learned_lines()); }

Fl_Menu_Item *menu_item(const char *path)
{
  return (Fl_Menu_Item *)((Fl_Menu_Bar *)gui_menu_bar())->find_item(path);
}

void pick(const char *path)
{
  if (Fl_Menu_Item *item = menu_item(path)) ((Fl_Menu_Bar *)gui_menu_bar())->picked(item);
}

// A click on a control of the panel as the user gives it: at its place on the screen, once the
// panel is up; the events are handled at once (`pump`) or left queued for the next report of a
// job, which handles them as a running job does.
void click(const char *label, bool handle = true)
{
  Fl_Window *p = panel_clicks::panel_up("Qov Progress");
  Fl_Widget *w = p ? control(label) : nullptr;
  if (!w) return;
  int ox = 0, oy = 0;
  panel_clicks::window_origin(p, &ox, &oy);
  XTestFakeMotionEvent(fl_display, fl_screen, ox + w->x() + w->w() / 2, oy + w->y() + w->h() / 2, 0);
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  XSync(fl_display, False);
  if (handle) panel_clicks::pump();
}

#define RUN_GUI_CHILD(...)                                      \
  ASSERT_TRUE(shared_xvfb().ok());                              \
  child_result r = run_in_child([]() -> int {                   \
    if (!start_interface()) return 3;                           \
    std::printf("@@");                                          \
    __VA_ARGS__;                                                \
    if (chdir("/") == 0) std::filesystem::remove_all(work_dir); \
    return 0;                                                   \
  });                                                           \
  ASSERT_EQ(r.status, 0) << r.out;                              \
  r.out = r.out.substr(r.out.find("@@") + 2)

}  // namespace

TEST(ProgressPanel, OpensFromTheMenuCentredWithItsControls)
{
  RUN_GUI_CHILD({
    std::printf("before %d|", progress_panel() != nullptr);
    pick("File/Progress");
    pump();
    Fl_Window *p = progress_panel();
    if (!p) return 4;
    std::printf("%dx%d at %d,%d shown %d|", p->w(), p->h(), p->x(), p->y(), p->shown());
    for (const char *name : bar_names) {
      Fl_Progress *b = bar(name);
      std::printf("%s %d,%d %dx%d %g-%g|", name, b->x(), b->y(), b->w(), b->h(), b->minimum(), b->maximum());
    }
    Fl_Widget *a = control("Abort"), *d = control("Dismiss");
    unsigned char rgb[3];
    gui_rgb_c2b(a->color(), rgb);
    std::printf("Abort %d,%d active %d tip %s rgb %d %d %d|Dismiss x %d|", a->x(), a->y(), a->active(),
                a->tooltip(), rgb[0], rgb[1], rgb[2], d->x() + a->w());
    std::printf("toggles %d%d|", ((Fl_Button *)control("Enable Progress"))->value(),
                ((Fl_Button *)control("Pop Up When Active"))->value());
    // The toggles send their codes; "Enable Progress" is blockable, "Pop Up When Active" is not:
    // while blocked, a click on it changes nothing.
    output.clear();
    click("Pop Up When Active");
    click("Enable Progress");
    std::printf("kept %d %d|", gui_kept()->progress_enabled, gui_kept()->progress_popup);
    click("Enable Progress");
    click("Pop Up When Active");
    std::printf("learned[%s]", learned_lines().c_str());
    post_block_mode(1);
    std::printf("blocked %d%d|", control("Enable Progress")->active(), control("Pop Up When Active")->active());
    click("Enable Progress");
    click("Pop Up When Active");
    std::printf("clicked while blocked: kept %d %d learned[%s]|", gui_kept()->progress_enabled,
                gui_kept()->progress_popup, learned_lines().c_str());
    post_block_mode(0);
    click("Pop Up When Active");
    learned_lines();
    click("Dismiss");
    std::printf("after dismiss %d|", p->shown());
    // Settings posted from a macro show on the toggles.
    qov_update_state(POPUP_PROGRESS, 0);
    std::printf("popup toggle %d|", ((Fl_Button *)control("Pop Up When Active"))->value());
    qov_update_state(POPUP_PROGRESS, 1);
  });
  // Centred on the 1024 x 768 screen; the bars 34 pixels apart below the two toggles.
  EXPECT_NE(r.out.find("before 0|220x252 at 402,258 shown 1|"), std::string::npos) << r.out;
  const size_t first = r.out.find("Fourier Transform 10,");
  ASSERT_NE(first, std::string::npos) << r.out;
  const int y = std::atoi(r.out.c_str() + first + strlen("Fourier Transform 10,"));
  char expected[400];
  std::snprintf(expected, sizeof expected,
                "Fourier Transform 10,%d 200x24 0-100|Steric Scan 10,%d 200x24 0-100|Final Search 10,%d 200x24 "
                "0-100|Refinement 10,%d 200x24 0-100|Total Dockings 10,%d 200x24 0-100|Abort 10,%d active 0 tip "
                "Stop at next safe checkpoint rgb 240 240 240|Dismiss x 210|toggles 11|",
                y, y + 34, y + 68, y + 102, y + 136, y + 170);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kept 0 0|learned[popup_progress 0\nenable_progress 0\nenable_progress 1\npopup_progress 1\n]"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("blocked 01|clicked while blocked: kept 1 0 learned[popup_progress 0\n]|after dismiss 0|"
                       "popup toggle 0|"),
            std::string::npos)
      << r.out;
}

// The relay's reports in order, with the bars after each and the callback's answer.
TEST(ProgressPanel, ReportsSetTheBarsOfTheirStages)
{
  RUN_GUI_CHILD({
    struct Report {
      int stage;
      double fraction;
    } reports[] = {{-1, 0.0}, {5, 0.4}, {4, 0.1}, {4, 0.55}, {3, 0.3}, {2, 0.994}, {1, 0.5}, {2, 0.996}, {7, 0.2},
                   {0, 1.0}};
    for (const Report &rep : reports) {
      int answer;
      if (rep.stage == -1)
        answer = qov_progress_start();
      else if (rep.stage == 0)
        answer = qov_progress_end();
      else
        answer = qov_progress(rep.stage, rep.fraction);
      Fl_Window *p = progress_panel();
      std::printf("%d: %s shown %d abort %d -> %d\n", rep.stage, bar_values().c_str(), p ? p->shown() : -1,
                  p ? control("Abort")->active() : -1, answer);
    }
  });
  EXPECT_EQ(r.out,
            "-1: 0 0 0 0 0 shown 1 abort 1 -> 0\n"
            "5: 40 0 0 0 0 shown 1 abort 1 -> 0\n"
            "4: 100 10 0 0 0 shown 1 abort 1 -> 0\n"
            "4: 100 55 0 0 0 shown 1 abort 1 -> 0\n"
            "3: 100 100 30 0 0 shown 1 abort 1 -> 0\n"
            "2: 100 100 100 99 0 shown 1 abort 1 -> 0\n"
            "1: 100 100 100 99 50 shown 1 abort 1 -> 0\n"
            "2: 100 100 100 100 50 shown 1 abort 1 -> 0\n"
            "7: 100 100 100 100 50 shown 1 abort 1 -> 0\n"
            "0: 100 100 100 100 50 shown 0 abort 0 -> 0\n");
}

namespace {

// How a bar's label reads at one fill, from its pixels: each pixel of the inside is compared with
// the bar's own colour in its column (read in the row right below the bevel, which the text does
// not reach), so the part over the fill and the part over the empty bar are each judged against
// their own background.  In each part the pixel farthest from the background is the text's colour;
// a pixel is ink when it lies at least half way from the background to it (the glyph covers at
// least half of it, whatever the two colours are).
struct label_reading {
  std::vector<bool> ink;
  int first = -1, last = -1;      // the columns of the first and last ink
  double best[2] = {1.0, 1.0};    // the text's contrast over the empty part [0] and over the fill [1]
  bool over[2] = {false, false};  // whether the label's measured width reaches over that part
};

label_reading read_label(Fl_Progress *bar)
{
  using namespace screen_pixels;
  label_reading out;
  const int inset = Fl::box_dx(bar->box());
  const image im = of(bar, inset);
  if (im.w == 0) return out;
  uchar r, g, b;
  Fl::get_color(bar->selection_color(), r, g, b);
  const rgb fill = {r, g, b};
  fl_font(bar->labelfont(), bar->labelsize());
  const int text_w = (int)(fl_width(bar->label()) + 0.5);
  const int text_x0 = (im.w - text_w) / 2, text_x1 = text_x0 + text_w;
  auto part_of = [&](int x) { return im.at(x, 0) == fill ? 1 : 0; };
  auto distance2 = [](const rgb &p, const rgb &q) {
    return (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
  };
  rgb text[2];
  int far[2] = {0, 0};
  for (int x = 0; x < im.w; x++) {
    const int part = part_of(x);
    if (x >= text_x0 && x < text_x1) out.over[part] = true;
    for (int y = 1; y < im.h; y++)
      if (distance2(im.at(x, y), im.at(x, 0)) > far[part]) {
        far[part] = distance2(im.at(x, y), im.at(x, 0));
        text[part] = im.at(x, y);
        out.best[part] = contrast(text[part], im.at(x, 0));
      }
  }
  out.ink.assign((size_t)im.w * im.h, false);
  for (int x = 0; x < im.w; x++) {
    const int part = part_of(x);
    if (out.best[part] < 3.0) continue;  // nothing there stands out
    const rgb &bg = im.at(x, 0), &t = text[part];
    for (int y = 1; y < im.h; y++) {
      const rgb &p = im.at(x, y);
      const int along = (p.r - bg.r) * (t.r - bg.r) + (p.g - bg.g) * (t.g - bg.g) + (p.b - bg.b) * (t.b - bg.b);
      if (2 * along >= distance2(t, bg)) {
        out.ink[(size_t)y * im.w + x] = true;
        if (out.first < 0) out.first = x;
        out.last = x;
      }
    }
  }
  return out;
}

// The share of the ink of either reading that is not ink in the other.
double mismatch(const label_reading &a, const label_reading &b)
{
  int both = 0, either = 0;
  for (size_t i = 0; i < a.ink.size() && i < b.ink.size(); i++) {
    both += a.ink[i] && b.ink[i];
    either += a.ink[i] || b.ink[i];
  }
  return either ? 1.0 - (double)both / either : 1.0;
}

}  // namespace

// Every bar's label reads at fills 0, 30 and 100 %: over the empty part and over the fill its text
// stands out from the bar with the contrast that text needs (4.5, the guidelines' level for body
// text), and the same glyphs show whole at every fill (the pixels that stand out differ by less
// than a tenth, and reach from one end of the label's measured width to the other).
TEST(ProgressPanel, EveryLabelReadsAtEveryFill)
{
  RUN_GUI_CHILD({
    pick("File/Progress");
    if (!panel_clicks::panel_up("Qov Progress")) return 4;
    int straddling = 0, faults = 0;
    for (const char *name : bar_names) {
      Fl_Progress *b = bar(name);
      label_reading at[3];
      const int fills[3] = {0, 30, 100};
      for (int k = 0; k < 3; k++) {
        b->value((float)fills[k]);
        b->redraw();
        pump();
        at[k] = read_label(b);
        const label_reading &r = at[k];
        fl_font(b->labelfont(), b->labelsize());
        const int text_w = (int)(fl_width(name) + 0.5);
        const int spread = r.first < 0 ? 0 : r.last - r.first + 1;
        for (int part = 0; part < 2; part++)
          if (r.over[part] && r.best[part] < 4.5) {
            std::printf("fault %s at %d%%: contrast %.1f over the %s part\n", name, fills[k], r.best[part],
                        part ? "filled" : "empty");
            faults++;
          }
        if (std::abs(spread - text_w) > 3) {
          std::printf("fault %s at %d%%: text shows over %d of its %d columns\n", name, fills[k], spread, text_w);
          faults++;
        }
        straddling += k == 1 && r.over[0] && r.over[1];
      }
      for (int k = 1; k < 3; k++)
        if (mismatch(at[0], at[k]) > 0.1) {
          std::printf("fault %s: the glyphs at %d%% differ from those at 0%% by %.2f\n", name, fills[k],
                      mismatch(at[0], at[k]));
          faults++;
        }
    }
    std::printf("faults %d straddling %d|", faults, straddling);
  });
  EXPECT_NE(r.out.find("faults 0 straddling "), std::string::npos) << r.out;
  // At 30 % the fill ends inside the longer labels, which then read over both parts at once.
  EXPECT_EQ(r.out.find("straddling 0|"), std::string::npos) << r.out;
}

// A bar of a panel that is not on the screen keeps its damage until drawn: the damage after a report
// tells whether the report redrew it.
TEST(ProgressPanel, ARepeatedPercentageRedrawsOnce)
{
  RUN_GUI_CHILD({
    qov_update_state(POPUP_PROGRESS, 0);
    qov_progress_start();
    Fl_Progress *b = bar("Steric Scan");
    struct Case {
      int stage;
      double fraction;
    } cases[] = {{4, 0.2}, {4, 0.2}, {4, 0.201}, {4, 0.21}, {3, 0.0}, {3, 0.0}};
    for (const Case &c : cases) {
      b->clear_damage();
      qov_progress(c.stage, c.fraction);
      std::printf("%d:%g %s|", c.stage, c.fraction, b->damage() ? "redrawn" : "kept");
    }
    qov_progress_end();
  });
  EXPECT_EQ(r.out, "4:0.2 redrawn|4:0.2 kept|4:0.201 kept|4:0.21 redrawn|3:0 redrawn|3:0 kept|");
}

TEST(ProgressPanel, AbortAnswersOneUntilTheNextJobStarts)
{
  RUN_GUI_CHILD({
    // Before any job "Abort" is inactive: a click on it asks nothing of the next job.
    pick("File/Progress");
    pump();
    click("Abort");
    std::printf("idle click: %d %d|", qov_progress_start(), qov_progress(5, 0.2));
    // The click is queued while the job works; its next report handles it and answers 1.
    click("Abort", false);
    const int answer = qov_progress(5, 0.5);
    std::printf("pressed: %d abort %d stop word %d: ", answer, control("Abort")->active(), qov_job_stopping());
    for (int stage : {5, 4, 1, 4}) std::printf("%d ", qov_progress(stage, 0.5));
    const int ended = qov_progress_end();
    std::printf("end %d stop word %d|", ended, qov_job_stopping());
    std::printf("next %d ", qov_progress_start());
    std::printf("abort %d ", control("Abort")->active());
    std::printf("%d|", qov_progress(5, 0.1));
    qov_progress_end();
  });
  EXPECT_EQ(r.out, "idle click: 0 0|pressed: 1 abort 0 stop word 1: 1 1 1 1 end 1 stop word 0|next 0 abort 1 0|");
}

// Reporting off: 0 at once, no bar set, no panel shown, no event handled (a due timer does not run).
TEST(ProgressPanel, ReportingOffAnswersZeroAndLeavesThePanel)
{
  RUN_GUI_CHILD({
    qov_progress_start();
    qov_progress(5, 0.3);
    click("Dismiss");
    const std::string before = bar_values();
    qov_update_state(ENABLE_PROGRESS, 0);
    static int ticks = 0;
    Fl::add_timeout(0.0, [](void *) { ticks++; });
    std::printf("%d ", qov_progress(5, 0.8));
    std::printf("%d ", qov_progress(4, 0.5));
    std::printf("%d ", qov_progress_end());
    std::printf("%s|%s|shown %d ticks %d|", before.c_str(), bar_values().c_str(), progress_panel()->shown(), ticks);
    std::printf("start %d shown %d|", qov_progress_start(), progress_panel()->shown());
    qov_update_state(ENABLE_PROGRESS, 1);
    pump();
    std::printf("on: ticks %d|", ticks);
  });
  EXPECT_EQ(r.out, "0 0 0 30 0 0 0 0|30 0 0 0 0|shown 0 ticks 0|start 0 shown 0|on: ticks 1|");
}

// The panel closed during a job comes back from File / "Progress" with the job's bars, and its
// "Abort" still stops the job.
TEST(ProgressPanel, ClosedDuringAJobReopensFromTheMenu)
{
  RUN_GUI_CHILD({
    qov_progress_start();
    qov_progress(4, 0.25);
    Fl_Window *p = progress_panel();
    click("Dismiss");
    std::printf("closed %d|", p->shown());
    post_block_mode(1);
    std::printf("menu entry active %d|", menu_item("File/Progress")->active());
    pick("File/Progress");
    pump();
    std::printf("shown %d %s|", p->shown(), bar_values().c_str());
    click("Abort", false);
    std::printf("%d|", qov_progress(4, 0.3));
    post_block_mode(0);
    qov_progress_end();
  });
  EXPECT_EQ(r.out, "closed 0|menu entry active 1|shown 1 100 25 0 0 0|1|");
}

namespace {

// The labels of the bars shown, as "a, b" (hidden bars left out), each with its value when asked.
std::string shown_bars(bool values = true)
{
  std::string text;
  Fl_Window *p = progress_panel();
  for (int i = 0; p && i < p->children(); i++) {
    Fl_Progress *b = dynamic_cast<Fl_Progress *>(p->child(i));
    if (!b || !b->visible()) continue;
    text += (text.empty() ? "" : ", ") + std::string(b->label());
    if (values) text += " " + std::to_string((int)b->value());
  }
  return text;
}

// What the panel showed at each report of the matrix stage while a job ran, each change once.
std::vector<std::string> seen_while_making;

int recording_progress(int stage, float percent)
{
  const int answer = gui_progress(stage, percent);
  if (stage == 5) {
    const std::string labels = shown_bars(false);
    if (seen_while_making.empty() || seen_while_making.back() != labels) seen_while_making.push_back(labels);
  }
  return answer;
}

}  // namespace

// make_tm into an empty cache is a job of one stage, its matrices: while it runs the panel shows one
// bar, "Translation Matrices", which ends full; the next job (a docking) has its five bars again.
TEST(ProgressPanel, MatrixMakingShowsItsOwnBar)
{
  RUN_GUI_CHILD({
    const std::string cache = work_dir + "/cache";
    std::filesystem::create_directory(cache);
    setenv("QOV_CACHE", cache.c_str(), 1);
    qov_update_state(DISC_CACHE, 1);
    qov_progress_callback(recording_progress);
    output.clear();
    qov_update_state(MAKE_TM, 6, 3.0);
    for (const std::string &s : seen_while_making) std::printf("making: %s|", s.c_str());
    std::printf("made %d|", output.find("Made ") != std::string::npos);
    std::printf("after: %s|", shown_bars().c_str());
    qov_progress_start();
    std::printf("docking: %s|", shown_bars().c_str());
    qov_progress_end();
    qov_progress_callback(gui_progress);
  });
  EXPECT_EQ(r.out, "making: Translation Matrices|made 1|after: Translation Matrices 100|"
                   "docking: Fourier Transform 0, Steric Scan 0, Final Search 0, Refinement 0, Total Dockings 0|");
}

// ---- Abort clicked during each long step of a docking job -----------------------------------------

namespace {

// What a job may spend between a click on "Abort" and its end.  A step stops in about 0.1 s on an
// idle machine (bench/bench_abort measures each); a subtask finishes the orientation or matrix in
// hand first, and on two cores shared with two busy loops the job's processes (the lead, its
// threads, its subtasks) have used up to 0.9 s of processor time in all after the click.  They may
// use 1.5 s, which holds however many other programs share the processors, since it counts only the
// job's own work; a contouring that runs on to the partner's surface uses more than that.  The wall-clock bound only finds a job that waits instead of
// stopping: on two cores shared with two busy loops and other work, stops have taken up to 4 s.  With the sanitizers every step
// is slower several times over (a step run to its end takes far longer still, the contouring of the
// large receptor 16 s).
#if defined(__SANITIZE_ADDRESS__)
const double cpu_bound = 6.0, wall_bound = 60.0;
#else
const double cpu_bound = 1.5, wall_bound = 15.0;
#endif

double seconds_since(std::chrono::steady_clock::time_point t0)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using job_leftovers::children_of;
using job_leftovers::segments_made_by;

// The processor seconds used so far by this process (all its threads) and its children: those
// waited for, and those still running or not yet waited for (from /proc).  The program's SIGCHLD
// handler collects the subtasks in this process, so it is held meanwhile: a subtask collected between
// the two readings would be missing from both, and its whole time would count as used after the click.
double processor_seconds()
{
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  rusage self{}, kids{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &kids);
  auto sec = [](const timeval &t) { return (double)t.tv_sec + 1e-6 * (double)t.tv_usec; };
  double total = sec(self.ru_utime) + sec(self.ru_stime) + sec(kids.ru_utime) + sec(kids.ru_stime);
  for (int pid : children_of(getpid())) {
    const std::vector<std::string> f = proc_stat_fields(pid);
    if (f.size() > 12)  // the user and system times, in clock ticks
      total += (double)(std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())) / (double)sysconf(_SC_CLK_TCK);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return total;
}

// A docking job and the moment to click "Abort": once the lead's log holds `after` (the step has
// begun) and, when `matrices` is set, the matrix stage's bar has shown two values between 0 and 100
// (so it moves with the matrices made).  The job has `ntask` subtasks; `step_done`, when given, is
// the line that ends the step, which a step stopped within must never print.
struct abort_case {
  const char *step;
  const char *receptor;
  const char *settings;
  const char *after;
  bool matrices;
  int activate = ACTIVATE_DOCKING;
  const char *job = "Docking";
  int ntask = 2;
  const char *step_done = nullptr;
};

const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";
const char hpv[] = "/usr/share/pymol/data/tut/1hpv.pdb";

// What the watcher saw of the job, from a timer that the job's own event handling runs.
struct abort_watch {
  const abort_case *job = nullptr;
  std::chrono::steady_clock::time_point start;
  double clicked = -1.0;
  double clicked_cpu = 0.0;  // processor_seconds() at the click
  size_t handled = std::string::npos;  // the log's length when the job was first told to stop
  std::vector<int> matrix_bar;  // the values between 0 and 100 that "Fourier Transform" took while matrices were made
};
abort_watch aw;

void abort_watch_cb(void *)
{
  Fl_Window *p = progress_panel();
  const std::string &log = gui_driver::output();
  if (gui_job_posted() && p && p->shown() && aw.clicked < 0.0) {
    const bool making = log.find("translation matrices...\n") != std::string::npos &&
                        log.find("Made ", log.find("translation matrices...\n")) == std::string::npos;
    const int value = (int)bar("Fourier Transform")->value();
    if (making && value > 0 && value < 100 && (aw.matrix_bar.empty() || aw.matrix_bar.back() != value))
      aw.matrix_bar.push_back(value);
    const bool due = log.find(aw.job->after) != std::string::npos && (!aw.job->matrices || aw.matrix_bar.size() >= 2);
    if (due) {
      click("Abort", false);  // handled by the job's next report
      aw.clicked = seconds_since(aw.start);
      aw.clicked_cpu = processor_seconds();
    }
  }
  Fl::repeat_timeout(0.02, abort_watch_cb);
}

// The interface's answer to the job's reports, with the log's length noted at its first "stop".
int watching_progress(int stage, float percent)
{
  const int answer = gui_progress(stage, percent);
  if (answer && aw.clicked >= 0.0 && aw.handled == std::string::npos) aw.handled = gui_driver::output().size();
  return answer;
}

// The lines of a log that report a step or the job as done.
std::string completion_lines(const std::string &log)
{
  static const std::regex done(R"(\bdone\b|in a total of|^Evaluated |^Average|^Saving top|^Contoured |^Culled |^Total contouring|^Made )");
  std::string found;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, done)) found += line + "\n";
  return found;
}

// The last line of a log that holds more than blanks.
std::string last_line(const std::string &log)
{
  std::string last;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \t") != std::string::npos) last = line;
  return last;
}

// "rising" when each value of the bar is above the one before.
const char *rising(const std::vector<int> &values)
{
  for (size_t i = 1; i < values.size(); i++)
    if (values[i] <= values[i - 1]) return "not rising";
  return "rising";
}

// The matrix files of the case's orders that the cache holds: how many are whole, how many cut
// short, and how many other files are there (a temporary file left behind among them).
struct cache_count {
  int whole = 0, cut = 0, other = 0;
};
cache_count cache_files(const std::string &dir)
{
  cache_count c;
  std::set<std::string> matrices;
  for (int type : {0, 1})
    for (int code = -99; code <= 128; code++)  // distances up to the largest separation
      if (code != 0 && access(qov_cache_file(25, code, type, 1), F_OK) == 0) {
        matrices.insert(std::filesystem::path(qov_cache_file(25, code, type, 1)).filename());
        if (qov_check_cache(25, code, type, tm_dim(25))) c.whole++;
        else c.cut++;
      }
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (!matrices.count(name) && name != "qov_wigner.asc") c.other++;
  }
  return c;
}

}  // namespace

// A click on "Abort" while a docking job makes its translation matrices on an empty cache, contours
// a large receptor, scans, refines, works out the overlap volumes of the refined orientations or
// integrates the skins on a fine grid (each by the lead alone and spread), or while a matching job
// scans, stops it soon after the click (within a second and a half of the job's processor time, see
// cpu_bound): the log says so in its last line and reports no step or job as done once the click is
// handled (a step stopped within never prints its closing line), nothing is saved, no subtask or
// shared segment is left, and no matrix file cut short nor any temporary file is in the cache.
// While the matrices are made, their bar rises with them and never runs ahead of the matrices in
// the cache.
TEST(ProgressAbort, StopsEachLongStepWithinASecondOfTheClick)
{
  if (access(ubq, R_OK) != 0 || access(hpv, R_OK) != 0) GTEST_SKIP() << "no " << ubq << " or " << hpv;
  static const abort_case cases[] = {
      {"matrices", ubq,
       "docking_main_scan 0\ndocking_main_search 25\ndocking_receptor_samples 12\ndocking_ligand_samples 12\n"
       "docking_r12_range 16\n",
       "translation matrices...\n", true},
      {"contouring", hpv,
       "mesh_grid 0.2\ndocking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
       "docking_ligand_samples 12\ndocking_r12_range 2\n",
       "Contouring surface for molecule 1HPV", false},
      {"scan", ubq,
       "docking_main_scan 8\ndocking_main_search 12\ndocking_receptor_samples 1024\ndocking_ligand_samples 980\n"
       "docking_r12_range 4\ndocking_alpha_samples 64\n",
       "Starting docking scan", false},
      {"refinement", ubq,
       "docking_main_scan 8\ndocking_main_search 12\ndocking_receptor_samples 162\ndocking_ligand_samples 162\n"
       "docking_r12_range 40\ndocking_alpha_samples 64\ndocking_refine 3\n",
       "Using 2 tasks for molecular mechanics", false},
      {"matching scan", ubq,
       "matching_main_scan 8\nmatching_main_search 12\nmatching_receptor_samples 162\nmatching_ligand_samples 162\n"
       "matching_r12_range 8\n",
       "Starting matching search with N=8", false, ACTIVATE_MATCHING, "Matching"},
      // The overlap volumes of the refined orientations, whose fine separations have no matrix in the
      // cache yet: by the lead alone (no subtasks, as the interface starts by default), and spread.
      {"volumes", ubq,
       "docking_main_scan 8\ndocking_main_search 16\ndocking_receptor_samples 162\ndocking_ligand_samples 162\n"
       "docking_r12_range 40\ndocking_alpha_samples 64\ndocking_refine 3\nmax_docking_solutions 200\n",
       "Updating volume overlaps for top", false, ACTIVATE_DOCKING, "Docking", 0, " steric overlaps in "},
      {"spread volumes", ubq,
       "docking_main_scan 8\ndocking_main_search 20\ndocking_receptor_samples 162\ndocking_ligand_samples 162\n"
       "docking_r12_range 40\ndocking_alpha_samples 64\ndocking_refine 3\nmax_docking_solutions 500\n",
       "tasks to update skin overlaps for top", false, ACTIVATE_DOCKING, "Docking", 2, " steric overlaps in "},
      // The skin integration of the large receptor and the ligand on a fine grid, by the lead alone
      // and by its threads.
      {"skins", hpv,
       "docking_grid_size 0.25\ndocking_main_scan 0\ndocking_main_search 25\ndocking_receptor_samples 12\n"
       "docking_ligand_samples 12\ndocking_r12_range 2\n",
       "Calculating skin coefficients to N = 25...\n", false, ACTIVATE_DOCKING, "Docking", 0, "Integration applied"},
      {"skins in threads", hpv,
       "docking_grid_size 0.25\ndocking_main_scan 0\ndocking_main_search 25\ndocking_receptor_samples 12\n"
       "docking_ligand_samples 12\ndocking_r12_range 2\n",
       "Calculating skin coefficients to N = 25 using 2 Tasks", false, ACTIVATE_DOCKING, "Docking", 2,
       "Integration applied"},
  };
  ASSERT_TRUE(shared_xvfb().ok());
  for (const abort_case &c : cases) {
    static const abort_case *job;
    job = &c;
    child_result r = run_in_child([]() -> int {
      qov_set_ntask_requested(job->ntask);
      qov_setup_tasks(0);
      if (!start_interface()) return 3;
      const std::string cache = work_dir + "/cache";
      std::filesystem::create_directory(cache);
      setenv("QOV_CACHE", cache.c_str(), 1);
      write_file_text(work_dir + "/job.mac", std::string("disc_cache 1\nopen_receptor ") + job->receptor +
                                                 "\nopen_ligand " + ubq + "\n" + job->settings);
      qov_update_state(RUN_MACRO_FILE, (work_dir + "/job.mac").c_str());
      pump();
      const int segments = segments_made_by({getpid()});
      std::printf("@@");
      output.clear();
      aw = abort_watch();
      aw.job = job;
      aw.start = std::chrono::steady_clock::now();
      Fl::add_timeout(0.02, abort_watch_cb);
      qov_progress_callback(watching_progress);
      qov_update_state(job->activate);
      gui_run_posted_job();
      const double ended = seconds_since(aw.start), used = processor_seconds() - aw.clicked_cpu;
      const std::string job_log = output;
      Fl::remove_timeout(abort_watch_cb);
      pump();
      std::fprintf(stderr, "%s: the job ended %.2f s after the click on Abort, with %.2f s of processor time\n",
                   job->step, ended - aw.clicked, used);
      std::printf("clicked %d in time %d|", aw.clicked >= 0.0,
                  aw.clicked >= 0.0 && ended - aw.clicked < wall_bound && used < cpu_bound);
      std::printf("aborted %d done %d saved %d solutions %d|",
                  output.find("\n" + std::string(job->job) + " aborted.\n") != std::string::npos,
                  output.find(std::string(job->job) + " done") != std::string::npos,
                  output.find("Saving top") != std::string::npos, docking.n_solutions);
      std::printf("children %d segments %d|", (int)children_of(getpid()).size(), segments_made_by({getpid()}) - segments);
      std::printf("handled %d last [%s] done after the click [%s]|", aw.handled != std::string::npos,
                  last_line(job_log).c_str(),
                  completion_lines(aw.handled == std::string::npos ? "" : job_log.substr(aw.handled)).c_str());
      if (job->step_done)
        std::printf("step cut short %d|", job_log.find(job->step_done) == std::string::npos);
      if (job->matrices) {
        // The bar's last value before the click against the matrices whole in the cache at the end
        // (none is removed): percent of those the job set out to make.
        const cache_count files = cache_files(cache);
        const size_t at = output.find("translation matrices...\n");
        const size_t count_at = output.rfind(" to make ", at);
        const int total = count_at == std::string::npos ? 0 : std::atoi(output.c_str() + count_at + 9);
        const int last = aw.matrix_bar.empty() ? 0 : aw.matrix_bar.back();
        std::printf("bar %s ahead %d cache %d cut, %d other|", rising(aw.matrix_bar),
                    total < 1 || last > (int)(100.0 * files.whole / total + 0.5), files.cut, files.other);
      }
      gui_driver::leave_interface();
      return 0;
    });
    ASSERT_EQ(r.status, 0) << c.step << ": " << r.out;
    const size_t stop_line = r.out.find(std::string(c.step) + ": the job ended");
    if (stop_line != std::string::npos)  // the stop's times in the test's log, passed or not
      std::fprintf(stderr, "%s\n", r.out.substr(stop_line, r.out.find('\n', stop_line) - stop_line).c_str());
    r.out = r.out.substr(r.out.find("@@") + 2);
    std::string expected = "clicked 1 in time 1|aborted 1 done 0 saved 0 solutions 0|children 0 segments 0|handled 1 last [" +
                           std::string(c.job) + " aborted.] done after the click []|";
    if (c.step_done) expected += "step cut short 1|";
    if (c.matrices) expected += "bar rising ahead 0 cache 0 cut, 0 other|";
    EXPECT_NE(r.out.find(expected), std::string::npos) << c.step << ": " << r.out;
  }
}
