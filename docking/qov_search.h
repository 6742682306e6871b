// The search space and working buffer of the docker: the run's candidate counts, its orientation
// sample sets with their flags and envelope radii, the distance window, the radial filter, the
// self-culling working buffer of candidate orientations, the distance sub-sampling of survivors,
// the start-orientation report and the score table lines.
#ifndef QOV_SEARCH_H
#define QOV_SEARCH_H

#include "docking/qov_vid.h"
#include "molecules/qov_solutions.h"

// Bounds of the settings that size a run's work or memory. The commands refuse values outside them
// and the run checks them again. A distance step below 0.1 A names no new separation (separations
// are kept to 0.1 A) and a window holds at most 1280 distances (0..127.9 A at that step); ten
// sub-steps already reach that 0.1 A; the skin cube of a grid spacing g holds (70 / g)^3 cells (43 MB
// at 0.2 A); the interface offers at most 50000 solutions; the score factors are finite numbers of
// at most a million either way. The sample fields of an orientation id address 1024 samples, so
// the largest sample set a search can use is that of 980 orientations.
constexpr double QOV_R12_STEP_MIN = 0.1;
constexpr double QOV_R12_STEP_MAX = 127.9;
enum { QOV_R12_RANGE_MAX = 256, QOV_WINDOW_MAX = 1280, QOV_SUBSTEPS_MAX = 10, QOV_SOLUTIONS_MAX = 50000,
       QOV_SAMPLES_MAX = 980 };
constexpr double QOV_GRID_MIN = 0.2;
constexpr double QOV_GRID_MAX = 2.0;
constexpr double QOV_FACTOR_MAX = 1e6;

// The search mode a run uses for the mode asked: 1 (translational) and 2 (orbital) are kept, any
// other value means the rotational search (0).
int qov_search_mode_of(int mode);

// Candidate counts of a run.
struct qov_search_counts {
  int max_search;     // candidates of the full-order stage
  int min_search;
  int max_solutions;  // solutions kept per model pair
  int max_refine;
  int max_scan;       // bounds of the scan stage's working buffer
  int min_scan;
};

// The distance window of a search: the separations d x step for d = lo..hi about the start R12
// rounded to the step, and the sub-steps of r12_mini searched about the kept poses, which reach
// `reach` beyond either end.
struct qov_r12_window {
  double step;
  double r12_zero;  // the start rounded to the step, within 0..127.9 A
  double start;     // the start orientation's separation: r12_zero, or the window's top when above it
  int count;        // the distance count asked for, made odd
  int lo, hi;       // the step indices searched
  int asked_hi;     // the top asked for, before the window was cut
  int top_hi;       // the highest top whose sub-steps stay within 127.9 A
  int n_mini;
  double r12_mini, reach;
};

// The window of `count` distances of `step` about R12 with `sub_steps` searched about the kept poses
// (0: none), from 0 A up when `from_zero`, else half the count below the start; its top comes down
// until the sub-steps fit within 127.9 A. The step must lie within its bounds and R12 be a number.
// 0 when no window fits (its lowest step is then above its top), else 1. No message.
int qov_r12_window_of(double R12, double step, int count, int sub_steps, bool from_zero, qov_r12_window *w);

// The orientation space of a run.  The run driver owns the arrays it hands over; the stages read
// them through `qov_docker_space`.
struct qov_dock_space {
  int nr = 0, nl = 0;                                // receptor and ligand sample counts
  const float *r_samples = nullptr;                  // (theta, phi) pairs, radians
  const float *l_samples = nullptr;
  int *r_flags = nullptr;                            // -1 out, -2 rotated on the fly, k: slot k
  int *l_flags = nullptr;
  const double *r_radius = nullptr;                  // envelope radius in each sample's direction
  const double *l_radius = nullptr;
  int filter_mode = 0;                               // radial filter: 0 none, 1 upper, 2 window
  int search_mode = 0;                               // 0 rotational, 1 translational, 2 orbital
  int matching = 0;                                  // 1: a matching run through the docker
  int shape_channels = 1, elec_channels = 0;         // channels of the full-order stages
  double expected_scan = 1.0, expected_search = 1.0; // orientations the progress fractions divide by
  double total_scan = 0.0, total_full = 0.0;         // orientations evaluated in the run, x twists
  qov_search_counts counts = {};
  // Distance window: separations d x step for d = lo..hi, sub-steps of r12_mini.
  qov_r12_window window = {};
  double step = 1.0;
  double r12_zero = 0.0;
  qov_vid id_zero = 0;
  int lo = 0, hi = -1;
  int n_mini = 0;
  double r12_mini = 0.0;
};

qov_dock_space *qov_docker_space(void);

// Counts.
int qov_docker_range(int nr, int nl, double r_range, double l_range);
void qov_docker_limits(int max_search, int max_solutions);
void qov_docker_count(double r_range, double l_range, double twist_range, int nr, int nl, int twists,
                      int distances, double *count, int *Na);
