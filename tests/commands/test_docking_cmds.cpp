// The docking commands, one table: each command is sent from a macro line and
// directly; the value stored, the line learned and the message are checked,
// with the corrections the commands make (sample counts, twist count, step
// counts, solutions kept) and the derived data that grid and probe changes
// drop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "docking/qov_docker.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"
#include "surfaces/qov_platonic.h"

namespace {

// Expected angles are built from this value: the angle commands take degrees and the state holds
// radians, so a command of 90 has to store pi / 2.
const double pi = 3.14159265358979323846;

// One row of the table. The same row is judged twice, once after the direct call and once after
// the macro line, so `stored` must read only the state and not depend on which route set it.
// `learned` has a default initializer and comes last, so rows that learn their own line can leave
// it out.
struct command_case {
    const char *line;                  // the macro line, also what is learned unless `learned` is given
    std::function<void()> send;        // the same command sent directly
    std::function<bool()> stored;      // the value stored
    const char *message;               // a text the command reports ("" for none)
    const char *learned = nullptr;     // the learned line when it differs from `line`
};

// Fixture for the docking tests. It adds a way to send a command as macro text, so both entry
// routes can be compared against the same expectations.
class DockingCommands : public slots_test {
protected:
    // The override hides the base version, so the base has to be called here by name. googletest
    // runs this before each test body, and the commands therefore find the platonic setup already
    // done.
    void SetUp() override
    {
        slots_test::SetUp();
        setup_platonic();
    }
    // Runs one macro line; returns what it said.
    std::string from_macro(const std::string &line)
    {
        // The same file is written again on each call, so the macro that runs holds just the one
        // line passed in.
        const std::string path = dir + "/one.mac";
        write_text(path, line + "\n");
        // The capture has to exist before the macro runs, otherwise the messages of the command
        // would not be in the returned text.
        message_capture log;
        qov_run_macro(path.c_str());
        return log.text();
    }
    // Handed to every learned_lines call of a test. googletest builds a new fixture object for
    // each test, so it starts at 0 again each time.
    int lessons = 0;
};

// Runs each row from freshly reset slots, first through the direct call and then through the macro
// line. The learned line is compared on the direct route; the stored value and the message are
// checked on both.
TEST_F(DockingCommands, EachCodeStoresLearnsAndReports)
{
    // Rows do not build on each other, so the numbers follow from the reset values, range 40 and
    // step 1.0. Distances: 40 / 0.3 is 133.3 and gives 133, 40 / 0.1 is 400 and gives 401, and
    // range 0 gives 1; the expected counts are all odd, which leaves the starting distance in the
    // middle. Substep size is step over substeps: 1.00 / 4 = 0.25. Twist steps are 360 / 128 = 2.8
    // degrees. Twist limits show half the angle: 359 gives +/- 179.50. The factor rows return true
    // from `stored`, so they rest on the message and learned line.
    const command_case cases[] = {
        // Above the largest sample set a search can use (980): lowered to it with a warning.
        {"docking_ligand_samples 5000", [] { qov_update_state(DOCKING_LIGAND_SAMPLES, 5000); },
         [] { return ds.ligand_samples == 980; },
         "*Warning* DOCKING_LIGAND_SAMPLES: 5000 is outside 12..980 - 980 kept.\n"
         "Ligand samples: 980 -> rotational steps of about ",
         "docking_ligand_samples 980"},
        {"docking_ligand_samples 1280", [] { qov_update_state(DOCKING_LIGAND_SAMPLES, 1280); },
         [] { return ds.ligand_samples == 980; },
         "*Warning* DOCKING_LIGAND_SAMPLES: 1280 is outside 12..980 - 980 kept.\n", "docking_ligand_samples 980"},
        {"docking_receptor_samples 1280", [] { qov_update_state(DOCKING_RECEPTOR_SAMPLES, 1280); },
         [] { return ds.receptor_samples == 980; },
         "*Warning* DOCKING_RECEPTOR_SAMPLES: 1280 is outside 12..980 - 980 kept.\n"
         "Receptor samples: 980 -> rotational steps of about ",
         "docking_receptor_samples 980"},
        {"docking_ligand_samples 980", [] { qov_update_state(DOCKING_LIGAND_SAMPLES, 980); },
         [] { return ds.ligand_samples == 980; }, "Ligand samples: 980 -> rotational steps of about "},
        {"docking_receptor_samples 100", [] { qov_update_state(DOCKING_RECEPTOR_SAMPLES, 100); },
         [] { return ds.receptor_samples == 80; }, "Receptor samples: 80 -> ", "docking_receptor_samples 80"},
        {"docking_ligand_samples 100", [] { qov_update_state(DOCKING_LIGAND_SAMPLES, 100); },
         [] { return ds.ligand_samples == 80; }, "Ligand samples: 80 -> ", "docking_ligand_samples 80"},
        {"docking_alpha_samples 100", [] { qov_update_state(DOCKING_ALPHA_SAMPLES, 100); },
         [] { return ds.twist_samples == 128; }, "Twist increments: 128 -> twist steps of 2.8 deg.\n",
         "docking_alpha_samples 128"},
        {"docking_alpha_samples 256", [] { qov_update_state(DOCKING_ALPHA_SAMPLES, 256); },
         [] { return ds.twist_samples == 256; }, "Twist increments: 256 -> twist steps of 1.4 deg.\n"},
        {"docking_r12_range 41", [] { qov_update_state(DOCKING_R12_RANGE, 41); },
         [] { return ds.r12_range == 41 && ds.r12_steps == 41; },
         "\nR12 range: 41 Angstrom (+/- 20 from starting orientation).\n"
         "R12 steps: 1.00 Angstrom -> total of 41 distances.\n"
         "R12 substeps: Final search will insert +/- 2 substeps of 0.50.\n"},
        {"docking_r12_step 0.3", [] { qov_update_state(DOCKING_R12_STEP, 0.3); },
         [] { return ds.r12_step == 0.3 && ds.r12_steps == 133; }, "R12 steps: 0.30 Angstrom -> total of 133 distances.\n",
         "docking_r12_step 0.300000"},
        {"docking_r12_step 0.1", [] { qov_update_state(DOCKING_R12_STEP, 0.1); },
         [] { return ds.r12_step == 0.1 && ds.r12_steps == 401; }, "total of 401 distances",
         "docking_r12_step 0.100000"},
        {"docking_r12_range 0", [] { qov_update_state(DOCKING_R12_RANGE, 0); },
         [] { return ds.r12_range == 0 && ds.r12_steps == 1; }, "total of 1 distances"},
        {"docking_r12_substeps 10", [] { qov_update_state(DOCKING_R12_SUBSTEPS, 10); },
         [] { return ds.r12_substeps == 10; }, "insert +/- 10 substeps of 0.10.\n"},
        {"max_docking_solutions 50000", [] { qov_update_state(MAX_DOCKING_SOLUTIONS, 50000); },
         [] { return ds.max_solutions == 50000; }, ""},
        {"max_docking_solutions 50001", [] { qov_update_state(MAX_DOCKING_SOLUTIONS, 50001); },
         [] { return ds.max_solutions == 50000; },
         "*Warning* MAX_DOCKING_SOLUTIONS: 50001 is outside 1..50000 - 50000 kept.\n", "max_docking_solutions 50000"},
        {"docking_r12_substeps 0", [] { qov_update_state(DOCKING_R12_SUBSTEPS, 0); },
         [] { return ds.r12_substeps == 0; }, "R12 final search sub-stepping is off.\n"},
        {"docking_r12_substeps 4", [] { qov_update_state(DOCKING_R12_SUBSTEPS, 4); },
         [] { return ds.r12_substeps == 4; }, "R12 substeps: Final search will insert +/- 4 substeps of 0.25.\n"},
        {"docking_search_mode 1", [] { qov_update_state(DOCKING_SEARCH_MODE, 1); }, [] { return ds.mode == 1; },
         "\nDocking by translating the ligand (3D+ search).\nIgnoring Receptor search parameters.\n"},
        {"docking_search_mode 2", [] { qov_update_state(DOCKING_SEARCH_MODE, 2); }, [] { return ds.mode == 2; },
         "(4D+ search).\n"},
        {"docking_search_mode 0", [] { qov_update_state(DOCKING_SEARCH_MODE, 0); }, [] { return ds.mode == 0; },
         "\nDocking will be done by an optimal rotational search.\n\n"},
        {"docking_electrostatics 1", [] { qov_update_state(DOCKING_ELECTROSTATICS, 1); },
         [] { return ds.correlation == 1; }, "Docking with electrostatics.\n", "docking_correlation 1"},
        {"docking_correlation 3", [] { qov_update_state(DOCKING_CORRELATION, 3); }, [] { return ds.correlation == 3; },
         "Docking with new probe potentials.\n"},
        {"docking_radial_filter 2", [] { qov_update_state(DOCKING_RADIAL_FILTER, 2); },
         [] { return ds.radial_filter == 2; }, "Starlike filter: "},
        {"docking_radial_filter 7", [] { qov_update_state(DOCKING_RADIAL_FILTER, 7); },
         [] { return ds.radial_filter == 7; }, "No radial filter: correlation everywhere (no filtering acceleration).\n"},
        {"threefold_hack 5", [] { qov_update_state(THREEFOLD_HACK, 5); }, [] { return ds.threefold == 1; }, ""},
        {"docking_refine 2", [] { qov_update_state(DOCKING_REFINE, 2); }, [] { return ds.refine == 2; }, ""},
        {"docking_main_scan 10", [] { qov_update_state(DOCKING_MAIN_SCAN, 10); }, [] { return ds.scan_order == 10; },
         ""},
        // The default sub-steps follow the scan: turned off with it, and said so.
        {"docking_main_scan 0", [] { qov_update_state(DOCKING_MAIN_SCAN, 0); }, [] { return ds.scan_order == 0; },
         "R12 final search sub-stepping is off: it follows the scan, which docking_main_scan 0 turns off.\n"},
        {"docking_main_search 30", [] { qov_update_state(DOCKING_MAIN_SEARCH, 30); },
         [] { return ds.search_order == 30; }, ""},
        {"receptor_range_angle 90", [] { qov_update_state(RECEPTOR_RANGE_ANGLE, 90); },
         [] { return std::fabs(ds.receptor_range - pi / 2) < 1e-12; }, ""},
        {"ligand_range_angle 45", [] { qov_update_state(LIGAND_RANGE_ANGLE, 45); },
         [] { return std::fabs(ds.ligand_range - pi / 4) < 1e-12; }, ""},
        {"twist_range_angle 360", [] { qov_update_state(TWIST_RANGE_ANGLE, 360); },
         [] { return std::fabs(ds.twist_range - 2 * pi) < 1e-12; }, "Full twist angle search: will use FFT.\n"},
        {"twist_range_angle 359", [] { qov_update_state(TWIST_RANGE_ANGLE, 359); },
         [] { return std::fabs(ds.twist_range - 359 * pi / 180) < 1e-12; },
         "Twist angle search limited to +/- 179.50 degrees from starting orientation.\n"
         "*Warning* Partial twist angles searches cannot exploit the FFT.\n"},
        // A negative angle is shown by its size after +/-.
        {"twist_range_angle -5", [] { qov_update_state(TWIST_RANGE_ANGLE, -5); },
         [] { return std::fabs(ds.twist_range + 5 * pi / 180) < 1e-12; },
         "Twist angle search limited to +/- 2.50 degrees from starting orientation.\n"},
        {"max_docking_solutions 0", [] { qov_update_state(MAX_DOCKING_SOLUTIONS, 0); },
         [] { return ds.max_solutions == 1; }, "", "max_docking_solutions 1"},
        {"max_docking_solutions 20", [] { qov_update_state(MAX_DOCKING_SOLUTIONS, 20); },
         [] { return ds.max_solutions == 20; }, ""},
        {"potential_grid_size 1.2", [] { qov_update_state(POTENTIAL_GRID_SIZE, 1.2); },
         [] { return ds.potential_grid == 1.2; }, "", "potential_grid_size 1.2000"},
        {"factor_q 12", [] { qov_update_state(FACTOR_Q, 12.0); }, [] { return true; }, "Setting Factor Q = 12.00\n",
         "factor_q 12.00"},
        {"factor_p 0.5", [] { qov_update_state(FACTOR_P, 0.5); }, [] { return true; }, "Setting Factor P = 0.50\n",
         "factor_p 0.50"},
        {"factor_g 700", [] { qov_update_state(FACTOR_G, 700.0); }, [] { return true; }, "Setting Factor G = 700.00\n",
         "factor_g 700.00"},
        {"factor_e 0.2", [] { qov_update_state(FACTOR_E, 0.2); }, [] { return true; }, "Setting Factor E = 0.20\n",
         "factor_e 0.20"},
        {"factor_f 0.6", [] { qov_update_state(FACTOR_F, 0.6); }, [] { return true; }, "Setting Factor F = 0.60\n",
         "factor_f 0.60"},
        {"harmonic_order 10 3", [] { qov_update_state(HARMONIC_ORDER, 10, 3); },
         [] {
             // One command has to reach four records: the order is repeated in gs, ds and ss, and
             // a row that looked at ys alone would miss a copy left at the old value. The second
             // argument goes to ys.second_index.
             return ys.order == 10 && ys.second_index == 3 && gs.harmonic_order == 10 && ds.envelope_order == 10 &&
                    ss.envelope_order == 10;
         },
         ""},
        {"harmonic_angle 2 45", [] { qov_update_state(HARMONIC_ANGLE, 2, 45); },
         [] {
             // The first argument counts from one, so 2 selects angle_2 here and element [1] in
             // the molecules, while angle_1 stays zero. The conversion to radians gets a
             // tolerance, but the molecules must hold exactly the same number as ys, hence the
             // plain ==.
             return std::fabs(ys.angle_2 - pi / 4) < 1e-12 && ys.angle_1 == 0.0 &&
                    molecule[MOL_LIGAND].harmonic_angles[1] == ys.angle_2 &&
                    molecule[MOL_RECEPTOR].harmonic_angles[1] == ys.angle_2;
         },
         ""},
        {"solid_order 20", [] { qov_update_state(SOLID_ORDER, 20); }, [] { return gs.solid_order == 20; }, ""},
    };
    // A new command is covered by adding a row; the loop body needs no change as long as the row
    // gives both routes the same value.
    for (const command_case &c : cases) {
        // Adds the macro line to any failure below, since the row could not be told from the
        // source position of the check.
        SCOPED_TRACE(c.line);
        // Puts back the starting values, so a row cannot pass or fail because of what an earlier
        // row stored.
        reset_slots();
        std::string said;
        // Sends the command directly and returns what was learned from it; the messages come back
        // through `said`.
        std::string learned = learned_lines(dir, lessons, c.send, &said);
        // The whole text is compared, so a second learned line fails as well as a wrong one. The
        // learned value is normally the corrected one: sending 100 ligand samples must learn 80.
        // threefold_hack is different: 5 is stored as 1 but learned as 5.
        EXPECT_EQ(learned, std::string(c.learned ? c.learned : c.line) + "\n");
        EXPECT_TRUE(c.stored());
        // A substring search, so a row may quote just the part that matters. An empty message is
        // found at position 0 and passes whatever was said.
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        // Without this second reset the value left by the direct call would satisfy `stored` even
        // if the macro line did nothing.
        reset_slots();
        said = from_macro(c.line);
        EXPECT_TRUE(c.stored());
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        // Catches a macro line whose command word is not accepted, even where the reset value
        // already equals the expected one and `stored` would pass.
        EXPECT_EQ(said.find("not available"), std::string::npos) << said;
    }
}

// Settings that size the work or memory of a run, outside their ranges: a warning that names the
// value and the range, nothing stored, nothing learned, nothing dropped.
TEST_F(DockingCommands, OutOfRangeSettingsAreRefusedBeforeAnythingIsDropped)
{
    // Not-a-number needs its own rows: every ordered comparison with it is false, so a check
    // written as "below the minimum or above the maximum" would let it through.
    const double nan = std::nan(""), inf = HUGE_VAL;
    // `message` is the text that follows the "*Warning* " prefix; the loop adds the prefix before
    // searching.
    struct refusal {
        std::function<void()> send;
        const char *message;
    };
    // These settings are refused outright, unlike the sample counts and the solution limit, which
    // are moved to the nearest limit and still stored. Several rows sit just past an edge, such as
    // 257 for 0..256 and 128 for 0.1..127.9. The lambdas that use nan or inf capture by reference,
    // which is fine because they are called while this test body is still running.
    const refusal cases[] = {
        {[] { qov_update_state(DOCKING_R12_STEP, 0.0); }, "DOCKING_R12_STEP: 0 is outside 0.1..127.9 - command ignored.\n"},
        {[] { qov_update_state(DOCKING_R12_STEP, -2.0); }, "DOCKING_R12_STEP: -2 is outside 0.1..127.9"},
        {[] { qov_update_state(DOCKING_R12_STEP, 1e-300); }, "DOCKING_R12_STEP: 1e-300 is outside 0.1..127.9"},
        {[&] { qov_update_state(DOCKING_R12_STEP, inf); }, "DOCKING_R12_STEP: inf is outside 0.1..127.9"},
        {[] { qov_update_state(DOCKING_R12_STEP, 128.0); }, "DOCKING_R12_STEP: 128 is outside 0.1..127.9"},
        {[] { qov_update_state(DOCKING_R12_RANGE, -6); }, "DOCKING_R12_RANGE: -6 is outside 0..256 - command ignored.\n"},
        {[] { qov_update_state(DOCKING_R12_RANGE, 257); }, "DOCKING_R12_RANGE: 257 is outside 0..256"},
        {[] { qov_update_state(DOCKING_R12_SUBSTEPS, 2147483647); },
         "DOCKING_R12_SUBSTEPS: 2147483647 is outside 0..10 - command ignored.\n"},
        {[] { qov_update_state(DOCKING_R12_SUBSTEPS, -1); }, "DOCKING_R12_SUBSTEPS: -1 is outside 0..10"},
        {[] { qov_update_state(DOCKING_GRID_SIZE, 0.01); }, "DOCKING_GRID_SIZE: 0.01 is outside 0.2..2 - command ignored.\n"},
        {[] { qov_update_state(DOCKING_GRID_SIZE, 1e-300); }, "DOCKING_GRID_SIZE: 1e-300 is outside 0.2..2"},
        {[&] { qov_update_state(DOCKING_GRID_SIZE, nan); }, "DOCKING_GRID_SIZE: nan is outside 0.2..2"},
        {[] { qov_update_state(DOCKING_GRID_SIZE, 2.5); }, "DOCKING_GRID_SIZE: 2.5 is outside 0.2..2"},
        {[&] { qov_update_state(POTENTIAL_GRID_SIZE, inf); }, "POTENTIAL_GRID_SIZE: inf is outside 0..2"},
        {[] { qov_update_state(PROBE_SIZE, -1.0); }, "PROBE_SIZE: -1 is outside 0..10 - command ignored.\n"},
        {[&] { qov_update_state(PROBE_SIZE, nan); }, "PROBE_SIZE: nan is outside 0..10"},
        {[&] { qov_update_state(FACTOR_G, nan); }, "FACTOR_G: nan is outside -1e+06..1e+06 - command ignored.\n"},
        {[&] { qov_update_state(FACTOR_Q, -inf); }, "FACTOR_Q: -inf is outside -1e+06..1e+06"},
        {[] { qov_update_state(FACTOR_E, 1e300); }, "FACTOR_E: 1e+300 is outside -1e+06..1e+06"},
        {[] { qov_update_state(FACTOR_P, 2e6); }, "FACTOR_P: 2e+06 is outside -1e+06..1e+06"},
        {[&] { qov_update_state(FACTOR_F, inf); }, "FACTOR_F: inf is outside -1e+06..1e+06"},
    };
    // All settings are checked after every refusal, not just the one sent, so a command that
    // changes a neighbouring value also fails.
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.message);
        reset_slots();
        qov_molecule &r = molecule[MOL_RECEPTOR];
        // Marks the receptor as having derived data. A drop sets these orders to -1, so finding 25
        // afterwards shows that the refusal came before any dropping.
        r.skin_order = r.electro_order = 25;
        std::string said;
        // An empty result means nothing was learned, so a refused value cannot be replayed from a
        // learned macro.
        EXPECT_EQ(learned_lines(dir, lessons, c.send, &said), "");
        EXPECT_NE(said.find(std::string("*Warning* ") + c.message), std::string::npos) << said;
        // The usual confirmations must be missing too; a warning followed by "Setting Factor"
        // would mean the command went on after refusing.
        EXPECT_EQ(said.find("Setting Factor"), std::string::npos) << said;
        EXPECT_EQ(said.find("R12 range"), std::string::npos) << said;
        // This and the values below are what reset_slots leaves. Exact comparison is right because
        // a refused command must not write them at all. If a default changes, these numbers change
        // with it.
        EXPECT_EQ(ds.r12_step, 1.0);
        EXPECT_EQ(ds.r12_range, 40);
        EXPECT_EQ(ds.r12_substeps, 2);
        EXPECT_EQ(ds.grid_size, 0.6);
        EXPECT_EQ(ds.potential_grid, 0.8);
        EXPECT_EQ(r.probe_radius, 1.4);
        EXPECT_EQ(r.skin_order, 25);
        EXPECT_EQ(r.electro_order, 25);
        // The factors are checked by size and not against a default. Infinity, 1e300 and 2e6
        // exceed the limit, and not-a-number fails because the comparison with it is false.
        for (double f : {qov_dock.factor_q, qov_dock.factor_p, qov_dock.factor_g, qov_dock.factor_e, qov_dock.factor_f})
            EXPECT_LE(std::fabs(f), 1e6);
    }
}

