// The molecule's dot set: the analytic dot surface of one model with the
// molecule's dot density and probe radius, kept while those settings hold.
#ifndef QOV_DOT_SURFACE_H
#define QOV_DOT_SURFACE_H

#include "molecules/qov_molecule.h"

// Makes sure the molecule holds a dot set for its current settings and model
// k (ignored for a single model; all models for spawned and cloned ones).
// A refused density or probe, or a failure, is reported and leaves no set.
void qov_dot_surface(qov_molecule *mol, int k);

#endif
