// The PDB structure table: three slots (1 receptor, 2 ligand, 3 complex) of structures as read and
// typed, one of them current, and the accessors that every other module reads them through.  The
// table is static to this module; each slot owns its arrays (guarded heap) until it is closed or
// reopened.  Entry 0 holds a file being read until it is known to give a structure, so a file that
// gives none leaves every slot as it was.  Accessors never report: an index out of range gives a
// neutral value.
#include "molecules/qov_pdb.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "molecules/qov_atom_data.h"
#include "molecules/qov_atom_names.h"
#include "molecules/qov_grid_data.h"
#include "molecules/qov_residues.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_vm.h"

// Holds the loaded structures and answers questions about whichever one `cur` points at, so a
// change of selection changes what the accessors return. A reader fills entry 0 through
// pdb_select_aside, and pdb_take_read then moves its contents into a numbered slot. Callers count
// chains, and residues within a chain, from 1 but atoms from 0; tables of first indices with a
// closing entry tie these levels together. Coordinates are stored untransformed and pass through
// the slot's current transform on the way out, so a change of symmetry or user transform must
// recompute it.
static pdb_struct pdb[4];
static pdb_struct *cur = &pdb[1];
// Set by the first pdb_select, so that its clearing of the slots cannot happen again and mark a
// structure loaded later as unused.
static int selected_once = 0;

pdb_struct *pdb_current_struct(void) { return cur; }

int pdb_current(void) { return (int)(cur - pdb); }

void pdb_select(int n)
{
  // The first call falls back to slot 1 even when n is out of range. Later an n outside 1..3
  // leaves the selection alone, so entry 0 cannot be chosen here.
  if (!selected_once) {
    selected_once = 1;
    for (int k = 1; k <= 3; k++) {
      pdb[k].used = 0;
      pdb[k].symmetry_type = 0;
    }
    cur = &pdb[1];
  }
  if (n >= 1 && n <= 3) cur = &pdb[n];
}

// Takes the pointer by reference so that it is null after the free; releasing the same structure
// twice then finds nothing left to free.
template <typename T>
static void release(T *&p)
{
  if (p) qov_vm_free((void *)p);
  p = nullptr;
}

// Frees the arrays a slot owns and zeroes the counts that the accessors check indices against.
// Text fields, transforms, colour mode and symmetry settings stay. An array added to pdb_struct
// needs a line here, or closing a slot would leak it.
static void release_structure(pdb_struct *s)
{
  release(s->atom_iname);
  release(s->atom_ename);
  release(s->atom_element);
  release(s->atom_radius);
  release(s->atom_charge);
  release(s->atom_xyz);
  release(s->atom_class);
  release(s->atom_access);
  release(s->atom_record);
  release(s->atom_altloc);
  release(s->atom_colour);
  release(s->atom_user_colour);
  release(s->atom_opls);
  release(s->atom_pr);
  release(s->atom_lp);
  release(s->neighbour_index);
  release(s->neighbour_list);
  release(s->bond_atoms);
  release(s->bond_flag);
  release(s->residue_name);
  release(s->residue_ss);
  release(s->residue_chain);
  release(s->residue_id);
  release(s->residue_first_atom);
  release(s->chain_id);
  release(s->chain_colour);
  release(s->chain_first_residue);
  release(s->chain_first_bond);
  release(s->chain_first_atom);
  release(s->model_first_atom);
  release(s->model_id);
  release(s->model_tag);
  release(s->energy_probe);
  release(s->energy_xyz);
  release(s->energy_value);
  release(s->crystal_matrices);
  release(s->biological_matrices);
  s->used = 0;
  s->stride_done = 0;
  s->n_atoms = s->n_bonds = s->n_residues = s->n_chains = s->n_models = s->n_energies = 0;
}

// Closing the current slot keeps it selected, now empty. Entry 0 is refused, since
// pdb_release_aside looks after it.
void pdb_close(int n)
{
  if (n >= 1 && n <= 3) release_structure(&pdb[n]);
}

pdb_struct *pdb_select_aside(void)
{
  cur = &pdb[0];
  return cur;
}

void pdb_release_aside(void) { release_structure(&pdb[0]); }

