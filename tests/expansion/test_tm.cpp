// Translation matrices: the packed layout and its application (against a dense matrix), the two
// series against overlap integrals of shifted basis functions by quadrature, the closed form of the
// Gaussian-type first column to order 32, contraction, T(-R) T(R) = I, the precision they need, and
// tm_get's distance split and sign without the disc cache.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_mp.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "tests/common/message_capture.h"
#include "tests/expansion/element_walk.h"
#include "tests/common/quadrature.h"
#include "tests/expansion/overlap_quadrature.h"
#include "tests/runtime/child_run.h"
#include "tests/expansion/cache_off_child.h"
#include "tests/runtime/child_run.h"

static std::vector<double> series(int type, int N, double R)
{
  std::vector<double> T((size_t)tm_dim(N));
  qov_translation_matrix tm;
  tm_init(&tm);
  tm_get(N, type, &tm, -R);  // a negative distance: the series matrix itself
  if (tm.main) {
    T.assign(tm.main, tm.main + T.size());
  } else {  // the identity
    for (int n = 1; n <= N; n++)
      for (int l = 0; l < n; l++)
        for (int m = 0; m <= l; m++) T[(size_t)tm_idx(N, n, l, n, l, m)] = 1.0;
  }
  tm_free(&tm);
  return T;
}

static std::vector<double> unit_vector(int N, int n, int l, int m)
{
  std::vector<double> e((size_t)anlm_dim(N), 0.0);
  e[(size_t)anlm_index(n, l, m)] = 1.0;
  return e;
}

// ---- Layout and application --------------------------------------------------------------------

TEST(TranslationLayout, CountsAndStorageOrder)
{
  struct Case {
    int N, dim;
  } cases[] = {{0, 0}, {1, 1}, {2, 8}, {6, 504}, {25, 315315}, {30, 752928}, {32, 1026256}};
  for (const Case &c : cases) EXPECT_EQ(tm_dim(c.N), c.dim) << c.N;
  const int order2[8][5] = {{1, 1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, 1, 1, 0, 0}, {2, 2, 0, 0, 0},
                            {2, 2, 0, 1, 0}, {2, 2, 1, 0, 0}, {2, 2, 1, 1, 0}, {2, 2, 1, 1, 1}};
  for (int i = 0; i < 8; i++) {
    const int *e = order2[i];
    EXPECT_EQ(tm_idx(2, e[0], e[2], e[1], e[3], e[4]), i);
  }
  // The walk at order 6 visits every index once, in order.
  int next = 0;
  for (int n = 1; n <= 6; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++)
          for (int m = 0; m <= std::min(l, lp); m++) ASSERT_EQ(tm_idx(6, n, l, np, lp, m), next++);
  EXPECT_EQ(next, tm_dim(6));
  // Product-polynomial lengths k + k' + 1 summed over the blocks of order 2, and with one term
  // more for the second m of the block (2 1, 2 1).
  EXPECT_EQ(cc_dim(2), 12);
  EXPECT_EQ(rcc_dim(2), 13);
  child_result r = run_in_child([] {
    std::vector<double> T = {1, 2, 3, 4, 5, 6, 7, 0.5};
    tm_print(2, 2, T.data());
    return 0;
  });
  EXPECT_EQ(r.out,
            "K[2,0,2,0,0] =    4.000e+00\nK[2,0,2,1,0] =    5.000e+00\nK[2,1,2,0,0] =    6.000e+00\n"
            "K[2,1,2,1,0] =    7.000e+00\nK[2,1,2,1,1] =    5.000e-01\n");
}

TEST(TranslationApply, SmallExampleNegationAndEmptyHandle)
{
  const double t21 = 0.37;
  std::vector<double> T = {1, t21, 0, 1, 0, 0, 1, 1};
  std::vector<double> a = {0.5, -1.5, 2.0, 0.25, 3.0}, b(5);  // (1,0,0) (2,0,0) (2,1,-1) (2,1,0) (2,1,1)
  tm_apply(2, T.data(), a.data(), b.data());
  EXPECT_DOUBLE_EQ(b[0], a[0] + t21 * a[1]);
  EXPECT_DOUBLE_EQ(b[1], a[1] + t21 * a[0]);
  for (int i = 2; i < 5; i++) EXPECT_DOUBLE_EQ(b[i], a[i]);

  std::vector<double> U = {1, 2, 3, 4, 5, 6, 7, 8}, W = U;
  tm_neg(2, W.data());
  EXPECT_EQ(W, (std::vector<double>{1, 2, -3, 4, -5, -6, 7, 8}));
  tm_neg(2, W.data());
  EXPECT_EQ(W, U);

  qov_translation_matrix tm;
  tm_init(&tm);
  std::vector<double> c(5, 9.0);
  tm_mult(2, 1, &tm, a.data(), c.data());
  EXPECT_EQ(c, a);
  std::vector<double> untouched(5, 7.0);
  trn_gto(0, 2, &tm, a.data(), untouched.data());
  EXPECT_EQ(untouched, std::vector<double>(5, 7.0));
  tm_free(&tm);
  tm_free(&tm);

  // No matrix has an order past 32: applying one is refused with the order's message, b untouched.
  std::vector<double> big(tm_dim(33), 0.5), x((size_t)2 * anlm_dim(33), 1.0), y(x.size(), 7.0);
  start_capture();
  tm_apply_n(2, 33, big.data(), x.data(), y.data());
  stop_capture();
  EXPECT_EQ(captured, "*Error* Translation matrix order 33 is outside 1..32.\n");
  EXPECT_EQ(y, std::vector<double>(x.size(), 7.0));
}

