// What the manual and the README say of the program, tried with bin/qov in a fresh folder: values
// refused where they are given, settings a docking or matching refuses at its start while a matching
// takes any positive twist count and a scan order above its search order, where files named without a
// folder are found, which files a compressed name compresses, when PostScript is one bitmap, a ligand
// with nothing to dock, and a terminal run that stays in the foreground without -noexec.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/count_of.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";

struct qov_run {
  int status;
  std::string out;
};

// A batch run of bin/qov in `dir` (-noexec, standard input /dev/null) on the macro text given, with a
// translation-matrix cache of its own and none of the search folders set unless `env` sets them.
qov_run run_macro(const temp_dir &dir, const std::string &macro, std::map<std::string, std::string> env = {})
{
  mkdir((dir / "cache").c_str(), 0755);
  write_file_text(dir / "run.mac", macro);
  program_run run;
  run.args = {QOV_TEST_BIN, "-noexec", "-e", "run.mac"};
  run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", dir / "cache"}};
  for (const auto &kv : env) run.set_env[kv.first] = kv.second;
  run.unset_env = {"QOV_LOG", "QOV_PDB", "QOV_COLOURS", "QOV_MACROS", "QOV_DATA", "QOV_STARTUP", "QOV_CPUS"};
  run.cwd = dir.path;
  run.stdout_path = dir / "out.txt";
  const int status = run_program(run);
  return {status, read_file_text(dir / "out.txt")};
}

