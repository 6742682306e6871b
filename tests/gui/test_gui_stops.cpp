// The interface entry points every run mode uses without a display: the stops and kept values.
#include <gtest/gtest.h>

#include <string>

#include "gui/qov_gui.h"
#include "tests/runtime/child_run.h"

// Each stop runs in a child process, because it ends the process that calls it, and the child's
// exit status and whole output are then checked against this shared pattern. The setters run in
// the test process itself and are read back through gui_kept(), so their values outlast the test.
// The memory figure and the date may vary; the wording may not.
static const char stop_pattern[] =
    "\nMax application memory used: [0-9]+\\.[0-9]{2} MB virtual \\+ 0\\.00 KB shared\\.\n"
    "\nQov stopping: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}\n";

TEST(GuiStops, OrderlyStopReportsAndExitsZero)
{
  // The lambda has no return statement, so gui_exit() must not come back.
  child_result r = run_in_child([]() -> int { gui_exit(); });
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(testing::internal::RE::FullMatch(r.out, stop_pattern)) << r.out;
}

TEST(GuiStops, FatalStopReportsThenPrintsItsMessageAndExitsOne)
{
  child_result r = run_in_child([]() -> int { gui_abort("\n** SIGTERM received.\n"); });
  EXPECT_EQ(r.status, 1);
  // A full match also fixes the order: the report first, the caller's message last, nothing after
  // it.
  EXPECT_TRUE(testing::internal::RE::FullMatch(r.out, std::string(stop_pattern) +
                                                          "\n\\*\\* SIGTERM received\\.\n"))
      << r.out;
}

TEST(GuiStops, NoGraphicalModeWithoutTheInterface) { EXPECT_EQ(gui_enabled(), 0); }

TEST(GuiKeptValues, SettersKeepTheirValuesWithoutWidgets)
{
  gui_set_viewport(12, 4.5, 30.0);
  gui_set_projection(1);
  gui_set_background(1);
  gui_set_parallax(0);
  gui_request_stereo(0);
  post_frame_rate(25.0);
  post_progress_enable(0);
  post_windows_mouse(1);
  const gui_kept_values *k = gui_kept();
  EXPECT_EQ(k->viewport_width, 12);
  EXPECT_EQ(k->viewport_near, 4.5);
  EXPECT_EQ(k->viewport_far, 30.0);
  EXPECT_EQ(k->projection, 1);
  EXPECT_EQ(k->background, 1);
  EXPECT_EQ(k->parallax, 0);
  EXPECT_EQ(k->stereo_requested, 0);
  EXPECT_EQ(k->target_frame_rate, 25.0);
  EXPECT_EQ(k->progress_enabled, 0);
  EXPECT_EQ(k->windows_mouse, 1);
  struct Case {
    int posted, kept;
  } cases[] = {{1, 2}, {2, 2}, {25, 25}, {100, 100}, {500, 100}, {-4, 2}};
  // Coverage is held within 2 to 100: -4 and 1 are kept as 2, 500 as 100.
  for (const Case &c : cases) {
    post_normal_coverage(c.posted);
    EXPECT_EQ(gui_kept()->normal_coverage, c.kept) << c.posted;
  }
  qov_ramp ramp = {2.0, 1.0, -1.0, -2.0, {1, 0, 0}, {0.9, 0.9, 0.9}, {0, 0, 1}};
  post_ramp_values("Potential (mV)", ramp);
  EXPECT_STREQ(gui_kept()->ramp_units, "Potential (mV)");
  EXPECT_EQ(gui_kept()->ramp.lower, -1.0);
  EXPECT_EQ(gui_kept()->ramp.maxcol.z, 1.0);
  // Leaves the two switches turned off above on again for later tests in this process.
  post_progress_enable(1);
  gui_request_stereo(1);
}
