// What the manual and the README say of the program, tried with bin/qov in a fresh folder: values
// refused where they are given, settings a docking or matching refuses at its start while a matching
// takes any positive twist count and a scan order above its search order, where files named without a
// folder are found, which files a compressed name compresses, when PostScript is one bitmap, a ligand
// with nothing to dock, a terminal run that stays in the foreground without -noexec, a refused docking
// that keeps the results before it, a log that would be the run's own output, cache files that fail
// their check, the threefold filter's warning and the clustering of a ligand without a backbone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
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
// search at the orders given, the scan's above the search's: the coefficients are made to the
// scan's order, and the log shows each stage at its order, the scan with its 64 twists and the
// search with the 100 asked for.
TEST(ManualStatements, AMatchingTakesAnyPositiveTwistCountAndAScanAboveItsSearch)
{
  temp_dir dir;
  const qov_run r = run_macro(dir, matching_pair() +
                                       "matching_main_scan 6\nmatching_main_search 4\nmatching_alpha_samples 100\n"
                                       "activate_matching\nsave_summary match.sum\nexit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("twist steps of 3.6 deg"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Calculating skin coefficients to N = 6...\n"), std::string::npos) << r.out;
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
      {"matching_search_mode 1\nmatching_main_scan 8\nmatching_main_search 6", "activate_matching",
       "Matching scan order 8 is above the search order 6.",
       "matching_search_mode 0\nmatching_main_scan 6\nmatching_main_search 12"},
  };
  std::string macro = matching_pair();
  for (const Case &c : cases) macro += std::string(c.settings) + "\n" + c.job + "\n" + c.restore + "\n";
  temp_dir dir;
  const qov_run r = run_macro(dir, macro + "memory_status\nexit\n");
  for (const Case &c : cases) EXPECT_EQ(count_of(r.out, std::string("*Error* ") + c.message), 1) << c.message << r.out;
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(count_of(r.out, "*Error* "), 5) << r.out;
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

// The manual's text with every run of white space made one space, so that a quoted message may wrap.
std::string manual_flat()
{
  const std::string html = read_file_text(std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html");
  std::string flat;
  for (char c : html) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (space && !flat.empty() && flat.back() == ' ') continue;
    flat += space ? ' ' : c;
  }
  return flat;
}

// The two cells of the manual's table of refusals: the errors and the warnings.
void refusal_cells(std::string *errors, std::string *warnings)
{
  const std::string html = manual_flat();
  const size_t table = html.find("<table id=\"refusals\">");
  const size_t split = html.find("</ul></td><td><ul>", table);
  const size_t end = html.find("</table>", split);
  *errors = table == std::string::npos || split == std::string::npos ? "" : html.substr(table, split - table);
  *warnings = split == std::string::npos ? "" : html.substr(split, end - split);
}

// The refusals of make_tm that the error list gives as examples are errors with the message it
// quotes, and make_tm with its order alone is a warning, as its row says, not an error.
TEST(ManualStatements, TheMakeTmExamplesAreTheErrorsAndTheWarningTheManualSays)
{
  struct Case {
    const char *example;  // as the manual writes it, in a <code> element
    const char *macro;
    bool error;
    const char *message;
  } cases[] = {
      {"make_tm 33 64", "make_tm 33 64\n", true, "Translation matrix order 33 is outside 1..32."},
      {"make_tm 25 200", "make_tm 25 200\n", true, "MAKE_TM: the distance must be a finite number of at most 127.9 A"},
      {"make_tm 33", "make_tm 33\n", false, "MAKE_TM: the 2nd argument (a number) is missing - command ignored."},
      {"disc_cache 0", "disc_cache 0\nmake_tm 4 2\n", true, "Cannot make integrals: Disc cache is not enabled."},
  };
  std::string errors, warnings;
  refusal_cells(&errors, &warnings);
  ASSERT_FALSE(errors.empty());
  const std::string row = manual_row("make_tm");
  const std::string readme = read_file_text(std::string(QOV_TEST_ROOT) + "/README.md");
  EXPECT_NE(readme.find("`make_tm 33 64` (an order outside 1..32)"), std::string::npos) << "the README's error list";
  EXPECT_NE(readme.find("`make_tm 33` alone only warns"), std::string::npos) << "and its warning";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.example);
    const std::string code = std::string("<code>") + c.example + "</code>";
    if (c.error) {
      EXPECT_NE(errors.find(code), std::string::npos) << "the error list names the example";
      if (std::string(c.message).back() == '.') {  // a whole message, quoted
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
      }
    } else {
      EXPECT_NE(row.find(c.message), std::string::npos) << "the row quotes the warning: " << row;
      EXPECT_EQ(errors.find(c.message), std::string::npos) << "and the error list does not";
    }
    temp_dir dir;
    const qov_run r = run_macro(dir, std::string(c.macro) + "exit\n");
    EXPECT_EQ(r.status, c.error ? 2 : 0) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* "), c.error ? 1 : 0) << r.out;
    EXPECT_EQ(count_of(r.out, std::string(c.error ? "*Error* " : "*Warning* ") + c.message), 1) << r.out;
  }
}

