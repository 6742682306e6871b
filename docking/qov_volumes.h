// Overlap volumes of the kept orientations of a model pair: Vshape, the overlap of each
// molecule's skin with the other's interior, and Vclash, the overlap of the two interiors (never
// negative), from the models' unscaled shape expansions; with refinement mode 3 or more the shape
// energy is recomputed at the (refined) pose.  Serial, or spread over two or more subtasks.
#ifndef QOV_VOLUMES_H
#define QOV_VOLUMES_H

// The orientation arrays of the per-pair driver, n entries each.  angles: five per orientation,
// ligand alpha, ligand beta, ligand gamma, receptor beta, receptor gamma (radians).
struct qov_pose_arrays {
  int n = 0;
  float *etotal = nullptr, *eshape = nullptr, *eforce = nullptr;
  float *vshape = nullptr, *vclash = nullptr, *r12 = nullptr;
  float *angles = nullptr;
};

// The models' own skin and interior coefficients (one vector each, of order N or more).
struct qov_shape_vectors {
  const double *sigma_r = nullptr, *tau_r = nullptr;
  const double *sigma_l = nullptr, *tau_l = nullptr;
};

// Fills Vshape and Vclash, recomputes Eshape (mode >= 3), re-adds Etotal; returns the seconds.
double qov_docker_volume(int N, int mode, const qov_shape_vectors &shape, qov_pose_arrays &poses);
// Recomputes Eshape at every orientation and re-adds Etotal, without the volumes.
double qov_docker_update(int N, qov_pose_arrays &poses);

#endif
