// The view-notification table: the headless entries until the interface registers its table, and
// a registered table whose empty entries keep the headless ones (no entry is ever null).
#include <gtest/gtest.h>

#include "core/qov_hooks.h"

namespace {

// Calls every entry once with plain values.
void call_every_entry(const qov_view_hooks &v)
{
  // No entry is tested for null before its call, so one left null would break the run here;
  // entries whose answers matter, such as gui_enabled, are called in the tests instead.
  v.gui_set_background(1);
  v.gui_set_parallax(1);
  v.gui_set_projection(1);
  v.gui_set_viewport(10, 5.0, 20.0);
  v.gui_sticky_fsb(1);
  v.gui_set_screenmode(1);
  v.post_frame_rate(10.0);
  v.post_normal_auto(1);
  v.post_normal_coverage(25);
  v.post_normal_display(1);
  v.post_progress_enable(1);
  v.post_progress_popup(1);
  v.post_windows_mouse(1);
  v.post_ramp_values("kJ/mol", qov_ramp{});
  v.post_redraw();
  v.gui_busy_cursor(1);
  v.gui_reset_cursor();
  v.post_animation_mode(1);
  v.gui_pointer_mode();
  v.gui_edit_mode();
  v.gui_origin_mode();
  v.install_pointer_icon();
  v.activate_normal();
  v.deactivate_normal();
  v.post_resize_window(640, 480);
  v.post_distance_value(30.0);
  v.post_display_model(0, 1);
  v.post_docking_model(1, 1);
  v.post_moving_molecule(0);
  v.post_centre_thing(-1);
  v.post_molecule_rotation(1.0, 2.0, 3.0);
  v.post_docking_max(100);
  v.post_docking_solution(0);
  v.post_matching_solution(0);
}

// At namespace scope so that a lambda without captures can count in it; nothing resets it between
// tests.
int redraws = 0;

// Has to run before the test below, which registers a table and does not put the headless one
// back.
TEST(ViewHooks, HeadlessEntriesDoNothingAndAnswerZero)
{
  const qov_view_hooks &v = qov_view();
  call_every_entry(v);
  EXPECT_EQ(v.gui_enabled(), 0);
  EXPECT_EQ(v.gui_frame_rate(), 0.0);
  EXPECT_EQ(v.gui_have_stereo(), 0);
  EXPECT_EQ(v.gui_write_glfont("text"), 0);
  // Starts at a value no width would have, so the check shows that the headless entry leaves the
  // output unwritten rather than setting it to 0.
  double width = -1;
  EXPECT_EQ(v.gui_glfont_width("text", &width), 0);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(v.gui_gl_context(), 0);
}

TEST(ViewHooks, RegisteredEntriesAreCalledAndEmptyOnesStayHeadless)
{
  // Empty braces leave every entry null but the two set next.
  qov_view_hooks mine = {};
  mine.post_redraw = [] { redraws++; };
  mine.gui_enabled = [] { return 1; };
  qov_register_view(mine);
  const qov_view_hooks &v = qov_view();
  call_every_entry(v);
  // call_every_entry calls post_redraw once, hence exactly 1.
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(v.gui_enabled(), 1);
  EXPECT_EQ(v.gui_frame_rate(), 0.0);
  EXPECT_EQ(v.gui_have_stereo(), 0);
}

}  // namespace
