// Atom type table read from atom_types.dat: rows in file order, grouped by runs of one residue
// name. Lookups reach only the first run of a name. The table lives on the guarded heap for the
// run; a lookup that finds it empty reads the installed file once for each PDB file (see
// qov_data_try_due), and qov_open_atom_data reads a file each time it is called (a named file that
// gives no types leaves the table as it was).
#include "molecules/qov_atom_data.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "molecules/qov_data_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

static qov_atom_type *Types;
static int Ntypes, Types_capacity;
static qov_data_group *Groups;
static int Ngroups, Groups_capacity;
static std::unordered_map<std::string, int> Group_index;  // first group of each residue name
static qov_data_try Lookup_load;  // the round in which the installed file was last read

static void release_table(void)
{
  if (Types) qov_vm_free(Types);
  if (Groups) qov_vm_free(Groups);
  Types = nullptr;
  Groups = nullptr;
  Ntypes = Types_capacity = Ngroups = Groups_capacity = 0;
  Group_index.clear();
}

// Converts one line; 0 for a bad line.
static int parse_type(const qov_data_line &line, qov_atom_type *t)
{
  if (line.n_fields != 6 && line.n_fields < 8) return 0;
  char cls[64];
  int opls, pr = 0, lp = 0;
  if (!qov_data_name(line.field[0], t->residue, 4) || !qov_data_name(line.field[1], t->atom, 6) ||
      !qov_data_float(line.field[2], &t->radius) || !qov_data_float(line.field[3], &t->charge) ||
      !qov_data_name(line.field[4], cls, 63) || !qov_data_int(line.field[5], &opls))
    return 0;
  if (line.n_fields >= 8 && (!qov_data_int(line.field[6], &pr) || !qov_data_int(line.field[7], &lp)))
    return 0;
  if (opls < -32768 || opls > 32767) return 0;
  t->cls = cls[0];
  t->opls = (short)opls;
  t->pr = (unsigned char)(pr > 0 ? (pr > 255 ? 255 : pr) : 0);
  t->lp = (unsigned char)(lp > 0 ? (lp > 255 ? 255 : lp) : 0);
  return 1;
}

// Appends a row, opening a new group when the residue name differs from the previous row's.
static int add_type(const qov_atom_type &t)
{
  if (!qov_data_grow(Types, Ntypes, &Types_capacity, 500)) return 0;
  if (!qov_data_group_row(Groups, &Ngroups, &Groups_capacity, 50, t.residue, Ntypes)) return 0;
  Types[Ntypes++] = t;
  return 1;
}

// The search passes over an empty atom_types.dat in QOV_DATA for the next one; whoever put it there
// is told, so that the types read are not taken for theirs.
static void warn_empty_user_table(const std::string &read_from)
{
  const char *dir = qov_getenv("QOV_DATA");
  if (!*dir) return;
  const std::string mine = std::string(dir) + "/atom_types.dat";
  if (qov_filesize(mine.c_str()) == 0 && mine != read_from)
    qov_wrn("No atom types found in atom data file: %s - passed over for %s\n", mine.c_str(), read_from.c_str());
}

