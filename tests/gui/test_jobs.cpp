// Docking jobs of ubiquitin on itself at low orders, run as the interface runs them, over two
// subtasks: a posted job with the progress panel up, the blockable menus greyed and the busy cursor,
// stopped by a click on "Abort" during its steric scan (within seconds: the scan's subtasks stop at
// their next checkpoint, the lead gathers their ends) and followed by a second job that runs to its
// end; and the real program under -gui with a job from its command-line macro, ending normally, or
// stopped during a job by a lost X server (status 1) or by closing the main window (status 0),
// leaving no subtask and no shared segment behind.  Each case works in a temporary folder with a
// cache of its own.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_progress.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "gui/qov_view.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "tests/gui/job_leftovers.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace {

const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";

// A job of some seconds (stopped early by the cases that need it running) and a short one.
const char long_settings[] =
    "disc_cache 1\ndocking_main_scan 12\ndocking_main_search 20\ndocking_receptor_samples 1024\n"
    "docking_ligand_samples 980\ndocking_r12_range 20\ndocking_alpha_samples 64\ndocking_refine 2\n";
const char short_settings[] =
    "disc_cache 1\ndocking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
    "docking_ligand_samples 12\ndocking_r12_range 2\n";

std::string make_folder()
{
  char dir[] = "/tmp/qov_gui_jobs_XXXXXX";
  if (!mkdtemp(dir)) return "";
  std::filesystem::create_directory(std::string(dir) + "/cache");
  return dir;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// How long after a click on Abort the job must have ended: 5 s, or 20 s when the sanitizers slow
// every step several times over (a scan run to its end takes far longer still).
#if defined(__SANITIZE_ADDRESS__)
const double stop_bound = 20.0;
#else
const double stop_bound = 5.0;
#endif

using job_leftovers::children_of;
using job_leftovers::segments_made_by;

// The subtasks of a job's last stage may still be ending when the job returns (the lead collects them
// as they end): they are counted once none is left, or after 30 s of waiting for them to end.
int children_left()
{
  const auto start = std::chrono::steady_clock::now();
  std::set<int> left;
  while (!(left = children_of(getpid())).empty() &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < 30.0)
    usleep(10000);
  return (int)left.size();
}

// ---- In-process: a posted job ----------------------------------------------------------------

std::string output;
void capture(const char *text) { output += text; }

std::string folder;
std::string settings_macro;

int open_molecules(void)
{
  qov_update_state(NO_LOGO);
  qov_update_state(RUN_MACRO_FILE, settings_macro.c_str());
  return 0;
}

Fl_Menu_Item *menu_item(const char *path)
{
  return (Fl_Menu_Item *)((Fl_Menu_Bar *)gui_menu_bar())->find_item(path);
}

Fl_Window *progress_panel()
{
  for (int i = 0; gui_window_at(i); i++)
    if (gui_window_at(i)->label() && strcmp(gui_window_at(i)->label(), "Qov Progress") == 0) return gui_window_at(i);
  return nullptr;
}

Fl_Widget *panel_child(const char *label)
{
  Fl_Window *p = progress_panel();
  for (int i = 0; p && i < p->children(); i++)
    if (p->child(i)->label() && strcmp(p->child(i)->label(), label) == 0) return p->child(i);
  return nullptr;
}

// The menu bar's pixels as the main window shows them.
std::vector<unsigned long> menu_bar_pixels()
{
  Fl_Widget *bar = gui_menu_bar();
  XSync(fl_display, False);
  XImage *image = XGetImage(fl_display, fl_xid(qov_display), bar->x(), bar->y(), bar->w(), bar->h(), AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (!image) return pixels;
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// What the watcher saw during the job, noted from a timer that the job's event handling runs.
struct job_watch {
  std::chrono::steady_clock::time_point start;
  int passes = 0;
  std::string first;           // the panel and the menus at the first pass
  double clicked = -1.0;       // when "Abort" was clicked, seconds into the job
  double greyed = -1.0;        // when "Abort" greyed
  bool abort = false;          // click "Abort" once the steric scan has begun
  int scan_bar = 0;            // the value of "Steric Scan" when last seen
  std::vector<unsigned long> before, during, after;  // the menu bar's look
  int most_bar = 0;            // the largest value seen on "Fourier Transform"
  size_t told = std::string::npos;  // the log's length when the job was first told to stop
};
job_watch watch;

void click_at(Fl_Window *w, Fl_Widget *b)
{
  XTestFakeMotionEvent(fl_display, fl_screen, w->x_root() + b->x() + b->w() / 2, w->y_root() + b->y() + b->h() / 2, 0);
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  XFlush(fl_display);
}

// The interface's progress answer, noting when the job is first told to stop after the click.
int watching_progress(int stage, float percent)
{
  const int answer = gui_progress(stage, percent);
  if (answer && watch.clicked >= 0.0 && watch.told == std::string::npos) watch.told = output.size();
  return answer;
}

bool macro_job = false;  // the watched job runs at once from a macro, not posted

void watch_cb(void *)
{
  if (gui_job_posted() || (macro_job && progress_panel() && progress_panel()->shown())) {
    const double t = seconds_since(watch.start);
    Fl_Window *p = progress_panel();
    Fl_Widget *abort_button = panel_child("Abort");
    if (watch.passes++ == 0 && p) {
      char text[200];
      std::snprintf(text, sizeof text, "shown %d bar %d abort %d open %d close %d save %d print %d macros %d cursor %d",
                    p->shown(), (int)((Fl_Progress *)panel_child("Fourier Transform"))->value(),
                    abort_button->active(), menu_item("File/Open")->active(), menu_item("File/Close")->active(),
                    menu_item("File/Save")->active(), menu_item("File/Print")->active(),
                    menu_item("Macros")->active(), gui_registries().cursor_kind);
      watch.first = text;
      watch.during = menu_bar_pixels();
    }
    if (Fl_Progress *b = (Fl_Progress *)panel_child("Fourier Transform"))
      if ((int)b->value() > watch.most_bar) watch.most_bar = (int)b->value();
    if (Fl_Progress *b = (Fl_Progress *)panel_child("Steric Scan")) watch.scan_bar = (int)b->value();
    if (watch.abort && watch.scan_bar > 0 && watch.clicked < 0.0 && p && p->shown()) {
      watch.clicked = t;
      click_at(p, abort_button);
    }
    if (watch.clicked >= 0.0 && watch.greyed < 0.0 && !abort_button->active()) watch.greyed = t;
  }
  Fl::repeat_timeout(0.02, watch_cb);
}

// The greying of "Abort" noted at every pass of the event loop, not only at the watcher's ticks: a
// job that stops within a tick of the click would end before the next tick could see it.
void grey_check(void *)
{
  if (watch.clicked < 0.0 || watch.greyed >= 0.0 || !gui_job_posted()) return;
  if (Fl_Widget *abort_button = panel_child("Abort"))
    if (!abort_button->active()) watch.greyed = seconds_since(watch.start);
}

// Runs one posted job as the loop does; answers its length in seconds.
double posted_job(const char *settings, bool abort)
{
  settings_macro = folder + "/settings.mac";
  write_file_text(settings_macro, settings);
  qov_update_state(RUN_MACRO_FILE, settings_macro.c_str());
  watch = job_watch();
  watch.abort = abort;
  for (int i = 0; i < 4; i++) gui_process_events(-1.0);
  watch.before = menu_bar_pixels();
  watch.start = std::chrono::steady_clock::now();
  Fl::add_timeout(0.02, watch_cb);
  Fl::add_check(grey_check);
  qov_update_state(ACTIVATE_DOCKING);
  gui_run_posted_job();
  const double seconds = seconds_since(watch.start);
  Fl::remove_timeout(watch_cb);
  Fl::remove_check(grey_check);
  for (int i = 0; i < 4; i++) gui_process_events(-1.0);
  watch.after = menu_bar_pixels();
  return seconds;
}

}  // namespace

TEST(GuiJobs, PostedJobBlocksStopsAtAbortAndASecondRunsToItsEnd)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  ASSERT_TRUE(shared_xvfb().ok());
  folder = make_folder();
  child_result r = run_in_child([]() -> int {
    if (chdir(folder.c_str()) != 0) return 3;
    setenv("QOV_CACHE", (folder + "/cache").c_str(), 1);
    settings_macro = folder + "/open.mac";
    write_file_text(settings_macro, std::string("open_receptor ") + ubq + "\nopen_ligand " + ubq + "\n");
    gui_register_hooks();
    qov_set_ntask_requested(2);
    qov_setup_tasks(0);
    static char arg0[] = "qov";
    static char *argv[] = {arg0, nullptr};
    gui_start("qov", argv, open_molecules);
    qov_progress_callback(watching_progress);
    for (int i = 0; i < 4; i++) gui_process_events(-1.0);
    qov_logger_callback(capture);
    const std::set<int> me = {getpid()};
    const int segments = segments_made_by(me);
    std::printf("@@");

    output.clear();
    const double aborted = posted_job(long_settings, true);
    std::printf("first[%s] clicked %d greyed %d|", watch.first.c_str(), watch.clicked >= 0.0,
                watch.greyed >= watch.clicked);
    // The menu bar's inactive look during the job ("Macros" greyed), the normal one before and after.
    std::printf("menu bar: taken %d inactive look %d normal after %d|", !watch.before.empty(),
                watch.during != watch.before, watch.after == watch.before);
    std::fprintf(stderr, "the job ended %.1f s after the click on Abort\n", aborted - watch.clicked);
    // The subtasks of the steric scan stop at their next checkpoint and the job ends within 5 s of the
    // click, before the search and the refinement, saving nothing; once told to stop, the scan is not
    // reported as done (a scan that ended just before may be), and the log ends with the abort, not as
    // a finished run.
    std::printf("stopped in time %d scan reported done %d|", aborted - watch.clicked < stop_bound,
                watch.told == std::string::npos || output.find("First pass done in", watch.told) != std::string::npos);
    std::printf("aborted %d done %d saved %d search %d|", output.find("\nDocking aborted.\n") != std::string::npos,
                output.find("Docking done in a total of") != std::string::npos,
                output.find("Saving top") != std::string::npos,
                output.find("molecular mechanics") != std::string::npos);
    std::printf("after: abort %d open %d macros %d cursor %d shown %d children %d segments %d|",
                panel_child("Abort")->active(), menu_item("File/Open")->active(), menu_item("Macros")->active(),
                gui_registries().cursor_kind, progress_panel()->shown(), children_left(),
                segments_made_by(me) - segments);

    output.clear();
    posted_job(short_settings, false);
    std::printf("second: done %d saved %d solutions %d bar %d shown %d children %d segments %d|",
                output.find("Docking done in a total of") != std::string::npos,
                output.find("Saving top") != std::string::npos, gui_kept()->docking_top > 0, watch.most_bar,
                progress_panel()->shown(), children_left(), segments_made_by(me) - segments);

    // A job of a macro runs at once, not posted: it is blocked all the same while it serves events.
    output.clear();
    macro_job = true;
    watch = job_watch();
    watch.start = std::chrono::steady_clock::now();
    settings_macro = folder + "/job.mac";
    write_file_text(settings_macro, std::string(short_settings) + "activate_docking\n");
    Fl::add_timeout(0.0, watch_cb);
    qov_update_state(RUN_MACRO_FILE, settings_macro.c_str());
    Fl::remove_timeout(watch_cb);
    for (int i = 0; i < 4; i++) gui_process_events(-1.0);
    std::printf("macro: first[%s] done %d after: open %d macros %d cursor %d blocking %d|", watch.first.c_str(),
                output.find("Docking done in a total of") != std::string::npos, menu_item("File/Open")->active(),
                menu_item("Macros")->active(), gui_registries().cursor_kind, gui_registries().blocking);
    fflush(stdout);
    if (chdir("/") == 0) std::filesystem::remove_all(folder);
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  r.out = r.out.substr(r.out.find("@@") + 2);
  EXPECT_NE(r.out.find("first[shown 1 bar 0 abort 1 open 0 close 0 save 0 print 0 macros 0 cursor 4] clicked 1 "
                       "greyed 1|"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("menu bar: taken 1 inactive look 1 normal after 1|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stopped in time 1 scan reported done 0|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("aborted 1 done 0 saved 0 search 0|after: abort 0 open 1 macros 1 cursor 0 shown 0 children 0 "
                       "segments 0|"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("macro: first[shown 1 bar 0 abort 1 open 0 close 0 save 0 print 0 macros 0 cursor 4] done 1 "
                       "after: open 1 macros 1 cursor 0 blocking 0|"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("second: done 1 saved 1 solutions 1 bar 100 shown 0 children 0 segments 0|"),
            std::string::npos)
      << r.out;
}

// ---- The real program ------------------------------------------------------------------------

namespace {

struct qov_run {
  pid_t pid = -1;
  int status = -1;
  std::string dir;

  qov_run(const std::string &folder, const std::string &display, const std::vector<std::string> &args) : dir(folder)
  {
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("DISPLAY", display.c_str(), 1);
      setenv("QOV_CACHE", (folder + "/cache").c_str(), 1);
      unsetenv("QOV_LOG");
      if (!freopen("out.txt", "w", stdout)) _exit(126);
      dup2(1, 2);
      std::vector<char *> argv = {(char *)QOV_TEST_BIN};
      for (const std::string &a : args) argv.push_back((char *)a.c_str());
      argv.push_back(nullptr);
      execv(QOV_TEST_BIN, argv.data());
      _exit(127);
    }
  }
  int wait(double seconds)
  {
    for (double t = 0; pid > 0 && t < seconds; t += 0.05) {
      int s;
      if (waitpid(pid, &s, WNOHANG) == pid) {
        pid = -1;
        return status = exit_code_of(s);
      }
      usleep(50000);
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    return status;
  }
  std::string out() const { return read_file_text(dir + "/out.txt"); }
  ~qov_run() { wait(0.0); }
};

bool wait_for_text(const qov_run &run, const std::string &text, double seconds)
{
  for (double t = 0; t < seconds; t += 0.05) {
    if (run.out().find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

// The window of this exact title on the display, or 0.
Window window_titled(Display *d, Window w, const char *title)
{
  char *name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool same = strcmp(name, title) == 0;
    XFree(name);
    if (same) return w;
  }
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n))
    for (unsigned i = 0; i < n && !found; i++) found = window_titled(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

void close_main_window(const std::string &display)
{
  Display *d = XOpenDisplay(display.c_str());
  if (!d) return;
  Window w = window_titled(d, DefaultRootWindow(d), "Qov 4.5");
  if (w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
  }
  XCloseDisplay(d);
}

}  // namespace

// The job runs inside the first drawing; the program then waits for events with the view drawn,
// until the Escape key over the view stops it.
TEST(GuiJobs, CommandLineMacroJobEndsAndTheProgramGoesOn)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  const std::string dir = make_folder();
  write_file_text(dir + "/job.mac", std::string(short_settings) + "activate_docking\nsave_summary job.sum\n");
  {
    qov_run run(dir, server.display(), {"-gui", "-nomessages", "-ntask", "2", ubq, ubq, "-e", "job.mac"});
    ASSERT_TRUE(wait_for_text(run, "Docking done in a total of", 60)) << run.out();
    Display *d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    Window main = 0;
    for (int i = 0; i < 200 && !main; i++, usleep(100000)) main = window_titled(d, DefaultRootWindow(d), "Qov 4.5");
    ASSERT_NE(main, 0u);
    XWindowAttributes a;
    for (int i = 0; i < 200; i++, usleep(100000))
      if (XGetWindowAttributes(d, main, &a) && a.map_state == IsViewable) break;
    EXPECT_EQ(a.map_state, IsViewable);
    // The view (at 34, 34 in the main window) draws after the job: its corner turns from the
    // toolkit's grey to the scene's black background.
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, main, DefaultRootWindow(d), 34, 34, &x, &y, &child);
    unsigned long corner = 1;
    for (int i = 0; i < 200 && corner != 0; i++, usleep(100000)) {
      XImage *image = XGetImage(d, DefaultRootWindow(d), x + 1, y + 1, 1, 1, AllPlanes, ZPixmap);
      if (image) {
        corner = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
      }
    }
    EXPECT_EQ(corner, 0u);
    // The job's progress panel came and went under the pointer: Escape is the view's once the
    // pointer has moved in the view.
    XTestFakeMotionEvent(d, DefaultScreen(d), x + 100, y + 100, 0);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), True, 0);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), False, 0);
    XFlush(d);
    XCloseDisplay(d);
    EXPECT_EQ(run.wait(30), 0) << run.out();
    EXPECT_TRUE(std::filesystem::exists(dir + "/job.sum"));
    EXPECT_NE(run.out().find("\nMax application memory used: "), std::string::npos) << run.out();
  }
  std::filesystem::remove_all(dir);
}

// Stopped during a job: the lost X server is the fatal stop, the closed main window the orderly one;
// both end the subtasks and leave no shared segment, and the log ends with its stop line.
TEST(GuiJobs, StopsDuringAJobLeaveNoSubtaskOrSegment)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  struct Case {
    const char *name;
    bool kill_server;
    int status;
  } cases[] = {{"X server killed", true, 1}, {"main window closed", false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    private_xvfb server;
    ASSERT_TRUE(server.ok());
    const std::string dir = make_folder();
    write_file_text(dir + "/job.mac", std::string(long_settings) + "activate_docking\n");
    {
      qov_run run(dir, server.display(),
                  {"-gui", "-nomessages", "-ntask", "2", "-log", "run.log", ubq, ubq, "-e", "job.mac"});
      ASSERT_TRUE(wait_for_text(run, "Docking search mode", 60)) << run.out();
      std::set<int> processes = {run.pid};
      for (int i = 0; i < 1000 && processes.size() < 3; i++, usleep(20000))
        for (int p : children_of(run.pid)) processes.insert(p);
      EXPECT_GE(processes.size(), 3u) << "the subtasks did not start";
      if (c.kill_server)
        server.stop();
      else
        close_main_window(server.display());
      EXPECT_EQ(run.wait(20), c.status) << run.out();
      for (int i = 0; i < 400; i++, usleep(50000)) {
        bool left = false;
        for (int p : processes) left = left || !process_gone(p);
        if (!left) break;
      }
      for (int p : processes) EXPECT_TRUE(process_gone(p)) << p;
      // The X server lets go of a gone client's image segments when it has handled the disconnection.
      for (int i = 0; i < 400 && segments_made_by(processes) > 0; i++) usleep(50000);
      EXPECT_EQ(segments_made_by(processes), 0);
      EXPECT_NE(read_file_text(dir + "/run.log").find("log stopping at"), std::string::npos) << run.out();
    }
    std::filesystem::remove_all(dir);
  }
}
