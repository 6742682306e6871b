// The dot, harmonic-surface and solid-surface panels on a private X server, used as a user would:
// each panel opened from the Graphics menu by its keys, its toggles clicked, its choices picked from
// their pop-up menus and its sliders dragged with the pointer.  What the controls sent is read back
// from the learned macro and compared with the learned-line formats of the display commands; the
// lines are then replayed as a macro on fresh records, which must end with the same settings.  Each
// case runs the interface in a child of its own.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "expansion/qov_tm.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "gui/qov_view.h"
#include "gui/qov_widgets.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"
#include "surfaces/qov_platonic.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_display.h"
#include "tests/runtime/child_run.h"

namespace {

const char ubq_file[] = "/usr/share/freesasa/test-data/1ubq.pdb";

std::string output;
void capture(const char *text) { output += text; }

void pump()
{
  XSync(fl_display, False);
  for (int i = 0; i < 4; i++) gui_process_events(-1.0);
}

int learn_from_start(void)
{
  qov_update_state(NO_LOGO);
  qov_update_state(LEARNING_ON);
  return 0;
}

std::string work_dir;

// Starts the interface on the server DISPLAY names, in a folder of its own.
bool start_interface()
{
  char dir[] = "/tmp/qov_surface_panels_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return false;
  work_dir = dir;
  gui_register_hooks();
  static char arg0[] = "qov";
  static char *argv[] = {arg0, nullptr};
  gui_start("qov", argv, learn_from_start);
  pump();
  qov_logger_callback(capture);
  return qov_display && ogl_win;
}

std::vector<std::string> macro_lines(const std::string &text)
{
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &l : lines) text += l + "\n";
  return text;
}

// The lines learned since the last call (learning goes on).
std::string learned()
{
  const std::string path = work_dir + "/learned.mac";
  qov_update_state(LEARNING_SAVE, path.c_str());
  const std::string text = joined(macro_lines(read_file_text(path)));
  unlink(path.c_str());
  qov_update_state(LEARNING_ON);
  return text;
}

// ---- xdotool, run beside the event loop ------------------------------------------------------

void xdo(std::vector<std::string> words)
{
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    static char name[] = "xdotool";
    argv.push_back(name);
    for (std::string &w : words) argv.push_back((char *)w.c_str());
    static char ask[] = "getmouselocation";  // answered once the server has handled the input
    argv.push_back(ask);
    argv.push_back(nullptr);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    execvp("xdotool", argv.data());
    _exit(127);
  }
  for (int i = 0; i < 400; i++) {
    pump();
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    usleep(25000);
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (int i = 0; i < 5; i++) {
    pump();
    usleep(10000);
  }
}

std::string num(int v) { return std::to_string(v); }

Fl_Window *window_titled(const char *title)
{
  for (int i = 0; gui_window_at(i); i++)
    if (gui_window_at(i)->label() && strcmp(gui_window_at(i)->label(), title) == 0) return gui_window_at(i);
  return nullptr;
}

// 1 when the window is mapped on the screen.
int viewable(Fl_Window *w)
{
  if (!w || !w->shown()) return 0;
  XWindowAttributes a;
  XSync(fl_display, False);
  return XGetWindowAttributes(fl_display, fl_xid(w), &a) && a.map_state == IsViewable;
}

Fl_Widget *control(Fl_Group *panel, const char *label)
{
  for (int i = 0; panel && i < panel->children(); i++) {
    Fl_Widget *w = panel->child(i);
    if (w->label() && strcmp(w->label(), label) == 0) return w;
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w))
      if (Fl_Widget *found = control(inner, label)) return found;
  }
  return nullptr;
}

// A point of a widget on the screen (where the server put its window).
void screen_point(Fl_Widget *w, int dx, int dy, int *x, int *y)
{
  Window child;
  XTranslateCoordinates(fl_display, fl_xid(w->window()), RootWindow(fl_display, fl_screen), w->x() + dx,
                        w->y() + dy, x, y, &child);
}

