// Clebsch-Gordan coefficients in multiple precision against exact values: the square of each
// coefficient is a rational number, computed here in GMP rationals from the textbook form of
// Racah's formula (a different arrangement of the factorials from the one the program sums), and
// its sign is the sign of the exact sum (exact zeros included). Every coefficient with j1, j2 <= 10 is checked.
#include <gtest/gtest.h>

#include <gmp.h>

#include <cstdlib>

#include "expansion/qov_mp.h"

namespace {

struct exact_cg {
  mpq_t square;  // the coefficient squared
  int sign;      // -1, 0 or 1
};

// n! for n <= 41, made once.
const mpz_t &factorial(int n)
{
  static mpz_t table[42];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 42; i++) {
      mpz_init(table[i]);
      mpz_fac_ui(table[i], (unsigned long)i);
    }
    made = true;
  }
  return table[n];
}

void times_factorial(mpz_t z, int n, int power)
{
  for (int i = 0; i < power; i++) mpz_mul(z, z, factorial(n));
}

// <j1 m1 j2 m2 | j m> with m = m1 + m2, inside the triangle:
//   sqrt[(2j+1) (j1+j2-j)! (j1-j2+j)! (-j1+j2+j)! / (j1+j2+j+1)!]
//   x sqrt[(j+m)! (j-m)! (j1-m1)! (j1+m1)! (j2-m2)! (j2+m2)!]
//   x sum over k of (-1)^k / [k! (j1+j2-j-k)! (j1-m1-k)! (j2+m2-k)! (j-j2+m1+k)! (j-j1-m2+k)!]
void exact(int j1, int j2, int j, int m1, int m2, exact_cg &out)
{
  const int m = m1 + m2;
  mpz_t num, den;
  mpz_inits(num, den, nullptr);
  mpz_set_ui(num, (unsigned long)(2 * j + 1));
  mpz_set_ui(den, 1);
  times_factorial(num, j1 + j2 - j, 1);
  times_factorial(num, j1 - j2 + j, 1);
  times_factorial(num, -j1 + j2 + j, 1);
  times_factorial(den, j1 + j2 + j + 1, 1);
  for (int f : {j + m, j - m, j1 - m1, j1 + m1, j2 - m2, j2 + m2}) times_factorial(num, f, 1);
  mpq_t a, sum, term;
  mpq_inits(a, sum, term, nullptr);
  mpq_set_num(a, num);
  mpq_set_den(a, den);
  mpq_canonicalize(a);
  for (int k = 0; k <= j1 + j2 - j; k++) {
    const int f[6] = {k, j1 + j2 - j - k, j1 - m1 - k, j2 + m2 - k, j - j2 + m1 + k, j - j1 - m2 + k};
    bool inside = true;
    for (int v : f) inside = inside && v >= 0;
    if (!inside) continue;
    mpz_set_ui(den, 1);
    for (int v : f) times_factorial(den, v, 1);
    mpq_set_si(term, k % 2 ? -1 : 1, 1);
    mpq_set_den(term, den);  // 1/den is canonical already
    mpq_add(sum, sum, term);
  }
  out.sign = mpq_sgn(sum);
  mpq_mul(sum, sum, sum);
  mpq_mul(out.square, a, sum);
  mpq_clears(a, sum, term, nullptr);
  mpz_clears(num, den, nullptr);
}

}  // namespace

TEST(ClebschGordanExact, EveryCoefficientUpToTenMatchesExactRationals)
{
  qov_mp_precision precision(256);
  mpf_t got, got_square, want, diff;
  mpf_inits(got, got_square, want, diff, nullptr);
  exact_cg e;
  mpq_init(e.square);
  int checked = 0, worst_bits = 1000;
  for (int j1 = 0; j1 <= 10; j1++)
    for (int j2 = 0; j2 <= 10; j2++)
      for (int j = std::abs(j1 - j2); j <= j1 + j2; j++)
        for (int m1 = -j1; m1 <= j1; m1++)
          for (int m2 = -j2; m2 <= j2; m2++) {
            const int m = m1 + m2;
            if (std::abs(m) > j) continue;
            exact(j1, j2, j, m1, m2, e);
            mp_wcc(j1, j2, j, m1, m2, m, got);
            // An exact zero (a cancelling sum) comes out as a rounding residue of either sign.
            if (e.sign != 0) {
              ASSERT_EQ(mpf_sgn(got), e.sign) << j1 << " " << m1 << " " << j2 << " " << m2 << " | " << j;
            }
            mpf_mul(got_square, got, got);
            mpf_set_q(want, e.square);
            mpf_sub(diff, got_square, want);
            mpf_abs(diff, diff);
            // |difference| <= 2^-200 (the coefficients are at most 1 in magnitude).
            long exponent = 0;
            double mantissa = mpf_get_d_2exp(&exponent, diff);
            int bits = mantissa == 0.0 ? 1000 : (int)-exponent;
            if (bits < worst_bits) worst_bits = bits;
            ASSERT_GE(bits, 200) << j1 << " " << m1 << " " << j2 << " " << m2 << " | " << j;
            checked++;
          }
  EXPECT_GT(checked, 100000);
  EXPECT_GE(worst_bits, 200);
  mpq_clear(e.square);
  mpf_clears(got, got_square, want, diff, nullptr);
}
