// Clustering of docking and matching solutions: a cluster is opened by the
// best solution not yet taken and takes the following solutions, within a
// window, whose ligand reference atoms lie within an RMS threshold of the
// opener's.
#ifndef QOV_CLUSTER_H
#define QOV_CLUSTER_H

#include "core/qov_state.h"
#include "molecules/qov_molecule.h"

// Gives every solution of `results` a cluster number counted from 0 and sets
// the cluster count; nothing happens without solutions. A window below 1
// counts as 1. The ligands are compared where they stand beside the receptor
// as loaded: a receptor of spawned orientations has each solution's model
// frame taken out. The ligand's structure is left current with its user
// transform unchanged.
void qov_cluster(qov_docking *results, const qov_molecule *receptor, const qov_molecule *ligand, int window,
                 int bumps_limit, double rms_threshold);

// The angular spacing check of fixed point set n at radius R; prints the
// smallest, largest and mean RMS over the set's vertices.
void qov_cluster_test(int n, double radius);

#endif
