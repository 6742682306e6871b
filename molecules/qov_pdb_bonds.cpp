// Bonds and secondary structure of a structure in the table: residue templates, the peptide and
// nucleotide links between consecutive residues, a distance rule for unknown residues, CONECT
// records, the per-atom neighbour lists built from them, and the classes the stride program gives.
// Everything is stored in the current `pdb_struct`; the CONECT flag is working state of one build.
#include "molecules/qov_pdb_bonds.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "molecules/qov_atom_data.h"
#include "molecules/qov_atom_names.h"
#include "molecules/qov_residues.h"
#include "molecules/qov_rgb.h"
#include "molecules/qov_bonds.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

// Builds the bond list and neighbour lists of the current structure, and fetches its secondary
// structure from an outside program when that is first asked for. pdb_connect_structure handles
// the chains in order, because each one records where the next chain's atoms and bonds begin.
// Bonds pass through store_bond into arrays that grow in steps; trimming them and building the
// neighbour lists must wait until the last chain is done.
enum { BOND_STEP = 10000 };

// Room in the two bond arrays, counted in bonds. It means something only during a build, since the
// arrays are trimmed at the end.
static int bond_cap = 0;
static int file_has_conect = 0;

static bool store_bond(int a, int b, int flag)
{
  pdb_struct *s = pdb_current_struct();
  if (s->n_bonds >= bond_cap || !s->bond_atoms) {
    int cap = s->bond_atoms ? bond_cap + BOND_STEP : BOND_STEP;
    void *atoms = s->bond_atoms ? qov_vm_mod(s->bond_atoms, cap * (int)sizeof(int[2]))
                                : qov_vm_get(cap * (int)sizeof(int[2]));
    if (!atoms) return false;
    s->bond_atoms = static_cast<int(*)[2]>(atoms);
    void *flags = s->bond_flag ? qov_vm_mod(s->bond_flag, cap) : qov_vm_get(cap);
    if (!flags) return false;
    s->bond_flag = static_cast<unsigned char *>(flags);
    // Raised only once both arrays have grown, so after a failed request it still describes room
    // that both have.
    bond_cap = cap;
  }
  // The lower index goes first, so the pair 7, 3 is kept as 3, 7. A pair may be stored twice;
  // build_neighbours drops the repeat.
  s->bond_atoms[s->n_bonds][0] = a < b ? a : b;
  s->bond_atoms[s->n_bonds][1] = a < b ? b : a;
  s->bond_flag[s->n_bonds] = (unsigned char)flag;
  s->n_bonds++;
  return true;
}

void connect_bonding_pair(int a, int b, int flag)
{
  // pdb_match_atom gives -1 for an atom the residue lacks, so a template that names an absent atom
  // simply makes no bond.
  if (a < 0 || b < 0) return;
  store_bond(a, b, flag);
}

void connect_linking_pair(int a, int b, int flag)
{
  if (a < 0 || b < 0) return;
  // Refuses a link longer than 3.5, so that a gap in the chain is not bridged. Squares are
  // compared, making the limit 12.25.
  if (d2_ptpt(pdb_atom_basept(a), pdb_atom_basept(b)) > 3.5 * 3.5) return;
  store_bond(a, b, flag);
}

void connect_residue_atoms(const char *residue, int first, int last)
{
  if (!strcmp(residue, "ter")) return;
  int t0, t1;
  if (qov_match_bond_template(residue, &t0, &t1)) {
    for (int k = t0; k <= t1; k++) {
      char n1[16], n2[16];
      int value;
      qov_get_bond_template(k, n1, n2, &value);
      connect_bonding_pair(pdb_match_atom(n1, first, last), pdb_match_atom(n2, first, last), 0);
    }
    return;
  }
  // When the file has CONECT records, an unknown residue gets its bonds from those instead of from
  // guesses.
  if (file_has_conect) return;
  qov_wrn("Using distance heuristic for bonds in unknown residue: %s\n", residue);
  for (int i = first; i <= last; i++) {
    for (int j = i + 1; j <= last; j++) {
      const char *ni = pdb_atom_iname(i), *nj = pdb_atom_iname(j);
      bool hi = ni[0] == 'H', hj = nj[0] == 'H';
      double d2 = d2_ptpt(pdb_atom_basept(i), pdb_atom_basept(j));
      // The limits are squared: 3.0 allows about 1.73, 3.8 about 1.95 and 3.6 about 1.90.
      double limit;
      if (hi && hj) continue;
      if (hi || hj) limit = 3.0;
      else if (ni[0] == 'S' || nj[0] == 'S') limit = 3.8;
      else limit = 3.6;
      // Flag 1 marks a guessed bond; templates and residue links use 0, CONECT records 2.
      if (d2 < limit) connect_bonding_pair(i, j, 1);
    }
  }
}

