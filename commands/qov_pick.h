// Applying a pick: the names of the chosen hit record, by button and pointer mode.
#ifndef QOV_PICK_CMDS_H
#define QOV_PICK_CMDS_H

// Button 1 reports a picked atom (slot, model, chain, residue, atom) and then, by the pointer
// mode, toggles its label (3), chooses the molecule or model to edit (4), puts the molecule's
// editable origin on it (5) or makes it the scene centre (6, not in batch runs); in the clipping
// mode (or while the mouse moves the planes) it makes a picked plane current, and nothing hit
// clears the current plane. Buttons 2 and 3 act only there: enable or mark planes. count 0:
// nothing hit.
void process_main_pick(int button, int count, const unsigned int *names);

#endif
