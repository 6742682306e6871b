// Multiple-precision arithmetic on GMP mpf numbers: control of the default precision, the
// module's own prime-exponent accumulator (exact ratios of factorials up to 170, kept as exponents
// of primes and evaluated into an mpf or an mpq), arrays of mpf/mpq numbers on the accounted heap, and Clebsch-Gordan
// coefficients by exact factorial ratios. State: the precision last set and the accumulator with
// its prime table, per process, owned by this module.
#include "expansion/qov_mp.h"

#include <cstdio>

#include "expansion/qov_racah.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// Keeps a ratio of factorials as exponents of primes, so that multiplying and dividing become
// integer additions. The entry calls such as mp_fac add to factors and raise n_top; mpf_ans or
// mpq_ans turns the exponents into a number and clears both. There is one accumulator per process,
// so each product must be evaluated before the next begins, and concurrent callers would mix their
// factors. mp_wcc keeps this order: the prefactor first, then one term of the sum at a time.
enum { MP_TOP = 512, MP_ARG_TOP = 170 };

static const int dbits = 256;  // the fallback precision
static int nbits = 256;        // the precision last set

static int factors[MP_TOP + 1];
static int primes[MP_TOP];
static int least_factor[MP_TOP + 1];  // smallest prime factor of each entry
static int np1 = 0, np2 = 0, n_top = 0;
static bool mp_ready = false;
// Exponent of primes[i] in n!, for n <= 170 (the 39 primes up to 170): a factorial goes into the
// accumulator as prime powers at once, so evaluation needs no reduction of composite entries.
enum { FAC_PRIMES = 39 };
// A byte is enough: the largest exponent, that of 2 in 170!, is 85 + 42 + 21 + 10 + 5 + 2 + 1 =
// 166.
static unsigned char fac_exponent[MP_ARG_TOP + 1][FAC_PRIMES];

int mp_bits(int bits)
{
  int previous = nbits > 0 ? nbits : dbits;
  if (bits < 1) bits = dbits;
  mpf_set_default_prec((mp_bitcnt_t)bits);
  nbits = bits;
  return previous;
}

static void build_primes(void)
{
  np2 = 0;
  for (int n = 2; n <= MP_TOP; n++) {
    least_factor[n] = n;
    // The primes found so far suffice, since a composite n has a prime factor no larger than its
    // square root: 91 stops at 7.
    for (int i = 0; i < np2 && primes[i] * primes[i] <= n; i++)
      if (n % primes[i] == 0) {
        least_factor[n] = primes[i];
        break;
      }
    if (least_factor[n] == n) primes[np2++] = n;
  }
  np1 = 0;
  while (np1 < np2 && primes[np1] < 257) np1++;
  for (int n = 0; n <= MP_ARG_TOP; n++)
    for (int i = 0; i < FAC_PRIMES; i++) {
      int e = 0;
      for (int q = n / primes[i]; q > 0; q /= primes[i]) e += q;  // Legendre's formula
      fac_exponent[n][i] = (unsigned char)e;
    }
  for (int i = 0; i <= MP_TOP; i++) factors[i] = 0;
  n_top = 0;
  mp_ready = true;
}

void init_mp()
{
  // Repeated on each call, so that a default set elsewhere through GMP gives way to nbits.
  mp_bits(nbits);
  if (!mp_ready) build_primes();
}

const char *mp_version()
{
  static char text[32];
  snprintf(text, sizeof text, "%d.%d.%d", __GNU_MP_VERSION, __GNU_MP_VERSION_MINOR,
           __GNU_MP_VERSION_PATCHLEVEL);
  return text;
}

static void raise_top(int n)
{
  // The evaluators scan primes up to n_top, so an exponent above it would stay behind and leak
  // into a later product.
  if (n > n_top) n_top = n;
}

// Adds count times the prime factors of j (2 <= j <= 512).
static void add_integer(int j, int count)
{
  while (j > 1) {
    int p = least_factor[j];
    factors[p] += count;
    j /= p;
  }
}

void mp_fac(int count, int n)
{
  init_mp();
  // A rejected argument leaves the pending product as it was, without this factor.
  if (n < 0 || n > MP_ARG_TOP) {
    qov_err("Factorial out of range in mp_fac: %d\n", n);
    return;
  }
  for (int i = 0; i < FAC_PRIMES && primes[i] <= n; i++) factors[primes[i]] += count * fac_exponent[n][i];
  raise_top(n);
}

