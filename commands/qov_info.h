// Information reports and small queries about the loaded molecules, and the
// dropping of the molecules' display lists.
#ifndef QOV_INFO_H
#define QOV_INFO_H

#include "core/qov_ramp.h"

void print_info_general(void);
void print_info_docking(void);
void print_info_matching(void);

// The colour ramps of the contoured surfaces: the units label of ramp k
// (empty outside 0..4); the current ramp handed to the interface, with the
// meshes of receptor and ligand in the mesh scope coloured by it dropped;
// the current ramp fitted to the value range of those meshes; a copy of the
// current ramp (ramp 0 when the current number is outside 0..4).
const char *ramp_units(int k);
void post_current_ramp(void);
void update_current_ramp(void);
void get_current_ramp(qov_ramp *ramp);

// Every display list of every slot, then the labels marked for rebuilding.
void qov_delete_display_lists(void);
// The structure slot of the receptor (ligand), -1 when none is loaded.
int get_receptor_id(void);
int get_ligand_id(void);
void remove_molecule_lists(int slot);
void remove_all_lists(void);
int n_molecules(void);
int both_molecules(void);
int get_num_models(int slot);
const char *get_model_name(int slot, int model);

#endif
