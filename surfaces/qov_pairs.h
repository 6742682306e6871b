// Candidate atom pairs from a cubic cell list, in time linear in the atoms:
// overlapping expanded spheres with their squared distances (accessibility,
// dot surface), pairs across two sets (refinement, complex hydrogen bonds,
// surface colouring) and pairs within one set (hydrogen bonds).
#ifndef QOV_PAIRS_H
#define QOV_PAIRS_H

#include <cstdint>

#include "geometry/qov_geom.h"

// One pair of a list: accessible and atom pairs hold two indices of the one
// set, interface pairs (index in the first set, index in the second set).
struct qov_pair {
    int32_t first;
    int32_t second;
};

// The lists grow by this many pairs at a time, or by their length when that
// is more.
enum { QOV_PAIR_BLOCK = 40000 };

// Every search returns the pair count and hands freshly allocated arrays
// (guarded heap, freed by the caller with qov_vm_free) to its outputs; with no
// pair, or when the search fails (reported), it returns 0 and sets them null.
// Points that are not finite take no part. The pairs come in the cell-list
// visiting order: cells in ascending linear index, each with itself and then
// with the 13 touching cells of greater index.

// Pairs of enabled atoms whose spheres (radii already including the probe)
// overlap strictly, smaller index first, with the squared distance in single
// precision beside each pair. The cell edge is twice the largest radius of all
// n atoms, disabled ones included.
int qov_accessible_pairs(int n, const qov_fpoint *coords, const float *radii, qov_box box,
                         const unsigned char *enabled, qov_pair **pairs, float **dist2);

// Every (first-set, second-set) pair in the same or touching cells of edge
// cut-off: a superset of the pairs closer than the cut-off.
int qov_interface_pairs(int na, const qov_point *a, int nb, const qov_point *b, qov_box box, qov_pair **pairs,
                        double cutoff);

// Every pair of one set in the same or touching cells of edge cut-off.
int qov_atom_pairs(int n, const qov_point *points, qov_box box, qov_pair **pairs, double cutoff);

#endif
