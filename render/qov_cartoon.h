// The span drawers of the cartoons, for the tests: each sweeps one cross-section along segments
// from..to of the B-spline through the trace points P (control points P[from - 1] .. P[to + 2]),
// with the cartoon settings of the molecule record. A colour is a colour number; draw_loop takes
// a negative one for the per-residue colours Col.
#ifndef QOV_CARTOON_H
#define QOV_CARTOON_H

#include "geometry/qov_geom.h"

struct qov_molecule;

void draw_loop(const qov_molecule *settings, int colour, int from, int to, const qov_point *P,
               const qov_vector *Nrm, const double (*Col)[3]);
void draw_strand(const qov_molecule *settings, int face_colour, int edge_colour, int from, int to,
                 const qov_point *P, const qov_vector *Nrm);
void draw_helix(const qov_molecule *settings, int face_colour, int edge_colour, int from, int to,
                const qov_point *P, const qov_vector *Nrm);

#endif
