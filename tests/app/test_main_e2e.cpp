// The program as a user runs it: usage text, run modes, the log file, QOV_ROOT and PATH, and the
// disc cache directory.  Each run is the real bin/qov in a fresh working directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "app/qov_main.h"
#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "tests/runtime/child_run.h"

static const std::string dashes78(78, '-');

static const char usage_text[] =
    "\nUsage: qov [-options] [pdbfile(s)]\n\n"
    "The options may be a combination of:\n\n"
    " -v#           (ignored: kept for old scripts, there is one version)\n"
    " -ncpu n       (where n is the number of CPUs to use)\n"
    " -nice n       (runs at lower priority: n a \"nice\" value)\n"
    " -noexec       (don't put a batch run in the background)\n"
    " -gui          (force GUI mode even when stdin is not a terminal)\n"
    " -stereo       (request a stereographic window - the default)\n"
    " -s            (same as -stereo)\n"
    " -nostereo     (request a non-stereographic window)\n"
    " -nos          (same as -nostereo)\n"
    " -messages     (write messages to a separate window - the default)\n"
    " -nomessages   (write messages to standard output, not separate window)\n"
    " -stdout       (same as -nomessages)\n"
    " -kill         (ignored: kept for old scripts, it stops nothing)\n"
    " -log logfile  (or -l, write log of entire session to file)\n"
    " -l   logfile  (same as -log)\n"
    " -pdb pdbfiles (load up to 3 PDB files to be displayed)\n"
    " -browse       (same as -pdb, but forces interactive mode for browser)\n"
    " -noligand     (treat two PDB files as receptor + complex)\n"
    " -2            (short form of -noligand: superposes two molecules)\n"
    " -pos          (move a far ligand, or one overlapping the receptor, beside it - the default)\n"
    " -nopos        (dont mess with ligand coordinates)\n"
    " -e macfile(s) (execute up to 3 macro files; \"-\" among them reads stdin)\n\n"
    "Examples: qov r.pdb l.pdb c.pdb -e docking_job.mac -l docking_job.log\n"
    "          qov -2 r.pdb c.pdb\n"
    "          qov -options <job.mac >job.log\n\n"
    "If stdin and stdout are not terminal devices, Qov runs in the background\n"
    "(unless -noexec); without -e, batch and terminal runs read commands from stdin.\n"
    "\n"
    "To stop a job or a run: Ctrl-C twice within 0.2 s in its terminal; Abort in\n"
    "the window's progress panel; or \"kill\" and its process id in another window.\n"
    "\n\n";

struct qov_run {
  int status;
  std::string out;
};

// Runs bin/qov with these arguments in `dir`, standard input from /dev/null.  QOV_ROOT is the
// repository unless the caller changes it.
static qov_run run_qov(const temp_dir &dir, std::vector<std::string> args,
                       std::map<std::string, std::string> env = {},
                       std::vector<std::string> unset = {}, int umask_value = -1)
{
  program_run run;
  run.args = {QOV_TEST_BIN};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}};
  for (const auto &kv : env) run.set_env[kv.first] = kv.second;
  for (const auto &name : unset) run.set_env.erase(name);
  run.unset_env = unset;
  run.unset_env.push_back("QOV_LOG");
  run.unset_env.push_back("QOV_CACHE");
  run.cwd = dir.path;
  run.stdout_path = dir / "out.txt";
  run.umask_value = umask_value;
  int status = run_program(run);
  return {status, read_file_text(dir / "out.txt")};
}

// The run's output ends with the orderly stop of a batch run, and the count of the errors its
// commands reported when there were any.
static void expect_orderly_stop(const std::string &out, int errors = 0)
{
  static const std::regex stop(
      "[\\s\\S]*\nMax application memory used: [0-9]+\\.[0-9]{2} MB virtual \\+ [0-9]+\\.[0-9]{2} "
      "KB shared\\.\n\nQov stopping: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}\n([^\n]*\n)?");
  EXPECT_TRUE(std::regex_match(out, stop)) << out;
  const size_t end = out.size() < 2 ? 0 : out.rfind('\n', out.size() - 2);
  const std::string last = end == std::string::npos ? out : out.substr(end + 1);
  if (errors == 0) {
    EXPECT_EQ(last.rfind("Qov stopping: ", 0), 0u) << out;
  } else {
    EXPECT_EQ(last, errors == 1 ? "1 error was reported.\n" : std::to_string(errors) + " errors were reported.\n")
        << out;
  }
  EXPECT_EQ(count_of(out, "was reported.") + count_of(out, "were reported."), errors > 0 ? 1 : 0) << out;
  EXPECT_EQ(count_of(out, "Max application memory used"), 1);
  EXPECT_EQ(count_of(out, "Qov stopping"), 1);
}

TEST(CommandLine, HelpAndAMissingFileNamePrintTheUsageAndExitOne)
{
  const std::vector<std::vector<std::string>> cases = {
      {"-help"}, {"help"}, {"-HeLp"}, {"HELP"},      {"-e"},           {"-pdb"},
      {"-log"},  {"-l"},   {"r.pdb", "-e"}, {"-noexec", "-l"}, {"-nopos", "-help", "-l", "x"},
  };
  temp_dir dir;
  for (const auto &args : cases) {
    SCOPED_TRACE(args.back());
    qov_run r = run_qov(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage_text);
  }
}

TEST(CommandLine, UnknownWordsAreSkipped)
{
  temp_dir dir;
  qov_run r = run_qov(dir, {"--help", "-kill", "-v3", "-noexec"});
  EXPECT_EQ(r.status, 0);
  expect_orderly_stop(r.out);
  EXPECT_EQ(r.out.find("Usage"), std::string::npos);
}

// ---- The manual's command line and exit statuses -----------------------------------------------

static std::string manual_text()
{
  return read_file_text(std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html");
}

// The part of the manual from the element with this id to the end of the element named `until`
// that follows it.
static std::string manual_part(const std::string &html, const std::string &id, const std::string &until)
{
  const size_t from = html.find("id=\"" + id + "\"");
  if (from == std::string::npos) return "";
  const size_t to = html.find(until, from);
  return html.substr(from, to == std::string::npos ? std::string::npos : to + until.size() - from);
}

// The words in <code> elements of a text that begin with '-'.
static std::set<std::string> coded_options(const std::string &text)
{
  std::set<std::string> out;
  static const std::regex code("<code>(-[a-z0-9#]+)</code>");
  for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

// The usage text of -help and the manual's option table name the same options: every option of the
// table is in the usage text or among those the manual says the list leaves out, and no option is both;
// an option the usage text calls ignored is one the manual's row calls ignored.
TEST(CommandLine, HelpListsTheManualsOptionsLessThoseItSaysAreLeftOut)
{
  std::set<std::string> usage;
  std::map<std::string, std::string> usage_line;
  std::istringstream lines(usage_text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 2, " -") != 0) continue;
    const std::string option = line.substr(1, line.find(' ', 1) - 1);
    usage.insert(option);
    usage_line[option] = line;
  }
  EXPECT_GE(usage.size(), 20u);
  const std::string html = manual_text();
  const std::string section = manual_part(html, "cmdline", "</table>");
  ASSERT_FALSE(section.empty());
  std::map<std::string, std::string> rows;  // option -> its row
  static const std::regex row("<tr><td>([^\\n]*?)</td><td>([\\s\\S]*?)</td></tr>");
  for (std::sregex_iterator it(section.begin(), section.end(), row), end; it != end; ++it)
    for (const std::string &option : coded_options((*it)[1])) rows[option] = (*it)[2];
  const std::set<std::string> left_out = coded_options(manual_part(html, "help-leaves-out", "</span>"));
  EXPECT_EQ(left_out, (std::set<std::string>{"-help", "-ntask", "-browser"}));
  std::set<std::string> both;
  for (const std::string &o : usage) {
    EXPECT_EQ(rows.count(o), 1u) << o << " is in the usage text but has no row in the manual";
    if (left_out.count(o)) both.insert(o);
  }
  EXPECT_TRUE(both.empty()) << *both.begin() << " is listed and said to be left out";
  for (const auto &r : rows)
    EXPECT_TRUE(usage.count(r.first) || left_out.count(r.first))
        << r.first << " is in neither the usage text nor the list of those left out";
  for (const auto &u : usage_line) {
    if (u.second.find("(ignored") == std::string::npos) continue;
    EXPECT_NE(rows[u.first].find("ignored"), std::string::npos) << u.first;
  }
}