std::string upper(std::string s)
{
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The reference row of a keyword in the manual, or empty.
std::string manual_row(const std::string &keyword)
{
  const std::string html = read_file_text(std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html");
  const size_t from = html.find("<tr id=\"kw-" + keyword + "\"");
  if (from == std::string::npos) return "";
  return html.substr(from, html.find("</tr>", from) - from);
}

// Values refused where they are given: a decimal for the distance windows, which the manual's rows
// give as whole numbers, is an error; a softness or an orthographic width that is not above 0 is
// refused with a warning. Each is named, nothing else is reported, and the run goes on to its end.
TEST(ManualStatements, ValuesTheRowsRefuseAreRefusedWhereGiven)
{
  struct Case {
    const char *keyword, *value;
    bool error;
  } cases[] = {
      {"docking_r12_range", "40.5", true}, {"matching_r12_range", "40.5", true}, {"r12_range", "40.5", true},
      {"r12_samples", "40.5", true},       {"mesh_softness", "0", false},       {"mesh_softness", "-1", false},
      {"ortho_width", "0", false},         {"ortho_width", "-2", false},
  };
  std::string macro;
  for (const Case &c : cases) {
    macro += std::string(c.keyword) + " " + c.value + "\n";
    if (c.error) {
      EXPECT_NE(manual_row(c.keyword).find("whole"), std::string::npos) << c.keyword << ": the row names whole numbers";
      macro += std::string(c.keyword) + " 40\n";  // a whole number is taken
    } else {
      EXPECT_NE(manual_row(c.keyword).find("refused with a warning"), std::string::npos) << c.keyword;
    }
  }
  temp_dir dir;
  const qov_run r = run_macro(dir, macro + "memory_status\nexit\n");
  int errors = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + c.value);
    const std::string named = upper(c.keyword) + ": ";
    if (c.error) {
      errors++;
      EXPECT_EQ(count_of(r.out, "*Error* " + named + c.value + " is not a whole number"), 1) << r.out;
    } else {
      const size_t at = r.out.find("*Warning* " + named);
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_NE(r.out.find("command ignored", at), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(count_of(r.out, "*Error* "), errors) << r.out;
  EXPECT_EQ(count_of(r.out, "*Warning* "), 4) << r.out;
  EXPECT_NE(r.out.find("Memory high water mark"), std::string::npos) << "the lines after the refusals run";
  EXPECT_NE(r.out.find(std::to_string(errors) + " errors were reported.\n"), std::string::npos) << r.out;
}

// The opening of a small matching of the example ligand with itself.
std::string matching_pair()
{
  const std::string ligand = examples + "1AY7_ligand_unbound.pdb";
  return "open_receptor " + ligand + "\nopen_ligand " + ligand +
         "\nmatching_receptor_samples 12\nmatching_ligand_samples 12\nmatching_r12_range 2\n";
}

// A matching uses a twist count outside 64, 128 and 256 as given, and runs its scan and then its
// search at the orders given, the scan's above the search's: the log shows each stage at its order,
// the scan with its 64 twists and the search with the 100 asked for.
TEST(ManualStatements, AMatchingTakesAnyPositiveTwistCountAndAScanAboveItsSearch)
{
  temp_dir dir;
  const qov_run r = run_macro(dir, matching_pair() +
                                       "matching_main_scan 6\nmatching_main_search 4\nmatching_alpha_samples 100\n"
                                       "activate_matching\nsave_summary match.sum\nexit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("twist steps of 3.6 deg"), std::string::npos) << r.out;
  const size_t scan = r.out.find("Starting matching search with N=6, Nalpha=64/64.");
  const size_t search = r.out.find("Starting matching search with N=4, Nalpha=100/100.");
  ASSERT_NE(scan, std::string::npos) << r.out;
  ASSERT_NE(search, std::string::npos) << r.out;
  EXPECT_LT(scan, search);
  EXPECT_GT(read_file_text(dir / "match.sum").size(), 0u);
}

// Settings the error list says refuse a docking or a matching at its start: each activation is an
// error with the message quoted, nothing is searched, and the macro goes on to the next.
TEST(ManualStatements, SettingsRefusedAtTheStartAreErrorsAndTheMacroGoesOn)
{
  struct Case {
    const char *settings, *job, *message, *restore;
  } cases[] = {
      {"matching_alpha_samples 0", "activate_matching", "The twist sample count must be positive (0).",
       "matching_alpha_samples 128"},
      {"matching_alpha_samples -5", "activate_matching", "The twist sample count must be positive (-5).",
       "matching_alpha_samples 128"},
      {"matching_alpha_samples 100000", "activate_matching", "Too many twist samples (100000).",
       "matching_alpha_samples 128"},
      {"docking_main_scan 14\ndocking_main_search 12", "activate_docking",
       "Docking scan order 14 is above the search order 12.", "docking_main_scan 16\ndocking_main_search 25"},
  };
  std::string macro = matching_pair();
  for (const Case &c : cases) macro += std::string(c.settings) + "\n" + c.job + "\n" + c.restore + "\n";
  temp_dir dir;
  const qov_run r = run_macro(dir, macro + "memory_status\nexit\n");
  for (const Case &c : cases) EXPECT_EQ(count_of(r.out, std::string("*Error* ") + c.message), 1) << c.message << r.out;
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(count_of(r.out, "*Error* "), 4) << r.out;
  EXPECT_EQ(r.out.find("Starting matching search"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Starting docking"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Memory high water mark"), std::string::npos) << "the macro goes on";
}

// A PDB or colour file named without a folder and not in the current folder is found in QOV_PDB or
// QOV_COLOURS, else in the installation's examples/; a name with a folder is used as given. Each
// failed lookup is an error, and only those are.
TEST(ManualStatements, FilesNamedWithoutAFolderAreFoundInTheirFolderThenInExamples)
{
  temp_dir dir;
  mkdir((dir / "pdbs").c_str(), 0755);
  mkdir((dir / "colours").c_str(), 0755);
  write_file_text(dir / "pdbs/mine.pdb", read_file_text(examples + "1AY7_ligand_unbound.pdb"));
  write_file_text(dir / "colours/mine.col", read_file_text(examples + "interface.col"));
  const std::string lookups =
      "open_receptor 1AY7_ligand_unbound.pdb\n"     // examples/
      "open_ligand mine.pdb\n"                      // QOV_PDB only
      "open_complex sub/1AY7_complex.pdb\n"         // a folder: as given, never found
      "set_colour_file interface.col\nmolecule_colour_id -3\n"  // examples/
      "set_colour_file mine.col\nmolecule_colour_id -3\n"       // QOV_COLOURS only
      "exit\n";
  struct Case {
    bool folders_set;
    int errors;
  } cases[] = {{false, 3}, {true, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folders_set ? "QOV_PDB and QOV_COLOURS set" : "neither set");
    std::map<std::string, std::string> env;
    if (c.folders_set) env = {{"QOV_PDB", dir / "pdbs"}, {"QOV_COLOURS", dir / "colours"}};
    const qov_run r = run_macro(dir, lookups, env);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* "), c.errors) << r.out;
    EXPECT_NE(r.out.find("Opened PDB file: " + examples + "1AY7_ligand_unbound.pdb"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "Opened PDB file: " + dir.path + "/pdbs/mine.pdb"), c.folders_set ? 1 : 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Failed to open PDB file: mine.pdb"), c.folders_set ? 0 : 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Failed to open PDB file: sub/1AY7_complex.pdb"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Failed to open Colour File: mine.col"), c.folders_set ? 0 : 1) << r.out;
    EXPECT_EQ(r.out.find("Failed to open Colour File: interface.col"), std::string::npos) << r.out;
  }
}

// Under a name ending in .gz or .bz2 every file is written compressed but PNG and JPEG pictures,
// which are written plain: each file's first bytes say what it is.
TEST(ManualStatements, OnlyPngAndJpegPicturesStayPlainUnderACompressedName)
{
  struct Case {
    const char *command, *file, *magic;
  } cases[] = {
      {"save_receptor", "r.pdb.gz", "\x1f\x8b"},   {"save_both", "b.pdb.bz2", "BZh"},
      {"print_eps", "e.eps.gz", "\x1f\x8b"},       {"print_ps", "p.ps.gz", "\x1f\x8b"},
      {"print_png", "p.png.gz", "\x89PNG\r\n"},    {"print_jpeg", "p.jpg.gz", "\xff\xd8\xff"},
  };
  std::string macro = "resize_window 120 90\nopen_receptor " + examples + "1AY7_ligand_unbound.pdb\n";
  for (const Case &c : cases) macro += std::string(c.command) + " " + c.file + "\n";
  temp_dir dir;
  const qov_run r = run_macro(dir, macro + "exit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const Case &c : cases) {
    const std::string bytes = read_file_text(dir / c.file);
    EXPECT_EQ(bytes.compare(0, std::string(c.magic).size(), c.magic), 0) << c.file;
  }
}

// The hexadecimal digits of the PostScript bitmap in a picture file, or -1 when it holds none.
long bitmap_digits(const std::string &ps)
{
  const size_t at = ps.find("false 3 colorimage");
  if (at == std::string::npos) return -1;
  long digits = 0;
  for (size_t p = ps.find('\n', at) + 1; p < ps.size() && (std::isxdigit(static_cast<unsigned char>(ps[p])) || ps[p] == '\n'); p++)
    if (ps[p] != '\n') digits++;
  return digits;
}

// PostScript and EPS pictures are one bitmap of the view, pixel for pixel, while solid models,
// cartoons or a solid surface are shown, and the scene's lines otherwise.
TEST(ManualStatements, PostScriptIsOneBitmapWhileSolidModelsCartoonsOrASurfaceShow)
{
  struct Case {
    const char *shown;  // the display switched on for the picture, or none
    bool bitmap;
  } cases[] = {{"", false}, {"model_display", true}, {"display_cartoon", true}, {"mesh_display", true}};
  const int width = 120, height = 90;
  std::string macro = "resize_window " + std::to_string(width) + " " + std::to_string(height) + "\nopen_receptor " +
                      examples + "1AY7_ligand_unbound.pdb\n";
  for (const Case &c : cases) {
    const std::string name = *c.shown ? c.shown : "wireframe";
    if (*c.shown) macro += std::string(c.shown) + " 1\n";
    macro += "print_eps " + name + ".eps\n";
    if (*c.shown) macro += std::string(c.shown) + " 0\n";
  }
  temp_dir dir;
  const std::string bin = QOV_TEST_BIN;
  const qov_run r = run_macro(dir, macro + "exit\n", {{"QOV_STRIDE", bin.substr(0, bin.rfind('/')) + "/stride"}});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const Case &c : cases) {
    const std::string name = *c.shown ? c.shown : "wireframe";
    SCOPED_TRACE(name);
    const std::string eps = read_file_text(dir / (name + ".eps"));
    ASSERT_FALSE(eps.empty());
    EXPECT_EQ(bitmap_digits(eps), c.bitmap ? 6L * width * height : -1L);
  }
}

// A lone ligand with nothing to dock (waters only, which docking leaves out unless enable_solvent 1)
// is an error and nothing is docked; the same waters, enabled, dock.
TEST(ManualStatements, ALoneLigandWithNothingToDockIsAnError)
{
  const std::string source = "/usr/share/freesasa/test-data/1ubq.pdb";
  std::istringstream lines(read_file_text(source));
  std::string waters;
  int count = 0;
  for (std::string line; std::getline(lines, line) && count < 30;) {
    if (line.compare(0, 6, "HETATM") != 0 || line.find("HOH") == std::string::npos) continue;
    waters += line + "\n";
    count++;
  }
  if (count < 30) GTEST_SKIP() << source << " missing or without 30 waters";
  temp_dir dir;
  write_file_text(dir / "waters.pdb", waters);
  const std::string dock = "open_receptor " + examples +
                           "1AY7_receptor_unbound.pdb\nopen_ligand waters.pdb\ndocking_main_scan 4\n"
                           "docking_main_search 6\ndocking_receptor_samples 12\ndocking_ligand_samples 12\n";
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "waters enabled" : "waters left out");
    const qov_run r = run_macro(dir, dock + (enabled ? "enable_solvent 1\n" : "") + "activate_docking\nexit\n");
    EXPECT_EQ(r.status, enabled ? 0 : 2) << r.out;
    EXPECT_EQ(r.out.find("*Error* ") != std::string::npos, !enabled) << r.out;
    EXPECT_EQ(r.out.find("Starting docking") != std::string::npos, enabled) << r.out;
  }
}

// Without -noexec, a run whose standard output is a terminal stays in the foreground: the process
// started ends only once the macro's last file is written, and the run stops in order.
TEST(ManualStatements, ATerminalRunStaysInTheForegroundWithoutNoexec)
{
  temp_dir dir;
  mkdir((dir / "cache").c_str(), 0755);
  write_file_text(dir / "run.mac", "open_receptor " + examples + "1AY7_ligand_unbound.pdb\nsave_receptor done.pdb\nexit\n");
  int master = -1;
  fflush(nullptr);
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    setenv("QOV_CACHE", (dir / "cache").c_str(), 1);
    unsetenv("QOV_LOG");
    execl(QOV_TEST_BIN, QOV_TEST_BIN, "-e", "run.mac", (char *)nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string screen;
  int status = -1;
  bool written_at_end = false, closed = false;
  const auto start = std::chrono::steady_clock::now();
  char buffer[4096];
  for (;;) {
    // The output is read as it comes, so that the run never waits on a full terminal.
    struct pollfd p = {master, POLLIN, 0};
    const bool ready = !closed && poll(&p, 1, 100) > 0;
    if (ready) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) screen.append(buffer, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) closed = true;  // every holder of the terminal has closed it
    }
    int wait_status = 0;
    if (status < 0 && waitpid(pid, &wait_status, WNOHANG) == pid) {
      status = exit_code_of(wait_status);
      written_at_end = access((dir / "done.pdb").c_str(), F_OK) == 0;
    }
    if (status >= 0 && (closed || !ready)) break;
    if (closed) usleep(10000);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      FAIL() << "the run did not end within 120 s:\n" << screen;
    }
  }
  close(master);
  EXPECT_EQ(status, 0) << screen;
  EXPECT_TRUE(written_at_end) << "the process started ended before its run:\n" << screen;
  EXPECT_NE(screen.find("Qov stopping"), std::string::npos) << screen;
}

}  // namespace
