// Absurd settings end to end: every integer and double command of docking, matching, surfaces and
// clustering in the keyword table is given 0, -1, huge values, nan and inf (as its type allows), each
// followed by a small job on two halves of ubiquitin, in one run of the real program that reads its
// macro from standard input (so that every line is echoed and each case's output can be told apart).
// Each case: no sanitizer report and no abort (the run reaches its last line), every refusal names
// the value it refused, and the job is either refused with an error or saves finite scores. The
// search modes outside 1 and 2 dock exactly as the rotational search. The translation matrices
// come from the docking cache fixture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/qov_codes.h"
#include "tests/commands/qov_core_test.h"
#include "tests/common/pdb_atoms.h"

namespace {

const std::string dock_cache = QOV_TEST_DOCK_CACHE;

// A temporary folder holding the receptor (residues 1-38 of ubiquitin) and the ligand (39-76).
class DockingSettings : public ::testing::Test {
public:
    // The program on the two halves with `macro` on standard input (read from a file: the macro
    // and the program's output are both larger than a pipe holds).
    run_result run(const std::string &macro)
    {
        write_text(dir + "/input.mac", macro);
        return run_program({"/bin/sh", "-c", "exec \"$0\" -noexec r.pdb l.pdb -e - < input.mac", QOV_TEST_BIN},
                           {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_CACHE=" + dock_cache}, dir);
    }

protected:
    void SetUp() override
    {
        ASSERT_EQ(access((dock_cache + ".complete").c_str(), F_OK), 0) << "the docking cache fixture has not filled "
                                                                         << dock_cache;
        if (access(ubiquitin_file().c_str(), R_OK) != 0) GTEST_SKIP() << ubiquitin_file();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        std::ifstream in(ubiquitin_file());
        std::string line, first, second;
        while (std::getline(in, line)) {
            if (line.compare(0, 4, "ATOM") != 0 || line.size() < 54) continue;
            (std::atoi(line.substr(22, 4).c_str()) <= 38 ? first : second) += line + "\n";
        }
        write_text(dir + "/r.pdb", first + "END\n");
        write_text(dir + "/l.pdb", second + "END\n");
    }
    void TearDown() override
    {
        if (dir.empty()) return;
        const std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    std::string dir;
};

// The small jobs and the settings they start from (restored after every case).
const char *const small_docking =
    "docking_search_mode 0\ndocking_correlation 0\ndocking_radial_filter 0\ndocking_refine 0\nthreefold_hack 0\n"
    "docking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\ndocking_ligand_samples 12\n"
    "docking_alpha_samples 64\ndocking_r12_range 2\ndocking_r12_step 1\ndocking_r12_substeps 2\n"
    "receptor_range_angle 180\nligand_range_angle 180\ntwist_range_angle 360\ndocking_grid_size 0.6\n"
    "potential_grid_size 0.8\nfactor_q 11\nfactor_p 0\nfactor_g 700\nfactor_e 0.2\nfactor_f 0.6\n"
    "max_docking_solutions 500\nprobe_size 1.4\ndefault_separation\n";
const char *const small_matching =
    "matching_search_mode 0\nmatching_electrostatics 0\nmatching_main_scan 0\nmatching_main_search 8\n"
    "matching_receptor_samples 12\nmatching_ligand_samples 12\nmatching_alpha_samples 64\n"
    "matching_r12_range 2\nmatching_r12_step 1\nmatching_grid_size 0.6\nmax_matching_solutions 50\n";
const char *const surfaces = "harmonic_order 12 0\nsolid_order 25\nmesh_grid 0.75\nmesh_softness 1\nmesh_docking_probe 1.4\n";
const char *const clustering = "docking_sort_mode 1\ndocking_cluster_mode 1\ndocking_cluster_threshold 2\n"
                               "docking_cluster_bumps 0\ndocking_cluster_window 200\n";

std::string lower(std::string s)
{
    for (char &c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// The commands of one group: every keyword whose name matches `names` and whose words are numbers.
std::vector<qov_keyword> commands_of(const std::regex &names, const std::regex &left_out)
{
    std::vector<qov_keyword> found;
    for (int k = 0; k < qov_n_keywords; k++) {
        const qov_keyword &w = qov_keyword_table[k];
        const std::string kinds = w.args ? w.args : "";
        if (kinds != "i" && kinds != "d" && kinds != "ii") continue;
        if (std::regex_search(w.keyword, names) && !std::regex_search(w.keyword, left_out)) found.push_back(w);
    }
    return found;
}

// Whether `line` holds a number equal to v (nan matches nan), as any of the program's formats shows it.
bool names_value(const std::string &line, double v)
{
    std::string spaced = line;
    for (char &c : spaced)
        if (c == '(' || c == ')' || c == ',' || c == ':' || c == '=') c = ' ';
    std::istringstream words(spaced);
    std::string w;
    while (words >> w) {
        while (!w.empty() && (w.back() == '.' || w.back() == 'A')) w.pop_back();
        char *end = nullptr;
        const double x = std::strtod(w.c_str(), &end);
        if (w.empty() || *end != '\0') continue;
        if (std::isnan(v) ? std::isnan(x) : x == v) return true;
    }
    return false;
}

// One group: each command with each value, the job, then the group's settings again. Checks the
// run as a whole and each case's share of the output.
void run_group(DockingSettings &t, const std::vector<qov_keyword> &commands, const std::string &job,
               const std::string &restore)
{
    ASSERT_FALSE(commands.empty());
    const std::vector<std::string> ints = {"0", "-1", "2147483647", "-2147483648"};
    const std::vector<std::string> doubles = {"0", "-1", "1e300", "nan", "inf"};
    struct case_line {
        std::string line;
        double value;
    };
    std::vector<case_line> cases;
    std::string macro = "disc_cache 1\n" + restore;
    for (const qov_keyword &c : commands) {
        const std::string kinds = c.args;
        for (const std::string &v : kinds == "d" ? doubles : ints) {
            std::string line = lower(c.keyword) + " " + v + (kinds == "ii" ? " " + v : "");
            cases.push_back({line, std::strtod(v.c_str(), nullptr)});
            macro += line + "\n" + job + restore;
        }
    }
    macro += "exit\n";
    const run_result r = t.run(macro);
    ASSERT_TRUE(r.status == 0 || r.status == 2) << r.status << "\n" << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
    EXPECT_EQ(r.out.find("runtime error"), std::string::npos);
    EXPECT_EQ(r.out.find("Sanitizer"), std::string::npos);
    EXPECT_NE(r.out.find(">> exit\n"), std::string::npos);
    size_t at = 0;
    for (size_t k = 0; k < cases.size(); k++) {
        const case_line &c = cases[k];
        SCOPED_TRACE(c.line);
        const size_t begin = r.out.find(">> " + c.line + "\n", at);
        ASSERT_NE(begin, std::string::npos) << "the case never ran";
        const size_t end = k + 1 < cases.size() ? r.out.find(">> " + cases[k + 1].line + "\n", begin + 1)
                                                : r.out.find(">> exit\n", begin);
        ASSERT_NE(end, std::string::npos);
        at = end;
        const std::string part = r.out.substr(begin, end - begin);
        // The command's own lines come before the job's echo; a refusal there names the value.
        const size_t job_at = part.find(">> " + job.substr(0, job.find('\n')));
        ASSERT_NE(job_at, std::string::npos) << part;
        std::istringstream own(part.substr(0, job_at));
        std::string line;
        while (std::getline(own, line)) {
            if (line.find("ignored") != std::string::npos || line.find("outside") != std::string::npos) {
                EXPECT_TRUE(names_value(line, c.value)) << line;
            }
        }
        // The job: refused with an error, or its scores saved and finite.
        const std::string ran = part.substr(job_at);
        const bool refused = ran.find("*Error*") != std::string::npos;
        const bool saved = ran.find("Saving top") != std::string::npos;
        EXPECT_TRUE(refused || saved) << part;
        std::istringstream lines(ran);
        while (std::getline(lines, line)) {
            if (line.compare(0, 3, ">> ") == 0 || line.find("ignored") != std::string::npos ||
                line.find("outside") != std::string::npos)
                continue;
            EXPECT_EQ(line.find("nan"), std::string::npos) << part;
            EXPECT_EQ(line.find(" inf"), std::string::npos) << part;
        }
    }
}

}  // namespace

TEST_F(DockingSettings, EveryDockingSettingIsRefusedOrDocked)
{
    const auto commands =
        commands_of(std::regex("^(DOCK|FACTOR_|PROBE_SIZE|POTENTIAL_GRID|GRID_SIZE|R12_|[A-Z]+_RANGE_ANGLE|[A-Z]+_SAMPLES_D|"
                               "MAX_DOCKING|THREEFOLD|MOLECULE_SEPARATION|RADIAL_)"),
                    std::regex("CLUSTER|SORT_MODE"));
    EXPECT_GE(commands.size(), 35u);
    run_group(*this, commands, "activate_docking\n", small_docking);
}

TEST_F(DockingSettings, EveryMatchingSettingIsRefusedOrMatched)
{
    const auto commands = commands_of(std::regex("MATCH"), std::regex("CHAINS"));
    EXPECT_GE(commands.size(), 12u);
    run_group(*this, commands, "activate_matching\n", small_matching);
}

TEST_F(DockingSettings, EverySurfaceSettingIsRefusedOrDocked)
{
    const auto commands = commands_of(std::regex("^(DOT_|SURFACE_|MESH_|HARMONIC_|SOLID_ORDER|QOV_MESH|MACRO_)"),
                                      std::regex("^$"));
    EXPECT_GE(commands.size(), 25u);
    run_group(*this, commands, "activate_docking\n", std::string(small_docking) + surfaces);
}

TEST_F(DockingSettings, EveryClusteringSettingIsRefusedOrDocked)
{
    const auto commands = commands_of(std::regex("CLUSTER|SORT_MODE"), std::regex("^$"));
    EXPECT_EQ(commands.size(), 5u);
    run_group(*this, commands, "activate_docking\n", std::string(small_docking) + clustering);
}

// The search modes other than 1 and 2 are the rotational search: the same lines and the same summary
// file as mode 0, with the rotational sample counts.
TEST_F(DockingSettings, SearchModesOutsideOneAndTwoDockAsTheRotationalSearch)
{
    std::string macro = std::string("disc_cache 1\n") + small_docking;
    const std::vector<std::string> modes = {"0", "3", "-1", "99999", "-2147483648"};
    for (const std::string &m : modes) macro += "docking_search_mode " + m + "\nactivate_docking\nsave_summary m" + m + ".sum\n";
    const run_result r = run(macro + "exit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Docking search mode = 6D rotation + translation (optimal).\n"), 5) << r.out;
    EXPECT_EQ(count_of(r.out, "\nNr, Nl, Na, Nd = 12 12 64 3\n"), 5) << r.out;
    // The command says so for each mode and once more for the settings' own mode 0.
    EXPECT_EQ(count_of(r.out, "Docking will be done by an optimal rotational search.\n"), 6) << r.out;
    const std::string rotational = read_text(dir + "/m0.sum");
    ASSERT_NE(rotational.find("   1    1 000:000"), std::string::npos) << rotational;
    for (const std::string &m : modes) EXPECT_EQ(read_text(dir + "/m" + m + ".sum"), rotational) << m;
}

// A job that runs out of memory (the address space held to 40 MB, of which the program's libraries,
// the interface's among them, take about 27 MB at start; a grid of 0.2 A): the memory
// message, nothing saved for it (its summary and series are errors that write no file), no abort,
// and the next job of the macro docks and saves. The address sanitizer reserves far more address
// space than that, so its builds leave this out.
TEST_F(DockingSettings, AJobThatRunsOutOfMemoryEndsWithTheMessageAndTheMacroGoesOn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run in 40 MB of address space";
#endif
    write_text(dir + "/input.mac", std::string("disc_cache 1\n") + small_docking +
                                       "docking_grid_size 0.2\nactivate_docking\nsave_summary fine.sum\n"
                                       "save_range 1 1 . fine pdb\n"
                                       "docking_grid_size 0.6\nactivate_docking\nsave_summary coarse.sum\nexit\n");
    const run_result r = run_program(
        {"/bin/sh", "-c", "ulimit -v 40000 && exec \"$0\" -noexec r.pdb l.pdb -e - < input.mac", QOV_TEST_BIN},
        {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_CACHE=" + dock_cache}, dir);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out.find("terminate"), std::string::npos) << r.out;
    const size_t fine = r.out.find(">> docking_grid_size 0.2\n");
    ASSERT_NE(fine, std::string::npos) << r.out;
    const size_t failed = r.out.find("*Error* Failed to allocate memory", fine);
    ASSERT_NE(failed, std::string::npos) << r.out;
    const size_t coarse = r.out.find(">> docking_grid_size 0.6\n", fine);
    ASSERT_NE(coarse, std::string::npos) << r.out;
    EXPECT_LT(failed, coarse);
    const std::string after_failed = r.out.substr(failed, coarse - failed);
    EXPECT_NE(after_failed.find("*Error* There are no docking solutions to save - no file written.\n"),
              std::string::npos)
        << after_failed;
    EXPECT_NE(after_failed.find("*Error* There are no docking solutions to save.\n"), std::string::npos)
        << after_failed;
    EXPECT_EQ(r.out.substr(fine, coarse - fine).find("Saving top"), std::string::npos) << r.out;
    EXPECT_EQ(after_failed.find("Clustering found"), std::string::npos) << after_failed;
    EXPECT_FALSE(file_exists(dir + "/fine.sum"));
    EXPECT_FALSE(file_exists(dir + "/fine0001.pdb"));
    EXPECT_EQ(r.out.find("Saving top", coarse), r.out.rfind("Saving top")) << r.out;
    EXPECT_TRUE(file_exists(dir + "/coarse.sum"));
    // The saving line counts the rows the summary then holds.
    std::istringstream rows(read_text(dir + "/coarse.sum"));
    int saved = 0;
    for (std::string row; std::getline(rows, row);)
        saved += std::regex_search(row, std::regex("^ *[0-9]+ +[0-9]+ [0-9]{3}:[0-9]{3} "));
    EXPECT_GT(saved, 0);
    EXPECT_NE(r.out.find("Saving top " + std::to_string(saved) + " orientations.\n", coarse), std::string::npos)
        << r.out;
}
