// The colour-ramp panel on a private X server, used as a user would: its two scales dragged and its
// buttons clicked through XTest, the state layer's ramp changed by commands.  What "Apply" and the
// colour buttons sent is read back from the learned macro, replayed as a macro and compared with
// the state layer's ramp; the gradient's ends are read from a screenshot and compared with the
// ramp's own colours at the stops.  The stop labels' decimals are checked against a table.
#include <gtest/gtest.h>

#include <FL/Fl_Slider.H>

#include <algorithm>
#include <cmath>
#include <limits>

#include "commands/qov_info.h"
#include "gui/qov_colour.h"
#include "gui/qov_panels.h"
#include "molecules/qov_rgb.h"
#include "tests/gui/test_colour_harness.h"
#include "tests/render/picture_files.h"

namespace {

using namespace colour_test;

// The ramp panel's controls, in the order they were built.
struct ramp_controls {
  Fl_Window *panel = nullptr;
  Fl_Widget *min_label = nullptr, *units_label = nullptr, *max_label = nullptr;
  Fl_Slider *lower = nullptr, *upper = nullptr;
  gui_gradient *gradient = nullptr;
};

ramp_controls open_ramp_panel()
{
  gui_create_ramp();
  pump();
  ramp_controls c;
  c.panel = window_titled("Colour Ramp");
  if (!c.panel || c.panel->children() < 12) return ramp_controls();
  c.min_label = c.panel->child(0);
  c.units_label = c.panel->child(1);
  c.max_label = c.panel->child(2);
  for (int i = 0; i < c.panel->children(); i++) {
    if (Fl_Slider *s = dynamic_cast<Fl_Slider *>(c.panel->child(i))) (c.lower ? c.upper : c.lower) = s;
    if (gui_gradient *g = dynamic_cast<gui_gradient *>(c.panel->child(i))) c.gradient = g;
  }
  return c;
}

void print_labels(const ramp_controls &c)
{
  std::printf("[%s|%s|%s]", c.min_label->label(), c.units_label->label(), c.max_label->label());
}

void print_scales(const char *tag, const ramp_controls &c)
{
  std::printf("%s %g %g|", tag, c.lower->value(), c.upper->value());
}

// The colour a ramp gives a value, as bytes (nearest).
void ramp_bytes(const qov_ramp &ramp, double value, int rgb[3])
{
  const qov_vector v = qov_ramp_value(ramp, value);
  const double parts[3] = {v.x, v.y, v.z};
  for (int k = 0; k < 3; k++) rgb[k] = (int)std::lround(std::fmin(1.0, std::fmax(0.0, parts[k])) * 255.0);
}

// The gradient's bottom and top rows on the screen (mid column) against the ramp's colours at the
// bottom and top stops: the larger byte difference, and the number of distinct colours in the
// strip's middle column.
void print_gradient_ends(const char *tag, const ramp_controls &c, const std::string &shot_name)
{
  const std::string shot = screenshot(shot_name.c_str());
  if (shot.empty()) return;
  const decoded screen = read_png(shot);
  int px = 0, py = 0;
  screen_place(c.panel, &px, &py);
  gui_gradient *g = c.gradient;
  const int dx = Fl::box_dx(g->box()), dy = Fl::box_dy(g->box());
  const int height = g->h() - Fl::box_dh(g->box());
  const int x = px + g->x() + dx + (g->w() - Fl::box_dw(g->box())) / 2;
  const int top_y = py + g->y() + dy, bottom_y = top_y + height;
  qov_ramp ramp;
  get_current_ramp(&ramp);
  int want_bottom[3], want_top[3], worst = 0;
  ramp_bytes(ramp, ramp.bottom, want_bottom);
  ramp_bytes(ramp, ramp.top, want_top);
  const unsigned char *bottom = screen.at(x, bottom_y), *top = screen.at(x, top_y);
  for (int k = 0; k < 3; k++)
    worst = std::max(worst, std::max(std::abs(bottom[k] - want_bottom[k]), std::abs(top[k] - want_top[k])));
  std::vector<int> colours;
  for (int y = top_y; y <= bottom_y; y++) {
    const unsigned char *p = screen.at(x, y);
    const int packed = p[0] << 16 | p[1] << 8 | p[2];
    if (std::find(colours.begin(), colours.end(), packed) == colours.end()) colours.push_back(packed);
  }
  std::printf("%s worst %d colours %zu bottom %d,%d,%d|", tag, worst, colours.size(), bottom[0], bottom[1],
              bottom[2]);
}

// The byte difference printed after "<tag> worst ", or -1.
int worst_of(const std::string &out, const std::string &tag)
{
  const size_t at = out.find(tag + " worst ");
  int worst = -1;
  if (at == std::string::npos || sscanf(out.c_str() + at + tag.size(), " worst %d", &worst) != 1) return -1;
  return worst;
}

}  // namespace

