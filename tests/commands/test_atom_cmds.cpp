// The commands that switch atoms for surface work in the solvent scope, cull
// exposed water and show hydrogen bonds: a batch run on 1tii, the scopes and
// reaches, the Arg/Lys switch on ubiquitin, and the hydrogen bonds that the
// start-up, the display switch, the separation and the atom switches refresh.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/qov_dispatch.h"
#include "commands/qov_final.h"
#include "commands/qov_jobs.h"
#include "commands/qov_open.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_hbonds.h"

namespace {

// Both structures come from packages installed on the machine, so a test that needs one asks
// readable() first and skips when it is missing instead of failing.
const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string tii = "/usr/share/pymol/data/demo/1tii.pdb";

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

TEST(AtomCommandsRun, CullingOn1tiiOncePerSwitching)
{
    if (!readable(tii)) GTEST_SKIP() << tii << " is not installed";
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/cache").c_str(), 0755);  // the cache the run is pointed at
    // The script holds five cull_solvent lines, but only four reports are expected: two cullings,
    // one "Already culled." and one "No solvent to cull." The fifth cull runs under scope 7, which
    // names no slot, and must print nothing.
    write_text(dir + "/job.mac",
               "enable_solvent 1\ncull_solvent\ncull_solvent\nenable_solvent 1\ncull_solvent\n"
               "enable_solvent 0\ncull_solvent\nsolvent_scope 7\ncull_solvent\n");
    // The script is named relative to dir, where it was just written, so the run has to take place
    // in that directory.
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", tii, "-e", "job.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache",
                                "QOV_LOG=qov.log"},
                               dir);
    EXPECT_EQ(r.status, 0) << r.out;
    // The exit status alone would not show a command that was turned away, so the output is
    // searched for that report as well.
    EXPECT_EQ(r.out.find("not available"), std::string::npos) << r.out;
    int culled, out_of, cycles;
    size_t at = r.out.find("Culled ");
    // This has to be fatal, because the position is used next as an offset into the text.
    ASSERT_NE(at, std::string::npos) << r.out;
    // The three numbers are set only when sscanf returns 3, so the check must stop the test before
    // they are read. The words after the last number do not affect the return value.
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "Culled %d water molecules (out of %d) in %d cycles: ", &culled, &out_of,
                          &cycles),
              3);
    EXPECT_GT(culled, 100);
    EXPECT_GT(cycles, 1);
    // Once per switching: culled, already culled, culled again after the
    // switch, then no water left to cull; a scope of no slot culls nothing.
    EXPECT_EQ(count_of(r.out, "Culled "), 2) << r.out;
    // The lower-case c keeps this report out of the count of "Culled " above.
    EXPECT_EQ(count_of(r.out, "Already culled.\n"), 1);
    EXPECT_EQ(count_of(r.out, "No solvent to cull.\n"), 1);
    // The first "Already culled." must stand before the last "Culled ", which shows that the
    // second culling followed the refusal and was brought back by switching the solvent on again.
    EXPECT_LT(r.out.find("Already culled."), r.out.rfind("Culled "));
    EXPECT_LT(r.out.rfind("Culled "), r.out.find("No solvent to cull."));
    // Removal comes last, so a fatal assertion earlier leaves the directory and its files in
    // place.
    if (system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
}

// A water 9999 A out and a water without a finite position: every line runs
// and reports, and nothing stops the run.
TEST(AtomCommandsRun, FarAndNonFiniteAtomsDoNotStopTheRun)
{
    if (!readable(ubq)) GTEST_SKIP() << ubq << " is not installed";
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/cache").c_str(), 0755);  // the cache the run is pointed at
    // The protein's atom records, without its waters.
    const std::string text = read_text(ubq);
    std::string atoms;
    // The search includes the newline before a record, and each round resumes at the newline that
    // ends the record just copied. That newline serves as the start of the next match, so adjacent
    // records are not skipped. When no final newline exists, end is npos: the rest of the text is
    // copied and the next search ends the loop.
    for (size_t at = 0; (at = text.find("\nATOM  ", at)) != std::string::npos;) {
        size_t end = text.find('\n', at + 1);
        atoms += text.substr(at + 1, end - at);
        at = end;
    }
    // Coordinates sit in three columns of eight characters. 9999.000 fills its column completely,
    // so the three numbers of the first water touch, and nan stands right-aligned in the x column
    // of the second.
    atoms += "HETATM 9001  O   HOH W 901    9999.0009999.0009999.000  1.00 20.00           O\n"
             "HETATM 9002  O   HOH W 902         nan   1.000   1.000  1.00 20.00           O\n"
             "END\n";
    write_text(dir + "/odd.pdb", atoms);
    write_text(dir + "/job.mac",
               "enable_solvent 1\ndisplay_hbonds 1\ncull_solvent\nenable_arglys 0\nmolecule_separation 30\n"
               "cull_solvent\n");
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", dir + "/odd.pdb", "-e", "job.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache",
                                "QOV_LOG=qov.log"},
                               dir);
    EXPECT_EQ(r.status, 0) << r.out;
    // Two waters were written, yet the total is 1, so one of them is left out of the count. The
    // second cycle is expected even though there is only one water to remove.
    EXPECT_NE(r.out.find("Culled 1 water molecules (out of 1) in 2 cycles"), std::string::npos) << r.out;
    // Ubiquitin has 4 arginines and 7 lysines, which gives the 11.
    EXPECT_NE(r.out.find("Disabled 11 Arg and Lys side chains.\n"), std::string::npos);
    // The second cull_solvent follows the Arg/Lys switch and a new separation. Neither makes the
    // water open to culling again; in the 1tii run it took another enable_solvent.
    EXPECT_NE(r.out.find("Already culled.\n"), std::string::npos);
    EXPECT_EQ(r.out.find("not available"), std::string::npos);
    if (system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
}