// The packed matrix against the dense block-diagonal matrix it stands for, and four channels in
// one pass against four single applications; main then fraction for a two-part handle.
TEST(TranslationApply, MatchesTheDenseMatrixForEveryChannel)
{
  const int N = 6, D = anlm_dim(N), dim = tm_dim(N);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> T(dim), F(dim), a(4 * D), dense((size_t)D * D, 0.0);
  for (double &x : T) x = u(rng);
  for (double &x : F) x = u(rng);
  for (double &x : a) x = u(rng);
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++)
          for (int m = 0; m <= std::min(l, lp); m++) {
            double t = T[tm_idx(N, n, l, np, lp, m)], s = (l + lp) % 2 ? -1.0 : 1.0;
            for (int sm : {m, -m}) {
              dense[(size_t)anlm_index(np, lp, sm) * D + anlm_index(n, l, sm)] = t;
              if (np < n) dense[(size_t)anlm_index(n, l, sm) * D + anlm_index(np, lp, sm)] = s * t;
            }
          }
  std::vector<double> b(4 * D), one(D);
  tm_apply_n(4, N, T.data(), a.data(), b.data());
  for (int c = 0; c < 4; c++) {
    tm_apply(N, T.data(), a.data() + c * D, one.data());
    for (int i = 0; i < D; i++) {
      ASSERT_EQ(b[c * D + i], one[i]) << "one pass serves every channel bit for bit";
      double want = 0.0;
      for (int j = 0; j < D; j++) want += dense[(size_t)i * D + j] * a[c * D + j];
      ASSERT_NEAR(one[i], want, 1e-13);
    }
  }
  qov_translation_matrix tm;
  tm_init(&tm);
  tm.count = dim;
  std::vector<double> out(4 * D), tmp(D), want(D);
  double *main_m = T.data(), *frac_m = F.data();
  tm.main = main_m;
  tm.fraction = frac_m;
  trn_eto(4, N, &tm, a.data(), out.data());
  for (int c = 0; c < 4; c++) {
    tm_apply(N, main_m, a.data() + c * D, tmp.data());
    tm_apply(N, frac_m, tmp.data(), want.data());
    for (int i = 0; i < D; i++) ASSERT_EQ(out[c * D + i], want[i]);
  }
  tm.main = tm.fraction = nullptr;  // the vectors own them
}

// A process that cannot map the translation rows ends the job step with the heap's message (as a
// failed allocation does anywhere in a job), never a crash: here a child whose address space is
// capped just above what it holds (with rows for order 1, whatever rows the tests before it left).
TEST(TranslationApply, NoRoomForTheRowsEndsTheStepWithTheHeapMessage)
{
#ifdef QOV_TEST_SANITIZED
  GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
#else
  child_result r = run_in_child([] {
    const int N = 25, D = anlm_dim(N), count = 32;  // rows of 2.8 MB, more than order 1's
    std::vector<double> T(tm_dim(N), 0.25), a((size_t)count * D, 1.0), b((size_t)count * D);
    tm_apply_n(count, 1, T.data(), a.data(), b.data());  // drops rows of any size inherited, maps small ones
    long kb = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.compare(0, 7, "VmSize:") == 0) kb = std::atol(line.c_str() + 7);
    if (kb <= 0) return 2;
    struct rlimit limit = {(rlim_t)(kb + 512) * 1024, (rlim_t)(kb + 512) * 1024};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    const bool ended = qov_guard_job([&] { tm_apply_n(count, N, T.data(), a.data(), b.data()); });
    return ended ? 4 : 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "*Error* Failed to allocate memory: [Cannot allocate memory]\n");
#endif
}

// Every count from 1 to 40 walks the matrix in groups of one, two, four, eight and sixteen channels
// side by side (and their mixtures); each channel must come out as its own single application, bit
// for bit, whatever group it landed in, and nothing past the last channel is written.
TEST(TranslationApply, ManyChannelsInOnePassEqualOneAtATimeBitForBit)
{
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int N : {1, 4, 11}) {
    const int D = anlm_dim(N);
    std::vector<double> T(tm_dim(N)), one(D);
    for (double &x : T) x = u(rng);
    for (int count = 1; count <= 40; count++) {
      std::vector<double> a((size_t)count * D), b((size_t)(count + 1) * D, -3.5);
      for (double &x : a) x = u(rng);
      tm_apply_n(count, N, T.data(), a.data(), b.data());
      for (int c = 0; c < count; c++) {
        tm_apply(N, T.data(), a.data() + (size_t)c * D, one.data());
        for (int i = 0; i < D; i++)
          ASSERT_EQ(b[(size_t)c * D + i], one[i]) << "N " << N << " count " << count << " channel " << c << " entry " << i;
      }
      for (int i = 0; i < D; i++) ASSERT_EQ(b[(size_t)count * D + i], -3.5) << "past the last channel";
    }
  }
}

