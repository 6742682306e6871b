// Subtasks: the task count rule; a parallel stage posting through the mailbox gathers exactly the
// serial result; the standing blocks exist (mode 0600) while a run lasts and are gone after the
// orderly stop, a fatal signal and a subtask's abort, and the semaphores are never a System V object; a subtask killed from outside,
// even by SIGKILL, makes the lead take the fatal path.  Each run is a forked "lead" process whose
// output goes to a file, so the test program itself keeps its own signal handlers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/qov_file.h"
#include "runtime/qov_hand_out.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_stops.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "tests/common/count_of.h"
#include "tests/runtime/child_run.h"
#include "tests/runtime/process_probe.h"

// Under LeakSanitizer, a forked lead leaving through exit() would be checked for the blocks the
// test program made before the fork; the check is for the test program, not its forked copies.
static int forked_lead = 0;
extern "C" int __lsan_is_turned_off() { return forked_lead; }

namespace {

TEST(Tasks, TaskCountFollowsTheRequests)
{
  int online = qov_cpus_online();
  auto capped = [](int n) { return std::min(n, 16); };
  struct Case {
    int ntask, ncpus, want;
  } cases[] = {
      {0, 0, 0},
      {0, 1, 0},
      {3, 0, 3},
      {40, 0, 16},
      {5, 2, 5},  // -ntask wins
      {0, -1, capped(online)},
      {0, 32, online > 1 ? capped(online) : 0},
      {0, 2, online > 1 ? 2 : 0},
  };
  for (const Case &c : cases) {
    qov_set_ntask_requested(c.ntask);
    qov_set_ncpus_requested(c.ncpus);
    EXPECT_EQ(qov_get_ntask(), c.want) << c.ntask << " " << c.ncpus;
  }
  qov_set_ntask_requested(0);
  qov_set_ncpus_requested(0);

  setenv("QOV_CPUS", "-1", 1);
  EXPECT_EQ(qov_cpus_env(), -1);
  setenv("QOV_CPUS", "abc", 1);
  EXPECT_EQ(qov_cpus_env(), 0);
  unsetenv("QOV_CPUS");
  EXPECT_EQ(qov_cpus_env(), 0);
}

TEST(Tasks, StartTasksBelowOneForksNothing)
{
  EXPECT_EQ(qov_start_tasks(0), -1);
  EXPECT_EQ(qov_task_count(), 0);
  EXPECT_EQ(qov_shared_mem(1), nullptr);
  EXPECT_EQ(qov_shared_mem(5), nullptr);
}

// What a lead made: its semaphores (1 when made) and the ids of its three standing blocks.
struct IpcIds {
  int locks = 0, block[3] = {-1, -1, -1};
};

bool set_exists(int id)
{
  struct semid_ds ds;
  return id >= 0 && semctl(id, 0, IPC_STAT, &ds) == 0;
}

// The System V semaphore sets whose last operator is a process (whoever makes a set initialises it).
std::vector<int> sets_of(pid_t pid)
{
  std::ifstream table("/proc/sysvipc/sem");
  std::string line;
  std::getline(table, line);
  std::vector<int> ids;
  while (std::getline(table, line)) {
    std::istringstream f(line);
    long key, id;
    if (f >> key >> id && semctl((int)id, 0, GETPID) == pid) ids.push_back((int)id);
  }
  return ids;
}

bool segment_exists(int id)
{
  struct shmid_ds ds;
  return id >= 0 && shmctl(id, IPC_STAT, &ds) == 0;
}

bool none_left(const IpcIds &ids)
{
  return !segment_exists(ids.block[0]) && !segment_exists(ids.block[1]) && !segment_exists(ids.block[2]);
}

bool process_alive(pid_t pid) { return !process_ended(pid); }

// A forked lead process: runs qov_setup_tasks with the given count, reports its IPC ids and then
// whatever the scenario reports through `say`, and ends as the scenario makes it end; in a process
// group of its own when `own_group`, as a shell starts a job.
class LeadRun {
 public:
  LeadRun(int batch, int ntask, const std::function<void(LeadRun &)> &scenario, bool own_group = false)
  {
    char tmpl[] = "/tmp/qov_lead_XXXXXX";
    int out = mkstemp(tmpl);
    out_path_ = tmpl;
    int report[2], go[2];
    if (pipe(report) != 0 || pipe(go) != 0) ADD_FAILURE() << "pipe";
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (own_group) setpgid(0, 0);
      forked_lead = 1;
      close(report[0]);
      close(go[1]);
      report_fd_ = report[1];
      go_fd_ = go[0];
      dup2(out, 1);
      dup2(out, 2);
      qov_set_ntask_requested(ntask);
      qov_setup_tasks(batch);
      say(std::to_string(qov_locks_made()) + " " + std::to_string(qov_sm_id(qov_shared_mem(2))) + " " +
          std::to_string(qov_sm_id(qov_shared_mem(3))) + " " + std::to_string(qov_sm_id(qov_shared_mem(4))));
      scenario(*this);
      _exit(99);  // every scenario ends the process itself
    }
    close(out);
    close(report[1]);
    close(go[0]);
    report_fd_ = report[0];
    go_fd_ = go[1];
    std::istringstream first(hear());
    first >> ids_.locks >> ids_.block[0] >> ids_.block[1] >> ids_.block[2];
  }
  ~LeadRun()
  {
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      remove_ipc();
    }
    close(report_fd_);
    close(go_fd_);
    unlink(out_path_.c_str());
  }

  // In the lead: one line to the test; waiting for the test's go.
  void say(const std::string &line)
  {
    std::string l = line + "\n";
    ssize_t w = write(report_fd_, l.data(), l.size());
    (void)w;
  }
  void wait_go()
  {
    char c;
    ssize_t r = read(go_fd_, &c, 1);
    (void)r;
  }

  // In the test.
  std::string hear()
  {
    std::string line;
    char c;
    while (read(report_fd_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void go()
  {
    ssize_t w = write(go_fd_, "g", 1);
    (void)w;
  }
  // Waits up to `seconds` for the lead to end; its exit status, or -1 if it had to be killed.
  int finish(double seconds = 20)
  {
    for (int i = 0; i < seconds * 100; i++) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    status_ = -2;
    remove_ipc();
    return -1;
  }
  // After a failed test: what the killed lead could not remove.
  void remove_ipc()
  {
    for (int id : ids_.block)
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  std::string output() const
  {
    std::ifstream in(out_path_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  pid_t pid() const { return pid_; }
  const IpcIds &ids() const { return ids_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int report_fd_ = -1, go_fd_ = -1;
  std::string out_path_;
  IpcIds ids_;
};

TEST(Tasks, WithoutSubtasksNoIpcObjectIsMade)
{
  LeadRun run(1, 0, [](LeadRun &lead) {
    lead.say(qov_shared_mem(2) ? "block" : "none");
    exit(0);
  });
  EXPECT_EQ(run.ids().locks, 0);
  EXPECT_EQ(run.ids().block[0], -1);
  EXPECT_EQ(run.hear(), "none");
  EXPECT_EQ(run.finish(), 0);
}

TEST(Tasks, ChildHandlerCollectsProgramsAndKeepsThePipeStatus)
{
  LeadRun run(1, 0, [](LeadRun &lead) {
    // Each program has ended and the SIGCHLD handler has collected it before its pipe is closed.
    qov_file *fails = qov_popen_write("false", nullptr, nullptr);
    if (!wait_for([fails] { return process_gone(fails->child); })) lead.say("not collected");
    lead.say(std::to_string(qov_fclose(fails)));
    qov_file *works = qov_popen_read("true", nullptr, nullptr);
    if (!wait_for([works] { return process_gone(works->child); })) lead.say("not collected");
    lead.say(std::to_string(qov_fclose(works)));
    pid_t spawned = qov_spawn_file("true", nullptr, nullptr);
    lead.say(std::to_string(spawned));
    wait_for([spawned] { return process_gone(spawned); });
    lead.say("spawned");
    // The lead ignores SIGALRM; a program it starts does not.
    qov_file *status = qov_popen_read("grep", "SigIgn", "/proc/self/status");
    std::string line;
    for (int c; (c = qov_fgetc(status)) >= 0 && c != '\n';) line += (char)c;
    qov_fclose(status);
    lead.say(line);
    lead.wait_go();
    exit(0);
  });
  EXPECT_EQ(run.hear(), "-1");  // the failure still reaches the caller
  EXPECT_EQ(run.hear(), "0");
  pid_t spawned = std::stoi(run.hear());
  EXPECT_GT(spawned, 0);
  EXPECT_EQ(run.hear(), "spawned");
  std::string ignored = run.hear();
  ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << ignored;
  EXPECT_EQ(std::stoull(ignored.substr(7), nullptr, 16) & (1ull << (SIGALRM - 1)), 0u) << ignored;
  EXPECT_NE(access(("/proc/" + std::to_string(spawned)).c_str(), F_OK), 0);  // collected: not even a zombie
  run.go();
  EXPECT_EQ(run.finish(), 0);
  EXPECT_NE(run.output().find("*Error* Program false ended with status 1.\n"), std::string::npos) << run.output();
}

TEST(Tasks, IpcObjectsArePrivateWhileRunningAndGoneAfterTheOrderlyStop)
{
  LeadRun run(1, 3, [](LeadRun &lead) {
    lead.wait_go();
    qov_exit();
  });
  const IpcIds &ids = run.ids();
  EXPECT_EQ(ids.locks, 1);
  EXPECT_TRUE(sets_of(run.pid()).empty());
  const size_t sizes[3] = {12, 32764, 32764};
  for (int b = 0; b < 3; b++) {
    struct shmid_ds shm;
    ASSERT_EQ(shmctl(ids.block[b], IPC_STAT, &shm), 0) << b;
    EXPECT_EQ(shm.shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(shm.shm_segsz, sizes[b]);
    EXPECT_EQ(shm.shm_perm.uid, geteuid());
  }
  run.go();
  EXPECT_EQ(run.finish(), 0) << run.output();
  EXPECT_TRUE(none_left(ids));
}

TEST(Tasks, BatchInterruptMakesTheFatalStopAndLeavesNoIpc)
{
  LeadRun run(1, 3, [](LeadRun &lead) {
    lead.say("ready");
    for (;;) pause();
  });
  ASSERT_EQ(run.hear(), "ready");
  ASSERT_EQ(run.ids().locks, 1);
  kill(run.pid(), SIGINT);
  EXPECT_EQ(run.finish(), 1);
  EXPECT_NE(run.output().find("\n** SIGINT received.\n"), std::string::npos) << run.output();
  EXPECT_TRUE(none_left(run.ids()));
}

// A stop begun in a signal handler may have interrupted the allocator, so it runs no exit handler
// (here one that would never return): it still writes what was buffered and the reason, ends with
// status 1 at once rather than through the stop's watchdog, and removes the IPC objects.
TEST(Tasks, AStopBegunInAHandlerRunsNoExitHandlerAndKeepsTheBufferedText)
{
  for (int sig : {SIGTERM, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    LeadRun run(1, 3, [](LeadRun &lead) {
      atexit([] {
        for (;;) pause();
      });
      qov_msg("written before the stop\n");
      lead.say("ready");
      for (;;) pause();
    });
    ASSERT_EQ(run.hear(), "ready");
    kill(run.pid(), sig);
    EXPECT_EQ(run.finish(), 1);
    std::string out = run.output();
    EXPECT_EQ(out.find("written before the stop\n"), 0u) << out;
    EXPECT_NE(out.find(sig == SIGTERM ? "\n** SIGTERM received.\n" : "\n** SIGUSR1 received.\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("did not finish in time"), std::string::npos) << out;
    EXPECT_TRUE(none_left(run.ids()));
  }
}

// The posting side of a stage, as the docking stages do it: a private block, posted when full and
// with the closing entry (id -1, the count of items evaluated).
void post_scan(qov_scan_block *own, int id, int twist, float score)
{
  int n = own->count;
  own->id[n] = id;
  own->twist[n] = twist;
  own->score[n] = score;
  own->count = ++n;
  if (n < QOV_SCAN_ENTRIES && id != -1) return;
  auto *shared = static_cast<qov_scan_block *>(qov_shared_mem(3));
  qov_write_acquire(0);
  shared->count = n;
  memcpy(shared->id, own->id, (size_t)n * 4);
  memcpy(shared->twist, own->twist, (size_t)n * 4);
  memcpy(shared->score, own->score, (size_t)n * 4);
  qov_write_release(0);
  own->count = 0;
}

float item_score(int i) { return (float)(std::sin(0.37 * i) * std::sqrt((double)i + 1.0)); }

TEST(Tasks, ThreeSubtasksPostThroughTheMailboxAndTheLeadGathersTheSerialResult)
{
  const int items = 3 * QOV_SCAN_ENTRIES + 1500;  // each subtask fills its private block more than once
  LeadRun run(1, 3, [items](LeadRun &lead) {
    int n = qov_get_ntask();
    int k = qov_start_tasks(n);
    if (k >= 0) {
      static qov_scan_block own;  // private: each subtask has its own copy
      own.count = 0;
      int evaluated = 0;
      for (int i = k; i < items; i += n) {
        post_scan(&own, i, i % 7, item_score(i));
        evaluated++;
      }
      post_scan(&own, -1, evaluated, 0.0f);
      qov_end_task(k);
    }
    std::vector<std::tuple<int, int, float>> gathered;
    int ended = 0, evaluated = 0, posts = 0;
    auto *shared = static_cast<qov_scan_block *>(qov_shared_mem(3));
    while (ended < n) {
      qov_read_acquire(0);
      for (int e = 0; e < shared->count; e++) {
        if (shared->id[e] == -1) {
          ended++;
          evaluated += shared->twist[e];
        } else {
          gathered.emplace_back(shared->id[e], shared->twist[e], shared->score[e]);
        }
      }
      posts++;
      qov_read_release(0);
    }
    std::sort(gathered.begin(), gathered.end());
    std::vector<std::tuple<int, int, float>> serial;
    for (int i = 0; i < items; i++) serial.emplace_back(i, i % 7, item_score(i));
    lead.say(std::to_string(gathered == serial) + " " + std::to_string(gathered.size()) + " " +
             std::to_string(evaluated) + " " + std::to_string(posts));
    qov_exit();
  });
  std::istringstream result(run.hear());
  int same = -1, count = 0, evaluated = 0, posts = 0;
  result >> same >> count >> evaluated >> posts;
  EXPECT_EQ(same, 1);
  EXPECT_EQ(count, items);
  EXPECT_EQ(evaluated, items);
  EXPECT_EQ(posts, 6);  // two per subtask: one full block, then the rest with the closing entry
  EXPECT_EQ(run.finish(), 0) << run.output();
  EXPECT_TRUE(none_left(run.ids()));
}

// Spare work runs once, in the lead only: a subtask that reaches the call does nothing, a second call
// finds it cleared, and an emptied job is not run.
TEST(Tasks, SpareWorkRunsOnceInTheLead)
{
  LeadRun run(1, 2, [](LeadRun &lead) {
    auto *runs = static_cast<std::atomic<int> *>(
        mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (runs) std::atomic<int>[2]{{0}, {0}};
    qov_set_spare_work([runs] { runs[qov_lead_iam() ? 0 : 1]++; });
    const int k = qov_start_tasks(2);
    if (k >= 0) {
      qov_do_spare_work();
      qov_hand_out_end(k, 0);
      qov_end_task(k);
    }
    qov_do_spare_work();
    qov_do_spare_work();
    qov_hand_out_wait(2);
    qov_set_spare_work([runs] { runs[0] += 10; });
    qov_set_spare_work(nullptr);
    qov_do_spare_work();
    lead.say(std::to_string(runs[0].load()) + " " + std::to_string(runs[1].load()));
    qov_exit();
  });
  EXPECT_EQ(run.hear(), "1 0");
  EXPECT_EQ(run.finish(), 0) << run.output();
  EXPECT_TRUE(none_left(run.ids()));
}

// A prelude runs in every subtask of the next stage only, with its index and the stage's count,
// before the stage's own code sees its index; the lead never runs it, the stage takes it (the stage
// after finds none), and a cleared prelude is not run.
TEST(Tasks, PreludeRunsOnceInEachSubtaskOfTheNextStageFirst)
{
  LeadRun run(1, 3, [](LeadRun &lead) {
    // per subtask: the prelude's runs, its count argument, and whether the stage's code came after it
    auto *seen = static_cast<std::atomic<int> *>(
        mmap(nullptr, 12 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (seen) std::atomic<int>[12]{};
    auto stage = [&](int n) {
      const int k = qov_start_tasks(n);
      if (k >= 0) {
        seen[8 + k] += seen[k].load() == 1;  // the stage's code, after exactly one prelude run
        qov_hand_out_end(k, 0);
        qov_end_task(k);
      }
      qov_hand_out_wait(n);
    };
    qov_set_prelude([seen](int k, int n) {
      seen[qov_lead_iam() ? 3 : k]++;
      seen[4 + k] = n;
    });
    const int pending = qov_prelude_pending();
    stage(3);
    const int taken = !qov_prelude_pending();
    stage(3);  // finds no prelude: the counts stay at one
    qov_set_prelude([seen](int, int) { seen[3] += 10; });
    qov_set_prelude(nullptr);
    stage(2);
    std::string line = std::to_string(pending) + std::to_string(taken);
    for (int i = 0; i < 12; i++) line += " " + std::to_string(seen[i].load());
    lead.say(line);
    qov_exit();
  });
  // runs 1 1 1, lead 0; counts 3 3 3 (one slot unused); the stage's code after one prelude run, in
  // all three stages: subtasks 0 and 1 three times, subtask 2 twice (the last stage has two)
  EXPECT_EQ(run.hear(), "11 1 1 1 0 3 3 3 0 3 3 2 0");
  EXPECT_EQ(run.finish(), 0) << run.output();
  EXPECT_TRUE(none_left(run.ids()));
}

TEST(Tasks, BufferedTextIsWrittenOnceAcrossTheFork)
{
  LeadRun run(1, 2, [](LeadRun &) {
    printf("written before the fork\n");  // still in the buffer: the output is a file
    int k = qov_start_tasks(2);
    if (k >= 0) {
      printf("subtask %d\n", k);
      fflush(stdout);  // a subtask that flushes must not repeat the lead's text
      qov_end_task(k);
    }
    // Wait for both subtasks to end (a SIGCHLD cuts a single sleep short, and exit() would stop a
    // subtask that has not printed yet).
    for (int i = 0; i < 3000 && (process_alive(qov_task_pid(0)) || process_alive(qov_task_pid(1))); i++)
      usleep(10000);
    exit(0);
  });
  EXPECT_EQ(run.finish(), 0);
  std::string out = run.output();
  size_t copies = 0;
  for (size_t at = 0; (at = out.find("written before the fork", at)) != std::string::npos; at++) copies++;
  EXPECT_EQ(copies, 1u) << out;
  EXPECT_NE(out.find("subtask 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("subtask 1\n"), std::string::npos) << out;
}

// A lead with a serve hook serves before its forks (a fork of a large process is slow): the hook
// sees only recorded subtasks, with the signals let through, and what it prints is written once
// although later subtasks flush the buffers they inherit.
int forks_served = 0, served_bad_count = 0, served_blocked = 0;
void serve_during_forks(void)
{
  forks_served++;
  const int have = qov_task_count();
  if (have < 0 || have >= 4) served_bad_count++;  // never after the last fork
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  if (sigismember(&now, SIGCHLD)) served_blocked++;
  printf("served with %d subtasks\n", have);  // left in the buffer: the output is a file
}

TEST(Tasks, TheLeadServesBetweenItsForks)
{
  LeadRun run(1, 4, [](LeadRun &lead) {
    qov_serve_hook(serve_during_forks);
    usleep(1000 * QOV_SERVE_SLICE_MS);  // a slice since the registration: the first point serves
    const int k = qov_start_tasks(4);
    if (k >= 0) {
      printf("subtask %d\n", k);
      fflush(stdout);
      qov_end_task(k);
    }
    qov_serve_hook(nullptr);
    for (int i = 0; i < 3000; i++) {
      bool alive = false;
      for (int t = 0; t < 4; t++) alive = alive || process_alive(qov_task_pid(t));
      if (!alive) break;
      usleep(10000);
    }
    lead.say(std::to_string(forks_served) + " " + std::to_string(served_bad_count) + " " +
             std::to_string(served_blocked));
    exit(0);
  });
  std::istringstream result(run.hear());
  int served = -1, bad = -1, blocked = -1;
  result >> served >> bad >> blocked;
  EXPECT_GE(served, 1);
  EXPECT_LE(served, 4);  // at most once before each fork
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(blocked, 0);
  EXPECT_EQ(run.finish(), 0);
  const std::string out = run.output();
  size_t lines = 0;
  for (size_t at = 0; (at = out.find("served with", at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(lines, (size_t)served) << out;
  for (int t = 0; t < 4; t++) EXPECT_NE(out.find("subtask " + std::to_string(t) + "\n"), std::string::npos) << out;
}

// Three subtasks that work until stopped, and a lead waiting for their posts.
void waiting_stage(LeadRun &lead)
{
  int k = qov_start_tasks(3);
  if (k >= 0) {
    for (;;) pause();
  }
  lead.say(std::to_string(qov_task_pid(0)) + " " + std::to_string(qov_task_pid(1)) + " " +
           std::to_string(qov_task_pid(2)));
  qov_read_acquire(0);  // no post will ever come
  lead.say("posted?");
  exit(5);
}

std::vector<pid_t> subtask_pids(LeadRun &run)
{
  std::istringstream line(run.hear());
  std::vector<pid_t> pids(3, 0);
  line >> pids[0] >> pids[1] >> pids[2];
  return pids;
}

TEST(Tasks, SubtaskKilledFromOutsideMakesTheLeadTakeTheFatalPath)
{
  LeadRun run(1, 3, waiting_stage);
  std::vector<pid_t> pids = subtask_pids(run);
  ASSERT_GT(pids[2], 0);
  // A stop that does not come from the lead (a terminal's ^Z) leaves a subtask working.
  kill(pids[2], SIGTSTP);
  auto tstp_pending = [&] {
    std::ifstream status("/proc/" + std::to_string(pids[2]) + "/status");
    std::string line;
    unsigned long long pending = 0;
    while (std::getline(status, line))
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        pending |= std::stoull(line.substr(7), nullptr, 16);
    return (pending >> (SIGTSTP - 1)) & 1;
  };
  EXPECT_TRUE(wait_for([&] { return !tstp_pending(); }, 10));  // delivered and handled
  EXPECT_TRUE(process_alive(pids[2]));

  kill(pids[1], SIGKILL);
  EXPECT_EQ(run.finish(), 1) << run.output();
  std::string out = run.output();
  EXPECT_NE(out.find("\n** Child task 1 ended by signal 9.\n"), std::string::npos) << out;
  size_t stops = 0;
  for (size_t at = 0; (at = out.find("Child task received \"STOP\": aborting.", at)) != std::string::npos; at++)
    stops++;
  EXPECT_EQ(stops, 2u) << out;
  EXPECT_EQ(out.find("posted?"), std::string::npos);
  for (pid_t pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
  EXPECT_TRUE(none_left(run.ids()));
}

// A lead killed without its handlers (SIGKILL, as the out-of-memory killer does it): its subtasks,
// blocked in a semaphore wait, get SIGTERM from the system and end; the standing blocks, marked for
// removal from the start, go with the last process.  All within seconds (15 allowed on a loaded
// machine).
TEST(Tasks, AKilledLeadLeavesNoSubtaskOrIpcObject)
{
  LeadRun run(1, 3, [](LeadRun &lead) {
    int k = qov_start_tasks(3);
    if (k >= 0) {
      qov_flag_wait(k);  // never raised
      _exit(7);
    }
    lead.say(std::to_string(qov_task_pid(0)) + " " + std::to_string(qov_task_pid(1)) + " " +
             std::to_string(qov_task_pid(2)));
    for (;;) pause();
  });
  std::vector<pid_t> pids = subtask_pids(run);
  ASSERT_GT(pids[2], 0);
  for (pid_t pid : pids) ASSERT_TRUE(process_alive(pid)) << pid;
  ASSERT_EQ(run.ids().locks, 1);
  kill(run.pid(), SIGKILL);
  EXPECT_EQ(run.finish(), 128 + SIGKILL);
  bool gone = false;
  for (int i = 0; i < 1500 && !gone; i++) {
    gone = none_left(run.ids());
    for (pid_t pid : pids) gone = gone && !process_alive(pid);
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone);
  for (pid_t pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
  EXPECT_TRUE(none_left(run.ids()));
  run.remove_ipc();
}

TEST(Tasks, FailingSubtaskAbortsAndTheLeadMakesTheFatalStop)
{
  LeadRun run(1, 3, waiting_stage);
  std::vector<pid_t> pids = subtask_pids(run);
  ASSERT_GT(pids[0], 0);
  kill(pids[0], SIGSEGV);
  EXPECT_EQ(run.finish(), 1) << run.output();
  std::string out = run.output();
  EXPECT_NE(out.find("*Error* Child task aborting: \n** SIGSEGV received.\n"), std::string::npos) << out;
  // The lead names the subtask and its signal; nobody signalled the lead.
  EXPECT_NE(out.find("\n** Child task 0 ended by signal 11.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("SIGTERM"), std::string::npos) << out;
  for (pid_t pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
  EXPECT_TRUE(none_left(run.ids()));
}

// The errors that subtasks report count in the lead's total, as their lines show with the lead's; a
// report made once is made by one process of the run, however many meet its cause, in later stages too.
TEST(Tasks, SubtasksErrorsCountInTheRunsTotalAndAFirstReportIsMadeOnce)
{
  LeadRun run(1, 4, [](LeadRun &lead) {
    const int before = qov_logger_errors();  // those of the tests run before in this program
    qov_err("lead\n");
    for (int stage = 0; stage < 2; stage++) {
      int k = qov_start_tasks(4);
      if (k >= 0) {
        qov_err("subtask %d\n", k);
        if (qov_logger_first("one cause")) qov_err("first report\n");
        qov_end_task(k);
      }
      wait_for([] { return qov_task_ended(0) && qov_task_ended(1) && qov_task_ended(2) && qov_task_ended(3); }, 60);
    }
    lead.say(std::to_string(qov_logger_errors() - before) + " " + std::to_string(qov_logger_first("one cause")));
    exit(0);
  });
  EXPECT_EQ(run.hear(), "10 0");
  EXPECT_EQ(run.finish(), 0);
  const std::string out = run.output();
  EXPECT_EQ(count_of(out, "*Error* "), 10) << out;
  EXPECT_EQ(count_of(out, "*Error* first report\n"), 1) << out;
}

// SIGTERM from outside the run to the lead, alone or with its whole process group, is a stop asked
// for: the fatal stop says "** SIGTERM received." once and the subtasks end without an error line.
// SIGTERM to one subtask only ends that subtask: the lead names it and the signal, as for any
// subtask that ends by a signal, and the others say they abort.
TEST(Tasks, SigtermFromOutsideStopsTheRunNamingWhatWasSignalled)
{
  enum { LEAD, GROUP, SUBTASK };
  for (int to : {LEAD, GROUP, SUBTASK}) {
    SCOPED_TRACE(to == LEAD ? "to the lead" : to == GROUP ? "to the process group" : "to a subtask");
    LeadRun run(1, 3, waiting_stage, to == GROUP);
    std::vector<pid_t> pids = subtask_pids(run);
    ASSERT_GT(pids[2], 0);
    if (to == GROUP) {
      for (pid_t pid : pids) ASSERT_EQ(getpgid(pid), getpgid(run.pid()));
      ASSERT_NE(getpgid(run.pid()), getpgid(0));
    }
    kill(to == LEAD ? run.pid() : to == GROUP ? -getpgid(run.pid()) : pids[1], SIGTERM);
    EXPECT_EQ(run.finish(), 1) << run.output();
    std::string out = run.output();
    if (to == SUBTASK) {
      EXPECT_NE(out.find("\n** Child task 1 ended by signal 15.\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("SIGTERM received"), std::string::npos) << out;
      EXPECT_EQ(count_of(out, "Child task received \"STOP\": aborting."), 2) << out;
    } else {
      EXPECT_EQ(count_of(out, "\n** SIGTERM received.\n"), 1) << out;
      EXPECT_EQ(out.find("ended by signal"), std::string::npos) << out;
      EXPECT_EQ(out.find("*Error*"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("posted?"), std::string::npos);
    for (pid_t pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
    EXPECT_TRUE(none_left(run.ids()));
  }
}

TEST(Tasks, OrderlyStopDuringAStageStopsTheSubtasks)
{
  LeadRun run(0, 2, [](LeadRun &lead) {
    int k = qov_start_tasks(2);
    if (k >= 0) {
      for (;;) pause();
    }
    lead.say(std::to_string(qov_task_pid(0)) + " " + std::to_string(qov_task_pid(1)) + " 0");
    qov_exit();
  });
  std::vector<pid_t> pids = subtask_pids(run);
  EXPECT_EQ(run.finish(), 0) << run.output();
  for (int k = 0; k < 2; k++) EXPECT_FALSE(process_alive(pids[k]));
  EXPECT_TRUE(none_left(run.ids()));
}

}  // namespace

// ---- The real program ----

namespace {

// Segments of /proc/sysvipc/shm made by one process: "size perms" per segment, or their ids.
std::vector<std::string> segments_of(pid_t pid, std::vector<int> *ids = nullptr)
{
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // column titles
  std::vector<std::string> found;
  while (std::getline(table, line)) {
    std::istringstream f(line);
    long key, id, perms, size, cpid;
    if (f >> key >> id >> perms >> size >> cpid && cpid == pid) {
      found.push_back(std::to_string(size) + " " + std::to_string(perms));
      if (ids) ids->push_back((int)id);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<int> segment_ids_of(pid_t pid)
{
  std::vector<int> ids;
  segments_of(pid, &ids);
  return ids;
}

// bin/qov with its commands on a pipe we hold open; standard output and error to a file, or to a
// pseudo-terminal (terminal mode).
class ProgramRun {
 public:
  ProgramRun(bool terminal, const std::vector<std::string> &args, const char *qov_cpus = nullptr)
  {
    char tmpl[] = "/tmp/qov_prog_XXXXXX";
    dir_ = mkdtemp(tmpl);
    int commands[2];
    if (pipe(commands) != 0) ADD_FAILURE() << "pipe";
    fflush(nullptr);
    if (terminal) {
      pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    } else {
      pid_ = fork();
    }
    if (pid_ == 0) {
      dup2(commands[0], 0);
      close(commands[0]);
      close(commands[1]);
      if (!terminal) {
        int out = open((dir_ + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
      }
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
      if (qov_cpus) setenv("QOV_CPUS", qov_cpus, 1);
      else unsetenv("QOV_CPUS");
      std::vector<char *> argv;
      argv.push_back(const_cast<char *>(QOV_TEST_BIN));
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(QOV_TEST_BIN, argv.data());
      _exit(127);
    }
    close(commands[0]);
    in_ = commands[1];
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~ProgramRun()
  {
    if (pid_ > 0 && !ended_) {  // a failed test: kill it and remove the segments it left
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      for (int id : segment_ids_of(pid_)) shmctl(id, IPC_RMID, nullptr);
    }
    if (in_ >= 0) close(in_);
    if (master_ >= 0) close(master_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void type(const std::string &text)
  {
    ssize_t w = write(master_, text.data(), text.size());
    (void)w;
  }
  // Output so far (reading the terminal for up to `seconds`, or until `until` appears).
  std::string output(double seconds = 0, const std::string &until = "")
  {
    if (master_ < 0) {
      std::ifstream in(dir_ + "/out.txt");
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    }
    for (int i = 0; i <= seconds * 100; i++) {
      char buf[512];
      ssize_t got;
      while ((got = read(master_, buf, sizeof buf)) > 0) screen_.append(buf, (size_t)got);
      if (!until.empty() && screen_.find(until) != std::string::npos) break;
      if (seconds > 0) usleep(10000);
    }
    return screen_;
  }
  int finish(double seconds = 20)
  {
    for (int i = 0; i < seconds * 100; i++) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (master_ >= 0) output();
      usleep(10000);
    }
    return -1;
  }
  // Waits (up to 30 s: a sanitized start on a loaded machine is slow) until the program has made its
  // shared segments.
  std::vector<std::string> segments(size_t expect)
  {
    std::vector<std::string> found;
    for (int i = 0; i < 3000 && (found = segments_of(pid_)).size() < expect; i++) usleep(10000);
    return found;
  }
  // Waits until the program sits reading its commands (its start-up is over).
  void wait_idle()
  {
    for (int i = 0; i < 3000; i++) {
      std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
      std::string where;
      if (std::getline(wchan, where) && where.find("pipe_read") != std::string::npos) return;
      usleep(10000);
    }
  }
  void end_commands()
  {
    close(in_);
    in_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, master_ = -1;
  bool ended_ = false;
  std::string dir_, screen_;
};

bool have_program(void) { return access(QOV_TEST_BIN, X_OK) == 0; }

// Mode 0600, and marked for removal (01000) from the start: they go with the last process holding them.
const std::vector<std::string> standing_blocks = {"12 1600", "32764 1600", "32764 1600"};

TEST(Program, StandingBlocksExistOnlyWithSubtasksAndGoAtTheOrderlyStop)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  struct Case {
    std::vector<std::string> args;
    const char *qov_cpus;
    bool subtasks;
  } cases[] = {
      {{"-noexec", "-ntask", "3"}, nullptr, true},
      {{"-noexec"}, qov_cpus_online() > 1 ? "2" : "-1", qov_cpus_online() > 1},
      {{"-noexec"}, nullptr, false},
      {{"-noexec"}, "1", false},
  };
  for (const Case &c : cases) {
    ProgramRun run(false, c.args, c.qov_cpus);
    run.wait_idle();
    EXPECT_EQ(segments_of(run.pid()), c.subtasks ? standing_blocks : std::vector<std::string>{})
        << (c.qov_cpus ? c.qov_cpus : "") << " " << c.args.size();
    run.end_commands();  // the end of the command stream is an orderly stop
    EXPECT_EQ(run.finish(), 0) << run.output();
    EXPECT_TRUE(segments_of(run.pid()).empty());
    if (c.subtasks) {
      EXPECT_NE(run.output().find(" + 64.00 KB shared."), std::string::npos) << run.output();
    }
  }
}

TEST(Program, BatchInterruptMakesTheFatalStopWithStatusOne)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  ProgramRun run(false, {"-noexec", "-ntask", "3"});
  run.wait_idle();  // (a block just made is marked for removal a moment later)
  EXPECT_EQ(run.segments(3), standing_blocks);
  kill(run.pid(), SIGINT);
  EXPECT_EQ(run.finish(), 1) << run.output();
  EXPECT_NE(run.output().find("\n** SIGINT received.\n"), std::string::npos) << run.output();
  EXPECT_TRUE(segments_of(run.pid()).empty());
}

TEST(Program, TerminalDoubleInterruptMakesTheOrderlyStop)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  ProgramRun run(true, {"-ntask", "2"});
  EXPECT_EQ(run.segments(3).size(), 3u);
  run.wait_idle();
  run.type("\x03");  // the first interrupt prints nothing
  usleep(400000);
  EXPECT_EQ(run.output(0.2).find("Use ^C^C"), std::string::npos) << run.output();
  run.type("\x03");  // a later single one reminds
  EXPECT_NE(run.output(5, "** Use ^C^C to really abort.").find("** Use ^C^C to really abort."), std::string::npos)
      << run.output();
  // Two within 0.2 s.  On a loaded machine the two signals can arrive as one, so a pair is tried
  // again (after a pause longer than 0.2 s) when the first did not stop the run.
  int status = -1;
  for (int attempt = 0; attempt < 4 && status < 0; attempt++) {
    usleep(400000);
    run.type("\x03");
    usleep(60000);
    run.type("\x03");
    status = run.finish(3);
  }
  EXPECT_EQ(status, 0) << run.output();
  EXPECT_NE(run.output().find("Qov stopping"), std::string::npos) << run.output();
  EXPECT_TRUE(segments_of(run.pid()).empty());
}

}  // namespace

// `-ntask 4` while MAKE_TM fills an empty cache, the lead (or the whole process group) ended by SIGKILL
// (no handler can run) or the lead by a signal whose default action would skip the exit handlers (now
// the fatal path): within seconds no process of the run is left and no segment or semaphore set it
// made remains.
TEST(Program, AKilledLeadLeavesNoProcessOrIpcObjectBehind)
{
  if (!have_program()) GTEST_SKIP() << "no " << QOV_TEST_BIN;
  struct Case {
    int sig;
    const char *text;  // the fatal path's report; null for SIGKILL
    bool group;        // the signal goes to the whole process group, as a shell or a scheduler sends it
  } cases[] = {{SIGKILL, nullptr, false},
               {SIGKILL, nullptr, true},
               {SIGUSR1, "\n** SIGUSR1 received.\n", false},
               {SIGXCPU, "\n** SIGXCPU received.\n", false},
               {SIGABRT, "\n** SIGABRT received.\n", false}};
  for (const Case &c : cases) {
    const int sig = c.sig;
    SCOPED_TRACE(std::string(strsignal(sig)) + (c.group ? " to the group" : ""));
    char tmpl[] = "/tmp/qov_killed_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    mkdir((dir + "/cache").c_str(), 0755);
    std::ofstream(dir + "/make.mac") << "MAKE_TM 20 3\nEXIT\n";
    std::string out = dir + "/out.txt";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);  // the run's processes are found by their group
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
      setenv("QOV_CACHE", (dir + "/cache").c_str(), 1);
      setenv("QOV_STARTUP", "/dev/null", 1);
      setenv("QOV_LOG", "/dev/null", 1);
      execl(QOV_TEST_BIN, QOV_TEST_BIN, "-noexec", "-nomessages", "-ntask", "4", "-e", "make.mac", (char *)nullptr);
      _exit(127);
    }
    setpgid(pid, pid);
    auto text = [&] { return read_file_text(out); };
    // The output is a file, so buffered: the first file in the cache shows the matrices under way.
    auto cache_used = [&] { return !std::filesystem::is_empty(dir + "/cache"); };
    // A generous deadline: under the sanitizers on a loaded machine the start alone takes seconds.
    for (int i = 0; i < 12000 && !cache_used(); i++) usleep(10000);
    if (!cache_used()) kill(-pid, SIGKILL);  // leave nothing running after the failure
    ASSERT_TRUE(cache_used()) << text();
    std::vector<int> segments = segment_ids_of(pid), sets = sets_of(pid);
    EXPECT_EQ(segments.size(), 3u);
    EXPECT_TRUE(sets.empty());  // the semaphores are no System V object
    // The subtasks of the current stage are running (a stage holds them for most of the run).
    for (int i = 0; i < 3000 && processes_in_group(pid).size() < 2; i++) usleep(2000);
    EXPECT_GE(processes_in_group(pid).size(), 2u) << "the lead and its subtasks";
    kill(c.group ? -pid : pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(exit_code_of(status), c.text ? 1 : 128 + SIGKILL) << text();
    bool gone = false;
    for (int i = 0; i < 1500 && !gone; i++) {
      gone = processes_in_group(pid).empty() && segment_ids_of(pid).empty() && sets_of(pid).empty();
      for (int id : sets) gone = gone && !set_exists(id);
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << processes_in_group(pid).size() << " processes, " << segment_ids_of(pid).size()
                      << " segments, " << sets_of(pid).size() << " sets left";
    if (c.text) {
      EXPECT_NE(text().find(c.text), std::string::npos) << text();
    }
    for (pid_t p : processes_in_group(pid)) kill(p, SIGKILL);  // after a failure only
    for (int id : sets) semctl(id, 0, IPC_RMID);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

// A subtask told to stop (SIGTERM) while its output waits in its buffer and the pipe it writes to
// is full: it ends at once by that signal, so that its lead sees which signal ended it; its buffered
// text is dropped (a flush there would wait for the pipe to drain).
TEST(Tasks, ASubtaskStoppedWithAFullOutputPipeEndsAtOnceByTheSignal)
{
  int ready[2], out[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(out), 0);
  fflush(nullptr);
  const pid_t lead = fork();
  ASSERT_GE(lead, 0);
  if (lead == 0) {
    forked_lead = 1;
    close(out[0]);
    dup2(out[1], 1);
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    static char fill[4096];
    memset(fill, 'x', sizeof fill);
    while (write(1, fill, sizeof fill) > 0) {
    }
    ssize_t w = write(1, fill, 1);
    while (w > 0) w = write(1, fill, 1);
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) & ~O_NONBLOCK);  // from now on a write waits for a reader
    setvbuf(stdout, nullptr, _IOFBF, 8192);
    qov_set_ntask_requested(1);
    qov_setup_tasks(1);
    const int k = qov_start_tasks(1);
    if (k == 0) {
      printf("buffered text of the subtask\n");  // not flushed: the pipe is full
      w = write(ready[1], "r", 1);
      for (;;) pause();
    }
    // The lead: its own handlers, so that it writes nothing into the full pipe itself.
    signal(SIGCHLD, SIG_DFL);
    const pid_t subtask = qov_task_pid(0);
    char c;
    if (read(ready[0], &c, 1) != 1) _exit(10);
    kill(subtask, SIGTERM);
    int code = 0, status = 0;
    for (int i = 0; i < 5000 && waitpid(subtask, &status, WNOHANG) == 0; i++) usleep(1000);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) code |= 2;
    kill(subtask, SIGKILL);
    waitpid(subtask, &status, 0);
    _exit(code);
  }
  close(ready[0]);
  close(ready[1]);
  close(out[1]);
  int status = 0;
  waitpid(lead, &status, 0);
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the subtask did not end by SIGTERM within 5 seconds";
}
