// The PDB reader: reads one file into the structure table's record set aside, types every atom
// from the reference tables, completes residues with polar and terminal hydrogens from the
// templates, builds the bonds and reports what it found; only a file that gave a structure then
// replaces what its slot held.  The working state below belongs to one call of `pdb_read` and is
// reset at each; the filled `pdb_struct` belongs to the structure table.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "molecules/qov_atom_colours.h"
#include "molecules/qov_atom_data.h"
#include "molecules/qov_atom_names.h"
#include "molecules/qov_data_file.h"
#include "molecules/qov_grid_data.h"
#include "molecules/qov_residues.h"
#include "molecules/qov_rgb.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_pdb_bonds.h"
#include "molecules/qov_template.h"
#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

enum {
  ATOM_STEP = 10000,
  BOND_STEP = 10000,
  RESIDUE_STEP = 2000,
  CHAIN_STEP = 10,
  MODEL_STEP = 50,
  ENERGY_STEP = 5000,
  CONECT_STEP = 1000,
  LINE_MAX = 132,
};

static const char NO_MATCH[] = "\n";  // a previous-field marker that never matches a field

// Copies at most size - 1 characters of a short text and terminates it.
static void copy_text(char *dst, const char *src, size_t size)
{
  size_t n = 0;
  while (n + 1 < size && src[n]) {
    dst[n] = src[n];
    n++;
  }
  dst[n] = 0;
}

// A line read ahead of the record being handled: its text, its length as read (NULs included) and
// its number in the file.
struct ahead_line {
  char text[LINE_MAX + 1];
  int read;
  int number;
};

// Hetero records under another chain's id are looked past for at most this many lines to see whether
// the chain's ATOM records follow them.
enum { LOOKAHEAD_LINES = 2000 };

static struct reader_state {
  pdb_struct *s;
  qov_file *in;
  ahead_line *ahead;  // LOOKAHEAD_LINES entries used as a ring, null until a look ahead is needed
  int ahead_first, ahead_count;
  int file_line;  // number of the last line read from the file
  int atom_cap, residue_cap, chain_cap, model_cap, energy_cap, conect_cap;
  int *serial_map;  // atom_cap + 1 entries
  int (*conect)[2];
  int n_conect;
  int base_serial, base_set, sequence;
  char prev_chain[2], prev_resid[8], prev_resname[8];
  char prev_key_chain;  // chain id of the previous atom record, for hetero groups
  int first;            // the residue being built is the first of its chain or follows a TER
  int leading_het;      // no ATOM or TER record seen yet
  int layout_set, chain_col27;
  int positive, negative;
  int first_model_atoms;
  int conect_seen, alternate_seen, probes_reported;  // alternate: a further location was discarded
  int current_chain;  // 0-based index of the newest chain, -1 before the first
  int line_number;    // of the record being read, from 1
  int bad_lines, first_bad_line, last_bad_line;  // atom lines skipped for their numbers
  double centre_sum[3];  // sum of the first-model coordinates, in double so no sum overflows
} rs;

// Coordinates beyond this many Angstroms are taken for a damaged field, not an atom.
static const double COORDINATE_LIMIT = 1e5;

// ---- Growing arrays ---------------------------------------------------------------------------

template <typename T>
static bool grow(T *&array, int old_cap, int new_cap)
{
  void *p = array ? qov_vm_mod(array, (int)sizeof(T) * new_cap) : qov_vm_get((int)sizeof(T) * new_cap);
  if (!p) return false;
  array = static_cast<T *>(p);
  if (new_cap > old_cap) memset(array + old_cap, 0, sizeof(T) * (size_t)(new_cap - old_cap));
  return true;
}

static bool grow_atoms(int cap)
{
  pdb_struct *s = rs.s;
  int old = rs.atom_cap;
  bool ok = grow(s->atom_iname, old, cap) && grow(s->atom_ename, old, cap) && grow(s->atom_element, old, cap) &&
            grow(s->atom_radius, old, cap) && grow(s->atom_charge, old, cap) &&
            grow(s->atom_xyz, old, cap) && grow(s->atom_class, old, cap) &&
            grow(s->atom_access, old, cap) && grow(s->atom_record, old, cap) &&
            grow(s->atom_altloc, old, cap) && grow(s->atom_colour, old, cap) &&
            grow(s->atom_user_colour, old, cap) && grow(s->atom_opls, old, cap) &&
            grow(s->atom_pr, old, cap) && grow(s->atom_lp, old, cap) &&
            grow(rs.serial_map, old ? old + 1 : 0, cap + 1);
  if (!ok) return false;
  for (int k = old ? old + 1 : 0; k <= cap; k++) rs.serial_map[k] = -1;
  rs.atom_cap = cap;
  return true;
}

static bool grow_residues(int cap)
{
  pdb_struct *s = rs.s;
  int old = rs.residue_cap;
  if (!(grow(s->residue_name, old, cap) && grow(s->residue_ss, old, cap) &&
        grow(s->residue_chain, old, cap) && grow(s->residue_id, old, cap) &&
        grow(s->residue_first_atom, old ? old + 1 : 0, cap + 1)))
    return false;
  rs.residue_cap = cap;
  return true;
}

static bool grow_chains(int cap)
{
  pdb_struct *s = rs.s;
  int old = rs.chain_cap, o1 = old ? old + 1 : 0;
  if (!(grow(s->chain_id, old, cap) && grow(s->chain_colour, old, cap) &&
        grow(s->chain_first_residue, o1, cap + 1) && grow(s->chain_first_bond, o1, cap + 1) &&
        grow(s->chain_first_atom, o1, cap + 1)))
    return false;
  rs.chain_cap = cap;
  return true;
}

static bool grow_models(int cap)
{
  pdb_struct *s = rs.s;
  int old = rs.model_cap;
  if (!(grow(s->model_first_atom, old ? old + 1 : 0, cap + 1) && grow(s->model_id, old, cap) &&
        grow(s->model_tag, old, cap)))
    return false;
  rs.model_cap = cap;
  return true;
}

static bool grow_energies(int cap)
{
  pdb_struct *s = rs.s;
  int old = rs.energy_cap;
  if (!(grow(s->energy_probe, old, cap) && grow(s->energy_xyz, old, cap) &&
        grow(s->energy_value, old, cap)))
    return false;
  rs.energy_cap = cap;
  return true;
}

// ---- Inserting models, chains, residues and atoms ---------------------------------------------

static bool insert_model(int id, const char *tag)
{
  pdb_struct *s = rs.s;
  if (s->n_models >= rs.model_cap && !grow_models(rs.model_cap + MODEL_STEP)) return false;
  s->model_first_atom[s->n_models] = s->n_atoms;
  s->model_id[s->n_models] = (short)id;
  snprintf(s->model_tag[s->n_models], sizeof(pdb_tag), "%s", tag);
  s->n_models++;
  s->model_first_atom[s->n_models] = s->n_atoms;
  return true;
}

