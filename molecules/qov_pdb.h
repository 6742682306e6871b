// The table of loaded PDB structures (receptor, ligand, complex) and the accessors through which
// the rest of the program reads atoms, residues, chains, models, bonds and GRID energies.
#ifndef QOV_PDB_H
#define QOV_PDB_H

#include "geometry/qov_geom.h"
#include "geometry/qov_transform.h"

enum { SYMMETRY_NONE = 0, SYMMETRY_CRYSTAL = 1, SYMMETRY_BIOLOGICAL = 2 };
enum { PDB_MAX_SYMMETRY = 60, PDB_MAX_NEIGHBOURS = 8 };

typedef char pdb_name[5];   // atom and residue names, up to 4 characters
typedef char pdb_resid[6];  // residue number and insertion code, up to 5 characters
typedef char pdb_tag[24];   // MODEL record tag, up to 23 characters

struct pdb_struct {
  int used;
  char code[6];
  char filename[257];
  char header[201];
  char compound[201];
  char source[201];
  char author[201];
  char resolution[5];
  float bounds[6];  // x, y, z minima and maxima of the atoms read and placed (TER markers left out)
  float centre[3];
  int n_atoms, n_bonds, n_residues, n_chains, n_models, n_energies;

  pdb_name *atom_iname;
  pdb_name *atom_ename;
  char (*atom_element)[3];  // the element symbol of columns 77-78, upper case; empty when not given
  float *atom_radius;
  float *atom_charge;
  float (*atom_xyz)[5];
  char *atom_class;
  unsigned char *atom_access;
  char *atom_record;
  char *atom_altloc;
  short *atom_colour;
  short *atom_user_colour;
  short *atom_opls;
  unsigned char *atom_pr;
  unsigned char *atom_lp;
  int (*neighbour_index)[2];
  int *neighbour_list;

  int (*bond_atoms)[2];
  unsigned char *bond_flag;

  pdb_name *residue_name;
  char *residue_ss;
  char *residue_chain;  // the chain id each residue was read with ('_' for blank)
  pdb_resid *residue_id;
  int *residue_first_atom;

  char *chain_id;
  short *chain_colour;
  int *chain_first_residue;
  int *chain_first_bond;
  int *chain_first_atom;

  int *model_first_atom;
  short *model_id;
  pdb_tag *model_tag;

  int probe_number[3];
  int probe_colour[3];
  short *energy_probe;
  float (*energy_xyz)[3];
  float *energy_value;

  int stride_done;
  int symmetry_type;
  int symmetry_number;
  int colour_mode;
  int n_crystal;
  int n_biological;
  qov_transform *crystal_matrices;
  qov_transform *biological_matrices;
  qov_transform user_transform;
  qov_transform current_transform;
  qov_point ellipsoid[5];
};

// Slots and whole-structure facts.
void pdb_select(int n);
int pdb_current(void);
void pdb_close(int n);
// Reads a file into the slot, replacing what it held; a file that cannot be read or gives no atoms
// is reported and leaves the slot as it was.  The slot is current afterwards; slot number or 0.
int pdb_open(int slot, const char *code, const char *name);
// The two halves of pdb_open: pdb_read reads the file into a record set aside (1, or 0 after its
// message, every slot and the current choice as they were); pdb_take_read(slot) then makes that
// record the slot's structure, releasing what the slot held, and selects the slot.
int pdb_read(const char *code, const char *name);
void pdb_take_read(int slot);
// The number of models of the record pdb_read set aside (0 when it holds none).
int pdb_read_models(void);
// Whether pdb_open would find and open the file (a compressed one read through to its end); reports
// "Failed to open PDB file" or "Failed to read PDB file" when not.  The openers ask it first, so a
// damaged archive is refused before the reader reports opening it.
int pdb_file_readable(const char *name);
const char *pdb_filename(void);
const char *pdb_code(void);
void pdb_header(const char *key, char *out);
void pdb_structure(int *chains, int *residues, int *atoms, int *bonds);
int pdb_models(void);
int pdb_energies(void);
int pdb_num_probes(void);
const char *pdb_probe_name(int p);
int pdb_probe_number(int p);  // the GRID number of probe p (1..pdb_num_probes()), else -1