// However the library orders its work, each entry's sum is the element-by-element walk's, bit for
// bit, for one channel and for sixteen side by side: the walk fused throughout, or unfused.
TEST(TranslationApply, EachSumHasTheBitsOfTheElementByElementWalk)
{
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int N : {1, 2, 7, 25}) {
    const int D = anlm_dim(N);
    std::vector<double> T(tm_dim(N));
    for (double &x : T) x = u(rng);
    for (int count : {1, 16}) {
      std::vector<double> a((size_t)count * D), b((size_t)count * D), fused(D), plain(D);
      for (double &x : a) x = u(rng);
      tm_apply_n(count, N, T.data(), a.data(), b.data());
      int as_fused = 0, as_plain = 0;
      for (int c = 0; c < count; c++) {
        element_walk(N, T.data(), a.data() + (size_t)c * D, fused.data(), true);
        element_walk(N, T.data(), a.data() + (size_t)c * D, plain.data(), false);
        as_fused += std::memcmp(b.data() + (size_t)c * D, fused.data(), D * sizeof(double)) == 0;
        as_plain += std::memcmp(b.data() + (size_t)c * D, plain.data(), D * sizeof(double)) == 0;
      }
      EXPECT_TRUE(as_fused == count || as_plain == count)
          << "N " << N << " count " << count << ": " << as_fused << " channels as the fused walk, " << as_plain
          << " as the plain one";
    }
  }
}

// ---- The series against quadrature --------------------------------------------------------------

TEST(TranslationSeries, ElementsAreOverlapsOfShiftedFunctionsAndGetShiftsTheFunction)
{
  expect_in_child([] {
    const int N = 4;
    for (int type : {1, 0})
      for (double R : {0.5, 3.0, 10.0}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " R " << R);
        std::vector<double> raw = series(type, N, R);
        qov_translation_matrix tm;
        tm_init(&tm);
        tm_get(N, type, &tm, R);
        ASSERT_NE(tm.main, nullptr);
        EXPECT_EQ(tm.fraction, nullptr) << "without the cache one matrix at the exact distance";
        const double tol = type == 1 ? 1e-10 : 1e-8;
        const overlaps overlap = all_overlaps(type, N, R);
        for (int n = 1; n <= N; n++)
          for (int l = 0; l < n; l++)
            for (int m = 0; m <= l; m++) {
              // tm_get(R) carries phi_nlm to the coefficients of phi_nlm(r - R z).
              std::vector<double> e = unit_vector(N, n, l, m), b(e.size());
              tm_mult(N, type, &tm, e.data(), b.data());
              for (int np = 1; np <= N; np++)
                for (int lp = m; lp < np; lp++) {
                  double shifted = overlap(np, lp, n, l, m);
                  ASSERT_NEAR(b[anlm_index(np, lp, m)], shifted, tol) << n << l << np << lp << m;
                  if (m > 0) {
                    ASSERT_EQ(b[anlm_index(np, lp, -m)], 0.0) << "m is conserved";
                  }
                  if (np <= n) {  // the raw matrix: re-expansion about +R z
                    ASSERT_NEAR(raw[tm_idx(N, n, l, np, lp, m)], overlap(n, l, np, lp, m), tol);
                  }
                }
            }
        tm_free(&tm);
      }
  });
}

TEST(TranslationSeries, IdentityAtZeroOrderOneClosedFormsAndTheOrderTwoExample)
{
  expect_in_child([] {
    for (int type : {1, 0}) {
      std::vector<double> T((size_t)tm_dim(6));
      if (type == 1) tm_gto_ser(6, T.data(), 0.0);
      else tm_eto_ser(6, T.data(), 0.0);
      for (int n = 1; n <= 6; n++)
        for (int np = 1; np <= n; np++)
          for (int l = 0; l < n; l++)
            for (int lp = 0; lp < np; lp++)
              for (int m = 0; m <= std::min(l, lp); m++)
                ASSERT_NEAR(T[tm_idx(6, n, l, np, lp, m)], n == np && l == lp ? 1.0 : 0.0, 1e-14);
    }
    for (double R : {0.7, 3.0, 12.0}) {
      double g, e;
      tm_gto_ser(1, &g, R);
      tm_eto_ser(1, &e, R);
      double y = tnl_scale() * R;
      EXPECT_NEAR(g, std::exp(-R * R / (4 * hnl_scale())), 1e-15);
      EXPECT_NEAR(e, std::exp(-y) * (1 + y + y * y / 3), 1e-15);
    }
    const double order2[8] = {0.893597, -0.082082, 0.423870, 0.767097, -0.307154, 0.307154, 0.692538, 0.893597};
    std::vector<double> T = series(1, 2, 3.0);
    for (int i = 0; i < 8; i++) EXPECT_NEAR(T[i], order2[i], 5e-7) << i;
    // The first levels of a higher order are the lower order's matrix.
    for (int type : {1, 0}) {
      std::vector<double> low = series(type, 4, 5.5), high = series(type, 7, 5.5);
      for (size_t i = 0; i < low.size(); i++) ASSERT_NEAR(low[i], high[i], 1e-15);
    }
  });
  child_result r = run_in_child([] {
    setenv("QOV_CACHE", "/tmp", 1);
    qov_cache_mode(0);
    std::vector<double> T((size_t)tm_dim(3));
    tm_gto_ser(3, T.data(), 3.0);
    tm_eto_ser(3, T.data(), 12.345);
    return 0;
  });
  EXPECT_NE(r.out.find("Translation matrix K[3](3.00) done in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Translation matrix J[3](12.35) done in "), std::string::npos) << r.out;
}

