// Side-chain rotamers. The library (torsion types and rotamers, loaded on the first request and
// held on the guarded heap until qov_rotlib_close) turns a residue of the current structure into
// a rotamer by rotating about each chi bond in turn. Rotamer lists are singly linked nodes of
// residue coordinates owned by the molecule record or docking solution that holds their head.
#include "molecules/qov_rotlib.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/qov_transform.h"
#include "molecules/qov_data_file.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_solutions.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_vm.h"

// ---- The library ---------------------------------------------------------------------------

enum { ROTLIB_MAX_ATOMS = 7, ROTLIB_DATA_FIELDS = 19 };

struct torsion_type {
  char name[8];
  int n_atoms;  // 4..7: n_atoms - 3 chi torsions
  char atom[ROTLIB_MAX_ATOMS][5];
  int n_rotamers;
  int first;  // index of the first rotamer, -1 while there is none
};

struct rotamer_row {
  float probability;
  float chi[ROTLIB_MAX_CHI];  // degrees
};

static torsion_type *Types;
static int N_types;
static rotamer_row *Rotamers;
static int N_rotamers;

void qov_rotlib_close(void)
{
  if (Types) qov_vm_free(Types);
  if (Rotamers) qov_vm_free(Rotamers);
  Types = nullptr;
  Rotamers = nullptr;
  N_types = N_rotamers = 0;
}

static int type_index(const char *residue)
{
  for (int t = 0; t < N_types; t++)
    if (!strcmp(Types[t].name, residue)) return t;
  return -1;
}

// One line of torsion_types.dat: a residue name and 4 to 7 atom names.
static void read_type(const qov_data_line &line)
{
  torsion_type t{};
  bool ok = line.n_fields >= 5 && line.n_fields <= 1 + ROTLIB_MAX_ATOMS &&
            qov_data_name(line.field[0], t.name, 7);
  for (int i = 1; ok && i < line.n_fields; i++) ok = qov_data_name(line.field[i], t.atom[i - 1], 4);
  if (!ok) {
    qov_msg("Bad torsion type: line ignored: %s\n", line.text);
    return;
  }
  if (N_types == ROTLIB_MAX_TYPES) {
    qov_msg("Too many torsion types: line ignored: %s\n", line.text);
    return;
  }
  t.n_atoms = line.n_fields - 1;
  t.first = -1;
  Types[N_types++] = t;
}

static int read_types(const char *path)
{
  qov_file *f = qov_data_open_table(path, "torsion_types.dat", QOV_DATA_PLAIN, qov_err,
                                    "Failed to open torsion file");
  if (!f) return 0;
  qov_rotlib_close();
  Types = static_cast<torsion_type *>(qov_vm_get_0((int)sizeof(torsion_type) * ROTLIB_MAX_TYPES));
  Rotamers = static_cast<rotamer_row *>(qov_vm_get_0((int)sizeof(rotamer_row) * ROTLIB_MAX_ROTAMERS));
  if (!Types || !Rotamers) {
    qov_rotlib_close();
    qov_fclose(f);
    return 0;
  }
  qov_data_line line;
  while (qov_data_next(f, QOV_DATA_LINE, "#", &line) > 0) read_type(line);
  qov_fclose(f);
  return 1;
}

// One line of torsion_data.dat: the residue, six integers, the probability, three numbers, then
// four pairs of a chi angle and a number. All nineteen fields must be there and convert.
static bool parse_rotamer(const qov_data_line &line, rotamer_row *row)
{
  if (line.n_fields != ROTLIB_DATA_FIELDS) return false;
  float v[ROTLIB_DATA_FIELDS];
  for (int i = 1; i < ROTLIB_DATA_FIELDS; i++) {
    int n;
    if (i <= 6 ? !qov_data_int(line.field[i], &n) : !qov_data_float(line.field[i], &v[i])) return false;
  }
  row->probability = v[7];
  for (int k = 0; k < ROTLIB_MAX_CHI; k++) row->chi[k] = v[11 + 2 * k];
  return true;
}

