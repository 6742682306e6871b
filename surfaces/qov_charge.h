// Coulomb potential of a model's partial charges at the molecule's gnome
// sample points (one per pole of the sphere mesh).
#ifndef QOV_CHARGE_H
#define QOV_CHARGE_H

#include "molecules/qov_molecule.h"

// Fills the gnome samples' pole potentials from the atoms of model k, once:
// nothing happens when they exist, or when there are no pole samples of
// `poles` poles to read (the samples must be made on the current mesh).
void qov_charge(qov_molecule *mol, int k, int poles);

// The potential 7.2 q / d summed in single precision over the atoms closer
// than 10 A (and not at the point) at each of n points.
void qov_pole_potentials(int n, const qov_fpoint *points, int atoms, const qov_fpoint *xyz, const float *charge,
                         float *potential);

#endif