// The opening of the example pair, with a docking small enough for a test.
std::string example_pair(const std::string &ligand = examples + "1AY7_ligand_unbound.pdb")
{
  return "open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + ligand +
         "\ndocking_receptor_samples 12\ndocking_ligand_samples 12\ndocking_main_scan 4\ndocking_main_search 6\n";
}

// A window of 0 A docks at the start separation alone, with the one warning and hint the row quotes;
// only a window that holds just 0 A, from a start at 0 A, is refused, and then nothing is searched.
TEST(ManualStatements, ARangeOfZeroDocksAtTheStartAloneUnlessTheStartIsZero)
{
  struct Case {
    const char *hand;    // lines before the docking
    const char *window;  // the log's window line, or null for the refusal
  } cases[] = {
      {"", "Setting distance range = 24.00-24.00 A, with steps of 1.00 A\n"},
      {"molecule_separation 0\ncommit_edits\n", nullptr},
  };
  const std::string row = manual_flat().substr(manual_flat().find("<tr id=\"kw-docking_r12_range\""));
  EXPECT_NE(row.find("24.00-24.00 A"), std::string::npos) << "the row gives the example's window";
  EXPECT_NE(row.find("only a window that holds just 0 &Aring;"), std::string::npos) << row.substr(0, 2000);
  const char *one_separation[] = {
      "*Warning* The distance window holds one separation (24.00 A; its sub-steps reach 23.00-25.00 A): nothing "
      "nearer or farther was searched.",
      "To search a range of separations, set docking_r12_range to 2 or more."};
  for (const char *quote : one_separation) EXPECT_NE(row.find(quote), std::string::npos) << quote;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hand);
    temp_dir dir;
    const qov_run r = run_macro(dir, example_pair() + c.hand + "docking_r12_range 0\nactivate_docking\nexit\n");
    EXPECT_EQ(r.status, c.window ? 0 : 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* "), c.window ? 0 : 1) << r.out;
    if (c.window) {
      EXPECT_NE(r.out.find(c.window), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Saving top"), std::string::npos) << r.out;
      for (const char *quote : one_separation) EXPECT_EQ(count_of(r.out, quote), 1) << quote << "\n" << r.out;
      EXPECT_EQ(count_of(r.out, "*Warning* "), 1) << r.out;
    } else {
      EXPECT_NE(r.out.find("*Error* The distance window holds only 0 A"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Starting docking"), std::string::npos) << r.out;
    }
  }
}

// The rows of a solution table, each split into its words (the three header rules and names left out).
std::vector<std::vector<std::string>> table_rows(const std::string &text)
{
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() >= 16 && std::isdigit(static_cast<unsigned char>(words[0][0]))) rows.push_back(words);
  }
  return rows;
}