// Appends a residue's gathered rotamers in decreasing order of probability and points its type
// at them (a later run of the same residue replaces an earlier one).
static void store_run(int type, std::vector<rotamer_row> &run)
{
  if (type < 0 || run.empty()) {
    run.clear();
    return;
  }
  int n = (int)run.size();
  std::vector<float> keys(n);
  std::vector<int> index(n);
  for (int i = 0; i < n; i++) keys[i] = run[i].probability;
  qov_sortf(keys.data(), n, index.data());
  Types[type].first = N_rotamers;
  Types[type].n_rotamers = n;
  for (int i = n - 1; i >= 0; i--) Rotamers[N_rotamers++] = run[index[i]];
  run.clear();
}

static int read_rotamers(const char *path)
{
  qov_file *f = qov_data_open_table(path, "torsion_data.dat", QOV_DATA_PLAIN, qov_err,
                                    "Failed to open torsion file");
  if (!f) {
    qov_rotlib_close();
    return 0;
  }
  std::vector<rotamer_row> run;
  int run_type = -1;
  qov_data_line line;
  while (qov_data_next(f, QOV_DATA_LONG_LINE, "#", &line) > 0) {
    int t = type_index(line.field[0]);
    rotamer_row row;
    if (t < 0 || !parse_rotamer(line, &row)) {
      qov_msg("Bad residue torsion: line ignored: %s\n", line.text);
      continue;
    }
    if (t != run_type) {
      store_run(run_type, run);
      run_type = t;
    }
    if ((int)run.size() == ROTLIB_MAX_PER_TYPE || N_rotamers + (int)run.size() == ROTLIB_MAX_ROTAMERS) {
      qov_msg("Too many rotamers: line ignored: %s\n", line.text);
      continue;
    }
    run.push_back(row);
  }
  store_run(run_type, run);
  qov_fclose(f);
  return 1;
}

int qov_rotlib_open(const char *types_path, const char *data_path)
{
  if (!read_types(types_path ? types_path : "")) return 0;
  if (!read_rotamers(data_path ? data_path : "")) return 0;
  return N_rotamers;
}

static void load_when_empty(void)
{
  if (N_types == 0) qov_rotlib_open("", "");
}

int qov_rotlib_count(const char *residue)
{
  load_when_empty();
  int t = residue ? type_index(residue) : -1;
  return t < 0 ? 0 : Types[t].n_rotamers;
}

void qov_rotlib_print(void)
{
  for (int t = 0; t < N_types; t++) {
    const torsion_type &ty = Types[t];
    qov_msg("%-4s %4d %4d ", ty.name, ty.n_atoms - 3, ty.n_rotamers);
    for (int i = 0; i < ty.n_atoms; i++) qov_msg(" %-4s", ty.atom[i]);
    qov_msg("\n");
    for (int k = 0; k < ty.n_rotamers; k++) {
      const rotamer_row &r = Rotamers[ty.first + k];
      qov_msg("%6.2f  %6.2f  %6.2f  %6.2f  %6.2f\n", r.probability, r.chi[0], r.chi[1], r.chi[2], r.chi[3]);
    }
    qov_msg("\n");
  }
}

// ---- Rotamer construction ------------------------------------------------------------------

// A residue of the current structure with its torsion type and the structure indices of the
// type's atoms.
struct typed_residue {
  char name[5], id[6];
  int first, last;
  const torsion_type *type;
  int atom[ROTLIB_MAX_ATOMS];
};

// Finds the residue and its type's atoms; `report` names rotamer k when an atom is missing.
static bool find_typed_residue(int c, int r, int k, bool report, typed_residue *res)
{
  load_when_empty();
  res->name[0] = res->id[0] = 0;
  pdb_residue(c, r, res->name, res->id, &res->first, &res->last);
  if (res->first < 0 || res->last < res->first) return false;
  int t = type_index(res->name);
  if (t < 0) return false;
  res->type = &Types[t];
  for (int i = 0; i < res->type->n_atoms; i++) {
    res->atom[i] = pdb_match_atom(res->type->atom[i], res->first, res->last);
    if (res->atom[i] < 0) {
      if (report)
        qov_wrn("Can't make rotamer %d for %4s:%-4s (chain %d): atom %s not found in PDB database.\n", k,
                res->name, res->id, c, res->type->atom[i]);
      return false;
    }
  }
  return true;
}

