// Fixed point sets on the unit sphere: the tetrahedron, octahedron and cube,
// and the pole and node sets frozen at start-up from the sphere meshes of
// orders 0, -1 and 1 to 7 (12/20, 32/60, 42/80, 92/180, 162/320, 252/500,
// 362/720, 492/980 and 642/1280 points). A set is named by its point count;
// vertex tables are (theta, phi) float pairs. Also the rotational sample sets
// of docking and matching, and the faces and edges drawn at a chosen radius.
#ifndef QOV_PLATONIC_H
#define QOV_PLATONIC_H

#include "geometry/qov_geom.h"

void setup_platonic(void);

// Lookups by point count. A count that is no set gives the neutral answers:
// one (0, 0) vertex, no table (null) and width 0, angle 0, dual 0.
const float *platonic_vertices(int n);
const int *platonic_neighbours(int n, int *width);
double platonic_angle(int n);
int platonic_dual(int n);
const int *platonic_node_poles(int n);
const float *platonic_areas(int n);
int platonic_poles(int n);
int platonic_nodes(int n);
const int *platonic_pole_nodes(int n);
const int *platonic_dual_mesh(int n, int *width);

// New arrays owned by the caller (release with qov_vm_free); null after a
// message when n is no point set.
float *unit_sphere_points(int n);
float *unit_cube_poles(double edge_length);

// Orientation samples of a docking or matching run: n set vertices then the
// vertices of the dual set, turned so that the first lies on +z, as (theta,
// phi) float pairs, and a zeroed flag block of 8 bytes per sample. Both new
// and owned by the caller; returns the sample count, or 0 (null arrays) after
// a message when n is not 0, 1 or a point set.
int platonic_samples(int n, float **samples, int **flags);

// Drawing: set numbers k = 1..12 name the sets of 4, 6, 8, 12, 32, 42, 92,
// 162, 252, 362, 492 and 642 points. Face and edge arrays are cached by this
// module and valid until the radius or the set changes.
double platonic_set_radius(double radius);
int platonic_get_nvertex(int k);
int platonic_get_nedges(int k);
const int *platonic_pole_edges(int k);
int platonic_get_faces(int k, qov_point **p1, qov_point **p2, qov_point **p3);
int platonic_get_edges(int k, qov_point **p1, qov_point **p2);

int near_north_points(int n, qov_point **points, double angle);
int guess_vertices(int n, float **vertices);
void platonic_print_check(void);

#endif
