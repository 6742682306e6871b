// The model and macro-sampling panels on the private X server, opened from the Controls menu with
// xdotool and used with real clicks and keys.  Each control's learned line is compared with the
// command's own format, the learned lines are replayed as a macro and must set the same record
// fields; the model tables follow the molecules at each request and free the old ones; the
// sampling entry points work before and after the panel exists; blocked controls learn nothing.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Valuator.H>

#include <cstdio>
#include <string>

#include "core/qov_state.h"
#include "gui/qov_panels.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_vm.h"
#include "tests/gui/panel_clicks.h"

using namespace panel_clicks;

namespace {

// Ten models give a table of eleven items, item 0 for all of them and items 1 to 10 for one each,
// so in the tests below an item's index is also its model number.
const char nmr_file[] = "/usr/share/freesasa/test-data/1d3z.pdb";  // 10 models
const char ubq_file[] = "/usr/share/freesasa/test-data/1ubq.pdb";

// Both files must be readable, as the model tests open real molecules; without them those tests
// are skipped, not failed.
bool have_files() { return access(nmr_file, R_OK) == 0 && access(ubq_file, R_OK) == 0; }

// Gives null when the panel does not come up. Each caller tests for that and leaves the child body
// with 4 before it touches a widget.
Fl_Window *open_models()
{
  menu_by_keys("Controls", {7});
  return panel_up("Model Control");
}

Fl_Window *open_sampling()
{
  menu_by_keys("Controls", {8});
  return panel_up("Macro-Sampling Control");
}

// The item texts of a choice, joined by commas, and their count.
std::string items_of(Fl_Window *panel, const char *label)
{
  // The cast is unchecked, so the label must be that of a choice.
  Fl_Choice *c = (Fl_Choice *)find_widget(panel, label);
  // A missing widget becomes part of the text, so the comparison fails with the label in its
  // message and nothing is dereferenced.
  if (!c) return "no " + std::string(label);
  std::string text;
  const Fl_Menu_Item *m = c->menu();
  int n = 0;
  // An FLTK menu ends with an item whose text is null. That item stops the loop and is not
  // counted, and a null menu counts as 0 items.
  for (; m && m[n].text; n++) text += std::string(n ? "," : "") + m[n].text;
  // For a table of one model this gives "1:1UBQ shows 0": the count, the texts, then the index of
  // the item shown.
  return std::to_string(n) + ":" + text + " shows " + std::to_string(c->value());
}

}  // namespace

TEST(ModelPanel, ChoicesListTheModelsAndAreRebuiltPerRequest)
{
  if (!have_files()) GTEST_SKIP() << "no " << nmr_file;
  RUN_PANEL_CHILD({
    qov_update_state(OPEN_RECEPTOR, nmr_file);
    qov_update_state(OPEN_LIGAND, ubq_file);
    Fl_Window *panel = open_models();
    if (!panel) return 4;
    std::printf("%s|%s|%s|", items_of(panel, "Receptor Display").c_str(),
                items_of(panel, "Receptor Docking").c_str(), items_of(panel, "Ligand Docking").c_str());
    // A choice moved away from item 0 keeps showing the model in force with the new tables.
    choose(panel, "Receptor Display", 4);
    qov_update_state(CLOSE_LIGAND);
    std::printf("%s|", items_of(panel, "Ligand Display").c_str());  // kept until asked again
    gui_create_model();
    pump();
    std::printf("%s|%s|", items_of(panel, "Ligand Display").c_str(),
                items_of(panel, "Receptor Display").c_str());
    // Every request replaces the tables: the heap holds no more after five of them.
    const int before = qov_vm_total();
    for (int i = 0; i < 5; i++) gui_create_model();
    std::printf("heap %+d|", qov_vm_total() - before);
  });
  const std::string all = "11:1D3Z-ALL,1D3Z-[1],1D3Z-[2],1D3Z-[3],1D3Z-[4],1D3Z-[5],1D3Z-[6],1D3Z-[7],"
                          "1D3Z-[8],1D3Z-[9],1D3Z-[10]";
  // The text before "heap" is compared exactly, in the order printed: three choices at opening,
  // the ligand table still 1UBQ after its molecule was closed, then N/A once the panel was
  // requested again, with the receptor choice still on item 4.
  EXPECT_EQ(r.out.substr(0, r.out.find("heap")),
            all + " shows 0|" + all + " shows 0|1:1UBQ shows 0|1:1UBQ shows 0|1:N/A shows 0|" + all +
                " shows 4|")
      << r.out;
  // The format prints a sign even for zero, so "+0" means that five more requests left the total
  // unchanged; a table left behind by each request would show as a positive number.
  EXPECT_NE(r.out.find("heap +0|"), std::string::npos) << r.out;
}

