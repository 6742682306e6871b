// Residue type lists read from residue_types.dat: amino acids (kind AA) and nucleotides (kinds
// DNA and RNA), each a name and a one-letter code. The lists live on the guarded heap for the run;
// the first lookup loads them once, whatever the outcome, and qov_open_residue_data replaces them.
#include "molecules/qov_residues.h"

#include <cstring>

#include "molecules/qov_data_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// Turns residue names into one-letter codes through two growable lists, one for amino acids and
// one for nucleotides. The loader empties both and sorts the rows of the data file into them by
// kind. The queries share one linear search, which triggers that load on first use, and the yes/no
// tests and the short code build on the 0 it gives for an unknown name.
struct residue_code {
  char name[4];
  char code;
};

struct residue_list {
  residue_code *rows;
  int count, capacity;
};

static residue_list Amino, Nucleic;
static int Loaded;

static void release_list(residue_list *list)
{
  if (list->rows) qov_vm_free(list->rows);
  *list = residue_list{};
}

static void add_code(residue_list *list, const char *name, char code)
{
  if (!qov_data_grow(list->rows, list->count, &list->capacity, 50)) return;
  residue_code &r = list->rows[list->count++];
  snprintf(r.name, sizeof r.name, "%s", name);
  r.code = code;
}

int qov_open_residue_data(const char *path)
{
  // Set before the file is opened, so the early return on failure also counts as a load and later
  // lookups do not repeat the warning.
  Loaded = 1;
  release_list(&Amino);
  release_list(&Nucleic);
  qov_file *f = qov_data_open_table(path, "residue_types.dat", QOV_DATA_PLAIN, qov_wrn,
                                    "Failed to open residue type file");
  if (!f) return 0;
  int rows = 0;
  qov_data_line line;
  while (qov_data_next(f, QOV_DATA_LINE, "#", &line) > 0) {
    char kind[8], residue[4], code[2];
    bool ok = line.n_fields >= 3 && qov_data_name(line.field[0], kind, 7) &&
              qov_data_name(line.field[1], residue, 3);
    if (ok) {
      code[0] = line.field[2][0];
      code[1] = '\0';
    }
    // UNK rows are passed over before the kind tests, so they are neither reported as bad nor
    // counted in the result.
    if (ok && strcmp(kind, "UNK") == 0) continue;
    if (ok && strcmp(kind, "AA") == 0)
      add_code(&Amino, residue, code[0]);
    else if (ok && (strcmp(kind, "DNA") == 0 || strcmp(kind, "RNA") == 0))
      add_code(&Nucleic, residue, code[0]);
    else {
      qov_msg("Bad residue type: line ignored: %s\n", line.text);
      continue;
    }
    rows++;
  }
  qov_fclose(f);
  return rows;
}

// Takes the list by reference because the load inside fills that same static object. With
// duplicate names the earliest row wins.
static char lookup(const residue_list &list, const char *name)
{
  if (!Loaded) qov_open_residue_data("");
  if (!name) return 0;
  for (int i = 0; i < list.count; i++)
    if (strcmp(list.rows[i].name, name) == 0) return list.rows[i].code;
  return 0;
}

char qov_aa_code(const char *name) { return lookup(Amino, name); }
char qov_dna_code(const char *name) { return lookup(Nucleic, name); }

static int is_residue(char code) { return code != 0 && code != 'X' && code != '-'; }

int qov_is_aa(const char *name) { return is_residue(qov_aa_code(name)); }
int qov_is_dna(const char *name) { return is_residue(qov_dna_code(name)); }

char qov_short_code(const char *name)
{
  // The amino acids are asked first, so a name held in both lists gets its amino-acid code.
  char code = qov_aa_code(name);
  if (!code) code = qov_dna_code(name);
  return code ? code : 'X';
}
