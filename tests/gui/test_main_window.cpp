// The main window and its view on a private X server, driven as a user would: mouse and key events
// go through the toolkit's event handling (Fl::handle with the event state set at the control's
// place), menu entries are picked through the menu bar.  What the widgets sent is read back from the
// learned macro, the program's own record of the commands it received.  Each case starts the
// interface in a child of its own, so every case starts from a fresh main window and state.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_browser.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "geometry/qov_transform.h"
#include "molecules/qov_molecule.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_messages.h"
#include "gui/qov_selector.h"
#include "gui/qov_view.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace {

using gui_driver::deliver;
using gui_driver::joined;
using gui_driver::macro_lines;
using gui_driver::pump;

std::string &output = gui_driver::output();
std::string &work_dir = gui_driver::work_dir();

// Starts the interface in this (child) process, learning from the start, in a folder of its own
// (the menu's logging entries write a session log).
bool start_interface()
{
  qov_set_browser0("true");  // Help / Manual starts a program that does nothing
  return gui_driver::start_interface("/tmp/qov_gui_window_XXXXXX") && ogl_win;
}

// The lines learned so far (learning goes on).
std::vector<std::string> learned() { return gui_driver::learned_lines(); }

// Real X input through the XTest extension, at the view's own pixels; each event is delivered
// and handled before the next.
void move_to(int x, int y)
{
  XTestFakeMotionEvent(fl_display, fl_screen, ogl_win->x_root() + x, ogl_win->y_root() + y, 0);
  deliver();
}

void button(int b, bool down)
{
  XTestFakeButtonEvent(fl_display, b, down ? True : False, 0);
  deliver();
}

void drag(int b, int x0, int y0, int x1, int y1, bool release_moving = false)
{
  move_to(x0, y0);
  button(b, true);
  move_to((x0 + x1) / 2, (y0 + y1) / 2);
  if (!release_moving) move_to(x1, y1);
  // A release while moving: the last motion arrives with the release itself.
  if (release_moving) {
    XTestFakeMotionEvent(fl_display, fl_screen, ogl_win->x_root() + x1, ogl_win->y_root() + y1, 0);
    XTestFakeButtonEvent(fl_display, b, False, 0);
    XSync(fl_display, False);
    // Only the release is handled at the new place: the motion is dropped unread.
    XEvent ev;
    while (XCheckTypedEvent(fl_display, MotionNotify, &ev)) {
    }
    pump();
    return;
  }
  button(b, false);
}

void click_view(int x, int y)
{
  move_to(x, y);
  button(1, true);
  button(1, false);
}

// A key pressed and released in the view (the pointer inside it gives it the focus).
void key(const char *keysym_name, bool shift = false)
{
  const KeyCode shift_code = XKeysymToKeycode(fl_display, XStringToKeysym("Shift_L"));
  const KeyCode code = XKeysymToKeycode(fl_display, XStringToKeysym(keysym_name));
  if (shift) XTestFakeKeyEvent(fl_display, shift_code, True, 0);
  XTestFakeKeyEvent(fl_display, code, True, 0);
  XTestFakeKeyEvent(fl_display, code, False, 0);
  if (shift) XTestFakeKeyEvent(fl_display, shift_code, False, 0);
  deliver();
}

void hold(const char *keysym_name, bool down)
{
  XTestFakeKeyEvent(fl_display, XKeysymToKeycode(fl_display, XStringToKeysym(keysym_name)),
                    down ? True : False, 0);
  deliver();
}

// A click on a widget of the main window, at its centre.
void click(Fl_Widget *w)
{
  Fl::e_x = w->x() + w->w() / 2;
  Fl::e_y = w->y() + w->h() / 2;
  Fl::e_x_root = qov_display->x() + Fl::e_x;
  Fl::e_y_root = qov_display->y() + Fl::e_y;
  Fl::e_keysym = FL_Button + 1;
  Fl::e_state = FL_BUTTON1;
  Fl::handle(FL_PUSH, qov_display);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, qov_display);
}

