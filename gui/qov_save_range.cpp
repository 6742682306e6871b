// The save-range panel: a range of docking solutions written as PDB files, one per solution or one
// multi-model file.  Its five fields filter every keystroke (a character a field does not allow
// removes itself and everything after it); "Save" checks the directory and sends SAVE_RANGE.  The
// module keeps the panel and each field's last accepted text, which persist for the run; the
// multi-model toggle shows the setting in force.  The state layer names and writes the files.
#include <FL/Fl_Group.H>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_panels.h"
#include "gui/qov_selector.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"

// Each field holds at most this many characters; a longer text is refused, never cut.
enum { text_max = 256 };

enum { FIRST, LAST, PREFIX, EXTENSION, DIRECTORY, FIELDS };

struct field_rule {
  const char *label, *initial, *tooltip;
  bool digits_only;
  const char *refused;  // printable characters the field does not take
};

static const field_rule rules[FIELDS] = {
    {"First Orientation", "1", "solution number (integer)", true, ""},
    {"Last Orientation", "100", "solution number (integer)", true, ""},
    {"Prefix", "dock", "alphanumeric prefix (string)", false, ",./\\?*%"},
    {"Extension", "pdb", "filename extension (string)", false, "./\\?*%"},
    {"Directory", "./", "directory name (string)", false, "?*%"},
};

static gui_panel *panel = nullptr;
static gui_toggle *unify = nullptr;
static gui_input *fields[FIELDS];
static char accepted[FIELDS][text_max + 1];

static bool allowed(int field, char c)
{
  if (rules[field].digits_only) return c >= '0' && c <= '9';
  return c >= '!' && c <= '~' && !strchr(rules[field].refused, c);
}

// After every change: the text is cut before its first character the field does not allow; a
// text that is still too long for its buffer is refused and the last accepted one put back.
static void filter_cb(Fl_Widget *w, void *data)
{
  const int field = (int)(long)data;
  Fl_Input *in = (Fl_Input *)w;
  std::string text = in->value();
  size_t bad = 0;
  while (bad < text.size() && allowed(field, text[bad])) bad++;
  const bool cut = bad < text.size();
  text.resize(bad);
  if (text.size() > text_max) {
    qov_wrn("%s: a text of %d characters is longer than %d: the change was refused.\n",
            rules[field].label, (int)text.size(), (int)text_max);
    in->value(accepted[field]);
    return;
  }
  if (cut) in->value(text.c_str());
  memcpy(accepted[field], text.c_str(), text.size() + 1);
}

// A solution number: its digits in decimal, one with more digits than an int holds counting as
// the largest int.
static int solution_number(const char *text)
{
  errno = 0;
  const long v = strtol(text, nullptr, 10);
  if (errno == ERANGE || v > INT_MAX) return INT_MAX;
  return v < 0 ? 0 : (int)v;
}

static bool is_directory(const char *name)
{
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

static void unify_cb(Fl_Widget *w, void *)
{
  qov_update_state(UNIFY_MODELS, ((Fl_Button *)w)->value() ? 1 : 0);
}

static void save_cb(Fl_Widget *, void *)
{
  const char *first_text = fields[FIRST]->value(), *last_text = fields[LAST]->value();
  const char *prefix = fields[PREFIX]->value(), *extension = fields[EXTENSION]->value();
  const char *directory = fields[DIRECTORY]->value();
  const int n = solution_number(first_text);
  const int first = n > 1 ? n : 1;
  const int m = solution_number(last_text);
  const int last = m > first ? m : first;
  // The line goes to the log whatever comes of it, as every panel's does.
  const std::string words = std::to_string(first) + " " + std::to_string(last) + " " + directory + " " + prefix + " " + extension;
  gui_echo_line(SAVE_RANGE, words.c_str());
  if (!is_directory(directory)) {
    qov_err("Cannot Save: directory %s does not exist.\n", directory);
    return;
  }
  qov_update_state(SAVE_RANGE, first, last, directory, prefix, extension);
}

static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

static void build_panel(void)
{
  const int width = 230;
  panel = new gui_panel("Save Docking Range", width, 234);
  gui_panel::normal();
  // Everything but "Dismiss" rests while a job runs.
  Fl_Group *blockable = new Fl_Group(0, 0, width, 234);
  for (int i = 0; i < FIELDS; i++) {
    fields[i] = new gui_input(rules[i].label, filter_cb);
    fields[i]->user_data((void *)(long)i);
    fields[i]->when(FL_WHEN_CHANGED);
    fields[i]->tooltip(rules[i].tooltip);
    fields[i]->value(rules[i].initial);
    strcpy(accepted[i], rules[i].initial);
  }
  unify = new gui_toggle(gui_panel::dx(), gui_panel::ypos(), " Unified Multi-Model File", 0, unify_cb);
  unify->tooltip("save as: multi-model or multi-file");
  const int y = gui_panel::ypos();
  gui_action *save = new gui_action(gui_panel::dx(), y, "Save", save_cb);
  save->tooltip("save to: <dir>/<prefix>NNNN.<ext>");
  blockable->end();
  gui_register_block(blockable);
  new gui_action(width - gui_panel::dx() - save->w(), y, "Dismiss", dismiss_cb);
  panel->end();
}

void gui_create_save(void)
{
  if (!panel) build_panel();
  gui_follow_save_range();
  panel->show();
}

// The toggle shows the setting in force; the texts are the panel's own.
void gui_follow_save_range(void)
{
  if (panel) unify->show_setting(gs.unify_models);
}
