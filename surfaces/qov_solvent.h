// Switching the atoms of a molecule on and off for surfaces and docking:
// water, hetero groups and the side chains of arginine and lysine.
#ifndef QOV_SOLVENT_H
#define QOV_SOLVENT_H

#include "molecules/qov_molecule.h"

void qov_enable_solvent(qov_molecule *mol, int flag);
void qov_enable_hetero(qov_molecule *mol, int flag);
void qov_enable_arglys(qov_molecule *mol, int flag);

// Reverses the enabled state of every picked (labelled) atom and clears the
// labels.
void qov_toggle_picks(qov_molecule *mol);

#endif
