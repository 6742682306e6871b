// Benchmark helper: wall-clock seconds, the best time of several runs of a piece of work, and the
// time of a FreeSASA run on a file as a child with its output dropped.
#ifndef QOV_BENCH_TIMING_H
#define QOV_BENCH_TIMING_H

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

inline double bench_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// The shortest of `runs` runs of `work`, in seconds.
inline double best_of(int runs, const std::function<void()> &work)
{
    double best = 1e30;
    for (int k = 0; k < runs; k++) {
        double t0 = bench_now();
        work();
        best = std::min(best, bench_now() - t0);
    }
    return best;
}

// FreeSASA run on the file with `method` ("--lee-richards" or "--shrake-rupley") on one thread, as
// a child with its output dropped, best of 5; -1 when it cannot run.
inline double freesasa_seconds(const std::string &path, const char *method)
{
    bool failed = false;
    double t = best_of(5, [&] {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("freesasa", "freesasa", method, "--n-threads=1", path.c_str(), (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = true;
    });
    return failed ? -1.0 : t;
}

#endif