// Picks the Graphics menu's entry n (1 the first) with the keys, as a user may; the window with
// the title once the server shows it (at most 20 s), else the window as it is, or null.
Fl_Window *open_from_menu(int n, const char *title)
{
  Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
  int x = bar->x() + 6, centre = 0;
  for (const Fl_Menu_Item *m = bar->menu(); m && m->text; m = m->next()) {
    const int width = m->measure(nullptr, bar) + 16;
    if (strcmp(m->text, "Graphics") == 0) centre = x + width / 2;
    x += width;
  }
  int sx, sy;
  screen_point(bar, centre - bar->x(), bar->h() / 2, &sx, &sy);
  std::vector<KeySym> keys(n, XK_Down);
  keys.push_back(XK_Return);
  // A menu that did not come up, or took the keys only part-way, on a machine so busy that the
  // bound ran out, is opened again once: what is tested is the panel the entry shows.
  for (int attempt = 0; attempt < 2; attempt++) {
    const bool chosen = popup_waits::click_then_keys(sx, sy, keys);
    Fl_Window *p = window_titled(title);
    if (p && popup_waits::pump_until([p] { return viewable(p) == 1; })) return p;
    if (chosen) return p;
  }
  return window_titled(title);
}

void click(Fl_Widget *w)
{
  int x, y;
  screen_point(w, w->w() / 2, w->h() / 2, &x, &y);
  xdo({"mousemove", num(x), num(y), "click", "1", "mousemove", "1020", "760"});
}

// Opens the choice's menu and moves down (or up) by steps items with the keys; then the keys of
// the pop-up the choice opens, if any, once it is up.
void choose_by_keys(Fl_Widget *w, int steps, const std::vector<KeySym> &then = {})
{
  int x, y;
  screen_point(w, w->w() / 2, w->h() / 2, &x, &y);
  std::vector<KeySym> keys(steps < 0 ? -steps : steps, steps < 0 ? XK_Up : XK_Down);
  keys.push_back(XK_Return);
  keys.insert(keys.end(), then.begin(), then.end());
  popup_waits::click_then_keys(x, y, keys);
}

// The item picked as the toolkit does once the pop-up menu returns it.
void pick_item(Fl_Widget *w, int item)
{
  Fl_Choice *c = (Fl_Choice *)w;
  c->picked(c->menu() + item);
  pump();
}

// Pressed in the middle of the slider's track and dragged by the pointer to the given x offset
// from there, then released (real pointer events through the XTest extension).
void drag_slider(Fl_Widget *w, int to)
{
  int x, y;
  screen_point(w, w->w() / 2 + 15, w->h() / 2, &x, &y);
  auto motion = [](int mx, int my) {
    XTestFakeMotionEvent(fl_display, fl_screen, mx, my, 0);
    pump();
  };
  motion(x, y);
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  pump();
  for (int step = 1; step <= 4; step++) motion(x + to * step / 4, y);
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  pump();
}
void drag_to_minimum(Fl_Widget *w) { drag_slider(w, -400); }
void drag_to_maximum(Fl_Widget *w) { drag_slider(w, 400); }

// A window manager's close request, sent as another X client would.
void close_request(Fl_Window *w)
{
  Display *d = XOpenDisplay(nullptr);
  if (!d) return;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = fl_xid(w);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, fl_xid(w), False, NoEventMask, &e);
  XCloseDisplay(d);
  popup_waits::pump_until([w] { return viewable(w) == 0; });
}

// The values the panel's widgets show, in their order.
std::string shown_values(Fl_Window *panel)
{
  std::string text;
  for (int i = 0; i < panel->children(); i++) {
    Fl_Widget *w = panel->child(i);
    char buffer[64];
    if (Fl_Choice *c = dynamic_cast<Fl_Choice *>(w))
      snprintf(buffer, sizeof buffer, "%d ", c->value());
    else if (Fl_Valuator *v = dynamic_cast<Fl_Valuator *>(w))
      snprintf(buffer, sizeof buffer, "%g ", v->value());
    else if (w->type() == FL_TOGGLE_BUTTON)
      snprintf(buffer, sizeof buffer, "%d ", ((Fl_Button *)w)->value());
    else
      continue;
    text += buffer;
  }
  return text;
}

