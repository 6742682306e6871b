// Display-style commands by scope: which slots each scope selects for each
// reach, and for every command the field stored, the derived data dropped,
// the redraws asked for and the line learned; the on-change commands; the
// refusals; the colour ramps and their fitting; the mesh order; the test
// views; and the distance reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_edits.h"
#include "commands/qov_info.h"
#include "commands/qov_open.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "bm5_files.h"
#include "qov_core_test.h"
#include "surfaces/qov_dots.h"
#include "surfaces/qov_platonic.h"

namespace {

// The display-style codes set per molecule by scope, and the view codes.
const std::set<int> display_codes = {
    3,   7,   8,   10,  28,  36,  42,  43,  44,  45,  46,  47,  56,  58,  59,  66,  67,  76,  78,  79,
    80,  81,  82,  83,  85,  86,  87,  90,  95,  100, 117, 118, 119, 121, 122, 123, 124, 125, 134, 135,
    136, 156, 178, 185, 196, 197, 232, 233, 234, 235, 236, 237, 238, 239, 240, 242, 243, 251, 252, 253,
    254, 255, 256, 258, 259, 260, 263, 264, 275, 276, 277, 278, 279, 292, 293, 294, 295, 296, 297, 298,
    299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311,
};
// Only the batch run on 1AY7 uses these, merged with display_codes; the replay test sends
// display_codes alone.
const std::set<int> view_codes = {5,   6,   11,  14,  15,  16,  21,  22,  37,  38,  39,  40,  41,  51,  62,  65, 73,
                                  91,  98,  179, 241, 244, 245, 246, 248, 257, 265, 266, 267, 280, 281, 282, 284};

// A macro line for every keyword of the codes, with words that every one of
// them takes: 2 for a number, 1.5 for a real, "red" for a text; a scope -1.
std::string every_keyword(const std::set<int> &codes)
{
    std::string text;
    for (int k = 0; k < qov_n_keywords; k++) {
        const qov_keyword &row = qov_keyword_table[k];
        // Rows are chosen by code, not by name, so keywords that share a code each get a line of
        // their own.
        if (!codes.count(row.code)) continue;
        text += row.keyword;
        // The table spells its keywords in capitals, while the macro lines in these tests are
        // lower case; the search therefore has to look for the capital form.
        if (std::string(row.keyword).find("_SCOPE") != std::string::npos) {
            text += " -1\n";  // every slot a command reaches
            continue;
        }
        // One word is added per letter of the row's argument list: "id" becomes " 2 1.5" and "s"
        // becomes " red". An empty list leaves the keyword alone on its line.
        for (const char *a = row.args; *a; a++) text += *a == 'i' ? " 2" : *a == 'd' ? " 1.5" : " red";
        text += "\n";
    }
    return text;
}

// What the commands post toward the interface.
struct posts {
    // Goes up by one for each post_redraw. run() sets it to zero before its line, so afterwards it
    // holds the redraws of that one command.
    int redraws = 0;
    int busy = 0;
    // The arguments in the order they came, so that a test can check that the cursor was raised
    // and then lowered. run() does not clear this list.
    std::vector<int> busy_calls;
    // The units and the ramp hold the latest post only, and stay from one command to the next
    // until record_posts starts afresh.
    std::string ramp_units;
    qov_ramp ramp{};
};

// Gives the hooks one shared record. The lambdas in record_posts capture nothing, so they need
// something they can reach without a capture.
posts &posted_now()
{
    static posts p;
    return p;
}

void record_posts()
{
    // Drops what an earlier test left, since the static record outlives each fixture.
    posted_now() = posts();
    // Value-initialised, so the hooks that are not set below stay empty instead of holding stray
    // pointers.
    qov_view_hooks h{};
    h.post_redraw = [] { posted_now().redraws++; };
    h.gui_busy_cursor = [](int n) { posted_now().busy_calls.push_back(n); };
    h.post_ramp_values = [](const char *units, qov_ramp ramp) {
        posted_now().ramp_units = units;
        posted_now().ramp = ramp;
    };
    qov_register_view(h);
}

// One macro line, split into its keyword and words, sent as the reader does.
void run_line(const std::string &line)
{
    // Each buffer holds 64 characters and sscanf reads at most 63, which leaves room for the
    // closing NUL.
    char kw[64] = "", w[4][64] = {"", "", "", ""};
    // The result counts the words read, keyword included. "mesh_ramp_values 1 2 3 4" gives 5 and
    // fills all of w; "cull_solvent" gives 1. Words past the fifth are dropped without notice.
    int n = std::sscanf(line.c_str(), "%63s %63s %63s %63s %63s", kw, w[0], w[1], w[2], w[3]);
    // A word that was not on the line goes out as a null pointer, not as an empty text, so the
    // command can tell that it is missing.
    qov_run_cmd(kw, n > 1 ? w[0] : nullptr, n > 2 ? w[1] : nullptr, n > 3 ? w[2] : nullptr, n > 4 ? w[3] : nullptr,
                nullptr);
}

// Marks every kind of derived data the commands drop, so that a drop shows.
void mark(qov_molecule *m)
{
    // The numbers only have to differ from what dropped() looks for: 0 for a display list, -1 for
    // a density, an order or a vertex count. Nothing real stands behind them.
    m->wire_dlist = m->solid_dlist = m->dots_dlist = m->surface_dlist = 7;
    m->mesh_dlist = m->cartoon_dlist = m->normals_dlist = 7;
    m->dots.density = 42;
    m->gnome.gnome_density = 42;
    m->harmonic.radius_alm_order = 14;
    m->skin_order = m->electro_order = 20;
    // Only the count is set, no vertex arrays; a test that needs a surface to work on has to fill
    // in the rest itself.
    m->display_surface.n_vertices = 5;
}

// The letters of the derived data dropped since mark (see the handlers'
// list): a atoms, c cartoon, d dot list, s dot set, l shape list, p pole
// samples, h harmonic shape, n normals' list, g shape and e charge
// coefficients, m mesh list, t triangles.
std::string dropped(const qov_molecule *m)
{
    // The letters come out in the fixed order a c d s l p h n g e m t. A test that compares with a
    // literal must use that order, as in "slphnge", or sort both sides first.
    std::string s;
    if (!m->wire_dlist) s += 'a';
    if (!m->cartoon_dlist) s += 'c';
    if (!m->dots_dlist) s += 'd';
    // A dot set and its display list are separate: a new dot size drops the list alone, "d", while
    // a new density drops the set as well, "ds" among others.
    if (m->dots.density == -1) s += 's';
    if (!m->surface_dlist) s += 'l';
    if (m->gnome.gnome_density == -1) s += 'p';
    if (m->harmonic.radius_alm_order == -1) s += 'h';
    if (!m->normals_dlist) s += 'n';
    if (m->skin_order == -1) s += 'g';
    if (m->electro_order == -1) s += 'e';
    if (!m->mesh_dlist) s += 'm';
    if (m->display_surface.n_vertices == -1) s += 't';
    return s;
}

// Gives each test default records with every slot closed, a directory of its own and hooks that
// record posts. The molecules and gs are globals shared by all tests, so SetUp has to rebuild them
// each time. Most tests go through run(), which handles one macro line and leaves its effects to
// be read with dropped() and posted_now().
class DisplayCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument is 0, so a QOV_ROOT already set in the environment is kept.
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        static bool sets_made = false;
        // The static flag makes the point sets once per process, not once per test.
        if (!sets_made) setup_platonic();  // the point sets that dot densities name
        sets_made = true;
        qov_init_state();
        qov_allocate_molecules();
        qov_molecule_defaults(qov_rgb_s2n("white"));
        // Closes the slots before each test, so that a molecule left open by an earlier one cannot
        // reach this one.
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        record_posts();
    }
    void TearDown() override
    {
        // Ends learning even when a test stopped at a failed assertion between opening and closing
        // it.
        qov_close_cmd();
        // Takes the recording hooks away again by registering an empty set, so that later tests do
        // not post into this record.
        qov_register_view(qov_view_hooks{});
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    // Runs one macro line with the derived data of every slot marked and
    // learning fresh; returns the learned text.
    std::string run(const std::string &line)
    {
        // All four slots are marked, not just those in scope, so a drop in a slot that should have
        // been left alone shows too. Marks set before the call are overwritten.
        for (int k = 0; k < MOL_SLOTS; k++) mark(&molecule[k]);
        posted_now().redraws = 0;
        qov_open_cmd();
        run_line(line);
        const std::string path = dir + "/lesson.mac";
        // Removes the lesson of the previous call. If this line learns nothing, the old text can
        // then not be taken for its result.
        unlink(path.c_str());
        qov_save_cmd(path.c_str());
        std::string text = read_text(path);
        qov_close_cmd();
        return text;
    }
    std::string dir;
};