static bool insert_chain(char id)
{
  pdb_struct *s = rs.s;
  if (s->n_chains >= rs.chain_cap && !grow_chains(rs.chain_cap + CHAIN_STEP)) return false;
  s->chain_id[s->n_chains] = id;
  s->chain_colour[s->n_chains] = (short)qov_chain_colour(id);
  s->chain_first_residue[s->n_chains] = s->n_residues;
  s->chain_first_atom[s->n_chains] = s->n_atoms;
  rs.current_chain = s->n_chains;
  s->n_chains++;
  s->chain_first_residue[s->n_chains] = s->n_residues;
  return true;
}

static bool is_standard(const char *name) { return qov_is_aa(name) || qov_is_dna(name); }

static bool insert_residue(const char *name, const char *id, char chain)
{
  pdb_struct *s = rs.s;
  if (s->n_residues >= rs.residue_cap && !grow_residues(rs.residue_cap + RESIDUE_STEP)) return false;
  int r = s->n_residues;
  copy_text(s->residue_name[r], name, sizeof(pdb_name));
  copy_text(s->residue_id[r], id, sizeof(pdb_resid));
  s->residue_ss[r] = 0;
  s->residue_chain[r] = chain;
  s->residue_first_atom[r] = s->n_atoms;
  s->n_residues++;
  s->residue_first_atom[s->n_residues] = s->n_atoms;
  if (rs.current_chain >= 0) s->chain_first_residue[rs.current_chain + 1] = s->n_residues;
  if (qov_is_dna(name) || !strcmp(name, "ASP") || !strcmp(name, "GLU") || !strcmp(name, "CGU"))
    rs.negative++;
  else if (!strcmp(name, "ARG") || !strcmp(name, "LYS"))
    rs.positive++;
  return true;
}

static void widen_bounds(const float *xyz)
{
  float *b = rs.s->bounds;
  for (int k = 0; k < 3; k++) {
    if (xyz[k] < b[2 * k]) b[2 * k] = xyz[k];
    if (xyz[k] > b[2 * k + 1]) b[2 * k + 1] = xyz[k];
  }
}

// Whether an atom record is a further location of an atom the newest residue holds already: of each
// atom name the first location met is kept, a blank one included, whether the file lists the
// locations atom by atom or the residue's A atoms and then its B atoms.  The same location read
// twice is no alternate.
static bool later_location(const char *ename, char altloc)
{
  const pdb_struct *s = rs.s;
  if (s->n_residues == 0) return false;
  for (int j = s->residue_first_atom[s->n_residues - 1]; j < s->n_atoms; j++)
    if (s->atom_class[j] != 'x' && s->atom_altloc[j] != altloc && !strcmp(s->atom_ename[j], ename)) return true;
  return false;
}

static int insert_atom(const char *resname, const char *iname, const char *ename, const char *element, int sequence,
                       const float values[5], char altloc, char record)
{
  pdb_struct *s = rs.s;
  if (s->n_atoms >= rs.atom_cap && !grow_atoms(rs.atom_cap + ATOM_STEP)) return -1;
  int i = s->n_atoms;
  copy_text(s->atom_iname[i], iname, sizeof(pdb_name));
  copy_text(s->atom_ename[i], ename, sizeof(pdb_name));
  copy_text(s->atom_element[i], element, sizeof s->atom_element[i]);
  memcpy(s->atom_xyz[i], values, sizeof(float) * 5);
  s->atom_record[i] = record;
  s->atom_altloc[i] = altloc;
  s->atom_colour[i] = (short)qov_atom_colour(resname, iname);
  s->atom_user_colour[i] = -1;
  s->atom_class[i] = 'h';
  s->atom_opls[i] = -1;
  s->atom_pr[i] = 0;
  s->atom_lp[i] = 0;
  s->atom_access[i] = 1;
  s->atom_radius[i] = 0;
  s->atom_charge[i] = 0;
  if (altloc == ' ' && s->n_models == 1 && record != 'T') {
    for (int k = 0; k < 3; k++) rs.centre_sum[k] += values[k];
    rs.first_model_atoms++;
  }
  bool discarded = record != 'T' && later_location(ename, altloc);
  if (discarded) rs.alternate_seen = 1;  // the warning at the end says only what was done
  if (discarded || record == 'T') {
    s->atom_iname[i][0] = 0;
    s->atom_colour[i] = (short)qov_atom_colour("N/A", "*");
    s->atom_access[i] = 0;
    s->atom_class[i] = record == 'T' ? 'T' : 'x';
  }
  if (record != 'T') widen_bounds(values);  // a TER marker at the origin is no part of the molecule
  if (sequence >= 0 && sequence <= rs.atom_cap) rs.serial_map[sequence] = i;
  s->n_atoms++;
  if (s->n_residues > 0) s->residue_first_atom[s->n_residues] = s->n_atoms;
  s->model_first_atom[s->n_models] = s->n_atoms;
  return i;
}

// ---- Hydrogens ----------------------------------------------------------------------------------

static int newest_residue(void) { return rs.s->n_residues - 1; }

static int residue_atom(int r, const char *name)
{
  return pdb_match_atom(name, rs.s->residue_first_atom[r], rs.s->n_atoms - 1);
}

// Places and inserts template k's hydrogen from three reference atoms; false when one is missing.
static bool place_hydrogen(int r, int k, int ax, int ax1, int ax2)
{
  if (ax < 0 || ax1 < 0 || ax2 < 0) return false;
  char h[16], he[16], x[16], x1[16], x2[16];
  qov_get_template(k, h, he, x, x1, x2);
  pdb_struct *s = rs.s;
  float values[5] = {0, 0, 0, 1.0f, 99.99f};
  qov_apply_template(k, s->atom_xyz[ax], s->atom_xyz[ax1], s->atom_xyz[ax2], values);
  insert_atom(s->residue_name[r], h, he, "H", -1, values, ' ', s->atom_record[ax]);
  return true;
}

static bool place_from_residue(int r, int k)
{
  char h[16], he[16], x[16], x1[16], x2[16];
  qov_get_template(k, h, he, x, x1, x2);
  return place_hydrogen(r, k, residue_atom(r, x), residue_atom(r, x1), residue_atom(r, x2));
}

// Adds the hydrogens of every template of a terminal group that the residue lacks.
static void terminal_group(int r, const char *group, bool *incomplete)
{
  for (int k = qov_match_template(0, group); k >= 0; k = qov_match_template(k + 1, group)) {
    char h[16], he[16], x[16], x1[16], x2[16];
    qov_get_template(k, h, he, x, x1, x2);
    if (residue_atom(r, h) >= 0) continue;
    if (!place_from_residue(r, k)) *incomplete = true;
  }
}

static void rename_atom(int r, const char *from, const char *to)
{
  int a = residue_atom(r, from);
  if (a >= 0) snprintf(rs.s->atom_iname[a], sizeof(pdb_name), "%s", to);
}

