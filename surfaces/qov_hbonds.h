// Hydrogen bonds for display: within the receptor, within the ligand, and
// between the two in a docked pose, kept in three cached slots (0 receptor,
// 1 ligand, 2 the docked complex) as pairs of end points.
#ifndef QOV_HBONDS_H
#define QOV_HBONDS_H

#include <cstdint>

#include "geometry/qov_geom.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_solutions.h"

// One cached result. Slots 0 and 1: first key the molecule's hydrogen display
// setting, second key its shown model for a multi-model file (else 0). Slot
// 2: first key the ligand's hydrogen setting plus twice the receptor's,
// second key the solution the bonds were made for. Positions are in the
// docking frame of the molecule (slots 0, 1) or of the receptor (slot 2).
struct qov_hbond_set {
    int32_t count;              // -1: not computed
    qov_point *donor_ends;      // H, or D when the donor's molecule hides hydrogens
    qov_point *acceptor_ends;
    int32_t first_key;
    int32_t second_key;
};

// Refreshes the three slots: a slot whose keys changed is emptied, and an
// empty slot is computed when its display is on and its molecules are loaded.
void qov_create_hbonds(const qov_docking *results, const qov_molecule *receptor, const qov_molecule *ligand,
                       const qov_molecule *complex, int solution);

// Empties slot 0, 1 or 2, or all three for -1.
void qov_delete_hbonds(int slot);

// The slot's count, -1 when it is not computed.
int qov_num_hbonds(int slot);

// The slot's count and its arrays (owned by the slot); 0 and null arrays when
// there is no bond or the slot is not computed.
int qov_get_hbonds(int slot, const qov_point **donor_ends, const qov_point **acceptor_ends);

// Bonds within the molecule's shown model. The two arrays are new (guarded
// heap) and the caller's; null with a count of 0.
int qov_molecule_hbonds(const qov_molecule *mol, int hydrogens, qov_point **donor_ends, qov_point **acceptor_ends);

// Bonds between receptor and ligand in the pose of a solution (negative for
// none: the molecules as they sit), in the receptor's docking frame.
int qov_complex_hbonds(const qov_docking *results, const qov_molecule *receptor, int receptor_hydrogens,
                       const qov_molecule *ligand, int ligand_hydrogens, int solution, qov_point **donor_ends,
                       qov_point **acceptor_ends);

#endif