void mp_fall(int sign, int n, int k)
{
  init_mp();
  if (n - k + 1 < 0 || n > MP_ARG_TOP) {
    qov_err("Factorial out of range in mp_fall: %d,%d\n", n, k);
    return;
  }
  if (k <= 0) return;
  if (n - k + 1 == 0) {
    qov_err("Factorial out of range in mp_fall: %d,%d\n", n, k);  // a zero factor
    return;
  }
  for (int i = n - k + 1; i <= n; i++)
    if (i >= 2) add_integer(i, sign);
  raise_top(n);
}

void mp_rise(int sign, int n, int k)
{
  init_mp();
  if (n < 0 || n + k - 1 > MP_ARG_TOP) {
    qov_err("Factorial out of range in mp_rise: %d,%d\n", n, k);
    return;
  }
  if (k <= 0) return;
  if (n == 0) {
    qov_err("Factorial out of range in mp_rise: %d,%d\n", n, k);  // a zero factor
    return;
  }
  for (int i = n; i <= n + k - 1; i++)
    if (i >= 2) add_integer(i, sign);
  raise_top(n + k - 1);
}

void mp_rise2(int count, int n)
{
  init_mp();
  if (n < 0 || 2 * n - 1 > MP_ARG_TOP) {
    qov_err("Factorial out of range in mp_rise2: %d\n", n);
    return;
  }
  // (1/2)_n = 1 3 5 ... (2n-1) / 2^n
  for (int i = 3; i <= 2 * n - 1; i += 2) add_integer(i, count);
  factors[2] -= count * n;
  raise_top(n > 0 ? 2 * n - 1 : 0);
  // For n = 1 the line above gives a top of 1, yet the exponent -1 sits at prime 2 and must be
  // scanned.
  raise_top(2);
}

void mp_pow(int count, int b, int p)
{
  init_mp();
  if (b < 0 || b > MP_ARG_TOP) {
    qov_err("Power out of range in mp_pow: %d\n", b);
    return;
  }
  if (b < 2) return;
  add_integer(b, count * p);
  raise_top(b);
}

// Multiplies x by p^e exactly in word-sized chunks.
static void mul_power(mpf_t x, unsigned long p, int e)
{
  unsigned long chunk = 1;
  for (int i = 0; i < e; i++) {
    // Comparing against the quotient avoids overflow and keeps chunk at or below 2^31, which fits
    // a 32-bit unsigned long; for p = 3 it is flushed at 3^19.
    if (chunk > (1UL << 31) / p) {
      mpf_mul_ui(x, x, chunk);
      chunk = 1;
    }
    chunk *= p;
  }
  if (chunk > 1) mpf_mul_ui(x, x, chunk);
}

void mpf_ans(mpf_t result)
{
  init_mp();
  mpf_t num, den;
  mpf_init_set_ui(num, 1);
  mpf_init_set_ui(den, 1);
  for (int i = 0; i < np2 && primes[i] <= n_top; i++) {
    int p = primes[i], e = factors[p];
    factors[p] = 0;
    if (e > 0) mul_power(num, (unsigned long)p, e);
    else if (e < 0) mul_power(den, (unsigned long)p, -e);
  }
  mpf_div(result, num, den);
  mpf_clear(num);
  mpf_clear(den);
  n_top = 0;
}

void mpq_ans(mpq_t result)
{
  init_mp();
  mpz_t num, den, power;
  mpz_init_set_ui(num, 1);
  mpz_init_set_ui(den, 1);
  mpz_init(power);
  for (int i = 0; i < np2 && primes[i] <= n_top; i++) {
    int p = primes[i], e = factors[p];
    factors[p] = 0;
    if (e == 0) continue;
    mpz_ui_pow_ui(power, (unsigned long)p, (unsigned long)(e > 0 ? e : -e));
    mpz_mul(e > 0 ? num : den, e > 0 ? num : den, power);
  }
  mpq_t q_den;
  mpq_init(q_den);
  mpq_set_z(result, num);
  mpq_set_z(q_den, den);
  // Each prime went to one side, so num and den share no factor, and den is at least 1.
  mpq_div(result, result, q_den);
  mpq_clear(q_den);
  mpz_clear(num);
  mpz_clear(den);
  mpz_clear(power);
  n_top = 0;
}

mpf_t *qov_mp_get(int n)
{
  int size = n > 0 ? n : 0;
  // An empty array still requests one byte, so the caller gets a block it can hand to qov_mp_free.
  mpf_t *a = static_cast<mpf_t *>(qov_vm_get_0(size > 0 ? size * (int)sizeof(mpf_t) : 1));
  if (!a) throw qov_heap_exhausted();
  for (int i = 0; i < size; i++) mpf_init_set_ui(a[i], 0);
  return a;
}

