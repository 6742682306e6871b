// Residue bond templates (atom_bonds.dat): the covalent bonds inside each standard residue, as
// pairs of internal atom names grouped by residue name.
#ifndef QOV_BONDS_H
#define QOV_BONDS_H

// Reads the templates from path, or from atom_bonds.dat along QOV_DATA, QOV_ROOT/examples,
// QOV_ROOT/data when path is empty, replacing what was held. Returns the number of entries.
int qov_open_bond_template(const char *path);

// For the first group of that residue name: its first and last entry, result 1; else 0.
// Loads the templates when none are held.
int qov_match_bond_template(const char *residue, int *first, int *last);

// The two atom names (up to 4 characters; buffers of 5 bytes, either may be null) and the integer
// of entry k; result 1, or 0 when k is not an entry.
int qov_get_bond_template(int k, char *name1, char *name2, int *value);

#endif
