// Colours and values on a molecule's display surface: the per-vertex electrostatic potential,
// charge density and GRID probe energies taken from the model's expansions, and the packed vertex
// colours of the molecule's mesh colouring.
#ifndef QOV_SURFACE_COLOUR_H
#define QOV_SURFACE_COLOUR_H

struct qov_molecule;

// Replaces the display surface's vertex colours by a new array filled by the mesh colouring:
// 0 polar angle, 1 atom colours, 4 chain colours, 2 potential, 3 charge density, 5-7 probe
// energies (through the ramps of gs); any other mode leaves every vertex black.
void qov_surface_colour(qov_molecule *mol);

// Fill the potential and charge density (or the three probe energies) at every vertex with their
// ranges, report them, and refit the current ramp to the range on the molecules.
void qov_electro_compute(qov_molecule *mol);
void qov_grid_compute(qov_molecule *mol);

#endif
