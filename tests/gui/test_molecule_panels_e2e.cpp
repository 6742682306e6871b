// The real program in graphical mode (bin/qov -gui -nomessages) on 1ubq, with secondary structure
// from the project's stride, on a private X server with a window manager, driven from outside as a
// user would (the menus with xdotool, clicks and keys through the XTest extension): the "Harmonics"
// and "Sidechains" tool buttons pressed twice each with screenshots of the view between, the
// molecule, hetero and harmonics panels opened from the Controls menu, one control of each kind
// used, each panel closed by a close request and reopened.  What the program received is read from
// the lesson it saves through Macros/Learn and Macros/Save.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/gui/qov_process.h"
#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

namespace {

const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";

struct run_folder : gui_driver::run_folder {
  run_folder() : gui_driver::run_folder("/tmp/qov_panels_e2e_XXXXXX") {}
};

using gui_driver::pause;

// What a shell command printed, without its last line ends.
std::string sh(const std::string &command)
{
  std::string text = gui_driver::sh(command);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A child process started without a shell, stopped at the end.
struct child_process {
  pid_t pid = -1;
  explicit child_process(const std::vector<std::string> &args)
  {
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      std::vector<char *> argv;
      for (const std::string &a : args) argv.push_back((char *)a.c_str());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~child_process()
  {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

std::string window_named(const std::string &title, double seconds = 20.0)
{
  return gui_driver::mapped_window(title, seconds, 200);
}

bool wait_for_output(const std::string &file, const std::string &text, double seconds = 30.0)
{
  return gui_driver::wait_for_text(file, text, seconds);
}

// Input inside panels and on the tool buttons goes through the XTest extension from this process
// (each xdotool run costs about half a second); the menus are opened with xdotool.
Display *input = nullptr;
Display *input_display()
{
  if (!input) input = XOpenDisplay(nullptr);
  return input;
}

void pointer_to(int x, int y)
{
  XTestFakeMotionEvent(input_display(), DefaultScreen(input_display()), x, y, 0);
  XSync(input_display(), False);
  pause(30);
}

void pointer_button(bool down)
{
  XTestFakeButtonEvent(input_display(), 1, down ? True : False, 0);
  XSync(input_display(), False);
  pause(30);
}

// A click at the screen point, then time for the program to answer.
void click_at(int x, int y, int ms = 250)
{
  pointer_to(x, y);
  pointer_button(true);
  pointer_button(false);
  pause(ms);
}

// The screen's pixels in a rectangle.
std::string screen_pixels(int x, int y, int w, int h)
{
  Display *d = input_display();
  std::string pixels;
  XImage *image = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
  if (image) {
    pixels.assign(image->data, (size_t)image->bytes_per_line * image->height);
    XDestroyImage(image);
  }
  return pixels;
}

// How many override-redirect windows (the pop-up menus) the server shows.
int popups_shown() { return popup_waits::popups_shown(input_display()); }

// Waits (at most the given seconds) until the number of pop-ups shown differs from before.
bool popups_change_from(int before, double seconds = 20.0)
{
  return popup_waits::popups_change_from(input_display(), before, seconds);
}

void keys(const std::vector<const char *> &names)
{
  Display *d = input_display();
  for (const char *name : names) {
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
    pause(60);
  }
}

// The main window opens at (112, 84); its menu titles and the right column of tool buttons sit at
// fixed places.
const int menu_y = 99;
const int controls_x = 218, macros_x = 357;
int menu_item_y(int index) { return 126 + 21 * index; }
// A menu title clicked; its entry clicked once the menu is up, and the menu gone again.
bool menu(int title_x, int item)
{
  const int before = popups_shown();
  click_at(title_x, menu_y, 0);
  if (!popups_change_from(before)) return false;
  click_at(title_x, menu_item_y(item), 0);
  return popups_change_from(before + 1);
}
void tool(int index) { click_at(112 + 771 + 11, 84 + 32 * (index + 1) + 11, 100); }
const int harmonics_tool = 8, sidechains_tool = 10;

// Where a window is on the screen.
void origin_of(const std::string &id, int *x, int *y)
{
  std::string g = sh("xdotool getwindowgeometry " + id);
  sscanf(g.c_str() + g.find("Position: ") + 10, "%d,%d", x, y);
}

// A panel opened from the Controls menu; the first opening moves it over the view, clear of the
// menu bar and the tool buttons.
struct panel {
  int item;
  std::string title;
  int place_x, place_y;
  std::string id;
  int x = 0, y = 0;
  panel(int item, const char *title, int place_x, int place_y)
      : item(item), title(title), place_x(place_x), place_y(place_y)
  {
  }
  bool open()
  {
    if (!menu(controls_x, item)) return false;
    const bool first = id.empty();
    id = window_named(title);
    if (id.empty()) return false;
    if (first) {
      // The window manager moves it: awaited until the window is elsewhere.
      int x0 = 0, y0 = 0;
      origin_of(id, &x0, &y0);
      sh("xdotool windowmove " + id + " " + std::to_string(place_x) + " " + std::to_string(place_y));
      for (int i = 0; i < 200; i++) {
        origin_of(id, &x, &y);
        if (x != x0 || y != y0) break;
        pause(100);
      }
    }
    origin_of(id, &x, &y);
    return true;
  }
  void click(int px, int py, int ms = 250) const { click_at(x + px, y + py, ms); }
  // A choice clicked open; the keys pick an item once its menu is up, and the menu is gone again
  // before the next control is used.
  bool choose(int px, int py, const std::vector<const char *> &picks) const
  {
    const int before = popups_shown();
    click_at(x + px, y + py, 100);
    if (!popups_change_from(before)) return false;
    pause(100);
    keys(picks);
    return popups_change_from(before + 1);
  }
};

decoded screenshot(const run_folder &dir, const std::string &name)
{
  sh("import -window root " + (dir / name));
  return read_png(dir / name);
}

// The view's pixels (732 x 532 at (146, 118)) equal in two screenshots.
bool same_view(const decoded &a, const decoded &b)
{
  if (a.width != 1024 || b.width != 1024) return false;
  for (int y = 118; y < 118 + 532; y++)
    for (int x = 146; x < 146 + 732; x++)
      for (int c = 0; c < 3; c++)
        if (a.at(x, y)[c] != b.at(x, y)[c]) return false;
  return true;
}

// Screenshots until the view equals (or, with equal false, differs from) the reference, for at
// most 20 seconds, then until two in a row show the same view, so that a view still being drawn is
// not taken.
decoded view_settled(const run_folder &dir, const std::string &name, const decoded &reference, bool equal)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  decoded shot = screenshot(dir, name);
  while (same_view(shot, reference) != equal && std::chrono::steady_clock::now() < end) {
    pause(200);
    shot = screenshot(dir, name);
  }
  for (int i = 0; i < 100; i++) {
    pause(200);
    const decoded again = screenshot(dir, name);
    const bool settled = same_view(again, shot);
    shot = again;
    if (settled) break;
  }
  return shot;
}

// A toggle's top-left edge on the screen, from the toggle's place in its panel: light when it is
// up (off), dark when it is sunk (on).
bool toggle_on(const decoded &shot, const panel &p, int toggle_y)
{
  if (p.x + 11 >= shot.width || p.y + toggle_y + 1 >= shot.height) return false;
  const unsigned char *px = shot.at(p.x + 11, p.y + toggle_y + 1);
  return px[0] + px[1] + px[2] < 3 * 128;
}

// A window manager's close request (WM_DELETE_WINDOW), sent as another X client would.
void close_request(const std::string &id)
{
  Display *d = XOpenDisplay(nullptr);
  if (!d) return;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = (Window)std::stoul(id);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XCloseDisplay(d);
}

// Whether no window with this title is mapped any more, within 20 seconds.
bool window_gone(const std::string &title)
{
  for (int i = 0; i < 200; i++) {
    if (sh("xdotool search --onlyvisible --name '^" + title + "$'").empty()) return true;
    pause(100);
  }
  return false;
}

// Screenshots until the check holds of one (a window just mapped may not be drawn yet), for at most
// 20 seconds; the last one taken.
template <class Check>
decoded screenshot_when(const run_folder &dir, const std::string &name, Check holds)
{
  decoded shot;
  for (int i = 0; i < 100; i++) {
    shot = screenshot(dir, name);
    if (holds(shot)) break;
    pause(200);
  }
  return shot;
}

bool have_tools()
{
  for (const char *tool : {"xdotool", "import", "twm"})
    if (sh(std::string("command -v ") + tool).empty()) return false;
  return true;
}

// Macros/Save through the selector: the lesson's name typed into its "File" input.
std::string save_lesson(const run_folder &dir)
{
  if (!menu(macros_x, 2)) return "no menu";
  const std::string id = window_named("Save Macro");
  if (id.empty()) return "no selector";
  int x = 0, y = 0;
  origin_of(id, &x, &y);
  click_at(x + 175, y + 422);
  keys({"l", "e", "s", "s", "o", "n", "period", "m", "a", "c", "Return"});
  // The lesson is written aside and renamed into place: there, it is whole.
  for (int i = 0; i < 200 && !std::filesystem::exists(dir / "lesson.mac"); i++) pause(100);
  std::string lines;
  for (const std::string &l : {read_file_text(dir / "lesson.mac")}) lines = l;
  return lines;
}

}  // namespace

TEST(MoleculePanelsRun, ToolButtonsMenusAndCloseRequestsOn1ubq)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  if (!have_tools()) GTEST_SKIP() << "xdotool, ImageMagick or twm missing";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  run_folder dir;
  // A window manager that iconifies by unmapping and leaves windows where the program puts them.
  write_file_text(dir / "twmrc", "NoTitle\nUsePPosition \"on\"\nRandomPlacement\nIconifyByUnmapping\n");
  child_process twm({"twm", "-f", dir / "twmrc"});
  ASSERT_TRUE(popup_waits::window_manager_up()) << "twm did not start";
  // No frame-rate text: the view's picture then depends on the scene only.
  write_file_text(dir / "job.mac", "display_score 0\n");
  qov_process qov(dir, {"-gui", "-nomessages", ubq, "-e", "job.mac"});
  ASSERT_FALSE(window_named("Qov 4.5").empty()) << read_file_text(dir / "out.txt");
  ASSERT_TRUE(wait_for_output(dir / "out.txt", "display_score 0")) << read_file_text(dir / "out.txt");
  ASSERT_TRUE(menu(macros_x, 1));  // Learn

  // Each tool button pressed twice: the view changes, then comes back.  The first view is taken
  // once drawn: two screenshots in a row show it alike.
  decoded start = screenshot(dir, "start.png");
  for (int i = 0; i < 100; i++) {
    pause(200);
    const decoded again = screenshot(dir, "start.png");
    const bool settled = same_view(again, start);
    start = again;
    if (settled) break;
  }
  tool(harmonics_tool);
  const decoded harmonics_on = view_settled(dir, "harmonics_on.png", start, false);
  tool(harmonics_tool);
  const decoded harmonics_off = view_settled(dir, "harmonics_off.png", start, true);
  tool(sidechains_tool);
  const decoded sidechains_off = view_settled(dir, "sidechains_off.png", start, false);
  tool(sidechains_tool);
  const decoded sidechains_on = view_settled(dir, "sidechains_on.png", start, true);
  EXPECT_FALSE(same_view(start, harmonics_on));
  EXPECT_TRUE(same_view(start, harmonics_off));
  EXPECT_FALSE(same_view(start, sidechains_off));
  EXPECT_TRUE(same_view(start, sidechains_on));

  // Pressed once more each, then the panels opened: their toggles show the new states.
  tool(harmonics_tool);
  tool(sidechains_tool);
  view_settled(dir, "both.png", sidechains_off, false);
  panel harm{6, "Harmonics", 300, 140}, mol{0, "Molecule Control", 580, 140}, het{1, "Hetero Control", 300, 470};
  ASSERT_TRUE(harm.open());
  ASSERT_TRUE(mol.open());
  ASSERT_TRUE(het.open());
  auto opened_states = [&](const decoded &shot) {
    return toggle_on(shot, harm, 10) && !toggle_on(shot, harm, 206) && toggle_on(shot, mol, 10) &&
           !toggle_on(shot, mol, 31) && !toggle_on(shot, mol, 52);
  };
  decoded shot = screenshot_when(dir, "panels.png", opened_states);
  EXPECT_TRUE(toggle_on(shot, harm, 10));    // "Enable Harmonics"
  EXPECT_FALSE(toggle_on(shot, harm, 206));  // "Rotate Coefficients"
  EXPECT_TRUE(toggle_on(shot, mol, 10));     // "Display Molecule"
  EXPECT_FALSE(toggle_on(shot, mol, 31));    // "Show Sidechains"
  EXPECT_FALSE(toggle_on(shot, mol, 52));    // "Show Hydrogens"

  // One control of each kind.  Molecule: a toggle, a choice (the next item by key), the slider
  // dragged, the Defaults button.
  mol.click(15, 78);  // "Show H-Bonds"
  EXPECT_TRUE(mol.choose(150, 252 + 10, {"Down", "Return"}));  // "Bond Widths": the menu opens on "2"
  {
    // The toolkit merges the motions it has not read yet: each step is awaited until the slider
    // shows its new value.
    int kx = mol.x + 90 + 35 + 2 + (int)(0.2 * (120 - 35 - 4 - 17)) + 8, ky = mol.y + 157 + 12;
    pointer_to(kx, ky);
    pointer_button(true);
    for (int i = 1; i <= 3; i++) {
      const std::string before = screen_pixels(mol.x + 90, mol.y + 157, 120, 24);
      pointer_to(kx + 3 * i, ky);
      for (int k = 0; k < 100 && screen_pixels(mol.x + 90, mol.y + 157, 120, 24) == before; k++) pause(100);
    }
    pointer_button(false);
    pause(250);
  }
  mol.click(50, 322);  // "Defaults"
  // Hetero: a toggle, a choice, the "Cull Solvent" button.
  het.click(15, 78);  // "Enable Solvent"
  EXPECT_TRUE(het.choose(130, 146, {"Down", "Down", "Return"}));  // "Apply To:": the menu opens on "All"
  het.click(50, 176, 800);  // "Cull Solvent"
  // Harmonics: a toggle, a slider moved by a click beside its knob, the "Test" button.
  harm.click(15, 232);  // "Show Ellipsoid"
  harm.click(246, 43);  // "Order (l)": a click near the right end
  harm.click(50, 300, 800);  // "Test"

  // Each panel closed by a close request and reopened with its values.
  for (panel *p : {&harm, &mol, &het}) close_request(p->id);
  for (panel *p : {&harm, &mol, &het}) EXPECT_TRUE(window_gone(p->title)) << p->title;
  for (panel *p : {&harm, &mol, &het}) ASSERT_TRUE(p->open()) << p->title;
  shot = screenshot_when(dir, "reopened.png", [&](const decoded &shot) {
    return toggle_on(shot, harm, 227) && toggle_on(shot, harm, 10) && toggle_on(shot, mol, 31) &&
           !toggle_on(shot, mol, 73) && toggle_on(shot, het, 73);
  });
  EXPECT_TRUE(toggle_on(shot, harm, 227));   // "Show Ellipsoid"
  EXPECT_TRUE(toggle_on(shot, harm, 10));    // "Enable Harmonics"
  EXPECT_TRUE(toggle_on(shot, mol, 31));     // "Show Sidechains", back on by "Defaults"
  EXPECT_FALSE(toggle_on(shot, mol, 73));    // "Show H-Bonds", off by "Defaults"
  EXPECT_TRUE(toggle_on(shot, het, 73));     // "Enable Solvent"

  const std::string lesson = save_lesson(dir);
  // The lines in order; the radial drag gives one line per step, then "Defaults" its lines (the
  // empty colour-file name it sends is not learned).
  const std::string head =
      "harmonic_display 1\nharmonic_display 0\ndisplay_sidechain 0\ndisplay_sidechain 1\n"
      "harmonic_display 1\ndisplay_sidechain 0\ndisplay_hbonds 1\nmolecule_bondwidth 3\nradial_distance ";
  EXPECT_EQ(lesson.substr(0, head.size()), head) << lesson;
  const std::string defaults =
      "molecule_display 1\nmolecule_bondwidth 2\nmolecule_residue_id 0\ndisplay_sidechain 1\n"
      "display_hydrogen 0\ndisplay_hbonds 0\nmolecular_origin 0\nradial_cutoff 0\n"
      "enable_solvent 1\nsolvent_scope 1\ncull_solvent\nellipsoid_arcs 1\nharmonic_order ";
  const size_t at = lesson.find(defaults);
  ASSERT_NE(at, std::string::npos) << lesson;
  int radial_lines = 0;
  for (size_t p = 0; (p = lesson.find("radial_distance ", p)) != std::string::npos && p < at; p++) radial_lines++;
  EXPECT_GE(radial_lines, 2) << lesson;
  int order = -1, degree = -1;
  ASSERT_EQ(sscanf(lesson.c_str() + at + defaults.size(), "%d %d", &order, &degree), 2) << lesson;
  EXPECT_GT(order, 12);
  EXPECT_EQ(degree, 0);
  EXPECT_NE(lesson.find("\nharmonic_integral\n"), std::string::npos) << lesson;
  XCloseDisplay(input);
  input = nullptr;
}
