// Translation matrices made over subtasks: MAKE_TM spread over subtasks writes the serial bytes, a
// subtask killed while it writes leaves no file under a final name and the next run completes the
// cache, two runs sharing one empty cache both finish with sound files, a making stopped part-way
// reports no end, and the window of a run makes exactly the files its stages will read.  Every run
// has its own cache directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_tm.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_tasks.h"
#include "tests/common/dir_names.h"
#include "tests/runtime/child_run.h"
#include "tests/runtime/process_probe.h"

namespace {

bool have_program(void) { return access(QOV_TEST_BIN, X_OK) == 0; }

// The matrix files of MAKE_TM to R = 6: whole 1..6 and the eleven fractions, both bases.
std::vector<std::string> make_tm_6_files(void)
{
  std::vector<std::string> want;
  for (const char *kind : {"e", "h"})
    for (const char *code : {"1", "2", "3", "4", "5", "6", "p10", "p20", "p25", "p30", "p40", "p50", "p60", "p70",
                             "p75", "p80", "p90"})
      want.push_back(std::string("qov_") + kind + "_" + code + ".dat");
  std::sort(want.begin(), want.end());
  return want;
}

// A batch run of `macro` with `ntask` subtasks on the cache `cache`, started in its own process
// group; the pid is the lead's.
pid_t start_run(const std::string &dir, const std::string &cache, const std::string &macro, int ntask,
                const std::string &out)
{
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    setenv("QOV_CACHE", cache.c_str(), 1);
    setenv("QOV_STARTUP", "/dev/null", 1);
    setenv("QOV_LOG", "/dev/null", 1);
    std::string n = std::to_string(ntask);
    execl(QOV_TEST_BIN, QOV_TEST_BIN, "-noexec", "-ntask", n.c_str(), "-e", macro.c_str(), (char *)nullptr);
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

int finish_run(pid_t pid)
{
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exit_code_of(status);
}

// MAKE_TM 8 6 with `ntask` subtasks into dir/<cache>; returns the exit status.
int make_tm(const temp_dir &dir, const std::string &cache, int ntask)
{
  mkdir((dir / cache).c_str(), 0755);
  write_file_text(dir / "make.mac", "MAKE_TM 8 6\nEXIT\n");
  return finish_run(start_run(dir.path, dir / cache, "make.mac", ntask, dir / (cache + ".txt")));
}

// Every final matrix file of `cache` read through the cache at order 8 (which checks its record and
// hash); the names that fail.
std::vector<std::string> unsound_files(const std::string &cache)
{
  std::vector<std::string> bad;
  for (const std::string &name : names_in(cache)) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dat") != 0) continue;
    const int type = name[4] == 'h' ? 1 : 0;
    const std::string code = name.substr(6, name.size() - 10);
    const int c = code[0] == 'p' ? -std::stoi(code.substr(1)) : std::stoi(code);
    child_result r = run_in_child([&] {
      setenv("QOV_CACHE", cache.c_str(), 1);
      std::vector<double> out((size_t)tm_dim(8));
      return qov_read_cache(8, c, type, tm_dim(8), out.data()) ? 0 : 1;
    });
    if (r.status != 0) bad.push_back(name + " " + r.out);
  }
  return bad;
}

void expect_same_files(const std::string &a, const std::string &b)
{
  EXPECT_EQ(names_in(a), names_in(b));
  for (const std::string &name : names_in(a))
    EXPECT_TRUE(read_file_text(a + "/" + name) == read_file_text(b + "/" + name)) << name;
}

std::vector<pid_t> children_of(pid_t parent)
{
  std::vector<pid_t> found;
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t p;
  while (list >> p) found.push_back(p);
  return found;
}

// The process among `pids` that holds the file `path` open, or 0.
pid_t holder_of(const std::vector<pid_t> &pids, const std::string &path)
{
  for (pid_t p : pids)
    if (holds_open(p, path)) return p;
  return 0;
}

}  // namespace

