// Sampled surfaces on the current sphere mesh: one radius per pole and per node, drawn as one
// triangle per node through its three poles, or one polygon per pole through its nodes; filled,
// outlined, both, or as dots; coloured by a colour number, by atom, by chain, by a potential or by
// a gradient over the polar angle.
#ifndef QOV_DRAW_GNOME_H
#define QOV_DRAW_GNOME_H

#include "geometry/qov_geom.h"

// Draw modes: 0 wireframe, 1 polygons, 2 polygons then outlines, 3 dots; others draw nothing.
// Colour modes (filled facets only): 1 the atom's colour, 2 the potential, 3 the atom's chain
// colour, anything else the polar-angle gradient (also when the array it needs is null).
// The counts are those of the current mesh; nedges is not used.

// A triangle per node; pole_potential is not used; pole_atom and node_potential may be null.
void draw_pole_surface(int draw_mode, int colour_mode, int colour, int npoles, int nnodes, int nedges, int *pole_atom,
                       float *pole_radius, float *node_radius, float *pole_potential, float *node_potential);
// A polygon per pole; node_potential is not used; pole_atom and pole_potential may be null.
void draw_node_surface(int draw_mode, int colour_mode, int colour, int npoles, int nnodes, int nedges, int *pole_atom,
                       float *pole_radius, float *node_radius, float *pole_potential, float *node_potential);

// The point at distance r from the origin in the direction of the given point.
qov_point make_pt(qov_point direction, double r);

// Potential colour: neutral within 20 % of each limit, else neutral blended towards the positive
// or negative colour by value / limit, each component clamped to 0..1 (single precision).
void colour_code(const float *negative, const float *positive, const float *neutral, float *out, double value,
                 double vmin, double vmax);

// The polar-angle gradient at a point: red 0.2 + 0.75 theta / pi, green 0.4, blue 0.9 - 0.75 theta / pi.
void gradient_code(qov_point p, float *out);

#endif
