// An interrupt or SIGTERM stops a run at any moment, also while four subtasks work and the lead waits for their
// posts: a batch docking (and a matching) interrupted while it makes its translation matrices, scans
// or refines ends within a second with status 1 and the log's line, leaving a cache of whole files,
// no System V object and no process of the run; in terminal mode two interrupts (Ctrl-C) 0.05 s
// apart during the scan make the orderly stop.  The runs are the real bin/qov on the 1AY7 example
// pair with settings small enough for a test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/runtime/child_run.h"
#include "tests/runtime/process_probe.h"

namespace {

using clock_type = std::chrono::steady_clock;

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";

// The docking of the example pair: receptor x ligand orientations at 64 twists and 21 separations
// scanned at order 12 (362 x 642 last a few seconds on two processors), searched at order `search`,
// refined as asked.
std::string docking_macro(int search, int receptor_samples, int ligand_samples, int refine)
{
  return "disc_cache 1\n"
         "docking_main_scan 12\n"
         "docking_main_search " + std::to_string(search) + "\n"
         "docking_receptor_samples " + std::to_string(receptor_samples) + "\n"
         "docking_ligand_samples " + std::to_string(ligand_samples) + "\n"
         "docking_r12_range 20\n"
         "docking_alpha_samples 64\n"
         "docking_refine " + std::to_string(refine) + "\n"
         "activate_docking\n"
         "save_summary results.sum\n"
         "exit\n";
}

// The matching of examples/match.mac with more orientations, so that its first pass lasts.
const char *const matching_macro =
    "disc_cache 1\n"
    "open_receptor " QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb\n"
    "open_ligand " QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb\n"
    "moving_thing 1\n"
    "set_rotation 40 70 110\n"
    "commit_edits\n"
    "moving_thing -1\n"
    "matching_receptor_samples 362\n"
    "matching_ligand_samples 642\n"
    "activate_matching\n"
    "save_summary results.sum\n"
    "exit\n";

// A run of bin/qov in a process group of its own, with its log in run.log and its output in a file
// (batch) or on a pseudo-terminal (terminal mode); the output is read as it comes.  The terminal is
// not made the run's controlling terminal: that would need a session of its own, which the system
// schedules as a group apart from the test's, and on a loaded machine such a session's subtasks can
// wait a minute for a processor.  Interrupts go to the run's process group, as a terminal sends them.
class QovRun {
 public:
  QovRun(const std::string &dir, const std::string &cache, const std::vector<std::string> &args, bool terminal)
      : out_path_(dir + "/run.out")
  {
    std::string terminal_name;
    if (terminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      const char *name = master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 ? ptsname(master_) : nullptr;
      if (name) terminal_name = name;
      else ADD_FAILURE() << "no pseudo-terminal";
    }
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      int out = terminal ? open(terminal_name.c_str(), O_RDWR | O_NOCTTY)
                         : open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
      setenv("QOV_CACHE", cache.c_str(), 1);
      unsetenv("QOV_LOG");
      unsetenv("QOV_CPUS");
      std::vector<char *> argv = {const_cast<char *>(QOV_TEST_BIN), const_cast<char *>("-log"),
                                  const_cast<char *>("run.log")};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(QOV_TEST_BIN, argv.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~QovRun()
  {
    if (pid_ > 0 && status_ == -1) {  // a failed test: leave nothing running
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (file_ >= 0) close(file_);
  }

  // Everything written so far.
  const std::string &output()
  {
    if (master_ < 0 && file_ < 0) file_ = open(out_path_.c_str(), O_RDONLY);
    const int from = master_ >= 0 ? master_ : file_;
    char buffer[16384];
    ssize_t got;
    while (from >= 0 && (got = read(from, buffer, sizeof buffer)) > 0) text_.append(buffer, (size_t)got);
    return text_;
  }
  // Waits until `marker` appears (true) or the run ends or `seconds` pass (false).
  bool wait_for_text(const std::string &marker, double seconds)
  {
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    for (size_t from = 0; clock_type::now() < end; usleep(2000)) {
      const std::string &text = output();
      if (text.find(marker, from) != std::string::npos) return true;
      from = text.size() > marker.size() ? text.size() - marker.size() : 0;
      if (ended()) return false;
    }
    return false;
  }
  // Waits up to `seconds` for the run to end: its status (128 + n for signal n), or -1.
  int finish(double seconds)
  {
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    while (!ended() && clock_type::now() < end) usleep(1000);
    output();
    return status_;
  }
  void interrupt() { kill(-pid_, SIGINT); }
  pid_t pid() const { return pid_; }

 private:
  bool ended()
  {
    int status;
    if (status_ == -1 && waitpid(pid_, &status, WNOHANG) == pid_) status_ = exit_code_of(status);
    if (master_ >= 0) output();  // a terminal that is not read would hold the program up
    return status_ != -1;
  }
  pid_t pid_ = -1;
  int master_ = -1, file_ = -1;
  int status_ = -1;
  std::string out_path_, text_;
};

bool have_program() { return access(QOV_TEST_BIN, X_OK) == 0; }

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// How long a run has to reach a stage: the sanitizers on a loaded two-processor machine are slow.
const double reach_seconds = 240;

// The runs keep the priority they are given (-nice 0): the bound of a second is for the stop, not
// for how a busy machine shares its processors with a run of lowered priority.

// A batch run with four subtasks, interrupted by SIGINT once the line that shows a stage under way
// appears (to the lead alone, or to the whole process group as a terminal sends it), or stopped by
// SIGTERM the same two ways: the fatal stop comes within a second, with status 1 and "** SIGINT
// received." (or SIGTERM) once in the output and the log, the subtasks end without a word (the stop
// was asked for: no error line), the stage never ends, nothing is saved, and the run leaves no
// process, no System V object and no part of a cache file behind.  The cases share one cache in order
// (the scans fill what the refinements and the matching read); a case that must make matrices has an
// empty cache of its own.
TEST(Interrupts, ABatchRunStopsAtOnceAtEveryStageAndLeavesNothingBehind)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  struct Case {
    const char *stage;
    std::string macro;
    bool pair;              // the receptor and ligand on the command line
    bool own_cache;         // an empty cache of its own (else the shared one)
    const char *under_way;  // the line that shows the stage under way
    const char *finished;   // the line that would show it finished
    bool in_wait;           // sent once the lead waits on a semaphore for its subtasks' posts
    bool group;             // to the whole process group
    int signal = SIGINT;
  } cases[] = {
      // While the matrices are made the lead reports their count between sleeps, and waits for the
      // subtasks' posts only at the end: the interrupt comes as soon as the making shows.
      {"matrices", docking_macro(20, 362, 642, 2), true, true, "Using 4 tasks to make ", " translation matrices in ",
       false, false},
      {"matrices", docking_macro(20, 362, 642, 2), true, true, "Using 4 tasks to make ", " translation matrices in ",
       false, true},
      {"scan", docking_macro(16, 362, 642, 2), true, false, "Starting docking scan with N=12", "First pass done",
       true, false},
      {"scan", docking_macro(16, 362, 642, 2), true, false, "Starting docking scan with N=12", "First pass done",
       true, true},
      {"scan", docking_macro(16, 362, 642, 2), true, false, "Starting docking scan with N=12", "First pass done",
       true, false, SIGTERM},
      {"scan", docking_macro(16, 362, 642, 2), true, false, "Starting docking scan with N=12", "First pass done",
       true, true, SIGTERM},
      // A small scan reaches the refinement soon; minimising 500 poses lasts.
      {"refinement", docking_macro(16, 42, 92, 3), true, false, "Using 4 tasks for molecular mechanics",
       "Molecular mechanics done", true, false},
      {"refinement", docking_macro(16, 42, 92, 3), true, false, "Using 4 tasks for molecular mechanics",
       "Molecular mechanics done", true, true},
      {"matching", matching_macro, false, false, "Starting matching search with N=6", "First pass done", true, false},
      {"matching", matching_macro, false, false, "Starting matching search with N=6", "First pass done", true, true},
  };
  temp_dir shared;
  const std::string shared_cache = shared / "cache";
  std::filesystem::create_directory(shared_cache);
  for (const Case &c : cases) {
    const std::string received = c.signal == SIGTERM ? "\n** SIGTERM received.\n" : "\n** SIGINT received.\n";
    SCOPED_TRACE(std::string(c.stage) + (c.group ? ", to the process group" : ", to the lead") + received);
    temp_dir dir;
    const std::string cache = c.own_cache ? dir / "cache" : shared_cache;
    std::filesystem::create_directories(cache);
    write_file_text(dir / "job.mac", c.macro);
    std::vector<std::string> args = {"-noexec", "-nice", "0", "-ntask", "4"};
    if (c.pair) {
      args.push_back(examples + "1AY7_receptor_unbound.pdb");
      args.push_back(examples + "1AY7_ligand_unbound.pdb");
    }
    args.insert(args.end(), {"-e", "job.mac"});
    QovRun run(dir.path, cache, args, false);
    ASSERT_TRUE(run.wait_for_text(c.under_way, reach_seconds)) << run.output();
    // Once the lead waits for its subtasks' posts (on a semaphore), where an interrupt used to be
    // lost; a loaded machine may seldom show it waiting, so after two seconds the interrupt goes anyway.
    if (c.in_wait) wait_for([&] { return blocked_in(run.pid()) == SYS_futex; }, 2);
    const auto sent = clock_type::now();
    kill(c.group ? -run.pid() : run.pid(), c.signal);
    const int status = run.finish(30);
    const double took = seconds_since(sent);
    EXPECT_EQ(status, 1) << run.output();
    EXPECT_LT(took, 1.0) << run.output();
    const std::string out = run.output(), log = read_file_text(dir / "run.log");
    EXPECT_EQ(count_of(out, received), 1) << out;
    EXPECT_EQ(count_of(log, received), 1) << log;
    EXPECT_EQ(count_of(out, "*Error*"), 0) << out;
    EXPECT_NE(log.find("Qov stopping"), std::string::npos) << log;
    EXPECT_EQ(out.find(c.finished), std::string::npos) << "the stage had ended before the interrupt came";
    EXPECT_FALSE(std::filesystem::exists(dir / "results.sum"));
    EXPECT_TRUE(processes_in_group(run.pid()).empty());
    EXPECT_EQ(ipc_objects_of(run.pid()), 0);
    EXPECT_EQ(cache_faults(cache), "");
  }
}

// Terminal mode (standard output a terminal), during the scan while the lead waits for posts: the
// first press of Ctrl-C prints nothing, a later single one the reminder, and the scan goes on; two
// presses 0.05 s apart make the orderly stop, status 0, at once, quietly (no subtask reports its
// end); nothing is saved and nothing is left behind.  Should a loaded machine deliver the pair as one signal, the pair is pressed again.
TEST(Interrupts, TwoCtrlCInATerminalStopTheScanInOrder)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  temp_dir dir;
  const std::string cache = dir / "cache";
  std::filesystem::create_directory(cache);
  write_file_text(dir / "job.mac", docking_macro(16, 362, 642, 2));
  QovRun run(dir.path, cache,
             {"-nice", "0", "-ntask", "4", examples + "1AY7_receptor_unbound.pdb",
              examples + "1AY7_ligand_unbound.pdb", "-e", "job.mac"},
             true);
  ASSERT_TRUE(run.wait_for_text("Starting docking scan with N=12", reach_seconds)) << run.output();
  wait_for([&] { return blocked_in(run.pid()) == SYS_futex; }, 2);  // the lead waits for posts, as above
  run.interrupt();  // the first press of a run prints nothing
  usleep(400000);
  EXPECT_EQ(run.output().find("Use ^C^C"), std::string::npos) << run.output();
  run.interrupt();  // a later single one reminds, and the scan goes on
  EXPECT_TRUE(run.wait_for_text("** Use ^C^C to really abort.", 5)) << run.output();
  int status = -1;
  double took = 0;
  for (int pair = 0; pair < 3 && status == -1; pair++) {
    usleep(400000);  // longer than 0.2 s: the pair is not taken with the press before it
    run.interrupt();
    usleep(50000);
    const auto sent = clock_type::now();
    run.interrupt();
    status = run.finish(5);  // a pair taken as one press leaves the run going
    took = seconds_since(sent);
  }
  const std::string &out = run.output();
  EXPECT_EQ(status, 0) << out;
  EXPECT_LT(took, 1.0);
  EXPECT_NE(out.find("Qov stopping"), std::string::npos) << out;
  EXPECT_EQ(out.find("First pass done"), std::string::npos) << "the scan had ended before the interrupts came";
  EXPECT_EQ(out.find("SIGINT received"), std::string::npos) << out;
  EXPECT_EQ(out.find("*Error*"), std::string::npos) << out;  // the subtasks end without a word
  EXPECT_FALSE(std::filesystem::exists(dir / "results.sum"));
  EXPECT_TRUE(processes_in_group(run.pid()).empty());
  EXPECT_EQ(ipc_objects_of(run.pid()), 0);
  EXPECT_EQ(cache_faults(cache), "");
}

}  // namespace
