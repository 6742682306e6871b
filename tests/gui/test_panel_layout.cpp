// The look of the panels as a user meets them: every window the menus open (and the colour
// windows their panels open) measured with the fonts its texts are drawn in, so that no label or
// text is cut by its window or its box and none covers another, and every window lies on the
// screen; toggles whose two states differ in a screenshot; the toggle marks of the menu bar; the
// frame rate of a still view.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "commands/qov_cmd.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/screen_pixels.h"
#include "tests/gui/window_manager.h"

namespace {

struct box {
  int x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

bool covers(const box &a, const box &b)
{
  return !a.empty() && !b.empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

std::string show(const box &b)
{
  return "[" + std::to_string(b.x0) + "," + std::to_string(b.y0) + " " + std::to_string(b.x1) +
         "," + std::to_string(b.y1) + "]";
}

// The widest line of the text.
int text_width(const char *text, Fl_Font font, int size)
{
  fl_font(font, size);
  int widest = 0;
  for (const char *line = text; line;) {
    const char *end = strchr(line, '\n');
    const int n = end ? (int)(end - line) : (int)strlen(line);
    const int w = (int)(fl_width(line, n) + 0.999);
    if (w > widest) widest = w;
    line = end ? end + 1 : nullptr;
  }
  return widest;
}

bool labelled(Fl_Widget *w) { return w->label() && *w->label() && w->labeltype() != FL_NO_LABEL; }

bool inside(Fl_Widget *w)
{
  const int a = w->align();
  return (a & FL_ALIGN_INSIDE) || !(a & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT | FL_ALIGN_TOP | FL_ALIGN_BOTTOM));
}

// The label's place as the toolkit draws a label beside its box: 3 pixels off the box, the
// font's height centred on the box's middle (or right above or below it).
box label_box(Fl_Widget *w)
{
  if (!labelled(w) || inside(w)) return {0, 0, 0, 0};
  const int lw = text_width(w->label(), w->labelfont(), w->labelsize());
  const int lh = fl_height();
  const int a = w->align();
  if (a & (FL_ALIGN_TOP | FL_ALIGN_BOTTOM)) {
    const int x0 = (a & FL_ALIGN_LEFT)    ? w->x()
                   : (a & FL_ALIGN_RIGHT) ? w->x() + w->w() - lw
                                          : w->x() + (w->w() - lw) / 2;
    const int y0 = (a & FL_ALIGN_TOP) ? w->y() - lh : w->y() + w->h();
    return {x0, y0, x0 + lw, y0 + lh};
  }
  const int y0 = w->y() + (w->h() - lh) / 2;
  if (a & FL_ALIGN_LEFT) return {w->x() - 3 - lw, y0, w->x() - 3, y0 + lh};
  return {w->x() + w->w() + 3, y0, w->x() + w->w() + 3 + lw, y0 + lh};
}

box own_box(Fl_Widget *w) { return {w->x(), w->y(), w->x() + w->w(), w->y() + w->h()}; }

void leaves(Fl_Group *g, std::vector<Fl_Widget *> &out)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (!w->visible()) continue;
    if (typeid(*w) == typeid(Fl_Group))
      leaves((Fl_Group *)w, out);
    else
      out.push_back(w);
  }
}

std::string name(Fl_Widget *w) { return labelled(w) ? w->label() : std::string("(") + typeid(*w).name() + ")"; }