// Squared norm of each column of each unfolded m-block; returns the largest.
static double largest_column_norm(int N, const std::vector<double> &T)
{
  double worst = 0.0;
  for (int m = 0; m < N; m++)
    for (int n = 1; n <= N; n++)
      for (int l = m; l < n; l++) {
        double s = 0.0;
        for (int np = 1; np <= N; np++)
          for (int lp = m; lp < np; lp++) {
            double t = np <= n ? T[tm_idx(N, n, l, np, lp, m)] : T[tm_idx(N, np, lp, n, l, m)];
            s += t * t;
          }
        worst = std::max(worst, s);
      }
  return worst;
}

// The Gaussian-type column of (1 0 0) is the displaced oscillator's coherent state:
// (-1)^k e^(-a^2/2) a^(2k+l) sqrt((2l+1) / (2^k k! (2k+2l+1)!!)), k = n-l-1, a^2 = R^2/(2q).
TEST(TranslationSeries, GaussianFirstColumnHasItsClosedFormToOrder32)
{
  expect_in_child([] {
    const int N = 32;
    for (double R : {30.0, 3.0}) {
      std::vector<double> T = series(1, R == 30.0 ? N : 20, R);
      int order = R == 30.0 ? N : 20;
      const double a2 = R * R / (2 * hnl_scale()), a = std::sqrt(a2);
      for (int n = 1; n <= order; n++)
        for (int l = 0; l < n; l++) {
          int k = n - l - 1;
          double f = std::pow(2.0, k);
          for (int i = 2; i <= k; i++) f *= i;
          for (int i = 2 * k + 2 * l + 1; i > 1; i -= 2) f *= i;
          double want = (k % 2 ? -1.0 : 1.0) * std::exp(-a2 / 2) * std::pow(a, 2 * k + l) * std::sqrt((2 * l + 1) / f);
          ASSERT_NEAR(T[tm_idx(order, n, l, 1, 0, 0)], want, 1e-13 + 1e-10 * std::fabs(want)) << n << " " << l;
        }
      if (R == 30.0) {
        EXPECT_NEAR(T[tm_idx(N, 32, 0, 1, 0, 0)], -2.4167219e-7, 1e-14);
        EXPECT_LE(largest_column_norm(N, T), 1.0 + 1e-12);
      }
    }
  });
}

TEST(TranslationSeries, ColumnsContractAndOppositeShiftsCancel)
{
  expect_in_child([] {
    for (int type : {1, 0})
      for (double R : {0.1, 3.0, 30.0}) {
        EXPECT_LE(largest_column_norm(12, series(type, 12, R)), 1.0 + 1e-12) << type << " " << R;
      }
    // T(-R) T(R) on the low shells: truncation sets the tolerance. The Gaussian-type basis is
    // complete enough at order 16 for a short shift; the exponential-type one (whose cusp the
    // basis reaches slowly) converges with the order.
    auto round_trip = [](int type, int N, double R, int shells) {
      qov_translation_matrix there, back;
      tm_init(&there);
      tm_init(&back);
      tm_get(N, type, &there, R);
      tm_get(N, type, &back, -R);
      double worst = 0.0;
      for (int n = 1; n <= shells; n++)
        for (int l = 0; l < n; l++)
          for (int m = -l; m <= l; m++) {
            std::vector<double> e = unit_vector(N, n, l, m), mid(e.size()), out(e.size());
            tm_mult(N, type, &there, e.data(), mid.data());
            tm_mult(N, type, &back, mid.data(), out.data());
            for (int i = 0; i < anlm_dim(shells); i++) worst = std::max(worst, std::fabs(out[i] - e[i]));
          }
      tm_free(&there);
      tm_free(&back);
      return worst;
    };
    EXPECT_LT(round_trip(1, 16, 2.5, 3), 1e-10);
    double eto8 = round_trip(0, 8, 1.0, 2), eto16 = round_trip(0, 16, 1.0, 2);
    EXPECT_LT(eto16, 1e-3);
    EXPECT_LT(eto16, 0.5 * eto8);
  });
}

