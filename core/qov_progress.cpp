// Progress relay: turns a job's stage and fraction done into a whole
// percentage for the installed callback and hands its answer back (non-zero:
// stop at the next checkpoint). A non-zero answer also raises the job's stop
// word (runtime/qov_tasks.h), which the job's subtasks and its steps below
// core read; a job's start and end clear it. Keeps the callback, installed
// by the interface (without one every job runs to its end), the stage names
// of the job started last, and the count of the jobs so stopped.
#include "core/qov_progress.h"

#include <cmath>

#include "runtime/qov_tasks.h"

static qov_progress_fn progress_cb = nullptr;
static const char *const *stage_names = nullptr;
static unsigned stops = 0;
static bool stop_counted = false;  // the running job's stop is counted

void qov_progress_callback(qov_progress_fn callback) { progress_cb = callback; }

int qov_progress_start(const char *const *names)
{
    stage_names = names;
    qov_job_stop_clear();
    qov_job_repeats_begin();
    stop_counted = false;
    return progress_cb ? progress_cb(-1, 0.0f) : -1;
}

int qov_progress(int stage, double fraction)
{
    // One rounding: 0.994 gives 99 and 0.996 gives 100.
    double p = std::trunc(std::fma(fraction, 100.0, 0.5));
    if (p > 99.0)
        p = 100.0;
    else if (p < 0.0 || std::isnan(p))
        p = 0.0;
    const int answer = progress_cb ? progress_cb(stage, static_cast<float>(p)) : 0;
    if (answer) {
        qov_job_stop_raise();
        if (!stop_counted) stops++;
        stop_counted = true;
    }
    return answer;
}

int qov_progress_end(void)
{
    qov_job_repeats_end();  // the errors told once in the job, with their counts
    const int answer = progress_cb ? progress_cb(0, 100.0f) : 0;
    qov_job_stop_clear();
    return answer;
}

const char *const *qov_progress_stage_names(void) { return stage_names; }

unsigned qov_progress_stops(void) { return stops; }