// The slot's symmetry choice and colour mode are the slot's, not the file's: they stay.
void pdb_take_read(int n)
{
  // An entry 0 not marked used holds no structure, so the slot keeps what it has.
  if (n < 1 || n > 3 || !pdb[0].used) return;
  pdb_struct *s = &pdb[n];
  // Read before the structure assignment, which overwrites both with entry 0's values.
  const int symmetry_type = s->symmetry_type, colour_mode = s->colour_mode;
  release_structure(s);
  *s = pdb[0];
  s->symmetry_type = symmetry_type;
  s->colour_mode = colour_mode;
  // The assignment handed over the array pointers themselves, so entry 0 must forget them;
  // otherwise a later pdb_release_aside would free arrays that the slot still uses.
  memset(&pdb[0], 0, sizeof pdb[0]);
  cur = s;
}

int pdb_read_models(void) { return pdb[0].used ? pdb[0].n_models : 0; }

const char *pdb_filename(void) { return cur->filename; }
const char *pdb_code(void) { return cur->code; }

// An unknown key gives an empty string. The buffer needs 201 bytes to hold the longest field with
// its terminator.
void pdb_header(const char *key, char *out)
{
  const char *text = "";
  if (!strcmp(key, "HEADER")) text = cur->header;
  else if (!strcmp(key, "AUTHOR")) text = cur->author;
  else if (!strcmp(key, "COMPOUND")) text = cur->compound;
  else if (!strcmp(key, "SOURCE")) text = cur->source;
  else if (!strcmp(key, "RESOLUTION")) text = cur->resolution;
  strcpy(out, text);
}

void pdb_structure(int *chains, int *residues, int *atoms, int *bonds)
{
  *chains = cur->n_chains;
  *residues = cur->n_residues;
  *atoms = cur->n_atoms;
  *bonds = cur->n_bonds;
}

int pdb_models(void) { return cur->n_models; }
int pdb_energies(void) { return cur->n_energies; }

// An entry of -1 stands for no probe, and a slot that is not in use has none.
int pdb_num_probes(void)
{
  int n = 0;
  for (int k = 0; k < 3; k++)
    if (cur->probe_number[k] != -1 && cur->used) n++;
  return n;
}

const char *pdb_probe_name(int p)
{
  return probe_num_to_name(pdb_probe_number(p));
}

int pdb_probe_number(int p) { return p < 1 || p > pdb_num_probes() ? -1 : cur->probe_number[p - 1]; }

// ---- Transforms and symmetry ----------------------------------------------------------------

static int symmetry_count(void)
{
  if (cur->symmetry_type == SYMMETRY_CRYSTAL) return cur->n_crystal;
  if (cur->symmetry_type == SYMMETRY_BIOLOGICAL) return cur->n_biological;
  return 0;
}

// Index 0 up to and including the count is accepted, so a matrix array must hold one entry more
// than its count: with n_biological 2, k may be 0, 1 or 2. A missing array or an index out of
// range gives the identity.
static qov_transform symmetry_matrix(int type, int k)
{
  if (type == SYMMETRY_CRYSTAL && cur->crystal_matrices && k >= 0 && k <= cur->n_crystal)
    return cur->crystal_matrices[k];
  if (type == SYMMETRY_BIOLOGICAL && cur->biological_matrices && k >= 0 && k <= cur->n_biological)
    return cur->biological_matrices[k];
  return tf_identity();
}

// Combines the chosen symmetry matrix with the user transform. It must follow a change to either,
// or atoms, energies and the centroid would still come out at their old places.
static void recompute_transform(void)
{
  qov_transform sym;
  // With no symmetry chosen, crystal matrix 0 still applies if the slot has crystal matrices; if
  // not, this is the identity.
  if (cur->symmetry_type == SYMMETRY_NONE)
    sym = symmetry_matrix(SYMMETRY_CRYSTAL, 0);
  else
    sym = symmetry_matrix(cur->symmetry_type, cur->symmetry_number);
  cur->current_transform = tf_tftf(sym, cur->user_transform);
}

void pdb_transform(qov_transform tf)
{
  cur->user_transform = tf;
  recompute_transform();
}

