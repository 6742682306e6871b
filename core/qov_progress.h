// Progress of long jobs, relayed to the callback the interface installs.
#ifndef QOV_PROGRESS_H
#define QOV_PROGRESS_H

// stage: -1 start, 5..1 the job's stages, 0 end; percent 0..100.
// A non-zero answer asks the job to stop at its next checkpoint; it also raises
// the job's stop word (qov_job_stopping), which start and end clear.
typedef int (*qov_progress_fn)(int stage, float percent);

void qov_progress_callback(qov_progress_fn callback);
// A job names its stages at its start, the name of stage 5 first and of stage 1 last, a null name
// for a stage it does not have; without names (null) its stages are a docking's or a matching's.
// The names are static texts that the callback may keep.
int qov_progress_start(const char *const *stage_names = nullptr);
int qov_progress(int stage, double fraction);
int qov_progress_end(void);
// The stage names of the job started last (null: a docking's or a matching's).
const char *const *qov_progress_stage_names(void);

// The jobs that a progress answer asked to stop, counted once each (from the first non-zero answer
// after their start) over the life of the process: a caller compares the count before and after a
// step to learn whether the user stopped a job the step ran.
unsigned qov_progress_stops(void);

#endif