// Every fault of the window's layout, one line each.
std::string faults(Fl_Window *win)
{
  std::string out;
  const std::string title = win->label() ? win->label() : "?";
  int sx = 0, sy = 0;
  gui_driver::screen_origin(win, &sx, &sy);
  if (sx < 0 || sy < 0 || sx + win->w() > Fl::w() || sy + win->h() > Fl::h())
    out += "fault " + title + ": window at " + std::to_string(sx) + "," + std::to_string(sy) + " size " +
           std::to_string(win->w()) + "x" + std::to_string(win->h()) + " is off the screen\n";
  std::vector<Fl_Widget *> ws;
  leaves(win, ws);
  const box window = {0, 0, win->w(), win->h()};
  struct part {
    Fl_Widget *w;
    box b;
    const char *what;
  };
  std::vector<part> parts;
  for (Fl_Widget *w : ws) {
    const box b = own_box(w), l = label_box(w);
    for (const box &r : {b, l}) {
      if (r.empty()) continue;
      if (r.x0 < 0 || r.y0 < 0 || r.x1 > window.x1 || r.y1 > window.y1)
        out += "fault " + title + ": " + name(w) + " " + show(r) + " outside the window " + show(window) + "\n";
    }
    // A text inside a box: the label with the border and 2 pixels each side, a choice's items
    // beside the arrow button.
    if (labelled(w) && inside(w)) {
      const int need = text_width(w->label(), w->labelfont(), w->labelsize()) +
                       (w->box() == FL_NO_BOX ? 0 : Fl::box_dw(w->box()) + 4);
      if (need > w->w()) out += "fault " + title + ": label " + name(w) + " is wider than its box\n";
    }
    if (Fl_Choice *c = dynamic_cast<Fl_Choice *>(w)) {
      const int arrow = std::min(c->h() - 4, 20) + 4;
      for (int i = 0; i < c->size() - 1; i++) {
        const Fl_Menu_Item &m = c->menu()[i];
        if (!m.text || m.submenu()) continue;
        if (text_width(m.text, c->textfont(), c->textsize()) + 3 + arrow + 2 > c->w())
          out += "fault " + title + ": item \"" + m.text + "\" of " + name(w) + " is cut\n";
      }
    }
    const bool backdrop = dynamic_cast<Fl_Box *>(w) && !labelled(w);
    if (!backdrop) {
      parts.push_back({w, b, "box"});
      if (!l.empty()) parts.push_back({w, l, "label"});
    }
  }
  for (size_t i = 0; i < parts.size(); i++)
    for (size_t j = i + 1; j < parts.size(); j++)
      if (parts[i].w != parts[j].w && covers(parts[i].b, parts[j].b))
        out += "fault " + title + ": " + parts[i].what + " of " + name(parts[i].w) + " " + show(parts[i].b) +
               " covers the " + parts[j].what + " of " + name(parts[j].w) + " " + show(parts[j].b) + "\n";
  return out;
}

// Every entry of the menu that opens a window: the panels and the windows of File, Graphics and
// Help.
std::vector<std::string> window_entries()
{
  std::vector<std::string> paths;
  const Fl_Menu_Item *m = gui_main_menu();
  std::vector<std::string> stack;
  const char *openers[] = {"Save Range", "Progress", "About", "Open Receptor"};
  for (int i = 0;; i++) {
    if (!m[i].text) {
      if (stack.empty()) break;
      stack.pop_back();
      continue;
    }
    if (m[i].submenu()) {
      stack.push_back(m[i].text);
      continue;
    }
    bool opens = m[i].callback() == panel_cb;
    for (const char *o : openers)
      if (m[i].user_data() && strcmp((const char *)m[i].user_data(), o) == 0) opens = true;
    if (!opens) continue;
    std::string path;
    for (const std::string &s : stack) path += s + "/";
    paths.push_back(path + m[i].text);
  }
  return paths;
}

}  // namespace