// Each exit status the manual's table gives is the one the program ends with in a run of the kind its
// row names.
TEST(RunModes, ExitStatusesAreThoseOfTheManualsTable)
{
  const std::string table = manual_part(manual_text(), "exit-status", "</table>");
  std::map<int, std::string> rows;
  static const std::regex row("<tr><td>([0-9])</td><td>([\\s\\S]*?)</td></tr>");
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it)
    rows[std::stoi((*it)[1])] = (*it)[2];
  ASSERT_EQ(rows.size(), 3u) << table;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *row_names;  // what the row of that status says of such a run
  } cases[] = {
      {{"-noexec"}, 0, "orderly stop"},
      {{"-noexec", "-e", "missing.mac"}, 2, "reported errors"},
      {{"-help"}, 1, "<code>qov -help</code>"},
      {{"-noexec", "-e"}, 1, "<code>-e</code>"},
      {{"-noexec", "-log"}, 1, "<code>-log</code>"},
  };
  temp_dir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    qov_run r = run_qov(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(rows[c.status].find(c.row_names), std::string::npos) << rows[c.status];
  }
}

// The manual's account of where a docking searches, tried on the example pair: the log lines it quotes
// are those of the pair as opened, a separation set by hand is the start only once commit_edits keeps
// it, and the window it names for 60 A is the one searched.
TEST(ManualExamples, ADockingStartsFromTheSeparationKeptAsTheManualSays)
{
  const std::string where = manual_part(manual_text(), "where", "<h3");
  ASSERT_FALSE(where.empty());
  const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
  struct Case {
    const char *hand;                   // lines before the docking
    const char *start, *window;         // the log's lines
  } cases[] = {
      {"", "Using intermolecular distance R12 = 23.98 A, rounded to 24.00 A\n",
       "Setting distance range = 4.00-44.00 A, with steps of 1.00 A\n"},
      {"molecule_separation 60\n", "Using intermolecular distance R12 = 23.98 A, rounded to 24.00 A\n",
       "Setting distance range = 4.00-44.00 A, with steps of 1.00 A\n"},
      {"molecule_separation 60\ncommit_edits\n", "Using intermolecular distance R12 = 60.00 A, rounded to 60.00 A\n",
       "Setting distance range = 40.00-80.00 A, with steps of 1.00 A\n"},
  };
  const auto line = [](const char *text) { return std::string(text, std::strlen(text) - 1); };  // without its newline
  EXPECT_NE(where.find(line(cases[0].start)), std::string::npos) << "the manual quotes the example's start";
  EXPECT_NE(where.find(line(cases[0].window)), std::string::npos) << "and its window";
  EXPECT_NE(where.find("starts from 60 &Aring; and searches 40&ndash;80 &Aring;"), std::string::npos);
  temp_dir dir;
  ASSERT_EQ(mkdir((dir / "cache").c_str(), 0755), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hand);
    write_file_text(dir / "start.mac", "open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " +
                                           examples + "1AY7_ligand_unbound.pdb\n" + c.hand +
                                           "docking_receptor_samples 12\ndocking_ligand_samples 12\n"
                                           "docking_main_scan 0\ndocking_main_search 4\nmax_docking_solutions 5\n"
                                           "activate_docking\nexit\n");
    qov_run r = run_qov(dir, {"-noexec", "-e", "start.mac"}, {{"QOV_CACHE", dir / "cache"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.start), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.window), std::string::npos) << r.out;
  }
}