void pdb_get_transform(qov_transform *out) { *out = cur->user_transform; }

// An unknown type counts as none. The number goes back to 0 because an index chosen in one set of
// matrices need not exist in the other.
void pdb_symmetry_type(int t)
{
  cur->symmetry_type = (t == SYMMETRY_CRYSTAL || t == SYMMETRY_BIOLOGICAL) ? t : SYMMETRY_NONE;
  cur->symmetry_number = 0;
  recompute_transform();
}

// Without symmetry the structure itself counts as one; otherwise this is the highest number
// pdb_symmetry_num accepts, with 0 valid as well.
int pdb_nsymmetry(void)
{
  if (cur->symmetry_type == SYMMETRY_NONE) return 1;
  return symmetry_count();
}

void pdb_get_symmetry(qov_transform *out, int k)
{
  if (cur->symmetry_type == SYMMETRY_NONE || k < 0 || k > symmetry_count()) {
    *out = tf_identity();
    return;
  }
  *out = symmetry_matrix(cur->symmetry_type, k);
}

// Without symmetry the number becomes 0 whatever k is. Otherwise a k outside 0..count leaves both
// the choice and the transform unchanged.
void pdb_symmetry_num(int k)
{
  if (cur->symmetry_type == SYMMETRY_NONE) {
    cur->symmetry_number = 0;
    recompute_transform();
    return;
  }
  if (k < 0 || k > symmetry_count()) return;
  cur->symmetry_number = k;
  recompute_transform();
}

static void widen_box(qov_box *box, const qov_transform &tf, qov_point lo, qov_point hi, bool first)
{
  qov_point a = pt_tfpt(tf, lo), b = pt_tfpt(tf, hi);
  qov_box pair = box_pt(a);
  pair = box_boxpt(pair, b);
  *box = first ? pair : box_box(*box, pair);
}

qov_box pdb_box(void)
{
  // The bounds lie as a minimum and maximum pair for each axis, so even indices make the low
  // corner and odd ones the high corner.
  const float *bd = cur->bounds;
  qov_point lo = pt_make(bd[0], bd[2], bd[4]), hi = pt_make(bd[1], bd[3], bd[5]);
  qov_box box;
  widen_box(&box, cur->current_transform, lo, hi, true);
  int n = symmetry_count();
  // The copies are placed with the same user transform as the current one, so the box reflects the
  // whole assembly and not just the selected copy.
  for (int k = 1; k <= n && cur->symmetry_type != SYMMETRY_NONE; k++)
    widen_box(&box, tf_tftf(symmetry_matrix(cur->symmetry_type, k), cur->user_transform), lo, hi, false);
  return box;
}

qov_point pdb_centroid(void)
{
  return pt_tfpt(cur->current_transform, pt_make(cur->centre[0], cur->centre[1], cur->centre[2]));
}

// Undoes the current transform before storing. pdb_get_ellipsoid applies the transform in force
// when it is called, so the ellipsoid moves with the structure.
void pdb_set_ellipsoid(const qov_point p[5])
{
  qov_transform inv = tf_inverse(cur->current_transform);
  for (int k = 0; k < 5; k++) cur->ellipsoid[k] = pt_tfpt(inv, p[k]);
}

void pdb_get_ellipsoid(qov_point out[5])
{
  for (int k = 0; k < 5; k++) out[k] = pt_tfpt(cur->current_transform, cur->ellipsoid[k]);
}

// ---- Chains, residues and models -----------------------------------------------------------

static bool chain_ok(int c) { return c >= 1 && c <= cur->n_chains; }
static bool atom_ok(int i) { return i >= 0 && i < cur->n_atoms; }

// Residue r (from 1) of chain c as an index into the residue arrays, or -1.
static int residue_index(int c, int r)
{
  if (!chain_ok(c)) return -1;
  // The table has an entry after the last chain, so a chain ends where the next begins. With
  // starts 0 and 5, chain 1 takes r from 1 to 5, and r = 6 gives -1.
  int first = cur->chain_first_residue[c - 1], next = cur->chain_first_residue[c];
  if (r < 1 || first + r - 1 >= next) return -1;
  return first + r - 1;
}

