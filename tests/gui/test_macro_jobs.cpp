// Jobs that a macro run from Macros / Run starts, in the real program (bin/qov -gui with its message
// window) driven through the X server with real clicks and keys: the making of translation matrices
// shows the progress panel, keeps the program answering and stops at Abort; an Abort of the docking
// of examples/dock.mac ends the macro, so that none of its later lines runs and no file of theirs
// is written.  After each Abort the program takes the next macro.  What the program did is read from
// its log file (-l), which keeps up with the message window line by line.
#include <gtest/gtest.h>

#include <FL/Fl_Menu_Bar.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/gui/desktop_run.h"

using namespace desktop_run;

// make_tm from a macro with an empty cache: the progress panel shows, the program answers Alt+m
// over the view while the matrices are made, and Abort stops the making (no "Made" line) and the
// macro (its next line does not run); the next macro runs.  A plain Escape then ends the program.
TEST(MacroJobs, MatrixMakingFromMacrosRunShowsProgressAndStopsAtAbort)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  matrix_making making("/tmp/qov_macro_tm_XXXXXX", "memory_status\n");
  ASSERT_FALSE(making.progress.empty()) << making.log();
  gui_driver::run_folder &dir = making.dir;
  desktop &run = *making.run;
  const std::string &progress = making.progress;
  write_file_text(dir / "after.mac", "memory_status\n");

  // The program serves its events while it makes the matrices: Alt+m brings the message window back.
  xdotool("windowunmap --sync " + run.messages);
  run.pointer_on_view();
  xdotool("key alt+m");
  bool back = false;
  for (int i = 0; i < 600 && !back && run.running(); i++) {
    back = shown(run.messages, "Qov Messages");
    if (!back) usleep(100000);
  }
  EXPECT_TRUE(back) << "no message window while the matrices are made\n" << run.log();
  EXPECT_EQ(run.log().find(" translation matrices in "), std::string::npos) << "made before the Abort\n" << run.log();

  run.abort(progress);
  ASSERT_TRUE(run.logs("Job aborted at line 2 of " + dir / "tm.mac" + ": the macro ends there.\n", 120)) << run.log();
  std::string log = run.log();
  EXPECT_NE(log.find("\nMaking of translation matrices aborted.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Made "), std::string::npos) << log;
  EXPECT_EQ(log.find("Current memory allocation"), std::string::npos) << log;

  ASSERT_TRUE(run.run_macro(dir / "after.mac"));
  EXPECT_TRUE(run.logs("Current memory allocation", 120)) << run.log();
  run.pointer_on_view();
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
}

// examples/dock.mac from Macros / Run, its docking set beforehand to a long scan at low orders:
// Abort during the scan ends the macro at its activate_docking line, saying so in one line, and none of
// its later lines runs (no summary, poses or pictures written, no error of theirs); the next macro
// runs.
TEST(MacroJobs, AbortDuringTheDockingOfAnExampleEndsItsMacro)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  const char *root = getenv("QOV_ROOT");
  ASSERT_TRUE(root);
  gui_driver::run_folder dir("/tmp/qov_macro_dock_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  write_file_text(dir / "settings.mac",
                  "docking_main_scan 8\ndocking_main_search 12\ndocking_receptor_samples 1024\n"
                  "docking_ligand_samples 980\ndocking_r12_range 4\ndocking_alpha_samples 64\n");
  write_file_text(dir / "after.mac", "memory_status\n");
  for (const char *v : {"QOV_MESSAGES", "QOV_CACHE", "QOV_PDB", "QOV_MACROS"}) unsetenv(v);
  desktop run(dir, {"-e", "settings.mac"});
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  ASSERT_TRUE(run.logs(">> docking_alpha_samples 64\n", 120)) << run.log();
  ASSERT_TRUE(run.run_macro("dock.mac"));
  ASSERT_TRUE(run.logs("Starting docking scan", 600)) << run.log();
  const std::string progress = first_shown("Qov Progress");
  ASSERT_FALSE(progress.empty()) << run.log();
  run.abort(progress);
  // The line of the example that runs the docking.
  const std::string example = std::string(root) + "/examples/dock.mac", text = read_file_text(example);
  const size_t activate = text.find("\nactivate_docking");
  ASSERT_NE(activate, std::string::npos) << example;
  const int line = 2 + (int)std::count(text.begin(), text.begin() + (long)activate, '\n');
  const std::string ended = "Job aborted at line " + std::to_string(line) + " of " + example + ": the macro ends there.\n";
  ASSERT_TRUE(run.logs(ended, 120)) << run.log();

  ASSERT_TRUE(run.run_macro(dir / "after.mac"));
  ASSERT_TRUE(run.logs("Current memory allocation", 120)) << run.log();
  const std::string log = run.log();
  const size_t aborted = log.find("\nDocking aborted.\n");
  ASSERT_NE(aborted, std::string::npos) << log;
  // Between the docking's end and the next macro: the one line, and nothing of dock.mac's lines.
  const size_t next = log.find("Running macro: " + dir / "after.mac");
  ASSERT_NE(next, std::string::npos) << log;
  const std::string between = log.substr(aborted, next - aborted);
  EXPECT_EQ(between.find("Error"), std::string::npos) << between;
  EXPECT_EQ(between.find("Saved"), std::string::npos) << between;
  EXPECT_EQ(between.find("Wrote"), std::string::npos) << between;
  EXPECT_NE(between.find(ended), std::string::npos) << between;
  for (const char *file : {"dock.sum", "docked0001.pdb", "dock_best.png", "dock_best.eps"})
    EXPECT_FALSE(file_exists(dir / file)) << file;
  run.pointer_on_view();
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
}