// The atom that links a residue to the next one, and whether it is a lone trace atom.
static int link_atom(const char *residue, int first, int last, bool *trace)
{
  // Only a residue of exactly one atom can be a trace. With more, the link leaves from O3* or C,
  // and is -1 if that atom is absent.
  bool lone = first == last;
  if (qov_is_dna(residue)) {
    *trace = lone && !strcmp(pdb_atom_iname(first), "P");
    return *trace ? first : pdb_match_atom("O3*", first, last);
  }
  if (qov_is_aa(residue)) {
    *trace = lone && !strcmp(pdb_atom_iname(first), "CA");
    return *trace ? first : pdb_match_atom("C", first, last);
  }
  *trace = false;
  return -1;
}

static void connect_chain(int c, const int (*conect)[2], int n_conect, const int *serial_map, int map_cap)
{
  // Here c counts from 0, unlike in the accessors. The chain's first atom and first bond must
  // already be set, by the chain before or, for chain 0, before the loop.
  pdb_struct *s = pdb_current_struct();
  int r0 = s->chain_first_residue[c], r1 = s->chain_first_residue[c + 1];
  int chain_first = s->chain_first_atom[c];
  // An empty chain ends one below its start, so the next chain begins at the same atom and no
  // CONECT pair falls inside.
  int chain_last = r1 > r0 ? s->residue_first_atom[r1] - 1 : chain_first - 1;
  bool trace = false;
  int link = -1;
  for (int r = r0; r < r1; r++) {
    const char *name = s->residue_name[r];
    int first = s->residue_first_atom[r], last = s->residue_first_atom[r + 1] - 1;
    if (r == r0) {
      link = link_atom(name, first, last, &trace);
      if (trace && qov_is_dna(name)) qov_wrn("Chain %c looks like a Phosphate-trace.", s->chain_id[c]);
      if (trace && qov_is_aa(name)) qov_wrn("Chain %c looks like a CA-trace.\n", s->chain_id[c]);
    } else if (qov_is_dna(name) || qov_is_aa(name)) {
      // At this point trace and link still describe the previous residue; they are renewed only
      // after the bond to this one is made.
      const char *target = qov_is_dna(name) ? "P" : (trace ? "CA" : "N");
      int to = pdb_match_atom(target, first, last);
      // Neighbouring trace atoms normally lie more than 3.5 apart, so these bonds must bypass the
      // distance test.
      if (trace)
        connect_bonding_pair(link, to, 0);
      else
        connect_linking_pair(link, to, 0);
      link = link_atom(name, first, last, &trace);
    } else {
      // A residue of neither kind breaks the link, so the residue after it is not joined to the
      // one before.
      link = -1;
    }
    connect_residue_atoms(name, first, last);
  }
  for (int k = 0; k < n_conect; k++) {
    int na = conect[k][0], nb = conect[k][1];
    // map_cap itself is a valid index, so the map needs map_cap + 1 entries.
    if (na < 0 || na > map_cap || nb < 0 || nb > map_cap) continue;
    int a = serial_map[na], b = serial_map[nb];
    // A chain takes only the pairs wholly inside it, which keeps its bonds contiguous in the list;
    // a pair across two chains makes no bond.
    if (a < chain_first || a > chain_last || b < chain_first || b > chain_last) continue;
    connect_linking_pair(a, b, 2);
  }
  s->chain_first_atom[c + 1] = chain_last + 1;
  s->chain_first_bond[c + 1] = s->n_bonds;
}

