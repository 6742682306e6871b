// The matcher: superposes a ligand on a receptor by the normalised correlation of one coefficient
// set of each (interior density, charge density or potential). A low-order scan keeps the best
// twist of every orientation (receptor sample, ligand sample, distance step), a pick stage scores
// the survivors at full order, and without a scan order a single full-order search runs. Stages
// run serially or spread over forked subtasks that post through the scan mailbox block. The
// matcher keeps its own working buffer, twist tables, rotated-vector caches and search limits.
//
// Score of a pose: -1000 <T(-R) Rot(receptor) a, Rot(ligand, twist) b> / (|a| |b|); lower is
// better, -1000 a perfect match. The norms are those of the search order, or of the scan's own
// order when it lies above (the coefficients are then made to the scan's order).
#ifndef QOV_MATCHER_H
#define QOV_MATCHER_H

#include "docking/qov_vid.h"

struct qov_dock_params;
struct qov_docking;
struct qov_molecule;

// ---- Run drivers ---------------------------------------------------------------------------------

// Search modes 0, 2 and 3 (shapes, charge densities, potentials). Refuses bad settings with a
// message before anything is changed; otherwise replaces the solutions in `docking`.
// Returns 1 when the run went through, 0 when it was refused.
int qov_matcher(const qov_dock_params *params, qov_docking *docking, qov_molecule *receptor,
                qov_molecule *ligand);
// Search mode 4: fits ligand model 1's interior expansion onto the receptor's and stores the
// rotation as the single solution.
int qov_matcher_test(const qov_dock_params *params, qov_docking *docking, qov_molecule *receptor,
                     qov_molecule *ligand);
// The checks qov_matcher (or, for search mode 4, qov_matcher_test) makes of `params` before
// anything is changed, with their errors: 1 when a run of them would start, and then nothing is
// said.
int qov_matcher_accepts(const qov_dock_params *params);

// The stages: a scan at order n with the best twist of each orientation, a search at order N with
// every twist minimum (distance steps first..last), and the pick of `count` candidate ids at
// order N. The _fork variants spread the work over subtasks.
void qov_matcher_scan(int n, int nr, int nl, int Na, int Na_in, int first, int last);
void qov_matcher_scan_fork(int n, int nr, int nl, int Na, int Na_in, int first, int last);
void qov_matcher_search(int N, int nr, int nl, int Na, int Na_in, int first, int last);
void qov_matcher_search_fork(int N, int nr, int nl, int Na, int Na_in, int first, int last);
void qov_matcher_picker(int N, int Na, int Na_in, int count, const qov_vid *ids);
void qov_matcher_picker_fork(int N, int Na, int Na_in, int count, const qov_vid *ids);

// ---- Limits, counts and reports ------------------------------------------------------------------

struct qov_matcher_limits {
  int max_search, min_search, max_scan, min_scan, max_refine;
};

// Range factor of a sample count (141, 158, 173, 187 or 200).
int qov_matcher_factor(int samples);
// max_search of a run; with `limits` also the other limits.
int qov_matcher_range(int nr, int nl, double rec_range, double lig_range, qov_matcher_limits *limits = nullptr);
// Orientations and twists in range; prints the "Nr, Nl, Na, Nd" line.
void qov_matcher_count(int nr, int nl, int Na, int nd, double rec_range, double lig_range, double twist_range,
                       double *orientations, int *twists);

// Twist function of order n at the twist samples of the current twist tables (set by
// qov_matcher_twists(Na)), from the series A (cosine) and B (sine).
int qov_matcher_twists(int Na);
void qov_alpha_scan(int n, int Na, int Na_in, const double *A, const double *B, double *out);
void qov_alpha_search(int n, int Na, int Na_in, const double *A, const double *B, double *out);

// Statistics over n candidates in the sort order `order`, and the retention of the best `keep`:
// *ids and *twists are replaced by new arrays (guarded heap) of those, in sorted order.
void qov_matcher_stats(int n, const qov_vid *ids, const int *twists, const float *scores, const int *order);
void qov_matcher_cull(int keep, int n, qov_vid **ids, int **twists, float **scores);

// The matcher's working buffer of candidates (one per process).
int qov_matcher_alloc_soln(int n);  // 0 after a message when the buffer cannot be made
void qov_matcher_free_soln(void);
void qov_matcher_push(qov_vid id, int twist, float score);
void qov_matcher_cull_soln(void);
// Heap copies of the candidates (the caller frees them with qov_vm_free); an empty buffer yields
// the start orientation with score 0. Releases the buffer.
int qov_matcher_fetch(qov_vid **ids, int **twists, float **scores);
double qov_matcher_s_crit(void);
int qov_matcher_capacity(void);

void print_match_header(void);
void print_match_rms(int n, int bumps, double etotal, double eshape, double rms);

// Test hooks: 1 turns every receptor sample of the rotated-vector caches on the fly (flag -2).
void qov_matcher_force_on_the_fly(int on);
// Of the latest run: the start id and the samples and steps searched.
qov_vid qov_matcher_id_zero(void);

#endif
