// Cartoons of the molecule drawers: helices as ribbons, strands and turns as arrows, the rest as
// a tube, swept along a B-spline through the chain's trace atoms.
#include "render/qov_draw_mol.h"

// The cartoon drawer joins here; until then style 4 draws nothing.
void draw_cartoons(qov_molecule *, int, int) {}