static void insert_hydrogens(int first, int last)
{
  pdb_struct *s = rs.s;
  int r = newest_residue();
  if (r < 0) return;
  char *name = s->residue_name[r];
  bool incomplete = false;

  if (!strcmp(name, "HIS")) {
    bool hd1 = residue_atom(r, "HD1") >= 0, he2 = residue_atom(r, "HE2") >= 0;
    if (hd1 && he2) strcpy(name, "HIP");
    else if (he2) strcpy(name, "HIE");
  }

  if (qov_is_aa(name)) {
    if (!(first && residue_atom(r, "H") >= 0)) {
      if (first) terminal_group(r, "NTER", &incomplete);
      if (last) terminal_group(r, "CTER", &incomplete);
    }
  } else if (qov_is_dna(name)) {
    if (first) {
      rename_atom(r, "HO", "HO*5");
      if (residue_atom(r, "P") < 0) terminal_group(r, "5TER", &incomplete);
    }
    if (last) {
      rename_atom(r, "HO", "HO*3");
      if (residue_atom(r, "P") < 0) terminal_group(r, "3TER", &incomplete);
    }
    if (residue_atom(r, "O2*") >= 0 && residue_atom(r, "HO*2") < 0) {
      char he[16], x[16], x1[16], x2[16];
      int k = qov_lookup_template(name, "HO*2", he, x, x1, x2);
      if (k >= 0 && !place_from_residue(r, k)) incomplete = true;
    }
  }

  char polar[32][QOV_POLAR_NAME];
  int n = qov_atom_polar_hydrogens(name, &polar[0][0], 32);
  for (int j = 0; j < n; j++) {
    if (residue_atom(r, polar[j]) >= 0) continue;
    char he[16], x[16], x1[16], x2[16];
    int k = qov_lookup_template(name, polar[j], he, x, x1, x2);
    if (k < 0) continue;
    if (qov_is_aa(name) && !strcmp(polar[j], "H")) {
      if (first) continue;
      int chain_start = rs.current_chain >= 0 ? s->chain_first_residue[rs.current_chain] : 0;
      if (r - 1 < chain_start) continue;
      int ax2 = pdb_match_atom(x2, s->residue_first_atom[r - 1], s->residue_first_atom[r] - 1);
      if (!place_hydrogen(r, k, residue_atom(r, x), residue_atom(r, x1), ax2)) incomplete = true;
    } else if (!place_from_residue(r, k)) {
      incomplete = true;
    }
  }

  if (incomplete) {
    char chain = rs.current_chain >= 0 ? s->chain_id[rs.current_chain] : '_';
    qov_wrn("Can't add all hydrogens to incomplete residue: %c %s:%s\n", chain, s->residue_id[r], name);
  }
}

// ---- Records --------------------------------------------------------------------------------

static void field(const char *line, int first, int last, char *out)
{
  str_field(line, first, last, 1, out);
}

static double number(const char *line, int first, int last)
{
  char text[LINE_MAX + 1];
  field(line, first, last, text);
  return atof(text);
}

// Every whole-number field goes through here: the column text converted as a number (a blank or
// non-numeric field reads as 0), refused unless finite and within lo..hi, then truncated.  A
// refused field makes its line bad.
static bool integer_field(const char *line, int first, int last, int lo, int hi, int *out)
{
  double v = number(line, first, last);
  if (!std::isfinite(v) || v < lo || v > hi) return false;
  *out = (int)v;
  return true;
}

// A real field stored as a float: refused unless it is finite and within +-limit.
static bool real_field(const char *line, int first, int last, double limit, float *out)
{
  double v = number(line, first, last);
  if (!std::isfinite(v) || std::fabs(v) > limit) return false;
  *out = (float)v;
  return true;
}

static void bad_line(const char *what, const char *line)
{
  qov_wrn("Ignoring bad %s record in PDB file:\n%s\n", what, line);
}

// Serial numbers run to seven digits (columns 5-11); CONECT fields hold five.
enum { SERIAL_LIMIT = 9999999 };

static bool starts(const char *line, const char *prefix) { return !strncmp(line, prefix, strlen(prefix)); }

static char column(const char *line, int col)
{
  size_t n = strlen(line);
  return (size_t)col <= n ? line[col - 1] : ' ';
}

static void record_energy(const char *line)
{
  pdb_struct *s = rs.s;
  char probe[8];
  field(line, 13, 15, probe);
  int number_;
  float xyz[3], value;
  if (!integer_field(line, 24, 26, -999, 999, &number_) || !real_field(line, 31, 38, COORDINATE_LIMIT, &xyz[0]) ||
      !real_field(line, 39, 46, COORDINATE_LIMIT, &xyz[1]) || !real_field(line, 47, 54, COORDINATE_LIMIT, &xyz[2]) ||
      !real_field(line, 55, 61, 1e30, &value)) {
    bad_line("ENERGY", line);
    return;
  }
  int slot = -1;
  for (int k = 0; k < 3 && slot < 0; k++) {
    if (s->probe_number[k] == number_) {
      slot = k;
    } else if (s->probe_number[k] == -1) {
      s->probe_number[k] = number_;
      s->probe_colour[k] = qov_atom_colour("UNK", probe);
      const char *cname = qov_rgb_n2s(s->probe_colour[k]);
      qov_msg("Loading GRID energies for probe %d (colour = %s)\n", number_, cname ? cname : "");
      // The per-probe correlation knows the atoms that meet three probes only.
      if (!*probe_num_to_name(number_))
        qov_wrn("GRID probe %d is none of 990 (DRY), 993 (N3+) and 996 (O::): docking_correlation 3 cannot pair its "
                "energies with atoms.\n",
                number_);
      slot = k;
    }
  }
  if (slot < 0) {
    if (!rs.probes_reported) qov_wrn("Too many probe types in insert_energy().\n");
    rs.probes_reported = 1;
    return;
  }
  if (s->n_energies >= rs.energy_cap && !grow_energies(rs.energy_cap + ENERGY_STEP)) return;
  int e = s->n_energies++;
  s->energy_probe[e] = (short)slot;
  for (int k = 0; k < 3; k++) s->energy_xyz[e][k] = xyz[k];
  s->energy_value[e] = (float)(value * 4.184);
}

static void record_symmetry(const char *line)
{
  pdb_struct *s = rs.s;
  char kind[8];
  field(line, 14, 18, kind);
  bool crystal = !strcmp(kind, "SMTRY");
  if (!crystal && strcmp(kind, "BIOMT")) return;
  int row = column(line, 19) - '0';
  int serial = 0;
  float v[4];
  int n = strlen(line) >= 24 ? sscanf(line + 23, "%f%f%f%f", &v[0], &v[1], &v[2], &v[3]) : 0;
  bool finite = n == 4 && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) &&
                std::isfinite(v[3]) && std::fabs(v[3]) <= COORDINATE_LIMIT;
  if (row < 1 || row > 3 || !integer_field(line, 20, 23, 1, 9999, &serial) || !finite) {
    qov_wrn("Ignoring bad symmetry record in PDB file:\n%s\n", line);
    return;
  }
  int index = crystal ? serial - 1 : serial;
  if (index > PDB_MAX_SYMMETRY - 1) {
    qov_wrn("Too many symmetry matrices in PDB file: %d\n", index + 1);
    return;
  }
  qov_transform *m = crystal ? &s->crystal_matrices[index] : &s->biological_matrices[index];
  for (int j = 0; j < 3; j++) m->m[4 * (row - 1) + j] = v[j];
  m->m[4 * (row - 1) + 3] = v[3];
  int *count = crystal ? &s->n_crystal : &s->n_biological;
  if (index > *count) *count = index;
}

