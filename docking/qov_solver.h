// The ellipsoid of a molecule from its radial envelope: the long axis where
// the envelope reaches farthest, the second axis the farthest direction
// across it, the semi-axes read from the envelope along them.
#ifndef QOV_SOLVER_H
#define QOV_SOLVER_H

#include "molecules/qov_molecule.h"

// Fits the ellipsoid of an open molecule whose normalisation flag is 0 from
// its envelope (harmonic shape, order 3 read), stores the five points with its
// PDB structure (centre, the ends of the semi-axes a <= b <= c, the envelope's
// centroid offset) and sets the flag.
void ylm_solve_ellipsoid(qov_molecule *mol);

// The fit's objectives for the minimiser: minus the order-3 envelope of the
// working coefficients at (theta, phi) = (x[0], x[1]), or at (pi/2, x[0]).
double ellipsoid_z_fn(int n, const double *x, int iteration);
double ellipsoid_x_fn(int n, const double *x, int iteration);

#endif
