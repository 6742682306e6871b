// Progress of long jobs, relayed to the callback the interface installs.
#ifndef QOV_PROGRESS_H
#define QOV_PROGRESS_H

// stage: -1 start, 5..1 the job's stages, 0 end; percent 0..100.
// A non-zero answer asks the job to stop at its next checkpoint; it also raises
// the job's stop word (qov_job_stopping), which start and end clear.
typedef int (*qov_progress_fn)(int stage, float percent);

void qov_progress_callback(qov_progress_fn callback);
int qov_progress_start(void);
int qov_progress(int stage, double fraction);
int qov_progress_end(void);

// The jobs that a progress answer asked to stop, counted once each (from the first non-zero answer
// after their start) over the life of the process: a caller compares the count before and after a
// step to learn whether the user stopped a job the step ran.
unsigned qov_progress_stops(void);

#endif
