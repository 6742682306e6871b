// The widget classes on a private X server: the automatic layout and its presets, the cascade of
// panels, the registries and their warnings, the cursor rules and the colour conversions.  Each
// case that depends on the module's layout or registry state runs in a child of its own.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>

#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace {

// Checks the toolkit's widget classes by building real widgets and reading back the state they end
// up in. Apart from the colour conversions, the cases do this inside run_in_child: the child
// collects its observations in a string, prints them and returns 0, or 3 when it has no display.
// The parent then tests the status and compares the printed text with a literal, so the order in
// which widgets are made and values are printed is part of what is expected. Widgets are left
// undeleted because the child ends straight after printing.
std::string warnings;
// Logger callback for the registry case. It appends rather than replaces, so repeated warnings can
// be counted afterwards.
void capture(const char *text) { warnings += text; }

// Called at the start of a child so that the X connection is opened in the process that uses it,
// before a widget is made.
bool have_display()
{
  if (!shared_xvfb().ok()) return false;
  fl_open_display();
  return fl_display != nullptr;
}

// Gives "x,y wxh", for example "170,10 120x25", the form used in the expected layout text.
std::string geometry(const Fl_Widget *w)
{
  return std::to_string(w->x()) + "," + std::to_string(w->y()) + " " + std::to_string(w->w()) +
         "x" + std::to_string(w->h());
}

}  // namespace

// The expected text follows one layout cursor, read through xpos() and ypos(). An unplaced widget
// takes the cursor's row, then moves it down by its height plus 10: the input at y 10 is 25 high,
// so the toggle lands at 10 + 25 + 10 = 45. A toggle moves it by 21 instead, which puts the choice
// at 66.
TEST(Widgets, AutomaticLayoutStacksARightAlignedColumn)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([]() -> int {
    if (!have_display()) return 3;
    gui_panel *p = new gui_panel("Layout", 300, 400);
    std::string out;
    out += std::to_string(gui_panel::xpos()) + "/" + std::to_string(gui_panel::ypos()) + ";";
    gui_input *in = new gui_input("In", nullptr);
    out += geometry(in) + ";";
    gui_toggle *t = new gui_toggle("T", 1, nullptr);
    out += geometry(t) + ";";
    gui_choice *c = new gui_choice("C", 7, nullptr, nullptr);
    out += geometry(c) + ";";
    gui_slider *s = new gui_slider("S", 5.0, 0.0, 10.0, 1, nullptr);
    out += geometry(s) + ";";
    gui_action *a = new gui_action("A", nullptr);
    out += geometry(a) + ";";
    // An explicit position also moves the cursor: x becomes 20 and y becomes 300 + 20 + 10 = 330.
    gui_action *b = new gui_action(20, 300, "B", nullptr);
    out += std::to_string(gui_panel::xpos()) + "/" + std::to_string(gui_panel::ypos()) + ";";
    // Here only x comes from the given position. The cursor's y goes on from 330 to 351, not from
    // the toggle's own y of 5, so a placed toggle uses up a row of the column.
    gui_toggle *t2 = new gui_toggle(40, 5, "T2", 0, nullptr);
    out += geometry(t2) + " " + std::to_string(gui_panel::xpos()) + "/" +
           std::to_string(gui_panel::ypos()) + ";";
    // The preset affects widgets made after it. The next input is 200 wide, hence x = 300 - 200 -
    // 10 = 90.
    gui_panel::large();
    gui_input *wide = new gui_input("W", nullptr);
    out += geometry(wide) + ";";
    p->end();
    gui_panel *q = new gui_panel("Next", 300, 200);
    // A new panel starts its cursor at y 10 again, but the button width of 100 carries over: x =
    // 300 - 100 - 10 = 190.
    gui_action *kept = new gui_action("K", nullptr);  // keeps the last preset's button width
    gui_input *reset = new gui_input("R", nullptr);   // inputs are back to 120
    out += geometry(kept) + ";" + geometry(reset);
    q->end();
    (void)b;
    std::printf("%s", out.c_str());
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "170/10;"
            "170,10 120x25;"     // input at w - 120 - 10
            "10,45 11x11;"       // toggle at the left edge, cursor + 21
            "170,66 120x20;"     // choice
            "170,96 120x25;"     // slider
            "210,131 80x20;"     // push button 80 wide
            "20/330;"            // placed at (20, 300): cursor below it
            "40,5 11x11 40/351;" // a placed toggle advances from the cursor's own row
            "90,351 200x25;"     // large preset: 200-wide input
            "190,10 100x20;170,40 120x25");
}