// The exponential-type series needs its multiple precision: at 64 bits the order-16 matrix at
// 30 A is wrong by far more than its size; at the working precision it agrees with 320 bits.
TEST(TranslationSeries, WorkingPrecisionIsNeededAndSufficient)
{
  expect_in_child([] {
    const int N = 16;
    std::vector<double> work = series(0, N, 30.0), fine((size_t)tm_dim(N)), coarse(fine.size());
    int previous = tm_bits(320);
    tm_eto_ser(N, fine.data(), 30.0);
    tm_bits(64);
    tm_eto_ser(N, coarse.data(), 30.0);
    tm_bits(previous);
    double good = 0.0, bad = 0.0;
    for (size_t i = 0; i < fine.size(); i++) {
      good = std::max(good, std::fabs(work[i] - fine[i]));
      bad = std::max(bad, std::fabs(coarse[i] - fine[i]));
    }
    EXPECT_LT(good, 1e-12);
    EXPECT_GT(bad, 1e-3);
  });
}

// ---- tm_get without the cache, tm_mode, tm_top ------------------------------------------------

TEST(TranslationGet, DistanceSplitSignAndIdentity)
{
  struct Case {
    double r;
    int A, f;
  } cases[] = {{3.0, 3, 0},   {30.75, 30, 75}, {30.33, 30, 30}, {0.05, 0, 0}, {0.5, 0, 50},
               {1.96, 1, 90}, {0.25, 0, 25},   {2.999, 2, 90},  {(float)0.7, 0, 70}, {127.9, 127, 90}};
  for (const Case &c : cases) {
    int A = -1, f = -1;
    tm_split(c.r, &A, &f);
    EXPECT_EQ(A, c.A) << c.r;
    EXPECT_EQ(f, c.f) << c.r;
  }
  expect_in_child([] {
    // Every call restores the default precision it found.
    mp_bits(320);
    qov_translation_matrix tm;
    tm_init(&tm);
    tm_get_eto(4, &tm, 7.0);
    tm_get_gto(4, &tm, -7.25);
    EXPECT_GE(mpf_get_default_prec(), 320u);
    EXPECT_EQ(mp_bits(0), 320);
    tm_get_gto(3, &tm, -0.05f);
    EXPECT_EQ(tm.main, nullptr);
    EXPECT_EQ(tm.count, tm_dim(3));
    EXPECT_FLOAT_EQ(tm.distance, -0.05f);
    std::vector<double> plus = series(1, 3, 3.0);
    tm_get_gto(3, &tm, 3.0);
    std::vector<double> neg = plus;
    tm_neg(3, neg.data());
    ASSERT_NE(tm.main, nullptr);
    for (size_t i = 0; i < plus.size(); i++) ASSERT_EQ(tm.main[i], neg[i]);
    // Without the cache the distance is exact, not split: 1.33 is one matrix at 1.33.
    tm_get_eto(2, &tm, -1.33);
    ASSERT_NE(tm.main, nullptr);
    EXPECT_EQ(tm.fraction, nullptr);
    EXPECT_NEAR(tm.main[0], std::exp(-0.665) * (1 + 0.665 + 0.665 * 0.665 / 3), 1e-15);
    tm_free(&tm);
    tm_get_gto(40, &tm, 3.0);
    EXPECT_EQ(tm.main, nullptr) << "an order above 32 is refused";
  });
}

TEST(TranslationGet, ModeTopAndMakeWithoutCache)
{
  child_result r = run_in_child([] {
    setenv("QOV_CACHE", "/tmp", 1);
    qov_cache_mode(0);
    const int m5 = tm_mode(5), m0 = tm_mode(0), m1 = tm_mode(1);
    printf("|%d|%d|%d|", m5, m0, m1);
    int top = tm_top();
    int again = tm_top();
    int mb = qov_mb_memory();
    int want = mb < 65 ? 25 : mb > 120 ? 32 : 30;
    printf("%d|", top == want && again == top);
    fflush(stdout);
    tm_make(4, 2.0);
    return 0;
  });
  EXPECT_EQ(count_of(r.out, "main memory: setting N_MAX="), 1) << r.out;
  EXPECT_NE(r.out.find("|1|1|0|"), std::string::npos) << "5 is no method; 0 is, and 1 restores it: " << r.out;
  EXPECT_NE(r.out.find("*Error* Cannot make integrals: Disc cache is not enabled.\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Making all"), std::string::npos);
}

