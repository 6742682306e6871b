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

// The user centre and whether the scene is open, for the view's readers.
qov_point qov_get_user_centre(void);
int qov_scene_is_open(void);

#endif
