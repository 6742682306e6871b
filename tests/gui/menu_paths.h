// Test helper: main-menu entries named by their labels, opened with real clicks and keys, and the
// file selector they open answered by typing a name into its "File" and pressing "OK", as a user
// does; each window awaited until the server shows it.
#ifndef QOV_TESTS_GUI_MENU_PATHS_H
#define QOV_TESTS_GUI_MENU_PATHS_H

#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>

#include <string>
#include <vector>

#include "gui/qov_selector.h"
#include "tests/gui/panel_clicks.h"

namespace menu_paths {

// The entry indices along `names` under a title of the menu bar, as menu_by_keys takes them; empty
// when an entry is missing.
inline std::vector<int> entry_path(const char *title, const std::vector<std::string> &names)
{
  const Fl_Menu_Item *level = ((Fl_Menu_Bar *)gui_menu_bar())->menu();
  std::vector<int> path;
  for (; level->text && std::string(level->text) != title; level = level->next()) {
  }
  if (!level->text) return path;
  level++;
  for (const std::string &name : names) {
    int k = 0;
    const Fl_Menu_Item *item = level;
    for (; item->text && name != item->text; item = item->next()) k++;
    if (!item->text) return {};
    path.push_back(k);
    level = item + 1;
  }
  return path;
}

// The entry opened with the keys; whether its menu came and went.
inline bool open_entry(const char *title, const std::vector<std::string> &names)
{
  const std::vector<int> path = entry_path(title, names);
  return !path.empty() && panel_clicks::menu_by_keys(title, path);
}

// The shown file selector, which must carry this title: `name` typed into its emptied "File" and
// "OK" pressed.  "" when done, else what went wrong.
inline std::string answer_selector(const char *title, const std::string &name, double seconds = 60.0)
{
  using namespace panel_clicks;
  Fl_Window *fsb = gui_fsb_window();
  if (!fsb || !popup_waits::pump_until([fsb] { return popup_waits::viewable(fsb); }, seconds))
    return "no selector";
  if (!fsb->label() || std::string(fsb->label()) != title) return "selector titled " + std::string(fsb->label());
  Fl_Input *file = (Fl_Input *)find_widget(fsb, "File");
  Fl_Widget *ok = find_widget(fsb, "OK");
  if (!file || !ok) return "no File or OK";
  click_widget(fsb, file);
  key(XK_End);
  for (int i = 0, n = file->size(); i < n; i++) key(XK_BackSpace);
  type_text(name);
  if (std::string(file->value()) != name) return "File shows " + std::string(file->value());
  click_widget(fsb, ok);
  pump();
  return "";
}

}  // namespace menu_paths

#endif
