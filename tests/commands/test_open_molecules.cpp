// End-to-end runs of the real program on real PDB files: the start-up report,
// opening receptor, ligand and complex from the command line and by macro,
// saving them (plain and gzip), multi-model files, piping to a program, and
// bad arguments that must neither crash nor lose an open molecule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "qov_core_test.h"
#include "tests/common/alternate_layouts.h"
#include "tests/common/cpu_levels.h"


namespace {

const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";
const std::string hpv = "/usr/share/pymol/data/tut/1hpv.pdb";
const std::string tii = "/usr/share/pymol/data/demo/1tii.pdb";

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

#define NEED(path) \
    if (!readable(path)) GTEST_SKIP() << (path) << " is not installed"

std::string trimmed(const std::string &t)
{
    size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
    return a == std::string::npos ? "" : t.substr(a, b - a + 1);
}

// Atom coordinates keyed by atom name, residue name, chain and residue id
// (blanks trimmed), from the first model of a PDB text, or of one model.
using atom_key = std::string;
struct xyz {
    double x, y, z;
};

std::map<atom_key, xyz> atoms_of(const std::string &text, int model = 1)
{
    std::map<atom_key, xyz> out;
    std::istringstream in(text);
    int current = 1;
    for (std::string l; std::getline(in, l);) {
        if (l.compare(0, 5, "MODEL") == 0) current = std::atoi(l.c_str() + 5);
        if (l.compare(0, 6, "ENDMDL") == 0 && current == model) break;
        if (current != model || l.size() < 54) continue;
        if (l.compare(0, 4, "ATOM") && l.compare(0, 6, "HETATM")) continue;
        out[trimmed(l.substr(12, 4)) + "|" + trimmed(l.substr(17, 4)) + "|" + l.substr(21, 1) + "|" +
            trimmed(l.substr(22, 5))] = {std::atof(l.substr(30, 8).c_str()), std::atof(l.substr(38, 8).c_str()),
                                 std::atof(l.substr(46, 8).c_str())};
    }
    return out;
}

// The largest coordinate difference over the atoms of `original` (every one
// must be present in `saved`).
double largest_shift(const std::map<atom_key, xyz> &original, const std::map<atom_key, xyz> &saved)
{
    double worst = 0.0;
    for (const auto &[key, a] : original) {
        auto it = saved.find(key);
        // A hetero group without a chain id joins the chain before it.
        size_t bar = key.find('|', key.find('|') + 1);
        if (it == saved.end() && key.compare(bar, 3, "| |") == 0)
            for (it = saved.begin(); it != saved.end(); ++it)
                if (it->first.compare(0, bar + 1, key, 0, bar + 1) == 0 &&
                    it->first.compare(bar + 2, std::string::npos, key, bar + 2, std::string::npos) == 0)
                    break;
        if (it == saved.end()) return 1e9;
        worst = std::max({worst, std::fabs(a.x - it->second.x), std::fabs(a.y - it->second.y),
                          std::fabs(a.z - it->second.z)});
    }
    return worst;
}

std::string gunzip(const std::string &path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return "";
    std::string out;
    char buffer[8192];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    gzclose(f);
    return out;
}

std::string without_remarks(const std::string &text)
{
    std::string out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, 6, "REMARK")) out += l + "\n";
    return out;
}

class OpenMolecules : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        mkdir((dir + "/cache").c_str(), 0755);
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    // Runs qov with the words before "-e job.mac", the macro text in job.mac.
    run_result run(const std::vector<std::string> &words, const std::string &macro,
                   const std::vector<std::string> &extra_env = {})
    {
        write_text(dir + "/job.mac", macro);
        std::vector<std::string> args = {QOV_TEST_BIN, "-noexec", "-nomessages"};
        for (const std::string &w : words) args.push_back(w);
        args.push_back("-e");
        args.push_back("job.mac");
        std::vector<std::string> env = {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null",
                                        "QOV_CACHE=" + dir + "/cache", "QOV_LOG=qov.log"};
        for (const std::string &e : extra_env) env.push_back(e);
        return run_program(args, env, dir);
    }
    std::string file(const std::string &name) { return read_text(dir + "/" + name); }
    std::string dir;
};