// Decimals of the stop labels by range: 4 - log10(range) truncated and kept within 0..4; a range of
// 0 gives 4 and a negative, infinite or undefined one 0, with no undefined conversion on the way.
TEST(ColourRamp, DigitsByRange)
{
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double range;
    int digits;
  } cases[] = {{2, 3},     {200, 1},  {0.02, 4},  {20, 2},     {1, 4},       {10, 3},    {1000, 1},
               {10000, 0}, {1e6, 0},  {0.5, 4},   {0, 4},      {-0.0, 4},    {-1, 0},    {-1e-300, 0},
               {1e-300, 4}, {4.9e-324, 4}, {1e300, 0}, {inf, 0}, {-inf, 0}, {nan, 0}};
  for (const Case &c : cases) EXPECT_EQ(gui_ramp_digits(c.range), c.digits) << c.range;
}

// A units text handed in before the panel exists is shown when it is built; one longer than 31
// characters is refused with a message and the shown one stays.  A ramp whose top equals its bottom
// shows 4 decimals and a one-colour gradient; one whose top lies below its bottom, 0 decimals.
TEST(ColourRamp, UnitsTextAndEdgeRangesOnTheLabels)
{
  RUN_COLOUR_CHILD({
    qov_update_state(MESH_RAMP_TYPE, 3);
    qov_update_state(MESH_RAMP_VALUES, -25.0, -5.0, 5.0, 25.0);
    qov_ramp ramp;
    get_current_ramp(&ramp);
    output.clear();
    post_ramp_values("Probe 2 Energy in a unit nobody uses (kJ/mol)", ramp);
    std::printf("refused %s|", output.c_str());
    ramp_controls c = open_ramp_panel();
    if (!c.panel) {
      std::printf("no panel|");
      return 0;
    }
    print_labels(c);
    print_scales("scales", c);
    qov_update_state(MESH_RAMP_VALUES, 5.0, 5.0, 5.0, 5.0);
    pump();
    print_labels(c);
    print_gradient_ends("flat", c, "flat.png");
    qov_update_state(MESH_RAMP_VALUES, 10.0, 5.0, 0.0, -10.0);
    pump();
    print_labels(c);
  });
  EXPECT_NE(r.out.find("refused *Warning* "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Min  -25.00|Probe 2 Energy (kJ/mol)|Max   25.00]scales -5 5|"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[Min  5.0000|Probe 2 Energy (kJ/mol)|Max  5.0000]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Min      10|Probe 2 Energy (kJ/mol)|Max     -10]"), std::string::npos) << r.out;
  if (can_screenshot()) {
    EXPECT_NE(r.out.find("flat worst 0 colours 1 "), std::string::npos) << r.out;
  }
}

