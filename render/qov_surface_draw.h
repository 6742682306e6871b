// A molecule's contoured display surface drawn in its mesh style: wireframe, filled with vertex
// colours, both, or points.
#ifndef QOV_SURFACE_DRAW_H
#define QOV_SURFACE_DRAW_H

struct qov_molecule;

// Draws the display surface (made first when missing, with its values and colours as the mesh
// colouring needs them); nothing in the picking pass. Runs while the molecule's mesh list is
// compiled; lighting and culling are left as they were.
void qov_draw_surface(qov_molecule *mol);

#endif
