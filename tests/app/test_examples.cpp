// The example macros of examples/ run as a user runs them: the folder copied into a temporary one
// (so the checkout is never written), the real program started there in batch mode on each macro as
// it stands, and what the macro's comment promises read back: the status, each file it names, and
// what those files hold, checked by own means (PNG decoding, Ghostscript, a least-squares fit of the
// saved coordinates).  The docking example runs on the shared translation-matrix cache of the
// docking-run tests, with a start-up macro of reduced orders in place of the installation's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/cpu_levels.h"
#include "tests/common/kabsch_fit.h"
#include "tests/common/matching_log.h"
#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples";

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The comment lines that open a macro file, joined.
std::string opening_comment(const std::string &path)
{
  std::ifstream in(path);
  std::string text;
  for (std::string line; std::getline(in, line) && !line.empty() && line[0] == '#';) text += line + "\n";
  return text;
}

// A copy of examples/ in a temporary folder, where an example macro runs.
struct example_run {
  temp_dir dir;
  int status = -1;
  std::string out;

  std::string root = QOV_TEST_ROOT;  // the installation the run reads its tables and start-up macro from

  example_run() { std::filesystem::copy(examples, dir.path, std::filesystem::copy_options::recursive); }

  // Runs the macro with the extra arguments and environment, the files it is to write removed first
  // (a copy of a folder where the examples have run holds them); its output lands in run.out.
  void run(const std::string &macro, const std::vector<std::string> &outputs,
           const std::vector<std::string> &extra = {}, const std::map<std::string, std::string> &env = {})
  {
    for (const std::string &f : outputs) std::filesystem::remove(dir / f);
    program_run r;
    r.args = {QOV_TEST_BIN, "-noexec"};
    r.args.insert(r.args.end(), extra.begin(), extra.end());
    r.args.insert(r.args.end(), {"-e", macro});
    const std::string bin = QOV_TEST_BIN;
    r.set_env = {{"QOV_ROOT", root}, {"QOV_STRIDE", bin.substr(0, bin.rfind('/')) + "/stride"}};
    for (const auto &kv : env) r.set_env[kv.first] = kv.second;
    r.unset_env = {"QOV_LOG", "QOV_CPUS", "QOV_PDB", "QOV_MACROS", "QOV_COLOURS", "QOV_DATA"};
    r.cwd = dir.path;
    r.stdout_path = dir / "run.out";
    status = run_program(r);
    out = read_file_text(r.stdout_path);
  }
  std::string operator/(const std::string &name) const { return dir / name; }
};

// The text with each line end a carriage return and line feed.
std::string windows_line_ends(const std::string &text)
{
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The text with each date and time the program writes ("Wed Dec 16 09:30:23 2026") put as <date>.
std::string without_dates(const std::string &text)
{
  static const std::regex date(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})");
  return std::regex_replace(text, date, "<date>");
}

// Every text file under the folder whose name ends in one of the extensions, given Windows line ends.
void convert_text_files(const std::string &folder, const std::vector<std::string> &extensions)
{
  for (const auto &e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().string();
    for (const std::string &x : extensions)
      if (name.size() > x.size() && name.compare(name.size() - x.size(), x.size(), x) == 0) {
        const std::string text = read_file_text(name);
        ASSERT_EQ(text.find('\r'), std::string::npos) << name;
        write_file_text(name, windows_line_ends(text));
      }
  }
}