// The settings of the receptor and ligand records and of the globals that the panels' codes set.
std::string settings()
{
  std::ostringstream out;
  out << "scopes " << gs.dot_scope << " " << gs.poly_scope << " " << gs.mesh_scope << "; global "
      << gs.surface_display << " " << gs.surface_style << " " << gs.test_mesh << " " << gs.mesh_order << " "
      << gs.solid_order << " " << gs.current_ramp << "\n";
  for (int k = 0; k < 2; k++) {
    const qov_molecule &m = molecule[k];
    out << "slot " << k << ":";
    for (int v : {m.dot_display, m.dot_style, m.dot_density, m.dot_size, m.dot_colour, m.surface_style,
                  m.surface_mesh, m.surface_data, m.surface_culling, m.mesh_display, m.mesh_culling,
                  m.mesh_colour,
                  m.mesh_style, m.mesh_draw, m.mesh_type})
      out << " " << v;
    for (double v : {m.probe_radius, m.dot_skin, m.mesh_viewing_probe, m.mesh_docking_probe, m.mesh_softness,
                     m.mesh_grid, m.sigma_tau_shift})
      out << " " << v;
    out << "\n";
  }
  return out.str();
}

// The lines run as a macro on fresh records (no interface); the settings they leave.
std::string replayed(const std::string &lines)
{
  child_result r = run_in_child([&]() -> int {
    char dir[] = "/tmp/qov_surface_replay_XXXXXX";
    if (!mkdtemp(dir)) return 3;
    const std::string path = std::string(dir) + "/panel.mac";
    write_file_text(path, lines);
    setup_platonic();
    qov_init_state();
    qov_allocate_molecules();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    qov_run_macro(path.c_str());
    execute_command_stream(0);
    std::printf("@@%s", settings().c_str());
    std::filesystem::remove_all(dir);
    return 0;
  });
  return r.status == 0 && r.out.find("@@") != std::string::npos ? r.out.substr(r.out.find("@@") + 2) : r.out;
}

#define RUN_GUI_CHILD(...)                                          \
  ASSERT_TRUE(shared_xvfb().ok());                                  \
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool"; \
  child_result r = run_in_child([]() -> int {                       \
    if (!start_interface()) return 3;                               \
    std::printf("@@");                                              \
    const int status = [&]() -> int {                               \
      __VA_ARGS__;                                                  \
      return 0;                                                     \
    }();                                                            \
    std::printf("%s", output.c_str());                              \
    if (chdir("/") == 0) std::filesystem::remove_all(work_dir);     \
    return status;                                                  \
  });                                                               \
  ASSERT_EQ(r.status, 0) << r.out;                                  \
  r.out = r.out.substr(r.out.find("@@") + 2)

// The parts of a child's report between the markers "<name>[" and "]".
std::string part(const std::string &out, const std::string &name)
{
  const size_t at = out.find(name + "[");
  if (at == std::string::npos) return "(no " + name + ")";
  const size_t start = at + name.size() + 1;
  return out.substr(start, out.find(']', start) - start);
}

// "1 WxH": the panel is shown, at least as large as it was laid out (it grows where its texts
// need room).
bool opened_at_least(const std::string &open, int w, int h)
{
  int shown = 0, pw = 0, ph = 0;
  return std::sscanf(open.c_str(), "%d %dx%d", &shown, &pw, &ph) == 3 && shown == 1 && pw >= w && ph >= h;
}

void report(const char *name, const std::string &text) { std::printf("%s[%s]", name, text.c_str()); }

}  // namespace

