// The save-range panel on the private X server, opened from File/Save/Range with xdotool and used
// with real clicks and keys: the keystroke filter of each field, the over-long text refused, the
// first and last numbers sent, the directory check, the unified-file toggle, blocking during a job,
// and a docking run of ubiquitin with itself at a low order whose first three solutions are saved as
// PDB files (one per solution, then one multi-model file) and read back.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/qov_state.h"
#include "gui/qov_panels.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "tests/common/pdb_atoms.h"
#include "tests/gui/panel_clicks.h"

using namespace panel_clicks;

namespace {

Fl_Window *open_save_range()
{
  menu_by_keys("File", {2, 4});
  return panel_up("Save Docking Range");
}

Fl_Input *field(Fl_Window *panel, const char *label) { return (Fl_Input *)find_widget(panel, label); }

void set_fields(Fl_Window *panel, const char *first, const char *last, const std::string &dir)
{
  field(panel, "First Orientation")->value(first);
  field(panel, "Last Orientation")->value(last);
  field(panel, "Directory")->value(dir.c_str());
}

}  // namespace

TEST(SaveRangePanel, EachFieldFiltersItsKeystrokes)
{
  struct Case {
    const char *label, *start;
    int at;  // cursor place before typing; -1 the end
    const char *typed, *text;
  } cases[] = {
      {"First Orientation", "1", -1, "a2", "12"},
      {"Last Orientation", "100", 1, "x", "1"},  // the rest goes with the letter
      {"Prefix", "dock", 2, "/", "do"},
      {"Prefix", "dock", -1, "_A-9", "dock_A-9"},
      {"Prefix", "dock", -1, ",", "dock"},
      {"Extension", "pdb", 0, ".", ""},
      {"Extension", "pdb", -1, ",x", "pdb,x"},
      {"Directory", "./", -1, "?", "./"},
      {"Directory", "./out", 2, "*", "./"},
      {"Directory", "/tmp", -1, " ", "/tmp"},
      {"Directory", "/tmp", -1, "/a.b\\", "/tmp/a.b\\"},
  };
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_save_range();
    if (!panel) return 4;
    for (const Case &c : cases) {
      field(panel, c.label)->value(c.start);
      if (!type_into(panel, c.label, c.typed, c.at)) std::printf("no focus on %s|", c.label);
      std::printf("%s=%s|", c.label, field(panel, c.label)->value());
    }
  });
  std::string expected;
  for (const Case &c : cases) expected += std::string(c.label) + "=" + c.text + "|";
  EXPECT_EQ(r.out, expected);
}

TEST(SaveRangePanel, TextOverTheBufferIsRefusedNotCut)
{
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_save_range();
    if (!panel) return 4;
    Fl_Input *in = field(panel, "Prefix");
    in->value(std::string(255, 'a').c_str());
    type_into(panel, "Prefix", "a");  // 256: taken
    std::printf("%d|", (int)in->size());
    output().clear();
    type_text("b");  // 257: refused, the 256 put back
    std::printf("%d %d|%s", (int)in->size(), in->value()[255] == 'a', output().c_str());
  });
  EXPECT_EQ(r.out, "256|256 1|*Warning* Prefix: a text of 257 characters is longer than 256: the change was refused.\n");
}

TEST(SaveRangePanel, SaveSendsTheRangeOrRefusesAMissingDirectory)
{
  struct Case {
    const char *first, *last, *dir;
    const char *line;  // learned, or the message when the directory is refused
  } cases[] = {
      {"", "", "./", "save_range 1 1 ./ dock pdb\n"},
      {"0", "5", "./", "save_range 1 5 ./ dock pdb\n"},
      {"7", "3", "./", "save_range 7 7 ./ dock pdb\n"},
      {"2", "9", ".", "save_range 2 9 . dock pdb\n"},
      {"99999999999", "1", "./", "save_range 2147483647 2147483647 ./ dock pdb\n"},
      {"1", "3", "missing", "*Error* Cannot Save: directory missing does not exist.\n"},
      {"1", "3", "afile", "*Error* Cannot Save: directory afile does not exist.\n"},
  };
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_save_range();
    if (!panel) return 4;
    std::ofstream("afile") << "not a folder\n";
    learned();
    for (const Case &c : cases) {
      set_fields(panel, c.first, c.last, c.dir);
      output().clear();
      click_widget(panel, find_widget(panel, "Save"));
      const std::string said = output();
      const std::string lines = learned();
      std::printf("%s", lines.empty() ? said.c_str() : lines.c_str());
    }
  });
  std::string expected;
  for (const Case &c : cases) expected += c.line;
  EXPECT_EQ(r.out, expected);
}

TEST(SaveRangePanel, ToggleLearnsUnifyModelsAndReplays)
{
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_save_range();
    if (!panel) return 4;
    learned();
    Fl_Widget *toggle = find_widget(panel, " Unified Multi-Model File");
    click_widget(panel, toggle);
    std::printf("%d ", gs.unify_models);
    click_widget(panel, toggle);
    std::printf("%d|", gs.unify_models);
    const std::string lines = learned();
    std::printf("%s", lines.c_str());
    gs.unify_models = 1;
    replay(lines);
    std::printf("%d|", gs.unify_models);
    replay("unify_models 1\n");
    std::printf("%d|", gs.unify_models);
  });
  EXPECT_EQ(r.out, "1 0|unify_models 1\nunify_models 0\n0|1|");
}

