// The Gaussian density surface of a molecule: a sum of atomic Gaussians
// sampled on a grid around the chosen atoms and contoured at the level where
// a lone atom's density equals its radius, stored in one of the molecule's
// two qov_solid_surface records (display and docking) with the settings it
// was made with, and remade only when they change.
#ifndef QOV_SURFACE_H
#define QOV_SURFACE_H

#include "geometry/qov_geom.h"
#include "molecules/qov_molecule.h"

// Base width factor and height of an atom's Gaussian (softness 1).
constexpr double glambda = 1.5514;
constexpr double gfactor = 2.7;

// Sets the current width, height and contour level from a softness s
// (below 0.25 acts as 0.25): b = max(s, 0.25) glambda, height (4 pi / 3) / b,
// level height exp(-pi b^(-2/3)).
void qov_surface_softness(double softness);
// The current width parameter, height and contour level.
void qov_surface_constants(double *lambda, double *factor, double *level);

// Samples the density of n atoms (centres, radii with the probe already
// added) on a grid reaching at least twice the largest radius beyond box,
// with spacing g. Gives the sizes, the origin and a new zeroed-then-filled
// float grid (x fastest) from the guarded heap. Returns 1, or 0 with a
// message and a null grid for a spacing that is not above 0 or a grid of
// more than 2^28 points.
int qov_sample_grid(int n, qov_box box, const qov_point *centres, const float *radii, int *ni, int *nj, int *nk,
                    qov_point *origin, float **grid, double spacing);

// (Re)builds surface (one of the molecule's two records) for model unless it
// was made with the same settings; every rebuild drops both records first.
void qov_gaussian_surface(qov_molecule *mol, int model, int hydrogens, qov_solid_surface *surface, double probe,
                          double spacing, double softness);

// The maker of function surfaces (mesh types 1-5), registered at start-up by the layer that has it:
// (molecule, model, hydrogens, kind, N, L, surface, grid spacing, softness, shift).
typedef void (*qov_function_surface_maker)(qov_molecule *, int, int, int, int, int, qov_solid_surface *, double,
                                           double, double);
void qov_register_function_surface(qov_function_surface_maker maker);

// Makes sure the molecule's display surface is current for its mesh type,
// current model, hydrogen display flag and mesh settings.
void qov_calculate_surface(qov_molecule *mol);

#endif