int qov_rotlib_chi(int c, int r, double chi[ROTLIB_MAX_CHI])
{
  typed_residue res;
  if (!find_typed_residue(c, r, 0, false, &res)) return 0;
  int n_chi = res.type->n_atoms - 3;
  for (int i = 0; i < n_chi; i++)
    chi[i] = rad2deg(a_ptptptpt(pdb_atom_basept(res.atom[i]), pdb_atom_basept(res.atom[i + 1]),
                                pdb_atom_basept(res.atom[i + 2]), pdb_atom_basept(res.atom[i + 3])));
  return n_chi;
}

static bool is_backbone_name(const char *name)
{
  return !strcmp(name, "H") || !strcmp(name, "N") || !strcmp(name, "C") || !strcmp(name, "O");
}

// Marks the atoms (residue offsets) that turn about the bond b-x: the backbone atoms, b and
// everything reached from them through bonds inside the residue without passing x stay fixed.
// The walk starts from the backbone atoms as well as from b, so atoms hanging on them (the
// N-terminal H1-H3, the C-terminal OXT) stay with the backbone.
static void moving_atoms(const typed_residue &res, int b, int x, std::vector<char> &moves)
{
  enum { UNDECIDED = 0, FIXED = 1, MOVING = 2 };
  int n = res.last - res.first + 1;
  std::vector<char> state(n, UNDECIDED);
  std::vector<int> stack{b};
  for (int i = 0; i < n; i++)
    if (res.first + i != x && is_backbone_name(pdb_atom_iname(res.first + i))) {
      state[i] = FIXED;
      stack.push_back(res.first + i);
    }
  state[b - res.first] = FIXED;
  state[x - res.first] = MOVING;
  while (!stack.empty()) {
    int atom = stack.back();
    stack.pop_back();
    const int *list;
    int n_bonded = pdb_atom_atoms(atom, &list);
    for (int j = 0; j < n_bonded; j++) {
      int other = list[j];
      if (other < res.first || other > res.last || other == x) continue;
      if (state[other - res.first] != UNDECIDED) continue;
      state[other - res.first] = FIXED;
      stack.push_back(other);
    }
  }
  moves.assign(n, 0);
  for (int i = 0; i < n; i++) moves[i] = state[i] != FIXED;
}

// The difference of two angles (radians) reduced to [-pi, pi], so -pi and pi agree.
static double angle_difference(double a, double b) { return std::remainder(a - b, 2.0 * M_PI); }

int qov_rotlib_rotamer(int c, int r, int k, qov_point **coords)
{
  *coords = nullptr;
  load_when_empty();
  // The rotamer number is checked before the atoms, so only a real request names a missing atom.
  char name[5] = "", id[6] = "";
  int first, last;
  pdb_residue(c, r, name, id, &first, &last);
  int t = first < 0 ? -1 : type_index(name);
  if (t < 0 || k < 0 || k >= Types[t].n_rotamers) return 0;
  typed_residue res;
  if (!find_typed_residue(c, r, k, true, &res)) return 0;
  int n = res.last - res.first + 1;
  qov_point *xyz = static_cast<qov_point *>(qov_vm_get((int)sizeof(qov_point) * n));
  if (!xyz) return 0;
  for (int i = 0; i < n; i++) xyz[i] = pdb_atom_basept(res.first + i);

  const rotamer_row &rot = Rotamers[res.type->first + k];
  std::vector<char> moves;
  for (int i = 0; i + 3 < res.type->n_atoms; i++) {
    int a = res.atom[i] - res.first, b = res.atom[i + 1] - res.first;
    int x = res.atom[i + 2] - res.first, d = res.atom[i + 3] - res.first;
    moving_atoms(res, res.atom[i + 1], res.atom[i + 2], moves);
    double target = deg2rad(rot.chi[i]);
    double current = a_ptptptpt(xyz[a], xyz[b], xyz[x], xyz[d]);
    qov_transform turn = tf_ptpta(xyz[x], xyz[b], target - current);
    for (int j = 0; j < n; j++)
      if (moves[j]) xyz[j] = pt_tfpt(turn, xyz[j]);
    double deviation = angle_difference(a_ptptptpt(xyz[a], xyz[b], xyz[x], xyz[d]), target);
    if (std::fabs(deviation) > 0.001)
      qov_wrn("Torsion consistency check failed for rotamer %d of %4s:%-4s (chain %d) devation = %6.2f deg.\n",
              k, res.name, res.id, c, rad2deg(deviation));
  }
  *coords = xyz;
  return n;
}