// Most starting values are deliberately out of range. 55 on a 0 to 10 slider becomes 10, -3 on the
// 0 to 1 scale becomes 0, and a toggle given 5 reads 1. The slider's digits argument of 2 shows up
// as a step of 0.01.
TEST(Widgets, ControlsTakeTheirClassSettings)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([]() -> int {
    if (!have_display()) return 3;
    gui_panel *p = new gui_panel("Settings", 300, 300);
    gui_slider *s = new gui_slider("S", 55.0, 0.0, 10.0, 2, nullptr);
    // With the limits given as 10 then 0, the starting value 5 is not kept: the expected value is
    // 0.
    gui_slider *rev = new gui_slider("R", 5.0, 10.0, 0.0, 0, nullptr);  // reversed range
    gui_vscale *v = new gui_vscale(0, 0, 20, 100, "V", -3.0, 0.0, 1.0, nullptr);
    gui_input *in = new gui_input("I", nullptr);
    gui_toggle *t = new gui_toggle("T", 5, nullptr);
    // The entry with null text ends the array, leaving two items. Index 9 therefore falls back to
    // 0, while index 1 is kept.
    static Fl_Menu_Item items[] = {{"a", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                                   {"b", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                                   {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
    gui_choice *c = new gui_choice("C", 9, items, nullptr);
    gui_choice *c1 = new gui_choice("C1", 1, items, nullptr);
    p->end();
    std::printf("%g %g %d %d|%g|%g %d|%d %s|%d %d %d|%d %d|%d %d %d", s->value(), s->step(),
                s->type(), s->when(), rev->value(), v->value(), v->when(), in->when(),
                in->tooltip(), t->value(), t->type(), t->align(), c->value(), c1->value(),
                p->box(), p->labelsize(), s->labelsize());
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "10 0.01 " + std::to_string(FL_HOR_NICE_SLIDER) + " " +
                       std::to_string(FL_WHEN_RELEASE) + "|0|0 " + std::to_string(FL_WHEN_CHANGED) +
                       "|" + std::to_string(FL_WHEN_ENTER_KEY) + " Press enter to activate|1 " +
                       std::to_string(FL_TOGGLE_BUTTON) + " " + std::to_string(FL_ALIGN_RIGHT) +
                       "|0 1|" + std::to_string(FL_UP_BOX) + " 14 13");
}

// Successive panels step 30 pixels down and right. The first run starts at 4 and reaches 184; the
// next step would be 214, so the cascade restarts at 10, not 4. The second run reaches 190 and
// restarts at 10 again for the fifteenth panel.
TEST(Widgets, PanelsCascadeAndStartAgainAtTheOrigin)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([]() -> int {
    if (!have_display()) return 3;
    std::string out;
    for (int i = 0; i < 15; i++) {
      gui_panel *p = new gui_panel("Cascade", 100, 100);
      // Closes the panel as FLTK's current group; otherwise the next panel would be created as a
      // child of this one.
      p->end();
      out += std::to_string(p->x()) + "," + std::to_string(p->y()) + " ";
    }
    // A panel with its own position must not consume a cascade step, so the one after it gets
    // 40,40, directly following the fifteenth at 10,10.
    gui_panel *fixed = new gui_panel("Fixed", 300, 20, 100, 100);  // outside the cascade
    fixed->end();
    gui_panel *after = new gui_panel("After", 100, 100);
    after->end();
    out += std::to_string(fixed->x()) + "," + std::to_string(fixed->y()) + " " +
           std::to_string(after->x()) + "," + std::to_string(after->y());
    std::printf("%s", out.c_str());
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "4,4 34,34 64,64 94,94 124,124 154,154 184,184 10,10 40,40 70,70 100,100 "
                   "130,130 160,160 190,190 10,10 300,20 40,40");
}

TEST(Widgets, FullRegistriesWarnAndLeaveTheObjectOut)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([]() -> int {
    if (!have_display()) return 3;
    qov_logger_callback(capture);
    // The window registry holds 25, so the 26th window here and the panel below are both refused,
    // giving two warnings.
    for (int i = 0; i < 26; i++) (new gui_win("W", 0, 0, 50, 50))->end();
    gui_panel *p = new gui_panel("P", 100, 100);  // the 27th window
    Fl_Widget *first = nullptr;
    // One more than the 50 places in the block and drag registries, so the last button is refused
    // by both with one warning each.
    for (int i = 0; i < 51; i++) {
      Fl_Widget *w = new gui_action(0, 0, "b", nullptr);
      if (!first) first = w;
      gui_register_block(w);
      gui_register_drag(w);
    }
    p->end();
    qov_logger_callback(nullptr);
    gui_registry_counts n = gui_registries();
    // The warnings were gathered in the child's memory, so they have to be printed for the parent
    // to count them.
    std::printf("%d %d %d|%s", n.windows, n.blockables, n.draggables, warnings.c_str());
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("25 50 50|"), std::string::npos) << r.out;
  auto count = [&](const std::string &what) {
    size_t n = 0;
    for (size_t at = r.out.find(what); at != std::string::npos; at = r.out.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("Too many windows created!!"), 2u);
  EXPECT_EQ(count("Too many blockables created!!"), 1u);
  EXPECT_EQ(count("Too many draggables created!!"), 1u);
}

// The expected digits come in groups: "11" is active and reporting on release, "01" is greyed and
// reporting while dragged, and the final "111" shows both sliders active again and b back to
// release.
TEST(Widgets, BlockingAndDragModeFollowTheirFlags)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([]() -> int {
    if (!have_display()) return 3;
    gui_panel *p = new gui_panel("P", 200, 200);
    gui_slider *a = new gui_slider("a", 0, 0, 1, 0, nullptr);
    gui_slider *b = new gui_slider("b", 0, 0, 1, 0, nullptr);
    p->end();
    std::string out;
    gui_register_block(a);
    gui_register_drag(a);
    out += std::to_string(a->active()) + std::to_string(a->when() == FL_WHEN_RELEASE);
    post_block_mode(1);
    post_drag_mode(1);
    out += std::to_string(a->active()) + std::to_string(a->when() == FL_WHEN_CHANGED);
    // Registration has to apply the modes already in force, not wait for the next post call.
    gui_register_block(b);  // registered during a job: greyed at once
    gui_register_drag(b);
    out += std::to_string(b->active()) + std::to_string(b->when() == FL_WHEN_CHANGED);
    post_block_mode(0);
    post_drag_mode(0);
    out += std::to_string(a->active()) + std::to_string(b->active()) +
           std::to_string(b->when() == FL_WHEN_RELEASE);
    std::printf("%s", out.c_str());
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "11" "01" "01" "111");
}

TEST(Widgets, CursorKindsAndTheBusyCursorRule)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([]() -> int {
    if (!have_display()) return 3;
    gui_win *w = new gui_win("W", 0, 0, 50, 50);
    w->end();
    w->show();
    Fl::flush();
    struct Step {
      // The steps depend on one another and must stay in this order. Kind 7 is unknown and gives
      // 0. Once kind 4 is set, 1 and 0 are ignored; a negative kind such as -1 or -5 releases it
      // and returns to 0.
      int kind, expect;
    } steps[] = {{1, 1}, {2, 2}, {3, 3}, {7, 0}, {4, 4}, {1, 4}, {0, 4}, {-1, 0}, {4, 4}, {-5, 0}};
    std::string out;
    for (const Step &s : steps) {
      gui_set_cursor(s.kind);
      // One mark a step, so the position of an "x" in the output tells which step failed.
      out += gui_registries().cursor_kind == s.expect ? "." : "x";
    }
    std::printf("%s", out.c_str());
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "..........");
}

TEST(Widgets, ColourConversions)
{
  const unsigned char black[3] = {0, 0, 0};
  // Black needs its own case: packed as RGB it would be 0, which FLTK reads as the index of the
  // foreground colour.
  EXPECT_EQ(gui_rgb_b2c(black), FL_BLACK);
  const unsigned char orange[3] = {255, 128, 1};
  // Red, green and blue fill the upper three bytes; the low byte stays 0, as FLTK keeps it for
  // indexed colours.
  EXPECT_EQ((unsigned)gui_rgb_b2c(orange), 0xff800100u);
  unsigned char rgb[3];
  // Components outside 0 to 1 are clamped, and 0.5 gives 128, where cutting 127.5 down would give
  // 127.
  gui_rgb_d2b(-0.2, 0.5, 1.7, rgb);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[1], 128);
  EXPECT_EQ(rgb[2], 255);
  double r, g, b;
  gui_rgb_b2d(orange, &r, &g, &b);
  EXPECT_DOUBLE_EQ(r, 1.0);
  EXPECT_DOUBLE_EQ(g, 128 / 255.0);
  EXPECT_DOUBLE_EQ(b, 1 / 255.0);
  gui_rgb_c2b(gui_rgb_b2c(orange), rgb);  // RGB colour form round trip
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 128);
  EXPECT_EQ(rgb[2], 1);
  // The integer form has red in the lowest byte, the reverse of the packed colour: 255 + 32768 +
  // 65536 = 98559.
  EXPECT_EQ(gui_rgb_c2i(gui_rgb_b2c(orange)), 255 + 256 * 128 + 65536 * 1);
}