// The example run again with Windows line ends in every text file the program reads: the macro,
// its PDB files and colour file, the start-up macro (`startup`, written into the run's folder when
// given, else the installation's), and the installation's data tables.  The status and every file
// written are the same, byte for byte, as the run with Unix line ends, the time of writing aside.
void expect_same_with_windows_line_ends(const example_run &plain, const std::string &macro,
                                        const std::vector<std::string> &outputs,
                                        const std::vector<std::string> &extra = {},
                                        std::map<std::string, std::string> env = {},
                                        const std::string &startup = "")
{
  example_run crlf;
  temp_dir root;
  std::filesystem::copy(std::string(QOV_TEST_ROOT) + "/data", root.path + "/data",
                        std::filesystem::copy_options::recursive);
  crlf.root = root.path;
  if (!startup.empty()) {
    write_file_text(crlf / "startup.mac", startup);
    env["QOV_STARTUP"] = crlf / "startup.mac";
  }
  convert_text_files(crlf.dir.path, {".mac", ".pdb", ".col"});
  convert_text_files(root.path + "/data", {".dat", ".mac"});
  // Every line of the macro ends in CR LF, and without the CRs it is the plain run's macro.
  const std::string original = read_file_text(plain / macro), converted = read_file_text(crlf / macro);
  const auto lines = std::count(original.begin(), original.end(), '\n');
  ASSERT_GT(lines, 1) << macro;
  ASSERT_EQ(converted.size(), original.size() + static_cast<size_t>(lines)) << macro;
  size_t ends = 0;
  for (size_t k = converted.find('\n'); k != std::string::npos; k = converted.find('\n', k + 1))
    if (k > 0 && converted[k - 1] == '\r') ends++;
  EXPECT_EQ(ends, static_cast<size_t>(lines)) << macro;
  std::string back = converted;
  back.erase(std::remove(back.begin(), back.end(), '\r'), back.end());
  EXPECT_EQ(back, original) << macro;
  crlf.run(macro, outputs, extra, env);
  EXPECT_EQ(crlf.status, plain.status) << crlf.out;
  EXPECT_EQ(crlf.out.find("not recognised"), std::string::npos) << crlf.out;
  EXPECT_EQ(crlf.out.find("Failed to"), std::string::npos) << crlf.out;
  EXPECT_EQ(crlf.out.find("\r"), std::string::npos) << crlf.out;
  for (const std::string &f : outputs) {
    ASSERT_TRUE(exists(crlf / f)) << macro << " with Windows line ends did not write " << f << "\n" << crlf.out;
    EXPECT_TRUE(without_dates(read_file_text(crlf / f)) == without_dates(read_file_text(plain / f)))
        << f << " differs with Windows line ends";
  }
}

// Every line of the macro was a command, every file the run should have written exists, and the
// macro's opening comment names it.
void expect_written(const example_run &run, const std::string &macro, const std::vector<std::string> &files)
{
  EXPECT_EQ(run.out.find("not recognised"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ignoring extra words"), std::string::npos) << run.out;
  const std::string comment = opening_comment(examples + "/" + macro);
  for (const std::string &f : files) {
    EXPECT_TRUE(exists(run / f)) << macro << " did not write " << f << "\n" << run.out;
    EXPECT_NE(comment.find(f), std::string::npos) << macro << "'s comment does not name " << f;
  }
}

// ---- Pictures ------------------------------------------------------------------------------------

// Pixels of a decoded picture for which the test holds.
int pixels(const decoded &p, const std::function<bool(int r, int g, int b)> &test)
{
  int n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const unsigned char *c = p.at(x, y);
      n += test(c[0], c[1], c[2]);
    }
  return n;
}

bool lit(int r, int g, int b) { return r + g + b > 60; }  // not the black background
bool red(int r, int g, int b) { return r > 90 && g < r / 5 && b < r / 5; }
bool orange(int r, int g, int b) { return r > 90 && g > r * 45 / 100 && g < r * 75 / 100 && b < r / 5; }
bool blue(int r, int g, int b) { return b > 90 && r < b / 3 && g < b / 3; }
bool gold(int r, int g, int b) { return r > 90 && g > r * 7 / 10 && g < r * 95 / 100 && b < r / 4; }
bool pale_green(int r, int g, int b) { return g > 90 && r > g * 45 / 100 && r < g * 75 / 100 && b < g * 75 / 100; }

// ---- Coordinates ---------------------------------------------------------------------------------

// CA atoms by chain and residue number ("A12"), of the whole file or of the part before (0) or
// after (1) its first TER record.
std::map<std::string, vec3> ca_by_residue(const std::string &path, int part = -1)
{
  std::ifstream in(path);
  std::map<std::string, vec3> found;
  int at = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 3, "TER") == 0) at++;
    if (line.compare(0, 4, "ATOM") != 0 || line.size() < 54 || line.compare(12, 4, " CA ") != 0) continue;
    if (part >= 0 && (at > 0 ? 1 : 0) != part) continue;
    found[line.substr(21, 1) + std::to_string(std::atoi(line.substr(22, 4).c_str()))] = {
        std::atof(line.substr(30, 8).c_str()), std::atof(line.substr(38, 8).c_str()),
        std::atof(line.substr(46, 8).c_str())};
  }
  return found;
}

