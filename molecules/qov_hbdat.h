// Hydrogen-bond coefficients (hbond_data.dat): C and D of the 12-10 term C/r^12 - D/r^10 for each
// pair of donor type d and acceptor type a (1..10), in kJ units.
#ifndef QOV_HBDAT_H
#define QOV_HBDAT_H

// Releases and re-creates the two tables and reads them from path, or from hbond_data.dat along
// QOV_DATA, QOV_ROOT/data when path is empty. Returns the number of pairs read.
int qov_open_hbond_data(const char *path);

// Releases the tables; the next lookup loads them again.
void qov_close_hbond_data(void);

// When cell 10 d + a - 11 lies in 0..99 and both its C and D are non-zero: C and D, result 1;
// else 0, 0 and result 0. Loads the tables when they do not exist.
int qov_hbond_data(int d, int a, double *c, double *dd);

#endif