class AtomCommands : public slots_test {
protected:
    void TearDown() override
    {
        // Hydrogen bonds must not carry over between tests, since the display test starts by
        // expecting -1, not yet computed, from all three slots.
        qov_delete_hbonds(-1);
        slots_test::TearDown();
    }
    // Enabled atoms of a slot's structure passing the test.
    template <class Test>
    int enabled(int slot, Test test)
    {
        const qov_molecule &m = molecule[slot];
        // A closed slot counts as 0, so an expected 0 says nothing about whether the molecule was
        // opened; the callers assert the opening first.
        if (!m.open) return 0;
        // The atom calls work on the selected structure, so the selection must come before the
        // loop and before the test reads an atom. It stays in force after the return.
        pdb_select(m.pdb_slot);
        int c, r, n, b, count = 0;
        pdb_structure(&c, &r, &n, &b);
        for (int i = 0; i < n; i++) count += pdb_atom_access(i) && test(i);
        return count;
    }
};

TEST_F(AtomCommands, ArgLysSideChainsOfUbiquitin)
{
    if (!readable(ubq)) GTEST_SKIP() << ubq << " is not installed";
    message_capture log;
    ASSERT_TRUE(open_the_receptor(ubq.c_str()));
    // The three buffers are filled together, though only the residue name is used. The atom index
    // refers to whichever structure enabled() has selected.
    auto arglys = [](int i) {
        char chain[4], id[8], name[8];
        pdb_atom_id(i, chain, id, name);
        return !std::strcmp(name, "ARG") || !std::strcmp(name, "LYS");
    };
    // These are the names that stay enabled when the side chains go: the backbone atoms with the
    // amide hydrogen, and CB as the first side-chain atom.
    auto kept_name = [](int i) {
        const char *a = pdb_atom_iname(i);
        for (const char *k : {"N", "CA", "C", "O", "CB", "H"})
            if (!std::strcmp(a, k)) return true;
        return false;
    };
    const int backbone = enabled(MOL_RECEPTOR, [&](int i) { return arglys(i) && kept_name(i); });
    // 66 is reached only if all 11 residues have all six atoms enabled, H included. Without this
    // check the later comparison with backbone could pass on a short count.
    ASSERT_EQ(backbone, 11 * 6);
    log.clear();
    qov_update_state(ENABLE_ARGLYS, 0);
    EXPECT_EQ(count_of(log.text(), "Disabled 11 Arg and Lys side chains.\n"), 1) << log.text();
    EXPECT_EQ(enabled(MOL_RECEPTOR, [&](int i) { return arglys(i) && !kept_name(i); }), 0);
    EXPECT_EQ(enabled(MOL_RECEPTOR, [&](int i) { return arglys(i) && kept_name(i); }), backbone);
    EXPECT_EQ(molecule[MOL_RECEPTOR].enable_arglys, 0);
    EXPECT_EQ(molecule[MOL_COMPLEX].enable_arglys, 1) << "the switch reaches receptor and ligand only";
    // Clearing the log drops the report of the first switch, so a "Disabled" found below could
    // only come from switching on.
    log.clear();
    qov_update_state(ENABLE_ARGLYS, 1);
    EXPECT_EQ(log.text().find("Disabled"), std::string::npos);
    EXPECT_GT(enabled(MOL_RECEPTOR, [&](int i) { return arglys(i) && !kept_name(i); }), 0);
}

