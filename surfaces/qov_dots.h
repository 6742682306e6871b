// Analytic solvent-excluded dot surface: contact, toroidal and re-entrant
// dots from a fixed point set of directions per atom, kept only on the outer
// surface of each separate piece of the atoms (atoms linked by overlapping
// expanded spheres): cavities closed inside a piece, and pieces inside such a
// cavity, carry none. With probe 0 this is the van der Waals surface.
#ifndef QOV_DOTS_H
#define QOV_DOTS_H

#include <cstdint>

#include "geometry/qov_geom.h"

// The dots of n atoms (identifiers id, positions, radii, enabled flags) with m
// directions per atom (a fixed point set with a neighbour table) and probe
// radius p. On success returns the dot count and hands the caller (who frees
// them with qov_vm_free) the dot atoms, surface points and probe centres,
// null when there is no dot; *surface_atoms counts the atoms carrying dots.
// Returns -1 with null outputs after a message when m or p is refused or
// memory fails. Of two coincident atoms the one with the smaller expanded
// radius (the later on a tie) is left out, as is an atom without a finite
// position; each call warns once for each kind.
int qov_dots(int n, const int *id, int m, qov_box box, const qov_fpoint *position, const float *radius,
             const unsigned char *enabled, double p, int *surface_atoms, int32_t **dot_atom, qov_fpoint **points,
             qov_fpoint **probe_centres);

// Whether m directions per atom can make a dot surface (reported when not).
bool qov_dot_density_accepted(int m);
// Whether the probe radius lies in 0..10 A (reported when not).
bool qov_dot_probe_accepted(double p);

#endif