// Every control of the dot panel with the line its code learns; the lines replay to the same
// settings.
TEST(SurfacePanels, DotPanelControlsLearnTheirLines)
{
  RUN_GUI_CHILD({
    learned();
    Fl_Window *p = open_from_menu(3, "Dot Surfaces");
    report("open", std::to_string(viewable(p)) + " " + std::to_string(p ? p->w() : 0) + "x" +
                       std::to_string(p ? p->h() : 0));
    if (!p) return 4;
    Fl_Widget *density = control(p, "Dot Density");
    pick_item(control(p, "Apply To"), 2);
    pick_item(control(p, "Apply To"), 1);
    choose_by_keys(control(p, "Apply To"), -1);  // back to "Both" by the keys
    click(control(p, "Enable Surface"));
    choose_by_keys(control(p, "Display Mode"), 1);
    pick_item(control(p, "Display Mode"), 0);
    for (int i = 0; i < 10; i++) pick_item(density, i);
    pick_item(control(p, "Dot Size"), 2);
    // The colour chart opens on the toolkit's grey; Return takes it, as the named colour nearest to it.
    choose_by_keys(control(p, "Dot Colours"), 1, {XK_Return});
    unsigned char grey[3];
    Fl::get_color(FL_GRAY, grey[0], grey[1], grey[2]);
    report("grey", std::to_string(qov_rgb_b2n(grey)));
    pick_item(control(p, "Dot Colours"), 2);
    Fl_Window *selector = window_titled("Dot Colours");
    report("selector", std::to_string(viewable(selector)));
    if (selector) click(control(selector, "Dismiss"));
    pick_item(control(p, "Dot Colours"), 0);
    drag_to_maximum(control(p, "Probe Radius"));
    drag_to_maximum(control(p, "Skin factor"));
    pick_item(density, 3);
    report("lines", learned());
    report("settings", settings());
  });
  EXPECT_TRUE(opened_at_least(part(r.out, "open"), 220, 282)) << part(r.out, "open");
  const std::string lines = part(r.out, "lines");
  EXPECT_EQ(lines,
            "dot_scope 1\ndot_scope 0\ndot_scope -1\ndot_display 1\ndot_style 0\ndot_style 3\n"
            "dot_density 60\ndot_density 80\ndot_density 92\ndot_density 162\ndot_density 180\n"
            "dot_density 252\ndot_density 320\ndot_density 362\ndot_density 500\ndot_density 720\n"
            "dot_size 3\ndot_colour_id " +
                part(r.out, "grey") + "\ndot_colour_id 0\ndot_probe 5.0000\ndot_skin 1.0000\ndot_density 162\n")
      << r.out;
  EXPECT_EQ(part(r.out, "selector"), "1");
  EXPECT_EQ(replayed(lines), part(r.out, "settings")) << lines;
}

// The harmonic-surface panel: "Clip Contact" sends a code without effect and learns nothing;
// "Surface Data" sends its own numbers; "Backface Culling" opens showing the culling in force (off)
// and its click switches it on.
TEST(SurfacePanels, HarmonicSurfacePanelControlsLearnTheirLines)
{
  RUN_GUI_CHILD({
    learned();
    Fl_Window *p = open_from_menu(4, "Harmonic Surfaces");
    report("open", std::to_string(viewable(p)) + " " + std::to_string(p ? p->w() : 0) + "x" +
                       std::to_string(p ? p->h() : 0));
    if (!p) return 4;
    pick_item(control(p, "Apply To"), 2);
    pick_item(control(p, "Apply To"), 0);
    click(control(p, "Enable Surface"));
    click(control(p, "Qov Mesh"));
    click(control(p, "Backface Culling"));
    click(control(p, "Clip Contact"));
    click(control(p, "Clip Contact"));
    pick_item(control(p, "Display Mode"), 0);
    pick_item(control(p, "Display Mode"), 1);
    pick_item(control(p, "Display Mode"), 3);
    for (int item : {1, 2, 3, 0}) pick_item(control(p, "Surface Data"), item);
    Fl_Valuator *order = (Fl_Valuator *)control(p, "Mesh Order");
    report("order range", std::to_string((int)order->minimum()) + " " + std::to_string((int)order->maximum()) +
                              " " + std::to_string((int)order->value()));
    drag_slider(order, -30);
    report("order", std::to_string((int)order->value()));
    report("lines", learned());
    report("settings", settings());
  });
  EXPECT_TRUE(opened_at_least(part(r.out, "open"), 216, 250)) << part(r.out, "open");
  EXPECT_EQ(part(r.out, "order range"), "-1 50 14");
  const std::string order = part(r.out, "order");
  EXPECT_NE(order, "14");
  const std::string lines = part(r.out, "lines");
  EXPECT_EQ(lines, "poly_scope 1\npoly_scope -1\nsurface_display 1\nqov_mesh 1\nsurface_culling 1\n"
                   "surface_style 0\nsurface_style 1\nsurface_style 3\nsurface_data 2\nsurface_data 1\n"
                   "surface_data 3\nsurface_data 0\nsurface_density " +
                       order + "\n")
      << r.out;
  EXPECT_EQ(replayed(lines), part(r.out, "settings")) << lines;
}

