// The ellipsoid of a molecule from its radial envelope: the long axis where
// the envelope reaches farthest, the second axis the farthest direction
// across it, the semi-axes read from the envelope along them.
#ifndef QOV_SOLVER_H
#define QOV_SOLVER_H

#include "molecules/qov_molecule.h"

struct qov_docking;

// Fits the ellipsoid of an open molecule whose normalisation flag is 0 from
// its envelope (harmonic shape, order 3 read), stores the five points with its
// PDB structure (centre, the ends of the semi-axes a <= b <= c, the envelope's
// centroid offset) and sets the flag.
void ylm_solve_ellipsoid(qov_molecule *mol);

// The fit's objectives for the minimiser: minus the order-3 envelope of the
// working coefficients at (theta, phi) = (x[0], x[1]), or at (pi/2, x[0]).
double ellipsoid_z_fn(int n, const double *x, int iteration);
double ellipsoid_x_fn(int n, const double *x, int iteration);

// ---- Similarity of two envelopes ---------------------------------------------------------------
// An older search that matches the ligand's envelope to the receptor's over
// rotations: candidates from a fixed point set and twists, refined order by
// order. Candidates hold three angles x = (beta, gamma, alpha): the ligand
// envelope is turned by the Euler angles (x[2], x[0], x[1]). Lower scores are
// better. The contact-cap (docking) form is not built: mode 1 is refused.

// Opens the solver (closing a previous one) for the envelopes of the two
// molecules: keeps the settings and makes the working vectors. Returns 1, or
// 0 after a message.
int ylm_open_solver(qov_docking *results, int mode, qov_molecule *receptor, qov_molecule *ligand, int top_count,
                    int refine_count, int distance_rule, int lowest_order, int highest_order, int order_step,
                    double contact_angle, double gyration_angle);
void ylm_close_solver(void);

// The solver's candidate list (named apart from the docker's solution
// buffer): n entries of three angles, three offsets and a score.
int ylm_alloc_soln(int n);
void ylm_add_soln(int k, const double *x, float score);
void ylm_free_soln(void);
int ylm_solver_count(void);
// Candidate k's angles (3) and offset (3); returns its score (0 outside the list).
float ylm_solver_candidate(int k, double *angles, double *offset);

// |a|^2 + |b|^2 - 2 a.b - (1/3) of the squared l = 1 differences, at the
// current order; sets the ligand offset from the l = 1 differences.
double global_similarity_sum(const double *a, const double *b);
double similarity_sum(const double *a, const double *b, const double *x);
double similarity_fn(int n, const double *x, int iteration);

// Scores every direction of fixed point set `directions` within the gyration
// angle with `twists` twists, then sorts; returns the candidates kept.
int ylm_guess_similarity(int L, int directions, int twists);
// Refines the kept candidates at each order from the lowest to the highest;
// returns the candidates kept.
int ylm_refine_similarity(void);
// Sorts the candidates by score and keeps the top count; returns it.
int ylm_sort_soln(void);

#endif
