// Multiple-precision arithmetic: the default precision and its restoration, the exact factorial
// accumulator against GMP's own integers, and the mpf/mpq arrays.
#include <gtest/gtest.h>

#include <gmp.h>

#include <string>

#include "expansion/qov_mp.h"
#include "tests/runtime/child_run.h"

// Exercises precision control, the factorial accumulator and the arrays against values known
// exactly. mp_bits and the scoped qov_mp_precision guard change GMP's default precision, which is
// shared state, so each change must be undone in reverse order. The accumulator is shared too:
// calls with sign 1 multiply the ratio and calls with -1 divide it, until mpq_ans or mpf_ans
// delivers it and starts afresh.
TEST(MpPrecision, SetsRestoresAndNumbersKeepTheirPrecision)
{
  // mp_bits returns the setting it replaces, so start keeps the value to restore at the end.
  int start = mp_bits(0);
  EXPECT_GE(mpf_get_default_prec(), 256u);
  EXPECT_EQ(mp_bits(160), 256) << "mp_bits(0) set the 256-bit fallback";
  EXPECT_EQ(mp_bits(start), 160);

  mpf_t *made_at_160;
  {
    qov_mp_precision p(160);
    // The checks are inequalities because GMP rounds a precision up to whole limbs: with 64-bit
    // limbs a request for 160 gives 192.
    EXPECT_LT(mpf_get_default_prec(), 256u);
    made_at_160 = qov_mp_get(3);
    {
      qov_mp_precision inner(512);
      EXPECT_GE(mpf_get_default_prec(), 512u);
    }
    EXPECT_LT(mpf_get_default_prec(), 256u) << "the inner guard restored 160 bits";
  }
  EXPECT_EQ(mp_bits(start), start) << "the outer guard restored the starting precision";
  mpf_t wide;
  {
    qov_mp_precision p(1024);
    mpf_init(wide);
    mpf_set_ui(wide, 1);
    mpf_div_ui(wide, wide, 3);
    // mpf_set keeps the precision of its destination, so the third is cut to the element's width
    // although the default is now 1024 bits.
    mpf_set(made_at_160[1], wide);  // rounds to the element's own precision
  }
  EXPECT_LT(mpf_get_prec(made_at_160[1]), 256u);
  EXPECT_GE(mpf_get_prec(wide), 1024u);
  // The result goes into wide, whose precision is large enough to hold the small remainder. It is
  // positive because GMP truncates, and it lies near or below 2^-160, about 7e-49, well under the
  // bound of 1e-45.
  mpf_sub(wide, wide, made_at_160[1]);
  EXPECT_NE(mpf_sgn(wide), 0) << "the 160-bit element holds a rounded third";
  EXPECT_LT(mpf_get_d(wide), 1e-45);
  EXPECT_EQ(mpf_sgn(made_at_160[0]), 0);
  qov_mp_zero(made_at_160, 3);
  EXPECT_EQ(mpf_sgn(made_at_160[1]), 0);
  EXPECT_LT(mpf_get_prec(made_at_160[1]), 256u) << "zeroing keeps the precision";
  mpf_clear(wide);
  qov_mp_free(made_at_160, 3);
  // Empty arrays and a null pointer must both be accepted by the release calls.
  qov_mp_free(qov_mp_get(0), 0);
  qov_mp_free(nullptr, 5);
  qov_mq_free(qov_mq_get(0), 0);
}