// Transforms and symmetry.
void pdb_transform(qov_transform tf);
void pdb_get_transform(qov_transform *out);
void pdb_symmetry_type(int t);
int pdb_nsymmetry(void);
void pdb_get_symmetry(qov_transform *out, int k);
void pdb_symmetry_num(int k);
qov_box pdb_box(void);
qov_point pdb_centroid(void);
void pdb_set_ellipsoid(const qov_point p[5]);
void pdb_get_ellipsoid(qov_point out[5]);

// Chains, residues and models.
void pdb_chain(int c, char *id_out, int *residues, int *atoms, int *bonds);
char pdb_chain_id(int c);
int pdb_chain_colour(int c);
int pdb_lookup_chain(char ch);
int pdb_chain_atom(int i);
void pdb_chain_sequence(int c, char *out);
void pdb_residue(int c, int r, char *name_out, char *id_out, int *first, int *last);
// The chain id residue r of chain c was read with ('_' for blank; 0 when there is no such residue).
// A hetero group that joins the newest chain keeps its own id here.
char pdb_residue_chain(int c, int r);
int pdb_lookup_residue(int c, const char *id);
int pdb_residue_atom(int i);
int pdb_model_id(int k);
const char *pdb_model_tag(int k);
int pdb_model_atoms(int k, int *first, int *last);
int pdb_atom_model(int i);
int pdb_sstype(int c, int r);

// Bonds.
void pdb_bond_atoms(int c, int b, int *a1, int *a2);
int pdb_bond_flag(int c, int b);
int pdb_atom_atoms(int i, const int **list);
void pdb_pt_bond(int skip_h, qov_point p, int *c, int *b);
int pdb_pt_atom(int skip_h, qov_point p);

// Atoms.
int pdb_atom_id(int i, char *chain_out, char *id_out, char *name_out);
const char *pdb_atom_name(int i);
const char *pdb_atom_ename(int i);
const char *pdb_atom_iname(int i);
int pdb_is_h(int i);
// The element symbol the file gives in columns 77-78 (upper case, "H" for a hydrogen the reader
// adds), or "" when it gives none.
const char *pdb_atom_element(int i);
// Whether atom i is a hydrogen or deuterium: by its element where the file gives one (H, D), else
// by how its name is written: " H.." (column 13 blank), a digit then H ("1HB "), or from column 13
// H with four characters ("HD11"), alone, or before a digit ("H1  "). Two letters from column 13
// otherwise begin an element's name, so "HG  " is mercury. D counts as H throughout.
int pdb_atom_hydrogen(int i);
int pdb_match_atom(const char *name, int first, int last);
double pdb_atom_charge(int i);
double pdb_atom_radius(int i);
int pdb_atom_opls(int i);
int pdb_atom_pr(int i);
int pdb_atom_lp(int i);
double pdb_atom_occupancy(int i);
double pdb_atom_temperature(int i);
char pdb_atom_class(int i);
char pdb_atom_hetatm(int i);
char pdb_atom_altatm(int i);
int pdb_atom_access(int i);
// Whether atom i takes part in surfaces, scores and pictures: enabled, and not a further alternate
// location the reader discarded (which stays out even when a command enables it again).  The kept
// location is the first met of its atom, whatever its letter.
int pdb_atom_in_use(int i);
void pdb_atom_set_access(int i, int v);
void pdb_colour_mode(int m);
void pdb_atom_set_colour(int i, int c);
int pdb_atom_colour(int i);
qov_point pdb_atom_pt(int i);
qov_point pdb_atom_basept(int i);
void pdb_atom_set_basept(int i, qov_point p);

// GRID probe energies.
int pdb_energy_code(int e);
double pdb_energy_value(int e);
int pdb_energy_colour(int e);
qov_point pdb_energy_pt(int e);

// The record of the current slot, for the reader and bond builder of this module.
pdb_struct *pdb_current_struct(void);
// For the reader: makes the record set aside current (and returns it), and releases its arrays.
pdb_struct *pdb_select_aside(void);
void pdb_release_aside(void);

#endif
