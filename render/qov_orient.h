// Display transforms: where each molecule slot is drawn in the scene (scene position, the user's
// edits and the pose of the selected docking or matching solution), the harmonic view angles, and
// the size of the view in world units.
#ifndef QOV_ORIENT_H
#define QOV_ORIENT_H

#include "geometry/qov_transform.h"

void orient_the_molecule(int slot, int flag);
qov_transform *get_docking_transform(qov_transform *out, int slot, int solution, int flag);
// The whole display transform of a slot (edit rotation, then the solution pose, then the edit
// translation), as orient_the_molecule puts it on the GL matrix.
qov_transform display_transform(int slot, int flag);
void rotate_euler(int slot);
// Measures the view in world units under the current GL matrices (window depth 0, the near plane).
void get_world_scale(double *width, double *height);
// The same two sizes from the state alone (view volume, zoom, projection, view size in pixels), so
// that a command sees the scale of the view it acts on before any frame of that view is drawn.
void world_scale_of_view(double *width, double *height);
// Sets gs.world_scale_x and _y from world_scale_of_view when gs.world_scale_valid is clear.
void refresh_world_scale(void);

#endif