// An unknown chain gives an empty id and zero counts. The id buffer needs two bytes.
void pdb_chain(int c, char *id_out, int *residues, int *atoms, int *bonds)
{
  if (!chain_ok(c)) {
    id_out[0] = 0;
    *residues = *atoms = *bonds = 0;
    return;
  }
  id_out[0] = cur->chain_id[c - 1];
  id_out[1] = 0;
  *residues = cur->chain_first_residue[c] - cur->chain_first_residue[c - 1];
  *atoms = cur->chain_first_atom[c] - cur->chain_first_atom[c - 1];
  *bonds = cur->chain_first_bond[c] - cur->chain_first_bond[c - 1];
}

char pdb_chain_id(int c) { return chain_ok(c) ? cur->chain_id[c - 1] : 0; }
int pdb_chain_colour(int c) { return chain_ok(c) ? cur->chain_colour[c - 1] : -1; }

// When several chains share an id, the first one is returned.
int pdb_lookup_chain(char ch)
{
  for (int c = 1; c <= cur->n_chains; c++)
    if (cur->chain_id[c - 1] == ch) return c;
  return -1;
}

// Finds the chain and the residue within it that hold atom i; false when none does.
// Both tables ascend (a residue without atoms or a chain without residues repeats its
// successor's start), so the holder is found by bisection: the last residue that starts at or
// before the atom, then the last chain that starts at or before that residue. The picking pass
// asks this for every half bond it draws.
static bool locate_atom(int i, int *chain, int *residue)
{
  if (!atom_ok(i) || cur->n_residues < 1 || cur->n_chains < 1) return false;
  const int *rf = cur->residue_first_atom;
  // upper_bound finds the first start after i, and the entry before it is the holder. With three
  // residues and the table 0, 4, 4, 9, atom 4 gives position 3 and so index 2, passing over the
  // empty residue at index 1.
  const int r = static_cast<int>(std::upper_bound(rf, rf + cur->n_residues, i) - rf) - 1;
  if (r < 0 || i >= rf[r + 1]) return false;
  const int *cf = cur->chain_first_residue;
  // Chains count from 1, so the position after the last start at or before r is already the chain
  // number and nothing is subtracted.
  const int c = static_cast<int>(std::upper_bound(cf, cf + cur->n_chains, r) - cf);
  if (c < 1 || r >= cf[c]) return false;
  *chain = c;
  *residue = r;
  return true;
}

int pdb_chain_atom(int i)
{
  int c, r;
  return locate_atom(i, &c, &r) ? c : -1;
}

// Turns an index over the whole structure into a number within the chain: in a chain that starts
// at residue 10, index 12 gives 3.
int pdb_residue_atom(int i)
{
  int c, r;
  return locate_atom(i, &c, &r) ? r - cur->chain_first_residue[c - 1] + 1 : -1;
}

void pdb_chain_sequence(int c, char *out)
{
  out[0] = 0;
  if (!chain_ok(c)) return;
  int first = cur->chain_first_residue[c - 1], next = cur->chain_first_residue[c];
  if (first >= next) return;
  // The first residue alone decides whether the chain has a sequence; if it is neither an amino
  // acid nor a nucleotide, the result is empty.
  if (!qov_is_aa(cur->residue_name[first]) && !qov_is_dna(cur->residue_name[first])) return;
  int n = 0;
  for (int r = first; r < next; r++) {
    // A "ter" residue ends the sequence, so groups stored after it in the same chain are left out.
    if (!strcmp(cur->residue_name[r], "ter")) break;
    out[n++] = qov_short_code(cur->residue_name[r]);
  }
  out[n] = 0;
}

// Gives an inclusive atom range, so a residue without atoms has a last one below its first. For an
// unknown residue both are -1, the name is empty and id_out is not written.
void pdb_residue(int c, int r, char *name_out, char *id_out, int *first, int *last)
{
  int k = residue_index(c, r);
  if (k < 0) {
    name_out[0] = 0;
    *first = *last = -1;
    return;
  }
  strcpy(name_out, cur->residue_name[k]);
  strcpy(id_out, cur->residue_id[k]);
  *first = cur->residue_first_atom[k];
  *last = cur->residue_first_atom[k + 1] - 1;
}

