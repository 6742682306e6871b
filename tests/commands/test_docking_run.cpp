// Docking runs end to end: the real program with macro files on real complexes (the docking
// benchmark's 1AY7 where present), checked with an own Kabsch fit on the saved PDB series; runs on
// any number of subtasks giving one list; refusals and bad input that leave the macro going; a
// corrupt cache recomputed; a killed subtask; and, in this process, matching through the docker,
// the run's log lines and aborts at every stage. The translation matrices come from one cache that
// a CTest fixture fills once (QOV_TEST_DOCK_CACHE).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_jobs.h"
#include "core/qov_progress.h"
#include "docking/qov_dock_run.h"
#include "docking/qov_docker.h"
#include "docking/qov_threefold.h"
#include "expansion/qov_cache.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"
#include "tests/common/cpu_levels.h"
#include "tests/common/kabsch_fit.h"
#include "tests/common/pdb_atoms.h"
#include "tests/docking/lead_run.h"
#include "tests/docking/small_docking.h"
#include "tests/runtime/child_run.h"

namespace {

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
void write_text(const std::string &path, const std::string &text) { write_file_text(path, text); }

struct run_result {
    int status = -1;
    std::string out;  // standard output and standard error together
};

const std::string dock_cache = QOV_TEST_DOCK_CACHE;

// ---- PDB files, read by columns ----------------------------------------------------------------

// Turns every atom of a PDB file about the atoms' centroid by the unit quaternion q (w, x, y, z)
// and moves it by `shift`; other lines pass unchanged.
void write_turned(const std::string &in, const std::string &out, const double q[4], const vec3 &shift)
{
    std::ifstream src(in);
    std::vector<std::string> lines;
    std::string line;
    vec3 c = {0, 0, 0};
    int n = 0;
    auto is_atom = [](const std::string &l) { return l.compare(0, 4, "ATOM") == 0 || l.compare(0, 6, "HETATM") == 0; };
    while (std::getline(src, line)) {
        lines.push_back(line);
        if (!is_atom(line)) continue;
        for (int k = 0; k < 3; k++) c[k] += std::atof(line.substr(30 + 8 * k, 8).c_str());
        n++;
    }
    for (double &v : c) v /= n > 0 ? n : 1;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::ofstream dst(out);
    for (std::string &l : lines) {
        if (is_atom(l)) {
            vec3 p;
            for (int k = 0; k < 3; k++) p[k] = std::atof(l.substr(30 + 8 * k, 8).c_str()) - c[k];
            char xyz[32];
            vec3 r;
            for (int i = 0; i < 3; i++) r[i] = R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2] + c[i] + shift[i];
            snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", r[0], r[1], r[2]);
            l = l.substr(0, 30) + xyz + l.substr(54);
        }
        dst << l << "\n";
    }
}

// The atoms of a PDB file that `keep` takes (ATOM and HETATM records, by their line): all of them, or
// those before (part 0) or after (part 1) its first TER (a ligand may hold TER records of its own).
template <typename Keep>
std::vector<vec3> atoms_of(const std::string &path, int part, Keep keep)
{
    std::ifstream in(path);
    std::string line;
    std::vector<vec3> found;
    int at = 0;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "TER") == 0) at++;
        if ((line.compare(0, 4, "ATOM") != 0 && line.compare(0, 6, "HETATM") != 0) || line.size() < 54) continue;
        if ((part >= 0 && (at > 0 ? 1 : 0) != part) || !keep(line)) continue;
        found.push_back({std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
    }
    return found;
}

// The CA atoms of a PDB file (ATOM records), all or of one part.
std::vector<vec3> ca_atoms(const std::string &path, int part = -1)
{
    return atoms_of(path, part, [](const std::string &line) {
        return line.compare(0, 4, "ATOM") == 0 && trimmed(line.substr(12, 4)) == "CA";
    });
}

// Ligand CA RMS of a saved docked pose (receptor, TER, ligand) against the native complex given as
// the receptor's and the ligand's own files: the saved receptor is fitted onto the native one.
double pose_rms(const std::string &saved, const std::string &receptor, const std::string &ligand)
{
    const std::vector<vec3> r_saved = ca_atoms(saved, 0), l_saved = ca_atoms(saved, 1);
    const std::vector<vec3> r_native = ca_atoms(receptor), l_native = ca_atoms(ligand);
    if (r_saved.size() != r_native.size() || l_saved.size() != l_native.size() || r_saved.size() < 3) return 1e9;
    return rms_after(kabsch(r_saved, r_native), l_saved, l_native);
}

// ---- Runs of the program -----------------------------------------------------------------------

// The program with `args` in `dir`; `env` adds settings of the program to QOV_ROOT and QOV_CACHE.
run_result run_qov(const std::string &dir, const std::vector<std::string> &args, const std::string &cache = dock_cache,
                   const std::map<std::string, std::string> &env = {})
{
    program_run run;
    run.args = {QOV_TEST_BIN};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.set_env = env;
    run.set_env["QOV_ROOT"] = QOV_TEST_ROOT;
    run.set_env["QOV_CACHE"] = cache;
    run.unset_env = {"QOV_LOG", "QOV_CPUS"};
    run.cwd = dir;
    run.stdout_path = dir + "/run.out";
    run_result r;
    r.status = run_program(run);
    r.out = read_file_text(run.stdout_path);
    return r;
}

// One row of a summary file.
struct summary_row {
    int cluster = 0, soln = 0;
    double etotal = 0, rms = 0;
    std::string pose;  // the five angles and the separation as printed
};

std::vector<summary_row> read_summary(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::vector<summary_row> rows;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        summary_row r;
        std::string models, pose;
        double es, ef, vs, vc, a[5], r12;
        int bumps;
        if (!(f >> r.cluster >> r.soln >> models >> r.etotal >> es >> ef >> vs >> vc)) continue;
        if (!(f >> a[0] >> a[1] >> a[2] >> a[3] >> a[4] >> r12 >> bumps >> r.rms)) continue;
        std::ostringstream p;
        p << a[0] << " " << a[1] << " " << a[2] << " " << a[3] << " " << a[4] << " " << r12;
        r.pose = p.str();
        rows.push_back(r);
    }
    return rows;
}

// The rows by solution number.
std::vector<summary_row> by_solution(std::vector<summary_row> rows)
{
    std::sort(rows.begin(), rows.end(), [](const summary_row &a, const summary_row &b) { return a.soln < b.soln; });
    return rows;
}

// The solution number a saved pose names in its REMARK lines (-1 when none).
int saved_solution(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("Solution ");
        if (line.compare(0, 6, "REMARK") == 0 && at != std::string::npos) return std::atoi(line.c_str() + at + 9);
    }
    return -1;
}

// The saved poses (positions 1..n) of the series dir/sol####.pdb: solution number -> own RMS.
std::map<int, double> saved_rms(const std::string &dir, int n, const std::string &receptor, const std::string &ligand)
{
    std::map<int, double> found;
    for (int p = 1; p <= n; p++) {
        char name[32];
        snprintf(name, sizeof name, "/sol%04d.pdb", p);
        const std::string path = dir + name;
        if (!file_exists(path)) continue;
        found[saved_solution(path)] = pose_rms(path, receptor, ligand);
    }
    return found;
}

// The first solution number among 1..top whose summary RMS is below `limit` (0 when none).
int first_below(const std::vector<summary_row> &rows, double limit, int top)
{
    for (const summary_row &r : by_solution(rows))
        if (r.soln <= top && r.rms < limit) return r.soln;
    return 0;
}

struct bm5_case {
    std::string receptor, ligand, complex;
    bool present() const { return !receptor.empty() && !ligand.empty() && !complex.empty(); }
};

bm5_case case_1ay7() { return {bm5_file("1AY7_r_b-matched.pdb"), bm5_file("1AY7_l_b-matched.pdb"), bm5_file("1AY7_target.pdb")}; }

// Fixed turns: the ligand by one rotation and 3 A, the receptor by another.
const double ligand_turn[4] = {-0.37032623549848631, 0.74017622808926342, -0.32722075652153576, -0.45598706908699083};
const vec3 ligand_shift = {-1.9042226742169499, -0.43673812938338641, 2.2766633069781634};
const double receptor_turn[4] = {-0.719503266303128, 0.22194429087885034, 0.58485537360930884, -0.30166201863298925};

bool cache_ready() { return file_exists(dock_cache + ".complete"); }

// A copy of the shared cache's files. Runs of other tests may be adding a matrix to it meanwhile,
// through a temporary file renamed into place: one that is gone by the time it is copied is skipped.
void copy_cache(const std::string &to)
{
    std::filesystem::create_directories(to);
    for (const auto &entry : std::filesystem::directory_iterator(dock_cache)) {
        std::error_code gone;
        std::filesystem::copy_file(entry.path(), std::filesystem::path(to) / entry.path().filename(), gone);
        if (gone && gone != std::errc::no_such_file_or_directory) throw std::filesystem::filesystem_error("copy", gone);
    }
}

class DockingRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cache_ready()) << "the docking cache fixture has not filled " << dock_cache; }
    temp_dir tmp;
    const std::string dir = tmp.path;
};

}  // namespace

// The bound receptor, its ligand turned and moved 3 A, the complex as reference: a pose under 5 A
// among solutions 1-5 (confirmed by an own fit on the saved series), the summary and the series
// written, and the same solution list from a serial run and from -ntask 1 and -ntask 4; the two
// spread runs also rank the start orientation alike in both stages and count every orientation
// (subtasks hold back what the lead would refuse and report only its count).
TEST_F(DockingRun, TurnedLigandIsDockedBackAndAnyTaskCountSavesTheSameList)
{
    const bm5_case c = case_1ay7();
    if (!c.present()) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
    write_turned(c.ligand, dir + "/ligand.pdb", ligand_turn, ligand_shift);
    std::filesystem::create_directory(dir + "/poses");
    write_text(dir + "/dock.mac", std::string(reduced_docking_lines) +
                                      "activate_docking\nsave_summary dock.sum\nsave_range 1 40 poses/ sol pdb\nexit\n");
    std::map<std::string, std::vector<summary_row>> lists;
    std::map<std::string, std::vector<std::string>> ranks;  // the start orientation's rank lines
    for (const std::string ntask : {"4", "1", "0"}) {
        SCOPED_TRACE("-ntask " + ntask);
        run_result r = run_qov(dir, {"-noexec", "-ntask", ntask, c.receptor, "ligand.pdb", c.complex, "-e", "dock.mac"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "Saving top 500 orientations.\n"), 1) << r.out;
        EXPECT_EQ(count_of(r.out, "Docking 1 pair of starting orientations...\n"), 1);
        EXPECT_EQ(count_of(r.out, "Starting docking scan with N=12, Nalpha=64/64.\n"), 1);
        EXPECT_NE(r.out.find("\nEvaluated "), std::string::npos);
        EXPECT_NE(r.out.find(" at N=12 and "), std::string::npos);
        EXPECT_NE(r.out.find(" at N=20.\nAverage: "), std::string::npos);
        EXPECT_TRUE(r.out.find("Best start orientation [alpha=") != std::string::npos ||
                    r.out.find("Starting guess not found in top ") != std::string::npos);
        EXPECT_EQ(r.out.find("The scan received "), std::string::npos) << r.out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(" -> rank ") != std::string::npos || line.find(") ranked ") != std::string::npos)
                ranks[ntask].push_back(line);
        EXPECT_EQ(ranks[ntask].size(), 3u) << r.out;
        lists[ntask] = by_solution(read_summary(dir + "/dock.sum"));
        ASSERT_EQ(lists[ntask].size(), 500u) << r.out;
        if (ntask != "4") continue;
        const int first = first_below(lists[ntask], 5.0, 5);
        EXPECT_GE(first, 1) << "no pose under 5 A among solutions 1-5";
        const std::map<int, double> own = saved_rms(dir + "/poses", 40, c.receptor, c.ligand);
        ASSERT_EQ(own.size(), 40u);
        ASSERT_TRUE(own.count(first)) << "solution " << first << " is not among the 40 saved poses";
        EXPECT_LT(own.at(first), 5.0);
        for (const auto &kv : own) {
            const summary_row &row = lists[ntask][(size_t)kv.first - 1];
            EXPECT_NEAR(kv.second, row.rms, 0.05) << "solution " << kv.first;
        }
    }
    EXPECT_EQ(ranks["4"], ranks["1"]);
    // One list: the same pose at each solution number, or, where two entries swapped, equal energies.
    for (const std::string other : {"1", "0"}) {
        const std::vector<summary_row> &a = lists["4"], &b = lists[other];
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); k++) {
            EXPECT_NEAR(a[k].etotal, b[k].etotal, 0.05 + 1e-5 * std::fabs(a[k].etotal)) << "solution " << k + 1;
            if (a[k].pose == b[k].pose) continue;
            bool swapped = false;
            for (size_t j = 0; j < b.size(); j++)
                if (b[j].pose == a[k].pose && std::fabs(b[j].etotal - a[k].etotal) <= 0.05 + 1e-5 * std::fabs(a[k].etotal))
                    swapped = true;
            EXPECT_TRUE(swapped) << "solution " << k + 1 << ": " << a[k].pose << " against " << b[k].pose;
        }
    }
}

