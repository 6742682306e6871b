// The global records' defaults, the colour ramps, the code and keyword tables,
// and the dispatcher: every code reaches its handler, the unbuilt ones say so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "core/qov_browser.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "expansion/qov_radial.h"
#include "qov_core_test.h"

namespace {

bool is_identity(const qov_transform &t)
{
    static const double id[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int k = 0; k < 12; k++)
        if (t.m[k] != id[k]) return false;
    return true;
}

TEST(StateDefaults, DockingAndMatchingRecordsDifferExactlyAsListed)
{
    qov_init_state();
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
    EXPECT_EQ(docking.n_solutions, 0);
    EXPECT_EQ(docking.soln, nullptr);
    EXPECT_DOUBLE_EQ(tnl_scale(), 0.5);
}

TEST(StateDefaults, ClearMolTransformationsResetsOneSlotOrAll)
{
    qov_init_state();
    const qov_transform turned = tf_rotx(0.3);
    for (int k = 0; k < 4; k++) gs.mol_rotation[k] = gs.mol_translation[k] = gs.origin_edit[k] = turned;
    clear_mol_transformations(1);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(is_identity(gs.mol_rotation[k]), k == 1) << k;
        EXPECT_EQ(is_identity(gs.mol_translation[k]), k == 1) << k;
        EXPECT_EQ(is_identity(gs.origin_edit[k]), k == 1) << k;
    }
    clear_mol_transformations(-1);
    for (int k = 0; k < 4; k++) EXPECT_TRUE(is_identity(gs.mol_rotation[k]) && is_identity(gs.origin_edit[k]));
}

TEST(ColourRamp, StopsFromARangeAndFraction)
{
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
    qov_ramp_range(&r, 0, 10, 0.15);
    EXPECT_EQ(r.midcol.y, 0.9);
    EXPECT_NEAR(r.top, 9, 1e-12);
}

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

const std::set<int> no_effect_codes = {0,   12,  13,  23,  29,  49,  50,  53,  72,  88,  94,  99,  111, 112, 113,
                                       114, 115, 116, 137, 138, 140, 143, 151, 158, 171, 173, 174, 247, 283};

TEST(CodeTables, PartitionCodesAndKeywords)
{
    std::set<int> without_effect, keyword_codes;
    for (int c = 0; c < QOV_N_STATE_CODES; c++)
        if (!qov_code_table[c].args) without_effect.insert(c);
    EXPECT_EQ(without_effect, no_effect_codes);

    std::set<std::string> words;
    for (int k = 0; k < qov_n_keywords; k++) {
        const qov_keyword &row = qov_keyword_table[k];
        words.insert(row.keyword);
        keyword_codes.insert(row.code);
        ASSERT_GE(row.code, 0);
        ASSERT_LT(row.code, QOV_N_STATE_CODES);
        // A keyword converts its words into the code's own list, except for
        // the codes that read nothing.
        const char *code_args = qov_code_table[row.code].args;
        if (code_args && row.code != R12_CALCULATE) {
            EXPECT_STREQ(row.args, code_args) << row.keyword;
        }
    }
    EXPECT_EQ(qov_n_keywords, 305);
    EXPECT_EQ(words.size(), 305u);
    EXPECT_EQ(keyword_codes.size(), 294u);
    // 13 codes only the interface sends.
    int without_keyword = 0;
    for (int c = 0; c < QOV_N_STATE_CODES; c++)
        if (!keyword_codes.count(c) && !no_effect_codes.count(c)) without_keyword++;
    EXPECT_EQ(without_keyword, 13);
    EXPECT_FALSE(words.count("RUN_MACRO"));
}

// Calls a code with zero numbers and the text "x" for each of its arguments.
void call_with_dummy_args(int code)
{
    const char *k = qov_code_table[code].args;
    std::string kinds = k ? k : "";
    const char *x = "x";
    if (kinds.empty())
        qov_update_state(code);
    else if (kinds == "i")
        qov_update_state(code, 0);
    else if (kinds == "d")
        qov_update_state(code, 0.0);
    else if (kinds == "s")
        qov_update_state(code, x);
    else if (kinds == "ii")
        qov_update_state(code, 0, 0);
    else if (kinds == "id")
        qov_update_state(code, 0, 0.0);
    else if (kinds == "idd")
        qov_update_state(code, 0, 0.0, 0.0);
    else if (kinds == "dd")
        qov_update_state(code, 0.0, 0.0);
    else if (kinds == "ddd")
        qov_update_state(code, 0.0, 0.0, 0.0);
    else if (kinds == "dddd")
        qov_update_state(code, 0.0, 0.0, 0.0, 0.0);
    else if (kinds == "iisss")
        qov_update_state(code, 0, 0, x, x, x);
    else
        FAIL() << "unexpected argument list " << kinds << " of code " << code;
}