static void record_conect(const char *line)
{
  rs.conect_seen = 1;
  int serial, partners[11];
  bool sound = integer_field(line, 7, 11, -SERIAL_LIMIT, SERIAL_LIMIT, &serial);
  for (int k = 0; k < 11 && sound; k++)
    sound = integer_field(line, 12 + 5 * k, 16 + 5 * k, -SERIAL_LIMIT, SERIAL_LIMIT, &partners[k]);
  if (!sound) {
    bad_line("CONECT", line);
    return;
  }
  int a = serial - rs.base_serial;
  if (serial <= 0 || a < 0 || a > rs.atom_cap) return;
  for (int k = 0; k < 11; k++) {
    int partner = partners[k];
    int b = partner - rs.base_serial;
    if (partner <= 0 || b < 0 || b > rs.atom_cap) continue;
    if (rs.n_conect >= rs.conect_cap) {
      if (!grow(rs.conect, rs.conect_cap, rs.conect_cap + CONECT_STEP)) return;
      rs.conect_cap += CONECT_STEP;
    }
    rs.conect[rs.n_conect][0] = a;
    rs.conect[rs.n_conect][1] = b;
    rs.n_conect++;
  }
}

static void record_model(const char *line)
{
  char id[16], tag[32];
  field(line, 6, 14, id);
  int n = rs.s->n_models;
  // The number is kept as a short; one outside that range is reported and the model numbered as a
  // blank one is, so its atoms still start a model of their own.
  if (id[0] && !integer_field(line, 6, 14, -32768, 32767, &n)) {
    n = rs.s->n_models;
    qov_wrn("Model number out of range in PDB file, read as %d:\n%s\n", n, line);
  }
  tag[0] = 0;
  size_t len = strlen(line);
  if (len >= 16) snprintf(tag, sizeof tag, "%.23s", line + 15);
  insert_model(n, tag);
}

// Chain id and residue id of an atom or TER record, in the layout chosen on the first one.
static void record_ids(const char *line, char *chain, char *resid)
{
  if (!rs.layout_set) {
    rs.layout_set = 1;
    // A digit in column 27 ends a five-character residue number; it is never a chain id.
    char c27 = column(line, 27);
    rs.chain_col27 = column(line, 22) == ' ' && c27 != ' ' && !(c27 >= '0' && c27 <= '9');
  }
  if (rs.chain_col27) {
    *chain = column(line, 27);
    field(line, 23, 26, resid);
  } else {
    *chain = column(line, 22);
    field(line, 23, 27, resid);
  }
  if (*chain == ' ') *chain = '_';
}

static void record_ter(const char *line)
{
  if (rs.s->n_models == 0) insert_model(0, "0");
  char chain, resid[8];
  record_ids(line, &chain, resid);
  rs.leading_het = 0;
  if (rs.current_chain < 0) insert_chain(chain);
  insert_hydrogens(rs.first, 1);
  copy_text(rs.prev_resid, resid, sizeof rs.prev_resid);
  rs.first = 1;
  insert_residue("ter", resid, chain);
  const float zeros[5] = {0, 0, 0, 0, 0};
  insert_atom("ter", " ", " ", "", -1, zeros, ' ', 'T');
  rs.prev_key_chain = chain;
}

// A coordinate read whole: the field, blanks at either end aside, is one finite number and nothing
// more.  A field that the end of the line cuts short is not whole.
static bool coordinate_field(const char *line, int first, int last, double *out)
{
  if (strlen(line) < (size_t)last) return false;
  char text[16];
  int n = 0;
  for (int c = first; c <= last; c++) text[n++] = line[c - 1];
  text[n] = 0;
  return str_decimal_number(text, out) == STR_NUMBER;
}

// Bad atom lines named one by one; past these, one line at the end gives the count.
enum { BAD_LINES_NAMED = 5 };

// Counts a bad atom line and names it (the first few): the atom and residue read from `line`, the
// fault, and the line as `shown`.
static void skip_atom_line(const char *line, const char *shown_line, const char *resname, const char *atom,
                           const char *fault)
{
  if (rs.bad_lines++ == 0) rs.first_bad_line = rs.line_number;
  rs.last_bad_line = rs.line_number;
  if (rs.bad_lines > BAD_LINES_NAMED) return;
  char chain = column(line, 22) == ' ' ? column(line, 27) : column(line, 22);
  char resid[8];
  field(line, 23, 26, resid);
  const char *shown = atom;
  while (*shown == ' ') shown++;
  qov_wrn("Ignoring atom %s of residue %c %s:%s at line %d of PDB file %s: %s.\n%s\n", shown,
          chain == ' ' ? '_' : chain, resid, resname, rs.line_number, rs.s->filename, fault, shown_line);
}

// The atom name as read from columns 13-16 (a blank column 13 kept as one leading blank).
static void atom_name_field(const char *line, char atom[8])
{
  if (column(line, 13) == ' ') {
    atom[0] = ' ';
    field(line, 14, 16, atom + 1);
  } else {
    field(line, 13, 16, atom);
  }
}

// The element symbol of columns 77-78 in upper case, or "" when the field is blank or is no one-
// or two-letter symbol.
static void element_field(const char *line, char element[3])
{
  char text[8];
  field(line, 77, 78, text);
  const size_t n = strlen(text);
  bool letters = n >= 1 && n <= 2;
  for (size_t k = 0; k < n && letters; k++) letters = isalpha((unsigned char)text[k]) != 0;
  element[0] = 0;
  if (!letters) return;
  for (size_t k = 0; k <= n; k++) element[k] = (char)toupper((unsigned char)text[k]);
}

// Whether the first columns of a line with NULs spell `name`, a NUL standing for any letter, with
// at least half of the name's letters there.
static bool names_record(const char *line, int len, const char *name)
{
  int n = (int)strlen(name), present = 0;
  if (len < n) return false;
  for (int k = 0; k < n; k++) {
    if (!line[k]) continue;
    if (line[k] != name[k]) return false;
    present++;
  }
  return 2 * present >= n;
}