// With the disc cache a separation between whole Angstroms is made of the whole Angstroms' matrix and
// the fraction's, without it of the one matrix of the exact distance: the same pose scores the same
// at a whole separation and otherwise not, as the disc_cache row and the cache section say.
TEST(ManualStatements, TheDiscCacheChangesTheScoresBetweenWholeAngstromsOnly)
{
  const std::string html = manual_flat();
  EXPECT_NE(manual_row("disc_cache").find("exact distance"), std::string::npos);
  EXPECT_NE(html.find("scores at whole &Aring;ngstr&ouml;ms agree, those between differ"), std::string::npos);
  std::map<std::string, std::string> energy[2];  // by cache off (0) and on (1): the pose (angles, R12) to its Etotal
  for (int cache : {1, 0}) {
    temp_dir dir;
    const qov_run r = run_macro(dir, "disc_cache " + std::to_string(cache) + "\n" + example_pair() +
                                         "activate_docking\nsave_summary d.sum\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const auto &w : table_rows(read_file_text(dir / "d.sum")))
      energy[cache][w[8] + " " + w[9] + " " + w[10] + " " + w[11] + " " + w[12] + " " + w[13]] = w[3];
  }
  int whole = 0, whole_same = 0, between = 0, between_same = 0;
  for (const auto &on : energy[1]) {
    const auto off = energy[0].find(on.first);
    if (off == energy[0].end()) continue;
    const bool at_whole = on.first.size() > 3 && on.first.compare(on.first.size() - 3, 3, ".00") == 0;
    (at_whole ? whole : between)++;
    (at_whole ? whole_same : between_same) += off->second == on.second;
  }
  ASSERT_GE(whole, 10) << "poses found by both runs at whole Angstroms";
  ASSERT_GE(between, 10) << "and between them";
  EXPECT_EQ(whole_same, whole);
  EXPECT_LT(between_same * 10, between) << between_same << " of " << between << " poses between score the same";
}

// An atom of an amino acid with an alternate-location letter does not count towards the molecule's
// centre, the location kept included: marking the atoms of one residue of the example ligand moves
// its origin to another bond and the start from 23.98 A to 23.78 A, the figures the manual gives.
TEST(ManualStatements, AtomsWithAnAlternateLocationLeaveTheCentre)
{
  std::istringstream lines(read_file_text(examples + "1AY7_ligand_unbound.pdb"));
  std::string marked;
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 4, "ATOM") == 0 && line.size() > 26 && std::stoi(line.substr(22, 4)) == 10) line[16] = 'A';
    marked += line + "\n";
  }
  struct Case {
    bool marked;
    const char *start;
  } cases[] = {{false, "Using intermolecular distance R12 = 23.98 A"}, {true, "Using intermolecular distance R12 = 23.78 A"}};
  const std::string html = manual_flat();
  const size_t where = html.find("<h3 id=\"where\">");
  ASSERT_NE(where, std::string::npos);
  const std::string section = html.substr(where, html.find("<h3", where + 1) - where);
  EXPECT_NE(section.find("alternate-location letter"), std::string::npos) << section.substr(0, 1500);
  EXPECT_NE(section.find("from 23.98 to 23.78 &Aring;"), std::string::npos);
  std::string origin[2];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.marked ? "residue 10 marked A" : "as in the file");
    temp_dir dir;
    write_file_text(dir / "marked.pdb", marked);
    const qov_run r = run_macro(dir, example_pair(c.marked ? "marked.pdb" : examples + "1AY7_ligand_unbound.pdb") +
                                         "docking_main_scan 0\ndocking_main_search 4\ndocking_r12_range 0\n"
                                         "activate_docking\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.start), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ignoring alternate atom locations"), std::string::npos) << "no location was dropped";
    const size_t opened =
        r.out.find("Loaded PDB file: " + (c.marked ? std::string("marked.pdb") : examples + "1AY7_ligand_unbound.pdb"));
    ASSERT_NE(opened, std::string::npos) << r.out;
    const size_t set = r.out.find("Setting origin between", opened);
    ASSERT_NE(set, std::string::npos) << r.out;
    origin[c.marked] = r.out.substr(set, r.out.find('\n', set) - set);
  }
  EXPECT_NE(origin[0], origin[1]) << "the ligand's origin moves to another bond";
}