// The unbound pair with one subtask (both surfaces contoured by the lead) and with two (the ligand's
// contoured by a subtask meanwhile): the contouring lines in the same order, times aside, and the
// same solution list, pose for pose and energy for energy.
TEST_F(DockingRun, TheLigandsSurfaceFromASubtaskKeepsTheLinesAndTheList)
{
    const bm5_case c = {bm5_file("1AY7_r_u.pdb"), bm5_file("1AY7_l_u.pdb"), bm5_file("1AY7_target.pdb")};
    if (!c.present()) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
    write_text(dir + "/dock.mac", std::string(reduced_docking_lines) + "activate_docking\nsave_summary dock.sum\nexit\n");
    std::map<std::string, std::string> lines;
    std::map<std::string, std::vector<summary_row>> lists;
    for (const std::string ntask : {"1", "2"}) {
        SCOPED_TRACE("-ntask " + ntask);
        run_result r = run_qov(dir, {"-noexec", "-ntask", ntask, c.receptor, c.ligand, c.complex, "-e", "dock.mac"});
        ASSERT_EQ(r.status, 0) << r.out;
        const size_t from = r.out.find("Calculating surface skins"), to = r.out.find("Calculating radial envelope");
        ASSERT_NE(from, std::string::npos) << r.out;
        ASSERT_NE(to, std::string::npos) << r.out;
        // The times differ from run to run.
        lines[ntask] = std::regex_replace(r.out.substr(from, to - from), std::regex("[0-9]+[.][0-9]+ seconds"), "T seconds");
        lists[ntask] = by_solution(read_summary(dir + "/dock.sum"));
        ASSERT_EQ(lists[ntask].size(), 500u) << r.out;
    }
    const std::string &one = lines["1"];
    const size_t mol1 = one.find("Contouring surface for molecule MOL1."), mol2 = one.find("Contouring surface for molecule MOL2.");
    ASSERT_LT(mol1, mol2) << one;
    EXPECT_NE(one.find("Culled ", mol2), std::string::npos) << one;
    EXPECT_EQ(lines["2"], one);
    for (size_t k = 0; k < lists["1"].size(); k++) {
        EXPECT_EQ(lists["2"][k].pose, lists["1"][k].pose) << "solution " << k + 1;
        EXPECT_EQ(lists["2"][k].etotal, lists["1"][k].etotal) << "solution " << k + 1;
    }
}

// With the receptor turned as well: a pose under 8 A among solutions 1-10.
TEST_F(DockingRun, TurnedReceptorAndLigandAreDockedBack)
{
    const bm5_case c = case_1ay7();
    if (!c.present()) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
    write_turned(c.ligand, dir + "/ligand.pdb", ligand_turn, ligand_shift);
    write_turned(c.receptor, dir + "/receptor.pdb", receptor_turn, vec3{0, 0, 0});
    std::filesystem::create_directory(dir + "/poses");
    write_text(dir + "/dock.mac", std::string(reduced_docking_lines) +
                                      "activate_docking\nsave_summary dock.sum\nsave_range 1 60 poses/ sol pdb\nexit\n");
    run_result r = run_qov(dir, {"-noexec", "-ntask", "4", "receptor.pdb", "ligand.pdb", c.complex, "-e", "dock.mac"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<summary_row> rows = read_summary(dir + "/dock.sum");
    const int first = first_below(rows, 8.0, 10);
    ASSERT_GE(first, 1) << "no pose under 8 A among solutions 1-10";
    const std::map<int, double> own = saved_rms(dir + "/poses", 60, c.receptor, c.ligand);
    ASSERT_TRUE(own.count(first)) << "solution " << first << " is not among the 60 saved poses";
    EXPECT_LT(own.at(first), 8.0);
}

// The example pair (examples/, unbound 1AY7) docked at every vector level this processor runs
// (QOV_SIMD), the scan spread over two subtasks that inherit the lead's level: each run names its
// level in the start lines and saves the same summary, docking file, best pose and picture of it,
// byte for byte but for the line that dates a file.
TEST_F(DockingRun, EveryVectorLevelSavesTheSameFiles)
{
    const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
    write_text(dir + "/dock.mac", std::string(reduced_docking_lines) +
                                      "activate_docking\nsave_summary dock.sum\nsave_docking dock.txt\n"
                                      "save_range 1 1 ./ best pdb\nview_docking_solution 1\nprint_png best.png\nexit\n");
    const char *const files[] = {"dock.sum", "dock.txt", "best0001.pdb", "best.png"};
    const std::regex dated("[^\n]* generated by Qov [^\n]* on [^\n]*\n");
    const std::vector<std::string> levels = cpu_vector_levels();
    std::map<std::string, std::map<std::string, std::string>> saved;  // file -> level -> text, undated
    for (const std::string &level : levels) {
        SCOPED_TRACE("QOV_SIMD=" + level);
        for (const char *name : files) std::filesystem::remove(dir + "/" + name);
        run_result r = run_qov(dir,
                               {"-noexec", "-ntask", "2", examples + "1AY7_receptor_unbound.pdb",
                                examples + "1AY7_ligand_unbound.pdb", examples + "1AY7_complex.pdb", "-e", "dock.mac"},
                               dock_cache, {{"QOV_SIMD", level}});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "\nVector level:    " + level + "\n"), 1) << r.out;
        EXPECT_EQ(count_of(r.out, "*Warning* QOV_SIMD"), 0) << r.out;
        for (const char *name : files) {
            const std::string text = read_file_text(dir + "/" + name);
            saved[name][level] = std::regex_replace(text, dated, "");
            EXPECT_LE(text.size() - saved[name][level].size(), 80u) << name << ": more than a date line went";
        }
        ASSERT_EQ(count_of(saved["dock.sum"][level], "\n"), 503) << "a rule, the heading, a rule and 500 rows";
        ASSERT_NE(saved["best0001.pdb"][level].find("\nATOM  "), std::string::npos);
        ASSERT_EQ(saved["best.png"][level].compare(1, 3, "PNG"), 0);
    }
    for (const char *name : files)
        for (const std::string &level : levels)
            EXPECT_TRUE(saved[name][level] == saved[name][levels[0]])
                << name << " at " << level << " and at " << levels[0] << " differ";
}

// ---- In this process -------------------------------------------------------------------------------

namespace {

// Collects every message while it lives.
class log_capture {
public:
    log_capture()
    {
        text_.clear();
        qov_logger_callback(collect);
    }
    ~log_capture() { qov_logger_callback(nullptr); }
    std::string text() const { return text_; }

private:
    static void collect(const char *t) { text_ += t; }
    static inline std::string text_;
};

int count_in(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) n++;
    return n;
}

// The stages the progress callback saw, and the stage at which it asks the job to stop (0: never).
std::vector<int> seen_stages;
int stop_at = 0;

int progress_recorder(int stage, float)
{
    seen_stages.push_back(stage);
    return stage == stop_at ? 1 : 0;
}

// Models of 1ubq: model k moved by k A along x, so that every pair differs.
std::string models_of(const std::string &path, int count)
{
    std::ifstream in(path);
    std::string line, text;
    std::vector<std::string> atoms;
    while (std::getline(in, line))
        if (line.compare(0, 4, "ATOM") == 0) atoms.push_back(line);
    for (int k = 1; k <= count; k++) {
        text += "MODEL     " + std::to_string(k) + "\n";
        for (const std::string &a : atoms) {
            char x[16];
            snprintf(x, sizeof x, "%8.3f", std::atof(a.substr(30, 8).c_str()) + k);
            text += a.substr(0, 30) + x + a.substr(38) + "\n";
        }
        text += "ENDMDL\n";
    }
    return text + "END\n";
}

class DockingInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache_ready()) << "the docking cache fixture has not filled " << dock_cache;
        start_docking_state(dock_cache);
        qov_cache_mode(1);
        qov_cache_probe();
        seen_stages.clear();
        stop_at = 0;
        qov_progress_callback(progress_recorder);
        use_small_docking();
        ds.r12 = 25.0;
    }
    void TearDown() override
    {
        qov_progress_callback(nullptr);
        delete_docking_solutions(&docking);
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    }
    // A matching small enough to run many times in one test (the caller keeps and restores `ss`).
    void use_small_matching()
    {
        ss.scan_order = 6;
        ss.search_order = 8;
        ss.receptor_samples = ss.ligand_samples = 12;
        ss.r12_steps = 3;
        ss.mode = 0;
    }
    void open_pair(const std::string &receptor, const std::string &ligand)
    {
        log_capture quiet;
        qov_update_state(OPEN_RECEPTOR, receptor.c_str());
        qov_update_state(OPEN_LIGAND, ligand.c_str());
    }
    std::string dock(const qov_dock_params &params)
    {
        log_capture log;
        qov_docker(&params, &docking, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND]);
        return log.text();
    }
    temp_dir tmp;
    const std::string dir = tmp.path;
};

}  // namespace