TEST_F(AtomCommands, SolventScopeSelectsTheSlots)
{
    if (!readable(ubq) || !readable(tii)) GTEST_SKIP() << "test molecules not installed";
    message_capture log;
    ASSERT_TRUE(open_the_receptor(ubq.c_str()) && open_the_ligand(tii.c_str()));
    // The class is read from the selected structure, so this test is meant to be passed to
    // enabled(), which does the selecting.
    auto water = [](int i) { return pdb_atom_class(i) == 'w'; };
    // Water is off after opening, so the ligand's count further down can only come from the
    // switch.
    ASSERT_EQ(enabled(MOL_RECEPTOR, water), 0);
    qov_update_state(SOLVENT_SCOPE, 1);
    EXPECT_EQ(gs.solvent_scope, 1);
    qov_update_state(ENABLE_SOLVENT, 1);
    EXPECT_EQ(enabled(MOL_RECEPTOR, water), 0);
    EXPECT_GT(enabled(MOL_LIGAND, water), 0);
    EXPECT_EQ(molecule[MOL_LIGAND].enable_solvent, 1);
    EXPECT_EQ(molecule[MOL_RECEPTOR].enable_solvent, 0);
    // A scope that names no slot stores nothing.
    qov_update_state(SOLVENT_SCOPE, 9);
    // The slots hold 1 for this flag, so a 0 written to any of them by mistake would show in the
    // loop.
    qov_update_state(ENABLE_HETERO, 0);
    for (int k = 0; k < MOL_SLOTS; k++) EXPECT_EQ(molecule[k].enable_hetero, 1);
    // Picks of the receptor toggle under the receptor scope only.
    qov_update_state(SOLVENT_SCOPE, 0);
    // Atom 0 is picked in both molecules, which leaves the scope as the only reason for one to
    // toggle and the other to stay.
    post_molecule_label(&molecule[MOL_RECEPTOR], 0, 1);
    post_molecule_label(&molecule[MOL_LIGAND], 0, 1);
    qov_update_state(TOGGLE_PICKS);
    pdb_select(molecule[MOL_RECEPTOR].pdb_slot);
    EXPECT_EQ(pdb_atom_access(0), 0);
    pdb_select(molecule[MOL_LIGAND].pdb_slot);
    EXPECT_EQ(pdb_atom_access(0), 1);
    EXPECT_EQ(log.text().find("not available"), std::string::npos);
}

