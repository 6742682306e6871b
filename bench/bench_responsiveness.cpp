// How well the interface is served while a docking job runs: the interface in this process (main
// window, view, the progress panel's callback installed at start-up), an FLTK timer noting the time
// of each event-loop pass, and a posted docking job of 1AY7 (unbound receptor and ligand) at reduced
// orders over at least two subtasks, run as the loop runs it; first on an empty private cache (cold),
// then on the cache it filled (warm).  Prints, per run, "longest event-loop gap: N ms; 99th
// percentile: M ms".  Run under `xvfb-run -a`; without the 1AY7 files it says so and exits 0.
//
// With QOV_GAP_STACKS=<file>, a 10 ms timer of the lead writes its call stack to the file whenever
// the loop has not passed for 60 ms (resolve the "(+0x...)" offsets with addr2line -f -C -e the bench).
//
//   xvfb-run -a build/bench/bench_responsiveness [ntask]     # BM5=<dir holding 1AY7/> optional
#include <FL/Fl.H>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_progress.h"
#include "expansion/qov_cache.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::vector<double> pass_times;  // seconds since the run's start, one per loop pass
struct report_note {
  double t;
  int stage;
  float percent;
};
std::vector<report_note> reports;  // the job's progress reports, to say where a long gap fell
struct log_note {
  double t;
  std::string text;
};
std::vector<log_note> log_lines;  // the job's log lines (but the "R = " ones), for the same purpose
clock_type::time_point run_start;
bool noting = false;
volatile sig_atomic_t last_pass_ms = 0;  // of the run's clock, for the stack sampler
int stacks_fd = -1;

double now() { return std::chrono::duration<double>(clock_type::now() - run_start).count(); }

// Rescheduled at once: it runs at every loop pass that handles timers, however the pass came.
void note_pass(void *)
{
  if (noting) {
    pass_times.push_back(now());
    last_pass_ms = (sig_atomic_t)(pass_times.back() * 1000.0);
  }
  Fl::repeat_timeout(0.001, note_pass);
}

// The interface's callback, with each report noted first.
int noting_progress(int stage, float percent)
{
  if (noting) reports.push_back({now(), stage, percent});
  return gui_progress(stage, percent);
}

// The reports around a gap: the last before it and the first after it.
void print_reports_around(const char *tag, double from, double to)
{
  const report_note *before = nullptr, *after = nullptr;
  for (const report_note &r : reports) {
    if (r.t <= from) before = &r;
    if (r.t >= to && !after) after = &r;
  }
  printf("%s %.2f-%.2f s: after report", tag, from, to);
  if (before) printf(" %d:%.0f at %.2f s", before->stage, before->percent, before->t);
  printf(", before report");
  if (after) printf(" %d:%.0f at %.2f s", after->stage, after->percent, after->t);
  printf("\n");
  // the last log line before the gap and those written during it
  const log_note *last = nullptr;
  int shown = 0;
  for (const log_note &l : log_lines) {
    if (l.t <= from) last = &l;
    else if (l.t < to && shown < 4) {
      if (last && shown == 0) printf("    before: %.2f s %s", last->t, last->text.c_str());
      printf("    during: %.2f s %s", l.t, l.text.c_str());
      shown++;
    }
  }
  if (shown == 0 && last) printf("    before: %.2f s %s", last->t, last->text.c_str());
}

// The stack sampler's tick (the lead only: a forked subtask keeps the handler but not the timer).
void sample_stack(int)
{
  if (!noting || stacks_fd < 0) return;
  const int t = (int)(now() * 1000.0);
  if (t - last_pass_ms < 60) return;
  char head[64];
  const int n = snprintf(head, sizeof head, "-- %d ms, %d ms since the last pass\n", t, t - (int)last_pass_ms);
  if (write(stacks_fd, head, (size_t)n) < 0) return;
  void *frames[48];
  backtrace_symbols_fd(frames, backtrace(frames, 48), stacks_fd);
}

void start_stack_sampler(const char *file)
{
  stacks_fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (stacks_fd < 0) return;
  void *warm[2];
  backtrace(warm, 2);  // loads the unwinder now, not inside the handler
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = sample_stack;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGRTMIN + 3, &sa, nullptr);
  struct sigevent ev;
  memset(&ev, 0, sizeof ev);
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = SIGRTMIN + 3;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return;
  struct itimerspec every = {{0, 10000000}, {0, 10000000}};
  timer_settime(timer, 0, &every, nullptr);
}

std::string bm5_dir()
{
  std::vector<std::string> places;
  if (const char *b = getenv("BM5")) places.push_back(b);
  places.push_back(std::string(QOV_TEST_ROOT) + "/../shared/data/bm5");
  for (const std::string &d : places)
    if (access((d + "/1AY7/1AY7_r_u.pdb").c_str(), R_OK) == 0 && access((d + "/1AY7/1AY7_l_u.pdb").c_str(), R_OK) == 0)
      return d;
  return "";
}

std::string work_dir, bm5;

