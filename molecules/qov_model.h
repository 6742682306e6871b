// The model table of a molecule record: one entry per model plus entry 0,
// which stands for all models and carries the molecule-wide transform; model
// names, atom ranges and the transforms between PDB coordinates and the
// docking frame; set-up of one molecule or of a receptor-ligand pair; the
// clone's make and commit; spawned orientations.
#ifndef QOV_MODEL_H
#define QOV_MODEL_H

#include <cstdint>

#include "geometry/qov_transform.h"
#include "molecules/qov_molecule.h"

enum { MODEL_SINGLE = 0, MODEL_FILE = 1, MODEL_SPAWNED = 2, MODEL_CLONES = 3 };

struct qov_model {
    int32_t id;
    int32_t shown;
    char tag[24];
    int32_t first_atom;
    int32_t last_atom;
    qov_transform transform;
    qov_transform pose;
    qov_point centroid;
    // Expansion coefficients, owned by the entry (null until computed).
    double *sigma;
    double *tau;
    double *phi;
    double *rho;
    double *probe_energy[3];
    double *probe_density[3];
    double *envelope;
};

// Queries (k: model number, 0 all models).
int qov_n_models(const qov_molecule *mol);
int qov_docking_model_range(const qov_molecule *mol, int *first, int *last);
const char *qov_model_name(const qov_molecule *mol, int k);
const char *qov_model_tag(const qov_molecule *mol, int k);
int qov_model_id(const qov_molecule *mol, int k);
void qov_model_atoms(const qov_molecule *mol, int k, int *first, int *last);
qov_transform qov_model_transform(const qov_molecule *mol, int k);
qov_transform qov_pdb_to_origin(const qov_molecule *mol, int k);
qov_transform qov_model_to_origin(const qov_molecule *mol, int k);
qov_transform qov_origin_to_pdb(const qov_molecule *mol, int k);
qov_point qov_model_centroid(const qov_molecule *mol, int k);

// Puts the molecule's structure in the docking frame of its model 1 (its user
// transform followed by qov_model_to_origin(mol, 1)) and returns the user
// transform it had; qov_leave_model_frame puts that back. Both leave the
// molecule's structure slot current.
qov_transform qov_enter_model_frame(const qov_molecule *mol);
void qov_leave_model_frame(const qov_molecule *mol, qov_transform kept);

// Changes.
void qov_transform_model(qov_molecule *mol, int k, qov_transform t);
void qov_model_setup_one(qov_molecule *mol);
// Puts a receptor and ligand on the z axis about the receptor's centre; 1 when the pair truly
// overlapped and was moved out (automatic positioning), 0 otherwise.
int qov_model_setup_two(qov_molecule *receptor, qov_molecule *ligand, int auto_position);
void qov_set_mol_box(qov_molecule *mol);
void allocate_molecule_model(qov_molecule *mol);
// A table of n + 1 blank model entries from the guarded heap (null after its message when memory
// runs out), for a molecule of n models.
qov_model *qov_model_table(int n);
void reset_molecule_model(qov_molecule *mol, int k);
void deallocate_molecule_model(qov_molecule *mol);
int blast_molecule_model(qov_molecule *mol);
void qov_model_make_clone(qov_molecule *parent, int k, int m, qov_molecule *clone, int slot);
void qov_model_commit_clone(qov_molecule *clone);
void qov_model_spawn(qov_molecule *receptor, qov_molecule *ligand, qov_point p, qov_point q);

// Frees the eleven coefficient arrays of one entry.
void qov_model_free_coefficients(qov_model *entry, int skin, int electro, int grid);

#endif
