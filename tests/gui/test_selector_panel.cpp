// The file selector's panel on a private X server, used as a user would: real clicks and keys through
// the XTest extension on its list, inputs and buttons.  Each case runs in a child of its own (the
// panel lasts for the process) in a folder with a few files and a subfolder.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/qov_gui.h"
#include "gui/qov_selector.h"
#include "runtime/qov_logger.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace {

std::string output;  // messages, and one line per callback: "action|name|panel shown"
void capture(const char *text) { output += text; }

void chosen_cb(const char *action, const char *name)
{
  output += std::string(action) + "|" + name + "|" + (gui_fsb_window()->shown() ? "shown" : "hidden") + "\n";
}

void pump()
{
  XSync(fl_display, False);
  for (int i = 0; i < 6; i++) {
    Fl::wait(0.02);
    XSync(fl_display, False);
  }
}

Fl_Widget *find(Fl_Group *g, const char *label)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (w->label() && strcmp(w->label(), label) == 0) return w;
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w)) {
      if (Fl_Widget *found = find(inner, label)) return found;
    }
  }
  return nullptr;
}

Fl_File_Browser *list_of(Fl_Group *g)
{
  for (int i = 0; i < g->children(); i++) {
    if (Fl_File_Browser *b = dynamic_cast<Fl_File_Browser *>(g->child(i))) return b;
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(g->child(i)))
      if (Fl_File_Browser *b = list_of(inner)) return b;
  }
  return nullptr;
}

Fl_Window *panel() { return gui_fsb_window(); }
Fl_Input *input(const char *label) { return (Fl_Input *)find(panel(), label); }

void click_at(int x, int y, int times = 1)
{
  XTestFakeMotionEvent(fl_display, fl_screen, panel()->x() + x, panel()->y() + y, 0);
  pump();
  for (int i = 0; i < times; i++) {
    XTestFakeButtonEvent(fl_display, 1, True, 0);
    XTestFakeButtonEvent(fl_display, 1, False, 0);
  }
  pump();
}

void click(Fl_Widget *w) { click_at(w->x() + w->w() / 2, w->y() + w->h() / 2); }

