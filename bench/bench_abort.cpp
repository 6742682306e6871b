// How soon a job stops once asked to: the long steps of a docking job (the translation matrices made
// on an empty cache, the contouring of a large receptor, the scan, the refinement, the overlap volumes
// of the refined orientations and the skin integration on a fine grid, the last two by the lead alone
// and spread) and the scan of a matching job, each run as the interface runs a posted job and asked
// to stop a set time after the step has begun (its first line in the log), as the progress panel's
// "Abort" asks: from that moment the interface's answer to the job's reports (its own, and those the
// lead's waits on its subtasks and its serve points make) is 1.  The stop time runs from that moment
// to the job's return.  Each run is a child process of its own with a private empty cache and the
// subtasks of its row (two, or none for the steps the lead does alone), the settings of the
// interface's Abort test.
// Prints the date, the cores this process may use, the load average, and per step the stop time of
// each moment and the longest.
//
//   xvfb-run -a build/bench/bench_abort [step] [seconds into the step ...]
//                                  (every step; 0.2 0.6 1.2 s by default)
//   xvfb-run -a taskset -c 0,1 build/bench/bench_abort      (two cores, as the test's loaded machine)
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_progress.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"

namespace {

const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";
const char hpv[] = "/usr/share/pymol/data/tut/1hpv.pdb";

struct step_case {
  const char *step;
  const char *receptor;
  const char *settings;
  const char *after;  // the step's first line
  int activate;
  int ntask = 2;
};

const step_case cases[] = {
    {"matrices", ubq,
     "docking_main_scan 0\ndocking_main_search 25\ndocking_receptor_samples 12\ndocking_ligand_samples 12\n"
     "docking_r12_range 16\n",
     "translation matrices...\n", ACTIVATE_DOCKING},
    {"contouring", hpv,
     "mesh_grid 0.2\ndocking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
     "docking_ligand_samples 12\ndocking_r12_range 2\n",
     "Contouring surface for molecule 1HPV", ACTIVATE_DOCKING},
    {"scan", ubq,
     "docking_main_scan 8\ndocking_main_search 12\ndocking_receptor_samples 1024\ndocking_ligand_samples 980\n"
     "docking_r12_range 4\ndocking_alpha_samples 64\n",
     "Starting docking scan", ACTIVATE_DOCKING},
    {"refinement", ubq,
     "docking_main_scan 8\ndocking_main_search 12\ndocking_receptor_samples 162\ndocking_ligand_samples 162\n"
     "docking_r12_range 40\ndocking_alpha_samples 64\ndocking_refine 3\n",
     "Using 2 tasks for molecular mechanics", ACTIVATE_DOCKING},
    {"matching scan", ubq,
     "matching_main_scan 8\nmatching_main_search 12\nmatching_receptor_samples 162\nmatching_ligand_samples 162\n"
     "matching_r12_range 8\n",
     "Starting matching search with N=8", ACTIVATE_MATCHING},
    {"volumes", ubq,
     "docking_main_scan 8\ndocking_main_search 16\ndocking_receptor_samples 162\ndocking_ligand_samples 162\n"
     "docking_r12_range 40\ndocking_alpha_samples 64\ndocking_refine 3\nmax_docking_solutions 200\n",
     "Updating volume overlaps for top", ACTIVATE_DOCKING, 0},
    {"spread volumes", ubq,
     "docking_main_scan 8\ndocking_main_search 20\ndocking_receptor_samples 162\ndocking_ligand_samples 162\n"
     "docking_r12_range 40\ndocking_alpha_samples 64\ndocking_refine 3\nmax_docking_solutions 500\n",
     "tasks to update skin overlaps for top", ACTIVATE_DOCKING},
    {"skins", hpv,
     "docking_grid_size 0.25\ndocking_main_scan 0\ndocking_main_search 25\ndocking_receptor_samples 12\n"
     "docking_ligand_samples 12\ndocking_r12_range 2\n",
     "Calculating skin coefficients to N = 25...\n", ACTIVATE_DOCKING, 0},
    {"thread skins", hpv,
     "docking_grid_size 0.25\ndocking_main_scan 0\ndocking_main_search 25\ndocking_receptor_samples 12\n"
     "docking_ligand_samples 12\ndocking_r12_range 2\n",
     "Calculating skin coefficients to N = 25 using 2 Tasks", ACTIVATE_DOCKING},
};

using steady = std::chrono::steady_clock;

// The child's view of its job.
std::string log_text;
const char *after = nullptr;
double delay = 0.0;
bool begun = false;
steady::time_point asked;  // the moment the job is asked to stop
std::string macro;

void capture(const char *text)
{
  log_text += text;
  if (!begun && log_text.find(after) != std::string::npos) {
    begun = true;
    asked = steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(delay));
  }
}

