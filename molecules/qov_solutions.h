// The results of a docking or matching job as the molecule layer reads and
// writes them: one record per solution (scores, the two orientations and the
// separation, the side-chain rotamers chosen), and the list with its sort
// order and cluster numbers.
#ifndef QOV_SOLUTIONS_H
#define QOV_SOLUTIONS_H

#include <cstdint>

struct qov_rotamer;

struct qov_soln {
    uint32_t vid;
    int16_t twist;
    int16_t bumps;
    int16_t receptor_model;
    int16_t ligand_model;
    float e_total;
    float e_shape;
    float v_shape;
    float v_clash;
    float rms;
    float receptor_alpha;
    float ligand_alpha;
    float receptor_beta;
    float ligand_beta;
    float receptor_gamma;
    float ligand_gamma;
    float r12;
    qov_rotamer *receptor_rotamers;
    qov_rotamer *ligand_rotamers;
};

struct qov_docking {
    int32_t n_allocated;
    int32_t n_solutions;
    int32_t n_clusters;
    qov_soln *soln;
    int32_t *order;
    int32_t *cluster;
};

#endif
