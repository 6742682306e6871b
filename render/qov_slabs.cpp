// Aromatic ring slabs of the molecule drawers: each ring of the aromatic side chains and of the
// nucleotides as a flat lit slab in the ring's plane.
#include "render/qov_draw_mol.h"

// The slab drawer joins here; until then nothing is drawn.
void draw_aromatic_slabs(qov_molecule *, int, int) {}
