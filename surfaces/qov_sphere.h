// Sphere geometry: the volume two spheres share, and a heuristic for the
// smallest sphere enclosing a set of spheres or points.
#ifndef QOV_SPHERE_H
#define QOV_SPHERE_H

#include "geometry/qov_geom.h"

// Volume of the intersection of spheres of radii r1, r2 whose centres are d
// apart (0 when apart or touching; the smaller sphere when it lies inside).
double sphere_overlap_volume(double r1, double r2, double d);

// The point of sphere (p, r) farthest from c (p itself when r is 0 or p is at c).
qov_point sphere_radial_edge(qov_point c, qov_point p, double r);

// Keeps the (at most four) spheres whose far edges lie farthest from the
// centre, in descending order of that distance, in index[]; *far is the
// largest kept distance and *spread that minus the smallest kept one. Returns
// the slot of the smallest kept distance (-1 when n < 1).
int sphere_sort_spheres(int n, qov_point centre, const qov_point *centres, const double *radii, int index[4],
                        double *far, double *spread);

// The farthest point from `start` along `direction`, at most `step` away, at
// which no sphere's far edge lies more than 5e-7 farther than sphere `ref`'s.
qov_point sphere_move_centroid(int n, const qov_point *centres, const double *radii, int ref, qov_point start,
                               qov_vector direction, double step);

// Centre (out) and radius of a sphere enclosing n spheres or points.
double sphere_centroid_spheres(int n, const qov_point *centres, const double *radii, qov_point *centre);
double sphere_centroid_points(int n, const qov_point *points, qov_point *centre);

#endif