// A line that holds NUL bytes is damaged text.  When it is an atom line (its record name spelled
// with NULs in place of some letters, or standing after NULs) it is skipped with the warning of
// other unreadable atom lines, naming the first NUL's column and showing each NUL as ^@; any other
// such line is passed over like an unknown record.  `len` is the line's length, NULs included.
static void skip_line_with_nul(const char *line, int len)
{
  char packed[LINE_MAX + 1], blanked[LINE_MAX + 1], shown[3 * LINE_MAX + 1];
  int n = 0, m = 0, first_nul = 0;
  while (len > 0 && line[len - 1] == '\r') len--;
  for (int k = 0; k < len && k < LINE_MAX; k++) {
    if (line[k]) {
      packed[n++] = line[k];
      shown[m++] = line[k];
      blanked[k] = line[k];
    } else {
      if (!first_nul) first_nul = k + 1;
      shown[m++] = '^';
      shown[m++] = '@';
      blanked[k] = ' ';
    }
  }
  packed[n] = 0;
  shown[m] = 0;
  blanked[len < LINE_MAX ? len : LINE_MAX] = 0;
  // NULs in place of bytes keep the columns (a NUL in the record name stands for any letter);
  // NULs before the record name came before the line.
  const char *fields;
  if (names_record(line, len, "ATOM") || names_record(line, len, "HETATM"))
    fields = blanked;
  else if (starts(packed, "ATOM") || starts(packed, "HETATM"))
    fields = packed;
  else
    return;
  char resname[8], atom[8], fault[40];
  field(fields, 18, 21, resname);
  atom_name_field(fields, atom);
  snprintf(fault, sizeof fault, "a NUL byte in column %d", first_nul);
  skip_atom_line(fields, shown, resname, atom, fault);
}

// The numbers of an atom record: serial, coordinates, occupancy and temperature factor.  False,
// after a warning naming the atom and the line, when one cannot be read or is out of range: the
// line is then skipped whole.
static bool atom_numbers(const char *line, int serial_col, const char *resname, const char *atom,
                         float values[5], int *serial, bool *serial_blank)
{
  char serial_text[16];
  field(line, serial_col, 11, serial_text);
  *serial_blank = !serial_text[0];
  *serial = 0;
  const char *fault = nullptr;
  for (int k = 0; k < 3 && !fault; k++) {
    double v;
    if (!coordinate_field(line, 31 + 8 * k, 38 + 8 * k, &v))
      fault = "coordinates that cannot be read";
    else if (std::fabs(v) > COORDINATE_LIMIT)
      fault = "a coordinate beyond 1e5 A";
    else
      values[k] = (float)v;
  }
  if (!fault && !(real_field(line, 55, 60, 1e30, &values[3]) && real_field(line, 61, 66, 1e30, &values[4]) &&
                  integer_field(line, serial_col, 11, -SERIAL_LIMIT, SERIAL_LIMIT, serial)))
    fault = "a number out of range";
  if (!fault) return true;
  skip_atom_line(line, line, resname, atom, fault);
  return false;
}

// The line k places after the record being handled, read ahead as needed; null past the end of the
// file or of the lines that may be kept.
static const ahead_line *line_ahead(int k)
{
  if (k >= LOOKAHEAD_LINES || !rs.in) return nullptr;
  if (!rs.ahead) {
    rs.ahead = static_cast<ahead_line *>(qov_vm_try_get((int)sizeof(ahead_line) * LOOKAHEAD_LINES));
    if (!rs.ahead) return nullptr;
  }
  while (rs.ahead_count <= k) {
    ahead_line &a = rs.ahead[(rs.ahead_first + rs.ahead_count) % LOOKAHEAD_LINES];
    a.read = qov_freadln_numbered(rs.in, (int)sizeof a.text, a.text, &rs.file_line);
    if (a.read < 0) return nullptr;
    a.number = rs.file_line;
    rs.ahead_count++;
  }
  return &rs.ahead[(rs.ahead_first + k) % LOOKAHEAD_LINES];
}

// Whether hetero records of chain `chain` met after another chain begin that chain, as an MSE, PCA
// or ACE residue before the chain's ATOM records does: past them, and past lines of other kinds, the
// next atom record is an ATOM record of the same chain, before a TER, MODEL or END record and before
// any record of another chain.
static bool hetero_begins_chain(char chain)
{
  for (int k = 0;; k++) {
    const ahead_line *a = line_ahead(k);
    if (!a) return false;
    const char *line = a->text;
    if ((int)strlen(line) < a->read) continue;  // a damaged line, skipped when handled
    const bool atom = starts(line, "ATOM");
    if (atom || starts(line, "HETATM")) {
      char id, resid[8];
      record_ids(line, &id, resid);
      if (id != chain) return false;
      if (atom) return true;
    } else if (starts(line, "TER") || starts(line, "MODEL") || starts(line, "END")) {
      return false;
    }
  }
}

static void record_atom(const char *line, bool hetatm, int serial_col)
{
  pdb_struct *s = rs.s;
  char chain, resid[8], resname[8], atom[8];
  field(line, 18, 21, resname);
  atom_name_field(line, atom);
  float values[5];
  int serial;
  bool serial_blank;
  // Occupancy and temperature factor are kept as read, 0.00 included, so a saved file gives them back.
  if (!atom_numbers(line, serial_col, resname, atom, values, &serial, &serial_blank)) return;

  if (s->n_models == 0) insert_model(0, "0");
  record_ids(line, &chain, resid);
  char record = hetatm ? (rs.leading_het ? 'a' : 'H') : 'A';
  if (!hetatm) rs.leading_het = 0;

  // A hetero group keeps all of its locations.
  char altloc = column(line, 17);
  if (altloc != ' ' && !is_standard(resname)) altloc = ' ';

  bool prev_is_ter = s->n_residues > 0 && !strcmp(s->residue_name[s->n_residues - 1], "ter");
  if (chain != rs.prev_chain[0]) {
    // Hetero records under another chain's id join the newest chain, unless they begin their own.
    if (record != 'H' || rs.current_chain < 0 || (chain != rs.prev_key_chain && hetero_begins_chain(chain))) {
      insert_hydrogens(rs.first, 1);
      insert_chain(chain);
      rs.prev_chain[0] = chain;
      rs.first = 1;
      copy_text(rs.prev_resid, resid, sizeof rs.prev_resid);
      insert_residue(resname, resid, chain);
    } else if (chain != rs.prev_key_chain || strcmp(resid, rs.prev_resid)) {
      // A hetero group with its own chain id joins the newest chain, one residue per group.
      insert_hydrogens(rs.first, 1);
      rs.first = 0;
      copy_text(rs.prev_resid, resid, sizeof rs.prev_resid);
      insert_residue(resname, resid, chain);
    }
  } else if (strcmp(resid, rs.prev_resid) || chain != rs.prev_key_chain) {
    insert_hydrogens(rs.first, is_standard(resname) ? 0 : 1);
    if (!(prev_is_ter && record != 'H')) rs.first = 0;
    copy_text(rs.prev_resid, resid, sizeof rs.prev_resid);
    insert_residue(resname, resid, chain);
  }
  rs.prev_key_chain = chain;
  copy_text(rs.prev_resname, resname, sizeof rs.prev_resname);

  if (!rs.base_set) {
    rs.base_set = 1;
    rs.base_serial = serial_blank ? 0 : serial;
    rs.sequence = 0;
  } else if (serial_blank || (record == 'H' && serial == 9999)) {
    rs.sequence++;
  } else {
    rs.sequence = serial - rs.base_serial;
  }
  char element[3];
  element_field(line, element);
  insert_atom(resname, qov_internal_name(resname, atom), atom, element, rs.sequence, values, altloc, record);
}