int qov_docker_work_size(int scan_stage, int distances, double orientations);

// Where the sub-steps lie: a separation d x step + k x (step / n_mini) is recorded as the nearest one
// an orientation id holds (whole A + one of the fractions of qov_vid), so sub-step k (1..n_mini - 1,
// between two steps) of the steps lo..hi lies from low[k - 1] to high[k - 1] A from its step, above
// or below.  `rounded`: some sub-step lies elsewhere than k x step / n_mini; `at_96`: some is recorded
// at a whole A + 0.96 A, for which the disc cache has no matrix.
struct qov_substep_spread {
  int n = 0;
  double low[QOV_SUBSTEPS_MAX] = {}, high[QOV_SUBSTEPS_MAX] = {};
  bool rounded = false, at_96 = false;
};
qov_substep_spread qov_substep_spread_of(double step, int n_mini, int lo, int hi);

// Says where the sub-steps of the steps lo..hi lie, when that is not where they were asked for, and
// how those at a whole A + 0.96 A are scored with the disc cache on.  Nothing otherwise.
void qov_report_substeps(double step, int n_mini, int lo, int hi);

// Says that the sub-steps asked for are not searched: they refine the survivors of the scan, which a
// scan order of 0 turns off.  One line, the same wherever it is said.
void qov_report_substeps_off(void);

// A docking (`problem` not 1) whose window `w` holds 0 A alone has no separation to dock at: an
// error says so and 1 is returned; else 0 and nothing is said.
int qov_window_docks_nothing(const qov_r12_window &w, int problem);

// The distance window of the job `problem` (1 matching, 3 multi-docking, else docking) about R12,
// with `sub_steps` searched about the kept poses (0: none): the run's distance count, or -1 after a
// message when it cannot be used (for a docking, also a window of 0 A alone).  A window cut at its
// top is searched with a warning that gives what remains.  `from_zero`: the window reaches down to
// 0 A (a pair moved out of an overlap) rather than half its count below the start.
int qov_docker_distances(double R12, double step, int count, int sub_steps, int problem, bool from_zero = false);

// When at least half of the best poses (the first ten of `soln`, best first) lie within one step
// `step` of the lowest separation `low` of a window whose sub-steps reach `reach` below it, and the
// search could have gone lower (it did not start at 0 A), a warning says so and names what to change
// for the job `problem` (1 matching, 2 docking, 3 multi-docking): the window's range setting, or the
// start. 1 when it was given.
int qov_report_low_edge(const qov_soln *soln, int n, double low, double step, double reach, int problem);

// The same at the window's upper edge: at least half of the best ten within one step of its highest
// separation, when a higher top would still have fitted (the window was not cut at 127.9 A).
int qov_report_high_edge(const qov_soln *soln, int n, const qov_r12_window &w, int problem);

// What the best poses of a finished search (`soln`, best first) say about its window, once per run:
// when none scores below zero the search found no pose in contact, which a warning says with the
// settings of the job `problem` that may find one (the orders `scan_order` and `search_order` of
// the run); otherwise the warnings of poses at the window's lower and upper edges, or for a window
// of one separation a single warning that no other separation was searched, with the range setting
// that searches more. The number of warnings given.
int qov_report_window(const qov_soln *soln, int n, const qov_r12_window &w, int problem, int scan_order,
                      int search_order);

// Radial filter of ligand samples for receptor sample i at separation R; 1 when any passes.
// radial_any gives only that verdict, stopping at the first ligand sample that passes.
int radial_range(double R, int i, int nl, unsigned char *pass);
int radial_any(double R, int i, int nl);

// The working buffer (one at a time).
struct qov_candidates {
  int count = 0;
  qov_vid *id = nullptr;
  int *twist = nullptr;
  float *etotal = nullptr, *eshape = nullptr, *eforce = nullptr;
};

// Makes the working buffer for `size` candidates (twice that room); 0 after a message when it
// cannot be made (the pair then stops).
int alloc_soln(int size);
void free_soln(void);
void cull_soln(void);
void push_scan(qov_vid id, int twist, float E);
void push_search(qov_vid id, int twist, float etotal, float eshape, float eforce);
int fetch_soln(qov_candidates *out);  // heap arrays the caller releases with free_candidates
void free_candidates(qov_candidates *c);
double soln_t_crit(void);
void set_soln_t_crit(double t);
int soln_count(void);
int soln_capacity(void);

// Survivors and reports.
int qov_docker_keep(int n, int matching);
void qov_docker_stats(int n, const qov_vid *ids, const int *twists, const float *etotal, const int *order);
// The same lines from candidates in any order (their energies sorted as qov_sortf sorts them).
void qov_docker_stats_unsorted(int n, const qov_vid *ids, const int *twists, const float *etotal);
int qov_docker_resample(int keep, const qov_vid *ids, const int *order, qov_vid **out);
void print_score_header(void);
void print_score_rms(int soln, int bumps, double etotal, double eshape, double eforce, double rms);

#endif
