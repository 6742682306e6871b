// A desktop session as a user leads it, with real keys, clicks and window sizes through the X server:
// keys held with Alt or Ctrl over the view go to the menu bar's shortcuts and never to the view's
// single-key commands (in the interface's own process, where what the view sent is read back from
// the learned lines, and in the real program with its message window), nor does an Escape with Alt
// or Ctrl end the program where the focus went; a window made smaller than
// its least size is given that size back, where every control is whole and apart from the others;
// the examples run from Macros / Run leave the session open; a file saved, printed or applied
// through a selector leaves its macro line in the log; and Home after a new ligand shows the scene as
// a fresh opening does.
#include <gtest/gtest.h>

#include <FL/Fl_Menu_Bar.H>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/qov_display.h"
#include "gui/qov_messages.h"
#include "gui/qov_view.h"
#include "tests/common/bm5_files.h"
#include "tests/gui/menu_paths.h"
#include "tests/gui/panel_clicks.h"
#include "tests/gui/picture_footprint.h"
#include "tests/gui/private_display.h"
#include "tests/gui/qov_process.h"

using namespace panel_clicks;

namespace {

// A key pressed and released with a modifier held (0: none), through XTest; its events handled.
void chord(KeySym modifier, KeySym sym)
{
  const KeyCode mod = modifier ? XKeysymToKeycode(fl_display, modifier) : 0;
  const KeyCode code = XKeysymToKeycode(fl_display, sym);
  if (mod) XTestFakeKeyEvent(fl_display, mod, True, 0);
  XTestFakeKeyEvent(fl_display, code, True, 0);
  XTestFakeKeyEvent(fl_display, code, False, 0);
  if (mod) XTestFakeKeyEvent(fl_display, mod, False, 0);
  pump();
}

int messages_entry_picked = 0;

bool file_exists(const std::string &path)
{
  struct stat s;
  return stat(path.c_str(), &s) == 0 && s.st_size > 0;
}

// The program's helper that finds helices for the cartoons, beside the program as built.
void use_built_stride()
{
  const std::string bin = QOV_TEST_BIN;
  setenv("QOV_STRIDE", (bin.substr(0, bin.rfind('/')) + "/stride").c_str(), 1);
}

}  // namespace

// With the pointer on the view (which then has the keyboard focus), a key with Alt or Ctrl held
// sends none of the view's commands: Alt+m picks File / Messages, Alt+q, Ctrl+q and Alt+Escape leave
// the program running, Ctrl+b switches the window's border and nothing else.  The same keys without
// a modifier are the view's.
TEST(ViewChords, KeysWithAltOrCtrlGoToTheMenusNotToTheView)
{
  RUN_PANEL_CHILD({
    Fl_Menu_Item *messages = (Fl_Menu_Item *)((Fl_Menu_Bar *)gui_menu_bar())->find_item("File/Messages");
    if (!messages) return 4;
    messages->callback([](Fl_Widget *, void *) { messages_entry_picked++; });
    messages->show();  // as it is while a message window takes the log
    move_to(qov_display, ogl_win->x() + ogl_win->w() / 2, ogl_win->y() + ogl_win->h() / 2);
    if (!popup_waits::pump_until([] { return Fl::focus() == ogl_win; }, 60.0)) return 5;
    learned();  // what the start sent
    struct Case {
      const char *name;
      KeySym modifier, key;
      const char *learned;
      int picks, border_switches;
    } cases[] = {
        {"p", 0, XK_p, "keyboard_p\n", 0, 0},
        {"alt+p", XK_Alt_L, XK_p, "", 0, 0},
        {"ctrl+p", XK_Control_L, XK_p, "", 0, 0},
        {"alt+m", XK_Alt_L, XK_m, "", 1, 0},
        {"alt+b", XK_Alt_L, XK_b, "", 0, 0},
        {"ctrl+b", XK_Control_L, XK_b, "", 0, 1},
        {"b", 0, XK_b, "keyboard_b\n", 0, 0},
        {"alt+q", XK_Alt_L, XK_q, "", 0, 0},
        {"ctrl+q", XK_Control_L, XK_q, "", 0, 0},
        {"alt+Escape", XK_Alt_L, XK_Escape, "", 0, 0},
        {"ctrl+Escape", XK_Control_L, XK_Escape, "", 0, 0},
    };
    for (const Case &c : cases) {
      const int picks = messages_entry_picked, border = qov_display->border();
      chord(c.modifier, c.key);
      const std::string sent = learned();
      const int switches = qov_display->border() != border;
      if (sent != c.learned || messages_entry_picked - picks != c.picks || switches != c.border_switches)
        std::printf("%s: learned \"%s\", File/Messages picked %d, border switched %d\n", c.name, sent.c_str(),
                    messages_entry_picked - picks, switches);
    }
    if (!qov_display->border()) qov_display->border(1);
    std::printf("still running\n");
    return 0;
  });
  EXPECT_EQ(r.out, "still running\n");
}