TEST(SaveRangePanel, DuringAJobOnlyDismissWorks)
{
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_save_range();
    if (!panel) return 4;
    learned();
    post_block_mode(1);
    click_widget(panel, find_widget(panel, " Unified Multi-Model File"));
    click_widget(panel, find_widget(panel, "Save"));
    type_into(panel, "Prefix", "x");
    std::printf("%s|%s|", learned().c_str(), field(panel, "Prefix")->value());
    click_widget(panel, find_widget(panel, "Dismiss"));
    std::printf("shown %d|", panel->visible());
    post_block_mode(0);
  });
  EXPECT_EQ(r.out, "|dock|shown 0|");
}

// Writes a copy of a PDB file with every atom moved `dx` Angstrom along x.
void write_shifted(const std::string &in, const std::string &out, double dx)
{
  std::ifstream src(in);
  std::ofstream dst(out);
  for (std::string line; std::getline(src, line);) {
    if ((line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0) && line.size() >= 38) {
      char x[16];
      std::snprintf(x, sizeof x, "%8.3f", std::atof(line.substr(30, 8).c_str()) + dx);
      line = line.substr(0, 30) + x + line.substr(38);
    }
    dst << line << "\n";
  }
}

// Ubiquitin docked with a copy of itself 30 A away, at order 8 over 12 x 12 samples and 3 distances
// (translation matrices made in a cache of the run's own); its first three solutions are saved from
// the panel, one file each and then as one multi-model file, and read back.
TEST(SaveRangePanel, SavesTheSolutionsOfADockingRunAsPdbFiles)
{
  if (access(ubiquitin_file().c_str(), R_OK) != 0) GTEST_SKIP() << "no " << ubiquitin_file();
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_save_range();
    if (!panel) return 4;
    const std::string dir = work_dir() + "/out", ligand = work_dir() + "/ligand.pdb";
    mkdir(dir.c_str(), 0700);
    mkdir((work_dir() + "/cache").c_str(), 0700);
    setenv("QOV_CACHE", (work_dir() + "/cache").c_str(), 1);
    write_shifted(ubiquitin_file(), ligand, 30.0);
    replay("open_receptor " + ubiquitin_file() + "\nopen_ligand " + ligand +
           "\ndocking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
           "docking_ligand_samples 12\ndocking_alpha_samples 64\ndocking_r12_range 2\nactivate_docking\n");
    gui_run_posted_job();  // a job posted for the loop's next pass (none when the macro ran it)
    std::printf("solutions %d|", docking.n_solutions >= 3);
    if (docking.n_solutions < 3) std::printf("%s", output().c_str());
    set_fields(panel, "1", "3", dir);
    learned();
    click_widget(panel, find_widget(panel, "Save"));
    const std::string line = learned();
    std::printf("%s|", line.c_str());
    std::string texts[5];
    size_t atoms[5];
    for (int k = 1; k <= 4; k++) {
      char name[32];
      std::snprintf(name, sizeof name, "/dock%04d.pdb", k);
      texts[k] = read_text(dir + name);
      atoms[k] = read_test_atoms(dir + name).size();
    }
    // Three different solutions of the same two molecules; no fourth file.
    size_t heavy = 0;
    for (const test_atom &a : read_test_atoms(ubiquitin_file())) heavy += a.hetatm ? 0 : 1;
    std::printf("%d %d %d %d %d|", atoms[1] >= 2 * heavy, atoms[2] == atoms[1] && atoms[3] == atoms[1],
                texts[1] != texts[2] && texts[2] != texts[3] && texts[1] != texts[3], (int)texts[4].size(),
                (int)atoms[4]);
    // The learned line, replayed, writes the same files again.
    for (int k = 1; k <= 3; k++) {
      char name[32];
      std::snprintf(name, sizeof name, "/dock%04d.pdb", k);
      unlink((dir + name).c_str());
    }
    replay(line);
    int same = 0;
    for (int k = 1; k <= 3; k++) {
      char name[32];
      std::snprintf(name, sizeof name, "/dock%04d.pdb", k);
      same += read_text(dir + name) == texts[k];
    }
    std::printf("replayed %d|", same);
    // One multi-model file: three models, read back by the program itself.
    click_widget(panel, find_widget(panel, " Unified Multi-Model File"));
    click_widget(panel, find_widget(panel, "Save"));
    const std::string text = read_text(dir + "/dock.pdb");
    int models = 0;
    for (size_t at = 0; (at = text.find("\nMODEL ", at)) != std::string::npos; at++) models++;
    if (text.rfind("MODEL ", 0) == 0) models++;
    qov_update_state(OPEN_COMPLEX, (dir + "/dock.pdb").c_str());
    std::printf("models %d %d %d|", models, molecule[MOL_COMPLEX].open, qov_n_models(&molecule[MOL_COMPLEX]));
    // A file of the series read back by the program (opening a complex ends the docking's series).
    qov_update_state(OPEN_COMPLEX, (dir + "/dock0002.pdb").c_str());
    std::printf("read %d %d|", molecule[MOL_COMPLEX].open, qov_n_models(&molecule[MOL_COMPLEX]));
  });
  const std::string dir_line = "save_range 1 3 /tmp/qov_gui_panel_";
  EXPECT_EQ(r.out.substr(0, 10 + dir_line.size()), "solutions 1|" + dir_line.substr(0, dir_line.size() - 2)) << r.out;
  EXPECT_NE(r.out.find("/out dock pdb\n|1 1 1 0 0|replayed 3|models 3 1 3|read 1 1|"), std::string::npos) << r.out;
}
