// OPLS table read from opls_data.dat: one optional (sigma, epsilon) pair per code 0..99, epsilon
// converted from kcal/mol to kJ/mol. The table is absent until loaded (and again after a failed
// load, so the next lookup retries); it lives on the guarded heap until qov_close_opls_data.
#include "molecules/qov_opls.h"

#include "molecules/qov_data_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

struct opls_table {
  float sigma[QOV_OPLS_CODES];
  float epsilon[QOV_OPLS_CODES];
  unsigned char present[QOV_OPLS_CODES];
  int highest;   // highest code read, -1 when none
};

static opls_table *Opls;

void qov_close_opls_data(void)
{
  if (Opls) qov_vm_free(Opls);
  Opls = nullptr;
}

int qov_open_opls_data(const char *path)
{
  qov_close_opls_data();
  qov_file *f = qov_data_open_table(path, "opls_data.dat", QOV_DATA_PLAIN, qov_err,
                                    "Failed to open OPLS data file");
  if (!f) return 0;
  Opls = (opls_table *)qov_vm_get_0(sizeof(opls_table));
  if (!Opls) {
    qov_fclose(f);
    return 0;
  }
  Opls->highest = -1;
  int held = 0;
  qov_data_line line;
  while (qov_data_next(f, QOV_DATA_LINE, "#", &line) > 0) {
    int code;
    float sigma, epsilon;
    if (line.n_fields < 3 || !qov_data_int(line.field[0], &code) ||
        !qov_data_float(line.field[1], &sigma) || !qov_data_float(line.field[2], &epsilon)) {
      qov_msg("Bad opls type: line ignored: %s\n", line.text);
      continue;
    }
    if (code < 0 || code >= QOV_OPLS_CODES) {
      qov_wrn("Bad OPLS code number, line ignored: %s\n", line.text);
      continue;
    }
    if (!Opls->present[code]) held++;
    Opls->sigma[code] = sigma;
    Opls->epsilon[code] = epsilon * 4.184f;
    Opls->present[code] = 1;
    if (code > Opls->highest) Opls->highest = code;
  }
  qov_fclose(f);
  return held;
}

int qov_opls_data(int code, double *sigma, double *epsilon)
{
  if (!Opls) qov_open_opls_data("");
  if (Opls && code >= 0 && code <= Opls->highest && Opls->present[code]) {
    if (sigma) *sigma = Opls->sigma[code];
    if (epsilon) *epsilon = Opls->epsilon[code];
    return 1;
  }
  if (sigma) *sigma = 0.0;
  if (epsilon) *epsilon = 0.0;
  return 0;
}