TEST(PanelLayout, EveryWindowTheMenusOpenFitsItsTextsAndTheScreen)
{
  GUI_DRIVER_CHILD(gui_driver::start_interface("/tmp/qov_layout_XXXXXX"), {
    int opened = 0;
    for (const std::string &path : window_entries()) {
      gui_driver::pick(path.c_str());
      opened++;
    }
    // The colour windows the panels open; the ramp's line of minimum, units and maximum with
    // the longest units text it takes and values of many digits.
    gui_create_ramp();
    qov_ramp ramp;
    get_current_ramp(&ramp);
    ramp.bottom = -123456.5;
    ramp.top = 987654.25;
    post_ramp_values("Electrostatic potential (kT/e)", ramp);
    gui_fancy_colour_chooser("Molecule Colours", MOLECULE_COLOUR_ID);
    popup_waits::pump_until([] {
      for (int i = 0; gui_window_at(i); i++)
        if (gui_window_at(i) != qov_display && gui_window_at(i)->shown() &&
            !popup_waits::viewable(gui_window_at(i)))
          return false;
      return true;
    });
    int checked = 0;
    std::string all;
    for (int i = 0; gui_window_at(i); i++) {
      Fl_Window *w = gui_window_at(i);
      if (w == qov_display || !w->shown()) continue;
      checked++;
      all += faults(w);
    }
    std::printf("opened %d checked %d\n%s", opened, checked, all.c_str());
  });
  // 17 panels, the save-range, progress, about and file windows, the ramp and the chooser.
  EXPECT_NE(r.out.find("opened 21 checked 23\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("fault "), std::string::npos) << r.out;
}

namespace {

// The inside of a control (its bevel left out) as the server shows it: how many pixels are grey
// (the three bytes within 8 of each other) and how many are lit yellow.
struct inside_colours {
  int grey = 0, yellow = 0, total = 0;
};

inside_colours colours_inside(Fl_Widget *w)
{
  inside_colours c;
  Fl_Window *win = w->window();
  XImage *image = XGetImage(fl_display, fl_xid(win), w->x() + 3, w->y() + 3, w->w() - 6, w->h() - 6,
                            AllPlanes, ZPixmap);
  if (!image) return c;
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) {
      const unsigned long p = XGetPixel(image, x, y);
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      c.total++;
      if (std::abs(r - g) <= 8 && std::abs(g - b) <= 8) c.grey++;
      if (r > 200 && g > 200 && b < 100) c.yellow++;
    }
  XDestroyImage(image);
  return c;
}

// A click at the point (x, y) of the window, through XTest at its place on the screen.
void click_at(Fl_Window *win, int x, int y)
{
  int ox, oy;
  gui_driver::screen_origin(win, &ox, &oy);
  XTestFakeMotionEvent(fl_display, fl_screen, ox + x, oy + y, 0);
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  popup_waits::pump(8);
}

void click(Fl_Widget *w) { click_at(w->window(), w->x() + w->w() / 2, w->y() + w->h() / 2); }

const Fl_Menu_Item *entry(const char *path)
{
  return ((Fl_Menu_Bar *)gui_menu_bar())->find_item(path);
}

// The menu bar opened by a click on a title and closed again with Escape.
void open_and_close(const char *title)
{
  Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
  const Fl_Menu_Item *m = bar->menu();
  int x = bar->x() + 6;
  for (int i = 0; m[i].text; i = (int)(m[i].next() - m)) {
    const int w = m[i].measure(nullptr, bar) + 16;
    if (strcmp(m[i].text, title) == 0) break;
    x += w;
  }
  int ox, oy;
  gui_driver::screen_origin(qov_display, &ox, &oy);
  popup_waits::click_then_keys(ox + x + 10, oy + bar->y() + bar->h() / 2, {XK_Escape});
  popup_waits::pump(4);
}

}  // namespace

// A toggle turned on and off by real clicks: off, its inside is the panel's grey; on, it is lit.
TEST(Toggles, TheTwoStatesDifferInAScreenshot)
{
  GUI_DRIVER_CHILD(gui_driver::start_interface("/tmp/qov_toggle_XXXXXX"), {
    gui_driver::pick("Controls/Macro-Sampling");
    Fl_Window *p = gui_driver::window_titled("Macro-Sampling Control");
    if (!p || !popup_waits::pump_until([p] { return popup_waits::viewable(p); })) return 4;
    Fl_Button *t = (Fl_Button *)gui_driver::find_labelled(p, "Show Spheres");
    if (!t) return 5;
    for (int k = 0; k < 3; k++) {
      popup_waits::pump(4);
      const inside_colours c = colours_inside(t);
      std::printf("value %d grey %d yellow %d of %d|", t->value(), c.grey == c.total,
                  c.yellow * 2 > c.total, c.total > 0);
      click(t);
    }
  });
  EXPECT_NE(r.out.find("value 0 grey 1 yellow 0 of 1|value 1 grey 0 yellow 1 of 1|"
                       "value 0 grey 1 yellow 0 of 1|"),
            std::string::npos)
      << r.out;
}

// A click in the middle of a toggle's label switches it, as a click on its box does: every toggle
// of every window the menus open, each window opened alone (so that no other one covers it) and
// its toggles clicked twice through XTest at the middle of their labels as drawn.
TEST(Toggles, AClickOnTheLabelSwitchesEveryToggle)
{
  GUI_DRIVER_CHILD(gui_driver::start_interface("/tmp/qov_label_XXXXXX"), {
    int windows = 0, clicked = 0;
    for (const std::string &path : window_entries()) {
      gui_driver::pick(path.c_str());
      Fl_Window *win = nullptr;
      for (int i = 0; gui_window_at(i); i++)
        if (gui_window_at(i) != qov_display && gui_window_at(i)->shown()) win = gui_window_at(i);
      if (!win || !popup_waits::pump_until([win] { return popup_waits::viewable(win); })) {
        std::printf("fault %s: no window\n", path.c_str());
        continue;
      }
      std::vector<Fl_Widget *> ws;
      leaves(win, ws);
      int toggles = 0;
      for (Fl_Widget *w : ws) {
        gui_toggle *t = dynamic_cast<gui_toggle *>(w);
        if (!t || !t->active_r()) continue;
        const box l = label_box(t);
        const int x = (l.x0 + l.x1) / 2, y = (l.y0 + l.y1) / 2, before = t->value();
        click_at(win, x, y);
        const bool switched = popup_waits::pump_until([&] { return t->value() != before; }, 2.0);
        click_at(win, x, y);
        const bool back = popup_waits::pump_until([&] { return t->value() == before; }, 2.0);
        if (!switched || !back)
          std::printf("fault %s: \"%s\" %s by a click on its label\n", win->label(), t->label(),
                      switched ? "not switched back" : "not switched");
        toggles++;
      }
      win->hide();
      popup_waits::pump(4);
      windows += toggles > 0;
      clicked += toggles;
    }
    std::printf("windows with toggles %d toggles %d\n", windows, clicked);
  });
  EXPECT_EQ(r.out.find("fault "), std::string::npos) << r.out;
  // The panels hold dozens of toggles; a count far below means the search found no controls.
  const size_t at = r.out.find("windows with toggles ");
  ASSERT_NE(at, std::string::npos) << r.out;
  int windows = 0, toggles = 0;
  std::sscanf(r.out.c_str() + at, "windows with toggles %d toggles %d", &windows, &toggles);
  EXPECT_GE(windows, 12) << r.out;
  EXPECT_GE(toggles, 40) << r.out;
}

// The switching tool buttons of the main window show their state: lit (yellow inside) while what
// they switch is on, grey while it is off.  A real click switches the state and the look; the line
// the click was learned as, run as a macro after a second click, brings back the first click's
// picture pixel for pixel, and the second click's line the second's.
TEST(ToolButtons, EachSwitchShowsItsStateSetByAClickOrAMacro)
{
  GUI_DRIVER_CHILD(gui_driver::start_interface("/tmp/qov_tools_XXXXXX"), {
    using screen_pixels::image;
    if (!popup_waits::pump_until([] { return popup_waits::viewable(qov_display); })) return 4;
    auto lit = [](const image &im) {
      int yellow = 0;
      for (const screen_pixels::rgb &p : im.pixels) yellow += p.r > 200 && p.g > 200 && p.b < 100;
      return yellow * 4 > (int)im.pixels.size() ? 1 : yellow == 0 ? 0 : -1;
    };
    const char *actions[] = {"Score",     "Axes",     "Axis",       "Models",     "Surface",
                             "Harmonics", "Cartoons", "Sidechains", "SolidMotion"};
    for (const char *action : actions) {
      Fl_Widget *b = gui_tool_button(action);
      if (!b) return 5;
      gui_driver::learned_lines();
      image shown[2];
      std::string line[2];
      for (int k = 0; k < 2; k++) {
        const image before = screen_pixels::of(b, 3);
        click(b);
        popup_waits::pump_until([&] { return screen_pixels::of(b, 3) != before; }, 5.0);
        shown[k] = screen_pixels::of(b, 3);
        line[k] = gui_driver::joined(gui_driver::learned_lines());
      }
      int by_macro[2];
      for (int k = 0; k < 2; k++) {
        gui_driver::replay_text(line[k]);
        by_macro[k] = popup_waits::pump_until([&] { return screen_pixels::of(b, 3) == shown[k]; }, 5.0);
      }
      gui_driver::learned_lines();
      std::printf("%s: %slit %d, %slit %d, by macro %d %d\n", action, line[0].c_str(), lit(shown[0]),
                  line[1].c_str(), lit(shown[1]), by_macro[0], by_macro[1]);
    }
  });
  // Each click sends the opposite of what shows, and the button then shows what was sent.
  EXPECT_NE(r.out.find("Score: display_score 0\nlit 0, display_score 1\nlit 1, by macro 1 1\n"
                       "Axes: display_axes 0\nlit 0, display_axes 1\nlit 1, by macro 1 1\n"
                       "Axis: molecular_axis 1\nlit 1, molecular_axis 0\nlit 0, by macro 1 1\n"
                       "Models: model_Display 1\nlit 1, model_Display 0\nlit 0, by macro 1 1\n"
                       "Surface: mesh_display 1\nlit 1, mesh_display 0\nlit 0, by macro 1 1\n"
                       "Harmonics: harmonic_display 1\nlit 1, harmonic_display 0\nlit 0, by macro 1 1\n"
                       "Cartoons: display_cartoon 1\nlit 1, display_cartoon 0\nlit 0, by macro 1 1\n"
                       "Sidechains: display_sidechain 0\nlit 0, display_sidechain 1\nlit 1, by macro 1 1\n"
                       "SolidMotion: motion_fill 1\nlit 1, motion_fill 0\nlit 0, by macro 1 1\n"),
            std::string::npos)
      << r.out;
}

// Fog and Learn carry the toggle mark of their state, whether the entry, a macro or a command
// changed it.
TEST(MenuMarks, FogAndLearnFollowTheirState)
{
  GUI_DRIVER_CHILD(gui_driver::start_interface("/tmp/qov_marks_XXXXXX"), {
    const Fl_Menu_Item *fog = entry("Graphics/Fog"), *learn = entry("Macros/Learn");
    if (!fog || !learn) return 4;
    open_and_close("Graphics");
    std::printf("toggles %d %d|start fog %d/%d learn %d/%d|", fog->checkbox() != 0,
                learn->checkbox() != 0, fog->value() != 0, gs.fog, learn->value() != 0,
                qov_query_cmd() != 0);
    gui_driver::replay_text("toggle_fog\n");
    popup_waits::pump(4);  // the view's drawing
    std::printf("macro fog %d/%d|", fog->value() != 0, gs.fog);
    qov_update_state(LEARNING_OFF);
    open_and_close("Macros");
    std::printf("off learn %d/%d|", learn->value() != 0, qov_query_cmd() != 0);
    gui_driver::pick("Graphics/Fog");
    gui_driver::pick("Macros/Learn");
    std::printf("picked fog %d/%d learn %d/%d|", fog->value() != 0, gs.fog, learn->value() != 0,
                qov_query_cmd() != 0);
  });
  EXPECT_NE(r.out.find("toggles 1 1|start fog 0/0 learn 1/1|macro fog 1/1|off learn 0/0|"
                       "picked fog 0/0 learn 1/1|"),
            std::string::npos)
      << r.out;
}

// The frame rate counts the drawings of the last second: a still view drawn now and then shows a
// few frames, never thousands, and the drawing after a job shows 1, not 0.
TEST(FrameRate, AStillViewShowsItsFewDrawingsAndAJobLeavesOne)
{
  GUI_DRIVER_CHILD(gui_driver::start_interface("/tmp/qov_rate_XXXXXX"), {
    auto draw = [] {
      post_redraw();
      popup_waits::pump(2);
      return gui_frame_rate();
    };
    auto wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    wait(1100);
    const double first = draw();
    int low = 1;
    for (int i = 0; i < 6; i++) {
      wait(300);
      const double rate = draw();
      if (rate < 1.0 || rate > 5.0) low = 0;
    }
    // A late exposure may draw once more beside a drawing asked for: 1 or 2.
    std::printf("first %d low %d|", first >= 1.0 && first <= 2.0, low);
    wait(1100);
    post_qov_job(2);  // matching without molecules: over at once
    gui_run_posted_job();
    popup_waits::pump(2);
    const double after = gui_frame_rate();
    char shown[64];
    std::snprintf(shown, sizeof shown, "Frame Rate: %.0f/s", after);
    std::printf("after job %d %d|", after >= 1.0 && after <= 2.0, strcmp(shown, get_frame_rate_text()) == 0);
  });
  EXPECT_NE(r.out.find("first 1 low 1|after job 1 1|"), std::string::npos) << r.out;
}

namespace {

// The window manager's frame around a shown window.
box frame(Fl_Window *win)
{
  const std::array<int, 4> f = wm_frame(fl_display, fl_xid(win));
  return {f[0], f[1], f[2], f[3]};
}

bool framed_on_screen(Fl_Window *win)
{
  const box f = frame(win);
  return f.x0 >= 0 && f.y0 >= 0 && f.x1 <= Fl::w() && f.y1 <= Fl::h();
}

}  // namespace

// Under a window manager that puts a title bar above each window, every panel's frame, title bar
// included, lies on the screen (the cascade starts near the top left corner).
TEST(PanelLayout, UnderAWindowManagerEveryFrameIsOnTheScreen)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!gui_driver::sh("command -v twm").size()) GTEST_SKIP() << "no twm";
  gui_driver::run_folder dir("/tmp/qov_twm_XXXXXX");
  const twm_running twm(dir.path);
  ASSERT_TRUE(popup_waits::window_manager_up());
  GUI_DRIVER_CHILD(gui_driver::start_interface("/tmp/qov_twm_run_XXXXXX"), {
    std::vector<Fl_Window *> panels;
    for (const std::string &path : window_entries()) gui_driver::pick(path.c_str());
    for (int i = 0; gui_window_at(i); i++)
      if (gui_window_at(i) != qov_display && gui_window_at(i)->shown()) panels.push_back(gui_window_at(i));
    popup_waits::pump_until([&] {
      for (Fl_Window *p : panels)
        if (!popup_waits::viewable(p) || !framed_on_screen(p)) return false;
      return true;
    });
    for (Fl_Window *p : panels)
      if (!framed_on_screen(p)) std::printf("fault %s frame %s\n", p->label(), show(frame(p)).c_str());
    std::printf("panels %d\n", (int)panels.size());
  });
  EXPECT_NE(r.out.find("panels 21\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("fault "), std::string::npos) << r.out;
}

// Graphics/Mouse and File/Save/Symmetry carry the radio mark of the choice in force, whether a
// macro or the entry made it.
TEST(MenuMarks, MouseAndSymmetryMarkTheChoiceInForce)
{
  GUI_DRIVER_CHILD(gui_driver::start_interface("/tmp/qov_radio_XXXXXX"), {
    const char *paths[5] = {"Graphics/Mouse/3-Button", "Graphics/Mouse/2-Button", "File/Save/Symmetry/None",
                            "File/Save/Symmetry/Crystal", "File/Save/Symmetry/Biological"};
    const Fl_Menu_Item *items[5];
    for (int i = 0; i < 5; i++)
      if (!(items[i] = entry(paths[i]))) return 4;
    auto marks = [&](const char *when) {
      std::printf("%s ", when);
      for (const Fl_Menu_Item *m : items) std::printf("%d%s", m->value() != 0, m->radio() ? "" : "?");
      std::printf("|");
    };
    open_and_close("Graphics");
    marks("start");
    gui_driver::replay_text("windows_mouse 1\nsave_symmetry 2\n");
    open_and_close("File");
    marks("macro");
    gui_driver::pick("Graphics/Mouse/3-Button");
    gui_driver::pick("File/Save/Symmetry/Crystal");
    marks("picked");
    std::printf("state %d %d|", gui_kept()->windows_mouse, gs.symmetry);
  });
  EXPECT_NE(r.out.find("start 10100|macro 01001|picked 10010|state 0 1|"), std::string::npos) << r.out;
}
