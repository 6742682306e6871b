// Hydrogen-bond tables read from hbond_data.dat: two arrays of 100 cells (C and D, kcal values
// times 4.184), cell 10 d + a - 11 for donor type d and acceptor type a. Absent until loaded and
// after a failed load (the next lookup retries); held on the guarded heap until released.
#include "molecules/qov_hbdat.h"

#include "molecules/qov_data_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

enum { HB_CELLS = 100 };

static float *Hb_c, *Hb_d;

void qov_close_hbond_data(void)
{
  if (Hb_c) qov_vm_free(Hb_c);
  if (Hb_d) qov_vm_free(Hb_d);
  Hb_c = Hb_d = nullptr;
}

int qov_open_hbond_data(const char *path)
{
  qov_close_hbond_data();
  qov_file *f = qov_data_open_table(path, "hbond_data.dat", QOV_DATA_PLAIN, qov_err,
                                    "Failed to open hbond data file");
  if (!f) return 0;
  Hb_c = (float *)qov_vm_get_0(HB_CELLS * sizeof(float));
  Hb_d = (float *)qov_vm_get_0(HB_CELLS * sizeof(float));
  if (!Hb_c || !Hb_d) {
    qov_close_hbond_data();
    qov_fclose(f);
    return 0;
  }
  int pairs = 0;
  qov_data_line line;
  while (qov_data_next(f, QOV_DATA_LINE, "#", &line) > 0) {
    int d, a;
    float c, dd;
    if (line.n_fields < 4 || !qov_data_int(line.field[0], &d) || !qov_data_int(line.field[1], &a) ||
        !qov_data_float(line.field[2], &c) || !qov_data_float(line.field[3], &dd)) {
      qov_msg("Bad hbond type: line ignored: %s\n", line.text);
      continue;
    }
    long cell = 10L * d + a - 11;
    if (cell < 0 || cell >= HB_CELLS) {
      qov_msg("Bad hbond code number, line ignored: %s\n", line.text);
      continue;
    }
    Hb_c[cell] = c * 4.184f;
    Hb_d[cell] = dd * 4.184f;
    pairs++;
  }
  qov_fclose(f);
  return pairs;
}

int qov_hbond_data(int d, int a, double *c, double *dd)
{
  if (!Hb_c) qov_open_hbond_data("");
  long cell = 10L * d + a - 11;
  if (Hb_c && cell >= 0 && cell < HB_CELLS && Hb_c[cell] != 0.0f && Hb_d[cell] != 0.0f) {
    if (c) *c = Hb_c[cell];
    if (dd) *dd = Hb_d[cell];
    return 1;
  }
  if (c) *c = 0.0;
  if (dd) *dd = 0.0;
  return 0;
}