namespace {

// The real program with its message window, driven by xdotool: the two windows' ids once shown.
struct chord_session {
  gui_driver::run_folder dir;
  qov_process qov;
  std::string main, messages;

  explicit chord_session(const char *pattern) : dir(pattern), qov(dir, gui_args())
  {
    main = first_shown("Qov 4.5");
    messages = first_shown("Qov Messages");
  }
  static std::vector<std::string> gui_args()
  {
    unsetenv("QOV_MESSAGES");
    return {"-gui"};
  }
  static std::string xdotool(const std::string &words) { return gui_driver::sh("xdotool " + words + " 2>/dev/null"); }
  static std::string first_shown(const std::string &title)
  {
    for (int i = 0; i < 1200; i++) {
      const std::string ids = xdotool("search --onlyvisible --name '^" + title + "$'");
      if (!ids.empty()) return ids.substr(0, ids.find('\n'));
      usleep(100000);
    }
    return std::string();
  }
  bool messages_shown() const
  {
    return xdotool("search --onlyvisible --name '^Qov Messages$'").find(messages) != std::string::npos;
  }
  bool ready() const { return !dir.path.empty() && !main.empty() && !messages.empty(); }
  std::string out() const { return read_file_text(dir / "out.txt"); }
  bool running()
  {
    if (waitpid(qov.pid, nullptr, WNOHANG) == 0) return true;
    qov.pid = -1;
    return false;
  }
};

}  // namespace

// The real program with its message window: the window taken off the screen comes back with Alt+m
// pressed over the view, also after each of Alt+q, Ctrl+q and Alt+Escape there, which leave the
// program running; a plain q there still ends it with status 0.
TEST(ViewChords, AltMOverTheViewShowsTheMessageWindowAndAltQDoesNotEndTheProgram)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  auto xdotool = chord_session::xdotool;
  chord_session session("/tmp/qov_chords_XXXXXX");
  ASSERT_TRUE(session.ready());
  const std::string &main = session.main, &messages = session.messages;
  // The pointer comes from the top row, so that each move is one (a move to where it is waits long).
  auto pointer_on_view = [&] {
    xdotool("mousemove --sync --window " + main + " 600 16");
    xdotool("mousemove --sync --window " + main + " 400 300");
  };
  for (const char *before : {"", "alt+q", "ctrl+q", "alt+Escape"}) {
    xdotool("windowunmap --sync " + messages);
    ASSERT_FALSE(session.messages_shown()) << before;
    xdotool("windowraise " + main);
    pointer_on_view();
    if (*before) xdotool(std::string("key ") + before);
    xdotool("key alt+m");
    bool back = false;
    for (int i = 0; i < 600 && !back && session.running(); i++) {
      back = session.messages_shown();
      if (!back) usleep(100000);
    }
    ASSERT_TRUE(session.running()) << "ended by " << before << "\n" << session.out();
    EXPECT_TRUE(back) << "Alt+m after " << before;
  }
  xdotool("windowunmap --sync " + messages);
  pointer_on_view();
  xdotool("key q");
  EXPECT_EQ(session.qov.wait(120), 0) << session.out();
}