// ---- Typing and charges ---------------------------------------------------------------------

static int residue_kind(int r)
{
  pdb_struct *s = rs.s;
  const char *name = s->residue_name[r];
  if (qov_is_dna(name))
    return pdb_match_atom("O2*", s->residue_first_atom[r], s->residue_first_atom[r + 1] - 1) >= 0 ? 2 : 1;
  return qov_is_aa(name) ? 3 : 0;
}

static bool type_atom(const char *group, const char *name, int i)
{
  pdb_struct *s = rs.s;
  float radius, charge;
  char cls;
  short opls;
  unsigned char pr, lp;
  if (!qov_atom_data(group, name, &radius, &charge, &cls, &opls, &pr, &lp)) return false;
  s->atom_radius[i] = radius;
  s->atom_charge[i] = charge;
  s->atom_class[i] = cls;
  s->atom_opls[i] = (short)opls;
  s->atom_pr[i] = (unsigned char)pr;
  s->atom_lp[i] = (unsigned char)lp;
  return true;
}

static int nearest_integer(double x)
{
  if (x > 0) return (int)(x + 0.5);
  if (x < 0) return (int)(x - 0.5);
  return 0;
}

static void type_chain(int c)
{
  pdb_struct *s = rs.s;
  int r0 = s->chain_first_residue[c], r1 = s->chain_first_residue[c + 1];
  int first_std = -1, last_std = -1;
  for (int r = r0; r < r1; r++) {
    if (!is_standard(s->residue_name[r])) continue;
    if (first_std < 0) first_std = r;
    last_std = r;
  }
  char chain_text = s->chain_id[c];
  for (int r = r0; r < r1; r++) {
    const char *rname = s->residue_name[r];
    if (!strcmp(rname, "ter")) continue;
    int kind = residue_kind(r);
    double sum = 0;
    for (int i = s->residue_first_atom[r]; i < s->residue_first_atom[r + 1]; i++) {
      const char *name = s->atom_iname[i];
      if (!name[0]) continue;
      bool ok = false;
      if (kind == 1 || kind == 2) {
        if (r == first_std) ok = type_atom("5TER", name, i);
        else if (r == last_std) ok = type_atom("3TER", name, i);
        if (!ok && kind == 2) ok = type_atom("RNAP", name, i);
      } else if (kind == 3) {
        if (r == first_std) ok = type_atom("NTER", name, i);
        else if (r == last_std) ok = type_atom("CTER", name, i);
        else if (r - 1 >= r0 && !strcmp(s->residue_name[r - 1], "ter")) ok = type_atom("NTER", name, i);
        else if (r + 1 < r1 && !strcmp(s->residue_name[r + 1], "ter")) ok = type_atom("CTER", name, i);
      }
      if (!ok) ok = type_atom(rname, name, i);
      if (!ok) ok = type_atom("elm", name, i);
      if (!ok) {
        char letters[8], one[2];
        str_alpha(name, letters);
        one[0] = letters[0];
        one[1] = 0;
        bool found = type_atom("UNK", name, i) || type_atom("elm", letters, i) ||
                     type_atom("UNK", letters, i) || type_atom("elm", one, i) || type_atom("UNK", one, i);
        if (!found) {
          s->atom_radius[i] = 1.5f;
          s->atom_charge[i] = 0;
        }
        qov_wrn("Assigned R=%.2f, Q=%.2f to unknown atom %c %s:%s(%s)\n", s->atom_radius[i],
                s->atom_charge[i], chain_text, s->residue_id[r], rname, name);
      }
      sum += s->atom_charge[i];
    }
    if (kind == 0) continue;
    float fsum = (float)sum;
    if (std::fabs(fsum - nearest_integer(fsum)) <= 0.11) continue;
    bool terminal = r == first_std || r == last_std;
    if (!terminal) {
      qov_wrn("Fractional charge (%.2f) for non-terminal residue: %c %s:%s\n", fsum, chain_text,
              s->residue_id[r], rname);
    } else if (kind != 3 && std::fabs(2 * fsum - nearest_integer(2 * fsum)) <= 0.22) {
      continue;
    } else {
      qov_wrn("Fractional charge (%.2f) for terminal residue: %c %s:%s\n", fsum, chain_text,
              s->residue_id[r], rname);
    }
    for (int i = s->residue_first_atom[r]; i < s->residue_first_atom[r + 1]; i++)
      qov_msg("   %s:%-4s Radius = %4.2lf, Charge = %4.2lf\n", rname, pdb_atom_name(i),
              (double)s->atom_radius[i], (double)s->atom_charge[i]);
  }
}

// ---- Opening ----------------------------------------------------------------------------------

static void reset_reader(pdb_struct *s)
{
  memset(&rs, 0, sizeof rs);
  rs.s = s;
  rs.current_chain = -1;
  strcpy(rs.prev_chain, NO_MATCH);
  strcpy(rs.prev_resid, NO_MATCH);
  strcpy(rs.prev_resname, NO_MATCH);
  rs.prev_key_chain = '\n';
  rs.leading_het = 1;
}

static void release_working_state(void)
{
  if (rs.serial_map) qov_vm_free(rs.serial_map);
  if (rs.conect) qov_vm_free(rs.conect);
  if (rs.ahead) qov_vm_free(rs.ahead);
  rs.serial_map = nullptr;
  rs.conect = nullptr;
  rs.ahead = nullptr;
  rs.ahead_first = rs.ahead_count = 0;
}

static bool allocate_structure(pdb_struct *s)
{
  bool ok = grow_atoms(ATOM_STEP) && grow_residues(RESIDUE_STEP) && grow_chains(CHAIN_STEP) &&
            grow_models(MODEL_STEP) && grow_energies(ENERGY_STEP) &&
            grow(s->crystal_matrices, 0, PDB_MAX_SYMMETRY) &&
            grow(s->biological_matrices, 0, PDB_MAX_SYMMETRY);
  if (!ok) return false;
  for (int k = 0; k < PDB_MAX_SYMMETRY; k++) s->crystal_matrices[k] = s->biological_matrices[k] = tf_identity();
  return true;
}

