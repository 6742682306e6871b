// The molecule and hetero panels on a private X server, used as a user would: opened from the menu,
// toggles clicked, the radial cut-off dragged, choices opened and an item taken with the keys, the
// buttons pressed, the "Sidechains" tool button of the main window, and the colour-file selector.
// Expected lines are the learned-line formats of the display commands; each lesson is replayed in
// a fresh interface and must set the same record fields.
#include <gtest/gtest.h>

#include <cmath>

#include "core/qov_state.h"
#include "gui/qov_selector.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "tests/gui/molecule_panels_driver.h"

using namespace panel_driver;

namespace {

const char molecule_title[] = "Molecule Control";
const char hetero_title[] = "Hetero Control";

Fl_Widget *mol(const char *label) { return control(molecule_title, label); }
Fl_Widget *het(const char *label) { return control(hetero_title, label); }

// The molecule-group fields of the four slots and the two scopes, as one line of text.
std::string molecule_fields()
{
  char text[400];
  snprintf(text, sizeof text, "scopes %d %d", gs.molecule_scope, gs.solvent_scope);
  std::string all = text;
  for (int slot = 0; slot < MOL_SLOTS; slot++) {
    const qov_molecule &m = molecule[slot];
    snprintf(text, sizeof text, " [%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %.2f %s]", m.display,
             m.colour_scheme, m.show_backbone, m.show_sidechain, m.show_solvent, m.show_hetero,
             m.show_hydrogen, m.show_hbonds, m.symmetry_type, m.enable_solvent, m.enable_hetero,
             m.enable_arglys, m.bond_width, m.molecular_origin, m.radial_cutoff, m.radial_distance,
             m.colour_file);
    all += text;
  }
  return all;
}

enum kind { CLICK, CHOOSE, DRAG };

struct Step {
  const char *label;
  kind how;
  double value;      // the item to choose or the slider's target
  const char *line;  // for a slider that sends while dragged, the format of each value's line
};

// Runs the steps on the panel; prints the lesson, "--", the fields, "--".
int run_steps(const char *title, const Step *steps, int n)
{
  int failures = 0;
  std::string lesson;
  learned();
  for (int i = 0; i < n; i++) {
    const Step &s = steps[i];
    Fl_Widget *w = control(title, s.label);
    CHECK(w != nullptr);
    if (!w) continue;
    std::string want = *s.line ? std::string(s.line) + "\n" : "";
    if (s.how == CLICK) click(w);
    if (s.how == CHOOSE) choose(w, (int)s.value);
    if (s.how == DRAG) {
      std::vector<double> passed;
      const double reached = drag_to(w, s.value, &passed);
      CHECK(std::fabs(reached - s.value) < 2.0 && !passed.empty());
      want.clear();
      for (double v : passed) {
        char line[80];
        snprintf(line, sizeof line, s.line, v);
        want += std::string(line) + "\n";
      }
    }
    const std::string got = joined(learned());
    if (got != want) {
      std::printf("%s: learned [%s], wanted [%s]\n", s.label, got.c_str(), s.line);
      failures++;
    }
    lesson += got;
  }
  std::printf("%s--\n%s--\n", lesson.c_str(), molecule_fields().c_str());
  return failures;
}

// The lesson and the fields the panel run printed, and the fields after the lesson's replay.
void expect_replay_sets_the_same_fields(const std::string &out)
{
  const std::string lesson = out.substr(0, out.find("--\n"));
  std::string fields = out.substr(lesson.size() + 3);
  fields = fields.substr(0, fields.find("--\n"));
  RUN_PANEL_CHILD([&] {
    replay(lesson);
    std::printf("%s--\n", molecule_fields().c_str());
    return 0;
  });
  EXPECT_EQ(r.out.substr(0, r.out.find("--\n")), fields) << lesson;
}

}  // namespace