// The real program with its message window, Alt held while m and then Escape are pressed over the
// view (Alt+m shows the message window and gives the Messages button the keyboard focus), or Alt+m
// and then Ctrl+Escape: the program goes on running, and takes the next Alt+m.  The message window
// is moved off the view's part under the pointer, so that the keys go to the main window.  A plain
// Escape over the view still ends the program with status 0.
TEST(ViewChords, AltMThenAltOrCtrlEscapeOverTheViewLeaveTheProgramRunning)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  auto xdotool = chord_session::xdotool;
  chord_session session("/tmp/qov_escape_chords_XXXXXX");
  ASSERT_TRUE(session.ready());
  const std::string &main = session.main, &messages = session.messages;
  // Alt+m with the message window taken off the screen: true once it is back (every key sent
  // before has then been handled), false when the program ended first.
  auto alt_m_heard = [&](const std::string &keys) {
    xdotool("windowunmap --sync " + messages);
    xdotool(keys);
    for (int i = 0; i < 600 && session.running(); i++) {
      if (session.messages_shown()) return true;
      usleep(100000);
    }
    return false;
  };
  // The view's top left part, away from the message window moved to the screen's bottom right.
  xdotool("windowmove --sync " + messages + " 700 520");
  auto pointer_on_view = [&] {
    xdotool("mousemove --sync --window " + main + " 600 16");
    xdotool("mousemove --sync --window " + main + " 150 100");
  };
  struct Case {
    const char *name, *keys;
  } cases[] = {{"Alt+m Alt+Escape", "keydown alt key m key Escape keyup alt"},
               {"Alt+m Ctrl+Escape", "keydown alt key m keyup alt keydown ctrl key Escape keyup ctrl"}};
  for (const Case &c : cases) {
    xdotool("windowraise " + main);
    pointer_on_view();
    ASSERT_TRUE(alt_m_heard(c.keys)) << c.name << " ended the program\n" << session.out();
    EXPECT_TRUE(alt_m_heard("key alt+m")) << "after " << c.name << "\n" << session.out();
  }
  xdotool("windowunmap --sync " + messages);
  pointer_on_view();
  xdotool("key Escape");
  EXPECT_EQ(session.qov.wait(120), 0) << session.out();
}

