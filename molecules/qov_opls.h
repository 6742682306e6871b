// OPLS Lennard-Jones parameters (opls_data.dat): sigma (Angstrom) and epsilon (kJ/mol) of each
// OPLS type code 0..99.
#ifndef QOV_OPLS_H
#define QOV_OPLS_H

enum { QOV_OPLS_CODES = 100 };

// Empties the table and reads it from path, or from opls_data.dat along QOV_DATA, QOV_ROOT/data
// when path is empty. Returns the number of codes held (0 when the file could not be opened).
int qov_open_opls_data(const char *path);

// Releases the table; the next lookup loads it again.
void qov_close_opls_data(void);

// For a code in 0..the highest code read that has a pair: sigma and epsilon (kJ/mol), result 1;
// otherwise 0, 0 and result 0. Loads the table when it does not exist.
int qov_opls_data(int code, double *sigma, double *epsilon);

#endif