// Every control of the molecule panel and the line it learns (Colour By's rows among them), then
// the same lesson replayed.  The scope is chosen last but one, so that the last toggle reaches the
// ligand only.
TEST(MoleculePanel, EveryControlLearnsItsLineAndTheLessonReplays)
{
  const Step steps[] = {
      {"Display Molecule", CLICK, 0, "molecule_display 0"},
      {"Display Molecule", CLICK, 0, "molecule_display 1"},
      {"Show Sidechains", CLICK, 0, "display_sidechain 0"},
      {"Show Hydrogens", CLICK, 0, "display_hydrogen 1"},
      {"Show H-Bonds", CLICK, 0, "display_hbonds 1"},
      {"Molecular Origin", CLICK, 0, "molecular_origin 1"},
      {"Residue ID", CLICK, 0, "molecule_residue_id 1"},
      {"Apply Radial Cutoff", CLICK, 0, "radial_cutoff 1"},
      {"Radial Cutoff", DRAG, 35.0, "radial_distance %.2f"},
      {"Symmetry", CHOOSE, 2, "symmetry_type 2"},
      {"Symmetry", CHOOSE, 1, "symmetry_type 1"},
      {"Colour By", CHOOSE, 1, "molecule_colour_id -2"},
      {"Colour By", CHOOSE, 5, "molecule_colour_id -6"},
      {"Colour By", CHOOSE, 6, "molecule_colour_id -5"},
      {"Colour By", CHOOSE, 0, "molecule_colour_id -1"},
      {"Bond Widths", CHOOSE, 3, "molecule_bondwidth 4"},
      {"Bond Widths", CHOOSE, 0, "molecule_bondwidth 1"},
      {"Apply To", CHOOSE, 2, "molecule_scope 1"},
      {"Show Sidechains", CLICK, 0, "display_sidechain 1"},
  };
  RUN_PANEL_CHILD([&] {
    pick("Controls/Molecule");
    return run_steps(molecule_title, steps, sizeof steps / sizeof steps[0]);
  });
  expect_replay_sets_the_same_fields(r.out);
  // The receptor kept its side chains off; the ligand has them back.
  EXPECT_NE(r.out.find("scopes 1 -1 [1 -1 1 0 "), std::string::npos) << r.out;
}

// Choices marked to act on a repeated choice: "Colour By" with its shown item chosen again sends
// again; the other choices do not.
TEST(MoleculePanel, ColourByActsWhenTheShownItemIsChosenAgain)
{
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    pick("Controls/Molecule");
    learned();
    choose(mol("Colour By"), 1);
    choose(mol("Colour By"), 1);
    choose(mol("Symmetry"), 0);
    CHECK(joined(learned()) == "molecule_colour_id -2\nmolecule_colour_id -2\n");
    return failures;
  });
}

namespace {

// The colour-map pop-up answered from inside its own loop: at each turn of the event loops (a
// check), the colour map when up (8 columns of 14-pixel cells in a 4-pixel border; the choice's own
// menu is told from it by its size) gets a click on the next planned cell, once per opening.
std::vector<int> chart_cells;
int chart_openings = 0;
bool answered = false;

void answer_chart_cb(void *)
{
  Fl_Window *popup = Fl::grab();
  const bool chart = popup && popup->shown() && popup->w() == 8 * 14 + 1 + 2 * 4;
  if (!chart) {
    answered = false;
    return;
  }
  if (answered || chart_openings >= (int)chart_cells.size()) return;
  answered = true;
  const int cell = chart_cells[chart_openings++];
  XTestFakeMotionEvent(fl_display, fl_screen, popup->x() + 4 + (cell % 8) * 14 + 7,
                       popup->y() + 4 + (cell / 8) * 14 + 7, 0);
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  XSync(fl_display, False);
}

std::string rgb_of_line(const std::string &line)
{
  int n = -1;
  if (sscanf(line.c_str(), "molecule_colour_id %d", &n) != 1) return "no colour line: " + line;
  unsigned char rgb[3];
  qov_rgb_n2b(n, rgb);
  return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

}  // namespace

// "Colour Chart" chosen twice in a row opens the colour map twice, each pick sending the number of
// the named colour of the cell (cell 1 red, cell 2 green); "Colour Selector" opens the full chooser
// titled "Molecule Colours", which sends nothing until it is applied.
TEST(MoleculePanel, ColourChartTwiceOpensTheChooserTwice)
{
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    pick("Controls/Molecule");
    learned();
    chart_cells = {1, 2};
    Fl::add_check(answer_chart_cb);
    choose(mol("Colour By"), 2);
    for (int i = 0; i < 10; i++) deliver();
    choose(mol("Colour By"), 2);
    for (int i = 0; i < 10; i++) deliver();
    Fl::remove_check(answer_chart_cb);
    CHECK(chart_openings == 2);
    const std::vector<std::string> lines = learned();
    CHECK(lines.size() == 2);
    if (lines.size() == 2) {
      CHECK(rgb_of_line(lines[0]) == "255,0,0");
      CHECK(rgb_of_line(lines[1]) == "0,255,0");
    }
    if (failures) std::printf("openings %d, learned [%s]\n", chart_openings, joined(lines).c_str());
    choose(mol("Colour By"), 3);
    Fl_Window *full = window_titled("Molecule Colours");
    CHECK(full && full->visible());
    CHECK(learned().empty());
    return failures;
  });
}

