// How far this machine's own cores scale, the yardstick of the docking's subtask speed-up: two
// loads with no shared data, a register-resident multiply-add loop (bench_peak.h's widest unit) and
// a streaming multiply-add over arrays larger than the caches, each timed in one process alone and
// in n processes at once (started together), taking turns.  Each load prints the median seconds
// alone, the median of the slowest of n at once, and the speed-up n x alone / at once: the most a
// program whose work is all of that kind can gain from n subtasks here.
//
//   bench_core_scaling [n (the processors online)] [turns (5)]
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_peak.h"

namespace {

double now()
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

const size_t stream_doubles = (size_t)4 << 20;  // each of three arrays: 32 MB

// The register loop on the widest unit, sized to about half a second on one core.
double registers(void)
{
  int lanes = 0;
  const char *unit = "";
  const fma_loop loop = widest_fma(&lanes, &unit);
  return loop(2400000000L / lanes);
}

// a += b * c over the arrays, several passes; the arrays are written before the clock starts.
double stream(double *a, const double *b, const double *c)
{
  for (int pass = 0; pass < 100; pass++)
    for (size_t i = 0; i < stream_doubles; i++) a[i] += b[i] * c[i];
  return a[stream_doubles / 2];
}

// Seconds of the slowest of n processes running one load, started together: each child readies its
// memory, waits for the start, times its own work and reports it through the pipe.
double slowest_of(int n, bool streaming)
{
  int start[2], report[2];
  if (pipe(start) != 0) return -1;
  if (pipe(report) != 0) {
    close(start[0]);
    close(start[1]);
    return -1;
  }
  int forked = 0;
  for (int k = 0; k < n; k++) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      close(start[1]);
      close(report[0]);
      std::vector<double> a, b, c;
      if (streaming) {
        a.assign(stream_doubles, 1.0);
        b.assign(stream_doubles, 0.5);
        c.assign(stream_doubles, 1e-9);
      }
      char go;
      if (read(start[0], &go, 1) < 0) _exit(1);  // the end of file is the start
      const double t0 = now();
      double sink = streaming ? stream(a.data(), b.data(), c.data()) : registers();
      benchmark::DoNotOptimize(sink);
      const double took = now() - t0;
      _exit(write(report[1], &took, sizeof took) == (ssize_t)sizeof took ? 0 : 1);
    }
    forked++;
  }
  close(start[0]);
  close(report[1]);
  usleep(200000);  // the children's arrays are written before any starts
  close(start[1]);
  double worst = forked == n ? 0 : -1, took;
  while (read(report[0], &took, sizeof took) == (ssize_t)sizeof took) worst = worst < 0 ? worst : std::max(worst, took);
  close(report[0]);
  while (wait(nullptr) > 0) {
  }
  return worst;
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t m = v.size();
  return m == 0 ? -1 : m % 2 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]);
}

}  // namespace

int main(int argc, char **argv)
{
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : (int)std::max(1L, online);
  const int turns = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 3) load[0] = load[1] = load[2] = -1;
  printf("Core scaling: %ld processors online, %d at once, %d turns; load %.2f %.2f %.2f\n", online, n, turns, load[0],
         load[1], load[2]);
  for (const bool streaming : {false, true}) {
    std::vector<double> alone, together;
    for (int t = 0; t < turns; t++) {
      alone.push_back(slowest_of(1, streaming));
      together.push_back(slowest_of(n, streaming));
    }
    const double a = median(alone), b = median(together);
    char what[96];
    if (streaming)
      snprintf(what, sizeof what, "streaming multiply-add (%zu MB per process)", 3 * stream_doubles * 8 >> 20);
    else {
      int lanes = 0;
      const char *unit = "";
      widest_fma(&lanes, &unit);
      snprintf(what, sizeof what, "multiply-add in registers (%s)", unit);
    }
    if (a > 0 && b > 0)
      printf("  %s: alone %.3f s, %d at once %.3f s (the slowest) -> speed-up %.2fx\n", what, a, n, b, n * a / b);
    else
      printf("  %s: could not be timed (fork or pipe failed)\n", what);
  }
  return 0;
}