TEST(TranslationSeries, DistanceArraysInDoubleAgreeWithMultiplePrecision)
{
  expect_in_child([] {
    const int N = 6;
    const double x = 0.8, y = 1.7;
    int row = 0, total = 0;
    mpf_t *B = mp_bkj(N, &row, &total, x);
    EXPECT_EQ(row, 3 * N - 1);
    EXPECT_EQ(total, (2 * N - 1) * (3 * N - 1));
    EXPECT_NEAR(mpf_get_d(B[1]), 1.5 - x * x, 1e-15) << "1! L^(1/2)_1(x^2)";
    EXPECT_NEAR(mpf_get_d(B[row + 2]), x * 2 * (0.5 * x * x * x * x - 3.5 * x * x + 35.0 / 8), 1e-14)
        << "x 2! L^(3/2)_2(x^2)";
    int row_d = 0;
    double *Bd = bkj_integrals(N, &row_d, x);
    ASSERT_EQ(row_d, row);
    for (int i = 0; i < total; i++) ASSERT_NEAR(Bd[i], mpf_get_d(B[i]), 1e-10 * (1 + std::fabs(Bd[i]))) << i;
    qov_vm_free(Bd);
    qov_mp_free(B, total);

    double *E = dkj_mp(N, &row, x), *Ed = dkj_integrals(N, &row_d, x);
    ASSERT_EQ(row, 2 * N - 1);
    EXPECT_NEAR(E[0], std::exp(-x * x), 1e-15);
    for (int i = 0; i < row * row; i++) ASSERT_NEAR(Ed[i], E[i], 1e-10 * (1 + std::fabs(E[i]))) << i;
    qov_vm_free(E);
    qov_vm_free(Ed);

    int sb = 0, sa = 0;
    double *D = dkjn_mp(N, &sb, &sa, y);
    EXPECT_EQ(sb, 2 * N + 1);
    EXPECT_EQ(sa, N * (2 * N + 1));
    EXPECT_NEAR(D[2], (y * y + 3 * y + 3) / 48, 1e-15) << "theta_2(y) / (2^3 3!)";
    EXPECT_NEAR(D[sa + 3], y * (y * y + 3 * y + 3) / (16 * 24), 1e-15) << "y theta_2(y) / (2^4 4!)";
    qov_vm_free(D);
  });
}

TEST(TranslationGet, WholeAngstromMatricesRoundToTheNearestDistance)
{
  expect_in_child([] {
    const int N = 3;
    std::vector<double> at3 = series(1, N, 3.0), at2 = series(0, N, 2.0);
    double *plus = tm_gto(N, 2.6), *minus = tm_eto(N, -2.4);
    ASSERT_NE(plus, nullptr);
    ASSERT_NE(minus, nullptr);
    tm_neg(N, at3.data());
    for (size_t i = 0; i < at3.size(); i++) {
      ASSERT_EQ(plus[i], at3[i]);
      ASSERT_EQ(minus[i], at2[i]);
    }
    qov_vm_free(plus);
    qov_vm_free(minus);
  });
}

// A stage that steps through distances takes over the whole-Angstrom or fraction matrix two
// distances share instead of reading it again.  Each handle must hold the bits of a fresh get at
// its distance; where a part is to be taken over, its cache file is damaged first (and restored
// after), so a read of it would say so, and no such message may come.
TEST(TranslationGet, ASharedPartIsTakenOverWithTheBitsOfAFreshGet)
{
  temp_dir dir;
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", dir.path.c_str(), 1);
    qov_cache_mode(1);
    const int N = 5, count = tm_dim(N);
    // distance, and the part the handle before it holds for it: 'w' whole, 'f' fraction, '-' none
    const struct {
      double R;
      char shared;
    } steps[] = {{-3.5, '-'}, {-4.0, '-'}, {-4.5, 'w'}, {-5.5, 'f'}, {-5.0, 'w'}, {-5.0, 'w'}, {5.0, '-'},
                 {0.0, '-'},  {-0.5, '-'}, {-1.5, 'f'}, {-0.25, '-'}, {-2.0, '-'}, {-2.0, 'w'}, {-7.25, '-'}};
    int mismatches = 0;
    for (int type : {1, 0}) {
      qov_translation_matrix kept;
      tm_init(&kept);
      for (const auto &step : steps) tm_get(N, type, &kept, step.R);  // every file made: each get reads
      tm_free(&kept);
      for (const auto &step : steps) {
        qov_translation_matrix fresh, next;
        tm_init(&fresh);
        tm_init(&next);
        tm_get(N, type, &fresh, step.R);
        int A = 0, f = 0;
        tm_split(std::fabs(step.R), &A, &f);
        std::string file, saved;
        if (step.shared != '-') {
          for (int single : {1, 0}) {
            const std::string name = qov_cache_file(N, step.shared == 'w' ? A : -f, type, single);
            if (access(name.c_str(), F_OK) == 0) file = name;
          }
          if (file.empty()) return 2;
          std::ifstream in(file, std::ios::binary);
          saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
          std::string damaged = saved;
          damaged[damaged.size() / 2] ^= 0x55;
          std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        }
        tm_get_from(N, type, &next, step.R, &kept);
        if (!file.empty()) std::ofstream(file, std::ios::binary | std::ios::trunc) << saved;
        mismatches += next.distance != fresh.distance || next.count != fresh.count;
        for (const auto &part : {std::make_pair(next.main, fresh.main), std::make_pair(next.fraction, fresh.fraction)}) {
          if (!part.first || !part.second) mismatches += part.first != part.second;
          else mismatches += memcmp(part.first, part.second, sizeof(double) * count) != 0;
        }
        mismatches += step.R != 0.0 && next.main == nullptr;  // only the zero distance has no matrix
        tm_free(&fresh);
        kept = next;
      }
      tm_free(&kept);
    }
    printf("|%d mismatches|\n", mismatches);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("|0 mismatches|"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("recomputing"), std::string::npos) << "a part that was held was read again:\n" << r.out;
}

