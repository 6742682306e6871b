// The docking scan stage at full sampling: synthetic order-16 score vectors, 642 receptor and 642
// ligand samples, four distances and a warm matrix cache (in a temporary directory made here and
// removed at the end), run serially and spread over 1 and 8 subtasks.  Prints the orientations per
// second of each, the speed-up, the per-core rate as a share of the kernel's own rate (reduction,
// 64-twist synthesis and best twist of one orientation, data in cache), the reduction's
// multiply-adds per second of each as a share of the core's measured FMA peak, the spread stage's
// multiply-adds over its wall time as a share of the peak of the cores it ran on, and the
// megabytes of the working and rotation buffers.  Multiply-adds are counted as the scan must do
// them: 4 anlm_dim(N) for each orientation the radial filter passes (two products into each of
// the two work rows per receptor entry), nothing for the synthesis, the zero lanes of a partial
// eight or the receptor moves; the serial rates are per processor second, the peak too
// (bench_peak.h), so that a shared machine lowers neither more than the other.  With the argument
// "serial K" it runs K serial scans only (for a profiler), each followed by a peak measurement on the
// same CPU, and prints their best rate against the best peak, and what pushing as many results into a
// fresh working buffer costs alone; "serial K each" does so on every processor in turn and sums up their
// shares and their rates against the fastest one's.  Without QOV_SIMD it runs itself once at each
// vector level the machine supports (QOV_SIMD set to it: the subtasks take the level at start-up),
// each line of its output led by the level and the cores online; the peak is that of the level's
// vector unit.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_peak.h"
#include "docking/qov_comp.h"
#include "docking/qov_docker.h"
#include "docking/qov_rotbuf.h"
#include "docking/qov_search.h"
#include "docking/qov_stages.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_simd.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"

static const int N = 16, SAMPLES = 642, TWISTS = 64, D_LO = 1, D_HI = 4;

static void quiet(const char *) {}

// Wall-clock seconds.
static double now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Seconds of processor time used by this process: the serial rates do not count time the machine
// gave to other programs.
static double cpu_now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Orientations per second of the kernel alone on one in-cache pair.
static double kernel_rate(void)
{
  const int nv = anlm_dim(N);
  std::vector<double> a1(nv), a2(nv), b1(nv), b2(nv);
  for (int k = 0; k < nv; k++) {
    a1[k] = std::sin(k * 0.7);
    a2[k] = std::cos(k * 1.3);
    b1[k] = std::sin(k * 0.11 + 1);
    b2[k] = std::cos(k * 0.29 + 2);
  }
  qov_dock_state &d = qov_dock;
  const int Na = num_alpha_samples(TWISTS, 2 * M_PI + 0.001);
  int index = 0;
  double value = 0, sink = 0;
  const int count = 60000;
  const double t = cpu_now();
  for (int n = 0; n < count; n++) {
    b1[(size_t)n % nv] += 1e-9;
    qov_docker_reduce(1, N, a1.data(), a2.data(), b1.data(), b2.data(), d.work1, d.work2, d.shape_a, d.shape_b);
    qov_twist_scan(N, TWISTS, Na, d.shape_a, d.shape_b, d.s_twist);
    qov_min_scanner(TWISTS, Na, d.s_twist, &index, &value);
    sink += value;
  }
  const double seconds = cpu_now() - t;
  if (sink == 12345.678) printf(" ");
  return count / seconds;
}

