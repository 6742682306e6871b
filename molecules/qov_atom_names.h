// Atom names (atom_names.dat): the mapping from atom names as written in PDB files to the internal
// names the data tables use (older PDB style: C1*, O1P, HB1 ...).
#ifndef QOV_ATOM_NAMES_H
#define QOV_ATOM_NAMES_H

// Loads the table from path, or from atom_names.dat along QOV_DATA, QOV_ROOT/examples,
// QOV_ROOT/data when path is empty, replacing what was held. Returns the number of rows read.
int qov_open_names(const char *path);

// The internal name of an atom name as kept by the PDB reader (a leading blank when column 13
// was blank): a leading digit moves to the end; element names written from column 13 are tried
// against the "elm" rows first; then the residue's rows; else the adjusted name itself.
// Returns a module buffer of up to 4 characters that the next call overwrites.
const char *qov_internal_name(const char *residue, const char *name);

#endif