char pdb_residue_chain(int c, int r)
{
  int k = residue_index(c, r);
  if (k < 0) return 0;
  // Falls back to the chain's id when the slot holds no ids per residue.
  return cur->residue_chain ? cur->residue_chain[k] : cur->chain_id[c - 1];
}

int pdb_lookup_residue(int c, const char *id)
{
  if (!chain_ok(c)) return -1;
  for (int r = cur->chain_first_residue[c - 1]; r < cur->chain_first_residue[c]; r++)
    if (!strcmp(cur->residue_id[r], id)) return r - cur->chain_first_residue[c - 1] + 1;
  return -1;
}

int pdb_model_id(int k) { return (k >= 1 && k <= cur->n_models) ? cur->model_id[k - 1] : 0; }

const char *pdb_model_tag(int k)
{
  if (cur->n_models < 1 || !cur->model_tag) return "";
  // An unknown model number takes the first model's tag.
  if (k < 1 || k > cur->n_models) k = 1;
  return cur->model_tag[k - 1];
}

// An unknown model number returns 0 but still gives a range, that of all atoms, so a caller may
// pass 0 to mean the whole structure.
int pdb_model_atoms(int k, int *first, int *last)
{
  if (k < 1 || k > cur->n_models) {
    *first = 0;
    *last = cur->n_atoms - 1;
    return 0;
  }
  *first = cur->model_first_atom[k - 1];
  *last = cur->model_first_atom[k] - 1;
  return 1;
}

// An atom outside the models gives 0, which pdb_model_atoms in turn takes as all atoms.
int pdb_atom_model(int i)
{
  for (int k = 1; k <= cur->n_models; k++)
    if (i >= cur->model_first_atom[k - 1] && i < cur->model_first_atom[k]) return k;
  return 0;
}

// ---- Bonds -----------------------------------------------------------------------------------

static int bond_index(int c, int b)
{
  if (!chain_ok(c)) return -1;
  int first = cur->chain_first_bond[c - 1], next = cur->chain_first_bond[c];
  if (b < 1 || first + b - 1 >= next) return -1;
  return first + b - 1;
}

void pdb_bond_atoms(int c, int b, int *a1, int *a2)
{
  int k = bond_index(c, b);
  *a1 = k < 0 ? -1 : cur->bond_atoms[k][0];
  *a2 = k < 0 ? -1 : cur->bond_atoms[k][1];
}

int pdb_bond_flag(int c, int b)
{
  int k = bond_index(c, b);
  return k < 0 ? 0 : cur->bond_flag[k];
}

// The list points into the slot's own array: the caller must not free it, and it goes stale when
// the slot is closed or reopened. The index pair holds the atom's start in that array and its
// count.
int pdb_atom_atoms(int i, const int **list)
{
  if (!atom_ok(i) || !cur->neighbour_index) {
    *list = nullptr;
    return 0;
  }
  *list = cur->neighbour_list + cur->neighbour_index[i][0];
  return cur->neighbour_index[i][1];
}

// A name that begins with H counts as hydrogen unless a lower-case g follows, as in Hg.
static bool is_h_name(const char *name) { return name[0] == 'H' && name[1] != 'g'; }

static qov_point own_point(int i)
{
  return pt_make(cur->atom_xyz[i][0], cur->atom_xyz[i][1], cur->atom_xyz[i][2]);
}

void pdb_pt_bond(int skip_h, qov_point p, int *c_out, int *b_out)
{
  *c_out = *b_out = -1;
  if (cur->n_models < 1) return;
  // Bringing the one point into the stored frame saves transforming every atom.
  qov_point q = pt_tfpt(tf_inverse(cur->current_transform), p);
  // Only bonds with both ends in the first model are candidates.
  int m_first = cur->model_first_atom[0], m_last = cur->model_first_atom[1] - 1;
  double best = 1e30;
  for (int c = 1; c <= cur->n_chains; c++) {
    for (int k = cur->chain_first_bond[c - 1]; k < cur->chain_first_bond[c]; k++) {
      int a = cur->bond_atoms[k][0], b = cur->bond_atoms[k][1];
      if (a < m_first || a > m_last || b < m_first || b > m_last) continue;
      if (skip_h && (is_h_name(cur->atom_iname[a]) || is_h_name(cur->atom_iname[b]))) continue;
      // Nearness is measured to the bond's midpoint, as a squared distance. Of equally near bonds
      // the first met is kept.
      double d = d2_ptpt(q, pt_midpt(own_point(a), own_point(b)));
      if (d < best) {
        best = d;
        *c_out = c;
        *b_out = k - cur->chain_first_bond[c - 1] + 1;
      }
    }
  }
}