// A window made smaller than its least size (as a server without a window manager lets a program
// do) is given that size back in each direction it was too small, and a larger size is kept.  At
// each size every control around the view is shown whole inside the window, apart from every other
// one, and the menu titles end before the program's picture.
TEST(MainWindowSize, TooSmallIsGivenTheLeastSizeWhereEveryControlIsWhole)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([&]() -> int {
    // The window built while the log goes to a message window, so that it has its "Messages" button.
    int link[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, link) != 0) return 4;
    gui_messages_attach(link[0]);
    if (!panel_clicks::start_interface()) return 3;
    std::printf("@@");
    activate_normal();  // the clipping-plane slider, shown in clipping mode, counts too
    const int lw = gui_display::least_w(), lh = gui_display::least_h();
    struct Case {
      int w, h;
    } cases[] = {{200, 200}, {280, 600}, {800, 300}, {lw - 1, lh - 1}, {600, 500}, {lw, lh}};
    for (const Case &c : cases) {
      const int ew = std::max(c.w, lw), eh = std::max(c.h, lh);
      XResizeWindow(fl_display, fl_xid(qov_display), c.w, c.h);
      auto size_is = [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(fl_display, fl_xid(qov_display), &a) && a.width == ew && a.height == eh &&
               qov_display->w() == ew && qov_display->h() == eh;
      };
      if (!popup_waits::pump_until(size_is, 60.0)) {
        std::printf("%d x %d: not %d x %d but %d x %d\n", c.w, c.h, ew, eh, qov_display->w(), qov_display->h());
        continue;
      }
      // The controls: every shown widget that is not a group, the view or the view's frame.
      std::vector<Fl_Widget *> controls;
      const Fl_Widget *messages = nullptr;
      std::vector<Fl_Group *> groups = {qov_display};
      while (!groups.empty()) {
        Fl_Group *g = groups.back();
        groups.pop_back();
        for (int i = 0; i < g->children(); i++) {
          Fl_Widget *w = g->child(i);
          if (!w->visible()) continue;
          if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w)) {
            if (inner != (Fl_Group *)ogl_win) groups.push_back(inner);
          } else if (w->box() != FL_DOWN_FRAME) {
            controls.push_back(w);
            if (w->label() && std::string(w->label()) == "Messages") messages = w;
          }
        }
      }
      for (size_t i = 0; i < controls.size(); i++) {
        const Fl_Widget *a = controls[i];
        const char *name = a->tooltip() ? a->tooltip() : a->label() ? a->label() : "a control";
        if (a->x() < 0 || a->y() < 0 || a->x() + a->w() > ew || a->y() + a->h() > eh || a->w() < 10 || a->h() < 10)
          std::printf("%d x %d: %s at %d,%d %dx%d\n", ew, eh, name, a->x(), a->y(), a->w(), a->h());
        for (size_t j = i + 1; j < controls.size(); j++) {
          const Fl_Widget *b = controls[j];
          if (a->x() < b->x() + b->w() && b->x() < a->x() + a->w() && a->y() < b->y() + b->h() && b->y() < a->y() + a->h())
            std::printf("%d x %d: %s overlaps %s\n", ew, eh, name, b->tooltip() ? b->tooltip() : "a control");
        }
      }
      Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
      int titles_end = bar->x() + 6;
      for (const Fl_Menu_Item *m = bar->menu(); m && m->text; m = m->next()) titles_end += m->measure(nullptr, bar) + 16;
      if (titles_end > bar->x() + bar->w() || titles_end > ew - gui_display::b())
        std::printf("%d x %d: menu titles end at %d\n", ew, eh, titles_end);
      // The "Messages" button is there, right of the titles; the zoom slider keeps a length where a
      // drag moves the zoom in steps a hand can set (at least half its length at the start size).
      if (!messages)
        std::printf("%d x %d: no Messages button\n", ew, eh);
      else if (messages->x() < titles_end)
        std::printf("%d x %d: Messages button over the menu titles\n", ew, eh);
      if (gui_zoom_slider()->h() < 100) std::printf("%d x %d: zoom slider %d long\n", ew, eh, gui_zoom_slider()->h());
    }
    std::printf("checked\n");
    panel_clicks::leave_interface();
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.out;
  r.out = r.out.substr(r.out.find("@@") + 2);
  EXPECT_EQ(r.out, "checked\n");
}

// Each example run from Macros / Run (picked with the keys, named in the selector) writes its files
// and leaves the session open: the main window still shown, the program taking the next example.
// The docking runs at low orders, set beforehand, without the disc cache.
TEST(DesktopExamples, RunFromTheMacrosMenuLeaveTheSessionOpen)
{
  use_built_stride();
  RUN_PANEL_CHILD({
    for (const char *v : {"QOV_PDB", "QOV_MACROS", "QOV_COLOURS"}) unsetenv(v);
    replay("disc_cache 0\ndocking_main_scan 8\ndocking_main_search 10\ndocking_receptor_samples 42\n"
           "docking_ligand_samples 42\ndocking_r12_range 10\ndocking_alpha_samples 16\n");
    struct Case {
      const char *macro, *last_file;
    } cases[] = {{"pictures.mac", "complex_surface.png"}, {"match.mac", "matched0001.pdb"},
                 {"dock.mac", "dock_best.eps"}};
    for (const Case &c : cases) {
      std::string trouble = menu_paths::open_entry("Macros", {"Run"}) ? "" : "no Macros/Run";
      if (trouble.empty()) trouble = menu_paths::answer_selector("Run Macro", c.macro);
      const std::string file = work_dir() + "/" + c.last_file;
      if (trouble.empty() && !popup_waits::pump_until([&] { return file_exists(file); }, 300.0))
        trouble = std::string("no ") + c.last_file;
      pump();
      std::printf("%s: %s, main window %s\n", c.macro, trouble.empty() ? "ran" : trouble.c_str(),
                  popup_waits::viewable(qov_display) ? "shown" : "gone");
    }
    return 0;
  });
  EXPECT_EQ(r.out, "pictures.mac: ran, main window shown\nmatch.mac: ran, main window shown\n"
                   "dock.mac: ran, main window shown\n");
}