// ---- Scopes ---------------------------------------------------------------------------------------

TEST_F(DisplayCommands, EachScopeSelectsTheSlotsOfTheReach)
{
    struct Reach {
        const char *scope_word;
        const char *command;
        // A pointer to member, so that one loop can clear and read a different field for each
        // command.
        int32_t qov_molecule::*field;
        // Slots changed for the scope values -1, 0, 1, 2, 3, 5.
        const char *changed[6];
    } reaches[] = {
        {"dot_scope", "dot_size", &qov_molecule::dot_size, {"01", "0", "1", "", "", ""}},
        {"molecule_scope", "molecule_display", &qov_molecule::display, {"0123", "0", "1", "2", "3", ""}},
        {"molecule_scope", "molecule_bondwidth", &qov_molecule::bond_width, {"01", "0", "1", "2", "3", ""}},
        {"solid_scope", "solid_style", &qov_molecule::solid_style, {"01", "0", "1", "", "", ""}},
        {"solvent_scope", "display_solvent", &qov_molecule::show_solvent, {"0123", "0", "1", "2", "3", ""}},
        {"poly_scope", "poly_colour_id", &qov_molecule::poly_colour, {"01", "0", "1", "", "", ""}},
        {"mesh_scope", "mesh_style", &qov_molecule::mesh_style, {"01", "0", "1", "", "", ""}},
        {"cartoon_scope", "display_cartoon", &qov_molecule::cartoon_display, {"01", "0", "1", "", "", ""}},
    };
    // -1 selects every slot the command reaches, 0 to 3 name a single slot, and 5 lies beyond the
    // last slot. The columns of changed follow this order.
    const int scopes[6] = {-1, 0, 1, 2, 3, 5};
    for (const Reach &r : reaches) {
        for (int j = 0; j < 6; j++) {
            // Zero differs from the 3 sent below, so a slot that holds 3 afterwards was written by
            // this command.
            for (int k = 0; k < MOL_SLOTS; k++) molecule[k].*r.field = 0;
            // The scope is set by its own run(), before the log is opened, so a warning from the
            // scope command cannot be mistaken for one from the command under test.
            run(std::string(r.scope_word) + " " + std::to_string(scopes[j]));
            message_capture log;
            const std::string learned = run(std::string(r.command) + " 3");
            std::string changed;
            for (int k = 0; k < MOL_SLOTS; k++)
                if (molecule[k].*r.field == 3) changed += static_cast<char>('0' + k);
            // For molecule_bondwidth this shows that -1 is not simply all slots: -1 changes "01",
            // yet scope 2 changes "2" and scope 3 changes "3". With molecule_display, -1 changes
            // "0123".
            EXPECT_EQ(changed, r.changed[j]) << r.command << " with " << r.scope_word << " " << scopes[j];
            // The line is learned for every scope, even when no slot was selected, since a replay
            // may run under another scope.
            EXPECT_EQ(learned, std::string(r.command) + " 3\n") << r.command;
            // A scope that selects nothing warns; the molecule display and
            // dot commands ask for one redraw per slot changed.
            EXPECT_EQ(log.text().find("selects no molecule") != std::string::npos, changed.empty())
                << r.command << " " << scopes[j] << log.text();
        }
    }
    // A scope beyond the clone is stored and warned about.
    message_capture log;
    EXPECT_EQ(run("molecule_scope 7"), "molecule_scope 7\n");
    // The value is kept as given and not clamped, so each later command has to deal with a scope
    // that names no slot.
    EXPECT_EQ(gs.molecule_scope, 7);
    EXPECT_NE(log.text().find("MOLECULE_SCOPE: 7 selects no molecule"), std::string::npos) << log.text();
}

// ---- Every command by macro line ------------------------------------------------------------------

