// Information reports and small queries about the loaded molecules, and the
// dropping of the molecules' display lists.
#ifndef QOV_INFO_H
#define QOV_INFO_H

void print_info_general(void);
void print_info_docking(void);
void print_info_matching(void);
void remove_molecule_lists(int slot);
void remove_all_lists(void);
int n_molecules(void);
int both_molecules(void);
int get_num_models(int slot);
const char *get_model_name(int slot, int model);

#endif