// "Radial Cutoff" sends while it is dragged: a line for every value the drag passes, each the
// slider's value with two decimals.
TEST(MoleculePanel, RadialCutoffLearnsALinePerDragStep)
{
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    pick("Controls/Molecule");
    learned();
    std::vector<double> passed;
    const double reached = drag_to(mol("Radial Cutoff"), 25.0, &passed);
    CHECK(reached >= 24.0 && reached <= 26.0);
    std::string want;
    for (double v : passed) {
      char line[64];
      snprintf(line, sizeof line, "radial_distance %.2f\n", v);
      want += line;
    }
    const std::string got = joined(learned());
    CHECK(passed.size() >= 3);
    CHECK(got == want);
    if (got != want) std::printf("learned [%s] wanted [%s]\n", got.c_str(), want.c_str());
    CHECK(molecule[MOL_RECEPTOR].radial_distance == reached && molecule[MOL_CLONE].radial_distance == reached);
    return failures;
  });
}

// "Defaults" after "Apply To" "Ligand": exactly the nine settings, to the ligand only; every widget
// then shows the settings in force: the ligand's defaults, and the symmetry, colouring, distance
// and scope that "Defaults" leaves ("Apply To" "Ligand", "Symmetry" "Crystal").
TEST(MoleculePanel, DefaultsGoToTheOldScopeAndThePanelShowsWhatIsInForce)
{
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    pick("Controls/Molecule");
    click(mol("Show Sidechains"));
    click(mol("Show Hydrogens"));
    click(mol("Display Molecule"));
    click(mol("Apply Radial Cutoff"));
    const double radial = drag_to(mol("Radial Cutoff"), 30.0);
    choose(mol("Symmetry"), 1);
    choose(mol("Bond Widths"), 3);
    choose(mol("Apply To"), 2);
    learned();
    click(mol("Defaults"));
    const std::string got = joined(learned());
    const std::string want =
        "molecule_display 1\nmolecule_bondwidth 2\nmolecule_residue_id 0\ndisplay_sidechain 1\n"
        "display_hydrogen 0\ndisplay_hbonds 0\nmolecular_origin 0\nradial_cutoff 0\n";
    CHECK(got == want);
    if (got != want) std::printf("learned [%s]\n", got.c_str());
    for (const char *t : {"Display Molecule", "Show Sidechains"}) CHECK(state(mol(t)) == 1);
    for (const char *t : {"Show Hydrogens", "Show H-Bonds", "Molecular Origin", "Residue ID",
                          "Apply Radial Cutoff"})
      CHECK(state(mol(t)) == 0);
    CHECK(((Fl_Valuator *)mol("Radial Cutoff"))->value() == radial);
    CHECK(((Fl_Choice *)mol("Symmetry"))->value() == 1);
    // The emptied colour file name selects the file colouring, now in force.
    CHECK(((Fl_Choice *)mol("Colour By"))->value() == 4 && molecule[MOL_LIGAND].colour_scheme == -3);
    CHECK(((Fl_Choice *)mol("Bond Widths"))->value() == 1);
    CHECK(((Fl_Choice *)mol("Apply To"))->value() == 2);
    CHECK(gs.molecule_scope == 1);
    const qov_molecule &rec = molecule[MOL_RECEPTOR], &lig = molecule[MOL_LIGAND];
    CHECK(rec.show_sidechain == 0 && rec.show_hydrogen == 1 && rec.display == 0 && rec.bond_width == 4);
    CHECK(lig.show_sidechain == 1 && lig.show_hydrogen == 0 && lig.display == 1 && lig.bond_width == 2);
    CHECK(lig.radial_cutoff == 0 && rec.radial_cutoff == 1 && lig.radial_distance == radial);
    CHECK(lig.symmetry_type == 1);
    // The ligand shows its side chains: the next click switches them off.
    click(mol("Show Sidechains"));
    CHECK(joined(learned()) == "display_sidechain 0\n");
    // Back to "Both": the panel shows the receptor's settings.
    choose(mol("Apply To"), 0);
    CHECK(state(mol("Display Molecule")) == 0 && state(mol("Show Hydrogens")) == 1);
    CHECK(state(mol("Apply Radial Cutoff")) == 1 && ((Fl_Choice *)mol("Bond Widths"))->value() == 3);
    return failures;
  });
}