TEST_F(DisplayCommands, EachCommandStoresDropsRedrawsAndLearns)
{
    struct Row {
        const char *line;
        const char *learned;
        // Exactly one of ifield and dfield is set in a row; the loop below picks the one that is
        // not null.
        int32_t qov_molecule::*ifield;
        double qov_molecule::*dfield;
        // Held as a double for both kinds of field; the small integers used here are represented
        // exactly.
        double value;
        // Describes the first run only. The letters may stand in any order, because both sides are
        // sorted before they are compared.
        const char *drops;  // per selected slot (receptor and ligand)
        // 4 and 2 mean one redraw per slot, 1 a single redraw for the whole command. The loop
        // below also takes the reach from this: 4 means all four slots, anything else the first
        // two.
        int redraws;        // with the scopes at -1
        // True for a command that compares the new value with the stored one and drops data only
        // when they differ. Such rows are run twice.
        bool on_change;
    } rows[] = {
        {"molecule_display 0", "molecule_display 0", &qov_molecule::display, nullptr, 0, "a", 4, false},
        {"display_sidechain 2", "display_sidechain 2", &qov_molecule::show_sidechain, nullptr, 2, "a", 4, false},
        {"display_hydrogen 1", "display_hydrogen 1", &qov_molecule::show_hydrogen, nullptr, 1, "amt", 4, false},
        {"molecule_atomfill 3", "molecule_atomfill 3", &qov_molecule::atom_fill, nullptr, 3, "a", 4, false},
        {"molecule_atomres 9", "molecule_atomres 9", &qov_molecule::atom_resolution, nullptr, 9, "a", 4, false},
        {"molecule_bondwidth 4", "molecule_bondwidth 4", &qov_molecule::bond_width, nullptr, 4, "a", 2, false},
        {"ellipsoid_arcs 1", "ellipsoid_arcs 1", &qov_molecule::ellipsoid_arcs, nullptr, 1, "a", 2, false},
        {"ellipsoid_axes 1", "ellipsoid_axes 1", &qov_molecule::ellipsoid_axes, nullptr, 1, "a", 2, false},
        {"ellipsoid_origin 1", "ellipsoid_origin 1", &qov_molecule::ellipsoid_origin, nullptr, 1, "a", 2, false},
        {"molecular_origin 1", "molecular_origin 1", &qov_molecule::molecular_origin, nullptr, 1, "a", 4, false},
        {"radial_cutoff 1", "radial_cutoff 1", &qov_molecule::radial_cutoff, nullptr, 1, "a", 4, false},
        {"display_solvent 1", "display_solvent 1", &qov_molecule::show_solvent, nullptr, 1, "a", 4, false},
        {"display_hetero 0", "display_hetero 0", &qov_molecule::show_hetero, nullptr, 0, "a", 4, false},
        {"solvent_colour_id 3", "solvent_colour_id 3", &qov_molecule::solvent_colour, nullptr, 3, "a", 4, false},
        {"molecule_style 2", "solid_style 2", &qov_molecule::solid_style, nullptr, 2, "a", 2, false},
        {"solid_style 3", "solid_style 3", &qov_molecule::solid_style, nullptr, 3, "a", 2, false},
        {"model_display 1", "model_Display 1", &qov_molecule::model_display, nullptr, 1, "a", 2, false},
        {"display_solid_peptides 1", "display_solid_peptides 1", &qov_molecule::show_peptides, nullptr, 1, "a", 2,
         false},
        {"display_solid_aromatics 1", "display_solid_aromatics 1", &qov_molecule::show_aromatics, nullptr, 1, "a", 2,
         false},
        {"solid_peptide_colour 4", "solid_peptide_colour 4", &qov_molecule::peptide_colour, nullptr, 4, "a", 2, false},
        {"solid_aromatic_colour 4", "solid_aromatic_colour 4", &qov_molecule::aromatic_colour, nullptr, 4, "a", 2,
         false},
        {"solid_aromatic_facets 8", "solid_aromatic_facets 8", &qov_molecule::aromatic_facets, nullptr, 8, "a", 2,
         false},
        {"solid_colour_scheme 2", "solid_colour_scheme 2", &qov_molecule::solid_colour_scheme, nullptr, 2, "a", 2,
         false},
        {"solid_aromatic_thickness 0.5", "solid_aromatic_thickness 0.500000", nullptr,
         &qov_molecule::aromatic_thickness, 0.5, "a", 2, false},
        {"solid_peptide_thickness 0.25", "solid_peptide_thickness 0.250000", nullptr,
         &qov_molecule::peptide_thickness, 0.25, "a", 2, false},
        {"solid_sphere_size 1.5", "solid_sphere_size 1.500000", nullptr, &qov_molecule::sphere_size, 1.5, "a", 2,
         false},
        {"solid_cylinder_size 0.3", "solid_cylinder_size 0.300000", nullptr, &qov_molecule::cylinder_size, 0.3, "a", 2,
         false},
        {"dot_display 1", "dot_display 1", &qov_molecule::dot_display, nullptr, 1, "", 2, false},
        {"dot_size 3", "dot_size 3", &qov_molecule::dot_size, nullptr, 3, "d", 2, false},
        {"dot_colour_id 5", "dot_colour_id 5", &qov_molecule::dot_colour, nullptr, 5, "d", 2, false},
        {"dot_style 2", "dot_style 2", &qov_molecule::dot_style, nullptr, 2, "d", 2, true},
        {"dot_density 162", "dot_density 162", &qov_molecule::dot_density, nullptr, 162, "dslphn", 2, true},
        {"dot_probe 1.2", "dot_probe 1.2000", nullptr, &qov_molecule::probe_radius, 1.2, "dslphn", 2, true},
        {"dot_skin 0.9", "dot_skin 0.9000", nullptr, &qov_molecule::dot_skin, 0.9, "dlphn", 2, true},
        {"poly_colour_id 6", "poly_colour_id 6", &qov_molecule::poly_colour, nullptr, 6, "l", 2, true},
        {"poly_colour_name red", "poly_colour_name red", &qov_molecule::poly_colour, nullptr, static_cast<double>(qov_rgb_s2n("red")), "l",
         2, true},
        {"surface_culling 1", "surface_culling 1", &qov_molecule::surface_culling, nullptr, 1, "l", 1, false},
        {"mesh_display 1", "mesh_display 1", &qov_molecule::mesh_display, nullptr, 1, "", 1, false},
        {"mesh_style 2", "mesh_style 2", &qov_molecule::mesh_style, nullptr, 2, "m", 1, true},
        {"mesh_draw 2", "mesh_draw 2", &qov_molecule::mesh_draw, nullptr, 2, "m", 1, true},
        {"mesh_culling 1", "mesh_culling 1", &qov_molecule::mesh_culling, nullptr, 1, "m", 1, true},
        {"mesh_colour 3", "mesh_colour 3", &qov_molecule::mesh_colour, nullptr, 3, "m", 1, true},
        {"mesh_grid 0.7", "mesh_grid 0.70", nullptr, &qov_molecule::mesh_grid, 0.7, "getm", 1, true},
        {"mesh_viewing_probe 1.1", "mesh_viewing_probe 1.10", nullptr, &qov_molecule::mesh_viewing_probe, 1.1, "mt", 1,
         true},
        {"mesh_docking_probe 1.3", "mesh_docking_probe 1.30", nullptr, &qov_molecule::mesh_docking_probe, 1.3, "get",
         1, true},
        {"mesh_softness 2.5", "mesh_softness 2.50", nullptr, &qov_molecule::mesh_softness, 2.5, "getm", 1, true},
        {"display_cartoon 1", "display_cartoon 1", &qov_molecule::cartoon_display, nullptr, 1, "c", 2, false},
        {"cartoon_style 2", "cartoon_style 2", &qov_molecule::cartoon_style, nullptr, 2, "c", 2, true},
        {"cartoon_resolution 6", "cartoon_resolution 6", &qov_molecule::cartoon_resolution, nullptr, 6, "c", 2, false},
        {"cartoon_colour_scheme 1", "cartoon_colour_scheme 1", &qov_molecule::cartoon_colour_scheme, nullptr, 1, "c",
         2, false},
        {"cartoon_helix_colour_id 2", "cartoon_helix_colour_id 2", &qov_molecule::cartoon_helix_colour, nullptr, 2,
         "c", 2, false},
        {"cartoon_sheet_colour_id 2", "cartoon_sheet_colour_id 2", &qov_molecule::cartoon_sheet_colour, nullptr, 2,
         "c", 2, false},
        {"cartoon_turn_colour_id 2", "cartoon_turn_colour_id 2", &qov_molecule::cartoon_turn_colour, nullptr, 2, "c",
         2, false},
        {"cartoon_310_colour_id 2", "cartoon_310_colour_id 2", &qov_molecule::cartoon_310_colour, nullptr, 2, "c", 2,
         false},
        {"cartoon_loop_colour_id 2", "cartoon_loop_colour_id 2", &qov_molecule::cartoon_loop_colour, nullptr, 2, "c",
         2, false},
        {"cartoon_helix_edge_colour_id 2", "cartoon_helix_edge_colour_id 2", &qov_molecule::cartoon_helix_edge_colour,
         nullptr, 2, "c", 2, false},
        {"cartoon_sheet_edge_colour_id 2", "cartoon_sheet_edge_colour_id 2", &qov_molecule::cartoon_sheet_edge_colour,
         nullptr, 2, "c", 2, false},
        {"cartoon_turn_edge_colour_id 2", "cartoon_turn_edge_colour_id 2", &qov_molecule::cartoon_turn_edge_colour,
         nullptr, 2, "c", 2, false},
        {"cartoon_310_edge_colour_id 2", "cartoon_310_edge_colour_id 2", &qov_molecule::cartoon_310_edge_colour,
         nullptr, 2, "c", 2, false},
        {"cartoon_radius 0.35", "cartoon_radius 0.35", nullptr, &qov_molecule::cartoon_radius, 0.35, "c", 2, false},
        {"cartoon_width 1.75", "cartoon_width 1.75", nullptr, &qov_molecule::cartoon_width, 1.75, "c", 2, false},
    };
    // Makes the order of letters irrelevant: "getm" in a row and "gemt" from dropped() both become
    // "egmt".
    auto sorted = [](std::string s) {
        std::sort(s.begin(), s.end());
        return s;
    };
    for (const Row &r : rows) {
        for (int k = 0; k < MOL_SLOTS; k++) {
            // No row uses -77, so it serves as a sign of an untouched slot and also makes the
            // first run a real change for the on-change commands.
            if (r.ifield) molecule[k].*r.ifield = -77;
            if (r.dfield) molecule[k].*r.dfield = -77.0;
        }
        message_capture log;
        // The learned line need not equal the one sent: "molecule_style 2" is learned as
        // "solid_style 2", and "dot_probe 1.2" as "dot_probe 1.2000". It is the learned form that
        // a replay reads.
        EXPECT_EQ(run(r.line), std::string(r.learned) + "\n") << r.line;
        EXPECT_EQ(posted_now().redraws, r.redraws) << r.line;
        // A redraw count of 1 says nothing about the number of slots, so it falls under the
        // two-slot case together with 2.
        const int reached = r.redraws == 4 ? 4 : 2;
        for (int k = 0; k < MOL_SLOTS; k++) {
            const bool in = k < reached;
            // Comparing doubles with == works because the word on the line and the literal in the
            // row are the same decimal, so both should become the same double.
            const double got = r.ifield ? molecule[k].*r.ifield : molecule[k].*r.dfield;
            // Checks both directions: slots within reach hold the new value, and the others must
            // still hold -77.
            EXPECT_EQ(got == r.value, in) << r.line << " slot " << k;
            EXPECT_EQ(sorted(dropped(&molecule[k])), in ? sorted(r.drops) : "") << r.line << " slot " << k;
        }
        // Every value in the table is valid and each scope selects slots, so any warning means
        // that a row was refused or only partly carried out.
        EXPECT_EQ(log.text().find("*Warning*"), std::string::npos) << r.line << log.text();
        // The same value again: an on-change command drops nothing and only
        // a once-redraw remains, but the line is still learned.
        if (r.on_change) {
            // The fields are not reset to -77 here, so the second run meets the value it has just
            // stored. run() does mark the derived data again, which is why an empty dropped()
            // proves that nothing was thrown away.
            EXPECT_EQ(run(r.line), std::string(r.learned) + "\n") << r.line;
            for (int k = 0; k < MOL_SLOTS; k++) EXPECT_EQ(dropped(&molecule[k]), "") << r.line << " again";
            // Commands that redraw per changed slot now post none, so 2 becomes 0; those that post
            // once for the whole command still post that one.
            EXPECT_EQ(posted_now().redraws, r.redraws == 1 ? 1 : 0) << r.line << " again";
        }
    }
    // The mesh type sent directly, as the solid-surface panel sends it.
    for (int k = 0; k < MOL_SLOTS; k++) mark(&molecule[k]);
    // The call below goes straight to the dispatcher and not through run(), so the marks and the
    // redraw count have to be set by hand.
    posted_now().redraws = 0;
    qov_update_state(MESH_TYPE, 2);
    EXPECT_EQ(molecule[0].mesh_type, 2);
    EXPECT_EQ(molecule[1].mesh_type, 2);
    EXPECT_EQ(dropped(&molecule[0]), "m");
    // Slot 2 shows that the mesh type stops at the receptor and the ligand even with the mesh
    // scope at -1.
    EXPECT_EQ(dropped(&molecule[2]), "");
    EXPECT_EQ(posted_now().redraws, 1);
    // The side-chain setting also shows the backbone.
    EXPECT_EQ(molecule[0].show_backbone, 1);
}