// Unlike pdb_pt_bond, this searches the atoms of every model. Disabled atoms are candidates too,
// and -1 means that no atom was left to choose from.
int pdb_pt_atom(int skip_h, qov_point p)
{
  if (cur->n_atoms < 1) return -1;
  qov_point q = pt_tfpt(tf_inverse(cur->current_transform), p);
  double best = 1e30;
  int found = -1;
  for (int i = 0; i < cur->n_atoms; i++) {
    if (skip_h && is_h_name(cur->atom_iname[i])) continue;
    double d = d2_ptpt(q, own_point(i));
    if (d < best) {
      best = d;
      found = i;
    }
  }
  return found;
}

// ---- Atoms -----------------------------------------------------------------------------------

int pdb_atom_id(int i, char *chain_out, char *id_out, char *name_out)
{
  int c, r;
  // On failure none of the three buffers is written, so the caller must check the result before
  // using them.
  if (!locate_atom(i, &c, &r)) return 0;
  chain_out[0] = cur->chain_id[c - 1];
  chain_out[1] = 0;
  strcpy(id_out, cur->residue_id[r]);
  strcpy(name_out, cur->residue_name[r]);
  return 1;
}

// Skips one leading blank without copying: " CA" gives "CA", as a pointer into the slot's own
// array.
const char *pdb_atom_name(int i)
{
  if (!atom_ok(i)) return nullptr;
  const char *name = cur->atom_ename[i];
  return name[0] == ' ' ? name + 1 : name;
}

const char *pdb_atom_ename(int i) { return atom_ok(i) ? cur->atom_ename[i] : nullptr; }
const char *pdb_atom_iname(int i) { return atom_ok(i) ? cur->atom_iname[i] : nullptr; }
int pdb_is_h(int i) { return atom_ok(i) && is_h_name(cur->atom_iname[i]) ? 1 : 0; }

const char *pdb_atom_element(int i)
{
  return atom_ok(i) && cur->atom_element ? cur->atom_element[i] : "";
}

static bool hydrogen_letter(char c) { return c == 'H' || c == 'D'; }

int pdb_atom_hydrogen(int i)
{
  if (!atom_ok(i)) return 0;
  const char *element = pdb_atom_element(i);
  // A given element settles the matter by itself; a two-letter symbol such as HG or HO fails on
  // its second character.
  if (element[0]) return hydrogen_letter(element[0]) && !element[1];
  const char *name = cur->atom_ename[i];
  if (name[0] == ' ' || isdigit((unsigned char)name[0])) return hydrogen_letter(name[1]);
  // From column 13 two letters begin an element's name (HG, HO), unless four characters fill the field.
  const size_t n = strlen(name);
  // The length test relies on names stored without trailing blanks: "HG" has length 2 and a letter
  // in second place, so it is refused, while "HD11" has length 4 and passes.
  return hydrogen_letter(name[0]) && (n == 4 || !isalpha((unsigned char)name[1]));
}

// A negative first, as pdb_residue gives for an unknown residue, finds nothing, and last is cut to
// the end of the table. The internal names are compared, and the first match wins.
int pdb_match_atom(const char *name, int first, int last)
{
  if (first < 0 || first > last) return -1;
  if (last >= cur->n_atoms) last = cur->n_atoms - 1;
  for (int i = first; i <= last; i++)
    if (!strcmp(cur->atom_iname[i], name)) return i;
  return -1;
}

