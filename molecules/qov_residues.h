// Residue types (residue_types.dat): which residue names are amino acids and which nucleotides,
// with their one-letter codes.
#ifndef QOV_RESIDUES_H
#define QOV_RESIDUES_H

// Loads both lists from path, or from residue_types.dat along QOV_DATA, QOV_ROOT/data when path is
// empty, replacing what was held. Returns the number of rows read.
int qov_open_residue_data(const char *path);

// One-letter code of an amino acid or a nucleotide name; 0 when the name is not in that list.
char qov_aa_code(const char *name);
char qov_dna_code(const char *name);

// 1 when the name has a code in that list that is neither 'X' nor '-', else 0.
int qov_is_aa(const char *name);
int qov_is_dna(const char *name);

// The amino-acid code, else the nucleotide code, else 'X'.
char qov_short_code(const char *name);

#endif
