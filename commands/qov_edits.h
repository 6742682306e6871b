// Interactive molecule edits: the pointer modes, what the mouse moves, the
// rotation and translation of a drag, the pending edit transforms of each
// molecule slot and their commit or cancel, and the automatic edits (random
// orientation, fit onto the reference complex, principal axes, origin on a
// named atom). The pending edits live in gs (mol_rotation, mol_translation,
// origin_edit, edits_pending); a commit writes them into the molecules' model
// transforms and origins, re-aligns the pair on z, refits the reference
// complex and drops the docking results.
#ifndef QOV_EDITS_H
#define QOV_EDITS_H

#include "geometry/qov_transform.h"

// The rotation of a mouse drag is cursor_rotation (commands/qov_handlers.h).

// Leaves the old pointer mode and enters the new one; -1 returns to mode 1.
// A mode outside 1..6 is refused with a warning before anything is left.
void change_pointer(int mode);
int qov_get_pointer_mode(void);

// What the mouse moves: -1 the scene, else a molecule slot; and the slot
// whose origin is being moved (-1 none).
void update_moving_molecule(int slot);
void update_moving_origin(int slot);

// The Euler angles (degrees) of what the mouse turns, to the orientation
// panel or to the caller.
void update_molecule_rotation(void);
void get_molecule_rotation(double *alpha, double *beta, double *gamma);

// Turns, or moves by a drag given as fractions of the view, what the mouse
// moves.
void apply_rotation(qov_transform r);
void apply_translation(double dx, double dy);

// Writes the pending edits into the molecules (always when force is set).
void commit_mol_edits(int force);
void cancel_mol_edits(void);

// Fits the reference complex onto the receptor and pairs the ligand with it
// again, as a commit does (the figures reported): after the atoms that take
// part in the pairing were switched on or off.
void refit_reference(void);

void randomise_molecule(void);
void apply_ligand_fitting(void);
void normalise_molecule(int slot);
void snap_the_origin(int slot);

// Asks the interface for a pointer mode (its mode buttons send POINTER_MODE);
// without the graphical interface the command is sent directly.
void switch_pointer_mode(int mode);

#endif