// The store that forked subtasks share.  Handles from it must hold the bits of a fresh tm_get at
// each distance, whichever process read each part and in whatever order the processes ask.
namespace {
struct held_parts {
  std::vector<double> main, fraction;
  float distance = 0.0f;
  int count = 0;
};

held_parts parts_of(const qov_translation_matrix &tm, int count)
{
  held_parts h;
  if (tm.main) h.main.assign(tm.main, tm.main + count);
  if (tm.fraction) h.fraction.assign(tm.fraction, tm.fraction + count);
  h.distance = tm.distance;
  h.count = tm.count;
  return h;
}

bool same_parts(const held_parts &a, const held_parts &b)
{
  return a.distance == b.distance && a.count == b.count && a.main.size() == b.main.size() &&
         a.fraction.size() == b.fraction.size() &&
         (a.main.empty() || memcmp(a.main.data(), b.main.data(), a.main.size() * sizeof(double)) == 0) &&
         (a.fraction.empty() || memcmp(a.fraction.data(), b.fraction.data(), a.fraction.size() * sizeof(double)) == 0);
}

// The kB of the mapping holding `at` that this process maps through huge shared pages (2 MB page
// table entries); -1 when /proc says nothing of it.
long shared_huge_kb(const void *at)
{
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t a = reinterpret_cast<uintptr_t>(at);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long lo = 0, hi = 0;
    if (sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) inside = lo <= a && a < hi;
    else if (inside && line.compare(0, 15, "ShmemPmdMapped:") == 0) return atol(line.c_str() + 15);
  }
  return -1;
}

// Distances asked of the store, each basis: 7 distinct signed parts per basis (whole 3, 4, 5, 7 and
// fractions 50, 25 for negative distances, whole 5 for the positive one; 0 has none).
const double store_steps[] = {-3.5, -4.0, -4.5, -5.5, 5.0, -0.25, -7.25, 0.0, -4.5, -3.5};
const int store_parts_per_basis = 7;
}  // namespace