// Multi-docking docks the pair as opened besides one spawned pair per surface normal kept.
TEST(ManualStatements, MultiDockingDocksThePairAsOpenedBesidesOnePairPerNormal)
{
  EXPECT_NE(manual_row("macro_min_coverage").find("Docking 5 pairs of starting orientations"), std::string::npos);
  temp_dir dir;
  const qov_run r = run_macro(dir, "open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
                                       "1AY7_ligand_unbound.pdb\nmacro_min_coverage 4\nactivate_macro_model\n"
                                       "docking_receptor_samples 12\ndocking_ligand_samples 12\ndocking_main_scan 4\n"
                                       "docking_main_search 6\nactivate_docking\nexit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Calculated 4 surface normals"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Docking 5 pairs of starting orientations"), std::string::npos) << r.out;
  for (int k = 1; k <= 5; k++) {
    const std::string pair = "Docking receptor: MOL1-[" + std::to_string(k) + "] and ligand: MOL2-[" + std::to_string(k) + "]";
    EXPECT_EQ(count_of(r.out, pair), 1) << pair;
  }
}

// Matching in mode 4 fits the ligand's expansion onto the receptor's once: no search, one solution,
// its energies and separation 0.
TEST(ManualStatements, TheOnePoseMatchingFitsOnceAndScoresNothing)
{
  const std::string row = manual_row("matching_search_mode");
  EXPECT_NE(row.find("searches nothing and scores nothing"), std::string::npos) << row;
  EXPECT_NE(row.find("energies 0"), std::string::npos) << row;
  temp_dir dir;
  const qov_run r = run_macro(dir, matching_pair() + "matching_search_mode 4\nactivate_matching\nsave_summary m.sum\nexit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Starting matching search"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "\nRot = ["), 1) << r.out;
  const auto rows = table_rows(read_file_text(dir / "m.sum"));
  ASSERT_EQ(rows.size(), 1u) << read_file_text(dir / "m.sum");
  for (int k : {3, 4, 5, 6, 7}) EXPECT_EQ(std::stod(rows[0][k]), 0.0) << "column " << k;
  EXPECT_EQ(std::stod(rows[0][13]), 0.0) << "the separation";
}

