// Small drawings of the scene: the line markers (cross, circle, line) of origins and centre lines,
// and the test shapes the view shows instead of molecules: the latitude-band grid of the sphere
// mesh, the cube sampled on the mesh, one rotated real spherical harmonic, and the cube's harmonic
// expansion rotated by the harmonic view angles.
#ifndef QOV_MARKERS_H
#define QOV_MARKERS_H

#include "geometry/qov_geom.h"
#include "molecules/qov_molecule.h"

// Three segments through (x, y, z), width 1: along z over 2 size, along y and x over size.
void draw_cross(float size, float x, float y, float z, int colour);
// The cross at the molecule's origin when its origin is shown (not while picking).
void draw_molecular_origin(qov_molecule *mol);
// One segment in the current colour and width.
void draw_line(const qov_point *a, const qov_point *b);
// A loop through n points on the circle of radius r at height z; nothing for n below 1.
void draw_circle(int n, double r, double z);

// The latitude-band grid of the mesh on the sphere of radius 0.75 (polar caps left out).
void draw_polar_mesh(void);
// The test shape of the display mode: the grid for mode 0, else the sampled surface of the radii.
void draw_test_shape(int style, const float *poles, const float *nodes);
void draw_cube_shape(int style);
void draw_harmonic_shape(int style);
void draw_harmonic_cube(int style);
// Pole and node radii on the sphere mesh, in the line width of the view.
void draw_harmonic_mesh(int style, const float *poles, const float *nodes, int colour);

#endif