void qov_mp_free(mpf_t *array, int n)
{
  if (!array) return;
  // n must be the count given to qov_mp_get: each number owns storage that has to go before the
  // block holding it.
  for (int i = 0; i < n; i++) mpf_clear(array[i]);
  qov_vm_free(array);
}

void qov_mp_zero(mpf_t *array, int n)
{
  for (int i = 0; i < n; i++) mpf_set_ui(array[i], 0);
}

mpq_t *qov_mq_get(int n)
{
  int size = n > 0 ? n : 0;
  mpq_t *a = static_cast<mpq_t *>(qov_vm_get_0(size > 0 ? size * (int)sizeof(mpq_t) : 1));
  if (!a) throw qov_heap_exhausted();
  for (int i = 0; i < size; i++) mpq_init(a[i]);
  return a;
}

void qov_mq_free(mpq_t *array, int n)
{
  if (!array) return;
  for (int i = 0; i < n; i++) mpq_clear(array[i]);
  qov_vm_free(array);
}

void qov_mq_zero(mpq_t *array, int n)
{
  for (int i = 0; i < n; i++) mpq_set_ui(array[i], 0, 1);
}

// ---- Clebsch-Gordan coefficients ----------------------------------------------------------------

void mp_wcc(int j1, int j2, int j, int m1, int m2, int m, mpf_t result)
{
  // Set first, so that forbidden couplings and an odd J return 0. The largest factorial below is
  // (j1 + j2 + j + 1)!, so j1 + j2 + j may be at most 169.
  mpf_set_ui(result, 0);
  if (!racah_allowed(j1, j2, j, m1, m2, m)) return;
  mpf_t prefactor, term, sum;
  mpf_init(prefactor);
  mpf_init(term);
  // mpf_init also sets the value to 0, from which the sum over z starts.
  mpf_init(sum);
  if (m1 == 0 && m2 == 0) {
    int J = j1 + j2 + j;
    if (J % 2 == 0) {
      int g = J / 2;
      // For j1 = j2 = 1, j = 0 the prefactor is 2!/3! = 1/3, the term is 1 and g - j = 1 is odd,
      // giving -1/sqrt(3).
      racah_zero_prefactor(mp_fac, j1, j2, j);
      mpf_ans(prefactor);
      mpf_mul_ui(prefactor, prefactor, (unsigned long)(2 * j + 1));
      mpf_sqrt(prefactor, prefactor);
      racah_zero_term(mp_fac, j1, j2, j);
      mpf_ans(term);
      mpf_mul(result, prefactor, term);
      if ((g - j) % 2 != 0) mpf_neg(result, result);
    }
  } else {
    racah_prefactor(mp_fac, j1, j2, j, m1, m2, m);
    mpf_ans(prefactor);
    mpf_mul_ui(prefactor, prefactor, (unsigned long)(2 * j + 1));
    mpf_sqrt(prefactor, prefactor);
    int z0, z1;
    racah_range(j1, j2, j, m1, m, &z0, &z1);
    for (int z = z0; z <= z1; z++) {
      racah_term(mp_fac, j1, j2, j, m1, m, z);
      mpf_ans(term);
      // The terms are positive and alternate in sign, so leading digits cancel and the working
      // precision has to cover the loss. For j1 = j2 = 1, j = 0, m1 = 1, m2 = -1 the single term 2
      // times sqrt(1/12) gives 1/sqrt(3).
      if ((j2 + m2 + z) % 2 != 0) mpf_sub(sum, sum, term);
      else mpf_add(sum, sum, term);
    }
    mpf_mul(result, prefactor, sum);
  }
  mpf_clear(prefactor);
  mpf_clear(term);
  mpf_clear(sum);
}

void mp_wcc_all(int j1, int j2, int j, mpf_t *out)
{
  // Beyond the smaller of j1 and j2 the projection k would be out of range; out needs top + 1
  // initialised numbers.
  int top = j1 < j2 ? j1 : j2;
  for (int k = 0; k <= top; k++) mp_wcc(j1, j2, j, k, -k, 0, out[k]);
}

double wcc_mp(int j1, int j2, int j, int m1, int m2, int m)
{
  mpf_t x;
  mpf_init(x);
  mp_wcc(j1, j2, j, m1, m2, m, x);
  double value = mpf_get_d(x);
  mpf_clear(x);
  return value;
}