static double children_cpu(void)
{
  struct rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return (double)u.ru_utime.tv_sec + 1e-6 * (double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_sec +
         1e-6 * (double)u.ru_stime.tv_usec;
}

// The orientations the scan must score, which are all the figures here count: the pairs of a
// receptor sample in use and a ligand sample that the radial filter passes at each distance (the
// lanes the eight-wide kernels fill with zeros, and the pairs the filter drops, do not count).
static double scored_orientations(void)
{
  const qov_dock_space *s = qov_docker_space();
  std::vector<unsigned char> pass((size_t)s->nl);
  double count = 0;
  for (int d = D_LO; d <= D_HI; d++)
    for (int i = 0; i < s->nr; i++) {
      if (s->r_flags[i] == -1 || !radial_range(d * s->step, i, s->nl, pass.data())) continue;
      for (int j = 0; j < s->nl; j++) count += pass[(size_t)j];
    }
  return count;
}

struct scan_result {
  double rate = 0;      // orientations per second: processor time (serial) or wall time (spread)
  double per_cpu = 0;   // orientations per processor second of the lead and all its subtasks
};

// Processor seconds of the latest working buffer's set-up (outside the stage's time).
static double buffer_seconds = 0;

// One scan over the four distances.
static scan_result scan_rate(int ntask)
{
  qov_set_ntask_requested(ntask);
  set_soln_t_crit(100.0);
  const double set_up = cpu_now();
  alloc_soln(1000000);
  buffer_seconds = cpu_now() - set_up;
  const int Na = num_alpha_samples(TWISTS, 2 * M_PI + 0.001);
  const double wall = now(), cpu = cpu_now(), kids = children_cpu();
  if (ntask < 1) qov_docker_scan(N, SAMPLES, SAMPLES, TWISTS, Na, D_LO, D_HI);
  else qov_docker_scan_fork(N, SAMPLES, SAMPLES, TWISTS, Na, D_LO, D_HI);
  const double orientations = scored_orientations();
  const double elapsed = ntask < 1 ? cpu_now() - cpu : now() - wall;
  // The subtasks' processor time counts once they have been collected.
  for (int wait = 0; wait < 200 && ntask > 0; wait++) {
    bool running = false;
    for (int k = 0; k < qov_task_count(); k++) running = running || kill(qov_task_pid(k), 0) == 0;
    if (!running) break;
    usleep(5000);
  }
  const double used = cpu_now() - cpu + children_cpu() - kids;
  scan_result r;
  r.rate = orientations / elapsed;
  r.per_cpu = orientations / used;
  free_soln();
  return r;
}

// The best serial scan rate and FMA peak of `runs` turns on processor `cpu` (-1: wherever it runs).
struct cpu_turns {
  int cpu = -1;
  double rate = 0, peak = 0;
};

static cpu_turns turns_on(int cpu, int runs, const char **unit)
{
  cpu_turns t;
  t.cpu = cpu;
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) t.cpu = -1;
  }
  for (int r = 0; r < runs; r++) {
    t.rate = std::max(t.rate, scan_rate(0).rate);
    t.peak = std::max(t.peak, peak_macs(qov_simd_level_in_use(), unit));
  }
  return t;
}