// The solid-surface panel: the colour rule with its ramp, the surface types in item order, the
// solid order from 1 to the largest translation order, and the docking probe's own code.
TEST(SurfacePanels, SolidSurfacePanelControlsLearnTheirLines)
{
  RUN_GUI_CHILD({
    learned();
    Fl_Window *p = open_from_menu(2, "Solid Surfaces");
    report("open", std::to_string(viewable(p)) + " " + std::to_string(p ? p->w() : 0) + "x" +
                       std::to_string(p ? p->h() : 0));
    if (!p) return 4;
    report("top", std::to_string(tm_top()));
    Fl_Valuator *order = (Fl_Valuator *)control(p, "Solid Order");
    report("order range", std::to_string((int)order->minimum()) + " " + std::to_string((int)order->maximum()) +
                              " " + std::to_string((int)order->value()));
    pick_item(control(p, "Apply To"), 1);
    pick_item(control(p, "Apply To"), 0);
    click(control(p, "Display Surface"));
    click(control(p, "Back Face Culling"));
    drag_to_maximum(control(p, "Probe Radius"));
    drag_to_minimum(control(p, "Docking Probe"));
    drag_to_maximum(control(p, "Smoothing Factor"));
    drag_to_minimum(control(p, "Grid Size"));
    pick_item(control(p, "Colour Mode"), 6);
    pick_item(control(p, "Colour Mode"), 1);
    report("colour", learned());
    click(control(p, "Colour Ramp"));
    report("ramp", learned() + " " + std::to_string(viewable(window_titled("Colour Ramp"))));
    for (int item : {3, 4, 5, 7, 2, 0}) pick_item(control(p, "Colour Mode"), item);
    pick_item(control(p, "Display Mode"), 0);
    for (int item : {1, 2, 0}) pick_item(control(p, "Draw Surface"), item);
    for (int item : {1, 2, 3, 4, 5, 0}) pick_item(control(p, "Surface Type"), item);
    drag_to_minimum(order);
    drag_to_maximum(order);
    drag_to_maximum(control(p, "Sigma/Tau Shift"));
    report("lines", learned());
    report("settings", settings());
  });
  const std::string top = part(r.out, "top");
  EXPECT_TRUE(opened_at_least(part(r.out, "open"), 240, 444)) << part(r.out, "open");
  EXPECT_EQ(part(r.out, "order range"), "1 " + top + " " + (std::stoi(top) < 25 ? top : "25"));
  EXPECT_EQ(part(r.out, "colour"),
            "mesh_scope 0\nmesh_scope -1\nmesh_display 1\nmesh_culling 0\nmesh_viewing_probe 5.00\n"
            "mesh_docking_probe 0.00\nmesh_softness 5.00\nmesh_grid 0.25\n"
            "mesh_colour 6\nmesh_ramp_type 3\nmesh_colour 4\nmesh_ramp_type 3\n")
      << r.out;
  EXPECT_EQ(part(r.out, "ramp"), "mesh_ramp_type 3\n 1") << r.out;
  const std::string lines = part(r.out, "lines");
  EXPECT_EQ(lines, "mesh_colour 2\nmesh_ramp_type 0\nmesh_colour 3\nmesh_ramp_type 1\nmesh_colour 5\n"
                   "mesh_ramp_type 2\nmesh_colour 7\nmesh_ramp_type 4\nmesh_colour 0\nmesh_ramp_type 4\n"
                   "mesh_colour 1\nmesh_ramp_type 4\nmesh_style 0\nmesh_draw 2\nmesh_draw 0\nmesh_draw 1\n"
                   "mesh_type 2\nmesh_type 1\nmesh_type 5\nmesh_type 4\nmesh_type 3\nmesh_type 0\n"
                   "solid_order 1\nsolid_order " +
                       top + "\nsigma_tau_shift 30.00\n")
      << r.out;
  EXPECT_EQ(replayed(part(r.out, "colour") + lines), part(r.out, "settings")) << lines;
}

