// The job panels of the real program (bin/qov -gui) on a private X server, driven from outside with
// xdotool as a user would: each opened from the Controls menu, a choice picked from its pop-up menu
// with the keys, a toggle clicked, sliders dragged, buttons pressed.  Ubiquitin is docked on itself
// at a low order from the docking panel (translation matrices made in the run's own folder); the
// solution slider then reaches 128 and shows the solutions it is moved to.  The learned macro,
// saved through the Macros menu and its file selector, holds the lines of the commands used.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace {

const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";

using gui_driver::pause;

using gui_driver::sh;

struct run_folder : gui_driver::run_folder {
  run_folder() : gui_driver::run_folder("/tmp/qov_job_panels_e2e_XXXXXX") {}
};

// The program in the folder, its output in out.txt, its matrices cached in the folder.
struct qov_run {
  pid_t pid = -1;
  qov_run(const run_folder &dir, const std::vector<std::string> &args)
  {
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(126);
      if (!freopen("out.txt", "w", stdout)) _exit(126);
      dup2(1, 2);
      setenv("QOV_CACHE", dir.path.c_str(), 1);
      // stdbuf preloads its own library ahead of the program: a sanitizer build is told to accept it.
      const char *asan = getenv("ASAN_OPTIONS");
      const std::string options =
          std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
      setenv("ASAN_OPTIONS", options.c_str(), 1);
      // Line-buffered, so that the test can follow the run in the file.
      std::vector<char *> argv = {(char *)"stdbuf", (char *)"-oL", (char *)QOV_TEST_BIN};
      for (const std::string &a : args) argv.push_back((char *)a.c_str());
      argv.push_back(nullptr);
      execvp("stdbuf", argv.data());
      _exit(127);
    }
  }
  // The exit status within the given seconds, or -1 (the program is then killed).
  int wait(double seconds)
  {
    for (double t = 0; pid > 0 && t < seconds; t += 0.05) {
      int s;
      if (waitpid(pid, &s, WNOHANG) == pid) {
        pid = -1;
        return exit_code_of(s);
      }
      pause(50);
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    return -1;
  }
  ~qov_run() { wait(0); }
};

// The X id of the mapped window with this title, waiting up to 20 s; "" when none.
std::string window(const std::string &title, double seconds = 20)
{
  return gui_driver::mapped_window(title, seconds, 400);
}

void click(const std::string &w, int x, int y)
{
  sh("xdotool mousemove --window " + w + " " + std::to_string(x) + " " + std::to_string(y));
  pause(150);
  sh("xdotool click 1");
  pause(300);
}

// Button 1 pressed at (x0, y), moved in two steps to (x1, y) and released.
void drag(const std::string &w, int x0, int x1, int y)
{
  const std::string at = "xdotool mousemove --window " + w + " ";
  sh(at + std::to_string(x0) + " " + std::to_string(y));
  pause(150);
  sh("xdotool mousedown 1");
  pause(150);
  sh(at + std::to_string((x0 + x1) / 2) + " " + std::to_string(y));
  pause(150);
  sh(at + std::to_string(x1) + " " + std::to_string(y));
  pause(150);
  sh("xdotool mouseup 1");
  pause(300);
}

void keys(const std::string &names)
{
  sh("xdotool key --delay 60 " + names);
  pause(300);
}

// The pop-ups (override-redirect windows) the server shows, counted through a connection of the
// test's own (open while the test runs).
Display *watcher = nullptr;
int popups() { return popup_waits::popups_shown(watcher); }
bool popups_change_from(int before) { return popup_waits::popups_change_from(watcher, before); }

// A main-menu entry: the menu's title, then its n-th entry (from 0) once the menu is up, at the main
// window's places; true once the menu is gone again.
bool menu(const std::string &main, int title_x, int entry)
{
  const int before = popups();
  click(main, title_x, 15);
  if (!popups_change_from(before)) return false;
  click(main, title_x + 10, 42 + 21 * entry);
  return popups_change_from(before + 1);
}

// A choice clicked open; the keys once its menu is up; true once the menu is gone again.
bool choose(const std::string &w, int x, int y, const std::string &names)
{
  const int before = popups();
  click(w, x, y);
  if (!popups_change_from(before)) return false;
  keys(names);
  return popups_change_from(before + 1);
}

// Whether no window with this title is mapped any more, within 20 seconds.
bool window_gone(const std::string &title)
{
  for (int i = 0; i < 200; i++) {
    if (sh("xdotool search --onlyvisible --name '^" + title + "$'").empty()) return true;
    pause(100);
  }
  return false;
}
const int controls_x = 105, macros_x = 255;

bool wait_for(const std::string &file, const std::string &text, double seconds)
{
  return gui_driver::wait_for_text(file, text, seconds);
}

// How many lines of the text begin with the prefix.
int lines_starting(const std::string &text, const std::string &prefix)
{
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) n++;
  return n;
}

std::string row_prefix(int k)
{
  char p[16];
  std::snprintf(p, sizeof p, "%4d ", k);
  return p;
}

}  // namespace