// A file saved or printed from the File menu, and a colour file chosen in the molecule panel, leave
// in the log the macro line a batch run would echo for it, with the full name; the file is written.
TEST(DesktopLog, SavesPrintsAndColourFilesLeaveTheirLine)
{
  RUN_PANEL_CHILD({
    for (const char *v : {"QOV_PDB", "QOV_MACROS", "QOV_COLOURS"}) unsetenv(v);
    const std::string examples = std::string(getenv("QOV_ROOT")) + "/examples/";
    replay("open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
           "1AY7_ligand_unbound.pdb\n");
    struct Case {
      std::vector<std::string> entry;
      const char *selector, *file, *line;
    } cases[] = {{{"Save", "Receptor"}, "Save Receptor", "r.pdb", "save_receptor"},
                 {{"Save", "Ligand"}, "Save Ligand", "l.pdb", "save_ligand"},
                 {{"Save", "Both"}, "Save Both", "b.pdb", "save_both"},
                 {{"Print", "PNG"}, "Print PNG", "p.png", "print_png"}};
    for (const Case &c : cases) {
      output().clear();
      std::string trouble = menu_paths::open_entry("File", c.entry) ? "" : "no menu entry";
      if (trouble.empty()) trouble = menu_paths::answer_selector(c.selector, c.file);
      const std::string path = work_dir() + "/" + c.file, line = std::string(">> ") + c.line + " " + path + "\n";
      if (trouble.empty() && output().compare(0, line.size(), line) != 0) trouble = "log begins: " + output();
      if (trouble.empty() && !file_exists(path)) trouble = "nothing written";
      std::printf("%s: %s\n", c.selector, trouble.empty() ? "logged" : trouble.c_str());
    }
    output().clear();
    Fl_Window *panel = menu_paths::open_entry("Controls", {"Molecule"}) ? panel_up("Molecule Control") : nullptr;
    Fl_Choice *colour_by = panel ? (Fl_Choice *)find_widget(panel, "Colour By") : nullptr;
    int item = -1;
    for (int i = 0; colour_by && i < colour_by->size(); i++)
      if (colour_by->menu()[i].label() && std::string(colour_by->menu()[i].label()) == "Colour File") item = i;
    std::string trouble = item >= 0 && choose(panel, "Colour By", item) ? "" : "no Colour File choice";
    if (trouble.empty()) trouble = menu_paths::answer_selector("Molecule Colours", "interface.col");
    const std::string lines = ">> set_colour_file " + examples + "interface.col\n>> molecule_colour_id -3\n";
    if (trouble.empty() && output().find(lines) == std::string::npos) trouble = "log: " + output();
    std::printf("Molecule Colours: %s\n", trouble.empty() ? "logged" : trouble.c_str());
    return 0;
  });
  EXPECT_EQ(r.out, "Save Receptor: logged\nSave Ligand: logged\nSave Both: logged\nPrint PNG: logged\n"
                   "Molecule Colours: logged\n");
}

