// The file selectors a newcomer opens first start in the installation's examples and list its files:
// File/Open/Receptor, Ligand and Complex the example PDB files, Macros/Run the example macros, and
// the molecule panel's "Colour By" "Colour File" the example colour file.  The menus and the choice
// are opened with real clicks and keys through XTest on the private X server, and the names are read
// from the selector's list as shown.  A folder typed into a selector's "Path", relative or from the
// root, and a file clicked once in its list open that file.
#include <gtest/gtest.h>

#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "gui/qov_selector.h"
#include "molecules/qov_molecule.h"
#include "tests/gui/menu_paths.h"
#include "tests/gui/panel_clicks.h"

using menu_paths::entry_path;
using namespace panel_clicks;

namespace {

// The files of the installation's examples whose names end in `suffix`.
std::set<std::string> example_files(const std::string &suffix)
{
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(std::string(getenv("QOV_ROOT")) + "/examples")) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.insert(name);
  }
  return names;
}

Fl_File_Browser *list_in(Fl_Group *g)
{
  for (int i = 0; g && i < g->children(); i++) {
    if (Fl_File_Browser *b = dynamic_cast<Fl_File_Browser *>(g->child(i))) return b;
    if (Fl_File_Browser *b = list_in(dynamic_cast<Fl_Group *>(g->child(i)))) return b;
  }
  return nullptr;
}

// The selector once shown with this title; what its list shows (folders left out), "title: a b c"
// with the path it starts on checked against the examples; then dismissed with a click.
std::string listed_and_dismissed(const char *title)
{
  Fl_Window *fsb = gui_fsb_window();
  if (!fsb || !popup_waits::pump_until([fsb] { return popup_waits::viewable(fsb); })) return "no selector";
  std::string text = fsb->label() ? fsb->label() : "";
  if (text != title) return "selector titled " + text;
  const std::string path = ((Fl_Input *)find_widget(fsb, "Path"))->value();
  if (path != std::string(getenv("QOV_ROOT")) + "/examples") text += " on " + path;
  text += ":";
  Fl_File_Browser *list = list_in(fsb);
  for (int i = 1; list && i <= list->size(); i++) {
    const std::string line = list->text(i) ? list->text(i) : "";
    if (!line.empty() && line.back() != '/') text += " " + line;
  }
  Fl_Widget *dismiss = find_widget(fsb, "Dismiss");
  if (dismiss) click_widget(fsb, dismiss);
  popup_waits::pump_until([fsb] { return !fsb->visible(); });
  return text;
}

// Empties the selector's input (BackSpace from its end) and types the text key by key, as a user does.
void retype(Fl_Window *fsb, const char *label, const std::string &text)
{
  Fl_Input *in = (Fl_Input *)find_widget(fsb, label);
  if (!in) return;
  click_widget(fsb, in);
  key(XK_End);
  for (int i = 0, n = in->size(); i < n; i++) key(XK_BackSpace);
  type_text(text);
}

// One click on the list line with this text (the list scrolled to its top).
bool click_line(Fl_Window *fsb, const std::string &line)
{
  Fl_File_Browser *list = list_in(fsb);
  for (int i = 1; list && i <= list->size(); i++) {
    if (!list->text(i) || line != list->text(i)) continue;
    list->topline(1);
    fl_font(list->textfont(), list->textsize());
    const int height = fl_height() + 2;  // a line and its 2-pixel selection border; no icons
    move_to(fsb, list->x() + 30, list->y() + Fl::box_dy(list->box()) + (i - 1) * height + height / 2);
    press(true);
    press(false);
    return list->value() == i;
  }
  return false;
}

// The selector opened from the menu: the folder typed into its emptied "Path", a file of its list
// clicked once, "OK"; what "File" showed.
std::string pick_by_path(const char *title, const std::vector<int> &entry, const char *selector,
                         const std::string &folder, const std::string &file)
{
  if (entry.empty() || !menu_by_keys(title, entry)) return "no menu entry";
  Fl_Window *fsb = gui_fsb_window();
  if (!fsb || !popup_waits::pump_until([fsb] { return popup_waits::viewable(fsb); })) return "no selector";
  if (std::string(fsb->label()) != selector) return "selector titled " + std::string(fsb->label());
  retype(fsb, "Path", folder);
  const std::string path = ((Fl_Input *)find_widget(fsb, "Path"))->value();
  if (path != folder) return "Path shows " + path;
  if (!click_line(fsb, file)) return "no line " + file;
  const std::string shown = ((Fl_Input *)find_widget(fsb, "File"))->value();
  click_widget(fsb, find_widget(fsb, "OK"));
  pump();
  return shown;
}