// Grid spacings and the probe radius drop the data made with the old value.
TEST_F(DockingCommands, GridAndProbeChangesDropDerivedData)
{
    // Stamps a slot as if its derived data had been computed. The numbers are just markers; what
    // matters is that none of them is -1, the value a drop leaves behind.
    auto made = [](int k) {
        qov_molecule &m = molecule[k];
        m.skin_order = m.grid_order = m.electro_order = 25;
        m.gnome.gnome_density = 3;
        m.harmonic.radius_alm_order = 12;
    };
    // `kept` and `dropped` are not opposites: a slot that lost one of the two orders satisfies
    // neither, so a partial drop fails whichever is expected.
    auto kept = [](int k) { return molecule[k].skin_order == 25 && molecule[k].electro_order == 25; };
    auto dropped = [](int k) { return molecule[k].skin_order == -1 && molecule[k].electro_order == -1; };

    // The value both records hold: nothing dropped.
    for (int k : {0, 1}) made(k);
    // Sending the current spacing again must cost nothing, so the stamped orders have to survive.
    qov_update_state(DOCKING_GRID_SIZE, 0.6);
    EXPECT_TRUE(kept(0) && kept(1));
    // Equal to the docking spacing but not the matching one: dropped.
    ss.grid_size = 0.8;
    // ds.grid_size is still 0.6 here, while ss.grid_size was just set to 0.8. A command that
    // compared the new value with ds alone would see no change and keep data that no longer fits.
    qov_update_state(DOCKING_GRID_SIZE, 0.6);
    EXPECT_TRUE(dropped(0) && dropped(1));
    EXPECT_DOUBLE_EQ(ds.grid_size, 0.6);
    // The slots are stamped again because the last call left them at -1; otherwise the next check
    // would pass even if nothing were dropped.
    for (int k : {0, 1}) made(k);
    qov_update_state(DOCKING_GRID_SIZE, 0.5);
    EXPECT_TRUE(dropped(0) && dropped(1));
    EXPECT_DOUBLE_EQ(ds.grid_size, 0.5);

    // The probe: each slot whose radius differs takes the new one and drops
    // its samples, envelope and coefficients; empty slots keep it too.
    for (int k : {0, 1}) made(k);
    // Written straight into the slot, so its stamped data stays. The ligand now already has the
    // radius that the command is about to set.
    molecule[MOL_LIGAND].probe_radius = 1.6;
    const double before = molecule[MOL_RECEPTOR].probe_radius;
    // The receptor must start from another radius, or there would be no change to react to. ASSERT
    // ends the test here, since the checks that follow would mean nothing.
    ASSERT_NE(before, 1.6);
    // One command covers both slots, yet each is judged by its own radius: the receptor changes
    // and loses its data, the ligand already matches and keeps it.
    qov_update_state(PROBE_SIZE, 1.6);
    EXPECT_DOUBLE_EQ(molecule[MOL_RECEPTOR].probe_radius, 1.6);
    EXPECT_TRUE(dropped(0));
    // The samples and the radius coefficients are looked at separately, because `dropped` reads
    // just the skin and electro orders.
    EXPECT_EQ(molecule[MOL_RECEPTOR].gnome.gnome_density, -1);
    EXPECT_EQ(molecule[MOL_RECEPTOR].harmonic.radius_alm_order, -1);
    EXPECT_TRUE(kept(1));
    // Still the stamped 3: the ligand's samples were made with 1.6 and remain valid.
    EXPECT_EQ(molecule[MOL_LIGAND].gnome.gnome_density, 3);

    // Both learned lines below carry four decimals, so 1.5 is written as 1.5000. Each value sent
    // differs from the current one, 1.6 for the probe and 0.5 for the spacing.
    std::string learned = learned_lines(dir, lessons, [] { qov_update_state(PROBE_SIZE, 1.5); });
    EXPECT_EQ(learned, "probe_size 1.5000\n");
    learned = learned_lines(dir, lessons, [] { qov_update_state(DOCKING_GRID_SIZE, 0.7); });
    EXPECT_EQ(learned, "docking_grid_size 0.7000\n");
}

}  // namespace