// The menu entries that open or close a shape or molecules, the Save Range form and the Docking and
// Matching panels' Activate leave the macro line a batch run echoes, before what the line then
// reports.
TEST(DesktopLog, EntriesFormsAndActivateLeaveTheirLine)
{
  RUN_PANEL_CHILD({
    const std::string examples = std::string(getenv("QOV_ROOT")) + "/examples/";
    replay("open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
           "1AY7_ligand_unbound.pdb\n");
    struct Case {
      const char *title;
      std::vector<std::string> entry;
      const char *panel, *button, *line;
    } cases[] = {{"File", {"Save", "Range"}, "Save Docking Range", "Save", ">> save_range 1 100 ./ dock pdb\n"},
                 {"File", {"Open", "Test"}, nullptr, nullptr, ">> open_test\n"},
                 {"File", {"Open", "Cube"}, nullptr, nullptr, ">> open_cube\n"},
                 {"File", {"Close", "All"}, nullptr, nullptr, ">> close_all\n"},
                 {"Controls", {"Docking"}, "Docking Control", "Activate", ">> activate_docking\n"},
                 {"Controls", {"Matching"}, "Matching Control", "Activate", ">> activate_matching\n"}};
    for (const Case &c : cases) {
      output().clear();
      std::string trouble = menu_paths::open_entry(c.title, c.entry) ? "" : "no menu entry";
      if (trouble.empty() && c.panel) {
        Fl_Window *panel = panel_up(c.panel);
        Fl_Widget *button = panel ? find_widget(panel, c.button) : nullptr;
        Fl_Widget *dismiss = panel ? find_widget(panel, "Dismiss") : nullptr;
        if (button && dismiss) {
          pump();
          output().clear();  // what opening the panel reports
          click_widget(panel, button);
          pump();
          click_widget(panel, dismiss);
          if (!popup_waits::pump_until([panel] { return !popup_waits::viewable(panel); }, 60.0)) trouble = "panel stays";
        } else {
          trouble = "no panel or button";
        }
      }
      const std::string line = c.line;
      if (trouble.empty() && !popup_waits::pump_until([&] { return output().size() >= line.size(); }, 60.0))
        trouble = "nothing logged";
      if (trouble.empty() && output().compare(0, line.size(), line) != 0) trouble = "log begins: " + output();
      std::printf("%s: %s\n", c.entry.back().c_str(), trouble.empty() ? "logged" : trouble.c_str());
      pump();
    }
    return 0;
  });
  EXPECT_EQ(r.out, "Range: logged\nTest: logged\nCube: logged\nAll: logged\nDocking: logged\nMatching: logged\n");
}

// File / Print / Pipe opens its selector in a folder that exists, and a program named there without
// a folder is found along PATH: it gets the pair's PDB text, and the log has the line as typed.
TEST(DesktopPipe, ProgramNamedWithoutAFolderIsFoundAlongPath)
{
  RUN_PANEL_CHILD({
    unsetenv("QOV_PIPES");
    const std::string examples = std::string(getenv("QOV_ROOT")) + "/examples/";
    const std::string tools = work_dir() + "/tools", piped = work_dir() + "/piped.pdb";
    mkdir(tools.c_str(), 0755);
    {
      FILE *f = std::fopen((tools + "/qov_pipe_probe").c_str(), "w");
      if (!f) return 4;
      std::fprintf(f, "#!/bin/sh\ncat > '%s.part' && mv '%s.part' '%s'\n", piped.c_str(), piped.c_str(), piped.c_str());
      std::fclose(f);
      chmod((tools + "/qov_pipe_probe").c_str(), 0755);
    }
    setenv("PATH", (tools + ":" + getenv("PATH")).c_str(), 1);
    replay("open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
           "1AY7_ligand_unbound.pdb\n");
    output().clear();
    std::string trouble = menu_paths::open_entry("File", {"Print", "Pipe"}) ? "" : "no menu entry";
    Fl_Window *fsb = gui_fsb_window();
    Fl_Input *path = fsb ? (Fl_Input *)find_widget(fsb, "Path") : nullptr;
    if (trouble.empty() && !popup_waits::pump_until([&] { return fsb && popup_waits::viewable(fsb); }, 60.0))
      trouble = "no selector";
    struct stat st;
    if (trouble.empty() && !(path && stat(path->value(), &st) == 0 && S_ISDIR(st.st_mode)))
      trouble = std::string("selector in ") + (path ? path->value() : "no Path");
    if (trouble.empty()) trouble = menu_paths::answer_selector("Pipe", "qov_pipe_probe");
    if (trouble.empty() && !popup_waits::pump_until([&] { return file_exists(piped); }, 60.0))
      trouble = "nothing piped; log: " + output();
    if (trouble.empty() && read_file_text(piped).find("ATOM  ") == std::string::npos) trouble = "no atoms piped";
    const std::string line = ">> pipe_both qov_pipe_probe\n";
    if (trouble.empty() && output().compare(0, line.size(), line) != 0)
      trouble = "log begins: " + output();
    std::printf("%s\n", trouble.empty() ? "piped" : trouble.c_str());
    return 0;
  });
  EXPECT_EQ(r.out, "piped\n");
}