// ---- Rotamer lists -------------------------------------------------------------------------

void delete_rotamers(qov_rotamer *list)
{
  while (list) {
    qov_rotamer *next = list->next;
    if (list->coords) qov_vm_free(list->coords);
    qov_vm_free(list);
    list = next;
  }
}

void qov_delete_rotamers(qov_rotamer **list_ref)
{
  if (!list_ref) return;
  delete_rotamers(*list_ref);
  *list_ref = nullptr;
}

qov_rotamer *create_rotamer(qov_rotamer *list, int chain, int residue)
{
  if (list && list->chain == chain && list->residue == residue) {
    if (list->coords) qov_vm_free(list->coords);
    list->coords = nullptr;
    list->n_atoms = 0;
    return list;
  }
  qov_rotamer *node = static_cast<qov_rotamer *>(qov_vm_get_0((int)sizeof(qov_rotamer)));
  if (node) node->next = list;
  return node;
}

// The node of a list that holds complete coordinates of this chain and residue, or null.
static const qov_rotamer *find_rotamer(const qov_rotamer *list, int chain, int residue)
{
  for (; list; list = list->next)
    if (list->chain == chain && list->residue == residue && list->coords && list->n_atoms > 0) return list;
  return nullptr;
}

// Fills a node (from create_rotamer) with n coordinates copied from xyz.
static bool fill_rotamer(qov_rotamer *node, int chain, int residue, int first_atom, int rotamer, int n,
                         const qov_point *xyz)
{
  node->chain = chain;
  node->residue = residue;
  node->first_atom = first_atom;
  node->rotamer = rotamer;
  node->coords = static_cast<qov_point *>(qov_vm_get((int)sizeof(qov_point) * n));
  if (!node->coords) return false;
  std::memcpy(node->coords, xyz, sizeof(qov_point) * n);
  node->n_atoms = n;
  return true;
}

// The list a solution keeps for the molecule's slot (receptor or ligand), or the molecule's own
// list for solution < 0; null when there is none.
static qov_rotamer **target_list(qov_docking *results, qov_molecule *mol, int solution)
{
  if (solution < 0) return &mol->rotamers;
  if (!results || !results->soln || solution >= results->n_allocated) return nullptr;
  if (mol->slot == MOL_RECEPTOR) return &results->soln[solution].receptor_rotamers;
  if (mol->slot == MOL_LIGAND) return &results->soln[solution].ligand_rotamers;
  return nullptr;
}

