// Sampled shapes of a molecule on the current sphere mesh (the gnome of its pole samples and the
// harmonic shape re-synthesised from their expansion, either coloured by the potential) and the
// ellipsoid fitted to its harmonic envelope.
#ifndef QOV_SHAPES_H
#define QOV_SHAPES_H

#include "molecules/qov_molecule.h"

// The gnome of a molecule slot, in the molecule's frame; nothing when there are no samples.
void draw_gnome_shape(int slot);
// The harmonic shape of a slot, rotated by the harmonic angles through its coefficients; with the
// potential shown its range over the poles is reported.
void draw_ylm_gnome_shape(int slot);
// A sampled shape of the slot in the molecule's surface-shape settings (style, data, colour,
// tessellation). poles and nodes are the radii; the potentials may be null.
void draw_molecule_surface(int slot, const int *atoms, const float *poles, const float *nodes,
                           const float *pole_values, const float *node_values);
// The ellipsoid parts switched on for the molecule (origin cross, axes, sections), fitted first
// when not known; runs in every frame.
void draw_molecular_ellipsoid(qov_molecule *mol);
// Three principal sections of the axis-aligned ellipsoid with semi-axes a, b, c, each as a dashed
// outline of n / 2 + 1 segments of 1 / n turn.
void draw_ellipsoid(int n, double a, double b, double c);

#endif
