// The global records' defaults, the colour ramps, and the code and keyword
// tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "expansion/qov_radial.h"

namespace {

// The twelve entries are three rows of four with ones at 0, 5 and 10. The comparison is exact, so
// it suits transforms that were set to the identity, not ones that reach it through rounded
// arithmetic.
bool is_identity(const qov_transform &t)
{
    static const double id[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int k = 0; k < 12; k++)
        if (t.m[k] != id[k]) return false;
    return true;
}

// Both records are filled by the same qov_init_state call and compared side by side, so a default
// that leaks from one into the other shows up. A changed default has to be changed in this table
// as well.
TEST(StateDefaults, DockingAndMatchingRecordsDifferExactlyAsListed)
{
    qov_init_state();
    // Integer fields are converted to double so that one row type serves them all; numbers of this
    // size convert exactly. The distance rows fit together: 40 / 1.0 + 1 and 10 / 0.25 + 1 both
    // give 41 steps.
    struct Case {
        const char *field;
        double dock, match, want_dock, want_match;
    } cases[] = {
        {"max_solutions", double(ds.max_solutions), double(ss.max_solutions), 500, 50},
        {"problem", double(ds.problem), double(ss.problem), 0, 1},
        {"scan_order", double(ds.scan_order), double(ss.scan_order), 16, 6},
        {"search_order", double(ds.search_order), double(ss.search_order), 25, 12},
        {"envelope_order", double(ds.envelope_order), double(ss.envelope_order), 12, 12},
        {"receptor_samples", double(ds.receptor_samples), double(ss.receptor_samples), 642, 92},
        {"ligand_samples", double(ds.ligand_samples), double(ss.ligand_samples), 642, 162},
        {"twist_samples", double(ds.twist_samples), double(ss.twist_samples), 128, 128},
        {"r12_range", double(ds.r12_range), double(ss.r12_range), 40, 10},
        {"r12_steps", double(ds.r12_steps), double(ss.r12_steps), 41, 41},
        {"r12_substeps", double(ds.r12_substeps), double(ss.r12_substeps), 2, 0},
        {"r12_step", ds.r12_step, ss.r12_step, 1.0, 0.25},
        {"grid_size", ds.grid_size, ss.grid_size, 0.6, 0.6},
        {"potential_grid", ds.potential_grid, ss.potential_grid, 0.8, 0.0},
        {"max_radius", ds.max_radius, ss.max_radius, 35.0, 35.0},
        {"receptor_range", ds.receptor_range, ss.receptor_range, M_PI, M_PI},
        {"twist_range", ds.twist_range, ss.twist_range, 2 * M_PI, 2 * M_PI},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(c.dock, c.want_dock) << c.field;
        EXPECT_DOUBLE_EQ(c.match, c.want_match) << c.field;
    }
}

TEST(StateDefaults, GlobalRecordsStartWithTheirDefaults)
{
    // The records are globals shared by every test in the program, so each test that reads them
    // sets them up again first and doesn't depend on the order of the tests.
    qov_init_state();
    EXPECT_EQ(gs.zoom, 1.0);
    EXPECT_EQ(gs.pointer_mode, 1);
    EXPECT_EQ(gs.display_mode, 2);
    EXPECT_EQ(gs.mesh_order, 14);
    EXPECT_EQ(gs.moving_thing, -1);
    EXPECT_EQ(gs.current_solution, -1);
    EXPECT_EQ(gs.current_soln_index, -1);
    EXPECT_EQ(gs.molecule_scope, -1);
    EXPECT_EQ(gs.cartoon_scope, -1);
    EXPECT_EQ(gs.clipping_scope, 1);
    EXPECT_EQ(gs.background_colour, -1);  // colour numbers come with the colour table
    EXPECT_FLOAT_EQ(gs.no_solution_rms, -1.0f);
    EXPECT_FLOAT_EQ(gs.z_far, 20.0f);
    EXPECT_DOUBLE_EQ(gs.spin_step, 0.17453);
    EXPECT_STREQ(gs.font_name, "courier");
    EXPECT_STREQ(gs.font_weight, "medium");
    EXPECT_STREQ(gs.font_size, "120");
    EXPECT_STREQ(gs.receptor_origin_spec, "");
    EXPECT_TRUE(is_identity(gs.scene_rotation));
    EXPECT_TRUE(is_identity(gs.home_translation));
    for (int k = 0; k < 4; k++) EXPECT_TRUE(is_identity(gs.origin_edit[k]));
    EXPECT_EQ(cs.window, 200);
    EXPECT_EQ(cs.sort_mode, 1);
    EXPECT_DOUBLE_EQ(cs.rms_threshold, 2.0);
    EXPECT_EQ(ms.min_coverage, 25);
    EXPECT_DOUBLE_EQ(ms.separation, 25.0);
    EXPECT_EQ(ys.order, 12);
    EXPECT_EQ(ys.mesh_poles, 0);
    // An empty result list is a zero count together with a null array; both are checked.
    EXPECT_EQ(docking.n_solutions, 0);
    EXPECT_EQ(docking.soln, nullptr);
    EXPECT_DOUBLE_EQ(tnl_scale(), 0.5);
}

// All slots are first given a transform that is not the identity, so a slot that was reset can be
// told from one left alone. Index 1 must clear slot 1 in all three arrays, and -1 must clear every
// slot.
TEST(StateDefaults, ClearMolTransformationsResetsOneSlotOrAll)
{
    qov_init_state();
    const qov_transform turned = tf_rotx(0.3);
    for (int k = 0; k < 4; k++) gs.mol_rotation[k] = gs.mol_translation[k] = gs.origin_edit[k] = turned;
    clear_mol_transformations(1);
    for (int k = 0; k < 4; k++) {
        // Comparing with k == 1 checks both directions at once: slot 1 must be the identity, and
        // slots 0, 2 and 3 must still be turned.
        EXPECT_EQ(is_identity(gs.mol_rotation[k]), k == 1) << k;
        EXPECT_EQ(is_identity(gs.mol_translation[k]), k == 1) << k;
        EXPECT_EQ(is_identity(gs.origin_edit[k]), k == 1) << k;
    }
    // Slot 1 is already the identity from the call above, so it is slots 0, 2 and 3 that show the
    // effect of -1.
    clear_mol_transformations(-1);
    for (int k = 0; k < 4; k++) EXPECT_TRUE(is_identity(gs.mol_rotation[k]) && is_identity(gs.origin_edit[k]));
}

TEST(ColourRamp, StopsFromARangeAndFraction)
{
    // In every row top and bottom lie 0.8 of the half width from the middle: for 0 to 10 that is 5
    // + 4 = 9 and 5 - 4 = 1. Ends given in reverse still put top above bottom. Fraction 1.7 gives
    // the same stops as 1.0, so it is held at 1. Equal ends act as a half width of 0.001, hence 5
    // + 0.0008 for top.
    struct Case {
        double a, b, fraction, top, upper, lower, bottom;
    } cases[] = {
        {10, 0, 0.15, 9, 9.75, 5.25, 1},
        {0, 10, 0.9, 9, 8.5, 1.5, 1},
        {0, 10, 1.0, 9, 9, 1, 1},
        {0, 10, 1.7, 9, 9, 1, 1},
        {0, 10, -0.5, 9, 9, 6, 1},
        {5, 5, 0.15, 5.0008, 5.00095, 5.00005, 4.9992},
        {-1, 1, 0.15, 0.8, 0.95, 0.05, -0.8},
    };
    const qov_vector red = v_make(1, 0, 0), grey = v_make(0.9, 0.9, 0.9), blue = v_make(0, 0, 1);
    for (const Case &c : cases) {
        qov_ramp r = qov_ramp_make(red, grey, blue, c.a, c.b, c.fraction);
        EXPECT_NEAR(r.top, c.top, 1e-12) << c.a << " " << c.b << " " << c.fraction;
        EXPECT_NEAR(r.upper, c.upper, 1e-12) << c.a << " " << c.b << " " << c.fraction;
        EXPECT_NEAR(r.lower, c.lower, 1e-12) << c.a << " " << c.b << " " << c.fraction;
        EXPECT_NEAR(r.bottom, c.bottom, 1e-12) << c.a << " " << c.b << " " << c.fraction;
        EXPECT_EQ(r.mincol.x, 1.0);
        EXPECT_EQ(r.maxcol.z, 1.0);
    }
    // The range leaves the colours alone.
    qov_ramp r = qov_ramp_make(red, grey, blue, 0, 1, 0.15);
    // The ramp was made for 0 to 1, where top is 0.9. Setting the range to 0 to 10 must move top
    // to 9 while midcol keeps its exact value.
    qov_ramp_range(&r, 0, 10, 0.15);
    EXPECT_EQ(r.midcol.y, 0.9);
    EXPECT_NEAR(r.top, 9, 1e-12);
}

// The expected stops are those of the range -1 to 1 with fraction 0.15, the last row of the table
// in the test above.
TEST(ColourRamp, StateStartsWithFiveDefaultRamps)
{
    qov_init_state();
    for (const qov_ramp &r : gs.ramps) {
        EXPECT_NEAR(r.top, 0.8, 1e-12);
        EXPECT_NEAR(r.upper, 0.95, 1e-12);
        EXPECT_NEAR(r.lower, 0.05, 1e-12);
        EXPECT_NEAR(r.bottom, -0.8, 1e-12);
        EXPECT_EQ(r.mincol.x, 1.0);
        EXPECT_EQ(r.midcol.x, 0.9);
        EXPECT_EQ(r.maxcol.z, 1.0);
    }
}

// These are the codes whose row in qov_code_table has null args. The set is compared for equality,
// so a code that gains or loses its args must be moved here too.
const std::set<int> no_effect_codes = {0,   12,  13,  23,  29,  49,  50,  53,  72,  88,  94,  99,  111, 112, 113,
                                       114, 115, 116, 137, 138, 140, 143, 151, 158, 171, 173, 174, 247, 283};

// The first loop collects the codes without args, the second checks each keyword row against its
// code's row, and the last counts the codes that neither set covers. A new code therefore needs a
// keyword, a place in no_effect_codes or a higher count at the end.
TEST(CodeTables, PartitionCodesAndKeywords)
{
    std::set<int> without_effect, keyword_codes;
    for (int c = 0; c < QOV_N_STATE_CODES; c++)
        if (!qov_code_table[c].args) without_effect.insert(c);
    EXPECT_EQ(without_effect, no_effect_codes);

    // Storing std::string makes the set compare the text of the keywords and not their pointers,
    // so the size check below finds duplicates.
    std::set<std::string> words;
    for (int k = 0; k < qov_n_keywords; k++) {
        const qov_keyword &row = qov_keyword_table[k];
        words.insert(row.keyword);
        keyword_codes.insert(row.code);
        // These two are ASSERTs because row.code is used as an index into qov_code_table just
        // below; an index out of range must end the test before that read.
        ASSERT_GE(row.code, 0);
        ASSERT_LT(row.code, QOV_N_STATE_CODES);
        // A keyword converts its words into the code's own list; one that takes any words reads
        // none, and only a trailing argument may have a default.
        const char *code_args = qov_code_table[row.code].args;
        if (code_args) {
            EXPECT_STREQ(row.args, code_args) << row.keyword;
        }
        if (row.any_words) {
            EXPECT_STREQ(row.args, "") << row.keyword;
        }
        EXPECT_GE(row.optional, 0) << row.keyword;
        // A nonzero optional must be less than the number of argument letters: with two letters 1
        // passes and 2 fails. The added term lets 0 pass for an empty list, where the check reads
        // 0 < 1.
        EXPECT_LT(static_cast<size_t>(row.optional), std::strlen(row.args) + (row.optional == 0)) << row.keyword;
    }
    // Equal numbers of rows and distinct words mean that no keyword appears twice. With 299
    // distinct codes for 310 rows, 11 rows repeat a code that another row already has. A second
    // keyword for an existing code raises the first two numbers but not the third.
    EXPECT_EQ(qov_n_keywords, 310);
    EXPECT_EQ(words.size(), 310u);
    EXPECT_EQ(keyword_codes.size(), 299u);
    // 8 codes only the interface sends: VIEW_RESIZED, MOUSE_TRANSLATION, SET_VIEW_SIZE, the three
    // learning codes, KEYBOARD_ESCAPE and RUN_MACRO_FILE (MATCHING_GRID_SIZE, MESH_TYPE, OPEN_DATA,
    // KEYBOARD_P and KEYBOARD_B have their keywords so that their learned lines replay).
    int without_keyword = 0;
    for (int c = 0; c < QOV_N_STATE_CODES; c++)
        if (!keyword_codes.count(c) && !no_effect_codes.count(c)) without_keyword++;
    EXPECT_EQ(without_keyword, 8);
    EXPECT_FALSE(words.count("RUN_MACRO"));
}

}  // namespace
