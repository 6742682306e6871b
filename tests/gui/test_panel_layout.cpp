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

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "commands/qov_cmd.h"
#include "commands/qov_info.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"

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
