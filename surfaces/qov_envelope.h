// Real spherical-harmonic expansions of values sampled at the poles of the
// sphere mesh, and their evaluation at poles, nodes and fixed point sets; the
// molecule's harmonic shape (pole radius and potential up to order 32).
#ifndef QOV_ENVELOPE_H
#define QOV_ENVELOPE_H

#include "geometry/qov_geom.h"
#include "molecules/qov_molecule.h"

// Highest expansion order; coefficient arrays hold (QOV_ENVELOPE_MAX + 1)^2.
enum { QOV_ENVELOPE_MAX = 32 };

// Brings the molecule's harmonic shape up to order L from its pole samples
// (P poles, M nodes of the current mesh); lower orders already present are
// kept. Orders outside 1..32 are refused with a message.
void ylm_sample_surface(qov_molecule *mol, int L, int P, int M);

// Expands one float per pole into (L+1)^2 coefficients; with more than 42
// poles the node values (filled here) are the quadrature points. Returns 1,
// or 0 after a message when L or the counts are refused.
int ylm_sample_data(int L, int P, int M, const float *pole_values, float *node_values, double *alm);

// Evaluates an expansion at every pole and node of the current mesh.
int ylm_pole_nodes(int L, const double *alm, int P, int M, float *pole_values, float *node_values);

// Evaluates an expansion at the vertices of two fixed point sets.
int ylm_platonic(int L, const double *alm, int n1, int n2, float *values1, float *values2);

// Unnormalised normal of the star-shaped surface r(theta, phi).
qov_vector pp_normal(double theta, double phi, double r, double dr_dtheta, double dr_dphi);
qov_vector ylm_normal(int L, const double *alm, double theta, double phi);
double ylm_sample_area(qov_molecule *mol, int L, int M);
double ylm_sample_error(qov_molecule *mol, int L, int P);
// Integral of Y_lm^2 over the M mesh nodes (reported, and returned).
double ylm_integral_test(int l, int m, int M);

#endif