static void header_pass(qov_file *in, pdb_struct *s)
{
  char line[LINE_MAX + 1];
  if (qov_freadln(in, sizeof line, line) < 0) return;
  if (qov_ffindln(in, "HEADER", sizeof line, line) != 1) return;
  snprintf(s->header, sizeof s->header, "%s", strlen(line) > 6 ? line + 6 : "");
  char code[8];
  field(line, 63, 66, code);
  if (code[0]) snprintf(s->code, sizeof s->code, "%.5s", code);
  if (qov_ffindln(in, "COMPND", sizeof line, line) != 1) return;
  snprintf(s->compound, sizeof s->compound, "%s", line);
  if (qov_ffindln(in, "SOURCE", sizeof line, line) != 1) return;
  snprintf(s->source, sizeof s->source, "%s", line);
  if (qov_ffindln(in, "AUTHOR", sizeof line, line) != 1) return;
  snprintf(s->author, sizeof s->author, "%s", line);
  if (qov_ffindln(in, "REMARK   2 RES", sizeof line, line) != 1) return;
  // The value stands in columns 24-26 of old files and 27-30 of current ones: take the first word
  // after "RESOLUTION.".
  char word[LINE_MAX + 1] = "";
  if (strlen(line) > 22 && sscanf(line + 22, "%132s", word) == 1)
    snprintf(s->resolution, sizeof s->resolution, "%.4s", word);
}

// The next line to handle, from the lines read ahead first: its length as read, or -1 at the end.
static int next_line(char line[LINE_MAX + 1])
{
  if (rs.ahead_count > 0) {
    const ahead_line &a = rs.ahead[rs.ahead_first];
    memcpy(line, a.text, sizeof a.text);
    rs.line_number = a.number;
    rs.ahead_first = (rs.ahead_first + 1) % LOOKAHEAD_LINES;
    rs.ahead_count--;
    return a.read;
  }
  const int read = qov_freadln_numbered(rs.in, LINE_MAX + 1, line, &rs.file_line);
  rs.line_number = rs.file_line;
  return read;
}

// Reads every record; returns the kind of the last record handled (0, 'T' for TER, 'E' for ENDMDL).
static int record_pass(qov_file *in)
{
  char line[LINE_MAX + 1];
  int last = 0;
  int read;
  rs.in = in;
  while ((read = next_line(line)) >= 0) {
    size_t len = strlen(line);
    if ((int)len < read) {
      skip_line_with_nul(line, read);
      continue;
    }
    while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) line[--len] = 0;
    // Serials above 99999 run into columns 5 and 6 of an ATOM record.
    bool long_serial = starts(line, "ATOM") && !starts(line, "ATOM  ") && len > 6 &&
                       (isdigit((unsigned char)line[4]) || (line[4] == ' ' && isdigit((unsigned char)line[5])));
    if (starts(line, "ATOM  ") || long_serial) {
      record_atom(line, false, long_serial ? 5 : 7);
      last = 0;
    } else if (starts(line, "HETATM")) {
      record_atom(line, true, 7);
      last = 0;
    } else if (starts(line, "TER") && (len == 3 || !strncmp(line + 3, "   ", len < 6 ? len - 3 : 3))) {
      record_ter(line);
      last = 'T';
    } else if (starts(line, "MODEL ")) {
      record_model(line);
      last = 0;
    } else if (starts(line, "ENDMDL")) {
      insert_hydrogens(rs.first, 1);
      strcpy(rs.prev_chain, NO_MATCH);
      strcpy(rs.prev_resid, NO_MATCH);
      strcpy(rs.prev_resname, NO_MATCH);
      rs.prev_key_chain = '\n';
      last = 'E';
    } else if (starts(line, "CONECT")) {
      record_conect(line);
    } else if (starts(line, "REMARK")) {
      record_symmetry(line);
    } else if (starts(line, "ENERGY")) {
      record_energy(line);
    }
  }
  rs.in = nullptr;
  return last;
}

template <typename T>
static void trim(T *&array, int n)
{
  if (array && n > 0) array = static_cast<T *>(qov_vm_mod(array, (int)sizeof(T) * n));
}

static void trim_structure(pdb_struct *s)
{
  int a = s->n_atoms;
  trim(s->atom_iname, a);
  trim(s->atom_ename, a);
  trim(s->atom_element, a);
  trim(s->atom_radius, a);
  trim(s->atom_charge, a);
  trim(s->atom_xyz, a);
  trim(s->atom_class, a);
  trim(s->atom_access, a);
  trim(s->atom_record, a);
  trim(s->atom_altloc, a);
  trim(s->atom_colour, a);
  trim(s->atom_user_colour, a);
  trim(s->atom_opls, a);
  trim(s->atom_pr, a);
  trim(s->atom_lp, a);
  trim(s->residue_name, s->n_residues);
  trim(s->residue_ss, s->n_residues);
  trim(s->residue_chain, s->n_residues);
  trim(s->residue_id, s->n_residues);
  trim(s->residue_first_atom, s->n_residues + 1);
  trim(s->chain_id, s->n_chains);
  trim(s->chain_colour, s->n_chains);
  trim(s->chain_first_residue, s->n_chains + 1);
  trim(s->chain_first_bond, s->n_chains + 1);
  trim(s->chain_first_atom, s->n_chains + 1);
  trim(s->model_first_atom, s->n_models + 1);
  trim(s->model_id, s->n_models);
  trim(s->model_tag, s->n_models);
  trim(s->energy_probe, s->n_energies);
  trim(s->energy_xyz, s->n_energies);
  trim(s->energy_value, s->n_energies);
  trim(s->crystal_matrices, s->n_crystal + 1);
  trim(s->biological_matrices, s->n_biological + 1);
}

// The slot chosen before reading, current again when the read ends either way.
static int selected_before = 1;

static int read_failed(void)
{
  release_working_state();
  pdb_release_aside();
  pdb_select(selected_before);
  qov_logger_buffer(0);
  return 0;
}

// Finds the file (the name as given, else in QOV_PDB, else in QOV_ROOT/examples) and opens it for
// reading; null after "Failed to open PDB file" when it cannot be.  A name too long to keep is
// refused rather than cut into the name of another file.
static const char *find_pdb(const char *name)
{
  char pdb_dir[QOV_PATH_MAX + 1], examples[QOV_PATH_MAX + 1];
  snprintf(pdb_dir, sizeof pdb_dir, "%s", qov_getenv("QOV_PDB"));
  snprintf(examples, sizeof examples, "%s/examples", qov_getenv("QOV_ROOT"));
  const char *path = qov_findfile(name, 2, pdb_dir, examples);
  return path ? path : name;
}

static qov_file *find_and_open(const char *name, char *path_out, size_t path_size)
{
  const char *path = find_pdb(name);
  qov_file *in = nullptr;
  if (strlen(path) >= path_size) {
    errno = ENAMETOOLONG;
  } else {
    snprintf(path_out, path_size, "%s", path);
    in = qov_fopen(path_out, "r");
  }
  if (!in) qov_err("Failed to open PDB file: %s.\n** [%s]\n", name, strerror(errno));
  return in;
}

// Reports a file that opened but could not be read to its end (a damaged archive, a read error).
static void report_unreadable(const char *name, const char *reason)
{
  qov_err("Failed to read PDB file: %s.\n** [%s]\n", name, reason);
}

