// The matcher's module state and the pieces its stages and drivers share (internal to the
// matcher's two source files). One instance per process; a forked subtask works on its copy.
#ifndef QOV_MATCHER_STATE_H
#define QOV_MATCHER_STATE_H

#include "docking/qov_vid.h"

struct qov_docking;
struct qov_molecule;

struct qov_matcher_state {
  int match_mode = 1;     // 1 shapes, 2 charge densities, 3 potentials
  int ho_basis = 1;       // translation basis: 1 Gaussian, 0 exponential
  int use_fft = 1;
  double r12_delta = 1.0;
  double r12_zero = 0.0;
  qov_vid id_zero = 0;
  int nr = 0, nl = 0;
  float *ar_samples = nullptr, *al_samples = nullptr;  // (theta, phi) pairs
  int *ar_flags = nullptr, *al_flags = nullptr;        // -1 out, -2 on the fly, k slot
  int m_max = 0, m_stride = 1;                         // of the largest order of the run
  double ala = 0.0;
  int twists = 0;
  double *ca = nullptr, *sa = nullptr;                 // twists x m_stride
  double *m1_vector = nullptr, *m2_vector = nullptr;   // scaled receptor and ligand vectors
  double *anlm_rot = nullptr, *bnlm_rot = nullptr;
  double *tnlm = nullptr, *m1_anlm = nullptr;
  double *lambda1 = nullptr, *lambda2 = nullptr;
  double *fsq1 = nullptr, *fsq2 = nullptr;
  double *s_twist = nullptr;
  unsigned char *b_peaks = nullptr;
  double s0 = 0.0;
  double s_crit = 0.0;
  int max_search = 0, min_search = 0, max_scan = 0, min_scan = 0, max_refine = 0;
  double expected_pairs = 1, matched_pairs = 0, expected_scans = 1, expected_searches = 1;
  double grand_total_lores = 0, grand_total_hires = 0;
  int aborting = 0;
  qov_docking *docking_ptr = nullptr;
  qov_molecule *m1_ptr = nullptr, *m2_ptr = nullptr;
};

extern qov_matcher_state qov_match;

// Guarded heap of any size below 2 GB (null otherwise or when memory runs out).
void *qov_match_heap(long long bytes);
void qov_match_unheap(void *p);

inline int qov_match_dim(int N) { return N * (N + 1) * (2 * N + 1) / 6; }

int num_alpha_samples_m(int Na, double range);
void qov_match_free_twists(void);
void small_memory_warning_m(int mb);
int qov_match_force_fly(void);

// Rotated-vector caches: flags from the ranges (scan or single search) or from the candidate ids
// (pick), then the caches; each returns the vector length, 0 when memory ran out.
int qov_match_setup_rot(int N, double rec_range, double lig_range);
int qov_match_setup_pick(int N, int count, const qov_vid *ids);
int qov_match_alloc_rot(int N);
void qov_match_free_rot(void);

void qov_match_sort(int n, const qov_vid *ids, const int *twists, const float *scores, int *order);

#endif
