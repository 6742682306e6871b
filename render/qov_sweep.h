// Sweep primitives of the cartoons: a circle and a rectangle profile made in the xy plane of their
// own frame, and the pieces drawn between two placements of a profile (a tube wall, the four walls
// of a ribbon piece) and the flat caps that close a sweep. The caller places the profiles; these
// functions only emit through the GL wrappers, so a feedback pass sees them too.
#ifndef QOV_SWEEP_H
#define QOV_SWEEP_H

#include "geometry/qov_geom.h"

// A profile is n outline entries followed by the centre (0, 0, 0) with the normal (0, 0, 1).
void prim_make_xy_circle(int n, qov_point *points, qov_vector *normals, double radius);
void prim_make_xy_rect(qov_point *points, qov_vector *normals, double a, double b);

void prim_draw_xy_cylinder(int n, const qov_point *points1, const qov_vector *normals1, const qov_point *points2,
                           const qov_vector *normals2);
void prim_draw_xy_strip(const qov_point *points1, const qov_vector *normals1, const qov_point *points2,
                        const qov_vector *normals2, const float *colour1, const float *colour2);
// The cap of a placed profile: facing 0 closes the start of a sweep, any other value its end.
void prim_draw_xy_circle(int n, int facing, const qov_point *points, const qov_vector *normals);
void prim_draw_xy_rect(int facing, const qov_point *points, const qov_vector *normals);

#endif