// A slider of the main window pressed on its knob and dragged to the pixel (x, y) of the window.
void slide(Fl_Slider *s, int x, int y)
{
  const double f = (s->value() - s->minimum()) / (s->maximum() - s->minimum());
  const bool vertical = s->type() == FL_VERT_NICE_SLIDER;
  Fl::e_keysym = FL_Button + 1;
  Fl::e_state = FL_BUTTON1;
  Fl::e_x = vertical ? s->x() + s->w() / 2 : s->x() + 2 + (int)(f * (s->w() - 20)) + 8;
  Fl::e_y = vertical ? s->y() + 2 + (int)(f * (s->h() - 20)) + 8 : s->y() + s->h() / 2;
  Fl::handle(FL_PUSH, qov_display);
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::handle(FL_DRAG, qov_display);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, qov_display);
}

Fl_Menu_Item *menu_item(const char *path)
{
  return (Fl_Menu_Item *)((Fl_Menu_Bar *)gui_menu_bar())->find_item(path);
}

void pick(const char *path)
{
  Fl_Menu_Item *item = menu_item(path);
  if (item) ((Fl_Menu_Bar *)gui_menu_bar())->picked(item);
}

// The shared file selector as the menu opened it: its widgets found by label, clicked and typed
// into through XTest at their places on the screen.
using gui_driver::find_labelled;

bool panel_click(const char *label)
{
  Fl_Window *panel = gui_fsb_window();
  Fl_Widget *w = find_labelled(panel, label);
  if (!w) return false;
  // Where the server put the panel (the toolkit learns it only once the server has told it).
  int x = 0, y = 0;
  gui_driver::screen_origin(panel, &x, &y);
  XTestFakeMotionEvent(fl_display, fl_screen, x + w->x() + w->w() / 2, y + w->y() + w->h() / 2, 0);
  deliver();
  button(1, true);
  button(1, false);
  return true;
}

void type_key(KeySym sym, bool shift)
{
  gui_driver::xtest_key(sym, shift);
  deliver();
}

// A name typed into the panel's "File" input over what it held, then Enter.
bool panel_type_file(const std::string &text)
{
  if (!panel_click("File")) return false;
  Fl_Input *in = (Fl_Input *)find_labelled(gui_fsb_window(), "File");
  if (Fl::focus() != in) return false;  // the keys would go to the view, where "q" quits
  type_key(XK_End, false);
  for (int i = 0, n = in->size(); i < n; i++) type_key(XK_BackSpace, false);
  for (char c : text) {
    const KeySym sym = (KeySym)(unsigned char)c;
    type_key(sym, XkbKeycodeToKeysym(fl_display, XKeysymToKeycode(fl_display, sym), 0, 0) != sym);
  }
  type_key(XK_Return, false);
  return true;
}

void print_panel(const char *tag)
{
  Fl_Window *panel = gui_fsb_window();
  std::printf("%s[%s %d]", tag, panel && panel->label() ? panel->label() : "none",
              panel ? panel->visible() : 0);
}

#define RUN_GUI_CHILD(...) GUI_DRIVER_CHILD(start_interface(), __VA_ARGS__)

// The shown controls of a group (not the groups, which may reach past the window's edges) that do
// not lie wholly inside a window of w x h, each by its tooltip, label or "?"; "" when none.
std::string controls_outside(Fl_Group *group, int w, int h)
{
  std::string outside;
  for (int i = 0; i < group->children(); i++) {
    Fl_Widget *c = group->child(i);
    if (!c->visible()) continue;
    Fl_Group *inner = dynamic_cast<Fl_Group *>(c);
    if (inner && !dynamic_cast<Fl_Window *>(c)) {
      outside += controls_outside(inner, w, h);
    } else if (c->x() < 0 || c->y() < 0 || c->x() + c->w() > w || c->y() + c->h() > h) {
      outside += std::string(" ") + (c->tooltip() ? c->tooltip() : c->label() ? c->label() : "?");
    }
  }
  return outside;
}

}  // namespace

TEST(MainWindow, StartsCentredWithTheViewInsideItsBorder)
{
  RUN_GUI_CHILD({
    std::printf("%d,%d %dx%d view %d,%d %dx%d|", qov_display->x(), qov_display->y(),
                qov_display->w(), qov_display->h(), ogl_win->x(), ogl_win->y(), ogl_win->w(),
                ogl_win->h());
  });
  EXPECT_EQ(r.out.substr(0, r.out.find('|')), "112,84 800x600 view 34,34 732x532");
}

