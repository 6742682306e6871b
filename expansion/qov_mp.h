// Multiple-precision arithmetic on GMP mpf numbers: the default precision, an exact prime-exponent
// accumulator for ratios of factorials (arguments up to 170), arrays of mpf and mpq numbers, and
// Clebsch-Gordan coefficients in multiple precision.
//
// An mpf number keeps the precision in force when it was initialised; assignment rounds to it.
// Code that needs a precision sets it with mp_bits (or qov_mp_precision) and restores the value
// it got back on every return.
#pragma once

#include <gmp.h>

// Default precision: sets `bits` (256 when bits < 1), returns the previous setting.
int mp_bits(int bits);
void init_mp();
const char *mp_version();

// Sets a precision for the life of the object and restores the previous one on every return.
struct qov_mp_precision {
  int saved;
  explicit qov_mp_precision(int bits) : saved(mp_bits(bits)) {}
  ~qov_mp_precision() { mp_bits(saved); }
  qov_mp_precision(const qov_mp_precision &) = delete;
  qov_mp_precision &operator=(const qov_mp_precision &) = delete;
};

// Accumulator: a count of +1 puts the factor into the numerator, -1 into the denominator.
void mp_fac(int count, int n);           // n!
void mp_fall(int sign, int n, int k);    // n (n-1) ... (n-k+1)
void mp_rise(int sign, int n, int k);    // n (n+1) ... (n+k-1)
void mp_rise2(int count, int n);         // (1/2)_n
void mp_pow(int count, int b, int p);    // b^p
void mpf_ans(mpf_t result);              // evaluate into result (its own precision) and clear
void mpq_ans(mpq_t result);              // evaluate exactly and clear

// Arrays of n numbers, each initialised to 0 (mpf numbers at the default precision of the moment).
// Never null: when the heap cannot give one (after its message) qov_heap_exhausted is thrown, which
// ends the step at the job boundary (runtime/qov_job_guard.h), since no kernel can go on without it.
mpf_t *qov_mp_get(int n);
void qov_mp_free(mpf_t *array, int n);
void qov_mp_zero(mpf_t *array, int n);
mpq_t *qov_mq_get(int n);
void qov_mq_free(mpq_t *array, int n);
void qov_mq_zero(mpq_t *array, int n);

// Clebsch-Gordan <j1 m1 j2 m2 | j m> into result (0 unless the triangle and m rules hold), and
// out[k] = <j1 k j2 -k | j 0> for k = 0..min(j1, j2).
void mp_wcc(int j1, int j2, int j, int m1, int m2, int m, mpf_t result);
void mp_wcc_all(int j1, int j2, int j, mpf_t *out);
double wcc_mp(int j1, int j2, int j, int m1, int m2, int m);