// The atom coordinates of a PDB file, one block per TER record.
std::vector<std::vector<std::array<double, 3>>> pdb_blocks(const std::string &text)
{
  std::vector<std::vector<std::array<double, 3>>> blocks(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if ((line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0) && line.size() >= 54)
      blocks.back().push_back({std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
    else if (line.compare(0, 3, "TER") == 0 && !blocks.back().empty())
      blocks.emplace_back();
  }
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

double distance(const std::array<double, 3> &a, const std::array<double, 3> &b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A monomer docked with itself under threefold_hack: each saved pose holds a third block after the
// receptor and the docked ligand, the receptor moved by the pose taken backwards. If the pose T puts
// the ligand (the monomer) at T(x), the third copy is T^-1(x), so the distance between atom i of the
// receptor and atom j of the third copy equals that between atom i of the ligand and atom j of the
// receptor, for every i and j.
TEST(ManualStatements, ThreefoldPosesSaveTheThirdCopyOfTheRing)
{
  const std::string row = manual_row("threefold_hack");
  EXPECT_NE(row.find("the same PDB file opened as receptor and ligand"), std::string::npos) << row;
  EXPECT_NE(row.find("Threefold receptor coordinates"), std::string::npos) << row;
  const std::string monomer = examples + "1AY7_ligand_unbound.pdb";
  temp_dir dir;
  const qov_run r = run_macro(dir, "open_receptor " + monomer + "\nopen_ligand " + monomer +
                                       "\nthreefold_hack 1\ndocking_receptor_samples 60\ndocking_ligand_samples 60\n"
                                       "docking_main_scan 6\ndocking_main_search 8\nactivate_docking\n"
                                       "save_range 1 2 . ring pdb\nexit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Threefold symmetry checks: pass = "), std::string::npos) << r.out;
  for (const char *name : {"ring0001.pdb", "ring0002.pdb"}) {
    SCOPED_TRACE(name);
    const std::string text = read_file_text(dir / name);
    EXPECT_EQ(count_of(text, "REMARK    Threefold receptor coordinates..."), 1) << text.substr(0, 600);
    const auto blocks = pdb_blocks(text);
    ASSERT_EQ(blocks.size(), 3u);
    const auto &receptor = blocks[0], &ligand = blocks[1], &third = blocks[2];
    ASSERT_EQ(ligand.size(), receptor.size());
    ASSERT_EQ(third.size(), receptor.size());
    double worst = 0.0, farthest = 0.0;
    for (size_t i = 0; i < receptor.size(); i += 7)
      for (size_t j = 0; j < receptor.size(); j += 11) {
        worst = std::max(worst, std::fabs(distance(receptor[i], third[j]) - distance(ligand[i], receptor[j])));
        farthest = std::max(farthest, distance(receptor[i], third[j]));
      }
    EXPECT_LT(worst, 0.01) << "the third block is the receptor moved by the pose taken backwards";
    EXPECT_GT(farthest, 20.0) << "and lies apart from the receptor";
  }
}

// A docking refused for its settings before anything is computed keeps the results held before:
// the summary saved after it is the one saved before, and a solution can still be shown.
TEST(ManualStatements, ARefusedDockingKeepsTheResultsHeldBefore)
{
  EXPECT_NE(manual_row("activate_docking").find("keeps the results held before"), std::string::npos);
  temp_dir dir;
  const qov_run r = run_macro(dir, example_pair() +
                                       "activate_docking\nsave_summary before.sum\ndocking_main_scan 33\n"
                                       "activate_docking\nsave_summary after.sum\nview_docking_solution 1\nexit\n");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(count_of(r.out, "*Error* "), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "*Error* Docking scan order 33 is outside 0..32."), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "Starting docking scan"), 1) << "the refused docking starts nothing";
  const std::string before = read_file_text(dir / "before.sum");
  ASSERT_GE(table_rows(before).size(), 2u) << before;
  EXPECT_EQ(read_file_text(dir / "after.sum"), before);
}

// A log file that is the run's own standard output or error is kept as the run writes it, never
// replaced by the log: the error names which, the run goes on without a log and ends with status 2.
TEST(ManualStatements, ALogFileThatIsTheRunsOwnOutputIsRefused)
{
  const std::string html = manual_flat();
  EXPECT_NE(html.find("is kept: it is this run's own standard output - session logging is off."), std::string::npos);
  struct Case {
    const char *redirect, *which;
  } cases[] = {
      {">run.log 2>err.txt", "standard output"},
      {">out.txt 2>run.log", "standard error"},
      {">run.log 2>&1", "standard output and standard error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.redirect);
    temp_dir dir;
    write_file_text(dir / "run.mac", "memory_status\nexit\n");
    program_run run;
    run.args = {"/bin/sh", "-c", std::string("exec \"$0\" -noexec -l run.log -e run.mac ") + c.redirect, QOV_TEST_BIN};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", dir.path}};
    run.unset_env = {"QOV_LOG", "QOV_STARTUP", "QOV_CPUS"};
    run.cwd = dir.path;
    run.stdout_path = dir / "shell.txt";
    const int status = run_program(run);
    const std::string log = read_file_text(dir / "run.log") + read_file_text(dir / "out.txt");  // the messages
    EXPECT_EQ(status, 2) << log;
    EXPECT_EQ(count_of(log, std::string("*Error* Log file run.log is kept: it is this run's own ") + c.which +
                                " - session logging is off."),
              1)
        << log;
    EXPECT_NE(log.find("Memory high water mark"), std::string::npos) << "the run goes on: " << log;
  }
}

// Matrix files end in a 40-byte check record after their 4-byte values, the rotation table in an
// fnv1a64 line. A file cut short, changed or holding another matrix is recomputed with the warning
// the cache section quotes, the run's status stays 0, and the poses and scores stay the same, as
// they are once the cache is whole again.
TEST(ManualStatements, CacheFilesThatFailTheirCheckAreRecomputedWithAWarning)
{
  const std::string html = manual_flat();
  const std::string macro = example_pair() + "docking_r12_range 0\nactivate_docking\nsave_summary d.sum\nexit\n";
  temp_dir dir;
  const qov_run cold = run_macro(dir, macro);
  ASSERT_EQ(cold.status, 0) << cold.out;
  const std::string cache = dir / "cache";
  for (const char *name : {"qov_h_23.dat", "qov_h_24.dat", "qov_h_p50.dat"}) {
    struct stat st;
    ASSERT_EQ(stat((cache + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(st.st_size > 40 && (st.st_size - 40) % 4 == 0) << name << " holds " << st.st_size << " bytes";
  }
  const std::string table = read_file_text(cache + "/qov_wigner.asc");
  const size_t check = table.rfind("fnv1a64 ");
  ASSERT_NE(check, std::string::npos);
  EXPECT_EQ(table.size() - check, 25u) << table.substr(check);
  EXPECT_EQ(table.find_first_not_of("0123456789abcdef", check + 8), table.size() - 1) << table.substr(check);

  struct Case {
    const char *file, *damage, *warning;
  } cases[] = {
      {"qov_h_24.dat", "truncate -s -1", "has no sound check record (damaged, or written by an earlier version)"},
      {"qov_wigner.asc", "sed -i 3s/0/1/", "fails its checksum"},
      {"qov_h_p50.dat", "cp qov_h_23.dat", "holds the matrix of another basis, order or distance"},
  };
  std::string damage;
  for (const Case &c : cases) damage += std::string(c.damage) + " " + c.file + " && ";
  program_run sh;
  sh.args = {"/bin/sh", "-c", damage + "true"};
  sh.cwd = cache;
  sh.stdout_path = dir / "sh.txt";
  ASSERT_EQ(run_program(sh), 0) << read_file_text(dir / "sh.txt");
  const std::string cold_sum = read_file_text(dir / "d.sum");
  const qov_run warm = run_macro(dir, macro);
  EXPECT_EQ(warm.status, 0) << warm.out;
  for (const Case &c : cases) {
    const std::string line = "*Warning* Cache file " + cache + "/" + c.file + " " + c.warning + ": recomputing it.";
    EXPECT_EQ(count_of(warm.out, line), 1) << line << "\n" << warm.out;
    EXPECT_NE(html.find(std::string("Cache file <i>F</i> ") + c.warning + ": recomputing it."), std::string::npos)
        << c.warning;
  }
  EXPECT_EQ(read_file_text(dir / "d.sum"), cold_sum);
  const qov_run whole = run_macro(dir, macro);
  EXPECT_EQ(whole.out.find("*Warning* Cache file"), std::string::npos) << whole.out;
  EXPECT_EQ(read_file_text(dir / "d.sum"), cold_sum);
}

// Under threefold_hack a ligand that is not the receptor in the same frame is docked with the one
// warning the row quotes for the example pair.
TEST(ManualStatements, ThreefoldWarnsWhenTheLigandIsNotTheReceptor)
{
  const std::string row = manual_row("threefold_hack");
  const std::string quote =
      "*Warning* The threefold filter needs the ligand to be the receptor in the same frame, but the ligand has 876 "
      "atoms in use and the receptor 909: kept poses need not be three-fold and saved third copies will be misplaced.";
  EXPECT_NE(row.find(quote), std::string::npos) << row;
  temp_dir dir;
  const qov_run r = run_macro(dir, example_pair() + "threefold_hack 1\ndocking_r12_range 4\nactivate_docking\nexit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, quote), 1) << r.out;
  EXPECT_NE(r.out.find("Threefold symmetry checks: pass = "), std::string::npos) << r.out;
}

// A ligand of hetero groups only, with no CA, C1* or backbone atom, is clustered by every atom it has
// in use, and the log says so, with their count, just before the clustering's line.
TEST(ManualStatements, ALigandWithoutBackboneIsClusteredByAllItsAtoms)
{
  const std::string said = "The ligand has no CA, C1* or backbone atom: clustering compares its poses by its ";
  EXPECT_NE(manual_row("docking_cluster_threshold").find(said + "N atoms in use."), std::string::npos);
  // The example ligand's first twelve residues as one hetero group, its backbone atoms renamed.
  const std::map<std::string, std::string> renamed = {{" N  ", " NX "}, {" CA ", " CX "}, {" C  ", " CY "}, {" O  ", " OY "}};
  std::istringstream in(read_file_text(examples + "1AY7_ligand_unbound.pdb"));
  std::string het;
  int atoms = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 4, "ATOM") != 0 || std::stoi(line.substr(22, 4)) > 12) continue;
    const auto name = renamed.find(line.substr(12, 4));
    het += "HETATM" + line.substr(6, 6) + (name == renamed.end() ? line.substr(12, 4) : name->second) +
           line.substr(16, 1) + "LIG" + line.substr(20) + "\n";
    atoms++;
  }
  temp_dir dir;
  write_file_text(dir / "het.pdb", het + "END\n");
  const qov_run r = run_macro(dir, example_pair(dir / "het.pdb") + "docking_r12_range 4\nactivate_docking\nexit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_GT(atoms, 50);
  const std::string line = said + std::to_string(atoms) + " atoms in use.\nClustering found ";
  EXPECT_EQ(count_of(r.out, line), 1) << line << "\n" << r.out;
}

}  // namespace