// The "Sidechains" tool button flips the side chains before the panel exists (the panel then starts
// from the flag) and after (the "Show Sidechains" toggle follows, "Display Molecule" stays); the
// hydrogen entry point does the same for "Show Hydrogens".
TEST(MoleculePanel, SidechainsButtonFlipsShowSidechainsOnly)
{
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    Fl_Widget *tool = gui_tool_button("Sidechains");
    learned();
    click(tool);
    CHECK(joined(learned()) == "display_sidechain 0\n");
    pick("Controls/Molecule");
    CHECK(state(mol("Show Sidechains")) == 0);
    click(tool);
    CHECK(joined(learned()) == "display_sidechain 1\n");
    CHECK(state(mol("Show Sidechains")) == 1 && state(mol("Display Molecule")) == 1);
    click(mol("Show Sidechains"));
    click(tool);
    CHECK(joined(learned()) == "display_sidechain 0\ndisplay_sidechain 1\n");
    CHECK(state(mol("Show Sidechains")) == 1);
    toggle_hydrogen_display();
    CHECK(joined(learned()) == "display_hydrogen 1\n");
    CHECK(state(mol("Show Hydrogens")) == 1);
    return failures;
  });
}

// "Colour File" opens the shared selector titled "Molecule Colours" with "*.col", the first time on
// QOV_COLOURS or, with it unset, on the installation's examples (a directory name over 256
// characters is refused with a message and the selector starts in the working directory); a file
// taken there learns its name, then scheme -3, and the lesson replays.
TEST(MoleculePanel, ColourFileOpensTheSelectorAndTheChosenFileColours)
{
  const std::string long_dir = "/tmp/" + std::string(300, 'c');
  struct Case {
    const char *colours;  // QOV_COLOURS, or null for unset
    const char *start;    // where the selector starts: "examples", "colours" or "cwd"
  } cases[] = {{nullptr, "examples"}, {"/tmp", "colours"}, {long_dir.c_str(), "cwd"}};
  for (const Case &c : cases) {
    RUN_PANEL_CHILD([&] {
      int failures = 0;
      if (c.colours)
        setenv("QOV_COLOURS", c.colours, 1);
      else
        unsetenv("QOV_COLOURS");
      const std::string file = work_dir() + "/mine.col";
      write_file_text(file, "# residue colours\n");
      pick("Controls/Molecule");
      learned();
      choose(mol("Colour By"), 4);
      pump();
      Fl_Window *fsb = gui_fsb_window();
      CHECK(fsb && fsb->visible() && std::string(fsb->label()) == "Molecule Colours");
      if (!fsb) return failures;
      const std::string start = std::string(c.start) == "examples" ? std::string(getenv("QOV_ROOT")) + "/examples"
                                : std::string(c.start) == "colours" ? std::string(c.colours)
                                                                    : work_dir();
      const std::string path = ((Fl_Input *)find_in(fsb, "Path"))->value();
      CHECK(path == start);
      if (path != start) std::printf("path [%s] wanted [%s]\n", path.c_str(), start.c_str());
      CHECK(std::string(((Fl_Input *)find_in(fsb, "Filter"))->value()) == "*.col");
      CHECK((output().find("refused") != std::string::npos) == (std::string(c.start) == "cwd"));
      click(find_in(fsb, "File"));
      type_text(file);
      key(XK_Return);
      for (int i = 0; i < 5; i++) deliver();
      const std::string got = joined(learned());
      CHECK(got == "set_colour_file " + file + "\nmolecule_colour_id -3\n");
      if (failures) std::printf("learned [%s]\n", got.c_str());
      CHECK(std::string(molecule[MOL_RECEPTOR].colour_file) == file && molecule[MOL_LIGAND].colour_scheme == -3);
      std::printf("%s--\n%s--\n", got.c_str(), molecule_fields().c_str());
      return failures;
    });
    expect_replay_sets_the_same_fields(r.out);
  }
}