// The points of the residues both maps hold, in the same order.
void paired(const std::map<std::string, vec3> &a, const std::map<std::string, vec3> &b, std::vector<vec3> *pa,
            std::vector<vec3> *pb)
{
  for (const auto &kv : a) {
    auto it = b.find(kv.first);
    if (it == b.end()) continue;
    pa->push_back(kv.second);
    pb->push_back(it->second);
  }
}

double rms(const std::vector<vec3> &a, const std::vector<vec3> &b)
{
  double s = 0;
  for (size_t k = 0; k < a.size(); k++)
    for (int i = 0; i < 3; i++) s += (a[k][i] - b[k][i]) * (a[k][i] - b[k][i]);
  return a.empty() ? 1e9 : std::sqrt(s / a.size());
}

// The ligand's CA RMS of a saved pose (receptor, TER, ligand) from the complex, the saved receptor
// fitted onto the complex's by the residues they share.
double pose_rms(const std::string &saved, const std::string &complex)
{
  const std::map<std::string, vec3> native = ca_by_residue(complex);
  std::vector<vec3> r_saved, r_native, l_saved, l_native;
  paired(ca_by_residue(saved, 0), native, &r_saved, &r_native);
  paired(ca_by_residue(saved, 1), native, &l_saved, &l_native);
  if (r_saved.size() < 3 || l_saved.empty()) return 1e9;
  const rigid fit = kabsch(r_saved, r_native);
  for (vec3 &p : l_saved) p = fit.apply(p);
  return rms(l_saved, l_native);
}

// Solution number -> the RMS of the summary's rows (the last column).
std::map<int, double> summary_rms(const std::string &path)
{
  std::ifstream in(path);
  std::map<int, double> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::vector<std::string> words;
    for (std::string w; f >> w;) words.push_back(w);
    if (words.size() < 10 || words[0].find_first_not_of("0123456789") != std::string::npos) continue;
    rows[std::atoi(words[1].c_str())] = std::atof(words.back().c_str());
  }
  return rows;
}

// The solution number a saved pose names in its REMARK lines (-1 when none).
int saved_solution(const std::string &path)
{
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("Solution ");
    if (line.compare(0, 6, "REMARK") == 0 && at != std::string::npos) return std::atoi(line.c_str() + at + 9);
  }
  return -1;
}

}  // namespace