// A file the user names (OPEN_DATA) that cannot be opened or read to its end, or that holds no atom
// type, is an error, and the table loaded before stays; the installed file missing is reported as a
// message, and found but giving no type as an error naming it; either way the table stays empty and
// lookups do not read the file again for this PDB file (every atom would report it once more).  A
// row with a negative radius is refused with a warning: no surface or contact has a meaning for it.
int qov_open_atom_data(const char *path)
{
  static const qov_data_source installed = {"atom_types.dat", QOV_DATA_PLAIN, qov_msg,
                                            "Failed to open atom data file", "#", "Bad atom type: line ignored", 500};
  qov_data_source named = installed;
  named.report = qov_err;
  qov_atom_type *old_types = Types;
  qov_data_group *old_groups = Groups;
  const int old_counts[4] = {Ntypes, Types_capacity, Ngroups, Groups_capacity};
  Types = nullptr;
  Groups = nullptr;
  Ntypes = Types_capacity = Ngroups = Groups_capacity = 0;
  Group_index.clear();
  const bool user_file = path && *path;
  if (!user_file) qov_data_try_due(&Lookup_load);  // read now, so not again by a lookup of this round
  int rows = qov_data_read(user_file ? named : installed, path, [](const qov_data_line &line, void *) {
    qov_atom_type t = {};
    if (!parse_type(line, &t)) return (int)QOV_DATA_BAD;
    if (t.radius < 0.0f) {
      qov_wrn("Atom type with a negative radius: line ignored: %s\n", line.text);
      return (int)QOV_DATA_REFUSED;
    }
    return add_type(t) ? (int)QOV_DATA_TAKEN : (int)QOV_DATA_STOP;
  }, nullptr);
  const std::string searched = user_file ? "" : qov_data_path("", installed.default_name, installed.where);
  if (!user_file) warn_empty_user_table(searched);
  if (rows == 0 && user_file)
    qov_err("No atom types found in atom data file: %s - the table loaded before stays.\n", path);
  else if (rows == 0)
    qov_err("No atom types found in atom data file: %s\n", searched.c_str());
  if (rows == QOV_DATA_UNREAD && old_counts[0] > 0) qov_msg("The atom types loaded before stay.\n");
  if ((rows <= 0 && user_file) || rows == QOV_DATA_UNREAD) {
    release_table();
    Types = old_types;
    Groups = old_groups;
    Ntypes = old_counts[0];
    Types_capacity = old_counts[1];
    Ngroups = old_counts[2];
    Groups_capacity = old_counts[3];
    return 0;
  }
  if (old_types) qov_vm_free(old_types);
  if (old_groups) qov_vm_free(old_groups);
  if (rows < 0) return 0;
  qov_data_fit(Types, Ntypes, &Types_capacity);
  qov_data_fit(Groups, Ngroups, &Groups_capacity);
  return Ntypes;
}

static const qov_data_group *find_group(const char *residue)
{
  if (Ntypes == 0 && qov_data_try_due(&Lookup_load)) qov_open_atom_data("");
  if (!residue) return nullptr;
  if (Group_index.empty())
    for (int i = Ngroups - 1; i >= 0; i--) Group_index[Groups[i].residue] = i;
  auto found = Group_index.find(residue);
  return found == Group_index.end() ? nullptr : &Groups[found->second];
}

int qov_atom_data(const char *residue, const char *atom, float *radius, float *charge, char *cls,
                  short *opls, unsigned char *pr, unsigned char *lp)
{
  const qov_data_group *g = find_group(residue);
  if (!g || !atom) return 0;
  for (int i = g->first; i < g->first + g->count; i++) {
    const qov_atom_type &t = Types[i];
    if (strcmp(t.atom, atom) != 0) continue;
    if (radius) *radius = t.radius;
    if (charge) *charge = t.charge;
    if (cls) *cls = t.cls;
    if (opls) *opls = t.opls;
    if (pr) *pr = t.pr;
    if (lp) *lp = t.lp;
    return 1;
  }
  return 0;
}

int qov_atom_polar_hydrogens(const char *residue, char *out, int max)
{
  const qov_data_group *g = find_group(residue);
  if (!g || !out) return 0;
  int n = 0;
  for (int i = g->first; i < g->first + g->count && n < max; i++) {
    const qov_atom_type &t = Types[i];
    if (t.atom[0] != 'H' || t.charge == 0.0f || t.cls == 'w') continue;
    char *slot = out + n * QOV_POLAR_NAME;
    size_t len = strnlen(t.atom, QOV_POLAR_NAME - 1);
    memcpy(slot, t.atom, len);
    slot[len] = '\0';
    n++;
  }
  return n;
}