int main(int argc, char **argv)
{
  if (!getenv("QOV_SIMD")) return at_every_level(argv);
  char dir[] = "/tmp/qov_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("QOV_CACHE", dir, 1);
  qov_cache_mode(1);
  qov_cache_probe();
  qov_set_ntask_requested(8);
  qov_setup_tasks(1);
  setup_platonic();

  float *samples = nullptr;
  int *block = nullptr;
  platonic_samples(SAMPLES, &samples, &block);
  std::vector<int> r_flags(SAMPLES), l_flags(SAMPLES);
  std::vector<double> radius(SAMPLES, 20.0);
  qov_dock_space *s = qov_docker_space();
  s->nr = s->nl = SAMPLES;
  s->r_samples = s->l_samples = samples;
  s->r_flags = r_flags.data();
  s->l_flags = l_flags.data();
  s->r_radius = s->l_radius = radius.data();
  s->expected_scan = (double)(D_HI - D_LO + 1) * SAMPLES * SAMPLES;
  qov_docker_alloc_work(N, TWISTS, 1, 0);
  const int nv = anlm_dim(N);
  for (int k = 0; k < nv; k++) {  // smooth synthetic vectors, decaying with the shell
    const double w = std::exp(-0.002 * k);
    qov_dock.m1_sig[k] = -0.7 * w * std::sin(0.37 * k + 0.1);
    qov_dock.m1_tau[k] = -0.7 * w * std::cos(0.23 * k + 0.5);
    qov_dock.bnlm_sig[k] = w * std::sin(0.19 * k + 1.2);
    qov_dock.bnlm_tau[k] = w * std::cos(0.41 * k + 0.3);
  }
  qov_dock.vector_order = N;

  if (!getenv("QOV_BENCH_VERBOSE")) qov_logger_callback(quiet);
  qov_docker_distances(2.5, 1.0, 5, 0, 0);
  qov_translation_matrix tm;
  tm_init(&tm);
  for (int d = D_LO; d <= D_HI; d++) {  // warm cache
    tm_get_gto(N, &tm, (float)-d);
    tm_free(&tm);
  }
  tm_get_gto(N, &tm, (float)-qov_dock.r12_zero);
  tm_free(&tm);
  setup_rot_buffers(1, 0, N, SAMPLES, SAMPLES, M_PI + 0.001, M_PI + 0.001);
  const qov_rot_buffers *rb = qov_rot_buffer();
  const double rot_mb = (double)(rb->r_slots + rb->l_slots) * 2 * rb->nh * sizeof(double) / 1048576.0;
  const double work_mb = 18.0 * 2 * 1000000 / 1048576.0;
  alloc_alpha_cache(TWISTS);

  auto finish = [&]() {
    free_rot_buffers();
    qov_docker_free_work();
    qov_vm_free(samples);
    qov_vm_free(block);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
  };
  // "serial K": K serial scans and nothing else, for a profiler.  "serial K each": the same on every
  // processor in turn.
  if (argc > 1 && std::string(argv[1]) == "serial") {
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const bool each = argc > 3 && std::string(argv[3]) == "each";
    // The scans and the peak on one CPU, taking turns: the cores of a shared host differ in speed by a
    // third and more from one moment to the next, and a share is only fair when both sides had the same.
    cpu_set_t kept;
    const bool pinnable = sched_getaffinity(0, sizeof kept, &kept) == 0;
    std::vector<int> cpus;
    if (pinnable && each) {
      for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &kept)) cpus.push_back(c);
    } else {
      cpus.push_back(pinnable ? sched_getcpu() : -1);
    }
    const char *unit = "";
    std::vector<cpu_turns> turns;
    for (int cpu : cpus) turns.push_back(turns_on(cpu, runs, &unit));
    // What the admissions alone cost: as many pushes into a fresh working buffer (each first write
    // of a page is a fault, and on a virtual machine more than one).
    const int admitted = qov_stage_last()->admitted;
    alloc_soln(1000000);
    const double t0 = cpu_now();
    for (int k = 0; k < admitted; k++) push_search((qov_vid)k, k & 63, 1.0f, 1.0f, 0.0f);
    const double admitting = cpu_now() - t0;
    free_soln();
    if (pinnable) sched_setaffinity(0, sizeof kept, &kept);
    qov_logger_callback(nullptr);
    const double macs = 4.0 * anlm_dim(N);
    auto share = [&](const cpu_turns &t) { return 100.0 * t.rate * macs / t.peak; };
    for (const cpu_turns &t : turns) {
      char where[32] = "";
      if (t.cpu >= 0) snprintf(where, sizeof where, ", both on CPU %d", t.cpu);
      printf("scan, serial: %.0f orientations per processor second (best of %d), %.1f%% of the FMA peak "
             "%.2f G/s (%s%s)\n",
             t.rate, runs, share(t), t.peak * 1e-9, unit, where);
    }
    if (turns.size() > 1) {
      // The processors' own speeds for this work: a stage spread over all of them runs at most at the
      // sum of their rates, which in units of the fastest is the speed-up it can reach.
      std::vector<double> shares;
      double sum = 0, fastest = 0;
      for (const cpu_turns &t : turns) {
        shares.push_back(share(t));
        sum += t.rate;
        fastest = std::max(fastest, t.rate);
      }
      std::sort(shares.begin(), shares.end());
      const size_t m = shares.size();
      const double median = m % 2 ? shares[m / 2] : 0.5 * (shares[m / 2 - 1] + shares[m / 2]);
      const long at_least = std::count_if(shares.begin(), shares.end(), [](double v) { return v >= 25.0; });
      printf("  over %zu processors: median %.1f%% (%.1f-%.1f%%), %ld at 25%% or more; together they scan as "
             "%.2f of the fastest\n",
             m, median, shares.front(), shares.back(), at_least, sum / fastest);
    }
    printf("  working buffer set-up before each scan: %.1f ms of processor time\n", 1e3 * buffer_seconds);
    const double scan_seconds = scored_orientations() / turns.back().rate;
    printf("  its %d admissions alone into a fresh working buffer: %.1f ms of processor time (%.0f%% of the scan)\n",
           admitted, 1e3 * admitting, 100.0 * admitting / scan_seconds);
    return finish();
  }
  // Best of several runs: the machine may be shared.
  double kernel = 0;
  scan_result serial, one, eight;
  for (int r = 0; r < 5; r++) kernel = std::max(kernel, kernel_rate());
  for (int r = 0; r < 2; r++) {
    const scan_result a = scan_rate(0), b = scan_rate(1), c = scan_rate(8);
    if (a.rate > serial.rate) serial = a;
    if (b.rate > one.rate) one = b;
    if (c.rate > eight.rate) eight = c;
  }
  const char *unit = "";
  const double peak = peak_macs(qov_simd_level_in_use(), &unit);
  const double macs = 4.0 * nv;  // multiply-adds of one orientation's reduction
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 1) load[0] = -1;
  qov_logger_callback(nullptr);

  printf("Docking scan stage: N=%d, %d x %d samples, %d twists, %d distances; %d processors online\n", N, SAMPLES,
         SAMPLES, TWISTS, D_HI - D_LO + 1, qov_cpus_online());
  printf("  kernel (reduce + synthesis + best twist, in cache; processor time): %.0f orientations/s\n", kernel);
  printf("  scan, serial:     %9.0f orientations per processor second (%.0f%% of the kernel)\n", serial.rate,
         100.0 * serial.rate / kernel);
  printf("  scan, 1 subtask:  %9.0f orientations/s wall; %9.0f per processor second (%.0f%% of the kernel)\n",
         one.rate, one.per_cpu, 100.0 * one.per_cpu / kernel);
  printf("  scan, 8 subtasks: %9.0f orientations/s wall (%.2fx one subtask); %9.0f per processor second "
         "(%.0f%% of the kernel)\n",
         eight.rate, eight.rate / one.rate, eight.per_cpu, 100.0 * eight.per_cpu / kernel);
  printf("  core FMA peak %.2f G multiply-adds/s (%s); the reduction's multiply-adds per processor second:\n",
         peak * 1e-9, unit);
  printf("    kernel %.2f G (%.0f%%), scan serial %.2f G (%.0f%%), scan on 8 subtasks %.2f G (%.0f%%) per core\n",
         kernel * macs * 1e-9, 100.0 * kernel * macs / peak, serial.rate * macs * 1e-9,
         100.0 * serial.rate * macs / peak, eight.per_cpu * macs * 1e-9, 100.0 * eight.per_cpu * macs / peak);
  // The stage's share of the machine: the multiply-adds of its reductions over its wall time, against
  // the peak of all the cores it ran on.
  const int cores = std::min(8, qov_cpus_online());
  printf("  scan stage on 8 subtasks: %.2f G multiply-adds/s over the wall = %.1f%% of the FMA peak of %d cores\n",
         eight.rate * macs * 1e-9, 100.0 * eight.rate * macs / (peak * cores), cores);
  printf("  working buffer %.1f MB (capacity 2 x 1000000), rotation buffers %.1f MB\n", work_mb, rot_mb);
  printf("  load average at the end: %.1f\n", load[0]);

  return finish();
}