// A repeated choice of the shown item sends nothing; the blockable controls of the solid-surface
// panel go inactive during a job and come back, the other panels' controls stay active.
TEST(SurfacePanels, RepeatedChoicesAndBlocking)
{
  RUN_GUI_CHILD({
    gui_create_dot();
    gui_create_gnome();
    gui_create_surfaces();
    pump();
    learned();
    Fl_Window *solid = window_titled("Solid Surfaces");
    pick_item(control(solid, "Surface Type"), 0);
    pick_item(control(window_titled("Dot Surfaces"), "Display Mode"), 0);
    report("repeated", learned());
    for (int block : {1, 0}) {
      post_block_mode(block);
      std::string states;
      for (const char *title : {"Dot Surfaces", "Harmonic Surfaces", "Solid Surfaces"}) {
        Fl_Window *p = window_titled(title);
        for (int i = 0; i < p->children(); i++) states += p->child(i)->active() ? "1" : "0";
        states += " ";
      }
      report(block ? "blocked" : "free", states);
    }
  });
  EXPECT_EQ(part(r.out, "repeated"), "");
  // Solid: Display Surface, Back Face Culling, four sliders, three choices, Surface Type, two
  // sliders, Apply To, Colour Ramp, Dismiss.
  EXPECT_EQ(part(r.out, "blocked"), "111111111 111111111 010000111000111 ");
  EXPECT_EQ(part(r.out, "free"), "111111111 111111111 111111111111111 ");
}

