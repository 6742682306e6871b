// The shared file selection panel: one window for the whole run, retitled and refilled for each
// action.  It writes the directory and pattern the user leaves into the caller's buffers, so each
// kind of file reopens where it was last taken, and hands the chosen full name to the caller's
// callback: the file the panel shows, whether the directory was typed from the root or relative to
// the working directory (the list's names are made from the root).  Names over 256 characters are
// refused with a message, never cut into another name.  A "Path" that names no directory it can list
// empties the list and says why on the panel's status line.  A FIFO (named pipe) is neither listed
// nor handed on: opening one waits for another program at its other end, and the window would wait
// with it.  The module owns the panel, the last action, callback and buffers, the directory the list
// shows and the chosen name.
#include "gui/qov_selector.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/filename.H>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_gui.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"

void gui_echo_line(int code, const char *words)
{
  for (int k = 0; k < qov_n_keywords; k++) {
    if (qov_keyword_table[k].code != code) continue;
    std::string line = qov_keyword_table[k].keyword;
    for (char &c : line)
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (words && *words)
      qov_msg(">> %s %s\n", line.c_str(), words);
    else
      qov_msg(">> %s\n", line.c_str());
    return;
  }
}

static const char too_long[] = "Name too long (over 256 characters): not used.\n";

// ---- The text rules ---------------------------------------------------------------------------

static int keep_checked(char *buffer, const std::string &text)
{
  if (text.size() > GUI_FSB_NAME_MAX) {
    qov_err("%s", too_long);
    return 0;
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

int gui_fsb_keep(char *buffer, const char *text) { return keep_checked(buffer, text ? text : ""); }

static bool is_separator(char c) { return c == '/' || c == '\\'; }

int gui_fsb_join(const char *directory, const char *line, char *joined)
{
  std::string dir = directory ? directory : "", leaf = line ? line : "";
  if (leaf == ".." || leaf == "../" || leaf == "..\\" || leaf == ".")
    return keep_checked(joined, qov_catpath(dir.c_str(), leaf.c_str()));
  // The join as qov_catpath makes it, measured first so that its own refusal never comes into play.
  if (dir.size() >= 2 && is_separator(dir.back())) dir.pop_back();
  if (dir.empty() || !is_separator(dir.back())) dir += '/';
  return keep_checked(joined, dir + leaf);
}

int gui_fsb_typed(const char *directory, const char *text, char *chosen)
{
  if (!text || !*text) return 0;
  if (is_separator(text[0])) return keep_checked(chosen, text);
  return keep_checked(chosen, std::string(directory ? directory : "") + qov_fileslash() + text);
}

int gui_fsb_absolute(const char *cwd, const char *directory, char *absolute)
{
  const std::string dir = directory ? directory : "";
  const std::string root = cwd ? cwd : "";
  if ((!dir.empty() && is_separator(dir[0])) || root.empty()) return keep_checked(absolute, dir);
  std::string made = root;
  size_t start = 0;
  while (start <= dir.size()) {
    size_t end = start;
    while (end < dir.size() && !is_separator(dir[end])) end++;
    const std::string part = dir.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!is_separator(made.back())) made += '/';
      made += part;
    }
    start = end + 1;
  }
  return keep_checked(absolute, made);
}

// ---- The panel ----------------------------------------------------------------------------------

static const char *fsb_action = nullptr;
static gui_fsb_callback fsb_callback = nullptr;
static char *fsb_directory = nullptr;
static char *fsb_pattern = nullptr;
static char chosen[GUI_FSB_NAME_MAX + 1];
static bool program_names = false;  // a typed name without a folder is a program's, looked up on PATH
static char listed[GUI_FSB_NAME_MAX + 1];  // the directory the list shows, from the root

static gui_panel *panel = nullptr;
static gui_toggle *sticky_toggle = nullptr;
static gui_input *filter_input = nullptr;
static gui_input *path_input = nullptr;
static gui_browser *file_list = nullptr;
static gui_input *file_input = nullptr;
static gui_action *ok_button = nullptr;
static gui_box *status_line = nullptr;  // why the list is empty, or nothing

Fl_Window *gui_fsb_window(void) { return panel; }

int gui_fsb_sticky(void) { return gui_kept()->sticky_fsb ? 1 : 0; }

