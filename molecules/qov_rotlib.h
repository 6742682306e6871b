// Side-chain rotamers: the rotamer library (which atoms define each chi torsion of a residue type,
// from torsion_types.dat, and the rotamers of each type with their probabilities and chi angles,
// from torsion_data.dat), the building of a residue's coordinates in a rotamer, and the rotamer
// lists that molecules and docking solutions hold.
#ifndef QOV_ROTLIB_H
#define QOV_ROTLIB_H

#include "geometry/qov_geom.h"

struct qov_molecule;
struct qov_docking;

// ---- The library ---------------------------------------------------------------------------

enum { ROTLIB_MAX_TYPES = 30, ROTLIB_MAX_ROTAMERS = 6000, ROTLIB_MAX_PER_TYPE = 200, ROTLIB_MAX_CHI = 4 };

// Reads both files (an empty path: the default file found in QOV_DATA, then QOV_ROOT/data).
// Returns the number of rotamers held, 0 when a file could not be opened (then no library).
int qov_rotlib_open(const char *types_path, const char *data_path);

// Releases the library: no types, no rotamers.
void qov_rotlib_close(void);

// Number of rotamers of the residue type, 0 when the residue has no type. Loads the library when
// it holds no type.
int qov_rotlib_count(const char *residue);

// The current chi angles (degrees) of residue r (from 1) of chain c (from 1) of the current
// structure, measured in its own frame; returns the type's chi count, 0 when the residue has no
// type or lacks one of the torsion atoms. Loads the library when it holds no type.
int qov_rotlib_chi(int c, int r, double chi[ROTLIB_MAX_CHI]);

// Coordinates of residue r of chain c of the current structure turned into rotamer k (from 0):
// returns the residue's atom count and a new array of that many points (own frame, residue
// order) that the caller releases with qov_vm_free; 0 and a null array on failure.
int qov_rotlib_rotamer(int c, int r, int k, qov_point **coords);

// Lists the library through qov_msg.
void qov_rotlib_print(void);

// ---- Rotamer lists -------------------------------------------------------------------------

struct qov_rotamer {
  qov_rotamer *next;
  int chain;       // from 1
  int residue;     // within the chain, from 1
  int first_atom;  // structure index of the residue's first atom
  int rotamer;     // library rotamer number; -1 for saved coordinates
  int n_atoms;
  qov_point *coords;  // n_atoms points, owned by the node
};

// Frees every node of the list and its coordinates.
void delete_rotamers(qov_rotamer *list);

// Frees the list and sets the reference to null.
void qov_delete_rotamers(qov_rotamer **list_ref);

// The head node when it is for this chain and residue (coordinates freed, n_atoms 0), else a
// new zeroed node in front of the list. Null only when memory ran out.
qov_rotamer *create_rotamer(qov_rotamer *list, int chain, int residue);

// Records rotamer `rotamer` of residue `residue` of chain `chain` with the given coordinates
// (one per atom of the residue): the residue's current coordinates go to the molecule's saved
// list, the given ones to its own list (solution < 0) or to the solution's list of the
// molecule's slot. Returns 1 when recorded, else 0.
int qov_create_rotamer(qov_docking *results, qov_molecule *mol, int solution, int rotamer, int chain,
                       int residue, const qov_point *coords);

// Builds rotamer `rotamer` of the residue named by chain and residue id from the library and
// records it. Returns 1 when recorded, else 0 (after a message).
int qov_insert_rotamer(qov_docking *results, qov_molecule *mol, int solution, char chain_id,
                       const char *residue_id, const char *residue_name, int rotamer);

// Replaces *target_ref by a copy of list (nodes in reverse order).
void qov_copy_rotamers(const qov_rotamer *list, qov_rotamer **target_ref);

// Writes each node's coordinates as the base positions of its residue's atoms in the current
// structure.
void install_rotamers(const qov_rotamer *list);

// Puts the molecule's saved coordinates back, then installs its own list (solution < 0) or the
// solution's list of its slot. Returns 1 when any coordinates were written, else 0.
int qov_install_rotamers(qov_docking *results, qov_molecule *mol, int solution);

#endif
