// Covalent bonds of a structure being read, bonded-neighbour lists, and secondary structure.
#ifndef QOV_PDB_BONDS_H
#define QOV_PDB_BONDS_H

void connect_bonding_pair(int a, int b, int flag);
void connect_linking_pair(int a, int b, int flag);
void connect_residue_atoms(const char *residue, int first, int last);

// Builds the bonds of every chain of the current structure, then the neighbour lists.  The CONECT
// pairs hold serial numbers less the base serial; serial_map[0..map_cap] gives their atoms.
void pdb_connect_structure(const int (*conect)[2], int n_conect, const int *serial_map, int map_cap);

#endif
