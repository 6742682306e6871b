// Bond template table read from atom_bonds.dat: entries of two atom names, a small integer and a
// code character, grouped by runs of one residue name (lookups reach only a name's first run).
// Lives on the guarded heap for the run; a lookup that finds no entries loads it, once for each PDB
// file.
#include "molecules/qov_bonds.h"

#include <cstring>

#include "molecules/qov_data_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

struct bond_entry {
  char name1[5], name2[5];
  unsigned char value;
  char code;
};

static bond_entry *Bonds;
static int Nbonds, Bonds_capacity;
static qov_data_group *Groups;
static int Ngroups, Groups_capacity;
static qov_data_try Lookup_load;

static int add_entry(const char *residue, const bond_entry &e)
{
  if (!qov_data_grow(Bonds, Nbonds, &Bonds_capacity, 3000)) return 0;
  if (!qov_data_group_row(Groups, &Ngroups, &Groups_capacity, 40, residue, Nbonds)) return 0;
  Bonds[Nbonds++] = e;
  return 1;
}

int qov_open_bond_template(const char *path)
{
  static const qov_data_source source = {"atom_bonds.dat", QOV_DATA_EXAMPLES, qov_msg,
                                         "Failed to open atom bonds file", "#", "Bad atom bond: line ignored", 3000};
  qov_data_clear(Bonds, &Nbonds, &Bonds_capacity);
  qov_data_clear(Groups, &Ngroups, &Groups_capacity);
  qov_data_read(source, path, [](const qov_data_line &line, void *) {
    char residue[5];
    bond_entry e;
    int value;
    if (line.n_fields < 5 || !qov_data_name(line.field[0], residue, 4) ||
        !qov_data_name(line.field[1], e.name1, 4) || !qov_data_name(line.field[2], e.name2, 4) ||
        !qov_data_int(line.field[3], &value))
      return 0;
    e.value = (unsigned char)value;
    e.code = line.field[4][0];
    return add_entry(residue, e) ? 1 : -1;
  }, nullptr);
  return Nbonds;
}

int qov_match_bond_template(const char *residue, int *first, int *last)
{
  if (Nbonds == 0 && qov_data_try_due(&Lookup_load)) qov_open_bond_template("");
  if (!residue) return 0;
  for (int i = 0; i < Ngroups; i++) {
    if (strcmp(Groups[i].residue, residue) != 0) continue;
    if (first) *first = Groups[i].first;
    if (last) *last = Groups[i].first + Groups[i].count - 1;
    return 1;
  }
  return 0;
}

int qov_get_bond_template(int k, char *name1, char *name2, int *value)
{
  if (Nbonds == 0 && qov_data_try_due(&Lookup_load)) qov_open_bond_template("");
  if (k < 0 || k >= Nbonds) return 0;
  if (name1) memcpy(name1, Bonds[k].name1, sizeof Bonds[k].name1);
  if (name2) memcpy(name2, Bonds[k].name2, sizeof Bonds[k].name2);
  if (value) *value = Bonds[k].value;
  return 1;
}