// The job's log is kept out of the figures; its errors and its closing lines are shown.
void log_text(const char *text)
{
  const std::string t = text;
  if (noting && t.compare(0, 4, "R = ") != 0 && t.find_first_not_of(" \n") != std::string::npos)
    log_lines.push_back({now(), t.back() == '\n' ? t : t + "\n"});
  if (t.find("*Error*") != std::string::npos || t.find("Docking done") != std::string::npos ||
      t.find("translation matrices") != std::string::npos || t.find("Saving top") != std::string::npos)
    fputs(text, stdout);
}

std::string load_average()
{
  FILE *f = fopen("/proc/loadavg", "r");
  char text[64] = "?";
  if (f) {
    if (!fgets(text, sizeof text, f)) text[0] = 0;
    fclose(f);
  }
  std::string s = text;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

// The molecules and the reduced orders of the docking runs of the tests.
int setup(void)
{
  const std::string mac = work_dir + "/setup.mac";
  FILE *f = fopen(mac.c_str(), "w");
  if (!f) return 1;
  fprintf(f,
          "no_logo\ndisc_cache 1\nopen_receptor %s/1AY7/1AY7_r_u.pdb\nopen_ligand %s/1AY7/1AY7_l_u.pdb\n"
          "docking_main_scan 12\ndocking_main_search 20\ndocking_receptor_samples 162\n"
          "docking_ligand_samples 362\ndocking_r12_range 20\ndocking_alpha_samples 64\ndocking_refine 2\n",
          bm5.c_str(), bm5.c_str());
  fclose(f);
  qov_update_state(RUN_MACRO_FILE, mac.c_str());
  return 0;
}

void report(const char *tag, double seconds)
{
  std::vector<double> gaps;
  for (size_t i = 1; i < pass_times.size(); i++) gaps.push_back((pass_times[i] - pass_times[i - 1]) * 1000.0);
  if (gaps.empty()) {
    printf("%s: no loop pass was noted\n", tag);
    return;
  }
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const double longest = sorted.back();
  const double p99 = sorted[(size_t)(0.99 * (double)(sorted.size() - 1))];
  const size_t at = (size_t)(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
  printf("%s: job %.1f s, %zu loop passes, %zu progress reports\n", tag, seconds, gaps.size() + 1, reports.size());
  char what[64];
  snprintf(what, sizeof what, "%s: longest gap", tag);
  print_reports_around(what, pass_times[at], pass_times[at + 1]);
  // every other gap above the target, in time order, to show where the lead still computes unserved
  int shown = 0;
  for (size_t i = 0; i < gaps.size() && shown < 12; i++)
    if (gaps[i] > 100.0 && i != at) {
      snprintf(what, sizeof what, "%s: gap of %.0f ms", tag, gaps[i]);
      print_reports_around(what, pass_times[i], pass_times[i + 1]);
      shown++;
    }
  printf("%s: longest event-loop gap: %.0f ms; 99th percentile: %.0f ms\n", tag, longest, p99);
  fflush(stdout);
}

void run_job(const char *tag)
{
  pass_times.clear();
  reports.clear();
  log_lines.clear();
  run_start = clock_type::now();
  noting = true;
  note_pass(nullptr);
  qov_update_state(ACTIVATE_DOCKING);  // outside a macro: posted, run by the loop
  gui_run_posted_job();
  const double seconds = now();
  noting = false;
  pass_times.push_back(seconds);
  report(tag, seconds);
}

}  // namespace

int main(int argc, char **argv)
{
  const int ntask = argc > 1 ? atoi(argv[1]) : 4;
  bm5 = bm5_dir();
  if (bm5.empty()) {
    printf("bench_responsiveness: the 1AY7 files are absent (set BM5): nothing measured.\n");
    return 0;
  }
  if (!getenv("DISPLAY")) {
    printf("bench_responsiveness: no X display (run under xvfb-run -a): nothing measured.\n");
    return 0;
  }
  char dir[] = "/tmp/qov_bench_responsiveness_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  work_dir = dir;
  const std::string cache = work_dir + "/cache";
  mkdir(cache.c_str(), 0700);
  setenv("QOV_CACHE", cache.c_str(), 1);
  setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
  if (chdir(dir) != 0) return 1;
  printf("bench_responsiveness: %u cores, load average %s, %d subtasks, 1AY7 from %s\n",
         std::thread::hardware_concurrency(), load_average().c_str(), ntask < 2 ? 2 : ntask, bm5.c_str());
  fflush(stdout);

  gui_register_hooks();
  qov_logger_callback(log_text);
  qov_cache_probe();
  qov_set_ntask_requested(ntask < 2 ? 2 : ntask);
  qov_setup_tasks(0);
  static char arg0[] = "bench_responsiveness";
  static char *args[] = {arg0, nullptr};
  gui_start(arg0, args, setup);
  qov_progress_callback(noting_progress);
  if (const char *file = getenv("QOV_GAP_STACKS")) start_stack_sampler(file);
  for (int i = 0; i < 10; i++) gui_process_events(-1.0);

  run_job("cold cache");
  printf("load average %s\n", load_average().c_str());
  run_job("warm cache");
  printf("load average %s\n", load_average().c_str());
  fflush(stdout);
  if (chdir("/") == 0) std::filesystem::remove_all(work_dir);
  gui_exit();
}