static void build_neighbours(void)
{
  pdb_struct *s = pdb_current_struct();
  int n = s->n_atoms;
  int *slots = static_cast<int *>(qov_vm_get(n * PDB_MAX_NEIGHBOURS * (int)sizeof(int)));
  int *count = static_cast<int *>(qov_vm_get_0(n * (int)sizeof(int)));
  s->neighbour_index = static_cast<int(*)[2]>(qov_vm_get_0(n * (int)sizeof(int[2])));
  if (!slots || !count || !s->neighbour_index) {
    if (slots) qov_vm_free(slots);
    if (count) qov_vm_free(count);
    return;
  }
  // Drops repeats, such as a bond given by both a template and CONECT, and ignores neighbours
  // beyond the eighth.
  auto add = [&](int a, int b) {
    int *list = slots + a * PDB_MAX_NEIGHBOURS;
    for (int k = 0; k < count[a]; k++)
      if (list[k] == b) return;
    if (count[a] < PDB_MAX_NEIGHBOURS) list[count[a]++] = b;
  };
  for (int k = 0; k < s->n_bonds; k++) {
    add(s->bond_atoms[k][0], s->bond_atoms[k][1]);
    add(s->bond_atoms[k][1], s->bond_atoms[k][0]);
  }
  int total = 0;
  for (int i = 0; i < n; i++) total += count[i];
  s->neighbour_list = static_cast<int *>(qov_vm_get((total > 0 ? total : 1) * (int)sizeof(int)));
  int at = 0;
  for (int i = 0; i < n; i++) {
    // Packs the fixed rows end to end: counts 2, 0 and 3 give starts 0, 2 and 2.
    s->neighbour_index[i][0] = at;
    s->neighbour_index[i][1] = s->neighbour_list ? count[i] : 0;
    for (int k = 0; k < count[i] && s->neighbour_list; k++) s->neighbour_list[at++] = slots[i * PDB_MAX_NEIGHBOURS + k];
  }
  qov_vm_free(slots);
  qov_vm_free(count);
}

void pdb_connect_structure(const int (*conect)[2], int n_conect, const int *serial_map, int map_cap)
{
  pdb_struct *s = pdb_current_struct();
  file_has_conect = n_conect > 0;
  bond_cap = 0;
  s->n_bonds = 0;
  s->chain_first_bond[0] = 0;
  for (int c = 0; c < s->n_chains; c++) connect_chain(c, conect, n_conect, serial_map, map_cap);
  if (s->n_bonds > 0) {
    // Gives back the unused part of the last step.
    s->bond_atoms = static_cast<int(*)[2]>(qov_vm_mod(s->bond_atoms, s->n_bonds * (int)sizeof(int[2])));
    s->bond_flag = static_cast<unsigned char *>(qov_vm_mod(s->bond_flag, s->n_bonds));
  }
  build_neighbours();
}

// ---- Secondary structure ----------------------------------------------------------------------

static void run_stride(pdb_struct *s)
{
  // Set before the attempt, so a failure is not repeated for each residue asked about.
  s->stride_done = 1;
  const char *program = qov_char_env("QOV_STRIDE", "stride");
  // A molecule read from a pipe or FIFO has no file to read again: the program would wait on it.
  struct stat st;
  if (stat(s->filename, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    qov_err("Failed to run stride on: %s\n** [a pipe cannot be read again]\n", s->filename);
    return;
  }
  qov_msg("Trying to run stride program: %s\n", program);
  qov_file *in = qov_popen_read(program, s->filename, nullptr);
  if (!in) {
    qov_err("Failed to run stride on: %s\n", s->filename);
    return;
  }
  qov_logger_buffer(1);
  char line[133];
  while (qov_freadln(in, sizeof line, line) >= 0) {
    qov_msg("%s\n", line);
    // Only ASG lines carry a residue's class, and the length test ensures that line[24] exists.
    if (strncmp(line, "ASG", 3) || strlen(line) < 25) continue;
    char chain = line[9] == '-' ? '_' : line[9];
    char id[8];
    int n = 0;
    // Drops the blanks around the residue number: "  42 " becomes "42", the form
    // pdb_lookup_residue compares.
    for (int col = 10; col < 15; col++)
      if (line[col] != ' ') id[n++] = line[col];
    id[n] = 0;
    int c = pdb_lookup_chain(chain);
    if (c < 0) continue;
    int r = pdb_lookup_residue(c, id);
    if (r < 0) continue;
    s->residue_ss[s->chain_first_residue[c - 1] + r - 1] = line[24];
  }
  if (qov_fclose(in) != 0) qov_err("Failed to run stride on: %s\n", s->filename);
  qov_logger_buffer(0);
}

int pdb_sstype(int c, int r)
{
  pdb_struct *s = pdb_current_struct();
  if (!s->used) return 0;
  if (!s->stride_done) run_stride(s);
  char name[8], id[8];
  int first, last;
  pdb_residue(c, r, name, id, &first, &last);
  // Must come before the array access below, because c may be out of range.
  if (first < 0) return 0;
  switch (s->residue_ss[s->chain_first_residue[c - 1] + r - 1]) {
    case 'E': return 1;
    case 'T': return 2;
    case 'G': return 3;
    case 'H': return 4;
    case 'I': return 5;
    default: return 0;
  }
}