TEST(JobPanelsRun, DockingMatchingAndClusteringPanelsUsedFromTheMenu)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  if (sh("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  struct connection {
    connection() { watcher = XOpenDisplay(nullptr); }
    ~connection()
    {
      if (watcher) XCloseDisplay(watcher);
      watcher = nullptr;
    }
  } watching;
  ASSERT_TRUE(watcher);
  run_folder dir;
  write_file_text(dir / "setup.mac",
                  "docking_r12_range 10\n"
                  "docking_receptor_samples 362\ndocking_ligand_samples 362\ndocking_alpha_samples 64\n"
                  "molecule_separation 28\ncommit_edits\n");
  qov_run qov(dir, {"-gui", "-nomessages", ubq, ubq, "-e", "setup.mac"});
  const std::string main = window("Qov 4.5");
  ASSERT_FALSE(main.empty()) << read_file_text(dir / "out.txt");
  ASSERT_TRUE(wait_for(dir / "out.txt", ">> commit_edits", 30)) << read_file_text(dir / "out.txt");
  ASSERT_TRUE(menu(main, macros_x, 1));  // Macros -> Learn

  // Docking: "Distance Range" shows the start-up macro's 10, one item up is 5; the scan off, the
  // final order dragged below the scan order (it stops at the scan slider's 16), Activate.
  ASSERT_TRUE(menu(main, controls_x, 2));
  const std::string docking = window("Docking Control");
  ASSERT_FALSE(docking.empty());
  EXPECT_TRUE(choose(docking, 130, 260, "Up Return"));
  click(docking, 15, 322);
  drag(docking, 200, 100, 357);
  click(docking, 50, 425);
  ASSERT_TRUE(wait_for(dir / "out.txt", "Clustering found", 120)) << read_file_text(dir / "out.txt");
  ASSERT_TRUE(wait_for(dir / "out.txt", std::string(94, '-'), 20)) << read_file_text(dir / "out.txt");  // the table's end
  // The solution slider dragged to its right end (solution 128), then back a little.  The panel's
  // controls stay inactive until the job has ended: a drag the program did not answer (no row
  // printed) is made again.
  auto rows = [&]() {
    int n = 0;
    std::istringstream in(read_file_text(dir / "out.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.size() > 5 && line[4] == ' ' && line[3] >= '0' && line[3] <= '9') n++;
    return n;
  };
  auto answered_drag = [&](int x0, int x1) {
    for (int attempt = 0; attempt < 6; attempt++) {
      const int before = rows();
      drag(docking, x0, x1, 392);
      for (int i = 0; i < 50; i++, pause(100))
        if (rows() > before) return true;
    }
    return false;
  };
  EXPECT_TRUE(answered_drag(100, 280));
  EXPECT_TRUE(answered_drag(250, 130));
  const std::string docked = read_file_text(dir / "out.txt");
  click(docking, 238, 425);  // Dismiss: the panel stands over the main window's menu
  EXPECT_TRUE(window_gone("Docking Control"));

  // Matching: "Step Size" 0.25 -> 0.5, the scan off, the final order below the scan order, Dismiss.
  ASSERT_TRUE(menu(main, controls_x, 3));
  const std::string matching = window("Matching Control");
  ASSERT_FALSE(matching.empty());
  EXPECT_TRUE(choose(matching, 240, 170, "Down Return"));
  click(matching, 15, 202);
  drag(matching, 200, 95, 237);
  click(matching, 240, 305);
  EXPECT_TRUE(window_gone("Matching Control"));

  // Clustering: all members shown, the bumps threshold at its right end, Dismiss.
  ASSERT_TRUE(menu(main, controls_x, 4));
  const std::string clustering = window("Clustering");
  ASSERT_FALSE(clustering.empty());
  EXPECT_TRUE(choose(clustering, 160, 50, "Down Return"));
  drag(clustering, 170, 240, 147);
  click(clustering, 190, 180);

  // Macros -> Save, the name typed into the selector's "File".
  ASSERT_TRUE(menu(main, macros_x, 2));
  const std::string selector = window("Save Macro");
  ASSERT_FALSE(selector.empty());
  click(selector, 200, 421);
  sh("xdotool type learned.mac");
  keys("Return");
  ASSERT_TRUE(wait_for(dir / "out.txt", "Saved lesson to macro file", 20));
  sh("xdotool mousemove --window " + main + " 400 300");
  keys("Escape");
  EXPECT_EQ(qov.wait(20), 0);

  const std::string learned = read_file_text(dir / "learned.mac");
  std::vector<std::string> lines;
  std::istringstream in(learned);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  const std::vector<std::string> head = {"docking_r12_range 5", "docking_main_scan 0",
                                         "docking_main_search 16", "activate_docking",
                                         "view_docking_solution 128"};
  const std::vector<std::string> tail = {"matching_r12_step 0.500000", "matching_main_scan 0",
                                         "matching_main_search 6", "docking_cluster_mode 0",
                                         "docking_cluster_bumps 10"};
  ASSERT_EQ(lines.size(), head.size() + 1 + tail.size()) << learned;
  for (size_t i = 0; i < head.size(); i++) EXPECT_EQ(lines[i], head[i]);
  for (size_t i = 0; i < tail.size(); i++) EXPECT_EQ(lines[head.size() + 1 + i], tail[i]);
  int k = 0;
  ASSERT_EQ(std::sscanf(lines[head.size()].c_str(), "view_docking_solution %d", &k), 1) << learned;
  EXPECT_GT(k, 1);
  EXPECT_LT(k, 128);
  // Over 128 clusters were found; each solution moved to is printed again after the table's row.
  int clusters = 0;
  const size_t found = docked.find("Clustering found ");
  ASSERT_NE(found, std::string::npos);
  std::sscanf(docked.c_str() + found, "Clustering found %d", &clusters);
  EXPECT_GT(clusters, 128) << docked;
  EXPECT_EQ(lines_starting(docked, row_prefix(128)), 2) << docked;
  EXPECT_EQ(lines_starting(docked, row_prefix(k)), 2) << docked;
}