TEST_F(DisplayCommands, SpecialSetters)
{

    // Sigma-tau shift: down for the receptor, up for the ligand.
    EXPECT_EQ(run("sigma_tau_shift 0.5"), "sigma_tau_shift 0.50\n");
    // One command stores opposite signs: 0.5 becomes -0.5 in slot 0 and +0.5 in slot 1, while the
    // learned line keeps the number as it was given.
    EXPECT_EQ(molecule[0].sigma_tau_shift, -0.5);
    EXPECT_EQ(molecule[1].sigma_tau_shift, 0.5);
    EXPECT_EQ(dropped(&molecule[0]), "mt");
    EXPECT_EQ(posted_now().redraws, 1);
    // The same shift again must count as unchanged. A comparison of the unsigned 0.5 with the
    // stored -0.5 would go wrong for the receptor, so the sign has to be applied first.
    run("sigma_tau_shift 0.5");
    EXPECT_EQ(dropped(&molecule[1]), "");

    // "Atom Id" exactly colours dots by atom, from the panel and from a macro line of the two words
    // (which is also the line it learns); other cases are colour names.
    qov_update_state(DOT_COLOUR_NAME, "red");
    // run_line splits the name at the blank, so "Atom" and "Id" arrive as two words and must be
    // put together again before the name is compared.
    EXPECT_EQ(run("dot_colour_name Atom Id"), "dot_colour_name Atom Id\n");
    // -1 stands for colouring by atom and is no entry of the colour table. The dots were red just
    // before, so the value must have come from this line.
    EXPECT_EQ(molecule[0].dot_colour, -1);
    run("dot_colour_name red");
    qov_update_state(DOT_COLOUR_NAME, "Atom Id");
    EXPECT_EQ(molecule[0].dot_colour, -1);
    message_capture log;
    qov_update_state(DOT_COLOUR_NAME, "atom id");
    // The lower-case form is looked up as a colour name, is not found, and colour 1 is stored in
    // its place with a message. The command is not refused.
    EXPECT_EQ(molecule[0].dot_colour, 1);
    EXPECT_NE(log.text().find("Failed to find colour number for: atom id"), std::string::npos) << log.text();

    // The radial distance draws again only where the cut-off is on.
    for (int k = 0; k < MOL_SLOTS; k++) molecule[k].radial_cutoff = 0;
    molecule[1].radial_cutoff = 1;
    // The slot keeps 12.345 but the learned line carries two decimals, so a replay would store
    // 12.35 instead.
    EXPECT_EQ(run("radial_distance 12.345"), "radial_distance 12.35\n");
    // The distance is stored even in a slot whose cut-off is off, so it is in place when the
    // cut-off is turned on later.
    EXPECT_EQ(molecule[3].radial_distance, 12.345);
    // Only slot 1 has its cut-off on, hence one redraw although all four slots were written.
    EXPECT_EQ(posted_now().redraws, 1);
    EXPECT_EQ(dropped(&molecule[0]), "");
    EXPECT_EQ(dropped(&molecule[1]), "a");

    // Surface dots: stored always, dropped only against the dot set's density.
    mark(&molecule[0]);
    mark(&molecule[1]);
    // Slot 0 now has a dot set of the density about to be sent, while slot 1 keeps the 42 from
    // mark(). The comparison is with the set that exists, not with the density asked for earlier.
    molecule[0].dots.density = 162;
    posted_now().redraws = 0;
    qov_update_state(SURFACE_DOTS, 162);
    EXPECT_EQ(molecule[0].dot_density, 162);
    EXPECT_EQ(dropped(&molecule[0]), "");
    // Unlike dot_density, this also drops the shape and charge coefficients, g and e, and leaves
    // the dot display list, d, in place.
    EXPECT_EQ(dropped(&molecule[1]), "slphnge");
    EXPECT_EQ(posted_now().redraws, 1);

    // Harmonic display: ys and the changed slots; surface style sets gs.
    for (int k = 0; k < MOL_SLOTS; k++) molecule[k].harmonic_display = molecule[k].surface_mesh = 0;
    gs.surface_style = 2;
    // These starting values differ from the ones sent below, so each command is a change when it
    // first runs.
    gs.test_mesh = 0;
    run("harmonic_display 1");
    EXPECT_EQ(ys.display, 1);
    // The two redraws come from the two slots whose flag went from 0 to 1. The same line again
    // finds no change and posts none, though it is still learned.
    EXPECT_EQ(posted_now().redraws, 2);
    EXPECT_EQ(run("harmonic_display 1"), "harmonic_display 1\n");
    EXPECT_EQ(posted_now().redraws, 0);
    run("surface_style 5");
    EXPECT_EQ(gs.surface_style, 5);
    EXPECT_EQ(posted_now().redraws, 3);
    EXPECT_EQ(dropped(&molecule[0]), "l");
    run("surface_display 1");
    EXPECT_EQ(gs.surface_display, 1);
    // Slot 3 is checked because this setting is global: the display lists go in the clones too.
    // Dot sets, pole samples and coefficients stay, since none of s, p, h, g, e or t appears.
    EXPECT_EQ(dropped(&molecule[3]), "acdlnm");
    run("surface_data 2");
    EXPECT_EQ(molecule[1].surface_data, 2);
    EXPECT_EQ(dropped(&molecule[2]), "acdlnm");
    run("qov_mesh 1");
    EXPECT_EQ(gs.test_mesh, 1);
    // The command sets the global flag and the flag of the molecule, so both have to be looked at.
    EXPECT_EQ(molecule[0].surface_mesh, 1);
    EXPECT_EQ(run("molecule_residue_id 1"), "molecule_residue_id 1\n");
    EXPECT_EQ(posted_now().redraws, 4);

    // Culling with a scope of no slot: the busy cursor up and down, one redraw.
    run("solvent_scope 7");
    // run() clears the redraw count but not the busy calls, so earlier ones are removed here.
    posted_now().busy_calls.clear();
    EXPECT_EQ(run("cull_solvent"), "cull_solvent\n");
    // 1 raises the busy cursor and 0 lowers it. Even with no slot to cull the pair must be
    // complete, or the cursor would stay busy.
    EXPECT_EQ(posted_now().busy_calls, (std::vector<int>{1, 0}));
    EXPECT_EQ(posted_now().redraws, 1);
}

