// GRID probe table read from grid_data.dat ('#' and '!' start comments): rows of four names and a
// value, kept on the guarded heap for the run; a lookup that finds it empty loads it. Also the
// fixed names of the three probes and their opposites.
#include "molecules/qov_grid_data.h"

#include <cstring>

#include "molecules/qov_data_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

struct qov_grid_row {
  char name[4][6];   // atom, GRID atom kind (listed only), residue, probe
  float value;       // listed only
};

static qov_grid_row *Rows;
static int Nrows, Rows_capacity;

int qov_open_grid_data(const char *path)
{
  static const qov_data_source source = {"grid_data.dat", QOV_DATA_PLAIN, qov_msg,
                                         "Failed to open grid data file", "#!", "Bad grid line ignored", 500};
  return qov_data_read_rows(source, path, Rows, &Nrows, &Rows_capacity, [](const qov_data_line &line, qov_grid_row *r) {
    bool ok = line.n_fields >= 5 && qov_data_float(line.field[4], &r->value);
    for (int i = 0; ok && i < 4; i++) ok = qov_data_name(line.field[i], r->name[i], 5);
    return ok;
  });
}

int qov_grid_data(const char *residue, const char *atom, const char *probe)
{
  if (Nrows == 0) qov_open_grid_data("");
  if (!residue || !atom || !probe) return 0;
  for (int i = 0; i < Nrows; i++) {
    const qov_grid_row &r = Rows[i];
    if (strcmp(r.name[0], atom) == 0 && strcmp(r.name[2], residue) == 0 && strcmp(r.name[3], probe) == 0)
      return 1;
  }
  return 0;
}

void qov_grid_test(void)
{
  if (Nrows == 0) qov_open_grid_data("");
  for (int i = 0; i < Nrows; i++) {
    const qov_grid_row &r = Rows[i];
    qov_msg("%6d %s %s %s %s %.3f\n", i, r.name[0], r.name[1], r.name[2], r.name[3], r.value);
  }
}

const char *probe_num_to_name(int n)
{
  switch (n) {
    case QOV_PROBE_DRY: return "DRY";
    case QOV_PROBE_N3: return "N3+";
    case QOV_PROBE_O: return "O::";
    default: return "";
  }
}

const char *probe_name_to_opposite(const char *name)
{
  if (!name) return "";
  if (strcmp(name, "DRY") == 0) return "DRY";
  if (strcmp(name, "N3+") == 0) return "O::";
  if (strcmp(name, "O::") == 0) return "N3+";
  return "";
}