void key(KeySym sym, bool shift = false)
{
  KeyCode shift_code = XKeysymToKeycode(fl_display, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(fl_display, shift_code, True, 0);
  KeyCode code = XKeysymToKeycode(fl_display, sym);
  XTestFakeKeyEvent(fl_display, code, True, 0);
  XTestFakeKeyEvent(fl_display, code, False, 0);
  if (shift) XTestFakeKeyEvent(fl_display, shift_code, False, 0);
}

// Clicks into the input and types the text over what it holds (the old text selected with
// Shift+Home, so the input never passes through empty), then Enter when asked.  An empty text
// empties the input with BackSpace.
void type_into(const char *label, const std::string &text, bool enter)
{
  Fl_Input *in = input(label);
  click(in);
  key(XK_End);
  if (text.empty()) {
    for (int i = 0, n = in->size(); i < n; i++) key(XK_BackSpace);
  } else {
    key(XK_Home, true);
  }
  pump();
  for (char c : text) {
    KeySym sym = (KeySym)(unsigned char)c;
    KeyCode code = XKeysymToKeycode(fl_display, sym);
    key(sym, XkbKeycodeToKeysym(fl_display, code, 0, 0) != sym);
    if (text.size() < 100) pump();
  }
  if (enter) key(XK_Return);
  pump();
}

// Clicks (or double-clicks) the list line with this text.
bool choose(const std::string &line, int times)
{
  Fl_File_Browser *list = list_of(panel());
  for (int i = 1; i <= list->size(); i++) {
    if (!list->text(i) || line != list->text(i)) continue;
    // Lines are one font height and a 2-pixel selection border each (the list holds no icons).
    fl_font(list->textfont(), list->textsize());
    const int height = fl_height() + 2;
    if (i * height > list->h() - 2 * Fl::box_dh(list->box())) return false;
    // Successive single clicks land apart, so that they never count as a double click.
    static int shift = 0;
    shift = (shift + 12) % 120;
    click_at(list->x() + 30 + (times == 1 ? shift : 0), list->y() + Fl::box_dy(list->box()) + (i - 1) * height + height / 2,
             times);
    if (list->value() != i) printf("clicked line %d (%s), wanted %d (%s); top %d; lines %d\n", list->value(),
                                   list->value() ? list->text(list->value()) : "", i, line.c_str(), list->topline(), list->size());
    return true;
  }
  return false;
}

std::vector<std::string> lines()
{
  std::vector<std::string> all;
  Fl_File_Browser *list = list_of(panel());
  for (int i = 1; i <= list->size(); i++) all.push_back(list->text(i) ? list->text(i) : "");
  return all;
}

bool listed(const std::string &line)
{
  for (const std::string &l : lines())
    if (l == line) return true;
  return false;
}

char directory[GUI_FSB_NAME_MAX + 1];
char pattern[GUI_FSB_NAME_MAX + 1];

// In a child: a folder with a.pdb, b.pdb, c.txt and sub/d.pdb as the working directory, the panel
// opened on an empty directory buffer with "*.pdb".
template <class Body>
child_result with_panel(Body body)
{
  // The server belongs to the test process (a child leaves through _exit, which would leave it
  // running).
  if (!shared_xvfb().ok()) return child_result{77, "no X server"};
  return run_in_child([&body] {
    char dir[] = "/tmp/qov_selector_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 76;
    for (const char *f : {"a.pdb", "b.pdb", "c.txt"}) std::ofstream(f) << "x\n";
    std::filesystem::create_directory("sub");
    std::ofstream("sub/d.pdb") << "x\n";
    fl_open_display();
    gui_register_hooks();
    qov_logger_callback(capture);
    directory[0] = '\0';
    strcpy(pattern, "*.pdb");
    gui_create_fsb("Open Receptor", directory, pattern, chosen_cb);
    pump();
    int failures = body(std::string(dir));
    std::filesystem::remove_all(dir);
    return failures;
  });
}

#define CHECK(cond)                                    \
  do {                                                 \
    if (!(cond)) {                                     \
      printf("failed: %s (line %d)\n", #cond, __LINE__); \
      failures++;                                      \
    }                                                  \
  } while (0)

}  // namespace

// Opening with an empty directory starts in the working directory and leaves it in the caller's
// buffer; a single click fills "File" only, a double click opens (the panel closes first).
TEST(SelectorPanel, StartsInTheWorkingDirectoryAndOpensOnDoubleClick)
{
  child_result r = with_panel([](const std::string &dir) {
    int failures = 0;
    CHECK(std::string(directory) == dir);
    CHECK(std::string(input("Path")->value()) == dir);
    CHECK(lines().size() == 4);  // "../", "sub/", "a.pdb", "b.pdb"
    if (failures) for (const std::string &l : lines()) printf("[%s]", l.c_str());
    CHECK(listed("a.pdb") && listed("b.pdb") && listed("sub/") && !listed("c.txt"));
    CHECK(choose("b.pdb", 1));
    CHECK(std::string(input("File")->value()) == dir + "/b.pdb");
    CHECK(output.empty());
    CHECK(choose("a.pdb", 2));
    CHECK(output == "Open Receptor|" + dir + "/a.pdb|hidden\n");
    return failures;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

// Clearing "Filter" lists every file ("*"); clearing "Path" lists the working directory (".");
// choosing a folder moves into it and "../" back out, each time emptying "File".
TEST(SelectorPanel, FilterPathAndFoldersRefillTheList)
{
  child_result r = with_panel([](const std::string &dir) {
    int failures = 0;
    type_into("Filter", "", false);
    CHECK(std::string(pattern) == "*");
    CHECK(listed("c.txt"));
    type_into("Path", "", false);
    CHECK(std::string(directory) == ".");
    CHECK(std::string(input("Path")->value()) == ".");
    CHECK(listed("c.txt") && listed("sub/"));
    type_into("Path", dir, false);
    CHECK(choose("c.txt", 1));
    CHECK(choose("sub/", 1));
    CHECK(std::string(directory) == dir + "/sub/");
    if (failures) printf("directory [%s] file [%s]\n", directory, input("File")->value());
    CHECK(std::string(input("Path")->value()) == directory);
    CHECK(std::string(input("File")->value()).empty());
    CHECK(listed("d.pdb") && !listed("a.pdb"));
    CHECK(choose("../", 1));
    CHECK(std::string(directory) == dir);
    CHECK(listed("a.pdb"));
    CHECK(output.empty());
    if (failures) printf("%s", output.c_str());
    return failures;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

// "Keep Panel Visible" on: two names typed one after the other reach the callback with the panel
// open; a second request retitles and refills it; a typed name over 256 characters is refused.
TEST(SelectorPanel, StickyPanelServesTwoChoicesAndLongNamesAreRefused)
{
  child_result r = with_panel([](const std::string &dir) {
    int failures = 0;
    click(find(panel(), "Keep Panel Visible"));
    CHECK(gui_kept()->sticky_fsb == 1);
    type_into("File", "first.pdb", true);
    type_into("File", "/elsewhere/second.pdb", true);
    CHECK(output == "Open Receptor|" + dir + "/first.pdb|shown\nOpen Receptor|/elsewhere/second.pdb|shown\n");
    output.clear();

    static char log_dir[GUI_FSB_NAME_MAX + 1] = "/tmp", log_pat[GUI_FSB_NAME_MAX + 1] = "*.log";
    gui_create_fsb("Save Messages", log_dir, log_pat, chosen_cb);
    pump();
    CHECK(std::string(panel()->label()) == "Save Messages");
    CHECK(std::string(input("Filter")->value()) == "*.log");
    CHECK(std::string(input("Path")->value()) == "/tmp");

    type_into("File", std::string(300, 'n'), true);
    CHECK(output == "*Error* Name too long (over 256 characters): not used.\n");
    output.clear();
    type_into("File", "/" + std::string(255, 'n'), true);  // 256: taken as typed
    CHECK(output == "Save Messages|/" + std::string(255, 'n') + "|shown\n");
    if (failures) printf("%s", output.c_str());
    return failures;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

// The file opened is the one the panel shows: a folder typed into "Path" relative to the working
// directory or from the root (after emptying the text, as a user does, so that the "." it then
// shows is typed over), a file of the list taken by a single click and "OK".  "File" shows the
// file's name from the root, and the callback gets that name, which names an existing file.
TEST(SelectorPanel, TypedFolderAndASingleClickOpenTheFileShown)
{
  child_result r = with_panel([](const std::string &dir) {
    int failures = 0;
    std::filesystem::create_directories("sub/deeper");
    std::ofstream("sub/deeper/e.pdb") << "x\n";
    struct Case {
      std::string typed;  // into the emptied "Path", key by key
      const char *line;   // clicked once in the list
      std::string opened;
    } cases[] = {
        {"sub", "d.pdb", dir + "/sub/d.pdb"},
        {"./sub/deeper", "e.pdb", dir + "/sub/deeper/e.pdb"},
        {dir + "/sub", "d.pdb", dir + "/sub/d.pdb"},
        {dir + "/sub/deeper/", "e.pdb", dir + "/sub/deeper/e.pdb"},
        {".", "a.pdb", dir + "/a.pdb"},
    };
    for (const Case &c : cases) {
      output.clear();
      gui_create_fsb("Open Receptor", directory, pattern, chosen_cb);
      pump();
      type_into("Path", "", false);
      for (char ch : c.typed) {
        const KeySym sym = (KeySym)(unsigned char)ch;
        key(sym, XkbKeycodeToKeysym(fl_display, XKeysymToKeycode(fl_display, sym), 0, 0) != sym);
        XSync(fl_display, False);  // each key handled before the next is sent
        Fl::wait(0.0);
      }
      pump();
      CHECK(std::string(input("Path")->value()) == c.typed);
      CHECK(choose(c.line, 1));
      CHECK(std::string(input("File")->value()) == c.opened);
      click(find(panel(), "OK"));
      CHECK(output == "Open Receptor|" + c.opened + "|hidden\n");
      CHECK(std::filesystem::is_regular_file(c.opened));
      if (failures) printf("typed [%s]: path [%s] file [%s] opened [%s]\n", c.typed.c_str(), input("Path")->value(),
                           input("File")->value(), output.c_str());
    }
    // The folder typed over the old text, then a single click and "OK"; a name typed into "File"
    // is taken in the folder typed into "Path".
    output.clear();
    gui_create_fsb("Open Receptor", directory, pattern, chosen_cb);
    pump();
    type_into("Path", "sub", false);
    CHECK(choose("d.pdb", 1));
    click(find(panel(), "OK"));
    CHECK(output == "Open Receptor|" + dir + "/sub/d.pdb|hidden\n");
    output.clear();
    gui_create_fsb("Open Receptor", directory, pattern, chosen_cb);
    pump();
    type_into("Path", "sub/deeper", false);
    type_into("File", "e.pdb", true);
    CHECK(output == "Open Receptor|" + dir + "/sub/deeper/e.pdb|hidden\n");
    return failures;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

namespace {

// The panel's status line: the box below the list that holds a text, or null.
Fl_Box *status_shown(Fl_Group *g)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w)) {
      if (Fl_Box *found = status_shown(inner)) return found;
    } else if (Fl_Box *b = dynamic_cast<Fl_Box *>(w)) {
      if (b->label() && *b->label()) return b;
    }
  }
  return nullptr;
}

std::string status_text()
{
  Fl_Box *b = status_shown(panel());
  return b ? b->label() : "";
}

// Whether the status line lies inside the window, below the "File" row, where the user sees it.
bool status_in_sight()
{
  Fl_Box *b = status_shown(panel());
  return b && b->visible() && b->y() > input("File")->y() && b->y() + b->h() <= panel()->h() && b->x() >= 0 &&
         b->x() + b->w() <= panel()->w();
}

}  // namespace

// A "Path" typed key by key names no directory while it is being typed, then one: each name that is
// not a directory empties the list and the status line says why; a directory lists again and the
// line goes.  A file named as the path and a directory that cannot be read are told apart.  The
// message window hears nothing of it.
TEST(SelectorPanel, APathThatIsNoDirectoryEmptiesTheListAndSaysSo)
{
  child_result r = with_panel([](const std::string &dir) {
    int failures = 0;
    std::filesystem::create_directory("locked");
    std::filesystem::permissions("locked", std::filesystem::perms::none);
    const bool locked_readable = access("locked", R_OK) == 0;  // as root it still is
    struct Case {
      std::string typed, status;
      bool listed;  // the list holds "a.pdb"
    } cases[] = {
        {dir + "/nowhere", "Directory " + dir + "/nowhere does not exist.", false},
        {dir, "", true},
        {"sub/d.pdb", "sub/d.pdb is not a directory.", false},
        {"no/such", "Directory no/such does not exist.", false},
        {".", "", true},
        {"locked", locked_readable ? "" : "Directory locked cannot be read.", false},
    };
    for (const Case &c : cases) {
      type_into("Path", c.typed, false);
      CHECK(std::string(input("Path")->value()) == c.typed);
      CHECK(status_text() == c.status);
      CHECK(c.status.empty() || status_in_sight());
      CHECK(listed("a.pdb") == c.listed);
      if (!c.listed) CHECK(lines().empty() || locked_readable);
      if (failures)
        printf("typed [%s]: status [%s], %d lines\n", c.typed.c_str(), status_text().c_str(), (int)lines().size());
    }
    // A file typed into "File" is taken in the directory "Path" shows, which the callback may refuse.
    type_into("Path", "no/such", false);
    type_into("File", "x.pdb", true);
    CHECK(output == "Open Receptor|" + dir + "/no/such/x.pdb|hidden\n");
    std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
    return failures;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

// A FIFO (named pipe), which no program writes, is not listed, and typed into "File", directly or
// through a link, it is not handed on: the callback is not called (its open would wait for a writer
// and hold the window), the panel stays with the reason on its status line and in the messages, and
// the next file opens as before.  A socket is not listed either; plain files beside them are, one
// with a long name too.
TEST(SelectorPanel, AFifoIsNeitherListedNorHandedOn)
{
  child_result r = with_panel([](const std::string &dir) {
    int failures = 0;
    CHECK(mkfifo("f.pdb", 0600) == 0);
    CHECK(symlink("f.pdb", "link.pdb") == 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un name = {};
    name.sun_family = AF_UNIX;
    snprintf(name.sun_path, sizeof name.sun_path, "%s/s.pdb", dir.c_str());
    CHECK(sock >= 0 && bind(sock, (sockaddr *)&name, sizeof name) == 0);
    // A name that, joined to the folder, is over the length rule is listed without a word.
    const std::string long_name = std::string(250, 'l') + ".pdb";
    std::ofstream(long_name) << "x\n";
    output.clear();
    type_into("Filter", "*", false);
    CHECK(listed("a.pdb") && listed("c.txt") && listed(long_name));
    CHECK(!listed("f.pdb") && !listed("link.pdb") && !listed("s.pdb"));
    CHECK(output.empty());
    if (failures) for (const std::string &l : lines()) printf("[%s]", l.c_str());
    struct Case {
      const char *typed, *shown;
    } cases[] = {
        {"f.pdb", "f.pdb"},
        {"link.pdb", "link.pdb"},
    };
    for (const Case &c : cases) {
      output.clear();
      type_into("File", c.typed, true);
      const std::string why = dir + "/" + c.typed + " is a FIFO (named pipe): the window does not wait for a program at "
                                                    "its other end; not used.\n";
      CHECK(output == "*Error* " + why);
      CHECK(status_text() == std::string(c.shown) + " is a FIFO (named pipe): not used.");
      CHECK(panel()->shown());
      if (failures) printf("typed [%s]: [%s] status [%s]\n", c.typed, output.c_str(), status_text().c_str());
    }
    output.clear();
    type_into("File", "a.pdb", true);
    CHECK(output == "Open Receptor|" + dir + "/a.pdb|hidden\n");
    if (sock >= 0) close(sock);
    return failures;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}
