// The 3-D scene of a frame: camera, eye offset, the scene's viewing transform, zoom and rotation,
// the clipping box, the molecule slots in two passes with their display lists and symmetry
// copies, and the centre lines.
#ifndef QOV_COMPOSE_H
#define QOV_COMPOSE_H

#include <GL/gl.h>

void render_main_scene(int eye);
void redraw_symmetry_zero(int slot, int symmetry_type, GLuint list);
void remove_test_list(void);

// The multi-chain docking orientations of a slot: a purple line per normal, and the coverage
// spheres as unit meshes when shown. Computes the receptor's normals first when missing.
void display_macro_normals(int slot);

#endif