// Every refusal: its message, nothing docked, the earlier results kept, the progress framed.
TEST_F(DockingInProcess, RefusalsKeepTheResultsAndEndTheProgress)
{
    open_pair(ubiquitin_file(), ubiquitin_file());
    struct refusal {
        void (*change)(qov_dock_params &);
        const char *message;
    };
    const refusal cases[] = {
        {[](qov_dock_params &p) { p.search_order = 0; }, "Docking search order 0 is outside 1..32.\n"},
        {[](qov_dock_params &p) { p.search_order = 33; }, "Docking search order 33 is outside 1..32.\n"},
        {[](qov_dock_params &p) { p.scan_order = -1; }, "Docking scan order -1 is outside 0..32.\n"},
        {[](qov_dock_params &p) { p.scan_order = 33; }, "Docking scan order 33 is outside 0..32.\n"},
        {[](qov_dock_params &p) { p.scan_order = 9; }, "Docking scan order 9 is above the search order 8.\n"},
        {[](qov_dock_params &p) { p.receptor_samples = 100; }, "There is no sample set of 100 orientations.\n"},
        {[](qov_dock_params &p) { p.ligand_samples = 0; }, "There is no sample set of 0 orientations.\n"},
        {[](qov_dock_params &p) { p.ligand_samples = 1280; },
         "Sample sets above 1024 orientations cannot be docked (1280).\n"},
        {[](qov_dock_params &p) { p.twist_samples = 0; }, "The twist sample count must be positive (0).\n"},
        {[](qov_dock_params &p) { p.r12_step = 0.0; }, "The docking distance step must be positive (0.00).\n"},
        {[](qov_dock_params &p) { p.r12_step = -1.0; }, "The docking distance step must be positive (-1.00).\n"},
        {[](qov_dock_params &p) {
             p.r12 = 200.0;
             p.r12_steps = 1;
             p.scan_order = 4;  // the sub-steps are searched after a scan
         },
         "Docking distances up to 128.00 A pass the largest separation of 127.90 A.\n"},
        {[](qov_dock_params &p) {
             p.problem = 1;
             p.search_order = 40;
         },
         "Matching search order 40 is outside 1..32.\n"},
        {[](qov_dock_params &p) { p.r12_step = 1e-300; }, "Docking distance step 1e-300 is outside 0.1..127.9 A.\n"},
        {[](qov_dock_params &p) { p.r12_step = HUGE_VAL; }, "Docking distance step inf is outside 0.1..127.9 A.\n"},
        {[](qov_dock_params &p) { p.r12_substeps = 2147483647; },
         "Docking distance sub-steps 2147483647 are outside 0..10.\n"},
        {[](qov_dock_params &p) { p.grid_size = 0.01; }, "Docking grid spacing 0.01 is outside 0.2..2 A.\n"},
        {[](qov_dock_params &p) { p.grid_size = std::nan(""); }, "Docking grid spacing nan is outside 0.2..2 A.\n"},
        {[](qov_dock_params &p) {
             p.problem = 1;
             p.r12_step = 0.05;
         },
         "Matching distance step 0.05 is outside 0.1..127.9 A.\n"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.message);
        qov_dock_params p = ds;
        c.change(p);
        allocate_docking_solutions(&docking, 3);
        docking.n_solutions = 3;
        seen_stages.clear();
        const std::string out = dock(p);
        EXPECT_NE(out.find(std::string("*Error* ") + c.message), std::string::npos) << out;
        EXPECT_EQ(out.find("Saving top"), std::string::npos) << out;
        EXPECT_EQ(out.find("Calculating surface skins"), std::string::npos) << out;
        EXPECT_EQ(docking.n_solutions, 3);
        {
            log_capture told;  // the same check, told before a job
            EXPECT_EQ(qov_docker_accepts(&p), 0);
            EXPECT_NE(told.text().find(c.message), std::string::npos) << told.text();
        }
        ASSERT_FALSE(seen_stages.empty());
        EXPECT_EQ(seen_stages.front(), -1);
        EXPECT_EQ(seen_stages.back(), 0);
    }
    // A score factor that is no number, set past the commands, is refused by the run too.
    qov_dock.factor_g = std::nan("");
    std::string said = dock(ds);
    qov_dock.factor_g = 700.0;
    EXPECT_NE(said.find("*Error* Docking score factor nan is outside -1e+06..1e+06.\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("Estart"), std::string::npos) << said;
    EXPECT_EQ(docking.n_solutions, 3);
    // A solution count past the commands is capped at 50000; the run saves what it kept, fewer.
    qov_dock_params many = ds;
    many.max_solutions = 2147483647;
    said = dock(many);
    EXPECT_NE(said.find("Docking will output a maximum of 50000 solutions per pair...\n"), std::string::npos) << said;
    ASSERT_GT(docking.n_solutions, 0);
    EXPECT_LT(docking.n_solutions, 50000);
    EXPECT_NE(said.find("Saving top " + std::to_string(docking.n_solutions) + " orientations.\n"), std::string::npos)
        << said;
    for (int k = 0; k < docking.n_solutions; k++) ASSERT_TRUE(std::isfinite(docking.soln[k].e_total));
    EXPECT_NE(docking.soln[0].e_total, 0.0f);
    // The sub-steps of a window near the top are brought below it rather than refused.
    qov_dock_params p = ds;
    p.r12 = 127.0;
    p.scan_order = 4;
    const std::string out = dock(p);
    EXPECT_NE(out.find("Setting distance range = 126.00-126.00 A, with steps of 1.00 A\n"), std::string::npos) << out;
    EXPECT_GT(docking.n_solutions, 0);
}

// Matching through the docker: a molecule against a turned and moved copy of itself; solution 1
// puts the copy back within 3 A (own fit on the saved pose).
TEST_F(DockingInProcess, MatchingThroughTheDockerPutsATurnedCopyBack)
{
    write_turned(ubiquitin_file(), dir + "/copy.pdb", ligand_turn, vec3{1.0, -0.5, 0.5});
    open_pair(ubiquitin_file(), dir + "/copy.pdb");
    // What the matching command sets before it runs the job.
    gs.search_kind = 1;
    ss.problem = 1;
    ss.mode = 1;
    ss.r12 = 0.0;
    {
        log_capture log;
        qov_run_job(2);
        const std::string out = log.text();
        EXPECT_NE(out.find("Saving top 50 orientations.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Starting matching scan with N=6,"), std::string::npos) << out;
    }
    ASSERT_GE(docking.n_solutions, 1);
    EXPECT_LT(docking.soln[0].e_total, -500.0f);
    std::string said;
    {
        log_capture log;
        qov_update_state(SAVE_RANGE, 1, 1, dir.c_str(), "m", "pdb");
        said = log.text();
    }
    // The receptor's CA atoms saved in its docked frame carry the copy back onto the original.
    const std::string saved = dir + "/m0001.pdb";
    ASSERT_TRUE(file_exists(saved)) << said;
    EXPECT_EQ(saved_solution(saved), 1);
    EXPECT_LT(pose_rms(saved, ubiquitin_file(), ubiquitin_file()), 3.0);
}

// The coefficient dumps write what a docking used. Before any docking both warn and make no file;
// after a docking of the 1AY7 example pair each writes the search order and then, value by value,
// the shape-skin arrays of the model it docked, followed by its charge arrays when the docking used
// electrostatics.
TEST_F(DockingInProcess, CoefficientDumpsWriteTheArraysTheDockingUsed)
{
    const std::string examples = QOV_TEST_ROOT "/examples/";
    open_pair(examples + "1AY7_receptor_unbound.pdb", examples + "1AY7_ligand_unbound.pdb");
    for (int code : {DUMP_RECEPTOR, DUMP_LIGAND}) {
        log_capture log;
        qov_update_state(code, (dir + "/before.txt").c_str());
        EXPECT_EQ(log.text(), "*Warning* No density coefficients to dump.\n");
    }
    EXPECT_FALSE(file_exists(dir + "/before.txt"));
    struct Case {
        int correlation;
        int arrays;  // sigma and tau, then phi and rho
    } cases[] = {{0, 2}, {1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.correlation);
        ds.correlation = c.correlation;
        {
            log_capture quiet;
            qov_run_job(1);
        }
        ASSERT_GT(docking.n_solutions, 0);
        for (int slot : {MOL_RECEPTOR, MOL_LIGAND}) {
            const std::string path = dir + (slot == MOL_RECEPTOR ? "/r.txt" : "/l.txt");
            std::string said;
            {
                log_capture log;
                qov_update_state(slot == MOL_RECEPTOR ? DUMP_RECEPTOR : DUMP_LIGAND, path.c_str());
                said = log.text();
            }
            EXPECT_EQ(said, "Dumping density coefficients to " + path + ".\n");
            std::ifstream in(path);
            int order = 0;
            ASSERT_TRUE(in >> order) << path;
            EXPECT_EQ(order, ds.search_order);
            const int per_array = order * (order + 1) * (2 * order + 1) / 6;
            const qov_model &m = molecule[slot].models[1];  // each file holds one model
            const double *arrays[4] = {m.sigma, m.tau, m.phi, m.rho};
            std::vector<double> values;
            for (double v; in >> v;) values.push_back(v);
            ASSERT_EQ(values.size(), static_cast<size_t>(c.arrays * per_array));
            int differing = 0, nonzero = 0;
            for (int a = 0; a < c.arrays; a++) {
                ASSERT_NE(arrays[a], nullptr) << a;
                for (int k = 0; k < per_array; k++) {
                    const double held = arrays[a][k], written = values[(size_t)a * per_array + k];
                    if (std::fabs(held - written) > 5.01e-11) differing++;  // written with ten decimals
                    if (held != 0.0) nonzero++;
                }
            }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(nonzero, c.arrays * per_array / 2);
        }
    }
}

// Two receptor models and three ligand models: six pairs, trunc(sqrt(6) x 500) = 1224 saved with a
// table over the run; one search at order 8 (no scan lines); the translational mode scores one
// spin of the ligand and the orbital mode all 36.
TEST_F(DockingInProcess, ModelPairsAndSearchModesLogTheirLines)
{
    write_text(dir + "/r.pdb", models_of(ubiquitin_file(), 2));
    write_text(dir + "/l.pdb", models_of(ubiquitin_file(), 3));
    open_pair(dir + "/r.pdb", dir + "/l.pdb");
    std::string out = dock(ds);
    EXPECT_EQ(count_in(out, "Docking 6 pairs of models...\n"), 1) << out;
    EXPECT_EQ(count_in(out, "\nDocking receptor: "), 6);
    EXPECT_EQ(count_in(out, "Saving top 1224 orientations.\n"), 1);
    EXPECT_EQ(count_in(out, "Docking correlation summary by RMS deviation and steric clashes"), 7);
    EXPECT_EQ(count_in(out, "First pass"), 0);
    EXPECT_EQ(count_in(out, "Main search found "), 6);
    EXPECT_NE(out.find("Evaluated "), std::string::npos);
    EXPECT_NE(out.find(" orientations at N=8. Average: "), std::string::npos);
    EXPECT_EQ(docking.n_solutions, 1224);
    for (int k = 1; k < docking.n_solutions; k++) ASSERT_LE(docking.soln[k - 1].e_total, docking.soln[k].e_total);
    int models[3][4] = {};
    for (int k = 0; k < docking.n_solutions; k++) {
        const qov_soln &s = docking.soln[k];
        ASSERT_TRUE(s.receptor_model >= 1 && s.receptor_model <= 2 && s.ligand_model >= 1 && s.ligand_model <= 3);
        models[s.receptor_model][s.ligand_model]++;
        ASSERT_TRUE(std::isfinite(s.e_total));
    }
    EXPECT_GT(models[2][3], 0);

    qov_dock_params p = ds;
    p.mode = 1;
    out = dock(p);
    EXPECT_NE(out.find("Docking search mode = Ligand Translation: 3D (+ Alpha twist).\n"), std::string::npos);
    EXPECT_NE(out.find("\nNr, Nl, Na, Nd = 12 1 64 3\n"), std::string::npos) << out;
    p.mode = 2;
    out = dock(p);
    EXPECT_NE(out.find("Docking search mode = Ligand Orbit: 4D (+ Alpha twist).\n"), std::string::npos);
    EXPECT_NE(out.find("\nNr, Nl, Na, Nd = 12 36 64 3\n"), std::string::npos) << out;

    // Docking pairs of starting orientations needs equal counts: 2 against 3 warns with both and
    // saves nothing; 2 against 2 docks model k with model k.
    p = ds;
    p.problem = 3;
    out = dock(p);
    EXPECT_NE(out.find("*Warning* Multi-docking needs as many receptor as ligand orientations (2 and 3): nothing is "
                       "docked.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Saving top 0 orientations.\n"), std::string::npos);
    EXPECT_EQ(docking.n_solutions, 0);
    open_pair(dir + "/r.pdb", dir + "/r.pdb");
    out = dock(p);
    EXPECT_EQ(count_in(out, "Docking 2 pairs of starting orientations...\n"), 1) << out;
    EXPECT_EQ(count_in(out, "\nDocking receptor: "), 2);
    EXPECT_NE(out.find("Using multi-docking distance R12 = 25.00"), std::string::npos);
    ASSERT_GT(docking.n_solutions, 0);
    for (int k = 0; k < docking.n_solutions; k++) ASSERT_EQ(docking.soln[k].receptor_model, docking.soln[k].ligand_model);
}

// An answer of 1 at stage 5, 4, 3, 2 or 1, with two subtasks: no solution, the progress ended
// last, no IPC object of the run left and no heap block (the same job twice leaves the same total).
TEST_F(DockingInProcess, AnAbortAtAnyStageSavesNothingAndLeavesNothingBehind)
{
    open_pair(ubiquitin_file(), ubiquitin_file());
    ds.scan_order = 6;
    ds.refine = 1;
    for (int stage = 5; stage >= 1; stage--) {
        SCOPED_TRACE(stage);
        lead_result r = run_as_lead(2, [&] {
            stop_at = stage;
            int totals[2];
            for (int run = 0; run < 2; run++) {
                seen_stages.clear();
                allocate_docking_solutions(&docking, 2);
                docking.n_solutions = 2;
                {
                    log_capture quiet;
                    qov_run_job(1);
                }
                totals[run] = qov_vm_total();
                printf("solutions %d last %d stopped %d\n", docking.n_solutions, seen_stages.back(),
                       (int)std::count(seen_stages.begin(), seen_stages.end(), stage));
            }
            printf("heap %s\n", totals[0] == totals[1] ? "same" : "grew");
            return 0;
        });
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_in(r.out, "solutions 0 last 0 stopped "), 2) << r.out;
        EXPECT_EQ(count_in(r.out, "stopped 0"), 0) << r.out;
        EXPECT_NE(r.out.find("heap same"), std::string::npos) << r.out;
        EXPECT_FALSE(r.ipc_left);
    }
}

// ---- Failed allocations ----------------------------------------------------------------------

// The seam of the guarded heap: the test program's requests of qov_vm_get and qov_vm_get_0 (linked
// with --wrap) pass through here and are counted by the progress stage reported last.  Armed with a
// stage and a number, that request of that stage fails as the heap fails one: its message, the
// job's failure counted, and null.  Counting by stage keeps the request refused in its stage where
// another stage of the run asks for a few blocks more or fewer.
namespace {

constexpr int no_stage = -9;  // before any progress report
std::map<int, long> heap_requests;  // per stage
int heap_refuse_stage = no_stage;
long heap_refuse = 0;  // the request of that stage to refuse, counted from 1; 0 refuses none
bool heap_refused = false;

// Refusals inside subtasks: each subtask counts its own requests from its fork, by the stage the lead
// was in when it forked them; the subtasks' largest count of each stage and whether one of them
// refused are kept in a page shared with the test (mapped by the test that refuses there).
struct subtask_heap {
    long most[8];  // by subtask_slot
    int refused;
};
subtask_heap *in_subtasks = nullptr;
bool refuse_in_subtask = false;  // the armed refusal is made by a subtask, not by the lead
pid_t counted_pid = 0;
long counted = 0;

// The slot of `stage` in subtask_heap::most: stages 0..5, the job's start (-1) and before any report.
int subtask_slot(int stage) { return stage >= 0 && stage <= 5 ? stage : stage == -1 ? 6 : 7; }

bool subtask_refuses(int stage)
{
    if (counted_pid != getpid()) {
        counted_pid = getpid();
        counted = 0;
    }
    const long n = ++counted;
    long &most = in_subtasks->most[subtask_slot(stage)];
    for (long seen = __atomic_load_n(&most, __ATOMIC_RELAXED);
         n > seen && !__atomic_compare_exchange_n(&most, &seen, n, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);) {
    }
    if (!refuse_in_subtask || stage != heap_refuse_stage || n != heap_refuse) return false;
    __atomic_store_n(&in_subtasks->refused, 1, __ATOMIC_RELAXED);
    return true;
}

bool heap_refuses(int n)
{
    const int stage = seen_stages.empty() ? no_stage : seen_stages.back();
    if (in_subtasks && !qov_lead_iam()) {
        if (!subtask_refuses(stage)) return false;
    } else {
        if (++heap_requests[stage] != heap_refuse || stage != heap_refuse_stage || refuse_in_subtask) return false;
        heap_refused = true;
    }
    qov_err("Failed to allocate memory (%dMb) [%s]\n", n / 1048576, strerror(ENOMEM));
    qov_job_fail();
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" void *__real__Z10qov_vm_geti(int n);
extern "C" void *__real__Z12qov_vm_get_0i(int n);
extern "C" void *__wrap__Z10qov_vm_geti(int n) { return heap_refuses(n) ? nullptr : __real__Z10qov_vm_geti(n); }
extern "C" void *__wrap__Z12qov_vm_get_0i(int n) { return heap_refuses(n) ? nullptr : __real__Z12qov_vm_get_0i(n); }

// The requests that have a fallback: refused all at once when asked (in the lead and its subtasks).
namespace {
bool refuse_with_fallback = false;
std::set<int> fallback_refused;  // the stages of the lead where one was refused
bool fallback_refuses(void)
{
    if (!refuse_with_fallback) return false;
    if (qov_lead_iam()) fallback_refused.insert(seen_stages.empty() ? no_stage : seen_stages.back());
    return true;
}
}  // namespace
extern "C" void *__real__Z14qov_vm_try_geti(int n);
extern "C" void *__real__Z21qov_vm_try_get_sharedi(int n);
extern "C" void *__wrap__Z14qov_vm_try_geti(int n) { return fallback_refuses() ? nullptr : __real__Z14qov_vm_try_geti(n); }
extern "C" void *__wrap__Z21qov_vm_try_get_sharedi(int n)
{
    return fallback_refuses() ? nullptr : __real__Z21qov_vm_try_get_sharedi(n);
}

namespace {

// What a job left when request `refuse` of progress stage `stage` failed (0: none): its log, the
// solutions held, and what a summary and a one-orientation series then write.  Both molecules are
// opened anew first, so that every run makes its coefficients again (a run keeps them in the
// molecules).
struct refused_job {
    std::string out, saves;
    int solutions = -1;
    bool summary = false, pose = false;
};

refused_job run_refusing(const std::function<void()> &open_pair, const std::string &dir, int job, int stage,
                         long refuse)
{
    refused_job r;
    open_pair();
    std::filesystem::remove(dir + "/s.sum");
    std::filesystem::remove(dir + "/p0001.pdb");
    allocate_docking_solutions(&docking, 2);  // an earlier job's, which a job replaces
    docking.n_solutions = 2;
    seen_stages.clear();
    heap_requests.clear();
    heap_refused = false;
    {
        log_capture log;
        heap_refuse_stage = stage;
        heap_refuse = refuse;
        qov_update_state(job);
        heap_refuse = 0;
        r.out = log.text();
    }
    r.solutions = docking.n_solutions;
    log_capture log;
    qov_update_state(SAVE_SUMMARY, (dir + "/s.sum").c_str());
    qov_update_state(SAVE_RANGE, 1, 1, dir.c_str(), "p", "pdb");
    r.saves = log.text();
    r.summary = file_exists(dir + "/s.sum");
    r.pose = file_exists(dir + "/p0001.pdb");
    return r;
}

// A job with heap requests of each of its progress stages refused in turn (five of each stage from
// 5 to 1, from its first request in the stage to its last in a run that refuses none): no solution
// after any of them, no "Saving top" line and no clustering, the job's last line says so, and the
// saves that follow are errors that write no file.  The stages that made requests are returned.
std::set<int> refuse_in_every_stage(const std::function<void()> &open_pair, const std::string &dir, int job,
                                    const char *failed_line)
{
    run_refusing(open_pair, dir, job, no_stage, 0);  // what is made once and kept (tables, matrices) is made here
    const refused_job whole = run_refusing(open_pair, dir, job, no_stage, 0);
    EXPECT_GT(whole.solutions, 0) << whole.out;
    EXPECT_NE(whole.out.find("Saving top"), std::string::npos) << whole.out;
    EXPECT_TRUE(whole.summary && whole.pose) << whole.saves;
    const std::map<int, long> made = heap_requests;
    std::set<int> stages;
    for (int stage = 5; stage >= 1; stage--) {
        const long count = made.count(stage) ? made.at(stage) : 0;
        if (count < 1) continue;
        stages.insert(stage);
        std::set<long> picks;
        for (long q = 0; q < 5; q++) picks.insert(1 + q * (count - 1) / 4);
        for (long n : picks) {
            SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(count) + " in stage " +
                         std::to_string(stage));
            const refused_job r = run_refusing(open_pair, dir, job, stage, n);
            if (!heap_refused) {
                ADD_FAILURE() << "the stage made fewer requests this time (" << heap_requests[stage] << ")";
                continue;
            }
            EXPECT_NE(r.out.find("*Error* Failed to allocate memory ("), std::string::npos) << r.out;
            EXPECT_EQ(r.solutions, 0) << r.out;
            EXPECT_EQ(r.out.find("Saving top"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Clustering found"), std::string::npos) << r.out;
            // The job's last line says it: failed, or aborted (a stage that ends as a stop does).
            EXPECT_TRUE(r.out.find(failed_line) != std::string::npos ||
                        r.out.find(" aborted.\n") != std::string::npos)
                << r.out;
            EXPECT_FALSE(r.summary);
            EXPECT_FALSE(r.pose);
            EXPECT_NE(r.saves.find("*Error* There are no "), std::string::npos) << r.saves;
        }
    }
    return stages;
}

}  // namespace

// A docking (scan, pick, refinement and volumes) and a matching (scan and pick) with a heap request
// refused in each of their stages: no solution is left, so no summary row and no pose is written.
TEST_F(DockingInProcess, AFailedAllocationAtAnyStageLeavesNoSolution)
{
    const std::function<void()> pair = [this] { open_pair(ubiquitin_file(), ubiquitin_file()); };
    ds.scan_order = 6;
    ds.refine = 2;
    const std::set<int> docked =
        refuse_in_every_stage(pair, dir, ACTIVATE_DOCKING, "Docking failed: no solution is saved.\n");
    EXPECT_EQ(docked, (std::set<int>{1, 2, 3, 4, 5}));
    qov_cache_mode(0);  // the matching's matrices are made in memory, not in the docking runs' cache
    const qov_dock_params kept = ss;
    use_small_matching();
    const std::set<int> matched =
        refuse_in_every_stage(pair, dir, ACTIVATE_MATCHING, "Matching failed: no solution is saved.\n");
    ss = kept;
    EXPECT_EQ(matched, (std::set<int>{1, 3, 4, 5}));
}

// The same jobs run as the lead of two subtasks, with the k-th heap request of each subtask refused
// in turn at every stage whose subtasks make requests (the first, the second and one a third into the
// most any subtask made): the job fails as a whole, so no solution is left and no summary row or pose is
// written, and the lead goes on.  A request the lead's subtasks cannot meet used to be counted in the
// subtask alone, and the lead saved what it had found without it; one a subtask could not go on
// without (an array of the multiple-precision kernels) ended the whole run.
TEST_F(DockingInProcess, AFailedAllocationInASubtaskAtAnyStageLeavesNoSolution)
{
    void *page = mmap(nullptr, sizeof(subtask_heap), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    in_subtasks = static_cast<subtask_heap *>(page);
    // The same protein as a one-model file: a pair of first models has its two surfaces made side by side.
    std::string model = "MODEL        1\n";
    {
        std::ifstream in(ubiquitin_file());
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 6, "ATOM  ") == 0) model += line + "\n";
    }
    write_text(dir + "/model.pdb", model + "ENDMDL\nEND\n");
    const std::string model_file = dir + "/model.pdb";
    ds.scan_order = 6;
    ds.refine = 2;
    const qov_dock_params kept = ss;
    use_small_matching();
    // In a batch run the surface of a pair's ligand model is contoured in a subtask beside the
    // receptor's: its first request refused leaves the ligand no surface, and the only pair is skipped
    // for that error.
    struct Case {
        int job;
        int cache_mode;
        int batch;
        const char *failed_line;
        std::set<int> stages;  // the stages whose subtasks ask the heap for memory
    } cases[] = {
        {ACTIVATE_DOCKING, 1, 0, "Docking failed: no solution is saved.\n", {2, 3, 4, 5}},
        {ACTIVATE_DOCKING, 1, 1, "Docking failed: no solution is saved.\n", {-1, 2, 3, 4, 5}},
        {ACTIVATE_MATCHING, 0, 0, "Matching failed: no solution is saved.\n", {4, 5}},
    };
    const int batch = gs.batch;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.failed_line) + (c.batch ? " (batch)" : ""));
        const std::string file = c.batch ? model_file : ubiquitin_file();
        const std::function<void()> pair = [this, &file] { open_pair(file, file); };
        qov_cache_mode(c.cache_mode);
        gs.batch = c.batch;
        // One run in a lead that refuses nothing: it saves, and its subtasks' requests are counted.
        auto lead_job = [&](int stage, long k) {
            __atomic_store_n(&in_subtasks->refused, 0, __ATOMIC_RELAXED);
            return run_as_lead(2, [&] {
                refuse_in_subtask = k > 0;
                const refused_job r = run_refusing(pair, dir, c.job, stage, k);
                printf("%s\nRESULT solutions %d saving %d summary %d pose %d\n", r.out.c_str(), r.solutions,
                       r.out.find("Saving top") != std::string::npos ? 1 : 0, r.summary ? 1 : 0, r.pose ? 1 : 0);
                return 0;
            });
        };
        for (long &most : in_subtasks->most) most = 0;
        const lead_result whole = lead_job(no_stage, 0);
        ASSERT_EQ(whole.status, 0) << whole.out;
        ASSERT_NE(whole.out.find("RESULT solutions "), std::string::npos) << whole.out;
        EXPECT_EQ(whole.out.find("RESULT solutions 0 "), std::string::npos) << whole.out;
        EXPECT_NE(whole.out.find("saving 1 summary 1 pose 1\n"), std::string::npos) << whole.out;
        long most[8];
        std::copy(std::begin(in_subtasks->most), std::end(in_subtasks->most), most);
        std::set<int> stages;
        for (int stage : {5, 4, 3, 2, 1, -1}) {
            const long count = most[subtask_slot(stage)];
            if (count < 1) continue;
            stages.insert(stage);
            for (long k : std::set<long>{1, 2, (count + 2) / 3}) {  // how many a subtask makes varies a little
                SCOPED_TRACE("subtask request " + std::to_string(k) + " of " + std::to_string(count) +
                             " in stage " + std::to_string(stage));
                const lead_result r = lead_job(stage, k);
                // (a subtask's lines are not in the lead's captured log: the shared page tells)
                if (!__atomic_load_n(&in_subtasks->refused, __ATOMIC_RELAXED)) {
                    ADD_FAILURE() << "no subtask made that many requests this time";
                    continue;
                }
                EXPECT_FALSE(file_exists(dir + "/s.sum")) << r.out;
                EXPECT_FALSE(file_exists(dir + "/p0001.pdb")) << r.out;
                EXPECT_EQ(r.out.find("Saving top"), std::string::npos) << r.out;
                // The job fails, the run goes on: also where the failed request was one the subtask
                // could not go on without (the multiple-precision kernels' arrays).
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_EQ(r.out.find("** Child task "), std::string::npos) << r.out;
                EXPECT_NE(r.out.find("RESULT solutions 0 saving 0 summary 0 pose 0\n"), std::string::npos) << r.out;
                EXPECT_NE(r.out.find(c.failed_line), std::string::npos) << r.out;
                if (c.batch && stage == -1 && k == 1) {
                    EXPECT_NE(r.out.find("*Error* Failed to allocate memory ("), std::string::npos) << r.out;
                    EXPECT_NE(r.out.find(" has no surface to dock"), std::string::npos) << r.out;
                    EXPECT_NE(r.out.find(" skipped: nothing to dock.\n"), std::string::npos) << r.out;
                }
            }
        }
        EXPECT_EQ(stages, c.stages);
    }
    gs.batch = batch;
    ss = kept;
    in_subtasks = nullptr;
    munmap(page, sizeof(subtask_heap));
}