TEST(MakeTmSpread, FourSubtasksWriteTheBytesOfOneAndARunReadsWhatIsThere)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  temp_dir dir;
  ASSERT_EQ(make_tm(dir, "one", 1), 0) << read_file_text(dir / "one.txt");
  ASSERT_EQ(make_tm(dir, "four", 4), 0) << read_file_text(dir / "four.txt");
  std::vector<std::string> want = make_tm_6_files();
  want.insert(want.begin(), "qov_wigner.asc");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(dir / "four"), want) << "no temporary file is left";
  expect_same_files(dir / "one", dir / "four");
  EXPECT_TRUE(unsound_files(dir / "four").empty());
  const std::string out = read_file_text(dir / "four.txt");
  EXPECT_NE(out.find("Making all translation matrices to N=8, R=6...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Using 4 tasks to make 34 translation matrices...\n"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "Translation matrix K[8]"), 17) << out;
  EXPECT_EQ(count_of(out, "Translation matrix J[8]"), 17) << out;
  EXPECT_EQ(count_of(out, "Calculating Wigner coefficients"), 1) << "made once, before the subtasks";
  EXPECT_NE(out.find("Made 34 translation matrices in "), std::string::npos) << out;

  // A full cache: nothing is made.  A damaged file and two missing ones: only those three.
  ASSERT_EQ(make_tm(dir, "four", 4), 0);
  EXPECT_EQ(read_file_text(dir / "four.txt").find("Translation matrix"), std::string::npos);
  unlink((dir / "four/qov_h_6.dat").c_str());
  unlink((dir / "four/qov_e_p25.dat").c_str());
  std::string text = read_file_text(dir / "four/qov_e_3.dat");
  text[100] ^= 1;
  write_file_text(dir / "four/qov_e_3.dat", text);
  ASSERT_EQ(make_tm(dir, "four", 4), 0);
  const std::string again = read_file_text(dir / "four.txt");
  EXPECT_NE(again.find("Using 3 tasks to make 3 translation matrices...\n"), std::string::npos) << again;
  EXPECT_EQ(count_of(again, "Translation matrix"), 3) << again;
  EXPECT_NE(again.find("Made 3 translation matrices in "), std::string::npos) << again;
  expect_same_files(dir / "one", dir / "four");
}

// A subtask killed between the creation of its file and the rename: the run stops with the report,
// no final name holds a partial file, no IPC object of the run stays, and the next run completes
// the cache with the serial bytes.
TEST(MakeTmSpread, AKilledWriterLeavesNoFinalFileAndTheNextRunCompletes)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  temp_dir dir;
  ASSERT_EQ(make_tm(dir, "one", 1), 0);
  const std::string cache = dir / "cache";
  mkdir(cache.c_str(), 0755);
  write_file_text(dir / "make.mac", "MAKE_TM 8 6\nEXIT\n");
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, cache.c_str(), IN_CREATE), 0);
  const pid_t lead = start_run(dir.path, cache, "make.mac", 4, dir / "out.txt");
  std::string killed;  // the temporary name its writer held open when killed
  char events[8192] __attribute__((aligned(8)));
  while (killed.empty()) {
    ssize_t n = read(watch, events, sizeof events);
    if (n <= 0) break;
    for (char *p = events; p < events + n && killed.empty();) {
      const inotify_event *e = reinterpret_cast<const inotify_event *>(p);
      p += sizeof(inotify_event) + e->len;
      std::string name = e->len ? e->name : "";
      if (name.find(".dat.") == std::string::npos) continue;
      // Hold every subtask still, kill the one writing this file if it still is, let the rest go.
      std::vector<pid_t> tasks = children_of(lead);
      for (pid_t t : tasks) kill(t, SIGSTOP);
      pid_t writer = holder_of(tasks, cache + "/" + name);
      if (writer) {
        kill(writer, SIGKILL);
        killed = name;
      }
      for (pid_t t : tasks) kill(t, SIGCONT);
    }
    if (names_in(cache).size() >= 35 && killed.empty()) break;  // every file finished first
  }
  close(watch);
  const int status = finish_run(lead);
  const std::string out = read_file_text(dir / "out.txt");
  ASSERT_FALSE(killed.empty()) << "no writer was caught while writing\n" << out;
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("ended by signal 9"), std::string::npos) << out;
  const std::string final_name = killed.substr(0, killed.find(".dat.") + 4);
  EXPECT_EQ(access((cache + "/" + killed).c_str(), F_OK), 0) << "the killed writer's temporary file";
  EXPECT_NE(access((cache + "/" + final_name).c_str(), F_OK), 0) << final_name << " was not finished";
  EXPECT_TRUE(unsound_files(cache).empty());
  for (int i = 0; i < 200 && ipc_objects_of(lead) > 0; i++) usleep(10000);
  EXPECT_EQ(ipc_objects_of(lead), 0);

  write_file_text(dir / "make.mac", "MAKE_TM 8 6\nEXIT\n");
  ASSERT_EQ(finish_run(start_run(dir.path, cache, "make.mac", 4, dir / "out2.txt")), 0)
      << read_file_text(dir / "out2.txt");
  // Left over: the killed writer's temporary file, and those of writers the stop ended.
  for (const std::string &name : names_in(cache))
    if (name.find(".dat.") != std::string::npos) unlink((cache + "/" + name).c_str());
  expect_same_files(dir / "one", cache);
}