void post_fsb_sticky(int on)
{
  if (sticky_toggle && sticky_toggle->value() != (on ? 1 : 0)) sticky_toggle->value(on ? 1 : 0);
}

// Why a directory cannot be listed, as the status line says it ("" when it was listed).
static std::string listing_trouble(const char *typed, const char *absolute, bool loaded)
{
  struct stat st;
  if (stat(absolute, &st) != 0) {
    if (errno == ENOENT) return std::string("Directory ") + typed + " does not exist.";
    return std::string("Directory ") + typed + " cannot be read (" + strerror(errno) + ").";
  }
  if (!S_ISDIR(st.st_mode)) return std::string(typed) + " is not a directory.";
  if (!loaded) return std::string("Directory ") + typed + " cannot be read.";
  return "";
}

static bool waits_when_opened(const char *name)
{
  struct stat st;
  return stat(name, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// FIFOs and sockets, which no action of the window opens, are left out of the list (a name of any
// length is looked at here, without the choice's length rule and its message).
static void drop_unopenable(void)
{
  std::string folder = listed;
  if (folder.empty() || folder.back() != '/') folder += '/';
  for (int line = file_list->size(); line >= 1; line--) {
    const char *text = file_list->text(line);
    if (text && *text && waits_when_opened((folder + text).c_str())) file_list->remove(line);
  }
}

// The list shows the directory buffer's directory; its lines are joined to that directory's name
// from the root, so that the name the list gives opens the file it shows.  A directory that cannot
// be listed leaves the list empty and the reason on the status line.
static void reload(void)
{
  if (!gui_fsb_absolute(qov_cwdname(), fsb_directory, listed)) strcpy(listed, fsb_directory);
  file_list->clear();
  file_list->filter(fsb_pattern);
  const bool loaded = fl_filename_isdir(listed) && file_list->load(listed, fl_numericsort);
  if (loaded) drop_unopenable();
  status_line->copy_label(listing_trouble(fsb_directory, listed, loaded).c_str());
  status_line->redraw();
}

// A chosen FIFO is not handed on (an open of it, for reading or for writing, would hold the window
// until another program opens its other end): the message and the status line say why, and the
// panel stays for another choice.  A program's bare name, looked up on PATH, is not checked here.
static bool refuse_fifo(void)
{
  struct stat st;
  if (!strpbrk(chosen, "/\\") || stat(chosen, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  qov_fifo_refusal(chosen);
  const char *slash = strrchr(chosen, '/');
  status_line->copy_label((std::string(slash ? slash + 1 : chosen) + " is a FIFO (named pipe): not used.").c_str());
  status_line->redraw();
  return true;
}

static void open_action(void)
{
  if (refuse_fifo()) return;
  if (gui_fsb_sticky()) {
    ok_button->deactivate();
    Fl::flush();
    if (fsb_callback) fsb_callback(fsb_action, chosen);
    ok_button->activate();
    Fl::flush();
  } else {
    panel->dismiss();
    if (fsb_callback) fsb_callback(fsb_action, chosen);
  }
}

static void sticky_cb(Fl_Widget *w, void *)
{
  int on = ((Fl_Button *)w)->value() ? 1 : 0;
  qov_update_state(STICKY_FSB, on);
}

static void filter_cb(Fl_Widget *w, void *)
{
  const char *text = ((Fl_Input *)w)->value();
  if (!gui_fsb_keep(fsb_pattern, *text ? text : "*")) return;
  reload();
  file_input->value("");
}

// An emptied "Path" shows "." selected, so that what is typed next replaces it: a directory typed
// from the root after emptying the text reads as typed.
static void path_cb(Fl_Widget *w, void *)
{
  Fl_Input *path = (Fl_Input *)w;
  if (!*path->value()) {
    strcpy(fsb_directory, ".");
    path->value(".");
    path->position(1, 0);
  } else if (!gui_fsb_keep(fsb_directory, path->value())) {
    return;
  }
  reload();
  file_input->value("");
}

static void list_cb(Fl_Widget *, void *)
{
  int line = file_list->value();
  const char *text = line > 0 ? file_list->text(line) : nullptr;
  if (!text || !*text || strcmp(text, "./") == 0) return;
  char joined[GUI_FSB_NAME_MAX + 1];
  if (!gui_fsb_join(listed, text, joined)) return;
  if (fl_filename_isdir(joined)) {
    strcpy(fsb_directory, joined);
    reload();
    path_input->value(fsb_directory);
    file_input->value("");
    return;
  }
  strcpy(chosen, joined);
  file_input->value(chosen);
  if (Fl::event_clicks()) open_action();
}

// A typed name is taken in the directory "Path" shows, named from the root; for a program, a name
// without a folder goes as typed, so that the program is looked for along PATH.
static void file_cb(Fl_Widget *, void *)
{
  const char *typed = file_input->value();
  if (program_names && *typed && !strpbrk(typed, "/\\")) {
    if (gui_fsb_keep(chosen, typed)) open_action();
    return;
  }
  char directory[GUI_FSB_NAME_MAX + 1];
  if (!gui_fsb_absolute(qov_cwdname(), fsb_directory, directory)) return;
  if (!gui_fsb_typed(directory, file_input->value(), chosen)) return;
  open_action();
}

static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

// Built once: margins down both sides, the toggle and the two buttons in fixed groups, a stretch
// between the buttons that takes the bottom row's growth, the status line under them, and the list
// as the resizable part.
static void build_panel(void)
{
  const int height = 500;
  panel = new gui_panel(fsb_action, 320, height);
  Fl_Group *left = new Fl_Group(0, 0, 10, height);
  left->end();
  Fl_Group *right = new Fl_Group(310, 0, 10, height);
  right->end();
  Fl_Group *top = new Fl_Group(10, 0, 300, 25);
  sticky_toggle = new gui_toggle(10, 10, "Keep Panel Visible", gui_fsb_sticky(), sticky_cb);
  top->end();
  top->resizable(nullptr);

  filter_input = new gui_input(40, 30, "Filter", filter_cb);
  filter_input->tooltip("filename pattern");
  filter_input->when(FL_WHEN_CHANGED);
  path_input = new gui_input(40, 65, 270, 25, "Path", path_cb);
  path_input->tooltip("directory pathname");
  path_input->when(FL_WHEN_CHANGED);
  file_list = new gui_browser(10, 100, 300, 300, list_cb);
  file_input = new gui_input(40, 410, 270, 25, "File", file_cb);
  file_input->tooltip("selected filename");
  file_input->when(FL_WHEN_ENTER_KEY_ALWAYS);

  Fl_Group *bottom = new Fl_Group(10, 445, 300, 20);
  Fl_Group *ok_group = new Fl_Group(10, 445, 80, 20);
  ok_button = new gui_action(10, 445, "OK", file_cb);
  ok_group->end();
  Fl_Group *stretch = new Fl_Group(90, 445, 140, 20);
  stretch->end();
  Fl_Group *dismiss_group = new Fl_Group(230, 445, 80, 20);
  new gui_action(230, 445, "Dismiss", dismiss_cb);
  dismiss_group->end();
  bottom->resizable(stretch);
  bottom->end();
  status_line = new gui_box(10, 472, 300, 20, "");
  status_line->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
  panel->resizable(file_list);
  panel->end();
  // The toggle and "Dismiss" stay usable during a job.
  for (Fl_Widget *w : {(Fl_Widget *)filter_input, (Fl_Widget *)path_input, (Fl_Widget *)file_list,
                       (Fl_Widget *)file_input, (Fl_Widget *)ok_button})
    gui_register_block(w);
}

void gui_create_fsb(const char *action_text, char *directory, char *pattern, gui_fsb_callback callback)
{
  program_names = false;
  fsb_action = action_text;
  fsb_callback = callback;
  fsb_directory = directory;
  fsb_pattern = pattern;
  if (!*fsb_directory) gui_fsb_keep(fsb_directory, qov_cwdname());
  if (!panel) build_panel();
  panel->label(fsb_action);
  post_fsb_sticky(gui_fsb_sticky());
  filter_input->value(fsb_pattern);
  path_input->value(fsb_directory);
  file_input->value("");
  reload();
  panel->show();
}

void gui_create_program_fsb(const char *action_text, char *directory, char *pattern, gui_fsb_callback callback)
{
  gui_create_fsb(action_text, directory, pattern, callback);
  program_names = true;
}