TEST(TranslationStore, SubtasksReadEachPartOnceWithTheBitsOfAFreshGet)
{
  temp_dir dir;
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", dir.path.c_str(), 1);
    qov_cache_mode(1);
    const int N = 5, count = tm_dim(N), workers = 4;
    std::vector<held_parts> fresh;
    for (int type : {1, 0})
      for (double R : store_steps) {
        qov_translation_matrix tm;
        tm_init(&tm);
        tm_get(N, type, &tm, R);
        tm_get(N, type, &tm, R);  // the second get reads the file the first wrote
        fresh.push_back(parts_of(tm, count));
        tm_free(&tm);
      }
    tm_store *st = tm_store_make(N, 2 * store_parts_per_basis);
    if (!st) return 2;
    std::vector<pid_t> pids;
    for (int w = 0; w < workers; w++) {
      const pid_t pid = fork();
      if (pid == 0) {  // each worker starts at another step, and holds two handles at a time
        const int steps = (int)(sizeof store_steps / sizeof store_steps[0]), asks = 2 * steps;
        int mismatches = 0;
        qov_translation_matrix before;
        tm_init(&before);
        for (int a = 0; a < asks; a++) {
          const int k = (a + 3 * w) % asks, type = k < steps ? 1 : 0;
          qov_translation_matrix tm;
          if (!tm_store_get(st, N, type, &tm, store_steps[k % steps])) _exit(100);
          mismatches += !same_parts(parts_of(tm, count), fresh[(size_t)k]);
          tm_store_put(st, &before);
          before = tm;
        }
        // Once a filler made the matrices' memory huge, a reader maps it 2 MB at a time.
        qov_translation_matrix last;
        if (!tm_store_get(st, N, 1, &last, store_steps[0])) _exit(100);
        if (tm_store_huge_pages(st) > 0 && shared_huge_kb(last.main) < 2048) _exit(98);
        tm_store_put(st, &last);
        tm_store_put(st, &before);
        _exit(mismatches > 97 ? 97 : mismatches);
      }
      pids.push_back(pid);
    }
    int failed = 0;
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    printf("|%d workers failed, %d fills|\n", failed, tm_store_fills(st));
    printf("|huge pages %s|\n", tm_store_huge_pages(st) != 0 ? "made or refused" : "never asked");
    tm_store_free(st);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("|0 workers failed, " + std::to_string(2 * store_parts_per_basis) + " fills|"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("recomputing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("|huge pages made or refused|"), std::string::npos) << r.out;
}

// A store whose slots are all pinned refuses (the caller then gets its own matrix), gives back
// what it pinned for a half-served handle, and serves again once a handle is put back; a part no
// file holds is computed (and written) as tm_get would.  A store of another order never serves.
TEST(TranslationStore, AFullStoreRefusesUntilAHandleIsPutBack)
{
  temp_dir dir;
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", dir.path.c_str(), 1);
    qov_cache_mode(1);
    const int N = 4, count = tm_dim(N);
    tm_store *st = tm_store_make(N, 2);
    if (!st) return 2;
    int faults = 0;
    qov_translation_matrix a, b, c;
    faults += !tm_store_get(st, N, 1, &a, -4.5);            // computed: no file yet; both slots pinned
    faults += tm_store_get(st, N, 1, &b, -3.0) != 0;        // refused
    faults += b.main != nullptr || b.count != 0;            // and left empty
    faults += tm_store_get(st, N + 1, 1, &b, -4.5) != 0;    // another order
    tm_store_put(st, &a);
    faults += !tm_store_get(st, N, 1, &b, -3.0);            // one slot pinned again
    faults += tm_store_get(st, N, 1, &c, -5.5) != 0;        // needs two: the whole 5 must be given back
    tm_store_put(st, &b);
    faults += !tm_store_get(st, N, 1, &a, -3.0);
    faults += !tm_store_get(st, N, 1, &c, -7.0);            // the second slot was not left pinned
    qov_translation_matrix fresh;
    tm_init(&fresh);
    for (double R : {-3.0, -7.0}) {
      tm_get(N, 1, &fresh, R);  // read from the files the store wrote
      const qov_translation_matrix &view = R == -3.0 ? a : c;
      for (int i = 0; i < count; i++)
        faults += std::fabs(view.main[i] - fresh.main[i]) > 1e-7 * std::fabs(fresh.main[i]) + 1e-30;  // float files
    }
    tm_free(&fresh);
    tm_store_put(st, &a);
    tm_store_put(st, &c);
    printf("|%d faults, %d fills|\n", faults, tm_store_fills(st));
    tm_store_free(st);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  // fills: whole 4 and fraction 50; whole 3 in the older slot; whole 5 for the refused handle (in the
  // slot of fraction 50, so the fraction finds none); whole 7 in whole 5's slot.  Whole 3 is found.
  EXPECT_NE(r.out.find("|0 faults, 5 fills|"), std::string::npos) << r.out;
}

// A move of vectors each read at its own address gives the bits of the move of the same vectors
// laid one after another, for every group width the walk takes (1, 2, 4, 8, 16 and their rests)
// and every handle shape: whole and fraction, whole only, fraction only, none; and both the bits of
// each vector moved on its own through one matrix and then the other.
TEST(TranslationApply, VectorsReadInPlaceMoveWithTheBitsOfConsecutiveOnes)
{
  temp_dir dir;
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", dir.path.c_str(), 1);
    qov_cache_mode(1);  // the cache splits a distance into its whole and fraction matrices
    const int N = 6, D = anlm_dim(N), most = 37;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> pool((size_t)most * 3 * D);  // the vectors scattered in a larger block
    for (double &v : pool) v = value(rng);
    int mismatches = 0, shapes = 0;
    for (int type : {1, 0})
      for (double R : {-4.5, -4.0, -0.5, 0.0}) {
        qov_translation_matrix tm;
        tm_init(&tm);
        tm_get(N, type, &tm, R);
        shapes |= 1 << ((tm.main != nullptr) + 2 * (tm.fraction != nullptr));
        for (int count : {1, 2, 3, 5, 9, 16, 17, 33, most}) {
          std::vector<const double *> at((size_t)count);
          std::vector<double> laid((size_t)count * D), one((size_t)count * D), other((size_t)count * D, 7.0);
          for (int c = 0; c < count; c++) {
            at[(size_t)c] = pool.data() + (size_t)((c * 7) % (3 * most)) * D;
            std::copy(at[(size_t)c], at[(size_t)c] + D, laid.begin() + (std::ptrdiff_t)c * D);
          }
          if (type == 1) trn_gto(count, N, &tm, laid.data(), one.data());
          else trn_eto(count, N, &tm, laid.data(), one.data());
          trn_list(count, N, type, &tm, at.data(), other.data());
          mismatches += memcmp(one.data(), other.data(), one.size() * sizeof(double)) != 0;
          // and each vector's own walk through the whole-Angstrom matrix, then the fraction's
          std::vector<double> alone((size_t)count * D), mid((size_t)D);
          for (int c = 0; c < count; c++) {
            double *to = alone.data() + (size_t)c * D;
            const double *from = laid.data() + (size_t)c * D;
            if (tm.main && tm.fraction) {
              tm_apply(N, tm.main, from, mid.data());
              tm_apply(N, tm.fraction, mid.data(), to);
            } else if (tm.main || tm.fraction) {
              tm_apply(N, tm.main ? tm.main : tm.fraction, from, to);
            } else {
              std::copy(from, from + D, to);
            }
          }
          mismatches += memcmp(one.data(), alone.data(), one.size() * sizeof(double)) != 0;
        }
        tm_free(&tm);
      }
    printf("|%d mismatches, shapes %d|\n", mismatches, shapes);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  // shapes: none (1), main only (2), main and fraction (8)
  EXPECT_NE(r.out.find("|0 mismatches, shapes 11|"), std::string::npos) << r.out;
}