// The pictures example draws the complex four ways; the surface carries the colour file's marks
// (red on the receptor's contact residues, orange on the ligand's), which the chain colours lack.
TEST(Examples, PicturesDrawTheComplexFourWays)
{
  const std::vector<std::string> files = {"complex_wireframe.png", "complex_spheres.png", "complex_cartoon.png",
                                          "complex_surface.png"};
  example_run run;
  run.run("pictures.mac", files);
  ASSERT_EQ(run.status, 0) << run.out;
  expect_written(run, "pictures.mac", files);
  std::map<std::string, decoded> p;
  for (const std::string &f : files) {
    p[f] = read_png(run / f);
    EXPECT_EQ(p[f].width, 732) << f;
    EXPECT_EQ(p[f].height, 532) << f;
    EXPECT_GT(pixels(p[f], lit), 5000) << f;
  }
  // Spheres cover more of the view than bonds; the cartoon's helices are blue.
  EXPECT_GT(pixels(p["complex_spheres.png"], lit), 2 * pixels(p["complex_wireframe.png"], lit));
  EXPECT_GT(pixels(p["complex_surface.png"], red), 200);
  EXPECT_GT(pixels(p["complex_surface.png"], orange), 200);
  EXPECT_LT(pixels(p["complex_spheres.png"], red), 20);
  EXPECT_EQ(run.out.find("Failed to"), std::string::npos) << run.out;
  expect_same_with_windows_line_ends(run, "pictures.mac", files);
  if (std::system("command -v mkdssp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mkdssp is missing: the cartoon's helices are not checked";
  EXPECT_GT(pixels(p["complex_cartoon.png"], blue), 500);
}

// The matching example puts the turned copy back: the best superposition's copy lies on the
// original (CA atoms of the two parts of the saved file, without any fit), and the summary's RMS
// against the complex is that of the unbound form from the bound one.
TEST(Examples, MatchingPutsTheTurnedCopyBack)
{
  const std::vector<std::string> files = {"match.sum", "matched0001.pdb"};
  example_run run;
  temp_dir cache;
  run.run("match.mac", files, {"-ntask", "4"}, {{"QOV_CACHE", cache.path}});
  ASSERT_EQ(run.status, 0) << run.out;
  expect_written(run, "match.mac", files);
  std::vector<vec3> original, copy;
  paired(ca_by_residue(run / "matched0001.pdb", 0), ca_by_residue(run / "matched0001.pdb", 1), &original, &copy);
  EXPECT_EQ(original.size(), 96u);
  EXPECT_LT(rms(original, copy), 1.5);
  const std::map<int, double> rows = summary_rms(run / "match.sum");
  ASSERT_FALSE(rows.empty()) << read_file_text(run / "match.sum");
  EXPECT_LT(rows.begin()->second, 1.5);
  expect_same_with_windows_line_ends(run, "match.mac", files, {"-ntask", "4"}, {{"QOV_CACHE", cache.path}});
}

// The matching example with its scan order S above its search order N: the scan runs at S on
// coefficients made to S, and scores as the scan of the run at S/S (the same start score and rank,
// the same scores kept); the search at N then puts the copy back as the run at N/N does. The
// summary is the same at every vector level this processor runs.
TEST(Examples, MatchingWithItsScanAboveItsSearchOrderScansAsAtItsOwnOrder)
{
  struct result {
    std::string log, summary, level;  // level: the vector level the run used
    double rms = 1e9, copy_rms = 1e9;  // the summary's best row; the saved copy on the original
  };
  const std::vector<std::string> files = {"match.sum", "matched0001.pdb"};
  temp_dir cache;
  auto match = [&](int S, int N, const std::string &level = "") {
    example_run run;
    write_file_text(run / "orders.mac",
                    "matching_main_scan " + std::to_string(S) + "\nmatching_main_search " + std::to_string(N) + "\n");
    std::map<std::string, std::string> env = {{"QOV_CACHE", cache.path}, {"QOV_STARTUP", run / "orders.mac"}};
    if (!level.empty()) env["QOV_SIMD"] = level;
    run.run("match.mac", files, {"-ntask", "4"}, env);
    result r;
    r.log = run.out;
    const size_t at = run.out.find("Vector level:");
    if (at != std::string::npos) std::istringstream(run.out.substr(at + 13)) >> r.level;
    EXPECT_EQ(run.status, 0) << run.out;
    if (!exists(run / "match.sum") || !exists(run / "matched0001.pdb")) {
      ADD_FAILURE() << S << "/" << N << " saved nothing\n" << run.out;
      return r;
    }
    r.summary = read_file_text(run / "match.sum");
    const std::map<int, double> rows = summary_rms(run / "match.sum");
    if (!rows.empty()) r.rms = rows.begin()->second;
    std::vector<vec3> original, copy;
    paired(ca_by_residue(run / "matched0001.pdb", 0), ca_by_residue(run / "matched0001.pdb", 1), &original, &copy);
    r.copy_rms = rms(original, copy);
    return r;
  };
  std::map<int, result> own;  // runs with both orders alike
  auto at_own = [&](int order) -> const result & {
    if (!own.count(order)) own[order] = match(order, order);
    return own[order];
  };
  struct Case {
    int S, N;
  } cases[] = {{8, 6}, {7, 6}, {10, 6}, {12, 8}};
  result first;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.S) + "/" + std::to_string(c.N));
    const result r = match(c.S, c.N);
    if (first.summary.empty()) first = r;
    EXPECT_NE(r.log.find("Calculating skin coefficients to N = " + std::to_string(c.S) + " using 4 Tasks ...\n"), std::string::npos)
        << r.log;
    const std::string scan = matching_scan_part(r.log, c.S);
    ASSERT_NE(scan, "") << r.log;
    EXPECT_EQ(scan, matching_scan_part(at_own(c.S).log, c.S));
    EXPECT_NE(r.log.find("Starting matching search with N=" + std::to_string(c.N) + ", Nalpha=128/128.\n"),
              std::string::npos);
    EXPECT_LT(r.rms, 1.0) << r.summary;
    EXPECT_NEAR(r.rms, at_own(c.N).rms, 0.25) << r.summary << at_own(c.N).summary;
    EXPECT_LT(r.copy_rms, 1.5);
  }
  ASSERT_NE(first.level, "") << first.log;
  for (const std::string &level : cpu_vector_levels()) {
    if (level == first.level) continue;
    const result r = match(8, 6, level);
    EXPECT_NE(r.log.find("Vector level:    " + level + "\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.summary, first.summary) << level;
  }
}

// The docking example (heavy): the summary, the best pose of each of the first ten clusters whose
// own RMS from the complex is the summary's, and the best pose as a PNG and an EPS picture.  The
// orders are reduced by a start-up macro so that the run reads the shared cache; the example runs
// as it stands.
TEST(ExamplesHeavy, DockingWritesTheSolutionsAndPicturesOfTheBestPose)
{
  const std::string cache = QOV_TEST_DOCK_CACHE;
  ASSERT_TRUE(exists(cache + ".complete")) << "the docking cache fixture has not filled " << cache;
  std::vector<std::string> poses, files = {"dock.sum", "docked0001.pdb", "docked0010.pdb", "dock_best.png",
                                           "dock_best.eps"};
  for (int k = 1; k <= 10; k++) {
    char name[32];
    snprintf(name, sizeof name, "docked%04d.pdb", k);
    poses.push_back(name);
  }
  example_run run;
  const std::string reduced = "docking_main_scan 12\ndocking_main_search 20\ndocking_receptor_samples 162\n"
                              "docking_ligand_samples 362\ndocking_r12_range 20\ndocking_alpha_samples 64\n";
  write_file_text(run / "reduced.mac", reduced);
  std::vector<std::string> outputs = files;
  outputs.insert(outputs.end(), poses.begin(), poses.end());
  run.run("dock.mac", outputs, {"-ntask", "4"}, {{"QOV_CACHE", cache}, {"QOV_STARTUP", run / "reduced.mac"}});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Starting docking search with N=20"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("lower edge of the distance window"), std::string::npos) << run.out;  // the window holds them
  EXPECT_EQ(run.out.find("upper edge of the distance window"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("no pose in contact"), std::string::npos) << run.out;  // the best poses touch
  EXPECT_EQ(run.out.find("beyond the function grids"), std::string::npos) << run.out;  // both lie within the grids
  EXPECT_EQ(run.out.find("The pair overlapped"), std::string::npos) << run.out;  // the files' separation stands
  expect_written(run, "dock.mac", files);

  const std::map<int, double> rows = summary_rms(run / "dock.sum");
  ASSERT_GE(rows.size(), 10u) << read_file_text(run / "dock.sum");
  for (const std::string &name : poses) {
    ASSERT_TRUE(exists(run / name)) << name;
    const int soln = saved_solution(run / name);
    ASSERT_TRUE(rows.count(soln)) << name << " names solution " << soln;
    EXPECT_NEAR(pose_rms(run / name, run / "1AY7_complex.pdb"), rows.at(soln), 0.05) << name;
  }

  // Both molecules of the pose are in the picture, each in its chain's colour.
  const decoded png = read_png(run / "dock_best.png");
  EXPECT_EQ(png.width, 732);
  EXPECT_EQ(png.height, 532);
  EXPECT_GT(pixels(png, pale_green), 1000);
  EXPECT_GT(pixels(png, gold), 1000);
  expect_same_with_windows_line_ends(run, "dock.mac", outputs, {"-ntask", "4"}, {{"QOV_CACHE", cache}}, reduced);
  const std::string eps = read_file_text(run / "dock_best.eps");
  EXPECT_EQ(eps.compare(0, 11, "%!PS-Adobe-"), 0);
  EXPECT_NE(eps.find("EPSF"), std::string::npos);
  if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript is missing: the EPS is not rendered";
  const std::string rendered = run / "eps.png";
  const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r72 -sOutputFile='" + rendered +
                         "' '" + (run / "dock_best.eps") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(gs.c_str()), 0);
  EXPECT_GT(pixels(read_png(rendered), lit), 5000);
}
