// The interface entry points the core calls in every run mode: without widgets they keep their
// values for the panels to come, count the busy cursor, and pass pointer modes and the sampling
// display flag back to the dispatcher.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_gui.h"
#include "runtime/qov_logger.h"
#include "tests/runtime/child_run.h"

namespace {

std::string captured;
void capture(const char *text) { captured += text; }

// What the dispatcher made of one call: its warning while the code's handler is not built, else
// the line it learned.
std::string dispatched(void (*call)(void))
{
  char path[] = "/tmp/qov_gui_entry_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "no temporary file";
  close(fd);
  qov_update_state(LEARNING_ON);
  captured.clear();
  qov_logger_callback(capture);
  call();
  qov_logger_callback(nullptr);
  std::string warned = captured;
  qov_update_state(LEARNING_SAVE, path);
  qov_update_state(LEARNING_OFF);
  std::ifstream in(path);
  std::string learned((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  return warned + learned;
}

}  // namespace

TEST(GuiEntryPoints, BusyCursorCountsLevelsAndPostsTheNormalCursorAtZero)
{
  // In a child, so the count and the posted reset start from nothing.
  child_result r = run_in_child([]() -> int {
    const gui_kept_values *k = gui_kept();
    std::string trace;
    auto note = [&]() { trace += std::to_string(k->busy_level) + (k->cursor_reset_pending ? "r " : "- "); };
    gui_busy_cursor(1);
    note();
    gui_busy_cursor(1);
    note();
    gui_busy_cursor(0);  // still busy: the wait cursor stays
    note();
    gui_busy_cursor(0);  // back to 0: the normal cursor is due at the next loop pass
    note();
    gui_busy_cursor(5);
    gui_busy_cursor(3);
    gui_busy_cursor(-1);  // a reset, whatever the count
    note();
    gui_busy_cursor(0);  // never below 0
    note();
    std::printf("%s", trace.c_str());
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1- 2- 1- 0r 0r 0r ");
}

TEST(GuiEntryPoints, RedrawAndAnimationArePostedForTheLoop)
{
  child_result r = run_in_child([]() -> int {
    const gui_kept_values *k = gui_kept();
    if (k->redraw_pending || k->animation_mode) return 1;
    post_redraw();
    if (!k->redraw_pending) return 2;
    post_animation_mode(1);
    if (k->animation_mode != 1) return 3;
    post_animation_mode(0);
    if (k->animation_mode != 0) return 4;
    // Without a view nothing is drawn, measured or shown in stereo.
    if (gui_frame_rate() != 0.0 || gui_have_stereo() != 0) return 5;
    return 0;
  });
  EXPECT_EQ(r.status, 0);
}

TEST(GuiEntryPoints, OrientationPanelValuesAreKept)
{
  const gui_kept_values *k = gui_kept();
  post_moving_molecule(1);
  EXPECT_EQ(k->moving_value, 1);
  post_moving_molecule(-1);
  EXPECT_EQ(k->moving_value, -1);
  struct Case {
    int centre, item;
  } cases[] = {{0, 1}, {-2, 3}, {7, 3}, {1, 2}, {-1, 0}, {-9, 0}};  // codes without an item keep the last
  for (const Case &c : cases) {
    post_centre_thing(c.centre);
    EXPECT_EQ(k->centre_item, c.item) << c.centre;
  }
  post_molecule_rotation(359.7, 12.2, 0.5);
  EXPECT_EQ(k->rotation[0], 359.7);
  EXPECT_EQ(k->rotation[1], 12.2);
  EXPECT_EQ(k->rotation[2], 0.5);
}

TEST(GuiEntryPoints, SolutionSlidersFollowTheShownSolutionWithinTheirBounds)
{
  const gui_kept_values *k = gui_kept();
  struct Step {
    char what;  // 'm' docking bound, 'd' docking solution, 'x' matching solution
    int value;
    int docking_top, docking_shown, matching_shown;
  } steps[] = {
      {'m', 10, 10, 0, 0},    {'d', 4, 10, 5, 0},    {'d', 20, 10, 10, 0},  // shown bounded by the count
      {'m', 40, 40, 10, 0},   {'d', 126, 40, 40, 0}, {'d', 127, 40, 40, 0},  // 128 and above: ignored
      {'m', 500, 128, 40, 0}, {'d', 126, 128, 127, 0}, {'d', -1, 128, 0, 0},  // -1: no solution
      {'x', 2, 128, 0, 3},    {'x', 200, 128, 0, 3}, {'x', -1, 128, 0, 0},
  };
  for (const Step &s : steps) {
    if (s.what == 'm')
      post_docking_max(s.value);
    else if (s.what == 'd')
      post_docking_solution(s.value);
    else
      post_matching_solution(s.value);
    EXPECT_EQ(k->docking_top, s.docking_top) << s.what << s.value;
    EXPECT_EQ(k->docking_solution, s.docking_shown) << s.what << s.value;
    EXPECT_EQ(k->matching_solution, s.matching_shown) << s.what << s.value;
  }
  post_docking_max(128);
}

TEST(GuiEntryPoints, SampleCountsSnapToTheAllowedSet)
{
  struct Case {
    int asked, got;
  } cases[] = {{12, 12}, {642, 642}, {1280, 1280}, {980, 980}, {100, 80}, {0, 80}, {-12, 80}, {1281, 80}};
  for (const Case &c : cases) EXPECT_EQ(gui_get_beta(c.asked), c.got) << c.asked;
}

TEST(GuiEntryPoints, ModeButtonsAndSamplingDisplayGoThroughTheDispatcher)
{
  qov_init_state();
  struct Case {
    void (*call)(void);
    int code;
    std::string learned;
  } cases[] = {
      {gui_pointer_mode, POINTER_MODE, "pointer_mode 1\n"},
      {gui_edit_mode, POINTER_MODE, "pointer_mode 4\n"},
      {gui_origin_mode, POINTER_MODE, "pointer_mode 6\n"},
      {[]() { post_normal_display(1); }, MACRO_NORMAL_DISPLAY, "macro_normal_display 1\n"},
  };
  for (const Case &c : cases) {
    std::string got = dispatched(c.call);
    if (qov_state_unbuilt(c.code))
      EXPECT_EQ(got, std::string("*Warning* ") + qov_state_name(c.code) + ": not available yet.\n");
    else
      EXPECT_NE(got.find(c.learned), std::string::npos) << got;
  }
  EXPECT_EQ(gui_kept()->normal_display, 1);
  post_normal_display(0);
  EXPECT_EQ(gui_kept()->normal_display, 0);
}

TEST(GuiEntryPoints, WidgetOnlyCallsAreHarmlessWithoutWidgets)
{
  // Nothing to show them on: no message, no change of the kept values.
  gui_kept_values before = *gui_kept();
  captured.clear();
  qov_logger_callback(capture);
  activate_normal();
  deactivate_normal();
  install_pointer_icon();
  gui_close_messages();
  gui_set_screenmode(1);
  post_resize_window(640, 480);
  post_distance_value(250.0);
  post_display_model(0, 2);
  post_docking_model(1, 3);
  qov_logger_callback(nullptr);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(std::memcmp(&before, gui_kept(), sizeof before), 0);
}
