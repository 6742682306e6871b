// Refinement of docked orientations at the level of atoms: main-chain bumps, the soft
// molecular-mechanics interaction energy (soft-core Lennard-Jones, Coulomb and hydrogen-bond terms
// from tables of 0.1 A bins), and a small rigid motion of the ligand that lowers that energy.
#ifndef QOV_REFINE_H
#define QOV_REFINE_H

#include <cstdint>

#include "geometry/qov_geom.h"
#include "geometry/qov_transform.h"

struct qov_molecule;

// Refinement modes: 1 bumps only, 2 also the soft energy, 3 also the minimised motion. A mode
// above 3 gives the energy message and then acts as mode 1; below 1 nothing is done.
enum { REFINE_NONE = 0, REFINE_BUMPS = 1, REFINE_ENERGY = 2, REFINE_MINIMISE = 3 };

// Sizes of the energy tables.
enum {
    REFINE_TYPES = 100,          // OPLS type codes 0..99; hydrogen-bond index entries 10 a + d
    REFINE_SQUARED_BINS = 810,   // squared-distance bins of 0.1 A^2 (up to 9 A)
    REFINE_LJ_BINS = 90,         // Lennard-Jones distance bins of 0.1 A
    REFINE_HB_BINS = 50,         // hydrogen-bond distance bins of 0.1 A
};

// Examines orientations 0..n-1 of one receptor model against one ligand model (arrays as the docker
// keeps them: angles five per orientation, ligand alpha, beta, gamma, receptor beta, gamma, in
// radians; separations in A; energies in kJ/mol). Bumps are written in every mode, Eforce and
// Etotal = Eforce + Eshape in modes 2 and 3, the angles and separations in mode 3. Serial, or over
// the forked subtasks when they are set up. Returns the number of orientations processed (fewer
// than n when the progress callback asks to stop a serial run; 0 when the tables or atom sets
// cannot be made, the arrays then untouched); `seconds` receives the elapsed time.
int qov_refine(qov_molecule *receptor, qov_molecule *ligand, int receptor_model, int ligand_model, int mode, int n,
               float *etotal, const float *eshape, float *eforce, float *r12, float *angles, int16_t *bumps,
               double *seconds, double factor_q);

// ---- The pieces of one refinement, for callers that examine a single placement ---------------

// One side's atoms, in its model's docking frame.
struct qov_refine_atoms {
    int n;             // atoms taken
    int n_residues;    // residues counted
    int n_runs;        // runs of consecutive atoms with one residue key
    int32_t *key;      // chain number x 65536 + residue number, both from 1
    float *charge;     // e
    float *radius;     // A
    qov_point *pos;    // docking frame
    int16_t *opls;     // OPLS type, -1 for none
    uint8_t *donor;    // polar-hydrogen code, 0 for none
    uint8_t *acceptor; // lone-pair code, 0 for none
    char *cls;         // 'b' for main chain, else the atom's class character
    int32_t *run;      // the residue run of each atom, from 0
    qov_point *work;   // working positions
    double *atom_e;    // energy of each atom in the latest evaluation
    double *res_e;     // energy of each residue run in the latest evaluation
};

struct qov_refine_tables {
    int16_t dindex[REFINE_SQUARED_BINS];       // squared-distance bin -> distance bin
    uint8_t lj_present[REFINE_TYPES];          // 1 where the type has a row
    double *lj;                                // REFINE_TYPES rows of REFINE_LJ_BINS
    int16_t hb_index[REFINE_TYPES];            // entry 10 acceptor + donor: row, -1 for none
    int n_hb;                                  // rows in hb
    double *hb;                                // n_hb rows of REFINE_HB_BINS
};

// Builds the tables (Factor Q sets the height of the soft cores) and both atom sets, each read in
// its model's docking frame with the structure's user transform restored afterwards; sets the
// evaluation count to 0. Returns 1, or 0 after a message when the heap refuses (nothing is kept).
int qov_refine_open(qov_molecule *receptor, qov_molecule *ligand, int receptor_model, int ligand_model,
                    double factor_q);
void qov_refine_close(void);
const qov_refine_tables *qov_refine_table_set(void);  // null when not open
const qov_refine_atoms *qov_refine_atom_set(int side);  // 0 receptor, 1 ligand; null when not open

// The pair list of receptor and ligand positions (cell search, cut-off 9 A) that the energy and
// bump check run over; replaces the previous list. Returns the pair count.
int qov_refine_pair_list(const qov_point *receptor, const qov_point *ligand);

// The soft interaction energy over the current pair list (kJ/mol): per-atom sums, residue sums,
// the highest positive residue on each side forgiven. Counts one evaluation.
double mm_energy(const qov_point *receptor, const qov_point *ligand);
// Pairs of the current list with both atoms of class 'b' closer than 1.5 A.
int bumps_check(const qov_point *receptor, const qov_point *ligand);
int qov_refine_evaluations(void);

// 'b' when the atom of the current structure is main chain (its class is 'b', or it is named O,
// CB, O1P or O2P); else its class character.
char get_atom_class(int i);

// tf_euler(x0, x1, x2) followed by the translation (x3, x4, x5).
qov_transform mm_ligand_tf(const double *x);
// The minimiser's objective: the ligand atoms moved by mm_ligand_tf(x) into the ligand working
// positions, and mm_energy of the receptor and ligand working positions.
double mm_ligand_fn(int n, const double *x, int iteration);

// c0 g0(r/s) + c1 g1(r/s) + c2 g2(r/s) over the s-type Gaussians of hn_all_bar; fn_gto2 from r^2.
double fn_gto(const double *c, double r, double s);
double fn_gto2(const double *c, double r2, double s);

// When out is not null, a serial mode-3 run writes the six parameters of the motion chosen for
// orientation i at out[6 i] (for inspection); null stops it.
void qov_refine_keep_moves(double *out);

#endif
