// Molecule edits run by the real program on docking benchmark pairs: every
// commit refits the reference complex, and the reported complex and ligand
// RMS values agree with an independent CA pairing of the files the run
// writes; the edits themselves move the written ligand rigidly by the angles
// asked for, and the receptor's file frame never moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bm5_files.h"
#include "ca_pairs.h"
#include "qov_core_test.h"

namespace {

using namespace ca_pairs;

struct rms_line {
    double rms;
    int atoms;
};

std::vector<rms_line> rms_lines(const std::string &text, const std::string &head)
{
    std::vector<rms_line> out;
    std::regex re(head + " = ([0-9.]+) \\(([0-9]+) atoms\\)");
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        out.push_back({std::stod((*it)[1]), std::stoi((*it)[2])});
    return out;
}

run_result run_macro(const std::string &dir, const std::string &macro, const std::vector<std::string> &extra = {})
{
    write_text(dir + "/job.mac", macro);
    std::vector<std::string> args = {QOV_TEST_BIN, "-noexec", "-nomessages"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("-e");
    args.push_back("job.mac");
    return run_program(args, {std::string("QOV_ROOT=") + QOV_TEST_ROOT}, dir);
}

class EditsRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    std::string dir;
};

TEST_F(EditsRun, EachCommitRefitsTheComplexAsTheFilesShow)
{
    struct Case {
        const char *code;
        bool nopos, moved;
    } cases[] = {{"1AY7", false, false}, {"1AY7", true, true}, {"7CEI", false, false}, {"7CEI", true, false}};
    int ran = 0;
    for (const Case &c : cases) {
        const std::string code = c.code;
        std::string target = bm5_file(code + "_target.pdb");
        const std::string r_u = bm5_file(code + "_r_u.pdb"), l_u = bm5_file(code + "_l_u.pdb");
        if (target.empty() || r_u.empty() || l_u.empty()) continue;
        ran++;
        SCOPED_TRACE(code + (c.nopos ? " -nopos" : "") + (c.moved ? " moved target" : ""));
        if (c.moved) {
            write_text(dir + "/target.pdb", moved_pdb(read_text(target)));
            target = dir + "/target.pdb";
        }
        const double a = 0.3, b = 0.5, g = 0.2;
        std::ostringstream m;
        m << "open_receptor " << r_u << "\nopen_ligand " << l_u << "\nopen_complex " << target << "\n"
          << "save_receptor r0.pdb\nsave_ligand l0.pdb\n"
          << "moving_thing 1\nrotate " << a << " " << b << " " << g << "\ncommit_edits\n"
          << "save_receptor r1.pdb\nsave_ligand l1.pdb\n"
          << "moving_thing 0\nset_rotation 0 40 0\ncommit_edits\nsave_receptor r2.pdb\nsave_ligand l2.pdb\n"
          << "moving_thing 1\nmolecule_separation 30\ncommit_edits\nsave_receptor r3.pdb\nsave_ligand l3.pdb\n"
          << "fit_ligand\nsave_receptor r4.pdb\nsave_ligand l4.pdb\n";
        run_result r = run_macro(dir, m.str(), c.nopos ? std::vector<std::string>{"-nopos"} : std::vector<std::string>{});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("nan"), std::string::npos);
        std::vector<rms_line> complex = rms_lines(r.out, "Complex fitted to Receptor model-1 with RMS");
        std::vector<rms_line> ligand = rms_lines(r.out, "Ligand model-1 backbone reference RMS");
        ASSERT_EQ(complex.size(), 5u) << r.out;
        ASSERT_EQ(ligand.size(), 5u) << r.out;

        // The complex on the receptor: the fit of the receptor's CA atoms onto chain A.
        std::vector<xyz> rec, tgt;
        pair_up(ca_atoms(read_atoms(r_u)), ca_atoms(read_atoms(target), 'A'), &rec, &tgt);
        report fit_a = compare(rec, tgt);
        for (const rms_line &x : complex) {
            EXPECT_EQ(x.atoms, fit_a.count);
            EXPECT_NEAR(x.rms, fit_a.fitted, 0.006);
        }
        // After opening and each commit: the ligand against the complex carried onto the written receptor.
        for (int k = 0; k < 5; k++) {
            const std::string rk = dir + "/r" + std::to_string(k) + ".pdb", lk = dir + "/l" + std::to_string(k) + ".pdb";
            report l = ligand_rms(target, 'A', 'B', rk, lk);
            EXPECT_EQ(ligand[k].atoms, l.count) << k;
            EXPECT_NEAR(ligand[k].rms, l.direct, 0.006) << k;
            // The receptor's file frame never moves.
            EXPECT_LT(ca_compare(dir + "/r0.pdb", rk).direct, 0.001) << k;
        }
        // rotate a b g: a rigid move of the ligand by the angle of the Euler turn.
        report turn = ca_compare(dir + "/l0.pdb", dir + "/l1.pdb");
        EXPECT_LT(turn.fitted, 0.001);
        EXPECT_NEAR(turn.angle, 2.0 * std::acos(std::cos(b / 2) * std::cos((a + g) / 2)), 1e-3);
        // The receptor turned by 40 degrees: the ligand turns 40 degrees relative to it.
        report forty = ca_compare(dir + "/l1.pdb", dir + "/l2.pdb");
        EXPECT_LT(forty.fitted, 0.001);
        EXPECT_NEAR(forty.angle * 57.29577951308232, 40.0, 0.01);
        // The fitted ligand's reference RMS is the fit of the unbound ligand onto chain B.
        std::vector<xyz> lig, tb;
        pair_up(ca_atoms(read_atoms(l_u)), ca_atoms(read_atoms(target), 'B'), &lig, &tb);
        EXPECT_NEAR(ligand[4].rms, compare(lig, tb).fitted, 0.006);
    }
    ASSERT_GT(ran, 0) << "the 1AY7 files are missing from examples/";
}

}  // namespace

namespace {

// The model keys of a multi-model receptor, by the real program: the saved
// receptor holds the shown model alone, or all models at 0.
TEST_F(EditsRun, ModelKeysChooseTheSavedModels)
{
    const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";
    if (!file_exists(nmr)) GTEST_SKIP() << nmr << " is not installed";
    run_result r = run_macro(dir, "open_receptor " + nmr +
                                      "\npage_down\npage_down\nsave_receptor m2.pdb\nkeypad_end\nsave_receptor m10.pdb\n"
                                      "page_down\nsave_receptor all.pdb\npage_up\nsave_receptor still_all.pdb\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string file = read_text(nmr);
    auto model_text = [&](int m) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "MODEL %8d", m);
        size_t at = file.find(tag);
        return at == std::string::npos ? std::string() : file.substr(at, file.find("ENDMDL", at) - at);
    };
    for (auto [saved, model] : {std::pair<const char *, int>{"m2.pdb", 2}, {"m10.pdb", 10}}) {
        write_text(dir + "/expected.pdb", model_text(model));
        const std::string text = read_text(dir + "/" + saved);
        EXPECT_EQ(count_of(text, "\nMODEL "), 0) << saved;
        EXPECT_EQ(read_atoms(dir + "/" + saved).size(), read_atoms(dir + "/expected.pdb").size()) << saved;
        EXPECT_LT(ca_compare(dir + "/expected.pdb", dir + "/" + saved).direct, 0.001) << saved;
    }
    EXPECT_EQ(count_of(read_text(dir + "/all.pdb"), "ENDMDL"), 10);
    EXPECT_EQ(count_of(read_text(dir + "/still_all.pdb"), "ENDMDL"), 10);
}

}  // namespace
