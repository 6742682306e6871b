// Switching the atoms of a molecule on and off for surfaces and docking:
// water, hetero groups, the side chains of arginine and lysine and picked
// atoms; per-atom solvent accessibility and the culling of exposed water.
#ifndef QOV_SOLVENT_H
#define QOV_SOLVENT_H

#include "molecules/qov_molecule.h"

void qov_enable_solvent(qov_molecule *mol, int flag);
void qov_enable_hetero(qov_molecule *mol, int flag);
void qov_enable_arglys(qov_molecule *mol, int flag);

// Reverses the enabled state of every picked (labelled) atom and clears the
// labels.
void qov_toggle_picks(qov_molecule *mol);

// Per-atom accessibility of n atoms to a probe: on entry the non-zero flags
// mark the atoms taking part; on return a flag is 1 when one of the atom's m
// sample points (a fixed point set) on its sphere of radius (radius + probe)
// lies outside the expanded spheres of all other atoms taking part, else 0.
// Returns the number of accessible atoms, or -1 (flags untouched) after a
// message when the probe lies outside 0..10 A or m is no point set.
int qov_accessibility(int n, int m, qov_box box, const qov_fpoint *positions, const float *radii,
                      unsigned char *flags, double probe);

// Within qov_accessibility: buries the open samples of atoms i and j that lie
// inside the other's expanded sphere (radii ri, rj); d runs from i to j.
void occlude_samples(int i, int j, qov_fpoint d, float ri, float rj);

// Disables solvent-exposed water, cycle by cycle until none is left; once per
// molecule until the water or the picks are switched again.
void qov_cull_solvent(qov_molecule *mol);

#endif