// Each panel closed by a close request and opened again from the menu shows the values left in it;
// "Dismiss" hides it.  A window manager iconizes the closed panel: the case runs on a server of its
// own with twm.
TEST(SurfacePanels, ClosedPanelsReopenWithTheirValues)
{
  if (!program_on_path("xdotool") || !program_on_path("twm")) GTEST_SKIP() << "needs xdotool and twm";
  child_result r = run_in_child([]() -> int {
    private_xvfb own;
    if (!own.ok()) return 3;
    char config[] = "/tmp/qov_twmrc_XXXXXX";
    const int fd = mkstemp(config);
    if (fd < 0) return 3;
    // Iconified windows are only unmapped: no icon lies over the main window's menu bar.
    const char settings_text[] = "RandomPlacement\nNoTitle\nIconifyByUnmapping\n";
    if (write(fd, settings_text, sizeof settings_text - 1) < 0) return 3;
    close(fd);
    const pid_t wm = fork();
    if (wm == 0) {
      int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) dup2(null_fd, 2);
      execlp("twm", "twm", "-f", config, (char *)nullptr);
      _exit(127);
    }
    int status = 0;
    if (popup_waits::window_manager_up() && start_interface()) {
      std::printf("@@");
      struct Case {
        const char *title;
        int entry;
        const char *toggle, *choice, *slider;
      } cases[] = {
          {"Dot Surfaces", 3, "Enable Surface", "Dot Size", "Skin factor"},
          {"Harmonic Surfaces", 4, "Qov Mesh", "Display Mode", "Mesh Order"},
          {"Solid Surfaces", 2, "Back Face Culling", "Draw Surface", "Grid Size"},
      };
      for (const Case &c : cases) {
        Fl_Window *p = open_from_menu(c.entry, c.title);
        if (!p) break;
        const std::string before = shown_values(p);
        click(control(p, c.toggle));
        choose_by_keys(control(p, c.choice), 1);
        drag_to_maximum(control(p, c.slider));
        const std::string used = shown_values(p);
        close_request(p);
        const int closed = viewable(p);
        open_from_menu(c.entry, c.title);
        std::printf("%s[%d %d %d %s]", c.title, before != used, closed, viewable(p),
                    shown_values(p) == used ? "kept" : (shown_values(p) + "/" + used).c_str());
        click(control(p, "Dismiss"));
        std::printf("%s dismissed[%d]", c.title, viewable(p));
      }
      std::printf("%s", output.c_str());
      if (chdir("/") == 0) std::filesystem::remove_all(work_dir);
    } else {
      status = 4;
    }
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
    unlink(config);
    return status;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char *title : {"Dot Surfaces", "Harmonic Surfaces", "Solid Surfaces"}) {
    EXPECT_EQ(part(r.out, title), "1 0 1 kept") << r.out;
    EXPECT_EQ(part(r.out, std::string(title) + " dismissed"), "0") << r.out;
  }
}

// The "Surface" tool button on 1ubq: the line learned, the view changed by the first press and back
// to its first picture after the second, and the panel's toggle in the state the presses left, when
// the panel is opened only afterwards and while it is open.  The dot flip, which has no button, learns
// its own line.
TEST(SurfacePanels, SurfaceToolButtonFlipsTheViewAndThePanelFollows)
{
  if (access(ubq_file, R_OK) != 0) GTEST_SKIP() << "no " << ubq_file;
  RUN_GUI_CHILD({
    qov_update_state(OPEN_RECEPTOR, ubq_file);
    qov_update_state(DISPLAY_SCORE, 0);  // the text of the view's corner changes with the timing
    auto view = []() {
      for (int i = 0; i < 10; i++) {
        ogl_win->redraw();
        pump();
        usleep(20000);
      }
      XImage *image =
          XGetImage(fl_display, fl_xid(ogl_win), 0, 0, ogl_win->w(), ogl_win->h(), AllPlanes, ZPixmap);
      std::string pixels;
      if (image) {
        pixels.assign(image->data, (size_t)image->bytes_per_line * image->height);
        XDestroyImage(image);
      }
      return pixels;
    };
    const std::string start = view();
    learned();
    click(gui_tool_button("Surface"));
    const std::string shown = view();
    report("first", learned());
    click(gui_tool_button("Surface"));
    const std::string again = view();
    report("second", learned());
    report("views", std::string(start.empty() ? "empty" : "") + (shown != start ? "changed" : "same") + " " +
                        (again == start ? "back" : "different"));
    click(gui_tool_button("Surface"));
    Fl_Button *toggle = (Fl_Button *)control(open_from_menu(2, "Solid Surfaces"), "Display Surface");
    report("opened", learned() + std::to_string(toggle->value()));
    click(gui_tool_button("Surface"));
    report("open", learned() + std::to_string(toggle->value()));
    toggle_dot_display();
    report("dots", learned());
  });
  EXPECT_EQ(part(r.out, "first"), "mesh_display 1\n") << r.out;
  EXPECT_EQ(part(r.out, "second"), "mesh_display 0\n");
  EXPECT_EQ(part(r.out, "views"), "changed back") << r.out;
  EXPECT_EQ(part(r.out, "opened"), "mesh_display 1\n1");
  EXPECT_EQ(part(r.out, "open"), "mesh_display 0\n0");
  EXPECT_EQ(part(r.out, "dots"), "dot_display 1\n");
}