// The accumulator against exact integers built with GMP's own factorials and binomials.
TEST(MpAccumulator, RatiosOfFactorialsAreExact)
{
  struct Case {
    const char *label;
    void (*fill)();
    // Must be written in lowest terms: mpq_set_str does not reduce the fraction and mpq_equal
    // expects reduced operands.
    const char *exact;  // the ratio as a GMP rational text
  } cases[] = {
      {"20!/18!", [] { mp_fac(1, 20); mp_fac(-1, 18); }, "380"},
      {"C(64,32)", [] { mp_fac(1, 64); mp_fac(-1, 32); mp_fac(-1, 32); }, "1832624140942590534"},
      {"(1/2)_3", [] { mp_rise2(1, 3); }, "15/8"},
      {"3^4/2^10", [] { mp_pow(1, 3, 4); mp_pow(-1, 2, 10); }, "81/1024"},
      {"falling 10*9*8 / rising 4*5", [] { mp_fall(1, 10, 3); mp_rise(-1, 4, 2); }, "36"},
      {"170!/169!/85", [] { mp_fac(1, 170); mp_fac(-1, 169); mp_pow(-1, 85, 1); }, "2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    mpq_t got, want;
    mpq_init(got);
    mpq_init(want);
    mpq_set_str(want, c.exact, 10);
    c.fill();
    mpq_ans(got);
    EXPECT_TRUE(mpq_equal(got, want));
    mpf_t f, w;
    mpf_init2(f, 256);
    mpf_init2(w, 256);
    // Filled a second time because mpq_ans has already emptied the accumulator.
    c.fill();
    mpf_ans(f);
    mpf_set_q(w, want);
    // Every ratio in the table is an integer or has a power of two as denominator, such as 15/8 =
    // (1/2)(3/2)(5/2), so it is exact in binary and needs no tolerance.
    EXPECT_EQ(mpf_cmp(f, w), 0) << "exact integers give an exact quotient";
    mpf_clears(f, w, nullptr);
    mpq_clears(got, want, nullptr);
  }

  // 170!/(85! 85!) against mpz: the largest arguments the accumulator takes.
  mpz_t num, den;
  mpz_inits(num, den, nullptr);
  mpz_fac_ui(num, 170);
  mpz_fac_ui(den, 85);
  mpz_mul(den, den, den);
  mpq_t want, got;
  mpq_inits(want, got, nullptr);
  mpq_set_num(want, num);
  mpq_set_den(want, den);
  // Numerator and denominator were set separately and share factors, so they must be reduced
  // before mpq_equal.
  mpq_canonicalize(want);
  mp_fac(1, 170);
  mp_fac(-1, 85);
  mp_fac(-1, 85);
  mpq_ans(got);
  EXPECT_TRUE(mpq_equal(got, want));
  mpq_clears(want, got, nullptr);
  mpz_clears(num, den, nullptr);
}

TEST(MpAccumulator, OutOfRangeArgumentsAreReportedAndAddNothing)
{
  // The printed messages come back as text in r.out, where their order can be checked together
  // with the final value.
  child_result r = run_in_child([] {
    mp_fac(1, 5);
    mp_fac(1, 171);
    mp_fall(1, 171, 2);
    mp_rise(1, 170, 2);
    mp_rise2(1, 86);
    mp_pow(1, 171, 2);
    mp_fac(-1, -1);
    mpq_t q;
    mpq_init(q);
    // Only the first mp_fac(1, 5) may count, giving 120. The refused calls each pass 170: rising
    // from 170 by two factors reaches 171, and mp_rise2 with 86 factors ends at 171/2.
    mpq_ans(q);
    printf("|%s", mpq_get_str(nullptr, 10, q));
    return 0;
  });
  EXPECT_EQ(r.out,
            "*Error* Factorial out of range in mp_fac: 171\n"
            "*Error* Factorial out of range in mp_fall: 171,2\n"
            "*Error* Factorial out of range in mp_rise: 170,2\n"
            "*Error* Factorial out of range in mp_rise2: 86\n"
            "*Error* Power out of range in mp_pow: 171\n"
            "*Error* Factorial out of range in mp_fac: -1\n"
            "|120");
}

TEST(MpArrays, RationalArraysStartAtZeroAndVersionIsGmps)
{
  mpq_t *q = qov_mq_get(4);
  // A nonzero value makes the later zeroing visible.
  mpq_set_ui(q[2], 3, 7);
  EXPECT_EQ(mpq_sgn(q[0]), 0);
  qov_mq_zero(q, 4);
  EXPECT_EQ(mpq_sgn(q[2]), 0);
  qov_mq_free(q, 4);
  EXPECT_EQ(std::string(mp_version()), std::to_string(__GNU_MP_VERSION) + "." +
                                           std::to_string(__GNU_MP_VERSION_MINOR) + "." +
                                           std::to_string(__GNU_MP_VERSION_PATCHLEVEL));
}