std::string expected(const char *title, const std::string &suffix)
{
  std::string text = std::string(title) + ":";
  for (const std::string &name : example_files(suffix)) text += " " + name;
  return text;
}

}  // namespace

TEST(ExampleSelectors, OpenRunMacroAndColourFileListTheExamples)
{
  // The examples the selectors are to show are there.
  for (const char *name : {"1AY7_receptor_unbound.pdb", "1AY7_ligand_unbound.pdb", "1AY7_complex.pdb", "dock.mac",
                           "match.mac", "pictures.mac", "interface.col"})
    EXPECT_TRUE(std::filesystem::exists(std::string(getenv("QOV_ROOT")) + "/examples/" + name)) << name;
  RUN_PANEL_CHILD({
    for (const char *v : {"QOV_PDB", "QOV_MACROS", "QOV_COLOURS"}) unsetenv(v);
    struct Menu {
      const char *title;
      std::vector<std::string> entry;
      const char *selector;
    } menus[] = {{"File", {"Open", "Receptor"}, "Open Receptor"},
                 {"File", {"Open", "Ligand"}, "Open Ligand"},
                 {"File", {"Open", "Complex"}, "Open Complex"},
                 {"Macros", {"Run"}, "Run Macro"}};
    for (const Menu &m : menus) {
      const std::vector<int> path = entry_path(m.title, m.entry);
      std::printf("%s\n", path.empty() || !menu_by_keys(m.title, path) ? "no menu entry"
                                                                          : listed_and_dismissed(m.selector).c_str());
    }
    const std::vector<int> molecule = entry_path("Controls", {"Molecule"});
    Fl_Window *panel = !molecule.empty() && menu_by_keys("Controls", molecule) ? panel_up("Molecule Control") : nullptr;
    Fl_Choice *colour_by = panel ? (Fl_Choice *)find_widget(panel, "Colour By") : nullptr;
    int item = -1;
    for (int i = 0; colour_by && i < colour_by->size(); i++)
      if (colour_by->menu()[i].label() && std::string(colour_by->menu()[i].label()) == "Colour File") item = i;
    std::printf("%s\n", item < 0 || !choose(panel, "Colour By", item) ? "no Colour File choice"
                                                                      : listed_and_dismissed("Molecule Colours").c_str());

    // The file opened is the one the selector shows, for a folder typed relative to the working
    // directory and one typed from the root: a macro of a subfolder runs, a PDB file opens.  The
    // molecule panel goes first: it stands over the menu bar's first titles.
    if (panel) panel->hide();
    const std::string dir = panel_clicks::work_dir();
    std::filesystem::create_directories(dir + "/sub");
    write_file_text(dir + "/sub/axes0.mac", "max_docking_solutions 777\n");
    const std::string run = dir + "/data/run";
    std::filesystem::create_directories(run);
    std::filesystem::copy_file(std::string(getenv("QOV_ROOT")) + "/examples/1AY7_ligand_unbound.pdb",
                               run + "/ligand.pdb");
    output().clear();
    std::printf("File shows %s\n", pick_by_path("Macros", entry_path("Macros", {"Run"}), "Run Macro", "sub",
                                                "axes0.mac").c_str());
    std::printf("solutions %d, %s\n", ds.max_solutions,
                output().find("Failed to open") == std::string::npos ? "no failure" : output().c_str());
    std::printf("File shows %s\n", pick_by_path("File", entry_path("File", {"Open", "Receptor"}), "Open Receptor",
                                                run, "ligand.pdb").c_str());
    std::printf("receptor open %d, %s\n", ::molecule[MOL_RECEPTOR].open,
                output().find("Failed to open") == std::string::npos ? "no failure" : output().c_str());
    std::printf("@%s\n", dir.c_str());
    return 0;
  });
  const std::string dir = r.out.substr(r.out.rfind('@') + 1, r.out.size() - r.out.rfind('@') - 2);
  EXPECT_EQ(r.out, expected("Open Receptor", ".pdb") + "\n" + expected("Open Ligand", ".pdb") + "\n" +
                       expected("Open Complex", ".pdb") + "\n" + expected("Run Macro", ".mac") + "\n" +
                       expected("Molecule Colours", ".col") + "\n" + "File shows " + dir + "/sub/axes0.mac\n" +
                       "solutions 777, no failure\n" + "File shows " + dir + "/data/run/ligand.pdb\n" +
                       "receptor open 1, no failure\n@" + dir + "\n");
}