// The tool-button flip before the panel exists: the panel starts from the flag.
TEST(SurfacePanels, PanelBuiltAfterAFlipStartsFromTheFlag)
{
  RUN_GUI_CHILD({
    toggle_dot_display();
    toggle_surface_display();
    gui_create_dot();
    gui_create_surfaces();
    pump();
    Fl_Button *dots = (Fl_Button *)control(window_titled("Dot Surfaces"), "Enable Surface");
    Fl_Button *surface = (Fl_Button *)control(window_titled("Solid Surfaces"), "Display Surface");
    report("toggles", std::to_string(dots->value()) + std::to_string(surface->value()));
    // The toggle flips the same flag: one click after the tool button sends 0.
    learned();
    click(control(window_titled("Solid Surfaces"), "Display Surface"));
    report("click", learned());
  });
  EXPECT_EQ(part(r.out, "toggles"), "11");
  EXPECT_EQ(part(r.out, "click"), "mesh_display 0\n");
}

// The surface of 1ubq shown from the tool button, coloured by potential from the panel's "Colour
// Mode", then the hydrogens shown from the molecule panel: the surface and its electrostatics are
// worked out again, and every time the log gives is a time of its own step, never negative, however
// long the user took between the steps.
TEST(SurfacePanels, PotentialColouringTimesItsOwnWork)
{
  if (access(ubq_file, R_OK) != 0) GTEST_SKIP() << "no " << ubq_file;
  RUN_GUI_CHILD({
    qov_update_state(OPEN_RECEPTOR, ubq_file);
    pump();
    auto electrostatics = [] {
      int n = 0;
      for (size_t at = output.find("Calculated surface electrostatics"); at != std::string::npos;
           at = output.find("Calculated surface electrostatics", at + 1))
        n++;
      return n;
    };
    auto settle = [](const std::function<bool()> &done) {
      popup_waits::pump_until(done, 120.0);
      usleep(300000);  // the user's pause before the next step
      pump();
    };
    click(gui_tool_button("Surface"));
    settle([] { return molecule[0].display_surface.n_vertices > 0; });
    Fl_Window *p = open_from_menu(2, "Solid Surfaces");
    if (!p) return 4;
    Fl_Choice *mode = (Fl_Choice *)control(p, "Colour Mode");
    choose_by_keys(mode, 3 - mode->value());  // "Potential"
    settle([&] { return electrostatics() >= 1; });
    gui_create_molecule();
    Fl_Window *m = window_titled("Molecule Control");
    if (!m) return 5;
    popup_waits::pump_until([m] { return viewable(m) == 1; });
    click(control(m, "Show Hydrogens"));
    settle([&] { return electrostatics() >= 2; });
    report("steps", std::string(mode->text()) + " " + std::to_string(molecule[0].mesh_colour) + " hydrogens " +
                        std::to_string(molecule[0].show_hydrogen) + " electrostatics " +
                        std::to_string(electrostatics()));
  });
  EXPECT_EQ(part(r.out, "steps"), "Potential 2 hydrogens 1 electrostatics 2") << r.out;
  // Every "in N seconds" of the log, and the lines with a negative one.
  int timed = 0;
  std::string negative;
  std::istringstream log(r.out);
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.rfind(" in ");
    double seconds = 0.0;
    char unit[16] = "";
    if (at == std::string::npos || std::sscanf(line.c_str() + at, " in %lf %15s", &seconds, unit) != 2 ||
        std::strncmp(unit, "seconds", 7) != 0)
      continue;
    timed++;
    if (line.find(" in -") != std::string::npos || seconds < 0.0) negative += line + "\n";
  }
  EXPECT_GE(timed, 4) << r.out;
  EXPECT_EQ(negative, "") << r.out;
}