// Every control of the hetero panel and its line, then the lesson replayed.
TEST(HeteroPanel, EveryControlLearnsItsLineAndTheLessonReplays)
{
  const Step steps[] = {
      {"Display Hetero", CLICK, 0, "display_hetero 0"},
      {"Enable Hetero", CLICK, 0, "enable_hetero 0"},
      {"Display Solvent", CLICK, 0, "display_solvent 0"},
      {"Enable Solvent", CLICK, 0, "enable_solvent 1"},
      {"Enable Arg/Lys", CLICK, 0, "enable_arglys 0"},
      {"Toggle Picked IDs", CLICK, 0, "toggle_picks"},
      {"Toggle Picked IDs", CLICK, 0, "toggle_picks"},
      {"Cull Solvent", CLICK, 0, "cull_solvent"},
      {"Apply To:", CHOOSE, 3, "solvent_scope 2"},
      {"Display Hetero", CLICK, 0, "display_hetero 1"},
      {"Apply To:", CHOOSE, 0, "solvent_scope -1"},
      {"Apply To:", CHOOSE, 1, "solvent_scope 0"},
  };
  RUN_PANEL_CHILD([&] {
    pick("Controls/Hetero");
    return run_steps(hetero_title, steps, sizeof steps / sizeof steps[0]);
  });
  expect_replay_sets_the_same_fields(r.out);
  EXPECT_NE(r.out.find("scopes -1 0 [1 -1 1 1 0 0 "), std::string::npos) << r.out;
}

// While a job runs "Enable Hetero" and the rows from "Enable Solvent" to "Cull Solvent" are
// inactive; the display toggles and "Dismiss" stay; all come back after.  A dismissed panel
// reopens with its values.
TEST(HeteroPanel, JobsGreyTheBlockableControlsAndDismissKeepsTheValues)
{
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    pick("Controls/Hetero");
    const char *blocked[] = {"Enable Hetero", "Enable Solvent", "Enable Arg/Lys", "Toggle Picked IDs",
                             "Apply To:", "Cull Solvent"};
    const char *free[] = {"Display Hetero", "Display Solvent", "Dismiss"};
    post_block_mode(1);
    for (const char *l : blocked) CHECK(!het(l)->active_r());
    for (const char *l : free) CHECK(het(l)->active_r());
    learned();
    click(het("Enable Solvent"));
    CHECK(learned().empty());
    post_block_mode(0);
    for (const char *l : blocked) CHECK(het(l)->active_r());
    click(het("Enable Solvent"));
    choose(het("Apply To:"), 2);
    click(het("Dismiss"));
    CHECK(!window_titled(hetero_title)->visible());
    pick("Controls/Hetero");
    CHECK(window_titled(hetero_title)->visible());
    CHECK(state(het("Enable Solvent")) == 1 && ((Fl_Choice *)het("Apply To:"))->value() == 2);
    // The molecule panel has no blockable control.
    pick("Controls/Molecule");
    post_block_mode(1);
    for (const char *l : {"Display Molecule", "Radial Cutoff", "Colour By", "Apply To", "Defaults"})
      CHECK(mol(l)->active_r());
    post_block_mode(0);
    return failures;
  });
}