TEST_F(AtomCommands, StartUpComputesNoHydrogenBonds)
{
    // In a child: the final set-up builds the point sets and the mesh of its process.
    fflush(nullptr);
    // fork copies output that is still buffered, so the flush before it keeps the child from
    // writing the same text a second time.
    pid_t child = fork();
    if (child == 0) {
        message_capture quiet;
        qov_init_state();
        qov_final_setup_scene();
        int computed = 0;
        // -1 means a slot was never computed, while 0 means it was computed and no bond was found.
        // Only the first is right at start-up, so a 0 counts as a failure too.
        for (int s = 0; s < 3; s++) computed += qov_num_hbonds(s) != -1;
        // The exit status carries the count, 0 to 3, to the parent. _exit skips the exit handlers
        // and the rest of the test run, which belong to the parent.
        _exit(computed);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal would also give an exit status of 0, so the normal exit has to be
    // checked separately.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "slots computed at start-up";
}

TEST_F(AtomCommands, HydrogenBondsFollowTheDisplaySwitchSeparationAndAtoms)
{
    if (!readable(ubq) || !readable(tii)) GTEST_SKIP() << "test molecules not installed";
    message_capture log;
    ASSERT_TRUE(open_the_receptor(ubq.c_str()) && open_the_ligand(tii.c_str()));
    for (int s = 0; s < 3; s++) EXPECT_EQ(qov_num_hbonds(s), -1);
    qov_update_state(DISPLAY_HBONDS, 1);
    for (int k = 0; k < MOL_SLOTS; k++) EXPECT_EQ(molecule[k].show_hbonds, 1);
    const int own = qov_num_hbonds(MOL_RECEPTOR);
    EXPECT_GT(own, 60);
    EXPECT_GT(qov_num_hbonds(MOL_LIGAND), 60);
    // Far apart, no bond crosses; pressed together, some do.
    qov_update_state(MOLECULE_SEPARATION, 120.0);
    // The expected value is 0 and not -1: the bonds were looked for at the new separation and none
    // were found.
    EXPECT_EQ(qov_num_hbonds(2), 0);
    qov_update_state(MOLECULE_SEPARATION, 20.0);
    // This count is kept to show later that switching water on and off again brings the interface
    // back to the same bonds.
    const int close = qov_num_hbonds(2);
    EXPECT_GT(close, 0);
    // Switching the receptor's water on changes its bonds at once.
    qov_update_state(SOLVENT_SCOPE, 0);
    qov_update_state(ENABLE_SOLVENT, 1);
    EXPECT_GT(qov_num_hbonds(MOL_RECEPTOR), own);
    qov_update_state(ENABLE_SOLVENT, 0);
    EXPECT_EQ(qov_num_hbonds(MOL_RECEPTOR), own);
    EXPECT_EQ(qov_num_hbonds(2), close);
    // Off again: the slots keep what they hold, nothing new is made.
    qov_update_state(DISPLAY_HBONDS, 0);
    EXPECT_EQ(qov_num_hbonds(MOL_RECEPTOR), own);
    EXPECT_EQ(log.text().find("not available"), std::string::npos);
}

// The shown solution's interface bonds are found for its pose, and its text
// counts them; a solution whose pose parts the pair has none.
TEST_F(AtomCommands, ShownSolutionCountsItsInterfaceBonds)
{
    if (!readable(ubq) || !readable(tii)) GTEST_SKIP() << "test molecules not installed";
    message_capture log;
    ASSERT_TRUE(open_the_receptor(ubq.c_str()) && open_the_ligand(tii.c_str()));
    qov_update_state(DISPLAY_HBONDS, 1);
    allocate_docking_solutions(&docking, 2);
    docking.n_solutions = 2;
    docking.soln[0].r12 = 22.0f;
    docking.soln[1].r12 = 400.0f;
    docking.soln[0].receptor_model = docking.soln[0].ligand_model = 1;
    docking.soln[1].receptor_model = docking.soln[1].ligand_model = 1;
    gs.search_kind = 2;
    cs.sort_mode = cs.cluster_mode = 0;
    // With the order the same as the storage, select_solution(0) and select_solution(1) show
    // soln[0] at 22 and soln[1] at 400.
    for (int k = 0; k < 2; k++) docking.order[k] = k;
    select_solution(0);
    ASSERT_EQ(gs.current_soln_index, 0);
    qov_point *d, *a;
    // The expected count is found directly for the same pose and the same hydrogen display, so it
    // does not depend on the display slots being tested. The two point arrays are handed to the
    // caller, who frees them although only the count is needed.
    const int expected = qov_complex_hbonds(&docking, &molecule[MOL_RECEPTOR], molecule[MOL_RECEPTOR].show_hydrogen,
                                            &molecule[MOL_LIGAND], molecule[MOL_LIGAND].show_hydrogen, 0, &d, &a);
    qov_vm_free(d);
    qov_vm_free(a);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(qov_num_hbonds(2), expected);
    // The blank after the number matters: without it an expected 5 would also match a text that
    // says 52.
    EXPECT_NE(std::string(get_solution_text1()).find("H-Bonds: " + std::to_string(expected) + " "), std::string::npos)
        << get_solution_text1();
    select_solution(1);
    EXPECT_EQ(qov_num_hbonds(2), 0);
    EXPECT_NE(std::string(get_solution_text1()).find("H-Bonds: 0 "), std::string::npos) << get_solution_text1();
    // The complex slot hidden: the text gives -1.
    qov_update_state(MOLECULE_SCOPE, 2);
    qov_update_state(DISPLAY_HBONDS, 0);
    EXPECT_NE(std::string(get_solution_text1()).find("H-Bonds: -1 "), std::string::npos) << get_solution_text1();
}

TEST_F(AtomCommands, LearnedLines)
{
    int lessons = 0;
    // No molecule is opened here, so the commands must learn their lines even with nothing to act
    // on.
    std::string lines = learned_lines(dir, lessons, [] {
        qov_update_state(SOLVENT_SCOPE, -1);
        qov_update_state(ENABLE_SOLVENT, 1);
        qov_update_state(ENABLE_HETERO, 0);
        qov_update_state(ENABLE_ARGLYS, 1);
        qov_update_state(CULL_SOLVENT);
        qov_update_state(TOGGLE_PICKS);
        qov_update_state(DISPLAY_HBONDS, 1);
    });
    // The block is searched as one string, so the lines must appear in the order sent with nothing
    // between them, while other text before or after is accepted.
    EXPECT_NE(lines.find("solvent_scope -1\nenable_solvent 1\nenable_hetero 0\nenable_arglys 1\ncull_solvent\n"
                         "toggle_picks\ndisplay_hbonds 1\n"),
              std::string::npos)
        << lines;
}

}  // namespace