// The same pointer and length go into all three calls, so the second and third calls are handed
// the table the previous one made. The length counts the items without the null one that ends the
// table, which is why table[1] is checked for one model and table[11] for eleven items.
TEST(ModelPanel, TablesOfAnEmptySlotAndOfOneModel)
{
  if (!have_files()) GTEST_SKIP() << "no " << ubq_file;
  RUN_PANEL_CHILD({
    Fl_Menu_Item *table = nullptr;
    int length = -1;
    create_model_strings(0, &table, &length);
    std::printf("%d %s|", length, table[0].text);
    qov_update_state(OPEN_RECEPTOR, ubq_file);
    create_model_strings(0, &table, &length);
    std::printf("%d %s %d|", length, table[0].text, table[1].text == nullptr);
    qov_update_state(OPEN_RECEPTOR, nmr_file);
    create_model_strings(0, &table, &length);
    std::printf("%d %s %s %d|", length, table[0].text, table[10].text, table[11].text == nullptr);
  });
  EXPECT_EQ(r.out, "1 N/A|1 1UBQ 1|11 1D3Z-ALL 1D3Z-[10] 1|");
}

TEST(ModelPanel, EachChoiceLearnsItsLineAndTheLinesReplay)
{
  if (!have_files()) GTEST_SKIP() << "no " << nmr_file;
  // The item is both the menu index to pick and the number expected at the end of the line. The
  // line has no newline; it is added where the lines are joined.
  struct Case {
    const char *label;
    int item;
    const char *line;
  } cases[] = {
      {"Receptor Display", 3, "display_receptor_model 3"},
      {"Ligand Display", 2, "display_ligand_model 2"},
      {"Receptor Docking", 5, "dock_receptor_model 5"},
      {"Ligand Docking", 10, "dock_ligand_model 10"},
      {"Edit Mode (Exptl)", 1, "edit_model_scope 1"},
      {"Receptor Docking", 0, "dock_receptor_model 0"},  // all models
  };
  // Reads the global records, so it has to be called inside the child body, where the panel
  // changes them. The order is receptor shown, ligand shown, receptor docked, ligand docked, edit
  // scope.
  auto fields = [] {
    return std::to_string(molecule[MOL_RECEPTOR].shown_model) + " " + std::to_string(molecule[MOL_LIGAND].shown_model) +
           " " + std::to_string(molecule[MOL_RECEPTOR].dock_model) + " " +
           std::to_string(molecule[MOL_LIGAND].dock_model) + " " + std::to_string(gs.edit_model_scope);
  };
  RUN_PANEL_CHILD({
    qov_update_state(OPEN_RECEPTOR, nmr_file);
    qov_update_state(OPEN_LIGAND, nmr_file);
    Fl_Window *panel = open_models();
    if (!panel) return 4;
    learned();
    for (const Case &c : cases) {
      // The learned text is fetched after each choice, so the output holds the lines in the order
      // of the cases. The call before the loop has already dropped what opening the files and the
      // panel left there.
      choose(panel, c.label, c.item);
      std::printf("%s", learned().c_str());
    }
    const std::string set = fields();
    std::printf("--%s|", set.c_str());
    // The same lines as a macro, from other values.
    const std::string lines = [&] {
      // Built from the expected lines, not from the learned ones. The fields are then set to 7, a
      // value no case uses, so a line that did nothing on replay would leave a 7 and break the
      // match.
      std::string t;
      for (const Case &c : cases) t += std::string(c.line) + "\n";
      return t;
    }();
    molecule[MOL_RECEPTOR].shown_model = molecule[MOL_LIGAND].shown_model = 7;
    molecule[MOL_RECEPTOR].dock_model = molecule[MOL_LIGAND].dock_model = 7;
    gs.edit_model_scope = 7;
    replay(lines);
    std::printf("%s|", fields() == set ? "same" : fields().c_str());
  });
  std::string expected;
  for (const Case &c : cases) expected += std::string(c.line) + "\n";
  // Receptor docking is chosen twice, 5 and then 0, and the later one stays: the fields read 3 2 0
  // 10 1.
  EXPECT_EQ(r.out, expected + "--3 2 0 10 1|same|");
}

