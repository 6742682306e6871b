// Peptide planes of the molecule drawers: each peptide unit as a flat slab.
#include "render/qov_draw_mol.h"

// The peptide-plane drawer joins here; until then nothing is drawn.
void draw_peptide_planes(qov_molecule *, int, int) {}