TEST(CommandLine, AFourthFileIsRefusedAndEndsTheParse)
{
  temp_dir dir;
  qov_run r = run_qov(dir, {"-noexec", "a.pdb", "b.pdb", "c.pdb", "d.pdb", "-l", "late.log"});
  EXPECT_EQ(r.status, 2);  // the refusal, and the three files that cannot be opened
  EXPECT_EQ(count_of(r.out, "*Error* A maximum of 3 PDB files can be given on the command line\n"), 1);
  EXPECT_NE(access((dir / "late.log").c_str(), F_OK), 0) << "options after the fourth file are ignored";
  expect_orderly_stop(r.out, count_of(r.out, "*Error* "));

  r = run_qov(dir, {"-noexec", "-e", "a.mac", "b.mac", "c.mac", "d.mac"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(count_of(r.out, "*Error* A maximum of 3 macro files can be given on the command line\n"), 1);
  expect_orderly_stop(r.out, count_of(r.out, "*Error* "));
}

TEST(RunModes, ForegroundBatchEndsWithTheOrderlyStop)
{
  temp_dir dir;
  qov_run r = run_qov(dir, {"-noexec"});
  EXPECT_EQ(r.status, 0);
  expect_orderly_stop(r.out);
}

// A batch run whose commands reported errors still runs its later lines and stops in order, but
// ends with status 2 and a last line that counts the errors; warnings do not count, and a clean
// run ends with 0.  The same holds in terminal mode (standard output a terminal).
TEST(RunModes, ARunWhoseCommandsReportedErrorsEndsWithStatusTwoAndTheCount)
{
  struct Case {
    const char *label;
    std::string macro;
    std::vector<std::string> more_macros;  // more macro files, before the one above
    int errors;
  } cases[] = {
      {"clean", "docking_cluster_window 30\nexit\n", {}, 0},
      {"a warning only", "docking_cluster_window 300\nexit\n", {}, 0},
      {"a failed save", "save_receptor /nonexistent/dir/x.pdb\ndocking_cluster_window 300\nexit\n", {}, 1},
      {"a failed save and a missing macro file",
       "save_receptor /nonexistent/dir/x.pdb\ndocking_cluster_window 300\nexit\n",
       {"missing.mac"},
       2},
  };
  const std::string receptor = "/usr/share/freesasa/test-data/1ubq.pdb";
  // freesasa's test data is installed by setup.sh: without it these cases cannot run.
  ASSERT_EQ(access(receptor.c_str(), R_OK), 0) << receptor << " is missing: run setup.sh (package freesasa)";
  for (const Case &c : cases)
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (terminal ? ", terminal" : ", batch"));
      temp_dir dir;
      write_file_text(dir / "run.mac", c.macro);
      std::vector<std::string> args = {"-noexec", receptor, "-e"};
      args.insert(args.end(), c.more_macros.begin(), c.more_macros.end());
      args.push_back("run.mac");
      qov_run r;
      if (!terminal) {
        r = run_qov(dir, args);
      } else {
        // Standard output a pseudo-terminal, standard input still redirected.
        int master = -1;
        fflush(nullptr);
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
          int in = open("/dev/null", O_RDONLY);
          dup2(in, 0);
          if (chdir(dir.path.c_str()) != 0) _exit(126);
          setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
          unsetenv("QOV_LOG");
          unsetenv("QOV_CACHE");
          std::vector<char *> argv = {const_cast<char *>(QOV_TEST_BIN)};
          for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
          argv.push_back(nullptr);
          execv(QOV_TEST_BIN, argv.data());
          _exit(127);
        }
        ASSERT_GT(pid, 0);
        std::string screen;
        char buffer[4096];
        ssize_t got;
        while ((got = read(master, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
          if (got > 0) screen.append(buffer, (size_t)got);
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = exit_code_of(status);
        screen.erase(std::remove(screen.begin(), screen.end(), '\r'), screen.end());
        r.out = screen;
      }
      EXPECT_EQ(r.status, c.errors > 0 ? 2 : 0) << r.out;
      EXPECT_EQ((int)count_of(r.out, "*Error* "), c.errors) << r.out;
      EXPECT_EQ(count_of(r.out, "Clustering will be slow"), c.macro.find("300") != std::string::npos ? 1 : 0)
          << "the lines after an error run";
      expect_orderly_stop(r.out, c.errors);
    }
}

// A save is synced once, renamed into place, and then its folder is synced (seen through strace),
// for a plain and a compressed stream alike.
TEST(Saves, AFileIsSyncedOnceThenRenamedThenItsFolderSynced)
{
  const std::string receptor = "/usr/share/freesasa/test-data/1ubq.pdb";
  // freesasa's test data is installed by setup.sh: without it these cases cannot run.
  ASSERT_EQ(access(receptor.c_str(), R_OK), 0) << receptor << " is missing: run setup.sh (package freesasa)";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  for (const std::string name : {"x.pdb", "x.pdb.gz"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    mkdir((dir / "out").c_str(), 0755);
    write_file_text(dir / "s.mac", "save_receptor out/" + name + "\nexit\n");
    program_run run;
    run.args = {"/usr/bin/strace", "-f", "-y", "-e", "trace=fsync,fdatasync,rename", "-o", "calls.txt", QOV_TEST_BIN,
                "-noexec", receptor, "-e", "s.mac"};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}};
    run.unset_env = {"QOV_LOG", "QOV_CACHE"};
    run.cwd = dir.path;
    run.stdout_path = dir / "out.txt";
    if (run_program(run) != 0 && read_file_text(dir / "calls.txt").empty()) GTEST_SKIP() << "strace cannot trace here";
    ASSERT_EQ(access((dir / ("out/" + name)).c_str(), F_OK), 0) << read_file_text(dir / "out.txt");
    // The calls that name the saved file's folder, in order, each reduced to its kind.
    std::istringstream calls(read_file_text(dir / "calls.txt"));
    std::string line, seen;
    const std::string folder = dir / "out";
    while (std::getline(calls, line)) {
      if (line.find("fsync(") != std::string::npos && line.find("<" + folder + "/." + name + ".") != std::string::npos)
        seen += "file ";
      else if (line.find("fsync(") != std::string::npos && line.find("<" + folder + ">") != std::string::npos)
        seen += "folder ";
      else if (line.find("fdatasync(") != std::string::npos || line.find("fsync(") != std::string::npos)
        seen += line.find(folder) != std::string::npos ? "other " : "";
      else if (line.find("rename(") != std::string::npos && line.find("\"out/" + name + "\"") != std::string::npos)
        seen += "rename ";
    }
    EXPECT_EQ(seen, "file rename folder ") << read_file_text(dir / "calls.txt");
  }
}

// Waits for a background run to write its stop line (the invoking process has already left).
static std::string wait_for_stop(const std::string &path, const std::string &last)
{
  std::string text;
  for (int i = 0; i < 100; i++) {
    text = read_file_text(path);
    if (text.find(last) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return read_file_text(path);
}

TEST(RunModes, BackgroundBatchReturnsAtOnceAndTheChildFinishesTheRunOnce)
{
  temp_dir dir, fg_dir;
  qov_run r = run_qov(dir, {"-l", "bg.log.gz"});
  EXPECT_EQ(r.status, 0);
  std::string out = wait_for_stop(dir / "out.txt", "Qov stopping");
  expect_orderly_stop(out);
  // Every line the run writes appears once, as in a foreground run.
  qov_run fg = run_qov(fg_dir, {"-noexec", "-l", "bg.log.gz"});
  std::regex date("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
  auto comparable = [&](std::string text, const std::string &working_dir) {
    for (size_t at; (at = text.find(working_dir)) != std::string::npos;) text.replace(at, working_dir.size(), "DIR");
    return std::regex_replace(text, date, "DATE");
  };
  EXPECT_EQ(comparable(out, dir.path), comparable(fg.out, fg_dir.path));

  // The log has one start and one stop banner, and is a whole gzip file once the run has closed it.
  program_run test;
  test.args = {"gzip", "-t", dir / "bg.log.gz"};
  test.stdout_path = dir / "gzip.txt";
  int tested = -1;
  for (int i = 0; i < 100 && (tested = run_program(test)) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(tested, 0) << read_file_text(dir / "gzip.txt");
  program_run unzip;
  unzip.args = {"gzip", "-dc", dir / "bg.log.gz"};
  unzip.stdout_path = dir / "bg.log";
  ASSERT_EQ(run_program(unzip), 0);
  std::string log = read_file_text(dir / "bg.log");
  EXPECT_EQ(count_of(log, "Qov 4.5 log starting at"), 1) << log;
  EXPECT_EQ(count_of(log, "Qov 4.5 log stopping at"), 1) << log;
}

TEST(LogFile, PlainGzipAndBzip2LogsCarryBannersAndTheRun)
{
  struct Case {
    const char *name;
    const char *tester;     // the compressor's own integrity test, or null
    const char *unpacker;   // decompresses to standard output, or null
  } cases[] = {
      {"run.log", nullptr, nullptr},
      {"run.log.gz", "gzip", "gzip"},
      {"run.log.bz2", "bzip2", "bzip2"},
  };
  temp_dir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qov_run r = run_qov(dir, {"-noexec", "-l", c.name});
    EXPECT_EQ(r.status, 0);
    expect_orderly_stop(r.out);
    std::string log;
    if (c.tester) {
      program_run test;
      test.args = {c.tester, "-t", dir / c.name};
      test.stdout_path = dir / "test.txt";
      EXPECT_EQ(run_program(test), 0) << read_file_text(dir / "test.txt");
      program_run unpack;
      unpack.args = {c.unpacker, "-dc", dir / c.name};
      unpack.stdout_path = dir / "unpacked.txt";
      ASSERT_EQ(run_program(unpack), 0);
      log = read_file_text(dir / "unpacked.txt");
    } else {
      log = read_file_text(dir / c.name);
    }
    static const std::regex banners(
        "-{78}\nQov 4\\.5 log starting at [^\n]{24} on host [^\n]*\\.\n-{78}\n"
        "([\\s\\S]*)"
        "\n-{78}\nQov 4\\.5 log stopping at [^\n]{24} on host [^\n]*\\.\n-{78}");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log, m, banners)) << log;
    EXPECT_EQ(m[1].str(), r.out) << "the log holds the run's whole output";
  }
}

TEST(LogFile, UnwritableLogIsReportedOnceAndTheRunGoesOn)
{
  temp_dir dir;
  qov_run r = run_qov(dir, {"-noexec", "-l", "nodir/x.log"});
  EXPECT_EQ(r.status, 2);  // the run goes on, and its status tells of the error
  EXPECT_EQ(count_of(r.out, "Failed to open log file"), 1);
  EXPECT_NE(r.out.find("*Error* Failed to open log file nodir/x.log [No such file or directory]\n"),
            std::string::npos);
  expect_orderly_stop(r.out, 1);
}

// A log's text, read through the decompressor its name asks for.
static std::string log_text(const std::string &path)
{
  std::string text;
  qov_file *f = qov_fopen(path.c_str(), "r");
  if (!f) return "<cannot open>";
  for (int c; (c = qov_fgetc(f)) != EOF;) text += (char)c;
  qov_fclose(f);
  return text;
}

// A log name that is a file of something else, a PDB file or a macro, by -l, by QOV_LOG with
// logging turned on by a macro, and when the same file is also to be read: the file is refused at
// once, before any molecule is opened, and stays byte for byte as it was; the run goes on without a
// log, reads every file whole, and ends with status 2.
TEST(LogFile, AFileThatIsNotALogIsKeptAndTheRunGoesOnWithoutALog)
{
  const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
  const std::string receptor = read_file_text(examples + "1AY7_receptor_unbound.pdb");
  const std::string ligand = read_file_text(examples + "1AY7_ligand_unbound.pdb");
  const std::string macro = "open_ligand lig.pdb\n", on = "session_log 1\nopen_receptor rec.pdb\n";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char *log;
    std::vector<std::string> loaded;  // the files loaded, in order
  } cases[] = {
      {{"-noexec", "-l", "rec.pdb", "lig.pdb", "-e", "x.mac"}, {}, "rec.pdb", {"lig.pdb", "lig.pdb"}},
      {{"-noexec", "-l", "rec.pdb", "rec.pdb", "lig.pdb", "-e", "x.mac"}, {}, "rec.pdb", {"rec.pdb", "lig.pdb", "lig.pdb"}},
      {{"-noexec", "-l", "x.mac", "-e", "x.mac"}, {}, "x.mac", {"lig.pdb"}},
      {{"-noexec", "-e", "on.mac"}, {{"QOV_LOG", "rec.pdb"}}, "rec.pdb", {"rec.pdb"}},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    temp_dir dir;
    write_file_text(dir / "rec.pdb", receptor);
    write_file_text(dir / "lig.pdb", ligand);
    write_file_text(dir / "x.mac", macro);
    write_file_text(dir / "on.mac", on);
    qov_run r = run_qov(dir, c.args, c.env);
    EXPECT_EQ(r.status, 2) << r.out;
    const std::string refusal = std::string("*Error* Log file ") + c.log +
                                " is kept: it is neither empty nor a log of this program - session logging is off.\n";
    EXPECT_EQ(count_of(r.out, refusal), 1) << r.out;
    EXPECT_LT(r.out.find(refusal), r.out.find("Opened PDB file")) << r.out;
    std::vector<std::string> loaded;
    for (size_t at = r.out.find("\nLoaded PDB file: "); at != std::string::npos;
         at = r.out.find("\nLoaded PDB file: ", at + 1)) {
      const size_t from = at + 18;
      loaded.push_back(r.out.substr(from, r.out.find(',', from) - from));
    }
    EXPECT_EQ(loaded, c.loaded) << r.out;
    EXPECT_EQ(count_of(r.out, "(97 residues, 910 atoms, 1 models)"),
              (int)std::count(c.loaded.begin(), c.loaded.end(), "rec.pdb")) << r.out;
    expect_orderly_stop(r.out, 1);
    EXPECT_TRUE(read_file_text(dir / "rec.pdb") == receptor);
    EXPECT_TRUE(read_file_text(dir / "lig.pdb") == ligand);
    EXPECT_EQ(read_file_text(dir / "x.mac"), macro);
    EXPECT_EQ(read_file_text(dir / "on.mac"), on);
  }
}

// A second run with the same log name, plain or compressed, replaces the first run's log whole; an
// empty file is taken as the log too.
TEST(LogFile, ASecondRunReplacesTheFirstRunsLog)
{
  temp_dir dir;
  write_file_text(dir / "lig.pdb", read_file_text(std::string(QOV_TEST_ROOT) + "/examples/1AY7_ligand_unbound.pdb"));
  write_file_text(dir / "open.mac", "open_ligand lig.pdb\n");
  write_file_text(dir / "none.mac", "");
  write_file_text(dir / "empty.log", "");
  for (const char *name : {"run.log", "run.log.gz", "empty.log"}) {
    SCOPED_TRACE(name);
    qov_run first = run_qov(dir, {"-noexec", "-l", name, "-e", "open.mac"});
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(count_of(log_text(dir / name), "Loaded PDB file: lig.pdb"), 1);
    qov_run second = run_qov(dir, {"-noexec", "-l", name, "-e", "none.mac"});
    EXPECT_EQ(second.status, 0) << second.out;
    expect_orderly_stop(second.out);
    const std::string log = log_text(dir / name);
    EXPECT_EQ(log.rfind(dashes78 + "\nQov 4.5 log starting at ", 0), 0u) << log;
    EXPECT_EQ(count_of(log, "log starting at"), 1) << log;
    EXPECT_EQ(count_of(log, "Loaded PDB file"), 0) << log;
    EXPECT_NE(log.find("Running macro: none.mac"), std::string::npos) << log;
  }
}

// A log named for the file the shell sends the run's own output or errors to is refused, whether
// named by -l or by QOV_LOG with logging turned on by a macro: the file keeps the console's text
// whole (the banner, the refusal, the molecule loaded, the orderly stop) and no log is written into
// it; the run goes on and ends with status 2.
TEST(LogFile, TheRunsOwnOutputOrErrorIsNoLog)
{
  struct Case {
    const char *shell;    // the command, $0 the program
    const char *log_env;  // QOV_LOG, or null for none
    const char *refusal;  // what run.log is said to be
    bool console_in_log;  // run.log holds the console's text
  } cases[] = {
      {"exec \"$0\" -noexec -l run.log -e open.mac >run.log 2>&1", nullptr,
       "standard output and standard error", true},
      {"exec \"$0\" -noexec -l run.log -e open.mac >out.txt 2>run.log", nullptr, "standard error", false},
      {"exec \"$0\" -noexec -e on.mac >run.log", "run.log", "standard output", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shell);
    temp_dir dir;
    write_file_text(dir / "lig.pdb", read_file_text(std::string(QOV_TEST_ROOT) + "/examples/1AY7_ligand_unbound.pdb"));
    write_file_text(dir / "open.mac", "open_ligand lig.pdb\n");
    write_file_text(dir / "on.mac", "session_log 1\nopen_ligand lig.pdb\n");
    program_run run;
    run.args = {"/bin/sh", "-c", c.shell, QOV_TEST_BIN};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}};
    if (c.log_env) run.set_env["QOV_LOG"] = c.log_env;
    else run.unset_env.push_back("QOV_LOG");
    run.unset_env.push_back("QOV_CACHE");
    run.cwd = dir.path;
    run.stdout_path = dir / "shell.txt";
    EXPECT_EQ(run_program(run), 2) << read_file_text(dir / "run.log");
    const std::string log = read_file_text(dir / "run.log"), refusal = std::string("*Error* Log file run.log is kept: "
                                                                    "it is this run's own ") + c.refusal + " - session logging is off.\n";
    const std::string console = c.console_in_log ? log : read_file_text(dir / "out.txt");
    EXPECT_EQ(count_of(console, "Qov 4.5 starting at "), 1) << console;
    EXPECT_EQ(count_of(console, refusal), 1) << console;
    EXPECT_LT(console.find(refusal), console.find("Opened PDB file: lig.pdb")) << console;
    EXPECT_EQ(count_of(console, "Loaded PDB file: lig.pdb"), 1) << console;
    expect_orderly_stop(console, 1);
    EXPECT_EQ(count_of(log, "log starting at"), 0) << log;
    if (!c.console_in_log) {
      EXPECT_EQ(log, "");  // nothing of this run goes to its standard error
    }
  }
}