namespace {

// The pair drawn with the "Surface" and "Cartoons" tool buttons on, clicked as a user clicks them;
// then, when a new ligand is given, that ligand opened and "Home" clicked.  The picture printed.
void home_picture(const std::string &receptor, const std::string &ligand, const std::string &new_ligand,
                  const std::string &picture)
{
  replay("open_receptor " + receptor + "\nopen_ligand " + ligand + "\ndisplay_score 0\ndisplay_axes 0\n");
  for (const char *tool : {"Surface", "Cartoons"}) click_widget(qov_display, gui_tool_button(tool));
  pump();
  if (!new_ligand.empty()) {
    replay("open_ligand " + new_ligand + "\n");
    pump();
    click_widget(qov_display, gui_tool_button("Home"));
    pump();
  }
  replay("print_png " + picture + "\n");
}

}  // namespace

// In the window, with solid surfaces and cartoons on, a new ligand opened and Home clicked show the
// scene as the receptor and the new ligand opened from the start show it, pixel for pixel: the
// receptor's cartoon stands with its atoms inside its surface, and nothing touches the view's edges.
TEST(DesktopHome, AfterANewLigandHomeShowsTheSceneAsOpenedAfresh)
{
  const std::string receptor = bm5_file("7CEI_r_u.pdb"), new_ligand = bm5_file("7CEI_l_u.pdb");
  if (receptor.empty() || new_ligand.empty()) GTEST_SKIP() << "no 7CEI pair in " << bm5_place();
  static temp_dir pictures;
  static std::string r_file, l_file;
  r_file = receptor;
  l_file = new_ligand;
  {
    RUN_PANEL_CHILD({
      use_built_stride();
      home_picture(r_file, QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb", l_file, pictures / "home.png");
    });
  }
  {
    RUN_PANEL_CHILD({
      use_built_stride();
      home_picture(r_file, l_file, "", pictures / "fresh.png");
    });
  }
  const decoded home = read_png(pictures / "home.png"), fresh = read_png(pictures / "fresh.png");
  ASSERT_GT(home.width, 0);
  ASSERT_EQ(home.width, fresh.width);
  ASSERT_EQ(home.height, fresh.height);
  long differ = 0;
  for (int y = 0; y < home.height; y++)
    for (int x = 0; x < home.width; x++) differ += std::memcmp(home.at(x, y), fresh.at(x, y), 3) != 0;
  EXPECT_EQ(differ, 0) << "pixels of " << home.width << " x " << home.height;
  const footprint f = footprint_of(home);
  EXPECT_GT(f.left, 0);
  EXPECT_GT(f.top, 0);
  EXPECT_LT(f.right, home.width - 1);
  EXPECT_LT(f.bottom, home.height - 1);
}