// Memory that a job can do without (the ligands' copy in degree order, a shared block for the work
// of its subtasks, ...) refused at every request, in a docking and a matching with two subtasks: the
// job is no failure, and it saves the solutions of a job that had the memory.
TEST_F(DockingInProcess, RefusedMemoryWithAFallbackFailsNoJob)
{
    ds.scan_order = 6;
    ds.refine = 2;
    const qov_dock_params kept = ss;
    use_small_matching();
    const std::function<void()> pair = [this] { open_pair(ubiquitin_file(), ubiquitin_file()); };
    struct Case {
        int job;
        int cache_mode;
    } cases[] = {{ACTIVATE_DOCKING, 1}, {ACTIVATE_MATCHING, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.job);
        qov_cache_mode(c.cache_mode);
        auto lead_job = [&](bool refuse) {
            return run_as_lead(2, [&] {
                refuse_with_fallback = refuse;
                fallback_refused.clear();
                const refused_job r = run_refusing(pair, dir, c.job, no_stage, 0);
                refuse_with_fallback = false;
                std::string stages;
                for (int stage : fallback_refused) stages += " " + std::to_string(stage);
                printf("%s\nREFUSED IN STAGES%s\nRESULT solutions %d\n", r.out.c_str(), stages.c_str(), r.solutions);
                for (int k = 0; k < r.solutions && k < 20; k++)
                    printf("ROW %u %d %a %a %a\n", docking.soln[k].vid, docking.soln[k].twist,
                           (double)docking.soln[k].e_total, (double)docking.soln[k].ligand_alpha,
                           (double)docking.soln[k].r12);
                return 0;
            });
        };
        auto rows = [](const std::string &out) {
            std::string kept;
            std::istringstream in(out);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("ROW ", 0) == 0 || line.rfind("RESULT solutions", 0) == 0) kept += line + "\n";
            return kept;
        };
        const lead_result had = lead_job(false), refused = lead_job(true);
        ASSERT_EQ(had.status, 0) << had.out;
        ASSERT_EQ(refused.status, 0) << refused.out;
        EXPECT_NE(refused.out.find("REFUSED IN STAGES "), std::string::npos) << refused.out;  // some were asked
        EXPECT_EQ(refused.out.find(" failed: no solution is saved."), std::string::npos) << refused.out;
        EXPECT_EQ(refused.out.find("*Error* "), std::string::npos) << refused.out;
        EXPECT_NE(refused.out.find("Saving top"), std::string::npos) << refused.out;
        const std::string want = rows(had.out);
        EXPECT_NE(want.find("ROW "), std::string::npos) << had.out;
        EXPECT_EQ(rows(refused.out), want);
    }
    ss = kept;
}

