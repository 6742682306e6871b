// The factorial products of Racah's formula for the Clebsch-Gordan coefficient <j1 m1 j2 m2 | j m>,
// fed to a factorial accumulator (sp_fac in double precision, mp_fac in multiple precision: count 1
// multiplies by n!, -1 divides), so that both precisions build the same products:
//   <j1 m1 j2 m2 | j m> = sqrt((2j+1) P) sum_z (-1)^(j2+m2+z) T(z)
// with the prefactor P of racah_prefactor and the terms T(z) of racah_term for z in racah_range.
// With m1 = m2 = 0 and J = j1+j2+j even, g = J/2, the sum has one term:
//   <j1 0 j2 0 | j 0> = (-1)^(g-j) sqrt((2j+1) P0) T0, from racah_zero_prefactor and racah_zero_term.
#ifndef QOV_RACAH_H
#define QOV_RACAH_H

#include <algorithm>

// 1 when <j1 m1 j2 m2 | j m> may be non-zero: j1, j2 >= 0, the triangle, |m| within each j, m = m1 + m2.
inline int racah_allowed(int j1, int j2, int j, int m1, int m2, int m)
{
  int d = j1 > j2 ? j1 - j2 : j2 - j1;
  return j1 >= 0 && j2 >= 0 && j >= d && j <= j1 + j2 && m1 >= -j1 && m1 <= j1 && m2 >= -j2 && m2 <= j2 &&
         m >= -j && m <= j && m == m1 + m2;
}

template <typename Fac>
inline void racah_prefactor(Fac fac, int j1, int j2, int j, int m1, int m2, int m)
{
  fac(1, j1 + j - j2);
  fac(1, j2 + j - j1);
  fac(1, j1 + j2 - j);
  fac(1, j + m);
  fac(1, j - m);
  fac(-1, j1 + j2 + j + 1);
  fac(-1, j1 + m1);
  fac(-1, j1 - m1);
  fac(-1, j2 + m2);
  fac(-1, j2 - m2);
}

// The z of the sum: from *z0 to *z1 (empty when *z1 < *z0).
inline void racah_range(int j1, int j2, int j, int m1, int m, int *z0, int *z1)
{
  *z0 = std::max({0, j2 - j1 + m, m1 - j1});
  *z1 = std::min({j - j1 + j2, j + m, j2 + j + m1});
}

template <typename Fac>
inline void racah_term(Fac fac, int j1, int j2, int j, int m1, int m, int z)
{
  fac(1, j2 + j + m1 - z);
  fac(1, j1 - m1 + z);
  fac(-1, z);
  fac(-1, j - j1 + j2 - z);
  fac(-1, j + m - z);
  fac(-1, j1 - j2 - m + z);
}

template <typename Fac>
inline void racah_zero_prefactor(Fac fac, int j1, int j2, int j)
{
  int J = j1 + j2 + j;
  fac(1, J - 2 * j1);
  fac(1, J - 2 * j2);
  fac(1, J - 2 * j);
  fac(-1, J + 1);
}

template <typename Fac>
inline void racah_zero_term(Fac fac, int j1, int j2, int j)
{
  int g = (j1 + j2 + j) / 2;
  fac(1, g);
  fac(-1, g - j1);
  fac(-1, g - j2);
  fac(-1, g - j);
}

#endif
