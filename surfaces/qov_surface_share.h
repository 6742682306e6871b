// A solid surface handed between processes: its record and its five mesh arrays (vertices, normals,
// triangles, neighbours, classes) written into one flat block that a forked subtask shares with the
// lead, and installed from there as new blocks of the guarded heap, as a contouring would have left
// them.  A surface holding any other array (colours, potentials) is not handed over.
#ifndef QOV_SURFACE_SHARE_H
#define QOV_SURFACE_SHARE_H

#include <cstddef>

#include "molecules/qov_molecule.h"

// The bytes a surface of n_vertices and n_triangles takes in a block (counts below 0 count as 0).
size_t qov_surface_share_size(int n_vertices, int n_triangles);

// Writes surface into the `room` bytes at block (8-byte aligned); 0 when it does not fit or holds an
// array that is not handed over.
int qov_surface_share_put(const qov_solid_surface *surface, void *block, size_t room);

// The surface written at block, as a record whose arrays are new blocks of the guarded heap; 0 (and
// nothing allocated, no message) when the memory could not be had.
int qov_surface_share_take(const void *block, qov_solid_surface *surface);

#endif