// Three choices are tried while blocked, but only the display one may leave a line. Blocking
// starts after the learned text is emptied, so anything found there comes from these clicks.
TEST(ModelPanel, DuringAJobOnlyTheDisplayChoicesAndDismissWork)
{
  if (!have_files()) GTEST_SKIP() << "no " << nmr_file;
  RUN_PANEL_CHILD({
    qov_update_state(OPEN_RECEPTOR, nmr_file);
    Fl_Window *panel = open_models();
    if (!panel) return 4;
    learned();
    post_block_mode(1);
    choose(panel, "Receptor Docking", 2, 1.0);  // inactive: no menu comes
    choose(panel, "Edit Mode (Exptl)", 1, 1.0);
    choose(panel, "Receptor Display", 2);
    std::printf("%s", learned().c_str());
    click_widget(panel, find_widget(panel, "Dismiss"));
    std::printf("shown %d|", panel->shown() && panel->visible());
    post_block_mode(0);
  });
  EXPECT_EQ(r.out, "display_receptor_model 2\nshown 0|");
}

// Coverage is held within 2 to 100: 1 becomes 2 and 500 becomes 100. Coverage and the automatic
// setting leave no learned line, with or without the panel; the display setting leaves one both
// times.
TEST(SamplingPanel, EntryPointsKeepTheirValuesBeforeAndAfterThePanel)
{
  RUN_PANEL_CHILD({
    learned();
    post_normal_coverage(1);
    std::printf("%d ", gui_kept()->normal_coverage);
    post_normal_coverage(500);
    std::printf("%d ", gui_kept()->normal_coverage);
    post_normal_auto(0);
    post_normal_display(0);  // sent even with no panel
    std::printf("%d|%s", ms.normal_display, learned().c_str());
    Fl_Window *panel = open_sampling();
    if (!panel) return 4;
    auto shown = [&] {
      // Prints the display button, the automatic button and the samples slider. The first call
      // shows 0 0 100, so a panel built later starts from the values set before it existed; the
      // second shows 1 1 2, so an existing panel follows them.
      std::printf("%d %d %g|", ((Fl_Button *)find_widget(panel, "Enable Sampling"))->value(),
                  ((Fl_Button *)find_widget(panel, "Auto Sampling"))->value(),
                  ((Fl_Valuator *)find_widget(panel, "Samples"))->value());
    };
    shown();
    post_normal_coverage(1);
    post_normal_auto(1);
    post_normal_display(1);
    shown();
    std::printf("%s", learned().c_str());
  });
  EXPECT_EQ(r.out, "2 100 0|macro_normal_display 0\n0 0 100|1 1 2|macro_normal_display 1\n");
}

