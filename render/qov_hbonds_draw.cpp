// Hydrogen bonds drawn: each bond of a molecule (or of the complex) as a stippled line between
// its two atoms.
#include "render/qov_draw_mol.h"

// The hydrogen-bond drawer joins here; until then nothing is drawn.
void qov_draw_hbonds(int) {}
