// Marching-tetrahedra contouring: one iso-surface of a scalar field sampled
// on a regular grid, as a closed, consistently wound triangle mesh with
// shared vertices, short and sliver edges collapsed, connected segments
// measured, small segments dropped and cavity surfaces told apart.
#ifndef QOV_CONTOUR_H
#define QOV_CONTOUR_H

#include <cstdint>

#include "geometry/qov_geom.h"

// Contours the ni x nj x nk floats of grid (x fastest; point (i, j, k) at
// origin + dg (i, j, k)) at level. cull non-zero runs the edge-collapse pass.
// Primary triangles are wound so that (p2 - p1) x (p3 - p1) points out of the
// region above the level; surface classes are 1 (primary) or 2 (cavity).
// The arrays come from the guarded heap and belong to the caller. No
// triangle (or a refused grid, or a failed allocation) gives zero counts and
// null arrays.
void qov_contour(int cull, int ni, int nj, int nk, qov_point origin, const float *grid, double dg, float level,
                 int *n_vertices, int *n_triangles, int *n_surfaces, float **vertices, int32_t **triangles,
                 int32_t **neighbours, float **normals, int16_t **surface_class);

// As qov_contour, for a grid that is a block of the guarded heap and passes
// to the call: it is freed by the time the call returns (its memory serves
// the steps after the sweep instead of fresh memory).
void qov_contour_taking(int cull, int ni, int nj, int nk, qov_point origin, float *grid, double dg, float level,
                        int *n_vertices, int *n_triangles, int *n_surfaces, float **vertices, int32_t **triangles,
                        int32_t **neighbours, float **normals, int16_t **surface_class);

// A zeroed block of the guarded heap for a grid of `points` floats, from the
// memory the contourings keep when it fits (a grid passed to
// qov_contour_taking then serves its steps, and theirs the next grid, without
// new memory); null when it could not be had (or points is out of reach).
float *qov_contour_grid(long long points);

// Gives back the working blocks a contouring keeps for the next one (at most
// 32 MB; also given back when the program ends).
void qov_contour_release(void);

#endif