TEST(SamplingPanel, EachControlLearnsItsLineAndTheLinesReplay)
{
  // The radius and the separation are compared to one decimal, since the learned lines carry them
  // as text with six decimals.
  auto fields = [] {
    char text[200];
    std::snprintf(text, sizeof text, "%d %d %d %d %.1f %.1f", ms.normal_display, ms.sphere_display, ms.auto_coverage,
                  ms.min_coverage, ms.sphere_radius, ms.separation);
    return std::string(text);
  };
  // The expected lines grow in step with the clicks. Where a drag lands is not known beforehand,
  // so each slider's line is made from the value the widget shows afterwards. Automatic sampling
  // is switched off and on again first, so the samples slider finds it on. On replay the last
  // macro_auto_coverage line sets 1, so the match on 0 depends on macro_min_coverage turning it
  // off, as the slider did.
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_sampling();
    if (!panel) return 4;
    learned();
    auto value = [&](const char *label) { return ((Fl_Valuator *)find_widget(panel, label))->value(); };
    std::string expected;
    char line[120];
    click_widget(panel, find_widget(panel, "Enable Sampling"));
    expected += "macro_normal_display 1\n";
    click_widget(panel, find_widget(panel, "Show Spheres"));
    expected += "macro_sphere_display 1\n";
    click_widget(panel, find_widget(panel, "Auto Sampling"));
    expected += "macro_auto_coverage 0\n";
    click_widget(panel, find_widget(panel, "Auto Sampling"));
    expected += "macro_auto_coverage 1\n";
    slide_to(panel, "Samples", 0.5);
    std::snprintf(line, sizeof line, "macro_min_coverage %d\n", (int)value("Samples"));
    expected += line;
    slide_to(panel, "Sphere Radius", 0.8);
    std::snprintf(line, sizeof line, "macro_sphere_radius %f\n", value("Sphere Radius"));
    expected += line;
    slide_to(panel, "Docking Distance", 0.2);
    std::snprintf(line, sizeof line, "macro_docking_separation %f\n", value("Docking Distance"));
    expected += line;
    type_into(panel, "Match Chains", "ab");
    key(XK_Return);
    expected += "macro_change_chains AB\n";
    // Emptied, the text sends nothing.
    key(XK_End);  // Enter selected the text
    key(XK_BackSpace);
    key(XK_BackSpace);
    key(XK_Return);
    click_widget(panel, find_widget(panel, "Commit"));
    expected += "activate_macro_model\n";
    click_widget(panel, find_widget(panel, "Delete"));
    expected += "delete_models\n";
    const std::string got = learned();
    std::printf("%s|", got == expected ? "lines as expected" : (got + "--but--\n" + expected).c_str());
    // Moving the samples slider turned automatic sampling off, in the core and on the panel.
    std::printf("auto %d %d|", ms.auto_coverage, ((Fl_Button *)find_widget(panel, "Auto Sampling"))->value());
    const std::string set = fields();
    std::printf("%s|", set.c_str());
    ms.normal_display = ms.sphere_display = 0;
    ms.auto_coverage = 1;
    ms.min_coverage = 25;
    ms.sphere_radius = ms.separation = 1.0;
    replay(got);
    std::printf("%s|", fields() == set ? "same" : fields().c_str());
    if (value("Samples") == 25 || value("Sphere Radius") == 15 || value("Docking Distance") == 25)
      std::printf("a slider did not move|");
  });
  // Only the first three fields are spelled out: both displays on and automatic sampling off. The
  // rest depend on where the sliders landed.
  EXPECT_NE(r.out.find("lines as expected|auto 0 0|1 1 0 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("|same|"), std::string::npos) << r.out;
  // Without this check, a slider that stayed put could still pass, because its expected line is
  // taken from its own value.
  EXPECT_EQ(r.out.find("did not move"), std::string::npos) << r.out;
}

// Tests both sides of the limit. The text is preset to 280 characters and one typed letter makes
// 281, which is refused; removing it gives 280, which is sent. End must come before BackSpace, as
// the key would otherwise delete the whole selected text.
TEST(SamplingPanel, ChainTextOverItsBufferIsRefusedWhole)
{
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_sampling();
    if (!panel) return 4;
    Fl_Input *in = (Fl_Input *)find_widget(panel, "Match Chains");
    in->value(std::string(280, 'a').c_str());
    learned();
    output().clear();
    type_into(panel, "Match Chains", "b");  // 281 characters
    key(XK_Return);
    const std::string said = output();
    std::printf("%s|%s", said.c_str(), learned().c_str());
    key(XK_End);  // Enter selected the text
    key(XK_BackSpace);  // 280: accepted
    key(XK_Return);
    std::printf("|%d", learned().rfind("macro_change_chains AAAA", 0) == 0);
  });
  // Nothing stands between the two bars because the refused text left no learned line. The final 1
  // means the accepted one did, in capitals though typed small.
  EXPECT_EQ(r.out, "*Warning* Chain text of 281 characters is longer than 280: nothing sent.\n||1") << r.out;
}

// The same panel pointer is used after Dismiss: the window is hidden, not destroyed, and the next
// request shows it again.
TEST(SamplingPanel, DuringAJobOnlyDismissWorks)
{
  RUN_PANEL_CHILD({
    Fl_Window *panel = open_sampling();
    if (!panel) return 4;
    learned();
    post_block_mode(1);
    click_widget(panel, find_widget(panel, "Enable Sampling"));
    click_widget(panel, find_widget(panel, "Delete"));
    slide_to(panel, "Sphere Radius", 0.9);
    std::printf("%s|%d|", learned().c_str(), ((Fl_Button *)find_widget(panel, "Enable Sampling"))->value());
    click_widget(panel, find_widget(panel, "Dismiss"));
    std::printf("shown %d|", panel->visible());
    post_block_mode(0);
    gui_create_macrosampling();
    pump();
    std::printf("again %d|", panel->visible());
  });
  // The empty first field means that neither the two clicks nor the drag left a line, and the 0
  // that the blocked button did not even change its own state.
  EXPECT_EQ(r.out, "|0|shown 0|again 1|");
}