TEST(MakeTmSpread, TwoRunsStartedTogetherOnOneEmptyCacheBothFinishSound)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  temp_dir dir;
  ASSERT_EQ(make_tm(dir, "one", 1), 0);
  const std::string cache = dir / "shared";
  mkdir(cache.c_str(), 0755);
  write_file_text(dir / "make.mac", "MAKE_TM 8 6\nEXIT\n");
  const pid_t a = start_run(dir.path, cache, "make.mac", 4, dir / "a.txt");
  const pid_t b = start_run(dir.path, cache, "make.mac", 3, dir / "b.txt");
  EXPECT_EQ(finish_run(a), 0) << read_file_text(dir / "a.txt");
  EXPECT_EQ(finish_run(b), 0) << read_file_text(dir / "b.txt");
  EXPECT_TRUE(unsound_files(cache).empty());
  expect_same_files(dir / "one", cache);
}

// A making stopped part-way from its progress report, by the job's stop word (as the interface's
// Abort raises it) or by the report's answer, by the lead alone and over two subtasks: it stops short
// of the files it set out to make, says nothing of what it made ("Made ..." is the end of a making
// that ran its course), and leaves whole files only, nothing temporary.
TEST(MakeTmSpread, AMakingStoppedPartWayReportsNoEnd)
{
  const int N = 12, total = 40;
  struct Case {
    int ntask;
    bool stop_word;  // else the report's answer alone
  } cases[] = {{0, true}, {0, false}, {2, true}, {2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ntask) + (c.stop_word ? " subtasks, stop word" : " subtasks, answer"));
    temp_dir dir;
    static bool stop_word;
    stop_word = c.stop_word;
    child_result r = run_in_child([&] {
      setenv("QOV_CACHE", dir.path.c_str(), 1);
      qov_set_ntask_requested(c.ntask);
      qov_setup_tasks(1);
      std::vector<tm_need> needs;
      for (int d = 1; d <= total; d++) needs.push_back({N, 1, (double)d});
      const int made = tm_make_missing(total, needs.data(), [](double fraction) {
        if (fraction <= 0.0) return 0;
        if (stop_word) qov_job_stop_raise();
        return stop_word ? 0 : 1;
      });
      qov_job_stop_clear();
      printf("|made %d|\n", made);
      if (c.ntask > 0) {
        qov_free_locks();
        qov_sm_exit();
      }
      return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t at = r.out.find("|made ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const int made = std::atoi(r.out.c_str() + at + 6);
    EXPECT_GE(made, 1) << r.out;
    EXPECT_LT(made, total) << r.out;
    EXPECT_EQ(r.out.find("Made "), std::string::npos) << r.out;
    int files = 0;
    for (const std::string &name : names_in(dir.path)) {
      if (name == "qov_wigner.asc") continue;
      files++;
      EXPECT_EQ(read_file_text(dir / name).size(), 4u * tm_dim(N) + QOV_CACHE_CHECK_BYTES) << name;
    }
    EXPECT_EQ(files, made) << r.out;
  }
}

// The window of a run: whole steps at the scan order, and at the pick order the same steps with their
// sub-steps; each basis and distance code once, at the larger order; spread and serial alike.
TEST(MakeTmWindow, MakesTheFilesTheStagesReadAtTheLargerOrder)
{
  temp_dir dir;
  auto window_run = [&](const std::string &cache, int ntask, double (*round)(double)) {
    mkdir(cache.c_str(), 0755);
    return run_in_child([&] {
      setenv("QOV_CACHE", cache.c_str(), 1);
      qov_set_ntask_requested(ntask);
      qov_setup_tasks(1);
      tm_window w;
      w.scan_order = 4;
      w.pick_order = 6;
      w.eto = 1;
      w.step = 1.0;
      w.lo = 2;
      w.hi = 4;
      w.n_sub = 2;
      w.sub_step = 0.5;
      w.round_distance = round;
      const int made = tm_make_window(w), again = tm_make_window(w);
      printf("|%d %d|", made, again);
      if (ntask > 0) {
        qov_free_locks();
        qov_sm_exit();
      }
      return 0;
    });
  };
  child_result spread = window_run(dir / "spread", 3, nullptr);
  EXPECT_EQ(spread.status, 0) << spread.out;
  EXPECT_NE(spread.out.find("|12 0|"), std::string::npos) << spread.out;
  std::vector<std::string> want;
  for (const char *kind : {"e", "h"})
    for (const char *code : {"1", "2", "3", "4", "5", "p50"})
      want.push_back(std::string("qov_") + kind + "_" + code + ".dat");
  want.push_back("qov_wigner.asc");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(dir / "spread"), want);
  child_result serial = window_run(dir / "serial", 0, nullptr);
  EXPECT_NE(serial.out.find("|12 0|"), std::string::npos) << serial.out;
  expect_same_files(dir / "serial", dir / "spread");
  for (const std::string &name : names_in(dir / "spread"))
    if (name.find(".dat") != std::string::npos) {
      EXPECT_EQ(read_file_text(dir / "spread/" + name).size(), 4u * tm_dim(6) + QOV_CACHE_CHECK_BYTES) << name;
    }

  // The run's own rounding decides the codes: rounded down to whole Angstroms, no fraction file.
  child_result whole = window_run(dir / "whole", 2, [](double r) { return std::floor(r); });
  EXPECT_NE(whole.out.find("|10 0|"), std::string::npos) << whole.out;

  // A file written for a lower order is made again at the order asked; the cache off makes nothing.
  child_result lower = run_in_child([&] {
    setenv("QOV_CACHE", (dir / "whole").c_str(), 1);
    tm_need low{8, 1, -3.0}, high{8, 0, 3.0};
    const int made = tm_make_missing(1, &low) + tm_make_missing(1, &high);
    qov_cache_mode(0);
    printf("|%d %d|", made, tm_make_missing(1, &low));
    return 0;
  });
  EXPECT_NE(lower.out.find("|2 0|"), std::string::npos) << lower.out;
}

// A window looked at ahead (tm_check_window, as a run does while its skin subtasks work) is made
// from that look when the same window comes: a damaged file is reported once, not twice, and made
// again with the missing ones; a different window, or one looked at with the cache off, looks again.
TEST(MakeTmWindow, AWindowLookedAtAheadIsMadeFromThatLook)
{
  temp_dir dir;
  auto window_of = [](int hi) {
    tm_window w;
    w.scan_order = 4;
    w.pick_order = 6;
    w.step = 1.0;
    w.lo = 2;
    w.hi = hi;
    w.n_sub = 1;
    w.sub_step = 0.5;
    return w;
  };
  const std::string cache = dir / "cache";
  mkdir(cache.c_str(), 0755);
  auto in_cache = [&](const std::function<int()> &body) {
    return run_in_child([&] {
      setenv("QOV_CACHE", cache.c_str(), 1);
      return body();
    });
  };
  // h_1..h_4 and h_p50 (shape only; the sub-steps reach 1.5 A).
  child_result fill = in_cache([&] { return tm_make_window(window_of(4)) == 5 ? 0 : 1; });
  ASSERT_EQ(fill.status, 0) << fill.out;
  const std::string damaged_name = "Cache file " + (dir / "cache/qov_h_3.dat") + " fails its checksum";
  auto damage = [&] {
    std::string text = read_file_text(dir / "cache/qov_h_3.dat");
    text[100] ^= 1;
    write_file_text(dir / "cache/qov_h_3.dat", text);
    unlink((dir / "cache/qov_h_4.dat").c_str());
  };
  struct Case {
    const char *label;
    int check_hi;  // the window looked at ahead (0: none)
    bool cache_off_at_check;
    int make_hi;
    int made, warnings;
  } cases[] = {
      {"looked at ahead", 4, false, 4, 2, 1},
      {"no look ahead", 0, false, 4, 2, 1},
      {"another window looked at", 3, false, 4, 2, 2},
      {"looked at with the cache off", 4, true, 4, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    damage();
    child_result r = in_cache([&] {
      if (c.check_hi) {
        if (c.cache_off_at_check) qov_cache_mode(0);
        tm_check_window(window_of(c.check_hi));
        qov_cache_mode(1);
      }
      printf("|%d|", tm_make_window(window_of(c.make_hi)));
      return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("|" + std::to_string(c.made) + "|"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, damaged_name), c.warnings) << r.out;
    child_result again = in_cache([&] { return tm_make_window(window_of(4)); });
    EXPECT_EQ(again.status, 0) << "the cache is whole again: " << again.out;
    EXPECT_EQ(again.out, "");
  }
}

// The files made with the product polynomials kept across matrices hold the values of the series
// that forms each polynomial itself (a single translation with the cache off), element for element.
TEST(MakeTmSeries, SharedProductPolynomialsGiveTheDirectSeriesValues)
{
  temp_dir dir;
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", dir.path.c_str(), 1);
    const int N = 10, count = tm_dim(N);
    tm_make(N, 2.0);
    int mismatches = 0, compared = 0;
    std::vector<double> stored((size_t)count);
    for (int type : {1, 0})
      for (double r : {1.0, 2.0, 0.25, 0.9}) {
        qov_translation_matrix tm;
        tm_init(&tm);
        qov_cache_mode(0);
        tm_get(N, type, &tm, -r);  // computed here, before the sign change
        qov_cache_mode(1);
        int A = 0, f = 0;
        tm_split(r, &A, &f);
        if (!tm.main || !qov_read_cache(N, A > 0 ? A : -f, type, count, stored.data())) return 2;
        for (int i = 0; i < count; i++, compared++) mismatches += (double)(float)tm.main[i] != stored[(size_t)i];
        tm_free(&tm);
      }
    printf("|%d of %d|", mismatches, compared);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("|0 of " + std::to_string(8 * tm_dim(10)) + "|"), std::string::npos) << r.out;
}

// A docking or matching run on an empty cache makes its window's matrices over its subtasks before
// the first stage (every series line comes before the pair is docked, the count announced); a second
// run finds them all and makes none.
TEST(MakeTmWindow, AColdDockingOrMatchingRunMakesItsMatricesBeforeTheFirstStage)
{
  const std::string ubiquitin = "/usr/share/freesasa/test-data/1ubq.pdb";
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  if (access(ubiquitin.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << ubiquitin;
  struct Case {
    const char *job, *first_stage;
    int files;  // the window: 0-1 A (sub-steps of 0.5 A up to 1 A) docking, 0-5 A matching; shape only
                // (the same file twice, without automatic positioning, starts at separation 0)
  } cases[] = {{"docking", "Docking receptor:", 3}, {"matching", "Matching receptor:", 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.job);
    temp_dir dir;
    const std::string cache = dir / "cache", job = c.job;
    mkdir(cache.c_str(), 0755);
    write_file_text(dir / "run.mac", "disc_cache 1\n" + job + "_main_scan 6\n" + job + "_main_search 8\n" + job +
                                         "_receptor_samples 12\n" + job + "_ligand_samples 12\n" +
                                         (job == "docking" ? "docking_r12_range 2\n" : "") + "activate_" + job +
                                         "\nexit\n");
    auto run = [&](const std::string &out) {
      program_run p;
      p.args = {QOV_TEST_BIN, "-noexec", "-nopos", "-ntask", "3", ubiquitin, ubiquitin, "-e", "run.mac"};
      p.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", cache}, {"QOV_STARTUP", "/dev/null"}};
      p.unset_env = {"QOV_LOG"};
      p.cwd = dir.path;
      p.stdout_path = dir / out;
      const int status = run_program(p);
      return std::make_pair(status, read_file_text(dir / out));
    };
    const auto cold = run("cold.txt");
    ASSERT_EQ(cold.first, 0) << cold.second;
    EXPECT_NE(cold.second.find("Using 3 tasks to make " + std::to_string(c.files) + " translation matrices...\n"),
              std::string::npos)
        << cold.second;
    EXPECT_EQ(count_of(cold.second, "Translation matrix K[8]"), c.files) << cold.second;
    const size_t stage_at = cold.second.find(c.first_stage);
    ASSERT_NE(stage_at, std::string::npos) << cold.second;
    EXPECT_EQ(cold.second.find("Translation matrix", stage_at), std::string::npos) << "made on demand:\n"
                                                                                   << cold.second;
    EXPECT_EQ(names_in(cache).size(), (size_t)c.files + 1) << "the matrices and the coupling table";
    EXPECT_TRUE(unsound_files(cache).empty());

    const auto warm = run("warm.txt");
    ASSERT_EQ(warm.first, 0) << warm.second;
    EXPECT_EQ(warm.second.find("translation matrices..."), std::string::npos) << warm.second;
    EXPECT_EQ(warm.second.find("Translation matrix"), std::string::npos) << warm.second;
  }
}

// A window the docker would refuse (sub-steps of either sign past 10, a window past the largest
// separation, a step that is no number) names no matrix: nothing is made and nothing is negated or
// converted out of range on the way.
TEST(MakeTmWindow, AWindowPastItsBoundsMakesNothing)
{
  struct Case {
    int n_sub, lo, hi;
    double step;
  } cases[] = {{INT_MIN, 0, 2, 1.0}, {INT_MAX, 0, 2, 1.0}, {11, 0, 2, 1.0}, {2, 0, 2000, 1.0},
               {2, 0, 200, 1.0},     {2, -5, 2, 1.0},      {2, 0, 2, std::nan("")}};
  for (const Case &c : cases) {
    tm_window w;
    w.scan_order = 4;
    w.pick_order = 6;
    w.n_sub = c.n_sub;
    w.sub_step = 0.5;
    w.step = c.step;
    w.lo = c.lo;
    w.hi = c.hi;
    EXPECT_EQ(tm_make_window(w), 0) << c.n_sub << " " << c.hi;
  }
}