static std::string real_path(const std::string &path)
{
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? real : path;
}

static std::string parent_of(const std::string &path) { return path.substr(0, path.find_last_of('/')); }

TEST(InstallRoot, UnsetRootIsGuessedFromTheProgramsRealPath)
{
  temp_dir dir;
  // Started through a symlink in another directory: the guess still comes from the real file.
  ASSERT_EQ(symlink(QOV_TEST_BIN, (dir / "qov").c_str()), 0);
  program_run run;
  run.args = {"./qov", "-noexec"};
  run.unset_env = {"QOV_ROOT", "QOV_CACHE"};
  run.cwd = dir.path;
  run.stdout_path = dir / "out.txt";
  const int status = run_program(run);
  std::string out = read_file_text(dir / "out.txt");
  // A guessed root without the data files (the build folder) reports each one it cannot read.
  const int errors = count_of(out, "*Error* ");
  EXPECT_EQ(status, errors > 0 ? 2 : 0) << out;
  std::string root = parent_of(parent_of(real_path(QOV_TEST_BIN)));
  EXPECT_EQ(out.rfind("*Warning* The environment variable QOV_ROOT is not set.\n"
                      "*Warning* Guessing QOV_ROOT = " + root + "\n", 0),
            0u)
      << out;
  expect_orderly_stop(out, errors);
}

