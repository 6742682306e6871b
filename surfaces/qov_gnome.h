// Gnome samples: the outermost radius of the molecule's dot surface in the
// direction of each pole of the sphere mesh, pits removed and gaps filled.
#ifndef QOV_GNOME_H
#define QOV_GNOME_H

#include "molecules/qov_molecule.h"

// Makes the molecule's dot surface, then its pole samples unless they are
// current (same probe, density, skin, mesh and, for single and multi-model
// molecules, model). Returns 1 when the samples are current or were made (also
// for an empty slot), 0 when there is no dot surface or memory failed.
int qov_gnome(qov_molecule *mol);

// The sampling itself, from a dot set: used by qov_gnome and by callers that
// hold dots of their own. Returns 1, or 0 after a message.
int qov_gnome_sample(qov_gnome_samples *g, const qov_dot_set *dots, double skin, int model);

#endif