int qov_create_rotamer(qov_docking *results, qov_molecule *mol, int solution, int rotamer, int chain,
                       int residue, const qov_point *coords)
{
  if (!mol || !mol->open || !coords) return 0;
  pdb_select(mol->pdb_slot);
  char name[5] = "", id[6] = "";
  int first, last;
  pdb_residue(chain, residue, name, id, &first, &last);
  int n = last - first + 1;
  if (first < 0 || n < 1) return 0;
  qov_rotamer **target = target_list(results, mol, solution);
  if (!target) {
    qov_wrn("No rotamer list for solution %d of %s.\n", solution, mol->code);
    return 0;
  }

  // The saved list keeps the coordinates from before any rotamer: a residue saved once (and
  // perhaps turned into a rotamer since) is not saved again.
  if (!find_rotamer(mol->saved_rotamers, chain, residue)) {
    std::vector<qov_point> current(n);
    for (int i = 0; i < n; i++) current[i] = pdb_atom_basept(first + i);
    qov_rotamer *saved = create_rotamer(mol->saved_rotamers, chain, residue);
    if (!saved) return 0;
    mol->saved_rotamers = saved;
    if (!fill_rotamer(saved, chain, residue, first, -1, n, current.data())) return 0;
  }

  qov_rotamer *node = create_rotamer(*target, chain, residue);
  if (!node) return 0;
  *target = node;
  return fill_rotamer(node, chain, residue, first, rotamer, n, coords) ? 1 : 0;
}

int qov_insert_rotamer(qov_docking *results, qov_molecule *mol, int solution, char chain_id,
                       const char *residue_id, const char *residue_name, int rotamer)
{
  if (!mol || !mol->open || !residue_id) return 0;
  if (!residue_name) residue_name = "";
  pdb_select(mol->pdb_slot);
  int c = pdb_lookup_chain(chain_id);
  int r = c < 0 ? -1 : pdb_lookup_residue(c, residue_id);
  if (r < 0) {
    qov_msg("Couldn't find residue: %c:%s(%s). Can't create rotamer.\n", chain_id, residue_id, residue_name);
    return 0;
  }
  char name[5] = "", id[6] = "";
  int first, last;
  pdb_residue(c, r, name, id, &first, &last);
  qov_point *coords = nullptr;
  int n = qov_rotlib_rotamer(c, r, rotamer, &coords);
  int done = 0;
  if (n < 1 || n != last - first + 1)
    qov_msg("Couldn't create all rotamer atoms for : %c:%s(%s).\n", chain_id, residue_id, residue_name);
  else
    done = qov_create_rotamer(results, mol, solution, rotamer, c, r, coords);
  if (coords) qov_vm_free(coords);
  return done;
}

void qov_copy_rotamers(const qov_rotamer *list, qov_rotamer **target_ref)
{
  if (!target_ref) return;
  // The copy is made before the old target goes, so a list copied onto itself stays valid.
  qov_rotamer *copy = nullptr;
  for (const qov_rotamer *node = list; node; node = node->next) {
    qov_rotamer *made = static_cast<qov_rotamer *>(qov_vm_get_0((int)sizeof(qov_rotamer)));
    if (!made) break;
    *made = *node;
    made->coords = nullptr;
    made->n_atoms = 0;
    made->next = copy;
    copy = made;
    if (node->coords && node->n_atoms > 0) {
      made->coords = static_cast<qov_point *>(qov_vm_get((int)sizeof(qov_point) * node->n_atoms));
      if (!made->coords) break;
      std::memcpy(made->coords, node->coords, sizeof(qov_point) * node->n_atoms);
      made->n_atoms = node->n_atoms;
    }
  }
  delete_rotamers(*target_ref);
  *target_ref = copy;
}

void install_rotamers(const qov_rotamer *list)
{
  for (const qov_rotamer *node = list; node; node = node->next)
    if (node->coords)
      for (int i = 0; i < node->n_atoms; i++) pdb_atom_set_basept(node->first_atom + i, node->coords[i]);
}

int qov_install_rotamers(qov_docking *results, qov_molecule *mol, int solution)
{
  if (!mol || !mol->open) return 0;
  pdb_select(mol->pdb_slot);
  int changed = 0;
  if (mol->saved_rotamers) {
    install_rotamers(mol->saved_rotamers);
    changed = 1;
  }
  qov_rotamer **second = target_list(results, mol, solution);
  if (second && *second) {
    install_rotamers(*second);
    changed = 1;
  }
  if (changed) qov_molecule_atoms_changed(mol);
  return changed;
}
