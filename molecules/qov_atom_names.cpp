// Atom name table read from atom_names.dat: rows of residue name (or "elm"), external and internal
// atom name. Lives on the guarded heap for the run; a lookup that finds it empty loads it, once
// for each PDB file, so a missing file is reported once for the file, not for every atom.
#include "molecules/qov_atom_names.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "molecules/qov_data_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

struct atom_name_row {
  char residue[5], external[5], internal[5];
};

static atom_name_row *Names;
static int Nnames, Names_capacity;
static qov_data_try Lookup_load;

// Answers already given, by residue and external name: every atom of a structure is looked up.
static std::unordered_map<std::string, std::string> Known;

int qov_open_names(const char *path)
{
  static const qov_data_source source = {"atom_names.dat", QOV_DATA_EXAMPLES, qov_err,
                                         "Failed to open atom names file", "#", "Bad atom name: line ignored", 50};
  Known.clear();
  return qov_data_read_rows(source, path, Names, &Nnames, &Names_capacity,
                            [](const qov_data_line &line, atom_name_row *r) {
                              return line.n_fields >= 3 && qov_data_name(line.field[0], r->residue, 4) &&
                                     qov_data_name(line.field[1], r->external, 4) &&
                                     qov_data_name(line.field[2], r->internal, 4);
                            });
}

static const char *find_row(const char *residue, const char *external)
{
  for (int i = 0; i < Nnames; i++)
    if (strcmp(Names[i].residue, residue) == 0 && strcmp(Names[i].external, external) == 0)
      return Names[i].internal;
  return nullptr;
}

const char *qov_internal_name(const char *residue, const char *name)
{
  static char result[5];
  if (Nnames == 0 && qov_data_try_due(&Lookup_load)) qov_open_names("");
  if (!residue) residue = "";
  if (!name) name = "";
  std::string key = std::string(residue) + '\n' + name;
  auto known = Known.find(key);
  if (known != Known.end()) {
    snprintf(result, sizeof result, "%s", known->second.c_str());
    return result;
  }

  char adjusted[16];
  snprintf(adjusted, sizeof adjusted, "%s", name);
  bool elm_first = false;
  if (isdigit((unsigned char)adjusted[0])) {
    size_t n = strlen(adjusted);
    char digit = adjusted[0];
    memmove(adjusted, adjusted + 1, n - 1);
    adjusted[n - 1] = digit;
  } else if (adjusted[0] == ' ') {
    memmove(adjusted, adjusted + 1, strlen(adjusted));
    char bare[8];
    size_t k = 0;
    for (const char *c = residue; *c && k < sizeof bare - 1; c++)
      if (*c != ' ') bare[k++] = *c;
    bare[k] = '\0';
    elm_first = strcmp(adjusted, bare) == 0;
  } else {
    elm_first = true;
  }

  const char *found = elm_first ? find_row("elm", adjusted) : nullptr;
  if (!found) found = find_row(residue, adjusted);
  snprintf(result, sizeof result, "%.4s", found ? found : adjusted);
  if (Nnames > 0) Known.emplace(key, result);
  return result;
}