TEST(Dispatcher, EveryCodeReachesItsHandler)
{
    qov_init_state();
    // These stop the program, start a browser or open a file; the end-to-end
    // runs cover them.
    const std::set<int> skipped = {EXIT, KEYBOARD_ESCAPE, LAUNCH_BROWSER, RUN_MACRO_FILE};
    // Files that built handlers write (named "x") land in a directory of their own.
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    const std::string dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (int code = 0; code < QOV_N_STATE_CODES; code++) {
        if (skipped.count(code)) continue;
        message_capture log;
        call_with_dummy_args(code);
        std::string out = log.text();
        if (no_effect_codes.count(code)) {
            EXPECT_EQ(out, "") << "code " << code;
        } else if (qov_state_unbuilt(code)) {
            EXPECT_EQ(out, std::string("*Warning* ") + qov_state_name(code) + ": not available yet.\n") << code;
        } else {
            EXPECT_EQ(out.find("not available yet"), std::string::npos) << "code " << code << ": " << out;
        }
    }
    ASSERT_EQ(chdir(old_cwd), 0);
}

TEST(Dispatcher, CodesOutsideTheRangeDoNothing)
{
    message_capture log;
    qov_update_state(-5);
    qov_update_state(400);
    qov_update_state(QOV_N_STATE_CODES);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(qov_state_unbuilt(-1), 0);
    EXPECT_EQ(qov_state_name(400), nullptr);
}

TEST(Dispatcher, MissingTextRefusesTheCommand)
{
    ASSERT_EQ(qov_set_browseru2("netscape"), 1);
    message_capture log;
    qov_update_state(UNIX_BROWSER2, static_cast<const char *>(nullptr));
    EXPECT_EQ(log.text(), "*Warning* UNIX_BROWSER2: a text argument is missing - command ignored.\n");
    EXPECT_STREQ(qov_browser_name(2), "netscape");
}

// The codes whose handlers are built with later subsystems. The list may only
// shrink: a code that is built stays built.
const std::set<int> unbuilt_at_most = {
      1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  14,  15,  16,  17,  18,  19,  20,  21,  22,  24,  25,
     26,  27,  28,  30,  31,  32,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  51,
     52,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  65,  66,  67,  68,  69,  70,  71,  73,  74,  75,  76,
     77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  89,  90,  91,  92,  93,  95,  96,  97,  98, 100, 101,
    102, 103, 104, 105, 106, 107, 108, 109, 110, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129,
    130, 131, 132, 133, 134, 135, 136, 139, 141, 142, 144, 145, 146, 147, 148, 149, 150, 156, 160, 161, 162, 165,
    166, 169, 170, 172, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 192, 193, 194, 195,
    196, 197, 198, 199, 200, 201, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218,
    219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241,
    242, 243, 244, 245, 246, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264,
    265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 284, 289, 292, 293,
    294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315,
    316, 317, 318, 319, 320, 321, 324, 325, 326, 327,
};

TEST(Dispatcher, ListsTheCodesStillUnbuilt)
{
    std::set<int> unbuilt;
    std::ostringstream names;
    for (int code = 0; code < QOV_N_STATE_CODES; code++) {
        if (!qov_state_unbuilt(code)) continue;
        unbuilt.insert(code);
        names << " " << qov_state_name(code);
    }
    std::printf("%zu state codes not built yet:%s\n", unbuilt.size(), names.str().c_str());
    for (int code : unbuilt) EXPECT_TRUE(unbuilt_at_most.count(code)) << qov_state_name(code) << " became unbuilt";
    // The program commands are built here for good.
    for (int code : {SESSION_LOG, DISC_CACHE, MEMORY_STATUS, EXIT, LEARNING_SAVE, BROWSER_NAME, TRIG_CACHE})
        EXPECT_FALSE(qov_state_unbuilt(code)) << qov_state_name(code);
    for (int code : no_effect_codes) EXPECT_FALSE(qov_state_unbuilt(code));
}

}  // namespace