// A compressed file is read through once, so that an archive that is cut short or damaged is
// refused before anything is released; of a plain file only the start is read, so that a device
// or file that is not text is refused the same way.  A pipe or FIFO is not opened here: what this
// read took would be gone for the reading itself, which checks the same.
int pdb_file_readable(const char *name)
{
  if (!name) return 0;
  char path[sizeof(pdb_struct::filename)];
  struct stat st;
  if (stat(find_pdb(name), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return 1;
  qov_file *in = find_and_open(name, path, sizeof path);
  if (!in) return 0;
  if (in->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)) {
    static char block[1 << 16];
    while (qov_fread(in, block, (int)sizeof block) > 0) {
    }
  } else {
    char line[LINE_MAX + 1];
    while (in->text_taken <= QOV_TEXT_START && qov_freadln(in, sizeof line, line) >= 0) {
    }
  }
  const char *reason = qov_ferror(in);
  if (reason) report_unreadable(name, reason);
  qov_fclose(in);
  return reason ? 0 : 1;
}

int pdb_read(const char *code, const char *name)
{
  if (!name) return 0;
  qov_logger_buffer(1);
  selected_before = pdb_current();
  pdb_release_aside();
  pdb_struct *s = pdb_select_aside();

  qov_file *in = find_and_open(name, s->filename, sizeof s->filename);
  if (!in) return read_failed();

  reset_reader(s);
  qov_data_new_round();  // an unusable reference table is read and reported once for this file
  s->used = 1;
  for (int k = 0; k < 3; k++) s->probe_number[k] = -1;
  s->n_crystal = s->n_biological = s->symmetry_number = s->stride_done = 0;
  const float empty_bounds[6] = {1e9f, -1e9f, 1e9f, -1e9f, 1e9f, -1e9f};
  memcpy(s->bounds, empty_bounds, sizeof empty_bounds);
  s->centre[0] = s->centre[1] = s->centre[2] = 0;
  snprintf(s->code, sizeof s->code, "%s", code ? code : "");
  strcpy(s->header, "UNKNOWN");
  strcpy(s->compound, "UNKNOWN");
  strcpy(s->source, "UNKNOWN");
  strcpy(s->author, "UNKNOWN");
  strcpy(s->resolution, "0.0");
  if (!allocate_structure(s)) {
    qov_fclose(in);
    return read_failed();
  }
  s->chain_first_residue[0] = s->chain_first_bond[0] = s->chain_first_atom[0] = 0;
  s->model_first_atom[0] = 0;

  // Nothing is loaded from a file that cannot be read to its end: a cut or damaged archive would
  // otherwise give the atoms before the damage as if they were the molecule.  The file is read
  // twice, so a pipe or FIFO is first read whole into a copy.
  const char *reason = qov_fcopy_once(in) == 0 ? nullptr : qov_ferror(in);
  if (!reason) {
    header_pass(in, s);
    reason = qov_ferror(in);
  }
  if (!reason && qov_rewind(in) != 0) {
    reason = qov_ferror(in);
    if (!reason) reason = "cannot read it again from its start";
  }
  int last = 0;
  if (!reason) {
    qov_msg("\nOpened PDB file: %s, Code = %s\n", s->filename, s->code);
    last = record_pass(in);
    reason = qov_ferror(in);
  }
  if (reason) {
    report_unreadable(name, reason);
    qov_fclose(in);
    return read_failed();
  }
  qov_fclose(in);
  if (last != 'T' && last != 'E') insert_hydrogens(rs.first, 1);

  if (s->n_crystal > 0) qov_msg("PDB structure has crystal symmetry elements.\n");
  if (s->n_biological > 0) qov_msg("PDB structure has biological symmetry elements.\n");
  s->user_transform = tf_identity();
  s->biological_matrices[0] = s->crystal_matrices[0];
  s->current_transform = s->biological_matrices[0];
  for (int k = 0; k < 5; k++) s->ellipsoid[k] = pt_zero();

  if (rs.bad_lines > BAD_LINES_NAMED)
    qov_wrn("Skipped %d atom lines of PDB file %s in all, from line %d to line %d.\n", rs.bad_lines, s->filename,
            rs.first_bad_line, rs.last_bad_line);
  if (s->n_atoms == 0 || rs.first_model_atoms == 0) {
    qov_wrn("No atom data found in PDB file: %s\n", s->filename);
    return read_failed();
  }
  qov_msg("Loaded PDB file: %s, (%d residues, %d atoms, %d models)\n", s->filename, s->n_residues,
          s->n_atoms, s->n_models);
  s->chain_first_residue[s->n_chains] = s->n_residues;
  s->residue_first_atom[s->n_residues] = s->n_atoms;
  s->model_first_atom[s->n_models] = s->n_atoms;
  for (int k = 0; k < 3; k++) s->centre[k] = (float)(rs.centre_sum[k] / rs.first_model_atoms);

  for (int c = 0; c < s->n_chains; c++) type_chain(c);
  pdb_connect_structure(rs.conect, rs.n_conect, rs.serial_map, rs.atom_cap);

  for (int r = 0; r < s->n_residues; r++)
    if (!strcmp(s->residue_name[r], "HIE") || !strcmp(s->residue_name[r], "HIP"))
      strcpy(s->residue_name[r], "HIS");

  qov_msg("Counted %d +ve and %d -ve formal charged residues: ", rs.positive, rs.negative);
  qov_msg("Net formal charge: %d\n", rs.positive - rs.negative);

  int bc, bb;
  pdb_pt_bond(1, pt_make(s->centre[0], s->centre[1], s->centre[2]), &bc, &bb);
  if (bc > 0) {
    int a1, a2;
    pdb_bond_atoms(bc, bb, &a1, &a2);
    char ch[2], id[8], rn[8];
    pdb_atom_id(a1, ch, id, rn);
    qov_msg("Setting origin between %s-%s:%s-%s", ch, id, rn, pdb_atom_name(a1));
    pdb_atom_id(a2, ch, id, rn);
    qov_msg(" and %s-%s:%s-%s\n", ch, id, rn, pdb_atom_name(a2));
    for (int k = 0; k < 3; k++) s->centre[k] = 0.5f * (s->atom_xyz[a1][k] + s->atom_xyz[a2][k]);
  }
  if (rs.conect_seen) qov_wrn("Using PDB CONECT records to define non-standard bonds.\n");
  if (rs.alternate_seen) qov_wrn("Ignoring alternate atom locations found in PDB file.\n");

  trim_structure(s);
  release_working_state();
  pdb_select(selected_before);
  qov_logger_buffer(0);
  return 1;
}

int pdb_open(int slot, const char *code, const char *name)
{
  if (slot < 1 || slot > 3 || !name) return 0;
  const int read = pdb_read(code, name);
  if (read) pdb_take_read(slot);
  pdb_select(slot);
  return read ? slot : 0;
}