double pdb_atom_charge(int i) { return atom_ok(i) ? cur->atom_charge[i] : 0.0; }
double pdb_atom_radius(int i) { return atom_ok(i) ? cur->atom_radius[i] : 0.0; }
int pdb_atom_opls(int i) { return atom_ok(i) ? cur->atom_opls[i] : -1; }
int pdb_atom_pr(int i) { return atom_ok(i) ? cur->atom_pr[i] : 0; }
int pdb_atom_lp(int i) { return atom_ok(i) ? cur->atom_lp[i] : 0; }
// Elements 3 and 4 of an atom_xyz row hold the occupancy and temperature factor, after the three
// coordinates.
double pdb_atom_occupancy(int i) { return atom_ok(i) ? cur->atom_xyz[i][3] : 1.0; }
double pdb_atom_temperature(int i) { return atom_ok(i) ? cur->atom_xyz[i][4] : 99.99; }

char pdb_atom_class(int i)
{
  if (!atom_ok(i)) return 'h';
  // A 'T' record overrides the stored class, so callers that look only at the class can still tell
  // such an entry.
  return cur->atom_record[i] == 'T' ? 'T' : cur->atom_class[i];
}

char pdb_atom_hetatm(int i) { return atom_ok(i) ? cur->atom_record[i] : 'H'; }
char pdb_atom_altatm(int i) { return atom_ok(i) ? cur->atom_altloc[i] : ' '; }
int pdb_atom_access(int i) { return atom_ok(i) ? cur->atom_access[i] : 0; }
int pdb_atom_in_use(int i) { return atom_ok(i) && cur->atom_access[i] && cur->atom_class[i] != 'x'; }

void pdb_atom_set_access(int i, int v)
{
  if (atom_ok(i)) cur->atom_access[i] = (unsigned char)v;
}

void pdb_colour_mode(int m) { cur->colour_mode = m; }

void pdb_atom_set_colour(int i, int c)
{
  if (atom_ok(i)) cur->atom_user_colour[i] = (short)c;
}

// Mode 1 uses the chain's colour. Mode 0 uses the user's colour unless it is negative, so setting
// -1 brings the atom's own colour back. Other modes give -1.
int pdb_atom_colour(int i)
{
  if (!atom_ok(i)) return -1;
  if (cur->colour_mode == 1) {
    int c = pdb_chain_atom(i);
    return c < 0 ? -1 : cur->chain_colour[c - 1];
  }
  if (cur->colour_mode == 0)
    return cur->atom_user_colour[i] >= 0 ? cur->atom_user_colour[i] : cur->atom_colour[i];
  return -1;
}

qov_point pdb_atom_pt(int i)
{
  return atom_ok(i) ? pt_tfpt(cur->current_transform, own_point(i)) : pt_zero();
}

qov_point pdb_atom_basept(int i) { return atom_ok(i) ? own_point(i) : pt_zero(); }

// Takes a point in the stored frame, as pdb_atom_basept returns it. Bounds, centre and bonds are
// not recomputed.
void pdb_atom_set_basept(int i, qov_point p)
{
  if (!atom_ok(i)) return;
  cur->atom_xyz[i][0] = (float)p.x;
  cur->atom_xyz[i][1] = (float)p.y;
  cur->atom_xyz[i][2] = (float)p.z;
}

// ---- GRID probe energies ---------------------------------------------------------------------

static bool energy_ok(int e) { return e >= 0 && e < cur->n_energies; }

int pdb_energy_code(int e) { return energy_ok(e) ? cur->energy_probe[e] : -1; }
double pdb_energy_value(int e) { return energy_ok(e) ? cur->energy_value[e] : 0.0; }

// The colour table has three entries, so a probe index outside 0..2 gets colour 1, as does an
// energy that does not exist.
int pdb_energy_colour(int e)
{
  if (!energy_ok(e)) return 1;
  int p = cur->energy_probe[e];
  return (p >= 0 && p <= 2) ? cur->probe_colour[p] : 1;
}

// Energy points share the atoms' stored frame, so the same transform keeps them in place around
// the structure.
qov_point pdb_energy_pt(int e)
{
  if (!energy_ok(e)) return pt_zero();
  qov_point p = pt_make(cur->energy_xyz[e][0], cur->energy_xyz[e][1], cur->energy_xyz[e][2]);
  return pt_tfpt(cur->current_transform, p);
}
