// The docker's search stages: the low-order scan (best twist of every orientation in range), the
// full-order search (every local twist minimum) and the pick (the full-order evaluation of given
// candidate ids), each serial or spread over forked subtasks that take pieces of the work from a
// shared counter and post through the mailbox.
// Candidates below t_crit go into the working buffer (qov_search.h); the stages read the run's
// space, the rotation buffers of the stage (qov_rotbuf.h) and the score vectors (qov_docker.h).
#ifndef QOV_STAGES_H
#define QOV_STAGES_H

#include "docking/qov_vid.h"

// What the latest stage did, in this process.
struct qov_stage_stats {
  int found_zero = 0;      // the start orientation was admitted
  int admitted = 0;        // candidates pushed into the working buffer
  double evaluated = 0;    // orientations (scan, search) or candidates (pick) evaluated
  int rank = 0;            // candidates below the start energy, the start orientation apart
  double received = 0;     // entries the lead received from subtasks
  int aborted = 0;         // a progress answer stopped a serial stage
  double seconds = 0;
};

const qov_stage_stats *qov_stage_last(void);

// Each returns 1 when a progress answer asked the stage to stop, else 0.
int qov_docker_scan(int N, int nr, int nl, int twists, int Na, int d_lo, int d_hi);
int qov_docker_scan_fork(int N, int nr, int nl, int twists, int Na, int d_lo, int d_hi);
int qov_docker_search(int N, int nr, int nl, int twists, int Na, int d_lo, int d_hi);
int qov_docker_search_fork(int N, int nr, int nl, int twists, int Na, int d_lo, int d_hi);
int qov_docker_picker(int N, int twists, int Na, int m, const qov_vid *ids);
int qov_docker_picker_fork(int N, int twists, int Na, int m, const qov_vid *ids);

// The spread variant is used when subtasks are enabled and the shared blocks exist.
int qov_stages_spread(void);

#endif
