// Values of a model's expansions in space: making sure a model carries its electrostatic or GRID
// expansions at an order, evaluating expansions at lists of points, sampling one on a cubic grid
// (z-slabs over subtasks when they are enabled), and the iso-surfaces of the skin, interior, their
// Laplacians and the charge density drawn as a molecule's display surface.
#ifndef QOV_FNVAL_H
#define QOV_FNVAL_H

#include "geometry/qov_geom.h"

struct qov_molecule;
struct qov_solid_surface;

// Order bookkeeping as for a run; a model lacking the arrays gets them at the molecule's kept order
// (at least N), so that a later request at that order never reads a shorter array.
void qov_setup_electro(qov_molecule *mol, int k, int N);
void qov_setup_grid(qov_molecule *mol, int k, int N);

// Point values (points in the expansion frame): the exponential-type potential times 0.125 and
// the charge density; the three Gaussian-type expansions a, b, c. N < 1 gives zeros.
void qov_electro_fn(int n, int N, const double *potential, const double *charge, const qov_fpoint *points,
                    float *out_potential, float *out_charge);
void qov_steric_fn(int n, int N, const double *a, const double *b, const double *c, const qov_fpoint *points,
                   float *out_a, float *out_b, float *out_c);
// One expansion at the n^3 points origin + g (i, j, k) into out[i + n j + n^2 k]; type 1 the
// Gaussian-type basis, any other value the exponential-type. mol and k only name the work.
void qov_grid_fn(const qov_molecule *mol, int k, int type, int N, const double *coeffs, qov_point origin, int n,
                 float *out, double g);

// The display surface of model k as the iso-surface of function `kind` (1 skin, 2 interior,
// 3 and 4 their Laplacians, 5 charge density) at order N, grid spacing g, moved by `shift` along z.
void qov_function_surface(qov_molecule *mol, int k, int hydrogens, int kind, int N, int L,
                          qov_solid_surface *surface, double g, double softness, double shift);

#endif
