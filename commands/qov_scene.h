// The scene's centres: the point the view turns about and centres on (the
// receptor, the ligand, their midpoint or a user point), the receptor-ligand
// separation set by moving one molecule along z, and the turn of the
// molecules after committed edits that keeps the picture. Batch and
// graphical runs open the scene alike, so a view turns, moves and centres the
// same way in either.
#ifndef QOV_SCENE_H
#define QOV_SCENE_H

#include "geometry/qov_transform.h"

// What the view centres on (centre_thing).
enum { SCENE_USER = -2, SCENE_MIDPOINT = -1, SCENE_RECEPTOR = 0, SCENE_LIGAND = 1 };

void qov_setup_scene(void);
// A choice outside -2..1 names no centre: it is refused with a warning and
// the previous choice kept; returns 0 then, else 1.
int qov_set_scene_centre(int choice);
void qov_set_user_centre(qov_point p);
void qov_set_scene_motion(int motion);
void qov_set_scene_distance(double separation);
void qov_rotate_scene(qov_transform a);

qov_point qov_get_scene_centre(void);
qov_vector qov_get_scene_shift(void);
int qov_get_centre_thing(void);
int qov_get_docking_motion(void);

// One frame of the animation timer: steps the solution or model movie (in
// pointer modes 1 and 3) and turns what the mouse moves by one spin step.
// Returns 1 when the view changed, else 0.
int qov_next_frame(void);

// The view volume that holds the open molecules as drawn, at the home view's turn and zoom 1
// (the atoms of the models shown, widened for atom spheres and surfaces; the box of a molecule
// without models): left, right, bottom, top (the
// region of the middle plane shown, centred on the molecules, with a margin on every side, of the
// given width / height aspect), then the near and far distances (2 and 4 times the reach of the
// scene about its centre, so every turn stays between them). With perspective, what stands
// nearer the viewer is widened as the frustum shows it. Returns 0 when no molecule is open.
int qov_fit_view_volume(double aspect, int perspective, double volume[6]);

// The user centre and whether the scene is open, for the view's readers.
qov_point qov_get_user_centre(void);
int qov_scene_is_open(void);

#endif