// The interface's answer, and 1 once the moment has come.
int relay(int stage, float percent)
{
  const int answer = gui_progress(stage, percent);
  return stage != 0 && begun && steady::now() >= asked ? 1 : answer;
}

int setup(void)
{
  qov_update_state(RUN_MACRO_FILE, macro.c_str());
  return 0;
}

// One run in a child: the seconds from the moment to the job's return, or a negative number when the
// job ended first (-1) or failed to start its step (-2).
double run_case(const step_case &c, double seconds_in)
{
  int fds[2];
  if (pipe(fds) != 0) return -2;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char dir[] = "/tmp/qov_bench_abort_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) _exit(3);
    const std::string cache = std::string(dir) + "/cache";
    macro = std::string(dir) + "/job.mac";
    std::filesystem::create_directory(cache);
    setenv("QOV_CACHE", cache.c_str(), 1);
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    std::ofstream(macro) << "no_logo\ndisc_cache 1\nopen_receptor " << c.receptor << "\nopen_ligand " << ubq
                         << "\n" << c.settings;
    after = c.after;
    delay = seconds_in;
    gui_register_hooks();
    qov_logger_callback(capture);
    qov_set_ntask_requested(c.ntask);
    qov_setup_tasks(0);
    static char arg0[] = "bench_abort";
    static char *args[] = {arg0, nullptr};
    gui_start(arg0, args, setup);
    qov_progress_callback(relay);
    for (int i = 0; i < 10; i++) gui_process_events(-1.0);
    qov_update_state(c.activate);  // outside a macro: posted, run by the loop
    gui_run_posted_job();
    const steady::time_point ended = steady::now();
    double result = !begun ? -2.0 : ended < asked ? -1.0 : std::chrono::duration<double>(ended - asked).count();
    if (result >= 0.0 && log_text.find(" aborted.\n") == std::string::npos) result = -1.0;
    std::filesystem::remove_all(dir);
    if (write(fds[1], &result, sizeof result) != (ssize_t)sizeof result) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  double result = -2.0;
  if (pid < 0 || read(fds[0], &result, sizeof result) != (ssize_t)sizeof result) result = -2.0;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return result;
}

}  // namespace

int main(int argc, char **argv)
{
  std::vector<double> moments;
  std::string only;  // a step named first runs alone
  for (int i = 1; i < argc; i++) {
    char *end = nullptr;
    const double m = std::strtod(argv[i], &end);
    if (i == 1 && (end == argv[i] || *end)) only = argv[i];
    else moments.push_back(m);
  }
  if (moments.empty()) moments = {0.2, 0.6, 1.2};
  if (access(ubq, R_OK) != 0 || access(hpv, R_OK) != 0) {
    std::printf("bench_abort: needs %s and %s\n", ubq, hpv);
    return 0;
  }
  if (!getenv("DISPLAY")) {
    std::printf("bench_abort: no X display (run under xvfb-run -a): nothing measured.\n");
    return 0;
  }
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  cpu_set_t set;
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%s; cores usable %d of %ld online; load average %.2f %.2f %.2f\n", date, usable,
              sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
  std::printf("stop time: seconds from the request to stop to the job's return (2 subtasks unless the step\n"
              "is by the lead alone, empty cache)\n");
  for (const step_case &c : cases) {
    if (!only.empty() && only != c.step) continue;
    std::printf("%-14s", c.step);
    double longest = -1.0;
    for (double m : moments) {
      const double t = run_case(c, m);
      if (t >= 0.0) {
        std::printf("  at %.1f s: %.3f", m, t);
        longest = std::max(longest, t);
      } else {
        std::printf("  at %.1f s: %s", m, t == -1.0 ? "ended first" : "no step");
      }
      std::fflush(stdout);
    }
    if (longest >= 0.0) std::printf("  longest %.3f s", longest);
    std::printf("\n");
  }
  getloadavg(load, 3);
  std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