// Covers two kinds of refusal that differ in one respect. A scope that selects no slot stops the
// effect but the line is learned; a bad value stops the effect and the line is not learned.
TEST_F(DisplayCommands, RefusedValuesChangeNothing)
{
    struct Case {
        // Empty for the cases with a bad value, filled for those with a bad scope. The check on
        // learning at the end of the loop tells the two kinds apart by this, so a bad-value case
        // must not be given a setup.
        const char *setup;
        const char *line;
        const char *warning;
    } cases[] = {
        {"dot_scope 2", "dot_size 3", "the dot scope 2 selects no molecule"},
        {"molecule_scope 7", "molecule_display 0", "the molecule scope 7 selects no molecule"},
        {"molecule_scope 7", "molecule_colour_id 3", "MOLECULE_COLOUR_ID: the molecule scope 7 selects no molecule"},
        {"solvent_scope 2", "enable_arglys 1", "ENABLE_ARGLYS: the solvent scope 2 selects no molecule"},
        {"solvent_scope 9", "toggle_picks", "TOGGLE_PICKS: the solvent scope 9 selects no molecule"},
        {"mesh_scope 3", "sigma_tau_shift 0.5", "SIGMA_TAU_SHIFT: the mesh scope 3 selects no molecule"},
        {"", "mesh_ramp_type 5", "MESH_RAMP_TYPE: ramp 5 is not one of 0..4"},
        {"", "mesh_ramp_type -1", "MESH_RAMP_TYPE: ramp -1 is not one of 0..4"},
        {"", "dot_colour_id 9999", "DOT_COLOUR_ID: colour 9999 is not in the colour table"},
        {"", "mesh_ramp_mincol -3", "MESH_RAMP_MINCOL: colour -3 is not in the colour table"},
        {"", "cartoon_radius nan", "CARTOON_RADIUS: nan is not a number - command ignored."},  // by the reader
        {"", "mesh_grid 0", "MESH_GRID: grid spacing 0.00 A must be above 0"},
        {"", "mesh_softness -1", "MESH_SOFTNESS: softness -1.00 must be above 0"},
        {"", "mesh_docking_probe 11", "MESH_DOCKING_PROBE: probe radius 11 is outside 0..10"},
        {"", "dot_density 7", "Dot density 7 is not a point-set size"},
        {"", "dot_probe -1", "Probe radius -1 A is outside 0..10 A"},
        {"", "mesh_ramp_values 1 inf 2 3", "MESH_RAMP_VALUES: inf is not a number - command ignored."},
    };
    for (const Case &c : cases) {
        // Starts every case from default records, so that the scope set by one case does not make
        // the next one fail for the wrong reason.
        qov_init_state();
        qov_molecule_defaults(qov_rgb_s2n("white"));
        if (*c.setup) run(c.setup);
        // A copy of the record taken after the setup, for comparing single fields. run() marks the
        // derived data afterwards, so the records as a whole would not be equal.
        const qov_molecule before = molecule[0];
        const qov_ramp ramp = gs.ramps[0];
        // Opened only after the setup, because a line such as "molecule_scope 7" gives a warning
        // of its own.
        message_capture log;
        const std::string learned = run(c.line);
        EXPECT_NE(log.text().find(c.warning), std::string::npos) << c.line << ": " << log.text();
        // A refusal must come before any data is dropped; otherwise a mistyped value would cost a
        // new calculation.
        EXPECT_EQ(dropped(&molecule[0]), "") << c.line;
        EXPECT_EQ(molecule[0].dot_size, before.dot_size);
        EXPECT_EQ(molecule[0].display, before.display);
        EXPECT_EQ(molecule[0].dot_colour, before.dot_colour);
        EXPECT_EQ(molecule[0].cartoon_radius, before.cartoon_radius);
        EXPECT_EQ(molecule[0].mesh_grid, before.mesh_grid);
        EXPECT_EQ(molecule[0].mesh_softness, before.mesh_softness);
        EXPECT_EQ(molecule[0].dot_density, before.dot_density);
        // Both refused ramp numbers, 5 and -1, have to leave the first ramp current, as it is
        // after the state is set up.
        EXPECT_EQ(gs.current_ramp, 0);
        // In "mesh_ramp_values 1 inf 2 3" the first word is valid and is meant for the bottom. If
        // values were stored one by one, the bottom would already be 1 when the inf is met.
        EXPECT_EQ(gs.ramps[0].bottom, ramp.bottom);
        // Compares the bytes of the whole colour at once, for the case with colour -3.
        EXPECT_EQ(std::memcmp(&gs.ramps[0].mincol, &ramp.mincol, sizeof ramp.mincol), 0);
        // A scope that selects nothing still learns its line; a refused
        // value learns nothing.
        EXPECT_EQ(learned.empty(), *c.setup == 0) << c.line << ": " << learned;
    }
}

