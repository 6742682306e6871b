// Three-fold symmetry filter of docking poses: a pose of a homotrimer's ligand relative to its
// receptor passes when repeating it once forward and once backward puts the three copies' centres
// close to an equilateral triangle. The test holds only when the ligand is the receptor itself,
// in the same frame; a run with the filter on is warned when it is not.
#ifndef QOV_THREEFOLD_H
#define QOV_THREEFOLD_H

#include "geometry/qov_geom.h"

struct qov_molecule;

// 1 when the pose passes, else 0. The receptor is turned by the Euler angles (0, beta_r, gamma_r),
// the ligand by (alpha_l, beta_l, gamma_l) (radians), and r12 is the separation along z.
int qov_check_threefold(double r12, double beta_r, double gamma_r, double alpha_l, double beta_l, double gamma_l);

// The test on three centres: every angle at their centroid within [112.5, 127.5] degrees and
// every centre at least 0.75 of the farthest from it.
int qov_threefold_centres(qov_point c0, qov_point c1, qov_point c2);
// The same on the three angles (degrees) and three distances already measured.
int qov_threefold_limits(const double angle[3], const double distance[3]);

// Whether the ligand's first model is the receptor's in the same docking frame: the same number of
// atoms in use, each within 0.02 A of the receptor's atom of the same rank. When it is not, warns
// once that the filter's poses need not be three-fold and returns 0.
int qov_threefold_check_pair(const qov_molecule *receptor, const qov_molecule *ligand);

#endif
