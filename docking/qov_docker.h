// Docking correlation: the score factors and their setters, the score vectors of a model pair,
// the twist tables, the twist window, the synthesis of a twist row from its Fourier series, the
// twist rows of all channels and the energy of the start orientation.
//
// The module's working record `qov_dock` is shared by the docking stages and drivers: the run
// driver sizes it with qov_docker_alloc_work (by the larger of the scan and search orders and
// the search twist count, at least 64), the pair driver fills the score vectors, each stage makes
// its twist tables with alloc_alpha_cache and fills the Fourier series with qov_docker_reduce
// (qov_comp.h). A pose turns the receptor by (0, beta_r, gamma_r) and moves it by -R along z,
// and turns the ligand by (alpha, beta_l, gamma_l); scores are energies in kJ/mol, lower better.
#ifndef QOV_DOCKER_H
#define QOV_DOCKER_H

#include "molecules/qov_model.h"

struct qov_dock_state {
    // Score factors (changed only by their setters) and the scales that follow G and T.
    double factor_q = 11.0;
    double factor_p = 0.0;
    double factor_g = 700.0;
    double factor_e = 0.2;
    double factor_f = 0.6;
    double factor_t = 1.0;
    double es_scale = -0.7;                // -0.001 G
    double ee_scale = 6.0302926809374995;  // 6.0302926809374995 x T

    // Twist tables of the current stage: n rows of 2 m_max + 1 doubles, cos and sin of m k step
    // for m = -m_max..m_max in row k (m_max = 31, which serves every order).
    int twist_count = 0;
    int twist_mmax = 0;
    double twist_step = 0.0;
    double *twist_cos = nullptr;
    double *twist_sin = nullptr;

    // Capacities of the run arrays below (0 when none are allocated).
    int work_order = 0;     // largest order N
    int work_twists = 0;    // length of the twist rows
    int shape_channels = 0;
    int elec_channels = 0;

    // Twist rows (work_twists doubles) and local-minimum flags (one byte per twist).
    double *t_twist = nullptr;
    double *s_twist = nullptr;
    double *e_twist = nullptr;
    double *w_twist = nullptr;
    unsigned char *twist_flags = nullptr;

    // Fourier series: N cosine and N sine coefficients per channel; two reduction work rows of
    // 2N - 1 doubles.
    double *shape_a = nullptr;
    double *shape_b = nullptr;
    double *elec_a = nullptr;
    double *elec_b = nullptr;
    double *work1 = nullptr;
    double *work2 = nullptr;

    // Score vectors of the model pair (anlm_dim(N) doubles per channel): receptor and ligand
    // shape channels, and the electrostatic vectors.
    double *m1_sig = nullptr;
    double *m1_tau = nullptr;
    double *bnlm_sig = nullptr;
    double *bnlm_tau = nullptr;
    double *m1_phi = nullptr;
    double *m1_rho = nullptr;
    double *m2_phi = nullptr;
    double *m2_rho = nullptr;

    // Receptor work vectors (the receptor turned and moved for one sample and distance) and two
    // temporaries of the larger channel count, for turning on the fly.
    double *rec_sig = nullptr;
    double *rec_tau = nullptr;
    double *rec_phi = nullptr;
    double *rec_rho = nullptr;
    double *temp1 = nullptr;
    double *temp2 = nullptr;

    // Order the score vectors were filled at: their channels lie anlm_dim(vector_order) apart.
    int vector_order = 0;

    // Separation of the start orientation (Angstrom).
    double r12_zero = 0.0;
};

extern qov_dock_state qov_dock;

// ---- Score factors ------------------------------------------------------------------------------
// Each stores its factor and logs "Setting Factor X = value"; G and T also set es_scale/ee_scale.
void anlm_cross_q(double value);
void anlm_cross_p(double value);
void anlm_cross_g(double value);
void anlm_cross_e(double value);
void anlm_cross_f(double value);
void anlm_cross_t(double value);
// es_scale and ee_scale from the current G and T (the run driver calls it at each run's start).
void qov_docker_scales(void);

// ---- Run arrays ---------------------------------------------------------------------------------
// Allocates (zeroed) every array of qov_dock above except the twist tables, for order N (the
// larger of scan and search), a twist count (raised to 64 at least) and the channel counts (each
// raised to 1 at least). Releases any earlier set first. Returns 1, or 0 after a message when an
// argument is out of range or memory ran out (then nothing is held).
int qov_docker_alloc_work(int N, int twists, int shape_channels, int elec_channels);
void qov_docker_free_work(void);

// Fills the score vectors at order N from the coefficient arrays of the receptor and ligand
// model-table entries, for `shape_channels` shape channels (1 shape only, 2 old probes, 4 new
// probes) and `elec_channels` electrostatic channels (0 or 1). problem 1: matching through the
// docker (channel 0 as unit vectors, c = -Q/Q, taken as -1 when Q is 0). Returns 1, or 0 after a
// message when an array the correlation needs is absent or, for matching, has no length.
int qov_docker_score_vectors(int problem, int shape_channels, int elec_channels, int N, const qov_model *receptor,
                             const qov_model *ligand);

// ---- Twist tables and window --------------------------------------------------------------------
// Twist step 2 pi / n, the cos/sin tables for m = -31..31 (every order up to 32),
// and FFT tables for n = 32, 64, 128 or 256. Returns 1, or 0 after a message for n < 1.
int alloc_alpha_cache(int n);
void free_alpha_cache(void);
// Na, the number of twist samples of a window of `range` radians at n twists.
int num_alpha_samples(int n, double range);

// ---- Synthesis and twist rows -------------------------------------------------------------------
// out[k] for the twist samples of the window from the series a, b of order N (FFT when the window
// is the full circle, N > 15 and n has FFT tables; direct sums otherwise). Entries outside a
// partial window are left untouched. Needs alloc_alpha_cache(n).
void qov_twist_scan(int N, int n, int Na, const double *a, const double *b, double *out);
// s_twist, e_twist and t_twist from the module's Fourier series of `nh` shape channels and `nc`
// electrostatic channels.
void qov_twist_search(int nh, int nc, int N, int n, int Na);

// Energy of the start orientation (no turn, twist 0, separation r12_zero) from the score vectors.
void qov_start_energy(int nh, int nc, int N, double *eshape, double *eforce);
// The same energy worked out ahead (by a lead with time to spare while a stage's subtasks run) and
// kept for one later ask with the same channels, order and separation: `qov_start_energy_kept`
// hands it over (1) and forgets it, or finds none (0).  New score vectors or work arrays drop it.
void qov_start_energy_ahead(int nh, int nc, int N);
int qov_start_energy_kept(int nh, int nc, int N, double *eshape, double *eforce);

#endif