// ---- Mesh order -----------------------------------------------------------------------------------

TEST_F(DisplayCommands, SurfaceDensityOpensTheMeshOfTheOrder)
{
    // The state alone does not make a mesh, so the start-up one is calculated here. The next
    // command then replaces an existing mesh.
    setup_mesh(gs.mesh_order);  // the start-up mesh, order 14
    ASSERT_EQ(gs.mesh_order, 14);
    message_capture log;
    run("surface_density 13");
    // Both pole counts in this test fit 10 x (order + 1)^2 + 2: order 13 gives 10 x 196 + 2 =
    // 1962, and order 50 gives 10 x 2601 + 2 = 26012. The 3920 nodes are 2 x 1962 - 4.
    EXPECT_NE(log.text().find("New mesh: 1962 Poles, 3920 Nodes.\n"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Mesh calculated in "), std::string::npos);
    // Everything sampled on the mesh goes, p and h among it, together with the lists. The
    // coefficients, the dot set and the triangles stay. Slots 2 and 3 are not touched by this
    // command.
    EXPECT_EQ(dropped(&molecule[0]), "acdlphnm");
    EXPECT_EQ(dropped(&molecule[1]), "acdlphnm");
    EXPECT_EQ(dropped(&molecule[2]), "");
    EXPECT_EQ(posted_now().redraws, 1);
    log.clear();
    // Asking for the order already in use is learned but calculates nothing, drops nothing and
    // posts no redraw.
    EXPECT_EQ(run("surface_density 13"), "surface_density 13\n");
    EXPECT_EQ(log.text().find("Mesh calculated"), std::string::npos) << log.text();
    EXPECT_EQ(dropped(&molecule[0]), "");
    EXPECT_EQ(posted_now().redraws, 0);
    // -2 is not an order but a step: from 13 it leads to 12.
    run("surface_density -2");
    EXPECT_EQ(gs.mesh_order, 12);
    // Orders above the largest are clamped, so 99 gives 50 and not a refusal.
    run("surface_density 99");
    EXPECT_EQ(gs.mesh_order, 50);
    EXPECT_EQ(ys.mesh_poles, 26012);
    run("surface_density -1");
    // Cleared so that the calculation message checked below can only come from the -7.
    log.clear();
    run("surface_density -7");
    // Any such value ends as order -1, and a mesh is still calculated for it.
    EXPECT_EQ(gs.mesh_order, -1);
    EXPECT_NE(log.text().find("Mesh calculated in "), std::string::npos);
    // Goes back to the order the test began with, so that the tests after it do not inherit order
    // -1.
    run("surface_density 14");
}

// ---- Ramps ----------------------------------------------------------------------------------------

TEST_F(DisplayCommands, RampsAreChosenSetPostedAndFitted)
{
    EXPECT_EQ(run("mesh_ramp_type 2"), "mesh_ramp_type 2\n");
    EXPECT_EQ(gs.current_ramp, 2);
    // Choosing a ramp also posts its units and values, so that the interface can show them; ramp 2
    // has units of its own.
    EXPECT_EQ(posted_now().ramp_units, "Probe 1 Energy (kJ/mol)");
    EXPECT_EQ(posted_now().redraws, 1);

    // Only the meshes coloured by the current ramp go.
    molecule[0].mesh_colour = 5;
    // With ramp 2 current, mesh colour 5 is the one that uses it and 4 is not. Only slot 0
    // therefore depends on the values set next.
    molecule[1].mesh_colour = 4;
    EXPECT_EQ(run("mesh_ramp_values 1 2 3 4"), "mesh_ramp_values 1.00 2.00 3.00 4.00\n");
    // The four words run from the bottom to the top of the ramp, so 1 lands in bottom and 4 in
    // top. They go into the current ramp, number 2, not into the first.
    EXPECT_EQ(gs.ramps[2].bottom, 1.0);
    EXPECT_EQ(gs.ramps[2].top, 4.0);
    EXPECT_EQ(dropped(&molecule[0]), "m");
    EXPECT_EQ(dropped(&molecule[1]), "");
    EXPECT_EQ(posted_now().redraws, 1);
    EXPECT_EQ(posted_now().ramp.top, 4.0);
    // With the mesh scope at 1, slot 0 must keep its mesh although it is coloured by the ramp. The
    // next line changes the top to 5, so that the command is a real change.
    run("mesh_scope 1");
    run("mesh_ramp_values 1 2 3 5");
    EXPECT_EQ(dropped(&molecule[0]), "");
    run("mesh_scope -1");

    float red[3];
    // The command takes a colour number but the ramp stores its components as floats, so the
    // expected values come from the same table.
    qov_rgb_n2f(qov_rgb_s2n("red"), red);
    EXPECT_EQ(run("mesh_ramp_maxcol " + std::to_string(qov_rgb_s2n("red"))),
              "mesh_ramp_maxcol " + std::to_string(qov_rgb_s2n("red")) + "\n");
    EXPECT_FLOAT_EQ(gs.ramps[2].maxcol.x, red[0]);
    EXPECT_FLOAT_EQ(gs.ramps[2].maxcol.y, red[1]);

    // Fitting: only slots in the mesh scope with valid ranges count.
    run("mesh_ramp_type 0");
    // All zeros, so a ramp fitted to -20..10 must have come from the stored minimum and maximum.
    // The array gives potential something to point at.
    static float values[3] = {0.0f, 0.0f, 0.0f};
    qov_solid_surface &s0 = molecule[0].display_surface, &s1 = molecule[1].display_surface;
    s0.potential = values;
    s0.n_vertices = 3;
    s0.potential_min = -20.0f;
    s0.potential_max = 10.0f;
    s1.potential = values;
    s1.n_vertices = 3;
    s1.potential_min = -5.0f;
    s1.potential_max = 40.0f;
    // Set directly in gs, without a command, so that only the call below can change the ramp.
    // Scope 0 leaves slot 1 and its larger maximum out.
    gs.mesh_scope = 0;
    update_current_ramp();
    qov_ramp fitted = gs.ramps[0];
    // Starts from the fitted ramp and has its limits worked out again by qov_ramp_range, so the
    // test follows that function's rounding and does not repeat its rules.
    qov_ramp expected = fitted;
    qov_ramp_range(&expected, -20.0, 10.0, 0.15);
    EXPECT_EQ(fitted.top, expected.top);
    EXPECT_EQ(fitted.bottom, expected.bottom);
    gs.mesh_scope = -1;
    update_current_ramp();
    // With both slots in scope the range is the union: the lower of -20 and -5, and the higher of
    // 10 and 40, which gives -20..40.
    qov_ramp_range(&expected, -20.0, 40.0, 0.15);
    EXPECT_EQ(gs.ramps[0].top, expected.top);
    EXPECT_EQ(gs.ramps[0].bottom, expected.bottom);
    // Equal limits leave the ramp.
    s0.potential_max = s0.potential_min;
    // Without potentials slot 1 no longer counts. What is left is slot 0 with -20..-20, a range of
    // no width from which no ramp can be made.
    s1.potential = nullptr;
    const qov_ramp kept = gs.ramps[0];
    update_current_ramp();
    EXPECT_EQ(gs.ramps[0].top, kept.top);
    // Takes the static array out of the record before the slots are closed again, as it was not
    // allocated for the molecule and must not be released with it.
    s0.potential = nullptr;
    s0.n_vertices = s1.n_vertices = -1;

    // 7 lies outside the ramps 0..4. Reading then falls back to the first ramp and the units are
    // an empty text, so a bad index does not reach beyond the array.
    gs.current_ramp = 7;
    qov_ramp out;
    get_current_ramp(&out);
    EXPECT_EQ(out.top, gs.ramps[0].top);
    EXPECT_EQ(std::string(ramp_units(7)), "");
}

// ---- Test views -----------------------------------------------------------------------------------

TEST_F(DisplayCommands, TestViewsSetTheViewVolume)
{
    for (int code : {OPEN_TEST, OPEN_CUBE}) {
        gs.moving_thing = 1;
        // Both fields start away from the values expected afterwards, otherwise the checks would
        // pass even if the command left them alone.
        gs.search_kind = 2;
        const std::string learned = run(code == OPEN_TEST ? "open_test" : "open_cube");
        EXPECT_EQ(learned, code == OPEN_TEST ? "open_test\n" : "open_cube\n");
        // The display mode is what tells the two views apart: 0 for the test, -1 for the cube. The
        // rest of the set-up is common to both.
        EXPECT_EQ(gs.display_mode, code == OPEN_TEST ? 0 : -1);
        EXPECT_EQ(gs.search_kind, 0);
        // Moving molecule 1 ends when the view opens, and the pointer goes to mode 1.
        EXPECT_EQ(gs.moving_thing, -1);
        EXPECT_EQ(qov_get_pointer_mode(), 1);
        EXPECT_GE(posted_now().redraws, 1);
        // The view is 1.5 high and centred on 0, with the clipping planes at 12 and 24. Both
        // commands must set the same volume.
        EXPECT_FLOAT_EQ(gs.view_bottom, -0.75f);
        EXPECT_FLOAT_EQ(gs.view_top, 0.75f);
        EXPECT_FLOAT_EQ(gs.z_near, 12.0f);
        EXPECT_FLOAT_EQ(gs.z_far, 24.0f);
    }
    // The clone being moved keeps the mouse.
    gs.moving_thing = 3;
    // A moving_thing of 1 was reset to -1 in the loop above, but 3 has to survive the same
    // command.
    run("open_cube");
    EXPECT_EQ(gs.moving_thing, 3);
}

// The pending turn of a molecule edit is committed when a test view opens.
TEST_F(DisplayCommands, TestViewCommitsAPendingEdit)
{
    const std::string receptor = bm5_file("1AY7_r_u.pdb"), ligand = bm5_file("1AY7_l_u.pdb");
    // Either file missing stops the test here, before the names are handed to the commands that
    // open them.
    ASSERT_FALSE(receptor.empty() || ligand.empty()) << "the 1AY7 pair is missing from examples/";
    {
        message_capture quiet;
        ASSERT_TRUE(open_the_receptor(receptor.c_str()));
        ASSERT_TRUE(open_the_ligand(ligand.c_str()));
        // The molecule to be moved is chosen first, since the turn that follows applies to it and
        // is what leaves an edit pending.
        qov_update_state(MOVING_THING, 1);
        qov_update_state(ROTATE, 10.0, 20.0, 30.0);
    }
    ASSERT_EQ(gs.pointer_mode, 4);
    // Guards the test itself: without a pending edit, the zero checked after open_test would prove
    // nothing.
    ASSERT_EQ(gs.edits_pending, 1);
    message_capture quiet;
    run("open_test");
    EXPECT_EQ(gs.edits_pending, 0);
    EXPECT_EQ(gs.pointer_mode, 1);
    EXPECT_EQ(gs.moving_thing, -1);
    EXPECT_EQ(gs.display_mode, 0);
    // Closes the pair read from the files; the slots are global and would otherwise stay filled
    // after this test.
    for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
}

// ---- Replay ---------------------------------------------------------------------------------------

// The settings the display commands write, one line each, as a report to
// compare.
std::string settings_report()
{
    // Two reports are compared as text, so a field that is missing here can change without the
    // replay test noticing. A new display setting has to be added to the list to be covered.
    std::ostringstream out;
    out << "scopes " << gs.molecule_scope << " " << gs.solvent_scope << " " << gs.solid_scope << " " << gs.dot_scope
        << " " << gs.poly_scope << " " << gs.mesh_scope << " " << gs.cartoon_scope << "\n";
    out << "global " << ys.display << " " << gs.surface_display << " " << gs.surface_style << " " << gs.test_mesh
        << " " << gs.mesh_order << " " << gs.current_ramp << "\n";
    // Only one component of each colour is printed, a different one for each, which is enough to
    // show a ramp colour that was not replayed.
    for (const qov_ramp &r : gs.ramps)
        out << "ramp " << r.top << " " << r.upper << " " << r.lower << " " << r.bottom << " " << r.mincol.x << " "
            << r.midcol.y << " " << r.maxcol.z << "\n";
    for (int k = 0; k < MOL_SLOTS; k++) {
        const qov_molecule &m = molecule[k];
        out << "slot " << k << ":";
        for (int32_t v : {m.display, m.colour_scheme, m.solvent_colour, m.atom_fill, m.atom_resolution,
                          m.show_backbone, m.show_sidechain, m.show_solvent, m.show_hetero, m.show_hydrogen,
                          m.show_hbonds, m.enable_solvent, m.enable_hetero, m.enable_arglys, m.bond_width,
                          m.ellipsoid_arcs, m.ellipsoid_axes, m.ellipsoid_origin, m.molecular_origin, m.radial_cutoff,
                          m.dot_display, m.dot_size, m.dot_colour, m.dot_density, m.dot_style, m.harmonic_display,
                          m.surface_style, m.poly_colour, m.surface_data, m.surface_mesh, m.surface_culling,
                          m.model_display, m.solid_style, m.solid_colour_scheme, m.show_aromatics, m.show_peptides,
                          m.aromatic_colour, m.peptide_colour, m.aromatic_facets, m.cartoon_display, m.cartoon_style,
                          m.cartoon_resolution, m.cartoon_colour_scheme, m.cartoon_helix_colour,
                          m.cartoon_sheet_colour, m.cartoon_turn_colour, m.cartoon_310_colour, m.cartoon_loop_colour,
                          m.cartoon_helix_edge_colour, m.cartoon_sheet_edge_colour, m.cartoon_turn_edge_colour,
                          m.cartoon_310_edge_colour, m.mesh_display, m.mesh_style, m.mesh_colour, m.mesh_draw,
                          m.mesh_culling, m.mesh_type})
            out << " " << v;
        // The stream writes six significant digits, so smaller differences between two runs do not
        // show.
        for (double v : {m.radial_distance, m.probe_radius, m.dot_skin, m.aromatic_thickness, m.peptide_thickness,
                         m.sphere_size, m.cylinder_size, m.cartoon_radius, m.cartoon_width, m.mesh_grid,
                         m.mesh_softness, m.mesh_viewing_probe, m.mesh_docking_probe, m.sigma_tau_shift})
            out << " " << v;
        // The name comes last on the line, after all the numbers.
        out << " " << m.colour_file << "\n";
    }
    return out.str();
}

// Every display command learned, saved and replayed on fresh records gives
// the same settings.
TEST_F(DisplayCommands, LearnedLinesReplayToTheSameSettings)
{
    const std::string path = dir + "/every.mac";
    std::string text = every_keyword(display_codes);
    // Scopes first so that the other commands reach their slots; a scope of
    // 1 then -1 gives both kinds of selection.
    text = "molecule_scope 1\nmolecule_bondwidth 5\nmolecule_scope -1\ndot_scope 0\ndot_size 7\n" + text;
    // Nothing is learned while a macro runs: the lines are sent one by one.
    std::istringstream in(text);
    // Learning stays open over all the lines, unlike in run(), which begins a new lesson for each
    // one. The saved file therefore holds the whole sequence in the order it was sent.
    qov_open_cmd();
    for (std::string line; std::getline(in, line);) {
        run_line(line);
    }
    qov_save_cmd(path.c_str());
    qov_close_cmd();
    // Taken before the records are reset, as this is the state that the replay has to reach.
    const std::string first = settings_report();

    qov_init_state();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    // Makes sure that the reset really changed something; if not, the comparison at the end would
    // succeed without any replay.
    ASSERT_NE(settings_report(), first);
    qov_run_macro(path.c_str());
    execute_command_stream(0);
    EXPECT_EQ(settings_report(), first) << read_text(path);
}

// A batch run on a benchmark case: every display and view keyword is known
// and built.
TEST(DisplayCommandsRun, EveryKeywordRunsOn1AY7)
{
    const std::string receptor = bm5_file("1AY7_r_u.pdb"), ligand = bm5_file("1AY7_l_u.pdb"),
                      complex = bm5_file("1AY7_target.pdb");
    ASSERT_FALSE(receptor.empty() || ligand.empty() || complex.empty()) << "the 1AY7 files are missing from examples/";
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    // Made beforehand inside the test's own directory, so that nothing is written to a cache the
    // user may have.
    mkdir((dir + "/cache").c_str(), 0755);  // the cache the run is pointed at
    std::set<int> codes = display_codes;
    codes.insert(view_codes.begin(), view_codes.end());
    // The molecules are opened before the keywords, so that the commands have real structures to
    // work on. The paths stand unquoted in the macro.
    write_text(dir + "/job.mac", "open_receptor " + receptor + "\nopen_ligand " + ligand + "\nopen_complex " + complex +
                                     "\n" + every_keyword(codes));
    // Runs as a program of its own, with the start-up file set to /dev/null so that personal
    // settings cannot change the result.
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "job.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache"},
                               dir);
    EXPECT_EQ(r.status, 0) << r.out;
    // Matches the dispatcher's "not available yet" warning for a code without a handler; the next
    // check looks for a keyword the reader does not know.
    EXPECT_EQ(r.out.find("not available"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not recognised"), std::string::npos) << r.out;
    if (system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
}

// ---- Reports --------------------------------------------------------------------------------------

TEST_F(DisplayCommands, DistanceReports)
{
    ds.r12_range = 41;
    // The report prints these fields as they are set. The numbers agree with each other: 41 / 0.75
    // is 54.7, so 55 distances, and half of 41 without its fraction gives the +/- 20.
    ds.r12_step = 0.75;
    ds.r12_steps = 55;
    // Zero makes the docking report say that sub-stepping is off.
    ds.r12_substeps = 0;
    message_capture log;
    print_info_docking();
    EXPECT_EQ(log.text(),
              "\nR12 range: 41 Angstrom (+/- 20 from starting orientation).\n"
              "R12 steps: 0.75 Angstrom -> total of 55 distances.\n"
              "R12 final search sub-stepping is off.\n");
    log.clear();
    ss.r12_range = 41;
    ss.r12_step = 0.75;
    ss.r12_steps = 55;
    // Set to 3 on purpose: the matching report has no line about sub-steps, whatever the value. It
    // reads ss, while the docking report reads ds.
    ss.r12_substeps = 3;
    print_info_matching();
    EXPECT_EQ(log.text(),
              "R12 range: 41 Angstrom (+/- 20 from starting orientation).\n"
              "R12 steps: 0.75 Angstrom -> total of 55 distances.\n");
    // With every slot closed by SetUp there is no molecule to name, and both functions return -1.
    EXPECT_EQ(get_receptor_id(), -1);
    EXPECT_EQ(get_ligand_id(), -1);
    // Cleared first, so that the 1 found afterwards comes from deleting the lists: the labels have
    // to be made again along with them.
    gs.labels_dirty = 0;
    qov_delete_display_lists();
    EXPECT_EQ(gs.labels_dirty, 1);
}

}  // namespace