TEST_F(OpenMolecules, StartUpReportsInOrderAndStopsOrderly)
{
    run_result r = run({}, "memory_status\n");
    EXPECT_EQ(r.status, 0);
    const char *order[] = {"Qov 4.5 starting at ", "\nHostname:        ", "\nMain memory:     ",
                           "\nCPUs online:     ", "\nCPUs configured: ", "\nVector level:    ",
                           "\nQov subtasks:    0\n", "\nPATH:            ",
                           "\nQov program:     ", "\nQOV_ROOT:        " QOV_TEST_ROOT "\n", "\nQOV_PDB:         NULL\n",
                           "\nQOV_LOG:         qov.log\n", "\nQOV_SIMD:        NULL\n",
                           "\nRunning QOV_STARTUP file: /dev/null",
                           "\nRunning macro: job.mac", "\nCurrent memory allocation:",
                           "\nMax application memory used: ", "\nQov stopping: "};
    size_t at = 0;
    for (const char *text : order) {
        size_t p = r.out.find(text, at);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: " << text << "\n" << r.out;
        at = p;
    }
    EXPECT_EQ(r.out.find("Qov 4.5 starting at "), 0u);
    // The first mesh opens silently; nothing else at start-up reports trouble.
    EXPECT_EQ(r.out.find("New mesh"), std::string::npos);
    EXPECT_EQ(r.out.find("*Warning*"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("*Error*"), std::string::npos) << r.out;
}

// QOV_SIMD caps the vector level that the start lines name and the settings list shows: each level
// the processor runs is taken as named, without a word; an empty value caps nothing; a value that
// names no level (case counts) is warned of once and the processor's best is used. The macro runs
// to its end either way.
TEST_F(OpenMolecules, StartLinesNameTheVectorLevelQovSimdAsks)
{
    const std::vector<std::string> levels = cpu_vector_levels();
    const std::string best = levels.back();
    const auto not_a_level = [&](const std::string &value) {
        return "*Warning* QOV_SIMD: " + value + " is not a vector level (x86-64-v4, x86-64-v3 or x86-64) - using " +
               best + ".\n";
    };
    struct Case {
        std::string value, level, warning;
    };
    std::vector<Case> cases = {{"", best, ""},
                               {"avx2", best, not_a_level("avx2")},
                               {"X86-64-V3", best, not_a_level("X86-64-V3")},
                               {"x86-64-v", best, not_a_level("x86-64-v")}};
    for (const std::string &level : levels) cases.push_back({level, level, ""});
    for (const Case &c : cases) {
        SCOPED_TRACE("QOV_SIMD=" + c.value);
        run_result r = run({}, "memory_status\n", {"QOV_SIMD=" + c.value});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "\nVector level:    " + c.level + "\n"), 1) << r.out;
        EXPECT_EQ(count_of(r.out, "\nQOV_SIMD:        " + c.value + "\n"), 1) << r.out;
        EXPECT_EQ(count_of(r.out, "*Warning*"), c.warning.empty() ? 0 : 1) << r.out;
        if (!c.warning.empty()) {
            EXPECT_EQ(count_of(r.out, c.warning), 1) << r.out;
        }
        EXPECT_NE(r.out.find("\nCurrent memory allocation:"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nQov stopping: "), std::string::npos) << r.out;
    }
}

// A level the processor does not run is warned of, naming the level used instead (the best it has),
// and the macro runs to its end at that level.
TEST_F(OpenMolecules, AVectorLevelAboveTheProcessorsIsWarnedOfAndTheBestUsed)
{
    const std::vector<std::string> levels = cpu_vector_levels();
    const std::vector<std::string> &known = all_vector_levels();
    if (levels.size() == known.size())
        GTEST_SKIP() << "this processor runs " << levels.back() << ", the highest level QOV_SIMD can name";
    for (size_t k = levels.size(); k < known.size(); k++) {
        SCOPED_TRACE("QOV_SIMD=" + known[k]);
        run_result r = run({}, "memory_status\n", {"QOV_SIMD=" + known[k]});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "*Warning* QOV_SIMD: this processor has no " + known[k] + " - using " +
                                      levels.back() + ".\n"),
                  1)
            << r.out;
        EXPECT_EQ(count_of(r.out, "*Warning*"), 1) << r.out;
        EXPECT_EQ(count_of(r.out, "\nVector level:    " + levels.back() + "\n"), 1) << r.out;
        EXPECT_NE(r.out.find("\nQov stopping: "), std::string::npos) << r.out;
    }
}

TEST_F(OpenMolecules, CommandLineAndMacroOpenTheRightSlots)
{
    NEED(ubq);
    NEED(hpv);
    NEED(tii);
    struct Case {
        std::vector<std::string> words;
        std::string macro;
        bool receptor, ligand, complex;
    } cases[] = {
        {{hpv, ubq, tii}, "", true, true, true},
        {{"-2", hpv, tii}, "", true, false, true},
        {{"-noligand", hpv, tii}, "", true, false, true},
        {{hpv}, "", true, false, false},
        {{}, "open_ligand " + ubq + "\nopen_complex " + tii + "\n", false, true, true},
        {{hpv, ubq, tii}, "close_ligand\n", true, false, true},
        {{hpv, ubq, tii}, "close_complex\nclose_receptor\n", false, true, false},
        {{hpv, ubq, tii}, "close_all\n", false, false, false},
        {{hpv, ubq}, "close_receptor\nopen_receptor " + tii + "\n", true, true, false},
    };
    for (const Case &c : cases) {
        run_result r = run(c.words, c.macro + "print_info\n");
        EXPECT_EQ(r.status, 0);
        size_t info = r.out.rfind("\nQOV_LOG:");
        ASSERT_NE(info, std::string::npos) << r.out;
        std::string report = r.out.substr(info);
        SCOPED_TRACE(c.macro + " / " + std::to_string(c.words.size()) + " words");
        EXPECT_EQ(report.find("\nReceptor:        Code: ") != std::string::npos, c.receptor);
        EXPECT_EQ(report.find("\nLigand:          Code: 1UBQ, File: " + ubq) != std::string::npos, c.ligand);
        EXPECT_EQ(report.find("\nComplex:         Code: 1TII, File: " + tii) != std::string::npos, c.complex);
        // Files named on the command line open before the macro files run.
        if (!c.words.empty()) {
            EXPECT_LT(r.out.find("Loaded PDB file: "), r.out.find("Running macro: job.mac"));
        }
    }
}

TEST_F(OpenMolecules, NoposSavesReproduceTheInputCoordinates)
{
    NEED(ubq);
    NEED(hpv);
    NEED(tii);
    run_result r = run({"-nopos", hpv, ubq, tii},
                       "save_receptor r.pdb\nsave_ligand l.pdb\nsave_complex c.pdb\nsave_both b.pdb\n");
    EXPECT_EQ(r.status, 0);
    std::string rec = file("r.pdb"), lig = file("l.pdb"), cpx = file("c.pdb"), both = file("b.pdb");
    EXPECT_EQ(rec.find("REMARK    File generated by Qov 4.5 on "), 0u);
    EXPECT_NE(rec.find("\nREMARK    Source: " + hpv + "\nREMARK    Symmetry Type: Default\n"
                       "REMARK    Symmetry Matrix: 1\n"),
              std::string::npos);
    EXPECT_LT(largest_shift(atoms_of(read_text(hpv)), atoms_of(rec)), 0.0011);
    EXPECT_LT(largest_shift(atoms_of(read_text(ubq)), atoms_of(lig)), 0.0011);
    // 1TII is no complex of 1HPV: their chains hold other residues under the
    // same numbers, so the complex is not fitted onto the receptor and comes
    // back as one rigid body, where its file has it.
    EXPECT_NE(r.out.find("Receptor and Complex number their residues differently ("), std::string::npos);
    EXPECT_LT(largest_shift(atoms_of(read_text(tii)), atoms_of(cpx)), 0.0011);
    {
        std::map<atom_key, xyz> in = atoms_of(read_text(tii)), out = atoms_of(cpx);
        std::vector<std::pair<xyz, xyz>> pairs;
        for (const auto &[key, a] : in) {
            auto it = out.find(key);
            if (it != out.end() && pairs.size() < 40) pairs.push_back({a, it->second});
        }
        ASSERT_GE(pairs.size(), 20u);
        auto dist = [](const xyz &a, const xyz &b) {
            return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        };
        double worst = 0.0;
        for (size_t i = 0; i < pairs.size(); i++)
            for (size_t j = i + 1; j < pairs.size(); j++)
                worst = std::max(worst, std::fabs(dist(pairs[i].first, pairs[j].first) -
                                                  dist(pairs[i].second, pairs[j].second)));
        EXPECT_LT(worst, 0.004);
    }
    // Both molecules in one file: the ligand's serials follow the receptor's.
    std::vector<int> serials;
    std::istringstream in(both);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, 6, "ATOM  ") == 0 || l.compare(0, 6, "HETATM") == 0 || l.compare(0, 6, "TER   ") == 0)
            serials.push_back(std::atoi(l.substr(6, 5).c_str()));
    ASSERT_GT(serials.size(), 2u);
    for (size_t k = 0; k < serials.size(); k++) ASSERT_EQ(serials[k], static_cast<int>(k) + 1);
    EXPECT_EQ(count_of(both, "REMARK    Source: "), 2);
}