// Dragging the left scale above the right drags the right one along, and the right one below the
// left drags the left one; nothing is sent while dragging.  "Apply" sends bottom, lower, upper and
// top; "Reset" puts both inner stops at the middle without sending, and "Apply" then sends them.
// Each learned line, replayed as a macro, gives the state layer's ramp the same stops.
TEST(ColourRamp, ScalesStayOrderedResetAndApplySendTheStops)
{
  RUN_COLOUR_CHILD({
    qov_update_state(MESH_RAMP_VALUES, -10.0, -2.0, 2.0, 10.0);
    ramp_controls c = open_ramp_panel();
    if (!c.panel) {
      std::printf("no panel|");
      return 0;
    }
    learned();
    print_scales("start", c);
    Fl_Slider *s = c.lower;
    drag_in(c.panel, s->x() + s->w() / 2, s->y() + s->h() / 2, s->x() + s->w() / 2, s->y() - 40);
    print_scales("left up", c);
    s = c.upper;
    drag_in(c.panel, s->x() + s->w() / 2, s->y() + s->h() / 2, s->x() + s->w() / 2, s->y() + s->h() + 40);
    print_scales("right down", c);
    std::printf("%s--\n", joined(learned()).c_str());
    click_label(c.panel, "Apply");
    const std::vector<std::string> first = learned();
    click_label(c.panel, "Reset");
    print_scales("reset", c);
    std::printf("%s--\n", joined(learned()).c_str());
    click_label(c.panel, "Apply");
    const std::vector<std::string> second = learned();
    std::printf("%s%s--\n", joined(first).c_str(), joined(second).c_str());
    // Replayed: a different ramp first, then each line as a macro.
    for (const std::vector<std::string> *lines : {&first, &second}) {
      qov_update_state(MESH_RAMP_VALUES, -1.0, -1.0, 1.0, 1.0);
      const std::string mac = work_dir + "/replay.mac";
      write_file_text(mac, joined(*lines));
      qov_update_state(RUN_MACRO_FILE, mac.c_str());
      pump();
      qov_ramp ramp;
      get_current_ramp(&ramp);
      std::printf("replayed %g %g %g %g|", ramp.bottom, ramp.lower, ramp.upper, ramp.top);
      print_scales("shown", c);
    }
  });
  EXPECT_NE(r.out.find("start -2 2|left up 10 10|right down -10 -10|--\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reset 0 0|--\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mesh_ramp_values -10.00 -10.00 -10.00 10.00\nmesh_ramp_values -10.00 0.00 0.00 10.00\n--\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("replayed -10 -10 -10 10|shown -10 -10|replayed -10 0 0 10|shown 0 0|"), std::string::npos)
      << r.out;
}

// The gradient's bottom and top rows show the ramp's colours at the bottom and top stops (within 1).
// "Min Col" opens the full chooser titled for it; black applied there is learned as
// "mesh_ramp_mincol N", comes back from the state layer and shows at the gradient's bottom.
// "Dismiss" hides the panel; opening it again shows the same panel.
TEST(ColourRamp, GradientEndsAndColourButtons)
{
  if (!can_screenshot()) GTEST_SKIP() << "neither import nor xwd and convert";
  RUN_COLOUR_CHILD({
    qov_update_state(MESH_RAMP_VALUES, -30.0, -6.0, 9.0, 30.0);
    ramp_controls c = open_ramp_panel();
    if (!c.panel) {
      std::printf("no panel|");
      return 0;
    }
    print_gradient_ends("ends", c, "ends.png");
    learned();
    click_label(c.panel, "Min Col");
    pump();
    Fl_Window *chooser = window_titled("Ramp Min Colour");
    std::printf("chooser %s|", chooser ? "shown" : "missing");
    if (chooser) {
      Fl_Group *picker = (Fl_Group *)chooser->child(0);
      Fl_Group *colour = (Fl_Group *)picker->child(0);
      Fl_Widget *bar = colour->child(1);
      press_at(chooser, bar->x() + bar->w() / 2, bar->y() + bar->h() - 1);
      click_label(chooser, "Apply");
      click_label(chooser, "Dismiss");
    }
    std::printf("black %d|%s--\n", qov_rgb_s2n("black"), joined(learned()).c_str());
    for (int i = 0; i < 5; i++) pump();
    print_gradient_ends("black", c, "black.png");
    click_label(c.panel, "Dismiss");
    std::printf("dismissed %d|", c.panel->visible());
    gui_create_ramp();
    pump();
    std::printf("again %d same %d|", c.panel->visible(), window_titled("Colour Ramp") == c.panel);
  });
  EXPECT_GE(worst_of(r.out, "ends"), 0) << r.out;
  EXPECT_LE(worst_of(r.out, "ends"), 1) << r.out;
  int black = -1;
  const size_t at = r.out.find("black ");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(sscanf(r.out.c_str() + at, "black %d|", &black), 1) << r.out;
  EXPECT_NE(r.out.find("chooser shown|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("|mesh_ramp_mincol " + std::to_string(black) + "\n--\n"), std::string::npos) << r.out;
  EXPECT_GE(worst_of(r.out, "black"), 0) << r.out;
  EXPECT_LE(worst_of(r.out, "black"), 1) << r.out;
  EXPECT_NE(r.out.find("bottom 0,0,0|dismissed 0|again 1 same 1|"), std::string::npos) << r.out;
}

// "Min Col" and "Max Col" open the full chooser on the colour they change, the ramp's bottom or top
// colour, not on the last colour picked elsewhere (at first the toolkit's grey): the chooser's
// preview shows that colour.
TEST(ColourRamp, ColourButtonsOpenTheChooserOnTheRampsColour)
{
  if (!can_screenshot()) GTEST_SKIP() << "neither import nor xwd and convert";
  RUN_COLOUR_CHILD({
    ramp_controls c = open_ramp_panel();
    if (!c.panel) {
      std::printf("no panel|");
      return 0;
    }
    qov_ramp ramp;
    get_current_ramp(&ramp);
    const struct {
      const char *button, *title;
      qov_vector colour;
    } buttons[] = {{"Min Col", "Ramp Min Colour", ramp.mincol}, {"Max Col", "Ramp Max Colour", ramp.maxcol}};
    for (const auto &b : buttons) {
      click_label(c.panel, b.button);
      for (int i = 0; i < 5; i++) pump();
      Fl_Window *chooser = window_titled(b.title);
      unsigned char want[3];
      gui_rgb_d2b(b.colour.x, b.colour.y, b.colour.z, want);
      const std::string shot = chooser ? screenshot("chooser.png") : "";
      if (shot.empty()) {
        std::printf("%s: no chooser|", b.button);
        continue;
      }
      int x = 0, y = 0;
      screen_place(chooser, &x, &y);
      const decoded picture = read_png(shot);
      if (picture.width < x + 111 || picture.height < y + 136) {
        std::printf("%s: chooser off the screenshot|", b.button);
        continue;
      }
      const unsigned char *p = picture.at(x + 110, y + 135);  // the preview's middle
      std::printf("%s: shown %d,%d,%d want %d,%d,%d|", b.button, p[0], p[1], p[2], want[0], want[1], want[2]);
      click_label(chooser, "Dismiss");
    }
  });
  for (const char *button : {"Min Col", "Max Col"}) {
    const size_t at = r.out.find(std::string(button) + ": shown ");
    ASSERT_NE(at, std::string::npos) << r.out;
    int shown[3], want[3];
    ASSERT_EQ(sscanf(r.out.c_str() + at + strlen(button) + 8, "%d,%d,%d want %d,%d,%d", &shown[0], &shown[1],
                     &shown[2], &want[0], &want[1], &want[2]),
              6)
        << r.out;
    for (int k = 0; k < 3; k++) EXPECT_LE(std::abs(shown[k] - want[k]), 1) << button << " " << r.out;
    EXPECT_FALSE(want[0] == want[1] && want[1] == want[2]) << "a grey ramp colour shows nothing";
  }
}

// The chooser a colour button opened goes with the ramp panel, whether the panel is dismissed with a
// chooser still up for each of its three colours or closed by its window's own close.
TEST(ColourRamp, ChooserOpenOnARampColourClosesWithThePanel)
{
  RUN_COLOUR_CHILD({
    const struct {
      const char *button, *title;
      bool by_dismiss;
    } cases[] = {{"Min Col", "Ramp Min Colour", true}, {"Mid Col", "Ramp Mid Colour", true},
                 {"Max Col", "Ramp Max Colour", true}, {"Mid Col", "Ramp Mid Colour", false}};
    for (const auto &k : cases) {
      ramp_controls c = open_ramp_panel();
      if (!c.panel) {
        std::printf("no panel|");
        return 0;
      }
      click_label(c.panel, k.button);
      for (int i = 0; i < 5; i++) pump();
      Fl_Window *chooser = window_titled(k.title);
      const int up = chooser && chooser->visible();
      if (k.by_dismiss)
        click_label(c.panel, "Dismiss");
      else
        c.panel->do_callback();  // what the window manager's close does
      for (int i = 0; i < 5; i++) pump();
      std::printf("%s %d %d %d|", k.button, up, c.panel->visible(), chooser && chooser->visible());
    }
  });
  EXPECT_NE(r.out.find("Min Col 1 0 0|Mid Col 1 0 0|Max Col 1 0 0|Mid Col 1 0 0|"), std::string::npos) << r.out;
}
