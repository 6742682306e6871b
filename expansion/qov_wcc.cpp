// Clebsch-Gordan coefficients and 3j symbols in double precision: Racah's sum with the double
// prime-exponent accumulator, the square roots taken at the end, and the two-step ladder
// recurrences in m for the coefficients <j1 m j2 -m | j 0>. No state of its own (it uses the
// factorial accumulator and square-root table of their modules).
#include "expansion/qov_wcc.h"

#include <cmath>

#include "expansion/qov_fac.h"
#include "expansion/qov_mp.h"
#include "expansion/qov_racah.h"
#include "expansion/qov_special.h"

double wcc(int j1, int j2, int j, int m1, int m2, int m)
{
  if (!racah_allowed(j1, j2, j, m1, m2, m)) return 0.0;
  if (m1 == 0 && m2 == 0) {
    int J = j1 + j2 + j;
    if (J % 2 != 0) return 0.0;
    int g = J / 2;
    racah_zero_prefactor(sp_fac, j1, j2, j);
    double prefactor = hsqrt(sp_ans());
    racah_zero_term(sp_fac, j1, j2, j);
    double value = prefactor * sp_ans() * hsqrtn(2 * j + 1);
    return (g - j) % 2 != 0 ? -value : value;
  }
  racah_prefactor(sp_fac, j1, j2, j, m1, m2, m);
  double prefactor = hsqrt(sp_ans());
  double sum = 0.0;
  int z0, z1;
  racah_range(j1, j2, j, m1, m, &z0, &z1);
  for (int z = z0; z <= z1; z++) {
    racah_term(sp_fac, j1, j2, j, m1, m, z);
    double term = sp_ans();
    sum += (j2 + m2 + z) % 2 != 0 ? -term : term;
  }
  return prefactor * sum * hsqrtn(2 * j + 1);
}

void wcc_all(int j1, int j2, int j, double *out)
{
  int top = j1 < j2 ? j1 : j2;
  for (int k = 0; k <= top; k++) out[k] = wcc_mp(j1, j2, j, k, -k, 0);
}

// sqrt(j(j+1) - a b)
static double ladder(int j, int a, int b) { return std::sqrt((double)j * (j + 1) - (double)a * b); }

// With c0[m] = <j1 m j2 -m | j 0> and c1[m] = <j1 m-1 j2 -m | j -1>:
//   sqrt(j(j+1)) c0[m] = ladder(j1, m, m-1) c1[m] + ladder(j2, m, m+1) c1[m+1]   (J+ on |j -1>)
//   sqrt(j(j+1)) c1[m+1] = ladder(j1, m, m+1) c0[m+1] + ladder(j2, m, m+1) c0[m]  (J- on |j 0>)
void wcc_up(int j1, int j2, int j, int m0, int m1, double *out)
{
  if (m1 < m0) return;
  out[m0] = wcc(j1, j2, j, m0, -m0, 0);
  double c1 = wcc(j1, j2, j, m0 - 1, -m0, -1);
  double jj = std::sqrt((double)j * (j + 1));
  for (int m = m0; m < m1; m++) {
    double next_c1 = (jj * out[m] - ladder(j1, m, m - 1) * c1) / ladder(j2, m, m + 1);
    out[m + 1] = (jj * next_c1 - ladder(j2, m, m + 1) * out[m]) / ladder(j1, m, m + 1);
    c1 = next_c1;
  }
}

// With c0[m] as above and c2[m] = <j1 m+1 j2 -m | j 1>:
//   sqrt(j(j+1)) c0[m] = ladder(j1, m, m+1) c2[m] + ladder(j2, m, m-1) c2[m-1]   (J- on |j 1>)
//   sqrt(j(j+1)) c2[m-1] = ladder(j1, m, m-1) c0[m-1] + ladder(j2, m, m-1) c0[m]  (J+ on |j 0>)
void wcc_down(int j1, int j2, int j, int m0, int m1, double *out)
{
  if (m1 < m0) return;
  out[m1] = wcc(j1, j2, j, m1, -m1, 0);
  double c2 = wcc(j1, j2, j, m1 + 1, -m1, 1);
  double jj = std::sqrt((double)j * (j + 1));
  for (int m = m1; m > m0; m--) {
    double next_c2 = (jj * out[m] - ladder(j1, m, m + 1) * c2) / ladder(j2, m, m - 1);
    out[m - 1] = (jj * next_c2 - ladder(j2, m, m - 1) * out[m]) / ladder(j1, m, m - 1);
    c2 = next_c2;
  }
}

double w3j(int j1, int j2, int j3, int m1, int m2, int m3)
{
  double value = wcc(j1, j2, j3, m1, m2, -m3) / std::sqrt(2.0 * j3 + 1.0);
  return (j1 - j2 - m3) % 2 != 0 ? -value : value;
}