// The guess is right when it holds the data directory: then it is taken without a word; a guess
// without one is reported with the value taken.  Each case runs a copy of the program in an
// installation folder of its own.
TEST(InstallRoot, OnlyAGuessWithoutTheDataIsReported)
{
  struct Case {
    bool data;
  } cases[] = {{true}, {false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data ? "with data" : "without data");
    temp_dir dir;
    const std::string root = real_path(dir.path) + "/qov";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/bin").c_str(), 0755), 0);
    std::filesystem::copy_file(QOV_TEST_BIN, root + "/bin/qov");
    chmod((root + "/bin/qov").c_str(), 0755);
    if (c.data) {
      ASSERT_EQ(symlink(QOV_TEST_ROOT "/data", (root + "/data").c_str()), 0);
    }
    program_run run;
    run.args = {root + "/bin/qov", "-noexec"};
    run.unset_env = {"QOV_ROOT", "QOV_CACHE", "QOV_LOG"};
    run.cwd = dir.path;
    run.stdout_path = dir / "out.txt";
    const int status = run_program(run);
    const std::string out = read_file_text(dir / "out.txt");
    EXPECT_EQ(reported(out, "QOV_ROOT:"), root) << out;
    const std::string warnings = "*Warning* The environment variable QOV_ROOT is not set.\n"
                                 "*Warning* Guessing QOV_ROOT = " + root + "\n";
    if (c.data) {
      EXPECT_EQ(out.find("QOV_ROOT is not set"), std::string::npos) << out;
      EXPECT_EQ(out.find("Guessing QOV_ROOT"), std::string::npos) << out;
      EXPECT_EQ(status, 0) << out;
      expect_orderly_stop(out);
    } else {
      EXPECT_EQ(out.rfind(warnings, 0), 0u) << out;
    }
  }
}