// On a screen narrower or shorter than the starting size the window opens no larger than the screen,
// centred on it, with every control it shows (the menu bar, the "Messages" button, both columns of
// tool buttons, the sliders and the view) wholly inside; on a screen of the starting size it fills it.
TEST(MainWindow, OpensNoLargerThanTheScreenWithEveryControlInside)
{
  ASSERT_TRUE(shared_xvfb().ok());  // first: each smaller server below is then the one in DISPLAY
  struct screen_case {
    const char *screen, *opens;
  } cases[] = {
      {"640x480x24", "0,0 640x480"},
      {"800x600x24", "0,0 800x600"},
      {"600x900x24", "0,150 600x600"},
      {"1280x520x24", "240,0 800x520"},
  };
  for (const screen_case &c : cases) {
    SCOPED_TRACE(c.screen);
    private_xvfb server(nullptr, nullptr, c.screen);
    ASSERT_TRUE(server.ok());
    int link[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
    GUI_DRIVER_CHILD((gui_messages_attach(link[0]), start_interface()), {
      int x = 0, y = 0;
      gui_driver::screen_origin(qov_display, &x, &y);
      Fl_Widget *messages = gui_driver::find_labelled(qov_display, "Messages");
      std::printf("%d,%d %dx%d|Messages shown %d|outside:%s|", x, y, qov_display->w(), qov_display->h(),
                  messages && messages->visible_r(),
                  controls_outside(qov_display, qov_display->w(), qov_display->h()).c_str());
    });
    close(link[0]);
    close(link[1]);
    EXPECT_EQ(r.out.substr(0, r.out.find('|')), c.opens) << r.out;
    EXPECT_NE(r.out.find("|Messages shown 1|outside:|"), std::string::npos) << r.out;
  }
}

TEST(MainWindow, LeftDragTranslatesAndAClickPicks)
{
  RUN_GUI_CHILD({
    drag(1, 100, 100, 283, 233);
    std::printf("%s--\n", joined(learned()).c_str());
    click_view(366, 266);
    std::printf("%s--\n", joined(learned()).c_str());
    // A release 4 pixels away with no drag between: a final translation, no pick.
    move_to(10, 10);
    button(1, true);
    XTestFakeMotionEvent(fl_display, fl_screen, ogl_win->x_root() + 14, ogl_win->y_root() + 10, 0);
    XTestFakeButtonEvent(fl_display, 1, False, 0);
    XSync(fl_display, False);
    for (XEvent ev; XCheckTypedEvent(fl_display, MotionNotify, &ev);) {
    }
    pump();
    std::printf("%s--\n", joined(learned()).c_str());
  });
  EXPECT_NE(r.out.find("button_active 1\ntranslate 0.250 -0.250\nbutton_active 0\n--\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("button_active 1\nbutton_pick 1 366.0000 266.0000\nbutton_active 0\n--\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("button_active 1\ntranslate 0.005 0.000\nbutton_active 0\n--\n"),
            std::string::npos)
      << r.out;
}

// The learned rotation of a 183-pixel horizontal drag (a quarter of the 732-pixel view): a quarter
// turn about the view's vertical axis.
static bool quarter_turn_about_vertical(const std::string &text, std::string *why)
{
  size_t at = text.find("rotate ");
  if (at == std::string::npos) return *why = "no rotate line", false;
  double a, b, g;
  if (sscanf(text.c_str() + at, "rotate %lf %lf %lf", &a, &b, &g) != 3) return *why = "bad line", false;
  qov_transform t = tf_euler(a, b, g);
  // Rows of three plus the translation: y stays, x goes to plus or minus z.
  const double *m = t.m;
  const double yy = m[5], xz = std::fabs(m[8]), xx = m[0];
  *why = "matrix " + std::to_string(xx) + " " + std::to_string(yy) + " " + std::to_string(xz);
  return std::fabs(yy - 1.0) < 1e-3 && std::fabs(xz - 1.0) < 1e-3 && std::fabs(xx) < 1e-3;
}

TEST(MainWindow, MiddleDragRotatesAndAMovingReleaseSpins)
{
  RUN_GUI_CHILD({
    drag(2, 100, 200, 283, 200);
    std::printf("%s--\n", joined(learned()).c_str());
    // Released while moving: the rotation's last step, then the spin.
    drag(2, 100, 200, 283, 200, true);
    std::printf("%s--\n", joined(learned()).c_str());
    // Never with a job posted for the loop.
    post_qov_job(1);
    drag(2, 100, 200, 283, 200, true);
    std::printf("%s--\n", joined(learned()).c_str());
  });
  std::string first = r.out.substr(0, r.out.find("--\n"));
  std::string why;
  EXPECT_TRUE(quarter_turn_about_vertical(first, &why)) << why << "\n" << r.out;
  EXPECT_EQ(first.rfind("button_active 2\nrotate ", 0), 0u) << first;
  EXPECT_NE(first.find("\nbutton_active 0\n"), std::string::npos) << first;
  std::string second = r.out.substr(r.out.find("--\n") + 3);
  std::string third = second.substr(second.find("--\n") + 3);
  second = second.substr(0, second.find("--\n"));
  EXPECT_NE(second.find("button_active 0\nactivate_spin 2 "), std::string::npos) << second;
  EXPECT_NE(third.find("rotate "), std::string::npos) << third;
  EXPECT_EQ(third.find("activate_spin"), std::string::npos) << third;
}

TEST(MainWindow, ModifiersAndTheTwoButtonMappingChooseTheRotation)
{
  // Each gesture rotates (a "rotate" line, no translation): Ctrl or Alt with the left button, the
  // right button, and with the two-button mapping the right button too.
  RUN_GUI_CHILD({
    move_to(50, 50);
    hold("Control_L", true);
    drag(1, 100, 200, 200, 200);
    hold("Control_L", false);
    std::printf("%s--\n", joined(learned()).c_str());
    hold("Alt_L", true);
    drag(1, 100, 200, 200, 200);
    hold("Alt_L", false);
    std::printf("%s--\n", joined(learned()).c_str());
    drag(3, 100, 200, 200, 200);
    std::printf("%s--\n", joined(learned()).c_str());
    pick("Graphics/Mouse/2-Button");
    drag(3, 100, 200, 200, 200);
    drag(1, 100, 200, 200, 200);
    std::printf("%s--\n", joined(learned()).c_str());
  });
  std::vector<std::string> parts;
  for (size_t at = 0, next; (next = r.out.find("--\n", at)) != std::string::npos; at = next + 3)
    parts.push_back(r.out.substr(at, next - at));
  ASSERT_EQ(parts.size(), 4u) << r.out;
  for (int i = 0; i < 3; i++) {
    EXPECT_NE(parts[i].find("rotate "), std::string::npos) << i << ": " << parts[i];
    EXPECT_EQ(parts[i].find("translate"), std::string::npos) << i << ": " << parts[i];
  }
  EXPECT_NE(parts[3].find("windows_mouse 1\nbutton_active 2\nrotate "), std::string::npos) << parts[3];
  EXPECT_NE(parts[3].find("translate 0.137 0.000"), std::string::npos) << parts[3];
}

TEST(MainWindow, KeysSendTheirCodes)
{
  RUN_GUI_CHILD({
    move_to(50, 50);
    key("p");
    key("Next");
    key("Up");
    key("equal", true);  // Shift and "=" types "+"
    key("equal");
    key("KP_Subtract");
    key("space");
    key("x");  // no command
    std::printf("%s--\n", joined(learned()).c_str());
  });
  EXPECT_NE(r.out.find("keyboard_p\npage_down\npage_up\nkeyboard_plus\nkeyboard_equal\n"
                       "keyboard_minus\nkeyboard_space\n--\n"),
            std::string::npos)
      << r.out;
}

TEST(MainWindow, FullScreenAndBackRestoreTheGeometry)
{
  RUN_GUI_CHILD({
    move_to(50, 50);
    key("f");
    std::printf("%dx%d %dx%d|", qov_display->w(), qov_display->h(), ogl_win->w(), ogl_win->h());
    move_to(50, 50);
    key("f");
    std::printf("%d,%d %dx%d %dx%d|", qov_display->x(), qov_display->y(), qov_display->w(),
                qov_display->h(), ogl_win->w(), ogl_win->h());
    pick("Graphics/Window/A4");
    pump();
    std::printf("%d,%d %dx%d %dx%d|", qov_display->x(), qov_display->y(), qov_display->w(),
                qov_display->h(), ogl_win->w(), ogl_win->h());
  });
  EXPECT_NE(r.out.find("1024x768 1024x768|112,84 800x600 732x532|58,53 909x663 841x595|"),
            std::string::npos)
      << r.out;
}

TEST(MainWindow, ZoomSliderEndsAndDefaultZoom)
{
  RUN_GUI_CHILD({
    Fl_Slider *z = gui_zoom_slider();
    slide(z, z->x() + 14, z->y() - 50);           // past the top end
    slide(z, z->x() + 14, z->y() + z->h() + 50);  // past the bottom end
    std::printf("%g|", z->value());
    click(gui_tool_button("DefaultZoom"));
    std::printf("%s--\n", joined(learned()).c_str());
  });
  EXPECT_NE(r.out.find("zoom_factor 0.1585\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("zoom_factor 12.0000\nzoom_factor 1.0000\n--"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0|"), std::string::npos) << r.out;  // the slider back at 0
}

TEST(MainWindow, ToolButtonsSendTheirCodes)
{
  RUN_GUI_CHILD({
    for (int i = 0; i < 3; i++) click(gui_tool_button("Axes"));
    click(gui_tool_button("Home"));
    click(gui_tool_button("Lock"));
    click(gui_tool_button("Unlock"));
    click(gui_tool_button("ID"));
    click(gui_tool_button("Point3Der"));
    click(gui_tool_button("Models"));  // before its panel is built
    std::printf("%s--\n", joined(learned()).c_str());
  });
  EXPECT_NE(r.out.find("display_axes 0\ndisplay_axes 1\ndisplay_axes 0\nselect_home_view\n"
                       "lock_home_view 1\nlock_home_view 0\npointer_mode 3\npointer_mode 1\n"
                       "model_Display 1\n--\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Models: not available yet."), std::string::npos) << r.out;
}

TEST(MainWindow, ClippingSliderJogsAndJumpsBack)
{
  RUN_GUI_CHILD({
    click(gui_tool_button("Clip"));
    pump();
    Fl_Slider *s = gui_normal_slider();
    std::printf("visible %d|", s->visible());
    learned();
    slide(s, s->x() + 70, s->y() + 14);
    const double v1 = s->value();
    slide(s, s->x() + 200, s->y() + 14);  // to the end: sent, then the jump back
    const double v2 = s->value();
    slide(s, s->x() + 60, s->y() + 14);
    const double v3 = s->value();
    std::printf("%g %g %g|%s--\n", v1, v2, v3, joined(learned()).c_str());
  });
  double v1 = 0, v2 = 0, v3 = 0;
  size_t bar = r.out.find("visible 1|");
  ASSERT_NE(bar, std::string::npos) << r.out;
  ASSERT_EQ(sscanf(r.out.c_str() + bar + 10, "%lf %lf %lf", &v1, &v2, &v3), 3) << r.out;
  EXPECT_GT(v1, 0.0);
  EXPECT_EQ(v2, 0.0);  // jumped back home
  char expected[200];
  snprintf(expected, sizeof expected, "move_normal %.4f\nmove_normal %.4f\nmove_normal %.4f\n",
           v1 * 0.01, (100.0 - v1) * 0.01, v3 * 0.01);
  EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST(MainWindow, MenuHoldsItsEntriesAndEveryActionIsKnown)
{
  RUN_GUI_CHILD({
    Fl_Menu_Item *m = gui_main_menu();
    int items = 0, entries = 0, actions = 0;
    for (int depth = 0;; items++) {
      if (!m[items].text) {
        if (depth == 0) {
          items++;
          break;
        }
        depth--;
        continue;
      }
      entries++;
      if (m[items].flags & FL_SUBMENU) {
        depth++;
        continue;
      }
      actions++;
    }
    std::printf("%d %d %d|", items, entries, actions);
    // Every action but Exit and the file actions (whose selector is built apart), and the two
    // colour entries, whose pop-up waits for a pick (the chooser's own tests pick in it).
    for (int i = 0; i < items; i++) {
      if (!m[i].text || (m[i].flags & FL_SUBMENU)) continue;
      const char *action = (const char *)m[i].user_data();
      if (strcmp(action, "Exit") == 0 || strcmp(action, "Foreground") == 0 ||
          strcmp(action, "Background") == 0)
        continue;
      ((Fl_Menu_Bar *)gui_menu_bar())->picked(&m[i]);
      pump();
    }
  });
  EXPECT_EQ(r.out.substr(0, r.out.find('|')), "104 88 73") << r.out;
  EXPECT_EQ(r.out.find("Unimplemented action"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Unhandled action"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Stereo:          False"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Docking: not available yet."), std::string::npos) << r.out;  // its panel opens
}

TEST(MainWindow, SavingAMacroBeforeLearningWarns)
{
  RUN_GUI_CHILD({
    pick("Macros/Forget");
    output.clear();
    pick("Macros/Save");
    std::printf("windows %d|", gui_registries().windows);
  });
  EXPECT_NE(r.out.find("You need to select \"Learn\" before you can \"Save\"."), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("windows 1|"), std::string::npos) << r.out;
}

TEST(MainWindow, MenusAndToolsAreGreyedDuringAJob)
{
  RUN_GUI_CHILD({
    post_block_mode(1);
    std::printf("%d%d%d%d %d|", menu_item("File/Open")->active(), menu_item("Macros")->active(),
                menu_item("File/Memory")->active(), menu_item("Controls")->active(),
                gui_tool_button("EditMolecule")->active());
    post_block_mode(0);
    std::printf("%d%d %d|", menu_item("File/Open")->active(), menu_item("Macros")->active(),
                gui_tool_button("EditMolecule")->active());
  });
  EXPECT_NE(r.out.find("0011 0|11 1|"), std::string::npos) << r.out;
}

TEST(MainWindow, AboutTwiceShowsOneWindow)
{
  RUN_GUI_CHILD({
    const int before = gui_registries().windows;
    pick("Help/About");
    pump();
    pick("Help/About");
    pump();
    std::printf("windows +%d|", gui_registries().windows - before);
  });
  EXPECT_NE(r.out.find("windows +1|"), std::string::npos) << r.out;
}

TEST(MainWindow, TimerDelaySubtractsTheDrawingTime)
{
  RUN_GUI_CHILD({
    struct Case {
      double rate, draw;
    } cases[] = {{10.0, 0.02}, {10.0, 0.1}, {10.0, 0.5}, {25.0, 0.0}};
    for (const Case &c : cases) {
      post_animation_mode(0);
      post_frame_rate(c.rate);
      user_draw_time = c.draw;
      post_animation_mode(1);
      std::printf("%.4f ", gui_timer_wait());
    }
    post_animation_mode(0);
    std::printf("%.4f|", gui_timer_wait());
  });
  EXPECT_EQ(r.out.substr(0, r.out.find('|')), "0.0800 0.0010 0.0010 0.0400 0.0000") << r.out;
}

TEST(MainWindow, BusyCursorComesDownAtTheNextLoopPass)
{
  RUN_GUI_CHILD({
    auto kind = []() { return gui_registries().cursor_kind; };
    std::string trace;
    gui_busy_cursor(1);
    trace += std::to_string(kind());  // at once
    gui_busy_cursor(1);
    gui_busy_cursor(0);
    trace += std::to_string(kind());  // still busy
    move_to(100, 100);
    button(1, true);                  // a press shows no button cursor while busy
    trace += std::to_string(kind());
    button(1, false);
    gui_busy_cursor(0);
    trace += std::to_string(kind());  // level 0: not yet
    gui_process_events(-1.0);
    trace += std::to_string(kind());  // the loop pass brings the normal cursor back
    move_to(100, 100);
    button(2, true);
    trace += std::to_string(kind());  // the middle button's cursor
    button(2, false);
    trace += std::to_string(kind());
    std::printf("%s|", trace.c_str());
  });
  EXPECT_EQ(r.out.substr(0, r.out.find('|')), "4444020") << r.out;
}

// A window manager's close request (WM_DELETE_WINDOW), sent as another X client would.
static void close_request(Window w)
{
  Display *d = XOpenDisplay(nullptr);
  if (!d) return;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XCloseDisplay(d);
}

TEST(MainWindow, CloseRequestsIconizePanelsAndStopAtTheMainWindow)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([]() -> int {
    if (!start_interface()) return 3;
    if (chdir("/") == 0) std::filesystem::remove_all(work_dir);  // the stop leaves no cleaning
    pick("Help/About");
    pump();
    gui_win *about = gui_window_at(1);
    if (!about || !about->shown()) return 4;
    close_request(fl_xid(about));
    for (int i = 0; i < 10; i++) deliver();
    std::printf("still running|");
    fflush(stdout);
    qov_logger_callback(nullptr);  // the stop's report goes to standard output
    close_request(fl_xid(qov_display));
    for (int i = 0; i < 50; i++) deliver();
    return 5;  // not reached: the close request stops the program
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("still running|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Max application memory used"), std::string::npos) << r.out;
}

TEST(MainWindow, MenuEntriesSendTheirCodes)
{
  struct Case {
    const char *path, *line;
  } cases[] = {
      // The window's sizes are learned as the view's size once it is drawn at it; A3 and Full are
      // held to the 1024 x 768 screen less the border.
      {"Graphics/Window/A3", "resize_window 956 700"},
      {"Graphics/Window/A4", "resize_window 841 595"},
      {"Graphics/Window/A5", "resize_window 595 420"},
      {"Graphics/Window/Letter", "resize_window 792 612"},
      {"Graphics/Window/Full", "resize_window 956 700"},
      {"Graphics/Mouse/2-Button", "windows_mouse 1"},
      {"Graphics/Mouse/3-Button", "windows_mouse 0"},
  };
  ASSERT_TRUE(shared_xvfb().ok());
  for (const Case &c : cases) {
    child_result r = run_in_child([&]() -> int {
      if (!start_interface()) return 3;
      learned();
      pick(c.path);
      for (int i = 0; i < 20; i++) {
        deliver();
        usleep(20000);
      }
      std::printf("@@%s", joined(learned()).c_str());
      if (chdir("/") == 0) std::filesystem::remove_all(work_dir);
      return 0;
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find("@@") + 2), std::string(c.line) + "\n") << c.path;
  }
}

const char ubq_file[] = "/usr/share/freesasa/test-data/1ubq.pdb";

// File/Open/Receptor opens the selector titled for it; a full name typed into "File" and Enter
// close the panel and open the file as the receptor.
TEST(MainWindow, OpenReceptorFromTheMenuTakesTheTypedName)
{
  if (access(ubq_file, R_OK) != 0) GTEST_SKIP() << "no " << ubq_file;
  RUN_GUI_CHILD({
    learned();
    pick("File/Open/Receptor");
    pump();
    print_panel("menu");
    if (!panel_type_file(ubq_file)) std::printf("no File input");
    print_panel("|enter");
    std::printf("|%d %s|", molecule[MOL_RECEPTOR].open, molecule[MOL_RECEPTOR].file_name);
    std::printf("%s--\n", joined(learned()).c_str());
  });
  EXPECT_EQ(r.out.substr(0, r.out.find("--")), std::string("menu[Open Receptor 1]|enter[Open Receptor 0]|1 ") +
                                                   ubq_file + "|open_receptor " + ubq_file + "\n")
      << r.out;
}

// Macros/Save while learning: "Dismiss" on the selector saves nothing and keeps the lesson, which
// goes on growing; a name typed then writes every line learned since Learn, and the lesson starts
// afresh.
TEST(MainWindow, SavingALessonThroughTheSelectorKeepsEveryLine)
{
  RUN_GUI_CHILD({
    pick("Macros/Learn");
    pump();
    drag(1, 100, 100, 283, 233);
    pick("Macros/Save");
    pump();
    print_panel("save");
    if (!panel_click("Dismiss")) std::printf("no Dismiss");
    print_panel("|dismiss");
    std::printf("|files");
    for (const auto &e : std::filesystem::directory_iterator(work_dir))
      std::printf(" %s", e.path().filename().c_str());
    drag(1, 283, 233, 100, 100);
    pick("Macros/Save");
    pump();
    if (!panel_type_file("lesson.mac")) std::printf("no File input");
    print_panel("|saved");
    std::printf("|%s--\n", joined(macro_lines(read_file_text(work_dir + "/lesson.mac"))).c_str());
    std::printf("%s--\n", joined(learned()).c_str());
  });
  EXPECT_EQ(r.out.substr(0, r.out.find("--\n--\n") + 6),
            "save[Save Macro 1]|dismiss[Save Macro 0]|files|saved[Save Macro 0]|"
            "button_active 1\ntranslate 0.250 -0.250\nbutton_active 0\n"
            "button_active 1\ntranslate -0.250 0.250\nbutton_active 0\n--\n--\n")
      << r.out;
}

// With the log going to the message window, the "Messages" button stands whole (95 x 30, its label
// at full size) at the right edge, clear of the menu titles and of the picture, at every width the
// window takes (a narrower one is given the least width back, which holds it); it would be hidden
// where it did not fit, never cut or covered.  File/Messages raises the message window at every width.
TEST(MainWindow, MessagesButtonIsWholeOrHiddenAndItsMenuEntryServesEveryWidth)
{
  int link[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
  GUI_DRIVER_CHILD((gui_messages_attach(link[0]), start_interface()), {
    int failures = 0;
    Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
    Fl_Widget *button = gui_driver::find_labelled(qov_display, "Messages");
    const Fl_Menu_Item *entry = bar->find_item("File/Messages");
    CHECK(button && entry);
    if (!button || !entry) return failures;
    int titles_end = bar->x() + 6;  // the bar draws its titles from 6 pixels in, 16 apart
    for (const Fl_Menu_Item *m = bar->menu(); m->text; m = m->next()) titles_end += m->measure(nullptr, bar) + 16;
    fl_font(button->labelfont(), 13);
    const int label_width = (int)fl_width("Messages");
    const int b = gui_display::b();
    std::string whole_at;  // the widths at which the button shows
    for (int width : {800, 600, 480, gui_display::least_w(), 400, 380, 360, 300, 280, 200}) {
      qov_display->resize(qov_display->x(), qov_display->y(), width, 500);
      deliver();
      width = qov_display->w();  // a width below the least is given the least back
      const bool fits = width - b - 2 - 95 >= titles_end;
      if (button->visible_r()) {
        CHECK(button->w() == 95 && button->h() == 30 && button->labelsize() == 13 && label_width + 6 <= 95);
        CHECK(button->x() >= titles_end && button->x() + button->w() <= width - b);
        whole_at += " " + std::to_string(width);
      }
      CHECK(button->visible_r() == fits);
      CHECK(entry->visible());
      if (failures) std::printf("at %d: button %d %d,%d %dx%d, titles end %d\n", width, button->visible_r(),
                                button->x(), button->y(), button->w(), button->h(), titles_end);
    }
    std::printf("whole at%s|", whole_at.c_str());
    // The entry at the narrowest width raises the message window.
    gui_driver::pick("File/Messages");
    std::string said;
    char part[4096];
    for (ssize_t n; (n = recv(link[1], part, sizeof part, MSG_DONTWAIT)) > 0;) said.append(part, n);
    CHECK(said.find("RAISE_NOW\n") != std::string::npos);
    return failures;
  });
  // Whole at every width the window takes: a narrower one is given the least width back.
  EXPECT_EQ(r.out.rfind("whole at 800 600 480", 0), 0u) << r.out;
  const std::string shown = r.out.substr(0, r.out.find('|'));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), ' '), 11) << r.out;  // "whole at" and the ten widths
  EXPECT_EQ(r.out.find(" 200|"), std::string::npos) << r.out;
}