// ---- Bad input of the real program ------------------------------------------------------------

namespace {

// The positions of `messages` in `out`, each after the one before; -1 for the first one missing.
int in_order(const std::string &out, const std::vector<std::string> &messages)
{
    size_t at = 0;
    for (size_t k = 0; k < messages.size(); k++) {
        at = out.find(messages[k], at);
        if (at == std::string::npos) return (int)k;
        at += messages[k].size();
    }
    return -1;
}

}  // namespace

// A save that fails after a docking is reported, the macro's later lines still run (the next save
// writes its file), and the run ends with status 2 and a last line that counts the error; the same
// run with the failing line left out ends with status 0.
TEST_F(DockingRun, ASaveThatFailsMakesTheRunEndWithStatusTwo)
{
    struct Case {
        const char *failing_line;
        int status;
        const char *last_line;
    } cases[] = {
        {"save_summary /nonexistent/dir/x.sum\n", 2, "1 error was reported.\n"},
        {"", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        std::filesystem::remove(dir + "/ok.sum");
        write_text(dir + "/save.mac", std::string(small_docking_lines) + "activate_docking\n" + c.failing_line +
                                          "save_summary ok.sum\nexit\n");
        run_result r = run_qov(dir, {"-noexec", ubiquitin_file(), ubiquitin_file(), "-e", "save.mac"});
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(count_of(r.out, "*Error* "), c.status ? 1 : 0) << r.out;
        if (c.status) {
            EXPECT_NE(r.out.find("*Error* Failed to write solutions file: /nonexistent/dir/x.sum."), std::string::npos)
                << r.out;
        }
        EXPECT_TRUE(file_exists(dir + "/ok.sum")) << "the line after the failed save ran";
        const size_t stop = r.out.rfind("\nQov stopping: ");
        ASSERT_NE(stop, std::string::npos) << r.out;
        const std::string after = r.out.substr(r.out.find('\n', stop + 1) + 1);
        EXPECT_EQ(after, c.last_line ? c.last_line : "") << r.out;
    }
}

// Each refusal reaches the macro's next line; an empty molecule and a ligand of culled waters only
// give their messages; the last job still docks.
TEST_F(DockingRun, RefusalsAndEmptyMoleculesLeaveTheMacroGoing)
{
    const std::string marker = "Twist increments: 64 -> twist steps of 5.6 deg.\n";
    write_text(dir + "/bad.mac", std::string(small_docking_lines) +
                                     "docking_main_search 0\nactivate_docking\ndocking_alpha_samples 64\n"
                                     "docking_main_search 8\ndocking_main_scan 33\nactivate_docking\n"
                                     "docking_alpha_samples 64\n"
                                     "docking_main_scan 0\ndocking_ligand_samples 2000\n"
                                     "docking_alpha_samples 64\n"
                                     "docking_ligand_samples 12\ndocking_r12_step 0\nactivate_docking\n"
                                     "docking_alpha_samples 64\n"
                                     "docking_r12_step 1\ndocking_r12_range 2\nactivate_docking\n"
                                     "save_summary ok.sum\nexit\n");
    run_result r = run_qov(dir, {"-noexec", ubiquitin_file(), ubiquitin_file(), "-e", "bad.mac"});
    EXPECT_EQ(r.status, 2) << r.out;  // the refusals were errors: the run's status tells a script so
    // two refused jobs; a sample count above what a search can use and the refused distance step are
    // warnings of the commands
    EXPECT_NE(r.out.find("\n2 errors were reported.\n"), std::string::npos) << r.out;
    EXPECT_EQ(in_order(r.out, {"*Error* Docking search order 0 is outside 1..32.\n", marker,
                               "*Error* Docking scan order 33 is outside 0..32.\n", marker,
                               "*Warning* DOCKING_LIGAND_SAMPLES: 2000 is outside 12..980 - 980 kept.\n",
                               "Ligand samples: 980 -> rotational steps of about ", marker,
                               "*Warning* DOCKING_R12_STEP: 0 is outside 0.1..127.9 - command ignored.\n",
                               "Saving top 500 orientations.\n", marker, "Saving top 500 orientations.\n"}),
              -1)
        << r.out;
    EXPECT_EQ(count_of(r.out, "Saving top"), 2);
    EXPECT_TRUE(file_exists(dir + "/ok.sum"));

    // A ligand of waters only (culled on loading): the pair is skipped, nothing is saved, the macro goes on.
    std::string waters;
    {
        std::ifstream in(ubiquitin_file());
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 6, "HETATM") == 0 && line.find("HOH") != std::string::npos) waters += line + "\n";
    }
    ASSERT_FALSE(waters.empty());
    write_text(dir + "/waters.pdb", waters + "END\n");
    write_text(dir + "/empty.pdb", "REMARK   nothing here\nEND\n");
    write_text(dir + "/w.mac", std::string(small_docking_lines) + "activate_docking\nsave_summary w.sum\n"
                                                             "docking_alpha_samples 64\nexit\n");
    r = run_qov(dir, {"-noexec", ubiquitin_file(), "waters.pdb", "-e", "w.mac"});
    // The lone ligand without atoms and the summary with nothing to save are errors; the pair it
    // leaves is skipped with a message, not counted a second time.
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("\n2 errors were reported.\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* Model MOL2 has no atoms to dock.\n"), 1) << r.out;
    EXPECT_EQ(in_order(r.out, {"skipped: nothing to dock.\n", "Saving top 0 orientations.\n",
                               "*Error* There are no docking solutions to save - no file written.\n", marker}),
              -1)
        << r.out;
    EXPECT_FALSE(file_exists(dir + "/w.sum"));
    // A ligand whose second model is those waters: that model is skipped with a warning, the first
    // one is docked and saved, and the run is clean. Two such models leave no model to dock: an error.
    std::string protein;
    {
        std::ifstream in(ubiquitin_file());
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 6, "ATOM  ") == 0) protein += line + "\n";
    }
    const std::string model_1 = "MODEL        1\n" + protein + "ENDMDL\n";
    write_text(dir + "/two.pdb", model_1 + "MODEL        2\n" + waters + "ENDMDL\nEND\n");
    r = run_qov(dir, {"-noexec", ubiquitin_file(), "two.pdb", "-e", "w.mac"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "*Warning* Model MOL2-[2] has no atoms to dock - it is skipped.\n"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error*"), 0) << r.out;
    EXPECT_EQ(count_of(r.out, ":MOL2-[2] skipped: nothing to dock.\n"), 1) << r.out;
    EXPECT_TRUE(file_exists(dir + "/w.sum"));
    std::filesystem::remove(dir + "/w.sum");
    write_text(dir + "/no_model.pdb",
               "MODEL        1\n" + waters + "ENDMDL\nMODEL        2\n" + waters + "ENDMDL\nEND\n");
    r = run_qov(dir, {"-noexec", ubiquitin_file(), "no_model.pdb", "-e", "w.mac"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* No model of the ligand has anything to dock.\n"), 1) << r.out;
    EXPECT_FALSE(file_exists(dir + "/w.sum"));

    r = run_qov(dir, {"-noexec", "empty.pdb", ubiquitin_file(), "-e", "w.mac"});
    // A receptor file without atoms opens nothing, the job then lacks its receptor and the summary has
    // nothing to save: three errors.
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("*Error* No receptor was opened from PDB file: empty.pdb\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*Error* Docking needs both a Receptor and a Ligand to be open: the Receptor is not.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n3 errors were reported.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(marker), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Saving top 500"), std::string::npos) << r.out;
    EXPECT_FALSE(file_exists(dir + "/w.sum"));
}

// A docking, then jobs that their settings refuse before anything is computed: a search order past
// 32, a distance step that leaves only 0 A, and a matching whose scan order is past 32. Each says
// why and changes nothing: the solutions stay shown and saved as the docking left them (the summary
// byte for byte), and the view commands still find them.
TEST_F(DockingRun, RefusedJobsKeepTheResultsOfTheLastDocking)
{
    const std::string refusals[][2] = {
        {"docking_main_search 33\nactivate_docking\ndocking_main_search 8\n",
         "*Error* Docking search order 33 is outside 1..32.\n"},
        {"docking_r12_step 127.9\nactivate_docking\ndocking_r12_step 1\n",
         "*Error* The distance window holds only 0 A (steps of 127.90 A, up to 127.90 A)"},
        {"matching_main_scan 33\nactivate_matching\n", "*Error* Matching scan order 33 is outside 0..32.\n"},
    };
    std::string macro = std::string(small_docking_lines) + "activate_docking\nsave_summary first.sum\n";
    for (const auto &c : refusals) macro += c[0] + "save_summary again_" + std::to_string(&c - refusals) + ".sum\n";
    write_text(dir + "/keep.mac", macro + "view_docking_solution 2\nexit\n");
    const run_result r = run_qov(dir, {"-noexec", ubiquitin_file(), ubiquitin_file(), "-e", "keep.mac"});
    EXPECT_EQ(r.status, 2) << r.out;  // the three refusals are errors
    EXPECT_NE(r.out.find("\n3 errors were reported.\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "Saving top"), 1) << r.out;
    EXPECT_EQ(r.out.find("There are no docking solutions"), std::string::npos) << r.out;
    const std::string first = read_file_text(dir + "/first.sum");
    ASSERT_GT(count_of(first, "\n"), 3) << r.out;
    for (size_t k = 0; k < sizeof refusals / sizeof refusals[0]; k++) {
        SCOPED_TRACE(refusals[k][1]);
        EXPECT_EQ(count_of(r.out, refusals[k][1]), 1) << r.out;
        EXPECT_EQ(read_file_text(dir + "/again_" + std::to_string(k) + ".sum"), first);
    }
    // The refusals left the docking's view: its solution 2 is shown (not a matching's, nor none).
    EXPECT_EQ(r.out.find("VIEW_DOCKING_SOLUTION"), std::string::npos) << r.out;
}

// What a user sees of the coefficient dumps: before a docking a warning each and no file, the run
// ending with status 0; after one, each file opens with the search order and holds that order's
// sigma and tau values, N (N + 1) (2 N + 1) / 6 each.
TEST_F(DockingRun, CoefficientDumpsAfterADockingWriteTheirFiles)
{
    const std::string examples = QOV_TEST_ROOT "/examples/";
    write_text(dir + "/d.mac", std::string(small_docking_lines) +
                                   "dump_receptor before.txt\ndump_ligand before.txt\nactivate_docking\n"
                                   "dump_receptor r.txt\ndump_ligand l.txt\nexit\n");
    run_result r = run_qov(dir, {"-noexec", examples + "1AY7_receptor_unbound.pdb",
                                 examples + "1AY7_ligand_unbound.pdb", "-e", "d.mac"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "*Warning* No density coefficients to dump.\n"), 2) << r.out;
    EXPECT_FALSE(file_exists(dir + "/before.txt"));
    for (const char *name : {"r.txt", "l.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(r.out.find(std::string("Dumping density coefficients to ") + name + ".\n"), std::string::npos);
        std::ifstream in(dir + "/" + name);
        std::string first;
        ASSERT_TRUE(std::getline(in, first));
        EXPECT_EQ(first, "8");
        int values = 0;
        bool finite = true;
        for (std::string line; std::getline(in, line); values++) finite = finite && std::isfinite(std::stod(line));
        EXPECT_EQ(values, 2 * 8 * 9 * 17 / 6);
        EXPECT_TRUE(finite);
    }
}

namespace {

// The diagonal of the box of a PDB file's atom records.
double box_diagonal(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    vec3 lo = {1e30, 1e30, 1e30}, hi = {-1e30, -1e30, -1e30};
    while (std::getline(in, line)) {
        if ((line.compare(0, 4, "ATOM") != 0 && line.compare(0, 6, "HETATM") != 0) || line.size() < 54) continue;
        for (int k = 0; k < 3; k++) {
            const double v = std::stod(line.substr(30 + 8 * k, 8));
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    }
    double d = 0;
    for (int k = 0; k < 3; k++) d += (hi[k] - lo[k]) * (hi[k] - lo[k]);
    return std::sqrt(d);
}

// The shortest semi-axis of the uniform ellipsoid with the second moments of a PDB file's atom
// records about their mean: sqrt(5 lambda) for the least eigenvalue lambda of their covariance,
// found in closed form (the trigonometric solution of the characteristic cubic).
double least_semi_axis(const std::string &path)
{
    const std::vector<vec3> atoms = atoms_of(path, -1, [](const std::string &) { return true; });
    vec3 c = {0, 0, 0};
    for (const vec3 &a : atoms)
        for (int k = 0; k < 3; k++) c[k] += a[k] / atoms.size();
    double m[3][3] = {};
    for (const vec3 &a : atoms)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) m[i][j] += (a[i] - c[i]) * (a[j] - c[j]) / atoms.size();
    const double q = (m[0][0] + m[1][1] + m[2][2]) / 3;
    const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
    const double p = std::sqrt(((m[0][0] - q) * (m[0][0] - q) + (m[1][1] - q) * (m[1][1] - q) +
                                (m[2][2] - q) * (m[2][2] - q) + 2 * off) / 6);
    double b[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) b[i][j] = (m[i][j] - (i == j ? q : 0.0)) / p;
    const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                       b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                       b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
    const double phi = std::acos(std::clamp(det / 2, -1.0, 1.0)) / 3;
    return std::sqrt(5 * (q + 2 * p * std::cos(phi + 2 * M_PI / 3)));
}

// The heavy atoms (names not starting with H) of a saved pose before (part 0) or after (part 1) its
// first TER record.
std::vector<vec3> heavy_atoms(const std::string &path, int part)
{
    return atoms_of(path, part, [](const std::string &line) { return trimmed(line.substr(12, 4))[0] != 'H'; });
}

// The number that follows `key` in the log (nan when the key is absent).
double logged(const std::string &out, const std::string &key)
{
    const size_t at = out.find(key);
    return at == std::string::npos ? std::nan("") : std::atof(out.c_str() + at + key.size());
}

}  // namespace

// Automatic positioning starts a docking where its rule puts the ligand, wherever the files put the
// pair. The ligand moved 300 A away starts at 0.4 x the sum of the box diagonals and is searched 10 A
// either side; one file given as receptor and ligand (the centres coincide), the pair moved together
// by 500 A, or the ligand moved 3 A aside (the two still overlapping) start where the two would meet
// face to face, twice the shortest semi-axis of the uniform ellipsoid with the molecule's second
// moments, and are searched from 0 A up. Both starts are computed here from the atoms the program
// holds (those of the file and the hydrogens it adds, as it saves them), and the log gives the
// separations searched in A. The file docked onto itself finds
// poses that touch the receptor (heavy atoms within 5 A) rather than lie inside it (at most 2 % of the
// ligand's heavy atoms within 3 A of the receptor's; all of them, started at separation 0).
TEST_F(DockingRun, AutomaticPositioningStartsWhereverTheFilesPutThePair)
{
    const std::string file = QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb";
    write_text(dir + "/save.mac", "save_receptor held.pdb\nexit\n");
    ASSERT_EQ(run_qov(dir, {"-noexec", file, "-e", "save.mac"}).status, 0);
    const double pulled = 0.4 * 2 * box_diagonal(dir + "/held.pdb"), face = 2 * least_semi_axis(dir + "/held.pdb");
    ASSERT_LT(face, pulled - 5.0);  // the two rules tell apart
    const double identity[4] = {1, 0, 0, 0};
    write_turned(file, dir + "/r500.pdb", identity, vec3{300, -400, 0});
    write_turned(file, dir + "/l300.pdb", identity, vec3{0, 180, 240});
    write_turned(file, dir + "/l3.pdb", identity, vec3{1, 2, 2});
    struct Case {
        const char *receptor, *ligand;
        double start;
        bool moved_apart;
    } cases[] = {{"r500.pdb", "r500.pdb", face, true},
                 {"", "l300.pdb", pulled, false},
                 {"", "l3.pdb", face, true},
                 {"", "", face, true}};
    write_text(dir + "/self.mac", std::string(small_docking_lines) +
                                      "docking_r12_range 20\nactivate_docking\nsave_range 1 3 . pose pdb\nexit\n");
    for (const Case &c : cases) {
        const std::string receptor = *c.receptor ? c.receptor : file, ligand = *c.ligand ? c.ligand : file;
        SCOPED_TRACE(receptor + " and " + ligand);
        run_result r = run_qov(dir, {"-noexec", receptor, ligand, "-e", "self.mac"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NEAR(logged(r.out, "Using intermolecular distance R12 = "), c.start, 0.02) << r.out;
        const double low = logged(r.out, "Setting distance range = ");
        EXPECT_NEAR(low, c.moved_apart ? 0.0 : std::round(c.start) - 10.0, c.moved_apart ? 0.0 : 1.01) << r.out;
        EXPECT_EQ(r.out.find("The pair overlapped and was moved apart: separations from 0 A up are searched.\n") !=
                      std::string::npos,
                  c.moved_apart)
            << r.out;
        EXPECT_NE(r.out.find(" A, with steps of 1.00 A\n"), std::string::npos) << r.out;
    }
    // The poses of the last run, the file docked onto itself.
    for (const char *pose : {"pose0001.pdb", "pose0002.pdb", "pose0003.pdb"}) {
        SCOPED_TRACE(pose);
        const std::vector<vec3> rec = heavy_atoms(dir + "/" + pose, 0), lig = heavy_atoms(dir + "/" + pose, 1);
        ASSERT_FALSE(rec.empty());
        ASSERT_EQ(rec.size(), lig.size());
        double nearest = 1e30;
        int buried = 0;
        for (const vec3 &a : lig) {
            double own = 1e30;
            for (const vec3 &b : rec)
                own = std::min(own, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
            nearest = std::min(nearest, own);
            if (own < 3.0) buried++;
        }
        EXPECT_LT(nearest, 5.0);
        EXPECT_LE(buried, (int)lig.size() / 50) << buried << " of " << lig.size();
    }
}

// An elongated chain (the light chain of the Fab 1A0Q, about 95 A long) docked with itself, the
// same file given twice: its start lies where the two would meet face to face, so the default
// window holds the contacts. The best poses touch (heavy atoms within 4 A) and score within 3 % of
// a run whose window reaches from 0 A, and no warning is given. The same pair started at 70 A with a
// 20 A window lies apart (nearest heavy atoms more than 4 A away) and the log warns that the best
// poses lie at the window's lower edge, naming what to change.
TEST_F(DockingRun, AnElongatedChainDockedWithItselfFindsItsContacts)
{
    const std::string source = "/usr/share/freesasa/test-data/1a0q.pdb";
    if (!file_exists(source)) GTEST_SKIP() << source << " is absent";
    {
        std::ifstream in(source);
        std::ofstream out(dir + "/chain.pdb");
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, 4, "ATOM") == 0 && line.size() > 21 && line[21] == 'L') out << line << "\n";
        out << "TER\nEND\n";
    }
    std::filesystem::create_directory(dir + "/cache");
    const std::string settings = "disc_cache 1\ndocking_main_scan 12\ndocking_main_search 16\n"
                                 "docking_receptor_samples 162\ndocking_ligand_samples 162\n"
                                 "docking_alpha_samples 64\n";
    write_text(dir + "/self.mac", settings +
                                      "activate_docking\nsave_summary self.sum\nsave_range 1 3 . self pdb\n"
                                      "docking_r12_range 80\nactivate_docking\nsave_summary wide.sum\n"
                                      "molecule_separation 70\ncommit_edits\ndocking_r12_range 20\n"
                                      "activate_docking\nsave_range 1 1 . apart pdb\nexit\n");
    run_result r = run_qov(dir, {"-noexec", "chain.pdb", "chain.pdb", "-e", "self.mac"}, dir + "/cache");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string edge = "of the best 10 poses lie at the lower edge of the distance window";
    EXPECT_EQ(in_order(r.out, {"Setting distance range = ", "Setting distance range = 0.00-",
                               "Setting distance range = 60.00-80.00 A", edge, "widen the window (docking_r12_range)",
                               "commit_edits"}),
              -1)
        << r.out;
    EXPECT_EQ(count_of(r.out, "lower edge of the distance window"), 1) << r.out;
    // The default window's start: well below the 0.8 x box diagonal of the chain (over 70 A).
    EXPECT_LT(logged(r.out, "Using intermolecular distance R12 = "), 40.0) << r.out;

    const auto nearest = [](const std::string &pose) {
        const std::vector<vec3> rec = heavy_atoms(pose, 0), lig = heavy_atoms(pose, 1);
        double d = rec.empty() || lig.empty() ? 0.0 : 1e30;
        for (const vec3 &a : lig)
            for (const vec3 &b : rec) d = std::min(d, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
        return d;
    };
    for (const char *pose : {"self0001.pdb", "self0002.pdb", "self0003.pdb"}) {
        SCOPED_TRACE(pose);
        const double d = nearest(dir + "/" + pose);
        EXPECT_GT(d, 0.0);
        EXPECT_LT(d, 4.0);
    }
    EXPECT_GT(nearest(dir + "/apart0001.pdb"), 4.0);
    const std::vector<summary_row> self = by_solution(read_summary(dir + "/self.sum")),
                                   wide = by_solution(read_summary(dir + "/wide.sum"));
    ASSERT_FALSE(self.empty());
    ASSERT_FALSE(wide.empty());
    EXPECT_LT(wide[0].etotal, 0.0);
    EXPECT_NEAR(self[0].etotal, wide[0].etotal, 0.03 * std::fabs(wide[0].etotal));
}

namespace {

// Writes the ATOM records of the chains `chains` ("" for all) of the first model of a PDB file (read
// through gzip when its name ends in .gz) to `out`, ended by TER and END; the number of atoms written.
int write_chains(const std::string &source, const std::string &chains, const std::string &out)
{
    const bool gz = source.size() > 3 && source.compare(source.size() - 3, 3, ".gz") == 0;
    FILE *in = gz ? popen(("gzip -dc '" + source + "'").c_str(), "r") : fopen(source.c_str(), "r");
    if (!in) return 0;
    std::ofstream dst(out);
    int n = 0;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, in)) {
        const std::string line = buffer;
        if (line.compare(0, 6, "ENDMDL") == 0) break;
        if (line.compare(0, 4, "ATOM") != 0 || line.size() < 54) continue;
        if (!chains.empty() && chains.find(line[21]) == std::string::npos) continue;
        dst << line;
        n++;
    }
    if (gz) pclose(in);
    else fclose(in);
    dst << "TER\nEND\n";
    return n;
}

// The origin the log names for the k-th molecule read ("Setting origin between C-12:RES-A1 and
// C-12:RES-A2"): the middle of those two atoms as the file gives them (nan when not found).
vec3 logged_origin(const std::string &out, int k, const std::string &file)
{
    const std::string key = "Setting origin between ";
    size_t at = 0;
    for (int j = 0; j <= k && at != std::string::npos; j++) {
        at = out.find(key, j == 0 ? 0 : at + 1);
    }
    const vec3 none = {std::nan(""), std::nan(""), std::nan("")};
    if (at == std::string::npos) return none;
    const std::string line = out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    const size_t and_at = line.find(" and ");
    if (and_at == std::string::npos) return none;
    vec3 sum = {0, 0, 0};
    for (const std::string &id : {line.substr(0, and_at), line.substr(and_at + 5)}) {
        const size_t colon = id.find(':'), dash = id.rfind('-');
        const std::string chain = id.substr(0, 1), residue = id.substr(2, colon - 2), name = id.substr(dash + 1);
        std::ifstream in(file);
        bool found = false;
        for (std::string l; !found && std::getline(in, l);)
            if (l.compare(0, 4, "ATOM") == 0 && l.size() >= 54 && l.substr(21, 1) == chain &&
                trimmed(l.substr(22, 5)) == residue && trimmed(l.substr(12, 4)) == name) {
                for (int c = 0; c < 3; c++) sum[c] += 0.5 * std::atof(l.substr(30 + 8 * c, 8).c_str());
                found = true;
            }
        if (!found) return none;
    }
    return sum;
}

// The centre of a PDB file's atom records.
vec3 centre_of(const std::string &path)
{
    const std::vector<vec3> atoms = atoms_of(path, -1, [](const std::string &) { return true; });
    vec3 c = {0, 0, 0};
    for (const vec3 &a : atoms)
        for (int k = 0; k < 3; k++) c[k] += a[k] / (atoms.empty() ? 1 : atoms.size());
    return c;
}

// The best (lowest) Etotal of a summary file (+inf when it has no row).
double best_etotal(const std::string &path)
{
    double best = HUGE_VAL;
    for (const summary_row &r : read_summary(path)) best = std::min(best, r.etotal);
    return best;
}

}  // namespace

// Chains of varied shapes docked with themselves, each file given twice: elongated (the Fab light
// chain, syntaxin, the toxin's A chain), round (ubiquitin, interleukin-2, the capsid domain, a toxin
// B subunit) and bent or curved (the whole Fab with its elbow, an arc of three B subunits of the
// toxin's ring). Each pair overlaps, so it is moved apart to the face-to-face start and searched from
// 0 A up; with a window of 20 A that start would otherwise hold only 10 A below it, while curved and
// elongated chains nest closer. The default best score lies within 3 % of the best of a run whose
// window reaches from 0 to 40 A (started at 20 A after commit_edits). Exhaustive searches (no scan),
// so that a wider window never scores worse.
TEST_F(DockingRun, ChainsDockedWithThemselvesFindTheirNestedContacts)
{
    const std::string biopython = "/usr/share/doc/python-biopython-doc/Tests/PDB/";
    const struct Chain {
        const char *name, *source, *chains;
    } chains[] = {
        {"fab_light", "/usr/share/freesasa/test-data/1a0q.pdb", "L"},
        {"syntaxin", "2XHE.pdb.gz", "B"},
        {"toxin_a", "/usr/share/pymol/data/demo/1tii.pdb", "A"},
        {"ubiquitin", "/usr/share/freesasa/test-data/1ubq.pdb", ""},
        {"interleukin", "/usr/share/pymol/data/demo/il2.pdb", ""},
        {"capsid", "1A8O.pdb.gz", "A"},
        {"toxin_b", "/usr/share/pymol/data/demo/1tii.pdb", "D"},
        {"fab", "/usr/share/freesasa/test-data/1a0q.pdb", "LH"},
        {"ring_arc", "/usr/share/pymol/data/demo/1tii.pdb", "DEF"},
    };
    const std::string settings = "disc_cache 1\ndocking_main_scan 0\ndocking_main_search 16\n"
                                 "docking_receptor_samples 72\ndocking_ligand_samples 162\n"
                                 "docking_alpha_samples 32\ndocking_r12_range 20\n";
    write_text(dir + "/self.mac", settings + "activate_docking\nsave_summary self.sum\nmolecule_separation 20\n"
                                             "commit_edits\ndocking_r12_range 40\nactivate_docking\n"
                                             "save_summary zero.sum\nexit\n");
    std::filesystem::create_directory(dir + "/cache");
    int docked = 0;
    for (const Chain &c : chains) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source[0] == '/' ? c.source : biopython + c.source;
        if (!file_exists(source)) {
            ADD_FAILURE() << source << " is missing (installed by setup.sh)";
            continue;
        }
        const std::string file = dir + "/" + c.name + ".pdb";
        ASSERT_GT(write_chains(source, c.chains, file), 100);
        std::filesystem::remove(dir + "/self.sum");
        std::filesystem::remove(dir + "/zero.sum");
        run_result r = run_qov(dir, {"-noexec", file, file, "-e", "self.mac"}, dir + "/cache");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "The pair overlapped and was moved apart: separations from 0 A up are searched."), 1)
            << r.out;
        const double start = logged(r.out, "Using intermolecular distance R12 = ");
        EXPECT_EQ(in_order(r.out, {"Setting distance range = 0.00-", "Setting distance range = 0.00-40.00 A"}), -1)
            << r.out;
        const double self = best_etotal(dir + "/self.sum"), zero = best_etotal(dir + "/zero.sum");
        ASSERT_LT(zero, 0.0) << r.out;
        EXPECT_LE(self, zero + 0.03 * std::fabs(zero)) << "start " << start << " A: " << self << " against " << zero;
        docked++;
    }
    EXPECT_GE(docked, 8);
}

// A one-atom chain given as receptor and ligand overlaps itself: it starts two atoms' contact apart
// (4 A), not on top of itself, and is searched from 0 A up.
TEST_F(DockingRun, AOneAtomChainDockedWithItselfStartsInContact)
{
    write_text(dir + "/one.pdb", "ATOM      1  CA  GLY A   1      10.000  20.000  30.000  1.00 20.00           C\nEND\n");
    write_text(dir + "/one.mac", std::string(small_docking_lines) + "activate_docking\nexit\n");
    run_result r = run_qov(dir, {"-noexec", "one.pdb", "one.pdb", "-e", "one.mac"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(in_order(r.out, {"The pair overlapped and was moved apart: separations from 0 A up are searched.\n",
                               "Using intermolecular distance R12 = 4.00 A, rounded to 4.00 A\n",
                               "Setting distance range = 0.00-5.00 A, with steps of 1.00 A\n"}),
              -1)
        << r.out;
}

// Two chains of one complex keep the separation their files give, bound (the Fab 1A0Q's light and
// heavy chains, whose centres lie 19 A apart, well inside either chain's radius) and unbound (the
// benchmark's unbound structures superposed in their complex's frame), and the benchmark pairs lie
// within the function grids. The start is checked against the origins the log names for the two
// (the middle of the bond nearest each molecule's mean), taken from the files.
TEST_F(DockingRun, ChainsOfOneComplexKeepTheirSeparation)
{
    struct Pair {
        std::string name, receptor, ligand;
        bool within_grids;
    };
    std::vector<Pair> pairs;
    const std::string fab = "/usr/share/freesasa/test-data/1a0q.pdb";
    ASSERT_TRUE(file_exists(fab)) << fab << " is missing (installed by setup.sh)";
    ASSERT_GT(write_chains(fab, "L", dir + "/light.pdb"), 100);
    ASSERT_GT(write_chains(fab, "H", dir + "/heavy.pdb"), 100);
    pairs.push_back({"1A0Q bound", dir + "/light.pdb", dir + "/heavy.pdb", false});
    int absent = 0;
    for (const char *code : {"1AY7", "2SNI", "7CEI"})
        for (const char *form : {"u", "b"}) {
            const std::string tail = std::string(form) == "u" ? ".pdb" : "-matched.pdb";
            const std::string r = bm5_file(std::string(code) + "_r_" + form + tail),
                              l = bm5_file(std::string(code) + "_l_" + form + tail);
            if (r.empty() || l.empty()) absent++;
            else pairs.push_back({std::string(code) + (*form == 'u' ? " unbound" : " bound"), r, l, true});
        }
    write_text(dir + "/pair.mac", std::string(small_docking_lines) + "activate_docking\nexit\n");
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        run_result r = run_qov(dir, {"-noexec", p.receptor, p.ligand, "-e", "pair.mac"});
        ASSERT_EQ(r.status, 0) << r.out;
        const vec3 a = logged_origin(r.out, 0, p.receptor), b = logged_origin(r.out, 1, p.ligand);
        const double apart = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
        EXPECT_NEAR(logged(r.out, "Using intermolecular distance R12 = "), apart, 0.02) << r.out;
        EXPECT_EQ(r.out.find("The pair overlapped"), std::string::npos) << r.out;
        if (p.within_grids) {
            EXPECT_EQ(r.out.find("beyond the function grids"), std::string::npos) << r.out;
        }
    }
    if (absent > 0) GTEST_SKIP() << absent << " benchmark pairs are not at " << bm5_place();
}

// A large chain (human ACE2, chain A of 7DDO: its claw reaches 48 A from its centre) docked and
// matched with ubiquitin: each run warns once that the receptor's atoms beyond the 35 A of the
// function grids are not seen, with their number and the farthest distance (checked against the
// receptor as the program saves it), and says nothing of the ligand, which lies within them.
TEST_F(DockingRun, AtomsBeyondTheGridsAreWarnedOncePerMolecule)
{
    const std::string source = "/usr/share/doc/python-biopython-doc/Tests/PDB/7DDO.pdb.gz";
    ASSERT_TRUE(file_exists(source)) << source << " is missing (installed by setup.sh)";
    ASSERT_GT(write_chains(source, "A", dir + "/ace2.pdb"), 4000);
    write_text(dir + "/big.mac", std::string(small_docking_lines) +
                                     "save_receptor held.pdb\nactivate_docking\nmatching_main_scan 0\n"
                                     "matching_main_search 8\nmatching_receptor_samples 12\n"
                                     "matching_ligand_samples 12\nmatching_r12_range 2\nactivate_matching\nexit\n");
    run_result r = run_qov(dir, {"-noexec", dir + "/ace2.pdb", ubiquitin_file(), "-e", "big.mac"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The oracle: the saved receptor's atoms (first alternates) farther than 35 A from its centre.
    std::ifstream in(dir + "/held.pdb");
    std::vector<vec3> atoms;
    for (std::string line; std::getline(in, line);)
        if ((line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0) && line.size() >= 54 &&
            (line[16] == ' ' || line[16] == 'A'))
            atoms.push_back({std::atof(line.substr(30, 8).c_str()), std::atof(line.substr(38, 8).c_str()),
                             std::atof(line.substr(46, 8).c_str())});
    const vec3 c = centre_of(dir + "/held.pdb");
    int beyond = 0;
    double farthest = 0.0;
    for (const vec3 &a : atoms) {
        const double d = std::hypot(a[0] - c[0], a[1] - c[1], a[2] - c[2]);
        if (d > 35.0) beyond++;
        farthest = std::max(farthest, d);
    }
    ASSERT_GT(beyond, 100);
    const std::string key = " atoms of the receptor ";
    EXPECT_EQ(count_of(r.out, key), 2) << r.out;  // the docking and the matching
    EXPECT_EQ(count_of(r.out, "of the ligand"), 0) << r.out;
    EXPECT_EQ(count_of(r.out, "poses there may pass through each other."), 2) << r.out;
    const size_t at = r.out.find(key);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t line = r.out.rfind("*Warning* ", at);
    ASSERT_NE(line, std::string::npos);
    const int said = std::atoi(r.out.c_str() + line + 10);
    EXPECT_NEAR(said, beyond, 0.1 * beyond) << r.out;
    EXPECT_NEAR(logged(r.out.substr(at), "the farthest at "), farthest, 1.0) << r.out;
    EXPECT_NE(r.out.find("lie beyond the function grids (35.00 A from its centre)", at), std::string::npos) << r.out;
}

// Cache files truncated or filled with garbage: a message each, the matrices recomputed, and the
// same solutions as with the sound cache.
TEST_F(DockingRun, ACorruptCacheFileIsRecomputedWithTheSameSolutions)
{
    const std::string cache = dir + "/cache";
    copy_cache(cache);
    write_turned(ubiquitin_file(), dir + "/copy.pdb", ligand_turn, ligand_shift);
    write_text(dir + "/s.mac", std::string(small_docking_lines) + "activate_docking\nsave_summary s.sum\nexit\n");
    run_result good = run_qov(dir, {"-noexec", ubiquitin_file(), "copy.pdb", "-e", "s.mac"}, cache);
    ASSERT_EQ(good.status, 0) << good.out;
    const std::vector<summary_row> sound = by_solution(read_summary(dir + "/s.sum"));
    ASSERT_FALSE(sound.empty()) << good.out;
    // The window's highest distance (the pair overlaps, so the window starts at 0 A): its file cut
    // short, the one below garbage of the same length.
    const std::string range = reported(good.out, "Setting distance range =");
    const size_t dash = range.find('-');
    ASSERT_NE(dash, std::string::npos) << good.out;
    const int hi = std::atoi(range.c_str() + dash + 1);
    ASSERT_GE(hi, 2) << good.out;
    const std::string cut = cache + "/qov_h_" + std::to_string(hi) + ".dat";
    const std::string noise = cache + "/qov_h_" + std::to_string(hi - 1) + ".dat";
    ASSERT_TRUE(file_exists(cut) && file_exists(noise));
    std::filesystem::resize_file(cut, 5000);
    {
        std::string text((size_t)std::filesystem::file_size(noise), '\0');
        unsigned v = 12345;
        for (char &ch : text) ch = (char)((v = v * 1103515245u + 12345u) >> 24);
        write_text(noise, text);
    }
    std::filesystem::remove(dir + "/s.sum");
    run_result bad = run_qov(dir, {"-noexec", ubiquitin_file(), "copy.pdb", "-e", "s.mac"}, cache);
    ASSERT_EQ(bad.status, 0) << bad.out;
    EXPECT_NE(bad.out.find("Cache file " + cut + " "), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("Cache file " + noise + " "), std::string::npos) << bad.out;
    const std::vector<summary_row> again = by_solution(read_summary(dir + "/s.sum"));
    ASSERT_EQ(again.size(), sound.size());
    for (size_t k = 0; k < sound.size(); k++) {
        EXPECT_EQ(again[k].pose, sound[k].pose) << "solution " << k + 1;
        EXPECT_NEAR(again[k].etotal, sound[k].etotal, 0.05 + 1e-5 * std::fabs(sound[k].etotal));
    }
}

// Multi-chain sampling over the example pair: the spawned model pairs are saved as MODEL 1 to n
// (the molecules' own orientation first, none missing) with every TER record naming the residue
// before it, the summary's Models column counts them the same way (001:001 up to n:n, never
// 000), and after delete_models the pair is saved as one model again.
TEST_F(DockingRun, MacroModelsAreNumberedOneToNInSavesAndTheSummary)
{
    const std::string examples = QOV_TEST_ROOT "/examples/";
    write_text(dir + "/m.mac", "macro_auto_coverage 0\nmacro_min_coverage 3\nactivate_macro_model\n"
                               "save_both models.pdb\n" + std::string(small_docking_lines) +
                               "activate_docking\nsave_summary models.sum\ndelete_models\nsave_both after.pdb\nexit\n");
    run_result r = run_qov(dir, {"-noexec", examples + "1AY7_receptor_unbound.pdb",
                                 examples + "1AY7_ligand_unbound.pdb", "-e", "m.mac"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("Calculated 3 surface normals"), std::string::npos) << r.out;
    const int n = 4;  // the pair's own orientation and one per normal

    std::ifstream in(dir + "/models.pdb");
    std::vector<int> numbers;
    std::string line, before;
    int ters = 0;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "MODEL ") == 0) numbers.push_back(std::atoi(line.c_str() + 5));
        if (line.compare(0, 4, "TER ") == 0) {
            ASSERT_GE(line.size(), 27u) << line;
            ASSERT_FALSE(before.empty());
            EXPECT_EQ(line.substr(17, 10), before.substr(17, 10)) << line;
            ters++;
        }
        if (line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0) before = line;
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ters, 1 + n);  // the receptor's and one in each ligand model

    std::ifstream sum(dir + "/models.sum");
    std::set<std::string> columns;
    while (std::getline(sum, line)) {
        std::istringstream f(line);
        int cluster, soln;
        std::string models;
        if (f >> cluster >> soln >> models) columns.insert(models);
    }
    ASSERT_FALSE(columns.empty()) << r.out;
    for (const std::string &c : columns) {
        SCOPED_TRACE(c);
        ASSERT_EQ(c.size(), 7u);
        const int rec = std::atoi(c.substr(0, 3).c_str()), lig = std::atoi(c.substr(4, 3).c_str());
        EXPECT_EQ(rec, lig);
        EXPECT_GE(lig, 1);
        EXPECT_LE(lig, n);
    }
    EXPECT_EQ(columns.count("001:001"), 1u);

    const std::string after = read_file_text(dir + "/after.pdb");
    EXPECT_EQ(after.find("\nMODEL"), std::string::npos);
    EXPECT_EQ(count_of(after, "\nTER "), 2);
}

namespace {

// Children of a process that are still running, with their start times (clock ticks).
std::vector<std::pair<long long, pid_t>> children_of(pid_t parent)
{
    std::vector<std::pair<long long, pid_t>> found;
    for (pid_t pid : all_processes()) {
        const std::vector<std::string> f = proc_stat_fields(pid);
        if (f.size() > 19 && f[0] != "Z" && std::atol(f[1].c_str()) == parent)
            found.push_back({std::atoll(f[19].c_str()), pid});
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool shm_of(pid_t pid)
{
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream f(line);
        long key, id, perms, size, cpid;
        if (f >> key >> id >> perms >> size >> cpid && cpid == pid) return true;
    }
    return false;
}

// Semaphore sets the lead made (it initialises each semaphore, so it is their last operator).
bool sets_of(pid_t pid)
{
    std::ifstream table("/proc/sysvipc/sem");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream f(line);
        long key, id, perms, nsems;
        if (f >> key >> id >> perms >> nsems && semctl((int)id, 0, GETPID) == pid) return true;
    }
    return false;
}


// Starts a `-ntask 4` docking of ubiquitin on a turned copy of itself in `dir` (macro k.mac, output
// to out_path), in its own process group when `own_group`; the lead's pid.
pid_t start_spread_docking(const std::string &dir, const std::string &out_path, bool own_group)
{
    write_turned(ubiquitin_file(), dir + "/copy.pdb", ligand_turn, ligand_shift);
    write_text(dir + "/k.mac", std::string(reduced_docking_lines) + "activate_docking\nsave_summary k.sum\nexit\n");
    fflush(nullptr);
    const pid_t lead = fork();
    if (lead == 0) {
        if (own_group) setpgid(0, 0);
        setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
        setenv("QOV_CACHE", dock_cache.c_str(), 1);
        unsetenv("QOV_LOG");
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY), out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execl(QOV_TEST_BIN, QOV_TEST_BIN, "-noexec", "-ntask", "4", ubiquitin_file().c_str(), "copy.pdb", "-e", "k.mac",
              (char *)nullptr);
        _exit(127);
    }
    if (own_group && lead > 0) setpgid(lead, lead);
    return lead;
}

// Waits until the docking scan runs with at least three subtasks; the latest one's pid, or 0 when the
// run ended first.  The deadline is generous: under the sanitizers on a loaded machine the set-up
// alone takes seconds.
pid_t wait_for_scan_subtasks(pid_t lead, const std::string &out_path)
{
    pid_t found = 0;
    for (int tries = 0; tries < 60000 && !found; tries++) {
        if (read_file_text(out_path).find("Starting docking scan") != std::string::npos) {
            const auto kids = children_of(lead);
            if (kids.size() >= 3) found = kids.back().second;
        }
        if (!found) usleep(2000);
        int status;
        if (waitpid(lead, &status, WNOHANG) == lead) break;
    }
    return found;
}

}  // namespace

// A subtask ended by a signal from outside during the scan (killed, told to terminate, or sent a
// fault): the lead names the subtask and the signal (nobody signalled the lead), stops with status 1,
// leaves no segment or semaphore set, and the macro's later SAVE lines write nothing.
TEST_F(DockingRun, ASubtaskEndedByASignalDuringTheScanStopsTheRunNamingIt)
{
    for (int sig : {SIGKILL, SIGTERM, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string out_path = dir + "/k.out";
        std::remove((dir + "/k.sum").c_str());
        const pid_t lead = start_spread_docking(dir, out_path, false);
        ASSERT_GT(lead, 0);
        const pid_t victim = wait_for_scan_subtasks(lead, out_path);
        ASSERT_GT(victim, 0) << read_file_text(out_path);
        kill(victim, sig);
        int status = 0;
        while (waitpid(lead, &status, 0) < 0 && errno == EINTR) {
        }
        const std::string out = read_file_text(out_path);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
        const std::string reason = " ended by signal " + std::to_string(sig) + ".\n";
        EXPECT_TRUE(std::regex_search(out, std::regex("\n\\*\\* Child task [0-3]" + reason))) << out;
        EXPECT_EQ(out.find("SIGTERM received"), std::string::npos) << out;
        if (sig == SIGSEGV) {
            EXPECT_NE(out.find("*Error* Child task aborting: \n** SIGSEGV received.\n"), std::string::npos) << out;
        }
        // The reason first, the closing lines of the stop last.
        EXPECT_EQ(in_order(out, {reason, "\nMax application memory used: ", "\nQov stopping: "}), -1) << out;
        EXPECT_EQ(out.find("Saving top"), std::string::npos) << out;
        EXPECT_FALSE(file_exists(dir + "/k.sum"));
        // The segments go with the last subtask; give them a moment.
        for (int tries = 0; tries < 1000 && (shm_of(lead) || sets_of(lead)); tries++) usleep(20000);
        EXPECT_FALSE(shm_of(lead));
        EXPECT_FALSE(sets_of(lead));
    }
}

// The whole process group of a `-ntask 4` docking killed by SIGKILL during the scan, as a shell or a
// scheduler ends a job: no handler runs anywhere, yet within seconds no process of the run is left and
// no segment or semaphore set it made remains.
TEST_F(DockingRun, AKilledProcessGroupLeavesNoProcessOrIpcObject)
{
    const std::string out_path = dir + "/k.out";
    const pid_t lead = start_spread_docking(dir, out_path, true);
    ASSERT_GT(lead, 0);
    const pid_t subtask = wait_for_scan_subtasks(lead, out_path);
    if (!subtask) kill(-lead, SIGKILL);  // leave nothing running after the failure
    ASSERT_GT(subtask, 0) << read_file_text(out_path);
    EXPECT_TRUE(shm_of(lead));
    EXPECT_FALSE(sets_of(lead));  // the semaphores are no System V object
    kill(-lead, SIGKILL);
    int status = 0;
    while (waitpid(lead, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    auto group_left = [lead] { return kill(-lead, 0) == 0; };
    EXPECT_TRUE(wait_for([&] { return !group_left() && !shm_of(lead) && !sets_of(lead); }, 20))
        << group_left() << " " << shm_of(lead) << " " << sets_of(lead);
    EXPECT_FALSE(file_exists(dir + "/k.sum"));
}

// A copy of a PDB file's ATOM and HETATM records, each position turned by `degrees` about z and then
// shifted; with drop_last the last ATOM record is left out.
std::string moved_copy(const std::string &path, double degrees, qov_vector shift, bool drop_last)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if ((line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0) && line.size() >= 54)
            lines.push_back(line);
    if (drop_last)
        for (size_t k = lines.size(); k-- > 0;)
            if (lines[k].compare(0, 4, "ATOM") == 0) {
                lines.erase(lines.begin() + static_cast<long>(k));
                break;
            }
    const double a = degrees * M_PI / 180.0;
    std::string out;
    for (std::string &line : lines) {
        const double x = std::atof(line.substr(30, 8).c_str()), y = std::atof(line.substr(38, 8).c_str()),
                     z = std::atof(line.substr(46, 8).c_str());
        char xyz[32];
        std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", std::cos(a) * x - std::sin(a) * y + shift.x,
                      std::sin(a) * x + std::cos(a) * y + shift.y, z + shift.z);
        out += line.replace(30, 24, xyz) + "\n";
    }
    return out + "END\n";
}

// The three-fold filter holds only for a ligand that is the receptor in the same frame: a run with
// the filter on says once when the ligand is another molecule or a turned copy, and not for the
// same file, a shifted copy (each is docked about its own centre) or with the filter off.
TEST_F(DockingInProcess, TheThreefoldFilterWarnsOfALigandThatIsNotTheReceptor)
{
    const std::string warning = "*Warning* The threefold filter needs the ligand to be the receptor in the same frame";
    struct Case {
        const char *name;
        double degrees;
        qov_vector shift;
        bool drop_last;
        int threefold;
        const char *said;  // the reason given (a pattern), "" when no warning
    } cases[] = {
        {"same", 0.0, {0, 0, 0}, false, 1, ""},
        {"shifted", 0.0, {30.0, -12.0, 7.5}, false, 1, ""},
        {"turned", 40.0, {0, 0, 0}, false, 1, "but its atoms lie up to [0-9]+[.][0-9]{2} A from the receptor's: "},
        {"short", 0.0, {0, 0, 0}, true, 1, "but the ligand has ([0-9]+) atoms in use and the receptor ([0-9]+): "},
        {"turned, filter off", 40.0, {0, 0, 0}, false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ligand = dir + "/" + c.name + ".pdb";
        write_text(ligand, moved_copy(ubiquitin_file(), c.degrees, c.shift, c.drop_last));
        open_pair(ubiquitin_file(), ligand);
        qov_dock_params p = ds;
        p.threefold = c.threefold;
        const std::string out = dock(p);
        EXPECT_NE(out.find("Check threefold = " + std::to_string(c.threefold) + "\n"), std::string::npos) << out;
        size_t count = 0;
        for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1)) count++;
        EXPECT_EQ(count, *c.said ? 1u : 0u) << out;
        std::smatch m;
        if (*c.said) {
            ASSERT_TRUE(std::regex_search(out, m, std::regex(c.said))) << out;
            if (m.size() == 3) {
                EXPECT_EQ(std::stoi(m[1]) + 1, std::stoi(m[2])) << m[0];
            }
        }
        EXPECT_GT(docking.n_solutions, 0) << out;
    }
}

// A run whose orientations all fail the three-fold filter says so and saves no solution.
TEST_F(DockingInProcess, NoOrientationPassingTheThreefoldFilterIsSaidAndNothingSaved)
{
    open_pair(ubiquitin_file(), ubiquitin_file());
    qov_dock_params p = ds;
    p.threefold = 1;
    p.max_solutions = 3;
    const std::string out = dock(p);
    ASSERT_NE(out.find("\nThreefold symmetry checks: pass = 0, fail = 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("*Warning* No orientation passed the threefold symmetry check: no solution is saved.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Saving top"), std::string::npos) << out;
    EXPECT_EQ(docking.n_solutions, 0);
}

// With the three-fold filter on, every saved orientation passes it and the pair counts both kinds.
TEST_F(DockingInProcess, TheThreefoldFilterKeepsOnlyPassingOrientations)
{
    open_pair(ubiquitin_file(), ubiquitin_file());
    qov_dock_params p = ds;
    p.threefold = 1;
    const std::string out = dock(p);
    EXPECT_NE(out.find("Check threefold = 1\n"), std::string::npos);
    const size_t at = out.find("\nThreefold symmetry checks: pass = ");
    ASSERT_NE(at, std::string::npos) << out;
    int pass = -1, fail = -1;
    ASSERT_EQ(sscanf(out.c_str() + at, "\nThreefold symmetry checks: pass = %d, fail = %d", &pass, &fail), 2);
    EXPECT_GT(fail, 0);
    EXPECT_EQ(docking.n_solutions, pass);
    for (int k = 0; k < docking.n_solutions; k++) {
        const qov_soln &s = docking.soln[k];
        ASSERT_TRUE(qov_check_threefold(s.r12, s.receptor_beta, s.receptor_gamma, s.ligand_alpha, s.ligand_beta,
                                        s.ligand_gamma))
            << k;
    }
}