// A receptor whose residue A 228 has two locations, listed atom by atom and then in blocks (the A
// atoms, then the B atoms): the load reports the same, with the one warning and no fractional charge
// of that residue, and a small docking with electrostatics starts from the same coefficients and
// ends with the same solutions.
TEST_F(OpenMolecules, AlternatesListedPerAtomOrInBlocksLoadAndDockAlike)
{
    if (!alternates_file_present()) GTEST_SKIP() << alternates_7ddo << " is not installed";
    const std::string text = gunzipped_text(alternates_7ddo);
    ASSERT_FALSE(text.empty());
    const std::string layouts[2] = {text, alternates_in_blocks(text)};
    ASSERT_NE(layouts[0], layouts[1]);
    const std::string job =
        "disc_cache 0\ndocking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
        "docking_ligand_samples 12\ndocking_r12_range 2\ndocking_electrostatics 1\nactivate_docking\n"
        "dump_receptor r.txt\nsave_summary s.sum\n";
    std::string load[2], coefficients[2], summary[2];
    for (int k = 0; k < 2; k++) {
        write_text(dir + "/r.pdb", layouts[k]);
        run_result r = run({"r.pdb", QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb"}, job);
        EXPECT_EQ(r.status, 0) << r.out;
        const size_t from = r.out.find("Opened PDB file: r.pdb"), to = r.out.find("Opened PDB file: ", from + 1);
        ASSERT_NE(to, std::string::npos) << r.out;
        load[k] = r.out.substr(from, to - from);
        coefficients[k] = file("r.txt");
        summary[k] = file("s.sum");
    }
    EXPECT_EQ(load[0], load[1]);
    EXPECT_EQ(count_of(load[1], "*Warning* Ignoring alternate atom locations found in PDB file.\n"), 1) << load[1];
    EXPECT_EQ(load[1].find("A 228:HIS"), std::string::npos) << load[1];
    EXPECT_FALSE(coefficients[0].empty());
    EXPECT_EQ(coefficients[0], coefficients[1]);
    EXPECT_NE(summary[0].find("\n   1    1 "), std::string::npos) << summary[0];
    EXPECT_EQ(summary[0], summary[1]);
}

TEST_F(OpenMolecules, AutoPositioningPutsTheLigandOnTheCentreLine)
{
    // Receptor ions with box diagonal 30 about the origin, ligand ions with
    // box diagonal 20 about (50, 0, 0): 25 < 50, so the centres end 20 apart.
    const double a = 15.0 / std::sqrt(3.0), b = 10.0 / std::sqrt(3.0);
    auto ions = [](char chain, std::vector<xyz> points) {
        std::string text;
        char line[100];
        int n = 1;
        for (const xyz &p : points) {
            std::snprintf(line, sizeof line, "HETATM%5d ZN    ZN %c%4d    %8.3f%8.3f%8.3f  1.00 20.00          ZN\n",
                          n, chain, n, p.x, p.y, p.z);
            text += line;
            n++;
        }
        return text;
    };
    write_text(dir + "/rec.pdb", ions('A', {{-a, -a, -a}, {a, a, a}}));
    write_text(dir + "/lig.pdb", ions('B', {{50 - b, -b, -b}, {50 + b, b, b}}));
    run_result r = run({"rec.pdb", "lig.pdb"}, "save_both on.pdb\nauto_positioning 0\nsave_both off.pdb\n");
    EXPECT_NE(r.out.find("Auto positioning molecules off.\n"), std::string::npos);
    auto input = atoms_of(read_text(dir + "/lig.pdb")), on = atoms_of(file("on.pdb")), off = atoms_of(file("off.pdb"));
    ASSERT_EQ(on.size(), 4u);
    EXPECT_LT(largest_shift(input, off), 0.0011);
    for (const auto &[key, p] : input) {
        EXPECT_NEAR(on[key].x, p.x - 30.0, 0.002);
        EXPECT_NEAR(on[key].y, p.y, 0.002);
        EXPECT_NEAR(on[key].z, p.z, 0.002);
    }
    // The receptor stays where its file puts it.
    EXPECT_LT(largest_shift(atoms_of(read_text(dir + "/rec.pdb")), on), 0.0011);
}

TEST_F(OpenMolecules, SavedFilesReadBackToTheSameAtomsAndGzipNamesWriteGzip)
{
    NEED(hpv);
    run_result r = run({"-nopos", hpv}, "save_receptor once.pdb\nsave_receptor once.pdb.gz\n");
    ASSERT_TRUE(file_exists(dir + "/once.pdb"));
    std::string gz = file("once.pdb.gz");
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
    EXPECT_EQ(without_remarks(gunzip(dir + "/once.pdb.gz")), without_remarks(file("once.pdb")));

    run_result again = run({"-nopos", "once.pdb.gz"}, "save_receptor twice.pdb\n");
    EXPECT_EQ(without_remarks(file("twice.pdb")), without_remarks(file("once.pdb")));
    EXPECT_EQ(count_of(again.out, "Loaded PDB file: once.pdb.gz"), 1) << again.out;
}

TEST_F(OpenMolecules, ModelsSaveAsBlocksOrOneChosenModel)
{
    NEED(nmr);
    run_result r = run({"-nopos", nmr}, "save_receptor all.pdb\ndisplay_receptor_model 2\nsave_receptor two.pdb\n"
                                        "display_receptor_model 0\nsave_receptor again.pdb\n");
    EXPECT_NE(r.out.find("Found 10 models in PDB file.\n"), std::string::npos);
    std::string all = file("all.pdb"), two = file("two.pdb");
    EXPECT_EQ(count_of(all, "\nMODEL"), 10);
    EXPECT_EQ(count_of(all, "\nENDMDL\n"), 10);
    EXPECT_NE(all.find("\nMODEL        1 "), std::string::npos);
    EXPECT_EQ(count_of(two, "MODEL"), 0);
    std::string input = read_text(nmr);
    auto model2 = atoms_of(input, 2), saved = atoms_of(two);
    EXPECT_EQ(model2.size() > 0 && saved.size() >= model2.size(), true);
    EXPECT_LT(largest_shift(model2, saved), 0.0011);
    EXPECT_GT(largest_shift(atoms_of(input, 1), saved), 0.01);  // really model 2, not model 1
    EXPECT_LT(largest_shift(atoms_of(input, 7), atoms_of(all, 7)), 0.0011);
    EXPECT_EQ(without_remarks(file("again.pdb")), without_remarks(all));
}

TEST_F(OpenMolecules, PipeBothStreamsToAProgramStartedWithoutAShell)
{
    NEED(ubq);
    run_result r = run({ubq}, "session_log 1\npipe_both cat\npipe_both no_such_program\npipe_both cat;touch_x\n"
                              "memory_status\n");
    EXPECT_EQ(r.status, 2);  // the program that cannot be started is an error
    EXPECT_EQ(count_of(r.out, "REMARK    File generated by Qov 4.5 on "), 1) << r.out;
    EXPECT_NE(r.out.find("REMARK    Source: " + ubq), std::string::npos);
    EXPECT_GT(count_of(r.out, "\nATOM  "), 500);
    EXPECT_NE(r.out.find("Failed to exec no_such_program."), std::string::npos);
    // The lead reports it as well, so it reaches the log.
    const std::string lead_says = "*Error* Failed to pipe PDB text to no_such_program.\n** [No such file or directory]\n";
    EXPECT_NE(r.out.find(lead_says), std::string::npos) << r.out;
    EXPECT_NE(file("qov.log").find(lead_says), std::string::npos) << file("qov.log");
    // The whole word is the program's name: no shell splits it at ';'.
    EXPECT_NE(r.out.find("Failed to exec cat;touch_x."), std::string::npos);
    EXPECT_NE(r.out.find("\nCurrent memory allocation:"), std::string::npos);
    EXPECT_NE(r.out.find("\nQov stopping: "), std::string::npos);
}

TEST_F(OpenMolecules, AProgramThatStopsReadingEndsThePipeNotTheRun)
{
    NEED(hpv);
    // More text than a pipe holds goes to a program that reads none of it.
    run_result r = run({hpv}, "pipe_both true\nmemory_status\n");
    EXPECT_EQ(r.status, 2);  // the broken pipe is an error
    EXPECT_NE(r.out.find("*Error* Failed to pipe PDB text to true.\n** [Broken pipe]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nCurrent memory allocation:"), std::string::npos);
    EXPECT_NE(r.out.find("\nQov stopping: "), std::string::npos);
}

TEST_F(OpenMolecules, SaveSymmetryWritesTheBiologicalCopies)
{
    NEED(ubq);
    run_result r = run({ubq}, "save_symmetry 2\nsave_receptor bio.pdb\nsave_symmetry 7\nsave_receptor plain.pdb\n");
    EXPECT_NE(r.out.find("Structures will be saved using biological symmetry transformations.\n"), std::string::npos);
    EXPECT_NE(r.out.find("Structures will be saved without symmetry transformations.\n"), std::string::npos);
    std::string bio = file("bio.pdb");
    EXPECT_NE(bio.find("REMARK    Symmetry Type: Biological\n"), std::string::npos);
    EXPECT_EQ(count_of(bio, "REMARK    Symmetry Matrix: "), count_of(read_text(ubq), "BIOMT1"));
    EXPECT_NE(file("plain.pdb").find("REMARK    Symmetry Type: Default\n"), std::string::npos);
}

TEST_F(OpenMolecules, BadArgumentsNeverCrashOrLoseAnOpenMolecule)
{
    NEED(ubq);
    NEED(hpv);
    run_result r = run({hpv, ubq},
                       "display_receptor_model 99\n"
                       "dock_ligand_model -3\n"
                       "display_ligand_model 1\n"
                       "save_receptor\n"
                       "save_receptor " + dir + "/no/such/dir/x.pdb\n"
                       "save_receptor kept.pdb\n"
                       "open_ligand missing.pdb\n"
                       "save_ligand gone.pdb\n"
                       "save_both pair.pdb\n"
                       "close_all\nclose_all\nsave_both none.pdb\n"
                       "reset_normalisation 5\n"
                       "dump_template\n"
                       "open_receptor " + hpv + "\n"
                       "dump_template\n"
                       "dump_ligand coefficients.txt\n"
                       "mesh_display 1\nmesh_type 9\nprint_png mesh.png\n"
                       "memory_status\n");
    EXPECT_EQ(r.status, 2);  // the refusals are errors
    EXPECT_NE(r.out.find("*Warning* No model 99 in the receptor (models 1 to 1, 0 for all): nothing changed.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("*Warning* No model -3 in the ligand"), std::string::npos);
    EXPECT_NE(r.out.find("SAVE_RECEPTOR: the 1st argument (a text) is missing - command ignored.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("*Error* Failed to write PDB file: " + dir + "/no/such/dir/x.pdb.\n"
                         "** [No such file or directory]\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("*Error* Failed to open PDB file: missing.pdb.\n** [No such file or directory]\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Select the receptor or ligand to clear normalisation.\n"), std::string::npos);
    // Both molecules survived every bad line: a mistyped name releases nothing.
    EXPECT_LT(largest_shift(atoms_of(read_text(hpv)), atoms_of(file("kept.pdb"))), 0.0011);
    EXPECT_LT(largest_shift(atoms_of(read_text(ubq)), atoms_of(file("gone.pdb"))), 0.0011);
    EXPECT_EQ(count_of(file("pair.pdb"), "REMARK    Source: "), 2);
    EXPECT_FALSE(file_exists(dir + "/none.pdb"));
    // The template dump needs a receptor: one file, written once one is open.
    EXPECT_EQ(count_of(r.out, "Writing hydrogen template file: template.dmp"), 1);
    EXPECT_TRUE(file_exists(dir + "/template.dmp"));
    EXPECT_NE(r.out.find("*Warning* No density coefficients to dump.\n"), std::string::npos);
    EXPECT_FALSE(file_exists(dir + "/coefficients.txt"));
    // A surface kind that does not exist is refused at its keyword; the picture draws the surface
    // of the kind kept.
    EXPECT_NE(r.out.find("*Warning* MESH_TYPE: 9 is outside 0..5 - command ignored.\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Unknown function surface kind"), std::string::npos);
    EXPECT_TRUE(file_exists(dir + "/mesh.png"));
    EXPECT_NE(r.out.find("\nCurrent memory allocation:"), std::string::npos);
    EXPECT_NE(r.out.find("\nQov stopping: "), std::string::npos);
}

TEST_F(OpenMolecules, PictureIsWrittenWithoutAWindowAndMissingSolutionsAreReported)
{
    run_result r = run({}, "print_png x.png\nsave_summary x.sum\n");
    EXPECT_EQ(count_of(r.out, "not available yet"), 0) << r.out;
    EXPECT_NE(r.out.find("*Error* There are no docking solutions to save - no file written.\n"), std::string::npos);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(file_exists(dir + "/x.png"));
    EXPECT_FALSE(file_exists(dir + "/x.sum"));
}


// Coordinates that cannot be read (nan, letters, a line cut at column 40) or that lie beyond 1e5 A
// make their atom line bad: the warning names the atom, the file and the line, every other atom of
// both molecules is saved with its own coordinates (no nan spreads through the centre), and the
// ligand is untouched.
TEST_F(OpenMolecules, BadCoordinatesSkipTheirAtomAndTheRestIsSavedAsRead)
{
    NEED(ubq);
    std::string receptor = read_text(ubq);
    struct Case {
        const char *what, *x_field;  // the CA's new x field; none: its line cut at column 40
        const char *reason;
    } cases[] = {{"nan", "     nan", "coordinates that cannot be read"},
                 {"letters", "   1.2ab", "coordinates that cannot be read"},
                 {"cut at column 40", nullptr, "coordinates that cannot be read"},
                 {"1e38", " 1.0e38 ", "a coordinate beyond 1e5 A"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first CA of ubiquitin gets the bad x.
        std::string text = receptor;
        size_t at = text.find("\nATOM      2  CA  MET A   1");
        ASSERT_NE(at, std::string::npos);
        if (c.x_field)
            text.replace(at + 1 + 30, 8, c.x_field);
        else
            text.erase(at + 1 + 40, text.find('\n', at + 1) - (at + 1 + 40));
        const size_t line = std::count(text.begin(), text.begin() + at + 1, '\n') + 1;
        write_text(dir + "/bad.pdb", text);
        write_text(dir + "/lig.pdb", "ATOM      1  O   HOH W   1      10.000  20.000  30.000  1.00 20.00           O\n");
        run_result r = run({"-nopos"}, "open_receptor bad.pdb\nopen_ligand lig.pdb\nsave_both both.pdb\n"
                                       "save_receptor rec.pdb\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("*Warning* Ignoring atom CA of residue A 1:MET at line " + std::to_string(line) +
                             " of PDB file bad.pdb: " + c.reason + ".\n"),
                  std::string::npos)
            << r.out;
        std::map<atom_key, xyz> original = atoms_of(receptor), saved = atoms_of(file("rec.pdb"));
        original.erase("CA|MET|A|1");
        EXPECT_EQ(saved.count("CA|MET|A|1"), 0u);
        EXPECT_LT(largest_shift(original, saved), 0.0011);
        std::string both = file("both.pdb");
        EXPECT_EQ(both.find("nan"), std::string::npos);
        EXPECT_LT(largest_shift(original, atoms_of(both)), 0.0011);
        std::map<atom_key, xyz> water = atoms_of(both);
        ASSERT_EQ(water.count("O|HOH|W|1"), 1u);
        EXPECT_NEAR(water["O|HOH|W|1"].x, 10.0, 1e-3);
        EXPECT_NEAR(water["O|HOH|W|1"].z, 30.0, 1e-3);
    }
}

// Every residue is saved with the chain id it was read with, also a hetero group that joins the
// chain before it (1a0q's chain-L zinc and waters after chain H, 2jo4's chain-B cap).  The check
// reads the columns itself: the set of (chain, residue name, residue number) of the first model.
std::set<std::string> residues_by_chain(const std::string &text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.compare(0, 6, "ENDMDL") == 0) break;
        if (l.size() < 27 || (l.compare(0, 6, "ATOM  ") && l.compare(0, 6, "HETATM"))) continue;
        out.insert(l.substr(21, 1) + "|" + trimmed(l.substr(17, 3)) + "|" + trimmed(l.substr(22, 5)));
    }
    return out;
}

TEST_F(OpenMolecules, SavedResiduesKeepTheChainIdTheyWereReadWith)
{
    const std::string files[] = {"/usr/share/freesasa/test-data/1a0q.pdb", "/usr/share/freesasa/test-data/2jo4.pdb"};
    for (const std::string &input : files) NEED(input);
    for (const std::string &input : files) {
        SCOPED_TRACE(input);
        run_result r = run({"-nopos", input}, "save_receptor out.pdb\n");
        EXPECT_EQ(r.status, 0);
        std::set<std::string> read = residues_by_chain(read_text(input)), saved = residues_by_chain(file("out.pdb"));
        EXPECT_GT(read.size(), 10u);
        EXPECT_EQ(read, saved);
    }
}

// Occupancies and temperature factors are saved as they were read, 0.00 included: 2jo4 (an NMR
// ensemble whose every temperature factor is 0.00, saved as MODEL blocks) and the example
// receptor with a third of its occupancies and half of its temperature factors set to 0.00.
// Every atom line of the input is found in the saved file (same model, columns 13-27) with the
// same columns 55-66.
TEST_F(OpenMolecules, SavedFilesKeepOccupancyAndTemperatureFactorAsRead)
{
    const std::string ensemble = "/usr/share/freesasa/test-data/2jo4.pdb";
    NEED(ensemble);
    std::string zeroed;
    {
        std::istringstream in(read_text(QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb"));
        int k = 0;
        for (std::string l; std::getline(in, l);) {
            if (l.compare(0, 4, "ATOM") == 0 && l.size() >= 66) {
                if (k % 3 == 0) l.replace(54, 6, "  0.00");
                if (k % 2 == 0) l.replace(60, 6, "  0.00");
                k++;
            }
            zeroed += l + "\n";
        }
    }
    write_text(dir + "/zeroed.pdb", zeroed);
    // Model number and columns 13-27 -> columns 55-66, and the count of zero fields.
    struct values {
        std::map<std::string, std::string> by_atom;
        int zero_occupancy = 0, zero_temperature = 0;
    };
    auto values_of = [](const std::string &text) {
        values v;
        std::istringstream in(text);
        int model = 1;
        for (std::string l; std::getline(in, l);) {
            if (l.compare(0, 5, "MODEL") == 0) model = std::atoi(l.c_str() + 5);
            if ((l.compare(0, 4, "ATOM") && l.compare(0, 6, "HETATM")) || l.size() < 66) continue;
            v.by_atom[std::to_string(model) + "|" + l.substr(12, 15)] = l.substr(54, 12);
            v.zero_occupancy += l.compare(54, 6, "  0.00") == 0;
            v.zero_temperature += l.compare(60, 6, "  0.00") == 0;
        }
        return v;
    };
    struct Case {
        std::string input;
        int zero_occupancy, zero_temperature;  // at least, in the input
    } cases[] = {{ensemble, 0, 11000}, {dir + "/zeroed.pdb", 700 / 3, 700 / 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::remove((dir + "/out.pdb").c_str());
        run_result r = run({"-nopos", c.input}, "save_receptor out.pdb\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const values read = values_of(read_text(c.input)), saved = values_of(file("out.pdb"));
        EXPECT_GE(read.zero_occupancy, c.zero_occupancy);
        EXPECT_GE(read.zero_temperature, c.zero_temperature);
        int compared = 0;
        for (const auto &[key, columns] : read.by_atom) {
            auto it = saved.by_atom.find(key);
            ASSERT_NE(it, saved.by_atom.end()) << key;
            EXPECT_EQ(it->second, columns) << key;
            compared++;
        }
        EXPECT_EQ(compared, static_cast<int>(read.by_atom.size()));
        EXPECT_GE(saved.zero_occupancy, read.zero_occupancy);
        EXPECT_GE(saved.zero_temperature, read.zero_temperature);
    }
}

// A .gz or .bz2 copy of a PDB file that is cut short or damaged is refused as a file that cannot be
// read: one error naming the file and the decompressor's reason, nothing loaded from it (the slot
// stays empty, or keeps the molecule it held), status 2.  The whole copies load exactly the atoms
// of the plain file.
TEST_F(OpenMolecules, DamagedArchivesAreRefusedAndWholeOnesLoadExactly)
{
    write_text(dir + "/l.pdb", read_text(QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb"));
    ASSERT_EQ(std::system(("gzip -c " + dir + "/l.pdb > " + dir + "/l.pdb.gz").c_str()), 0);
    ASSERT_EQ(std::system(("bzip2 -c " + dir + "/l.pdb > " + dir + "/l.pdb.bz2").c_str()), 0);
    const std::string gz = file("l.pdb.gz"), bz = file("l.pdb.bz2");
    ASSERT_GT(gz.size(), 1000u);
    auto flipped = [](std::string b, size_t from_end) {
        b[b.size() - from_end] ^= 0x01;
        return b;
    };
    write_text(dir + "/cut.pdb.gz", gz.substr(0, gz.size() / 2));
    write_text(dir + "/cut.pdb.bz2", bz.substr(0, bz.size() / 2));
    write_text(dir + "/crc.pdb.gz", flipped(gz, 6));  // a bit of the CRC-32 in the trailer
    write_text(dir + "/flipped.pdb.bz2", flipped(bz, bz.size() / 2));
    struct Case {
        const char *name, *reason;
        bool receptor_before;
    } cases[] = {
        {"cut.pdb.gz", "gzip: unexpected end of file", false},
        {"cut.pdb.bz2", "bzip2: unexpected end of file", false},
        {"crc.pdb.gz", "gzip: incorrect data check", false},
        {"flipped.pdb.bz2", "bzip2: damaged data: a block fails its integrity check", false},
        {"cut.pdb.gz", "gzip: unexpected end of file", true},
    };
    const std::string receptor = QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.receptor_before ? " over a receptor" : ""));
        std::vector<std::string> words = {"-nopos"};
        if (c.receptor_before) words.push_back(receptor);
        run_result r = run(words, std::string("open_receptor ") + c.name + "\nprint_info\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(count_of(r.out, std::string("*Error* Failed to read PDB file: ") + c.name + ".\n** [" + c.reason +
                                      "]\n"),
                  1)
            << r.out;
        EXPECT_EQ(count_of(r.out, "*Error*"), 1) << r.out;
        EXPECT_EQ(r.out.find(std::string("Loaded PDB file: ") + c.name), std::string::npos) << r.out;
        const size_t info = r.out.rfind("\nQOV_LOG:");
        ASSERT_NE(info, std::string::npos) << r.out;
        const std::string report = r.out.substr(info);
        EXPECT_EQ(report.find("\nReceptor:        Code: ") != std::string::npos, c.receptor_before) << report;
        if (c.receptor_before) {
            EXPECT_NE(report.find("File: " + receptor), std::string::npos) << report;
        }
    }

    run_result r = run({"-nopos"}, "open_receptor l.pdb\nsave_receptor plain.pdb\nopen_receptor l.pdb.gz\n"
                                   "save_receptor gz.pdb\nopen_receptor l.pdb.bz2\nsave_receptor bz.pdb\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Loaded PDB file: "), 3) << r.out;
    const std::string plain = without_remarks(file("plain.pdb"));
    EXPECT_GT(count_of(plain, "\nATOM  "), 700);
    EXPECT_EQ(without_remarks(file("gz.pdb")), plain);
    EXPECT_EQ(without_remarks(file("bz.pdb")), plain);
}

// A name that finds no file leaves the loaded receptor as it was, so a later save writes it.
TEST_F(OpenMolecules, AMistypedNameKeepsTheLoadedReceptor)
{
    NEED(ubq);
    run_result r = run({"-nopos", ubq}, "open_receptor x_typo.pdb\nsave_receptor kept.pdb\n");
    EXPECT_EQ(r.status, 2);  // the mistyped name is an error
    EXPECT_NE(r.out.find("*Error* Failed to open PDB file: x_typo.pdb.\n"), std::string::npos) << r.out;
    EXPECT_LT(largest_shift(atoms_of(read_text(ubq)), atoms_of(file("kept.pdb"))), 0.0011);
}

// Files that give no molecule, each with the error it gives and whether the reader's own error is
// the one counted (else the opener's "No ... was opened").
struct failed_open {
    const char *name, *error;
};

const failed_open failed_opens[] = {
    {"empty.pdb", "No %s was opened from PDB file: empty.pdb\n"},
    {"binary.pdb", "Failed to read PDB file: binary.pdb.\n** [not a text file: byte 0x00 near its start]\n"},
    {"atomless.pdb", "No %s was opened from PDB file: atomless.pdb\n"},
    {"zero.pdb.gz", "No %s was opened from PDB file: zero.pdb.gz\n"},
    {"missing.pdb", "Failed to open PDB file: missing.pdb.\n** [No such file or directory]\n"},
    {"folder", "Failed to open PDB file: folder.\n** [Is a directory]\n"},
    {"cut.pdb.gz", "Failed to read PDB file: cut.pdb.gz.\n** [gzip: unexpected end of file]\n"},
};

void write_failing_files(const std::string &dir)
{
    write_text(dir + "/empty.pdb", "");
    std::string binary;
    for (int k = 0; k < 4096; k++) binary += static_cast<char>((k * 37 + k / 256) % 256);
    write_text(dir + "/binary.pdb", binary);
    write_text(dir + "/atomless.pdb", "HEADER    NOTHING HERE\nREMARK   1 NO ATOM RECORDS\nEND\n");
    write_text(dir + "/zero.pdb.gz", "");
    mkdir((dir + "/folder").c_str(), 0755);
    const std::string gz = dir + "/whole.pdb.gz";
    ASSERT_EQ(std::system(("gzip -c " QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb > " + gz).c_str()), 0);
    const std::string whole = read_text(gz);
    write_text(dir + "/cut.pdb.gz", whole.substr(0, whole.size() / 2));
}

std::string with_role(const char *format, const char *role)
{
    char text[256];
    std::snprintf(text, sizeof text, format, role);
    return text;
}

// After a docking, no file that gives no molecule costs the ligand or the results: each such open is
// one error that says the ligand is kept, and the summary and the ligand saved after them are those
// saved before, byte for byte.
TEST_F(OpenMolecules, AFailedOpenKeepsTheLigandAndTheDockingResults)
{
    write_failing_files(dir);
    std::string macro = "docking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
                        "docking_ligand_samples 12\ndocking_r12_range 2\nactivate_docking\n"
                        "save_summary before.sum\nsave_ligand before.pdb\n";
    for (const failed_open &f : failed_opens) macro += std::string("open_ligand ") + f.name + "\n";
    macro += "save_summary after.sum\nsave_ligand after.pdb\n";
    run_result r = run({QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb",
                        QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb"},
                       macro);
    EXPECT_EQ(r.status, 2) << r.out;
    const int n = static_cast<int>(std::size(failed_opens));
    EXPECT_EQ(count_of(r.out, "*Error* "), n) << r.out;
    for (const failed_open &f : failed_opens)
        EXPECT_EQ(count_of(r.out, "*Error* " + with_role(f.error, "ligand") + "The ligand loaded before is kept.\n"), 1)
            << f.name << "\n" << r.out;
    const std::string summary = file("before.sum");
    EXPECT_GT(count_of(summary, "\n"), 10) << summary;
    EXPECT_EQ(file("after.sum"), summary);
    EXPECT_GT(count_of(file("before.pdb"), "\nATOM  "), 700);
    EXPECT_EQ(without_remarks(file("after.pdb")), without_remarks(file("before.pdb")));
}

// The receptor and the reference complex are kept the same way; into an empty slot the same files
// give their error and no word of a molecule kept.
TEST_F(OpenMolecules, AFailedOpenKeepsTheReceptorAndTheComplex)
{
    write_failing_files(dir);
    const std::string examples = QOV_TEST_ROOT "/examples/";
    for (const char *role : {"receptor", "complex"}) {
        SCOPED_TRACE(role);
        const std::string opens = std::string("open_") + role + " ";
        std::string macro = opens + examples + "1AY7_complex.pdb\n" + "save_" + role + " before.pdb\n";
        for (const failed_open &f : failed_opens) macro += opens + f.name + "\n";
        macro += std::string("save_") + role + " after.pdb\n";
        run_result r = run({"-nopos"}, macro);
        EXPECT_EQ(r.status, 2) << r.out;
        const std::string kept = std::string("The ") + role + " loaded before is kept.\n";
        for (const failed_open &f : failed_opens)
            EXPECT_EQ(count_of(r.out, "*Error* " + with_role(f.error, role) + kept), 1) << f.name << "\n" << r.out;
        EXPECT_GT(count_of(file("before.pdb"), "\nATOM  "), 1000);
        EXPECT_EQ(without_remarks(file("after.pdb")), without_remarks(file("before.pdb")));
    }
    std::string macro;
    for (const failed_open &f : failed_opens) macro += std::string("open_ligand ") + f.name + "\n";
    run_result r = run({}, macro);
    EXPECT_EQ(count_of(r.out, "*Error* "), static_cast<int>(std::size(failed_opens))) << r.out;
    EXPECT_EQ(r.out.find("loaded before is kept"), std::string::npos) << r.out;
}

// A save that fails part-way (here at the file-size limit, SIGXFSZ ignored) keeps the older file
// whole and leaves no temporary file beside it.
TEST_F(OpenMolecules, AFailedSaveKeepsTheOlderFile)
{
    NEED(ubq);
    run_result first = run({"-nopos", ubq}, "save_receptor out.pdb\n");
    ASSERT_EQ(first.status, 0);
    std::string older = file("out.pdb");
    ASSERT_GT(older.size(), 20000u);
    write_text(dir + "/job.mac", "save_receptor out.pdb\ndump_receptor dump.txt\n");
    run_result r = run_program({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"", QOV_TEST_BIN,
                                "-noexec", "-nomessages", "-nopos", ubq, "-e", "job.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache",
                                "QOV_LOG=/dev/null"},
                               dir);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("*Error* Failed to write PDB file: out.pdb.\n** [File too large]\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(file("out.pdb"), older);
    run_result ls = run_program({"/bin/ls", "-A", dir}, {}, dir);
    EXPECT_EQ(ls.out.find(".out.pdb."), std::string::npos) << ls.out;
}

// A command that finds nothing to act on is an error of the run, so a batch script can tell that it
// did nothing: a save of an empty slot, a job without both molecules, a PDB file that is empty, not
// text or a folder.  Each, in a fresh run, names what is missing, writes no file, lets the next line
// run and ends the run with status 2 and one error counted.
TEST_F(OpenMolecules, NothingToActOnIsAnErrorOfTheRun)
{
    write_text(dir + "/r.pdb", "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 20.00           C\n");
    write_text(dir + "/l.pdb", "ATOM      1  CA  ALA B   1       5.000   2.000   3.000  1.00 20.00           C\n");
    write_text(dir + "/empty.pdb", "");
    std::string binary;
    for (int k = 0; k < 4096; k++) binary += static_cast<char>((k * 37 + k / 256) % 256);
    write_text(dir + "/binary.pdb", binary);
    mkdir((dir + "/folder").c_str(), 0755);
    struct Case {
        std::vector<std::string> files;
        const char *line;
        const char *error;
    } cases[] = {
        {{}, "save_receptor out.pdb", "There is no receptor to save - no file written.\n"},
        {{"r.pdb"}, "save_ligand out.pdb", "There is no ligand to save - no file written.\n"},
        {{"r.pdb", "l.pdb"}, "save_complex out.pdb", "There is no complex to save - no file written.\n"},
        {{}, "save_both out.pdb", "There is no receptor or ligand to save - no file written.\n"},
        {{}, "activate_docking", "Docking needs both a Receptor and a Ligand to be open: neither is.\n"},
        {{"r.pdb"}, "activate_docking",
         "Docking needs both a Receptor and a Ligand to be open: the Ligand is not.\n"},
        {{"r.pdb"}, "activate_matching",
         "Matching needs both a Receptor and a Ligand to be open: the Ligand is not.\n"},
        {{"-2", "r.pdb", "l.pdb"}, "close_receptor\nactivate_matching",
         "Matching needs both a Receptor and a Ligand to be open: neither is.\n"},
        {{}, "open_receptor empty.pdb", "No receptor was opened from PDB file: empty.pdb\n"},
        {{"r.pdb", "l.pdb"}, "open_ligand binary.pdb",
         "Failed to read PDB file: binary.pdb.\n** [not a text file: byte 0x00 near its start]\n"},
        {{}, "open_complex folder", "Failed to open PDB file: folder.\n** [Is a directory]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::remove((dir + "/out.pdb").c_str());
        run_result r = run(c.files, std::string(c.line) + "\nmemory_status\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(count_of(r.out, std::string("*Error* ") + c.error), 1) << r.out;
        EXPECT_FALSE(file_exists(dir + "/out.pdb"));
        EXPECT_NE(r.out.find("\nCurrent memory allocation:"), std::string::npos);
        const std::string tail = "\n1 error was reported.\n";
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail);
    }
    // With one molecule open, save_both writes that one and the run is clean.
    run_result r = run({"r.pdb"}, "save_both out.pdb\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(file("out.pdb"), " CA  GLY A   1"), 1);
}

// The status report names each setting it shows and shows the value set.
TEST_F(OpenMolecules, StatusReportShowsTheSettingsItNames)
{
    struct Case {
        const char *name, *value;
    } cases[] = {
        {"QOV_PIPES", "/pipes/folder"}, {"QOV_STRIDE", "/stride/program"}, {"QOV_PDB", "/pdb/folder"},
        {"QOV_MACROS", "/macro/folder"}, {"QOV_COLOURS", "/colour/files"},
    };
    std::vector<std::string> env;
    for (const Case &c : cases) env.push_back(std::string(c.name) + "=" + c.value);
    run_result r = run({}, "print_info\n", env);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const Case &c : cases) {
        char line[80];
        std::snprintf(line, sizeof line, "\n%-17s%s\n", (std::string(c.name) + ":").c_str(), c.value);
        EXPECT_EQ(count_of(r.out, line), 2) << line << r.out;  // at start-up and for print_info
    }
}

}  // namespace
