// A docking started from the docking panel of the real program (bin/qov -gui, two subtasks) whose
// subtask runs out of memory: a library preloaded into the program (tests/docking/
// subtask_new_refusal.cpp) refuses the first container growth of the first subtask it forks, as a
// machine short of memory would.  The job fails alone and the session goes on: the program keeps
// its windows, a second docking from the same panel runs to its end, and Escape over the view ends
// the program in order.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/count_of.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/gui/qov_process.h"
#include "tests/runtime/child_run.h"

namespace {

const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";

using gui_driver::pause;
using gui_driver::sh;

void click(const std::string &w, int x, int y)
{
  sh("xdotool mousemove --window " + w + " " + std::to_string(x) + " " + std::to_string(y));
  pause(150);
  sh("xdotool click 1");
  pause(300);
}

// A main-menu entry: the menu's title, then its n-th entry (from 0) once the menu is up; true once
// the menu is gone again.
bool menu(Display *watcher, const std::string &main, int title_x, int entry)
{
  const int before = popup_waits::popups_shown(watcher);
  click(main, title_x, 15);
  if (!popup_waits::popups_change_from(watcher, before)) return false;
  click(main, title_x + 10, 42 + 21 * entry);
  return popup_waits::popups_change_from(watcher, before + 1);
}
const int controls_x = 105;

// The environment of the program started next, restored when the test goes on.
struct program_environment {
  std::vector<std::pair<std::string, std::string>> kept;
  void set(const std::string &name, const std::string &value)
  {
    const char *was = getenv(name.c_str());
    kept.push_back({name, was ? std::string("=") + was : ""});
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~program_environment()
  {
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (it->second.empty()) unsetenv(it->first.c_str());
      else setenv(it->first.c_str(), it->second.c_str() + 1, 1);
    }
  }
};

}  // namespace

TEST(SubtaskMemoryWindow, ADockingWhoseSubtaskRunsOutOfMemoryFailsAndTheSessionGoesOn)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  if (sh("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  const popup_waits::x_connection watcher;
  ASSERT_TRUE(watcher.d);
  gui_driver::run_folder dir("/tmp/qov_subtask_memory_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(mkdir((dir / "cache").c_str(), 0700), 0);
  write_file_text(dir / "setup.mac",
                  "disc_cache 1\ndocking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
                  "docking_ligand_samples 12\ndocking_r12_range 2\n");
  const std::string out = dir / "out.txt";
  std::unique_ptr<qov_process> qov;
  {
    program_environment env;
    env.set("QOV_CACHE", dir / "cache");  // empty: the job's matrices are made by its subtasks
    env.set("LD_PRELOAD", QOV_TEST_NEW_REFUSAL);
    env.set("REFUSE_NEW_AT", "1");
    env.set("REFUSE_NEW_FORK", "1");
    const char *asan = getenv("ASAN_OPTIONS");  // a sanitized program accepts the library ahead of its runtime
    env.set("ASAN_OPTIONS", std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") +
                                "verify_asan_link_order=0");
    qov.reset(new qov_process(dir, {"-gui", "-nomessages", "-ntask", "2", ubq, ubq, "-e", "setup.mac"}));
  }
  // Whether the program still runs (an ended one is collected); whether its output comes to hold
  // the line within the seconds, while it runs.
  int status = 0;
  auto running = [&] {
    if (qov->pid > 0 && waitpid(qov->pid, &status, WNOHANG) == qov->pid) qov->pid = -1;
    return qov->pid > 0;
  };
  auto logged = [&](const std::string &line, double seconds) {
    auto has = [&] { return read_file_text(out).find(line) != std::string::npos; };
    wait_for([&] { return has() || !running(); }, seconds);
    return has();
  };
  const std::string main = gui_driver::mapped_window("Qov 4.5", 60, 400);
  ASSERT_FALSE(main.empty()) << read_file_text(out);
  ASSERT_TRUE(logged(">> docking_r12_range 2", 60)) << read_file_text(out);

  // Controls / Docking, Activate: the first subtask of the job's matrix making meets the refusal.
  ASSERT_TRUE(menu(watcher.d, main, controls_x, 2));
  const std::string docking = gui_driver::mapped_window("Docking Control", 20, 400);
  ASSERT_FALSE(docking.empty());
  click(docking, 50, 425);
  ASSERT_TRUE(logged("Docking failed: no solution is saved.\n", 180)) << read_file_text(out);
  std::string text = read_file_text(out);
  EXPECT_NE(text.find("** operator new refused in subtask 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("*Error* Failed to allocate memory: [Cannot allocate memory]\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Child task"), std::string::npos) << text;
  ASSERT_TRUE(running()) << read_file_text(out);
  EXPECT_NE(sh("xdotool search --onlyvisible --name '^Qov 4.5$'"), "");

  // The same panel docks again, now to the end (the job's controls come back once the failed one
  // has ended: a click the program did not take is made again).
  bool docked = false;
  for (int attempt = 0; attempt < 3 && !docked; attempt++) {
    const int started = count_of(read_file_text(out), "\nDocking receptor: ");
    click(docking, 50, 425);
    if (!wait_for([&] { return count_of(read_file_text(out), "\nDocking receptor: ") > started || !running(); }, 20))
      continue;
    docked = logged("Clustering found ", 180);  // the job's last step
  }
  text = read_file_text(out);
  EXPECT_TRUE(docked) << text;
  EXPECT_NE(text.find("Docking done in a total of"), std::string::npos) << text;
  EXPECT_EQ(count_of(text, "** operator new refused"), 1) << text;

  // Escape over the view ends the program in order (the pointer first moved into the view).
  ASSERT_TRUE(running()) << read_file_text(out);
  for (int attempt = 0; attempt < 3 && running(); attempt++) {
    sh("xdotool mousemove --window " + main + " 600 16");
    sh("xdotool mousemove --window " + main + " 400 300");
    pause(200);
    sh("xdotool key Escape");
    wait_for([&] { return !running(); }, 20);
  }
  ASSERT_FALSE(running());
  EXPECT_EQ(exit_code_of(status), 0) << read_file_text(out);
}
