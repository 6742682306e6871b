// GRID probe table (grid_data.dat): which atoms of which residues pair with which GRID probe,
// and the names of the three probes read from PDB ENERGY records.
#ifndef QOV_GRID_DATA_H
#define QOV_GRID_DATA_H

enum { QOV_PROBE_DRY = 990, QOV_PROBE_N3 = 993, QOV_PROBE_O = 996 };

// Loads the table from path, or from grid_data.dat along QOV_DATA, QOV_ROOT/data when path is
// empty, replacing what was held. Returns the number of rows read.
int qov_open_grid_data(const char *path = "");

// 1 when some row has first name atom, third name residue and fourth name probe; else 0.
// Loads the table when it is empty.
int qov_grid_data(const char *residue, const char *atom, const char *probe);

// Lists every row: "%6d %s %s %s %s %.3f\n" (row index from 0, four names, value).
void qov_grid_test(void);

// "DRY", "N3+", "O::" for 990, 993, 996; "" otherwise.
const char *probe_num_to_name(int n);

// "DRY" for "DRY", "O::" for "N3+", "N3+" for "O::"; "" otherwise.
const char *probe_name_to_opposite(const char *name);

#endif
