// Expansion coefficients of a molecule's models: the exterior skin, interior and radial envelope
// (cell cube marking and integration, serial or over subtasks), the electrostatic charge density
// and potential, the GRID probe energies and probe-specific densities, and the driver that makes
// whatever a docking or matching run still lacks.
#ifndef QOV_COEFFS_H
#define QOV_COEFFS_H

#include "geometry/qov_geom.h"
#include "geometry/qov_transform.h"

struct qov_molecule;
struct qov_dock_params;

// ---- Shared by the calculators -------------------------------------------------------------------

// Makes the expansion frame of model k the structure's user transform (the saved transform, then
// the move to the docking origin, then the model's pose) and returns the transform it replaced;
// the molecule's structure is left selected. qov_leave_expansion_frame puts it back.
qov_transform qov_enter_expansion_frame(const qov_molecule *mol, int k);
void qov_leave_expansion_frame(const qov_molecule *mol, qov_transform saved);

// out[n, l, m] += w R[n(n-1)/2 + l] Y[l(l+1) + m] for every entry of an order-N vector.
void qov_nlm_accumulate(int N, const double *R, const double *Y, double w, double *out);
// The same into two vectors at once.
void qov_nlm_accumulate2(int N, const double *R, const double *Y, double w, double *a, double *b);
// The factors radial_norm(n, l) x harmonic norm of (l, m) of an order-N vector, times s.
void qov_nlm_norms(int N, double (*radial_norm)(int, int), double s, double *out);

// ---- Skin, interior and envelope (cube of n^3 cells of size g centred on the origin) ---------------

enum { QOV_SKIN_EXTERIOR = 1, QOV_SKIN_INTERIOR = 2, QOV_SKIN_EXTERIOR_B = 4, QOV_SKIN_INTERIOR_B = 8 };

// The cube side for a radius R at spacing g: the smallest odd number not below trunc(2R/g) + 1.
int qov_skin_cube_size(double R, double g);
// Marks every cell that a sample point of the ball (radius rho about p, 0.2 A steps) falls in.
void qov_skin_mark_ball(unsigned char *cube, int n, double g, qov_point p, double rho, unsigned char bit);

// Marking goes over the subtasks only for models with at least this many balls (primary triangles
// and atoms; 100000 unless set); returns the value it replaces.
int qov_skin_mark_spread_from(int balls);
// Integration over several subtasks cuts the cells into this many pieces per subtask (3 unless set;
// one subtask takes one piece); the subtasks take pieces as they come free. Returns the value it
// replaces.
int qov_skin_pieces_per_task(int pieces);

void qov_skin_calc(qov_molecule *mol, int k, int N, int L, int n, int exterior_bit, int interior_bit,
                   unsigned char *cube, unsigned char *pole_flags, double *pole_radii, double g, double probe);
void qov_skin_integrate(int N, int n, const unsigned char *cube, double *skin, double *interior, double g);
void qov_skin_integrate2(int N, int n, const unsigned char *cube, double *skin_a, double *interior_a,
                         double *skin_b, double *interior_b, double g);
void qov_envelope_integrate(int L, const double *pole_radii, double *node_scratch, double *envelope);
void qov_envelope_integrate2(int L, const double *radii_a, double *nodes_a, const double *radii_b, double *nodes_b,
                             double *envelope_a, double *envelope_b);
void qov_skin_laplacian(int N, const double *in, double *out);
void qov_skin_cube(int N, int m, double g);

// ---- Electrostatics -----------------------------------------------------------------------------

void qov_es_calc(qov_molecule *mol, int k, int N, double rmax);
int qov_get_mol_pts(const qov_molecule *mol, qov_point **out);
void qov_es_exact_potential(const qov_molecule *mol);
void qov_es_exact_energy(const qov_molecule *a, const qov_molecule *b, double d);

// ---- GRID probes ----------------------------------------------------------------------------------

void qov_ge_calc(qov_molecule *mol, int k, int N, double g, double rmax);
void qov_gtau_calc(qov_molecule *mol, int k, const qov_molecule *partner, int N);
void qov_test_grid_data(const qov_molecule *mol, const qov_molecule *partner);
// Before a docking with GRID correlation 2 or 3: warns of probe energies that the correlation leaves
// out, and when it can score nothing but shape; 0 then, else 1.
int qov_grid_probes_check(const qov_molecule *receptor, const qov_molecule *ligand, int correlation);

// ---- The driver of a run ----------------------------------------------------------------------------

// Makes what the run's correlation type needs for every model in both docking ranges; returns the
// number of models that have nothing to dock (no enabled atoms or an empty docking surface), which
// get no arrays. A matching run's messages speak of matching.
int qov_coeffs(const qov_dock_params *params, qov_molecule *receptor, qov_molecule *ligand, bool matching = false);

#endif
