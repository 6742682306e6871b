// Atom types (atom_types.dat): radius, charge, class, OPLS code and hydrogen-bond codes of each
// atom of each residue, grouped by residue name; the pseudo-residues "elm" (elements), "UNK",
// "NTER", "CTER", "5TER", "3TER" and "RNAP" serve as fallbacks and chain ends.
#ifndef QOV_ATOM_DATA_H
#define QOV_ATOM_DATA_H

struct qov_atom_type {
  char residue[5];       // residue or pseudo-residue name, up to 4 characters
  char atom[7];          // internal atom name, up to 6 characters
  float radius;          // Angstrom
  float charge;          // electrons
  char cls;              // 'b' main chain, 's' side chain, 'w' water, 'h' other
  short opls;            // OPLS type code (opls_data.dat)
  unsigned char pr;      // donor code of a polar hydrogen, 0 = none (hbond_data.dat)
  unsigned char lp;      // acceptor code, 0 = none
};

enum { QOV_POLAR_NAME = 5 };  // bytes of one slot of qov_atom_polar_hydrogens

// (Re)loads the table from path, or from atom_types.dat along QOV_DATA, QOV_ROOT/data when path
// is empty. Returns the number of rows read (0 when the file could not be read or gave no type). A
// named file that cannot be opened or gives no type is reported as an error and keeps the table
// loaded before; the installed file giving no type is an error naming it.
int qov_open_atom_data(const char *path);

// Finds the first group of that residue name and in it the first row of that atom name: sets the
// outputs (any may be null) and returns 1; returns 0 and leaves them unchanged when there is none.
// Loads the installed table when it is empty, once for each PDB file (qov_data_try_due).
int qov_atom_data(const char *residue, const char *atom, float *radius, float *charge, char *cls,
                  short *opls, unsigned char *pr, unsigned char *lp);

// Writes the names of the residue's polar hydrogens (names starting with 'H', charge not 0, class
// not 'w'), in row order, into consecutive slots of QOV_POLAR_NAME bytes of out, at most max of
// them. Returns the number written (0 when the residue has no group).
int qov_atom_polar_hydrogens(const char *residue, char *out, int max);

#endif