// qov_check_root acts once per process, so each case runs in its own child.
TEST(InstallRoot, PathGetsTheAbsoluteExistingRootDirectoriesOnce)
{
  temp_dir dir;
  mkdir((dir / "full").c_str(), 0755);
  mkdir((dir / "full/exe").c_str(), 0755);
  mkdir((dir / "full/bin").c_str(), 0755);
  mkdir((dir / "binonly").c_str(), 0755);
  mkdir((dir / "binonly/bin").c_str(), 0755);
  mkdir((dir / "bare").c_str(), 0755);
  const std::string full = dir / "full", binonly = dir / "binonly";
  struct Case {
    std::string root;
    std::string path_before;
    std::string path_after;
  } cases[] = {
      {full, "/usr/bin:/bin", full + "/exe:" + full + "/bin:/usr/bin:/bin"},
      {"binonly", "/usr/bin", binonly + "/bin:/usr/bin"},  // relative root, absolute PATH entry
      {dir / "bare", "/usr/bin", "/usr/bin"},
      {full, full + "/exe:" + full + "/bin:/usr/bin", full + "/exe:" + full + "/bin:/usr/bin"},
      {full, "", full + "/exe:" + full + "/bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.root + " with PATH " + c.path_before);
    child_result r = run_in_child([&] {
      if (chdir(dir.path.c_str()) != 0) return 2;
      setenv("QOV_ROOT", c.root.c_str(), 1);
      setenv("PATH", c.path_before.c_str(), 1);
      qov_check_root();
      qov_check_root();  // the second call changes nothing
      printf("%s", getenv("PATH"));
      return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.path_after);
  }
}

TEST(CacheDirectory, AFileNamedByQovCacheDisablesTheCache)
{
  temp_dir dir;
  write_file_text(dir / "not_a_dir", "x");
  qov_run r = run_qov(dir, {"-noexec"}, {{"QOV_CACHE", dir / "not_a_dir"}});
  EXPECT_EQ(r.status, 2);  // the run goes on, and its status tells of the error
  EXPECT_EQ(r.out.rfind("*Error* QOV_CACHE = " + (dir / "not_a_dir") +
                            " is not a directory. Cache disabled.\n",
                        0),
            0u)
      << r.out;
  expect_orderly_stop(r.out, 1);
}

TEST(CacheDirectory, WithoutACacheUnderTheRootOneIsMadeInTheWorkingDirectory)
{
  temp_dir dir, root;
  // The root holds no data files: each one that cannot be read is an error, which the status tells.
  qov_run r = run_qov(dir, {"-noexec"}, {{"QOV_ROOT", root.path}}, {}, 0);
  EXPECT_EQ(r.status, 2);
  EXPECT_GT(count_of(r.out, "*Error* Failed to read RGB colour data file"), 0) << r.out;
  EXPECT_EQ(r.out.rfind("Created cache directory: qov_cache\n", 0), 0u) << r.out;
  struct stat st;
  ASSERT_EQ(stat((dir / "qov_cache").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "not writable by others, even under umask 0";
  // A second run uses the directory it finds.
  r = run_qov(dir, {"-noexec"}, {{"QOV_ROOT", root.path}});
  EXPECT_EQ(r.out.find("Created cache directory"), std::string::npos) << r.out;
  expect_orderly_stop(r.out, count_of(r.out, "*Error* "));
}

// The niceness of a running batch job, read while its command stream is held open on a FIFO.
static int nice_of_running_batch(const temp_dir &dir, const std::vector<std::string> &options)
{
  const std::string fifo = dir / "commands";
  unlink(fifo.c_str());
  unlink((dir / "out.txt").c_str());  // no earlier run's start line may be read for this one
  if (mkfifo(fifo.c_str(), 0600) != 0) return -100;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int in = open(fifo.c_str(), O_RDONLY);
    int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char *> argv = {const_cast<char *>(QOV_TEST_BIN), const_cast<char *>("-noexec")};
    for (const auto &o : options) argv.push_back(const_cast<char *>(o.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int writer = open(fifo.c_str(), O_WRONLY);  // waits for the run to open its end
  int value = -200;
  for (int i = 0; i < 100; i++) {
    // The priority is lowered just before the state is set up, whose start line says so.
    if (read_file_text(dir / "out.txt").find("starting at") != std::string::npos) {
      std::string stat = read_file_text("/proc/" + std::to_string(pid) + "/stat");
      size_t close_paren = stat.rfind(')');
      std::istringstream fields(stat.substr(close_paren + 2));
      std::string field;
      for (int f = 3; f <= 19 && fields >> field; f++) {
        if (f == 19) value = std::stoi(field);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const char exit_line[] = "exit\n";
  if (writer >= 0) {
    if (write(writer, exit_line, sizeof exit_line - 1) < 0) value = -300;
    close(writer);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return value - getpriority(PRIO_PROCESS, 0);
}

TEST(RunModes, BatchRunsLowerTheirPriorityByTheNiceValue)
{
  temp_dir dir;
  struct Case {
    std::vector<std::string> options;
    int increment;
  } cases[] = {{{}, 10}, {{"-nice", "7"}, 7}, {{"-nice", "x"}, 10}, {{"-nice"}, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options.back());
    int expected = c.increment + getpriority(PRIO_PROCESS, 0) > 19 ? 19 - getpriority(PRIO_PROCESS, 0)
                                                                   : c.increment;
    EXPECT_EQ(nice_of_running_batch(dir, c.options), expected);
  }
}

// Runs bin/qov in `dir` with standard input from `input`, ending it (and failing) if it has not
// ended within `bound_s` seconds; `seconds` gets the run's wall time.
static child_result bounded_qov(const temp_dir &dir, const std::vector<std::string> &args, const std::string &input,
                                double *seconds, int bound_s = 120)
{
  const auto start = std::chrono::steady_clock::now();
  child_result r = run_in_child([&] {
    setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    setenv("QOV_STARTUP", "/dev/null", 1);
    unsetenv("QOV_LOG");
    unsetenv("QOV_CACHE");
    if (chdir(dir.path.c_str()) != 0) return 126;
    const int in = open(input.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) return 126;
    std::vector<char *> argv = {const_cast<char *>(QOV_TEST_BIN)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(QOV_TEST_BIN, argv.data());
    return 127;
  }, bound_s);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// The counts of "Loaded PDB file: <name>, (<counts>)" lines, in order.
static std::vector<std::string> loaded_counts(const std::string &out)
{
  std::vector<std::string> counts;
  static const std::regex loaded("Loaded PDB file: [^\n]*, (\\([^\n]*\\))\n");
  for (std::sregex_iterator m(out.begin(), out.end(), loaded), end; m != end; ++m) counts.push_back((*m)[1]);
  return counts;
}

// Text files with classic Mac line ends or a byte-order mark read whole, as their plain copies do;
// a device, a pipe or a file that is not text is refused with the reason, and the run ends within
// seconds with status 2; a log that cannot be opened or written is reported once, ends the run with
// status 2, and is never said to be on.
TEST(TextStreams, EveryLineEndAndMarkReadsWholeAndWhatIsNotTextEndsTheRun)
{
  const std::string real = "/usr/share/freesasa/test-data/1ubq.pdb";
  // freesasa's test data is installed by setup.sh: without it this test cannot run.
  ASSERT_EQ(access(real.c_str(), R_OK), 0) << real << " is missing: run setup.sh (package freesasa)";
  temp_dir dir;
  std::string text = read_file_text(real);
  write_file_text(dir / "plain.pdb", text);
  std::string cr = text;
  std::replace(cr.begin(), cr.end(), '\n', '\r');
  write_file_text(dir / "cr.pdb", cr);
  write_file_text(dir / "bom.pdb", "\xEF\xBB\xBF" + text);
  write_file_text(dir / "long.txt", std::string(1 << 20, 'x'));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Pours letters without a line end into the pipe for every reader that opens it, until stopped.
  const pid_t pourer = fork();
  if (pourer == 0) {
    signal(SIGPIPE, SIG_IGN);
    const std::string letters(4096, 'A');
    for (;;) {
      const int fd = open((dir / "fifo").c_str(), O_WRONLY);
      while (fd >= 0 && write(fd, letters.data(), letters.size()) > 0) {
      }
      if (fd >= 0) close(fd);
    }
  }
  ASSERT_GT(pourer, 0);

  struct stopped_at_end {
    pid_t pid;
    ~stopped_at_end()
    {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } pourer_stop{pourer};

  double seconds = 0;
  write_file_text(dir / "plain.mac", "open_receptor plain.pdb\n");
  child_result plain = bounded_qov(dir, {"-noexec", "-e", "plain.mac"}, "/dev/null", &seconds);
  ASSERT_EQ(loaded_counts(plain.out).size(), 1u) << plain.out;
  const std::string whole = loaded_counts(plain.out)[0];

  const std::string not_text = "** [not a text file: ";
  struct Case {
    const char *label;
    std::vector<std::string> args;
    std::string macro;  // job.mac, named after -e when not empty
    std::string input;  // standard input
    std::vector<std::string> want;
    int loads;  // "Loaded PDB file" lines, each with the plain file's counts
  } cases[] = {
      {"a macro with a mark and CR line ends opening CR and marked copies", {},
       "\xEF\xBB\xBFopen_receptor cr.pdb\ropen_ligand bom.pdb\r", "/dev/null", {}, 2},
      {"a receptor of zeros", {}, "open_receptor /dev/zero\n", "/dev/null",
       {"*Error* Failed to read PDB file: /dev/zero.\n** [not a text file: byte 0x00 near its start]\n"}, 0},
      {"a receptor of random bytes", {}, "open_receptor /dev/urandom\n", "/dev/null",
       {"*Error* Failed to read PDB file: /dev/urandom.\n" + not_text}, 0},
      {"a macro of zeros", {}, "run_macro /dev/zero\n", "/dev/null",
       {"*Error* Failed to read macro file: /dev/zero\n** [not a text file: byte 0x00 near its start]\n"}, 0},
      {"standard input of zeros", {}, "", "/dev/zero",
       {"*Error* Failed to read macro file: standard input\n** [not a text file: byte 0x00 near its start]\n"}, 0},
      {"a data table of zeros", {}, "open_data /dev/zero\n", "/dev/null",
       {"*Error* Failed to read data file: /dev/zero\n** [not a text file: byte 0x00 near its start]\n"}, 0},
      {"a file without a line end", {}, "open_receptor long.txt\n", "/dev/null",
       {"*Error* Failed to read PDB file: long.txt.\n** [not a text file: no line end within 65536 bytes]\n"}, 0},
      {"a pipe without a line end", {}, "open_receptor fifo\n", "/dev/null",
       {"*Error* Failed to read PDB file: fifo.\n** [not a text file: no line end within 65536 bytes]\n"}, 0},
      {"standard input from a pipe without a line end", {}, "", dir / "fifo",
       {"*Error* Failed to read macro file: standard input\n" + not_text + "no line end within 65536 bytes]\n"}, 0},
      {"a log on a full device", {"-l", "/dev/full"}, "session_log 1\nsession_log 2\n", "/dev/null",
       {"*Error* Failed to write log file /dev/full [No space left on device] - session logging is off.\n",
        "Session logging is off. Log file is: /dev/full\nSession logging is off. Log file is: /dev/full\n"},
       0},
      {"a log in a missing folder", {"-l", "/nonexistent/x.log"}, "", "/dev/null",
       {"*Error* Failed to open log file /nonexistent/x.log [No such file or directory]\n",
        "Session logging is off. Log file is: /nonexistent/x.log\n"},
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"-noexec"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (!c.macro.empty()) {
      write_file_text(dir / "job.mac", c.macro);
      args.insert(args.end(), {"-e", "job.mac"});
    }
    child_result r = bounded_qov(dir, args, c.input, &seconds);
    EXPECT_LT(seconds, 60) << r.out;
    EXPECT_EQ(loaded_counts(r.out), std::vector<std::string>((size_t)c.loads, whole)) << r.out;
    for (const std::string &w : c.want) EXPECT_EQ(count_of(r.out, w), 1) << w << "\n" << r.out;
    EXPECT_EQ(r.out.find("Session logging is on"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, c.want.empty() ? 0 : 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* ") > 0, !c.want.empty()) << r.out;
    expect_orderly_stop(r.out, (int)count_of(r.out, "*Error* "));
  }

  // A NUL in an atom line is shown as ^@, on the screen and in the log alike.
  std::string damaged = text;
  damaged[damaged.find("\nATOM") + 40] = '\0';
  write_file_text(dir / "nul.pdb", damaged);
  write_file_text(dir / "job.mac", "open_receptor nul.pdb\n");
  child_result r = bounded_qov(dir, {"-noexec", "-l", "run.log", "-e", "job.mac"}, "/dev/null", &seconds);
  EXPECT_NE(r.out.find("a NUL byte in column 40.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\0'), std::string::npos) << r.out;
  EXPECT_EQ(read_file_text(dir / "run.log").find('\0'), std::string::npos);
  EXPECT_EQ(loaded_counts(r.out).size(), 1u) << r.out;
}

// loaded_counts without a regular expression, whose matcher recurses once per character and so
// overflows the stack on the 100 KB lines that a failing run below may print.
static std::vector<std::string> loaded_counts_plain(const std::string &out)
{
  std::vector<std::string> counts;
  const std::string loaded = "Loaded PDB file: ";
  for (size_t at = out.find(loaded); at != std::string::npos; at = out.find(loaded, at + 1)) {
    if (at > 0 && out[at - 1] != '\n') continue;
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t open = line.rfind(", (");
    if (open != std::string::npos) counts.push_back(line.substr(open + 2));
  }
  return counts;
}

// A pipe the test feeds with `text` from a child, as `<(cat file)` gives one: its reading end stays
// open across exec, its writing end does not.  The name is /dev/fd/N.
struct fed_pipe {
  int read_end = -1;
  pid_t writer = -1;
  explicit fed_pipe(const std::string &text)
  {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    fcntl(ends[0], F_SETFD, 0);
    writer = fork();
    if (writer == 0) {
      close(ends[0]);
      size_t at = 0;
      while (at < text.size()) {
        const ssize_t w = write(ends[1], text.data() + at, text.size() - at);
        if (w <= 0) _exit(1);
        at += (size_t)w;
      }
      _exit(0);
    }
    close(ends[1]);
    read_end = ends[0];
  }
  ~fed_pipe()
  {
    if (read_end >= 0) close(read_end);
    if (writer > 0) waitpid(writer, nullptr, 0);
  }
  std::string name() const { return "/dev/fd/" + std::to_string(read_end); }
};

// A long line inside a text file is read as its kind of file reads lines, not refused as binary: a
// PDB file with a 100 KB REMARK loads every atom, a macro with a 100 KB comment runs its other lines
// (a 100 KB line that is no comment is refused alone), and an atom table with a 70 KB comment is read
// whole.  A table whose read fails part-way (binary after some rows, a cut archive) gives one error
// and keeps the full table: the molecule opened after it is typed as before, with no unknown atom.
// A PDB file or macro from a pipe or FIFO is read whole and loaded.  A negative radius is refused.
TEST(TextStreams, LongLinesAreReadAndAFailedReadKeepsWhatWasLoaded)
{
  const std::string real = "/usr/share/freesasa/test-data/1ubq.pdb";
  ASSERT_EQ(access(real.c_str(), R_OK), 0) << real << " is missing: setup.sh installs the freesasa package";
  temp_dir dir;
  const std::string text = read_file_text(real);
  write_file_text(dir / "plain.pdb", text);
  const size_t first_end = text.find('\n') + 1;
  write_file_text(dir / "remark.pdb",
                  text.substr(0, first_end) + "REMARK 999 " + std::string(100000, 'x') + "\n" + text.substr(first_end));
  const std::string table = read_file_text(std::string(QOV_TEST_ROOT) + "/data/atom_types.dat");
  const size_t rows_start = table.find("\nALA ") + 1;
  ASSERT_LT(rows_start, 600u);
  const size_t row_21 = table.find("\nALA  CB") + 1;
  write_file_text(dir / "long.dat", table.substr(0, row_21) + "# " + std::string(70000, 'c') + "\n" + table.substr(row_21));
  // Control bytes in the first 512 bytes, after the first rows were taken.
  write_file_text(dir / "binary.dat", table.substr(0, rows_start + 70) + "\x01\n" + table.substr(rows_start + 70));
  const std::string negative = table.substr(0, row_21) + "ALA  CB    -1.88   0.000 s   5\n" + table.substr(table.find('\n', row_21) + 1);
  write_file_text(dir / "negative.dat", negative);
  {
    const std::string gz = dir / "whole.dat.gz";
    qov_file *w = qov_fopen(gz.c_str(), "w");
    ASSERT_NE(w, nullptr);
    qov_fwrite(w, table.data(), (int)table.size());
    qov_fclose(w);
    const std::string packed = read_file_text(gz);
    write_file_text(dir / "cut.dat.gz", packed.substr(0, packed.size() * 2 / 3));
  }
  const std::string comment = "# " + std::string(100000, 'c') + "\n";
  const std::string two_opens = "open_receptor plain.pdb\n" + comment + "open_ligand plain.pdb\n";
  write_file_text(dir / "comment.mac", two_opens);
  write_file_text(dir / "long.mac", "open_receptor plain.pdb\n" + std::string(100000, 'o') + "\nopen_ligand plain.pdb\n");
  ASSERT_EQ(mkfifo((dir / "fifo.pdb").c_str(), 0600), 0);

  double seconds = 0;
  write_file_text(dir / "job.mac", "open_receptor plain.pdb\n");
  const child_result plain = bounded_qov(dir, {"-noexec", "-e", "job.mac"}, "/dev/null", &seconds);
  ASSERT_EQ(loaded_counts(plain.out).size(), 1u) << plain.out;
  const std::string whole = loaded_counts(plain.out)[0];
  const std::string unknown = "to unknown atom";
  ASSERT_EQ(plain.out.find(unknown), std::string::npos) << plain.out;

  enum source { FILE_ARG, PIPE_PDB, PIPE_MACRO, FIFO_PDB };
  struct Case {
    const char *label;
    source from;
    std::string macro;  // job.mac, or what the pipe holds
    int loads;          // "Loaded PDB file" lines, each with the plain file's counts
    std::vector<std::string> want;
    int errors;
  } cases[] = {
      {"a PDB file with a 100 KB REMARK", FILE_ARG, "open_receptor remark.pdb\n", 1, {}, 0},
      {"a macro with a 100 KB comment between two opens", FILE_ARG, "run_macro comment.mac\n", 2, {}, 0},
      {"a macro with a 100 KB line that is no comment", FILE_ARG, "run_macro long.mac\n", 2,
       {"*Error* Macro line 2 is longer than 131 characters and is not run: oooo"}, 1},
      {"a table with a 70 KB comment", FILE_ARG, "open_data long.dat\nopen_receptor plain.pdb\n", 1,
       {"Read 906 atom types from atom data file: long.dat\n"}, 0},
      {"a table with control bytes after its first rows", FILE_ARG,
       "open_receptor plain.pdb\nopen_data binary.dat\nopen_ligand plain.pdb\n", 2,
       {"*Error* Failed to read data file: binary.dat\n** [not a text file: byte 0x01 near its start]\n"
        "The atom types loaded before stay.\n"},
       1},
      {"a table archive cut short", FILE_ARG, "open_receptor plain.pdb\nopen_data cut.dat.gz\nopen_ligand plain.pdb\n", 2,
       {"*Error* Failed to read data file: cut.dat.gz\n** [gzip: unexpected end of file]\n"
        "The atom types loaded before stay.\n"},
       1},
      {"a binary table", FILE_ARG, "open_data /dev/zero\n", 0,
       {"*Error* Failed to read data file: /dev/zero\n** [not a text file: byte 0x00 near its start]\n"}, 1},
      {"a table with a negative radius", FILE_ARG, "open_data negative.dat\n", 0,
       {"*Warning* Atom type with a negative radius: line ignored: ALA  CB    -1.88   0.000 s   5\n",
        "Read 905 atom types from atom data file: negative.dat\n"},
       0},
      {"a PDB file from a pipe", PIPE_PDB, text, 1, {}, 0},
      {"a macro from a pipe", PIPE_MACRO, two_opens, 2, {}, 0},
      {"a PDB file from a FIFO", FIFO_PDB, text, 1, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"-noexec"};
    child_result r;
    if (c.from == FILE_ARG) {
      write_file_text(dir / "job.mac", c.macro);
      args.insert(args.end(), {"-e", "job.mac"});
      r = bounded_qov(dir, args, "/dev/null", &seconds);
    } else if (c.from == FIFO_PDB) {
      const pid_t writer = fork();
      if (writer == 0) {
        const int fd = open((dir / "fifo.pdb").c_str(), O_WRONLY);
        _exit(fd >= 0 && write(fd, c.macro.data(), c.macro.size()) == (ssize_t)c.macro.size() ? 0 : 1);
      }
      args.push_back("fifo.pdb");
      r = bounded_qov(dir, args, "/dev/null", &seconds);
      int status = -1;
      waitpid(writer, &status, 0);
      EXPECT_EQ(status, 0);
    } else {
      fed_pipe pipe(c.macro);
      ASSERT_GE(pipe.read_end, 0);
      if (c.from == PIPE_MACRO) args.push_back("-e");
      args.push_back(pipe.name());
      r = bounded_qov(dir, args, "/dev/null", &seconds);
    }
    EXPECT_EQ(loaded_counts_plain(r.out), std::vector<std::string>((size_t)c.loads, whole)) << r.out;
    for (const std::string &w : c.want) EXPECT_EQ(count_of(r.out, w), 1) << w << "\n" << r.out;
    EXPECT_EQ((int)count_of(r.out, "*Error* "), c.errors) << r.out;
    EXPECT_EQ(r.out.find(unknown), std::string::npos) << r.out;
    EXPECT_EQ(r.status, c.errors ? 2 : 0) << r.out;
    // The stop's lines, without the run's long output before them (see loaded_counts_plain).
    const size_t stop = r.out.rfind("\nMax application memory used");
    expect_orderly_stop(stop == std::string::npos ? r.out : r.out.substr(stop), c.errors);
    EXPECT_EQ(count_of(r.out, "Qov stopping"), 1);
  }
}

// A PDB stream that never ends (a program writing lines forever into a FIFO) is copied only up to a
// bound, then refused with that reason: the run ends with status 2 instead of filling the memory.
TEST(TextStreamsHeavy, AStreamThatNeverEndsIsRefusedAtTheBoundOfItsCopy)
{
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir / "endless.pdb").c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    signal(SIGPIPE, SIG_DFL);
    const int fd = open((dir / "endless.pdb").c_str(), O_WRONLY);
    std::string block;
    while (block.size() < 65536) block += "REMARK 999 a line of a stream that never ends\n";
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    _exit(0);
  }
  // Copying the bound's 1 GiB takes some 20 s on an idle machine, minutes on two busy cores.
  double seconds = 0;
  const child_result r = bounded_qov(dir, {"-noexec", "endless.pdb"}, "/dev/null", &seconds, 540);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(count_of(r.out, "** [cannot keep a copy to read it twice: it holds more than 1073741824 bytes]"), 1)
      << r.out.substr(0, 4000);
  EXPECT_EQ(r.out.find("Loaded PDB file"), std::string::npos);
}
