// The PDB writer: molecules as they lie in the scene or placed by a docking
// solution, complexes, MODEL series and PDB text piped into a program; the
// placement alone for the docking file; the coefficient dump.
#ifndef QOV_PDB_WRITE_H
#define QOV_PDB_WRITE_H

#include "geometry/qov_transform.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_file.h"

enum { PDB_WRITE_FILE = 0, PDB_WRITE_PIPE = 1, PDB_WRITE_MATRIX = 2, PDB_WRITE_ANGLES = 3 };

// Writes one molecule (which: 0 receptor argument, 1 ligand argument, 3 the
// receptor as the threefold copy); returns the last atom serial written, 0
// when nothing was written.
int write_molecule(qov_file *file, const qov_docking *results, int which, int first_serial, qov_molecule *receptor,
                   qov_molecule *ligand, int solution, int symmetry, int mode, qov_transform base_transform);

// Savers: each writes the header line and its molecules. They return 1 when
// a file was written, 0 when nothing was written (no molecule open) and -1
// after "Failed to write PDB file".
int save_molecule(const char *file_name, const qov_docking *results, int which, qov_molecule *receptor,
                  qov_molecule *ligand, int solution, int symmetry);
int save_molecules(const char *file_name, const qov_docking *results, qov_molecule *receptor, qov_molecule *ligand,
                   int solution);
int save_molecules_hack(const char *file_name, const qov_docking *results, qov_molecule *receptor,
                        qov_molecule *ligand, int solution);

// A series of orientations as MODEL blocks of one file.
qov_file *save_model_open(const char *file_name);
void save_model_write(qov_file *file, const qov_docking *results, qov_molecule *receptor, qov_molecule *ligand,
                      int solution, int model_number);
int save_model_close(qov_file *file);

// PDB text of both molecules on the standard input of a program (started
// without a shell).
void pipe_molecules(const qov_docking *results, qov_molecule *receptor, qov_molecule *ligand, const char *program,
                    int solution, int symmetry, qov_transform transform);

// The shape-density coefficients of a molecule as text.
void dump_molecule(qov_molecule *mol, const char *file_name);

#endif
