// The docking drivers: `qov_docker` runs a docking job (or matching through the docker) from a
// parameter record, and `qov_dock_pair` docks one receptor model against one ligand model inside
// it. The run's state (molecules, modes, sample sets, the top list of all pairs, the pair count
// and the abort flag) belongs to this module and is reset by each run.
#ifndef QOV_DOCK_RUN_H
#define QOV_DOCK_RUN_H

#include <cstdint>

struct qov_dock_params;
struct qov_docking;
struct qov_molecule;

// Runs a docking job: refuses bad parameters before anything starts (the results are then kept),
// empties the results, makes the missing coefficients, docks every model pair and writes the best
// orientations of all pairs into `results`, best first. Progress stages 5..1; a non-zero answer
// stops the run, which then saves nothing. Always ends with qov_progress_end.
void qov_docker(const qov_dock_params *params, qov_docking *results, qov_molecule *receptor, qov_molecule *ligand);

// The checks qov_docker makes of `params` before anything starts (by their problem and mode), with
// their errors: 1 when a job of them would start, and then nothing is said.
int qov_docker_accepts(const qov_dock_params *params);

// Docks receptor model rm against ligand model lm (ranges in radians, already widened by 0.001):
// the scan at `scan_order` (0: none) with `scan_twists` twists, the pick or the search at order N
// with `twists` twists over the distance steps d_lo..d_hi, then the three-fold filter, refinement
// and volumes; the kept orientations go to the run's top list. Only inside qov_docker.
void qov_dock_pair(double r_range, double l_range, double t_range, int rm, int lm, int scan_order, int N, int L,
                   int nr, int nl, int scan_twists, int twists, int d_lo, int d_hi, int work_size);

// ---- Run state shared by the two drivers ------------------------------------------------------

// The run's top list: one entry per kept orientation of every pair.
struct qov_top_entry {
    uint32_t pair;  // receptor model << 16 | ligand model
    uint32_t id;
    int16_t twist;
    int16_t bumps;
    float etotal, eshape, eforce, vshape, vclash, r12;
    float angles[5];  // ligand alpha, ligand beta, ligand gamma, receptor beta, receptor gamma
};

struct qov_dock_run_state {
    qov_molecule *receptor = nullptr;
    qov_molecule *ligand = nullptr;
    int problem = 2;
    int correlation = 0;
    int search_mode = 0;
    int filter_mode = 0;
    int refine_mode = 0;
    int threefold = 0;
    double expected_pairs = 1.0;
    double pairs_done = 0.0;     // pairs docked (the saved count grows with its square root)
    double pairs_visited = 0.0;  // pairs docked or skipped (the stage 1 fraction)
    int abort = 0;
    int failures = 0;  // the job failures counted when the run started (qov_job_failures)
    int pairs_skipped = 0;
    int max_solutions = 0;
    // Sample sets (theta, phi pairs) and envelope radii of the run, one entry per sample.
    float *r_samples = nullptr;
    float *l_samples = nullptr;
    int *r_flags = nullptr;
    int *l_flags = nullptr;
    double *r_radius = nullptr;
    double *l_radius = nullptr;
    qov_top_entry *top = nullptr;
    int top_count = 0;
    int top_capacity = 0;
};

const qov_dock_run_state *qov_dock_run(void);
qov_dock_run_state *qov_dock_run_edit(void);  // the drivers' own access

// Appends one entry to the top list (grown by 5000 entries); 0 when memory ran out.
int qov_top_append(const qov_top_entry &e);

#endif
