// The translation methods beside the series: quadrature over momentum space (method 0) and the
// j basis in multiple precision (method 2) against the series and the 2-D real-space quadrature,
// the power-series and block variants, tlm against a sphere quadrature, and the method switch
// with the disc cache.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_mp.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_tm_methods.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_vm.h"
#include "tests/common/quadrature.h"
#include "tests/expansion/cache_off_child.h"
#include "tests/expansion/overlap_quadrature.h"
#include "tests/common/dir_names.h"
#include "tests/runtime/child_run.h"

// The raw matrix (re-expansion about +|R| z) by the method given, through tm_get(-R).
static std::vector<double> raw_matrix(int method, int type, int N, double R)
{
  // tm_mode hands back the mode it replaces, so the previous method is in force again when this
  // returns. Method 2 cannot be asked for here: it leaves main null, and the copy below reads
  // main.
  const int saved = tm_mode(method);
  qov_translation_matrix tm;
  tm_init(&tm);
  tm_get(N, type, &tm, -R);
  // The elements are copied out because tm_free comes before the return.
  std::vector<double> T(tm.main, tm.main + tm_dim(N));
  tm_free(&tm);
  tm_mode(saved);
  return T;
}

TEST(TranslationMethods, QuadratureMatchesTheSeriesAndTheRealSpaceOverlaps)
{
  expect_in_child([] {
    for (int type : {1, 0})
      for (double R : {0.5, 3.0, 10.0}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " R " << R);
        const int N = 8;
        // Type 1 is the Gaussian-type basis and 0 the exponential-type one; the first argument
        // picks the method, 0 for quadrature and 1 for the series.
        const std::vector<double> q = raw_matrix(0, type, N, R), s = raw_matrix(1, type, N, R);
        double worst = 0.0;
        for (size_t i = 0; i < q.size(); i++) worst = std::max(worst, std::fabs(q[i] - s[i]));
        // Elements are at most 1. The Gaussian-type functions have died away at the grid's end
        // (sqrt(400/h)); the exponential-type ones fall only as k^-(l+4), and the grid's end at
        // sqrt(100/t) leaves up to 1e-5 of an element (a finer grid does not change it).
        const double tol = type == 1 ? 1e-7 : 2e-5;
        EXPECT_LT(worst, tol);
        const int n4 = 4;  // the first tm_dim(4) elements are the order-4 matrix
        const overlaps o = all_overlaps(type, n4, R);
        // Only np <= n and 0 <= m <= min(l, lp) are visited. The index is worked out for order 4
        // although q has order 8, which holds only as long as the lower orders come first in the
        // packing.
        for (int n = 1; n <= n4; n++)
          for (int np = 1; np <= n; np++)
            for (int l = 0; l < n; l++)
              for (int lp = 0; lp < np; lp++)
                for (int m = 0; m <= std::min(l, lp); m++)
                  ASSERT_NEAR(q[(size_t)tm_idx(n4, n, l, np, lp, m)], o(n, l, np, lp, m), tol) << n << l << np << lp << m;
      }
  });
}

TEST(TranslationMethods, JBasisApplicationEqualsTheSeries)
{
  expect_in_child([] {
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Case {
      int N;
      std::vector<double> R;
    } cases[] = {{4, {-0.5, 0.5, -3.0, 3.0, -12.0, 12.0}}, {8, {-0.5, 3.0, -12.0, 12.0}}, {16, {0.5, -3.0, 12.0}}};
    // Each order meets both signs of R, since here the signed distance goes straight to tm_get and
    // tm_mult.
    for (const Case &c : cases)
      for (int type : {1, 0})
        for (double R : c.R) {
          SCOPED_TRACE(testing::Message() << "N " << c.N << " type " << type << " R " << R);
          const int D = anlm_dim(c.N);
          std::vector<double> a((size_t)D), b1((size_t)D), b2((size_t)D);
          for (double &x : a) x = u(rng);
          qov_translation_matrix t1, t2;
          tm_init(&t1);
          tm_init(&t2);
          // t1 is fetched before the switch, so it is a series matrix only if the mode on entry is
          // 1; the last test checks that 1 is the starting mode.
          tm_get(c.N, type, &t1, R);
          const int saved = tm_mode(2);
          tm_get(c.N, type, &t2, R);
          tm_mode(saved);
          // Method 2 fills mp and leaves main null. The old mode is already back when tm_mult
          // runs, so tm_mult has to tell the two kinds apart by the matrix itself.
          ASSERT_NE(t2.mp, nullptr);
          EXPECT_EQ(t2.main, nullptr);
          tm_mult(c.N, type, &t1, a.data(), b1.data());
          tm_mult(c.N, type, &t2, a.data(), b2.data());
          double diff = 0.0, norm = 0.0;
          for (int i = 0; i < D; i++) {
            diff += (b1[i] - b2[i]) * (b1[i] - b2[i]);
            norm += b1[i] * b1[i];
          }
          // The error is relative, the 2-norm of the difference over that of the series result, so
          // single small components do not decide it.
          EXPECT_LT(std::sqrt(diff / norm), 1e-10);
          tm_free(&t1);
          tm_free(&t2);
        }
  });
}

TEST(TranslationMethods, MultiplePrecisionFormsAgreeWithTheDoubleForms)
{
  expect_in_child([] {
    const int N = 6, D = anlm_dim(N), count = tm_dim(N);
    // The precision object lives until the lambda ends and so outlasts every mpf value below, G
    // included.
    qov_mp_precision bits(160);
    std::vector<double> T = raw_matrix(1, 1, N, 2.5), a((size_t)D), b((size_t)D);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double &x : a) x = u(rng);
    mpf_t *Tm = qov_mp_get(count), *am = qov_mp_get(D), *bm = qov_mp_get(D);
    for (int i = 0; i < count; i++) mpf_set_d(Tm[i], T[(size_t)i]);
    for (int i = 0; i < D; i++) mpf_set_d(am[i], a[(size_t)i]);
    tm_neg(N, T.data());
    tm_neg_mpf(N, Tm);
    // Equality is exact here: a double's 53 bits fit in 160 without rounding, so both negations
    // must do the same to each element.
    for (int i = 0; i < count; i++) ASSERT_EQ(mpf_get_d(Tm[i]), T[(size_t)i]) << i;
    tm_apply(N, T.data(), a.data(), b.data());
    tm_apply_mpf(N, Tm, am, bm);
    for (int i = 0; i < D; i++) EXPECT_NEAR(mpf_get_d(bm[i]), b[(size_t)i], 1e-14) << i;
    // At R = 0 the j-basis matrix is the overlap of the single powers: the application is the identity.
    for (int type : {1, 0}) {
      mpf_t *G = type == 1 ? tv_gto(N, 0.0) : tw_eto(N, 0.0);
      ASSERT_NE(G, nullptr);
      if (type == 1) tv_apply(N, G, a.data(), b.data());
      else tw_apply(N, G, a.data(), b.data());
      // b still holds the earlier product, so the apply has to overwrite it, not add to it.
      for (int i = 0; i < D; i++) EXPECT_NEAR(b[(size_t)i], a[(size_t)i], 1e-13) << type << " " << i;
      qov_mp_free(G, count);
    }
    qov_mp_free(Tm, count);
    qov_mp_free(am, D);
    qov_mp_free(bm, D);
  });
}

TEST(TranslationMethods, PowerSeriesAndBlockVariantsMatchTheSeries)
{
  expect_in_child([] {
    const int N = 6, count = tm_dim(N);
    for (double R : {-0.5, 3.0, -8.0}) {
      SCOPED_TRACE(R);
      std::vector<double> gp((size_t)count), ep((size_t)count);
      tm_gto_power(N, gp.data(), R);
      tm_eto_power(N, ep.data(), R);
      std::vector<double> gs = raw_matrix(1, 1, N, std::fabs(R)), es = raw_matrix(1, 0, N, std::fabs(R));
      // raw_matrix(|R|) is what tm_get gives for -|R|. For R = -0.5 it compares directly with the
      // power series; for R = 3 it must first be turned to the other direction by tm_neg.
      if (R >= 0) {
        tm_neg(N, gs.data());
        tm_neg(N, es.data());
      }
      for (int i = 0; i < count; i++) {
        ASSERT_NEAR(gp[(size_t)i], gs[(size_t)i], 1e-9) << i;
        ASSERT_NEAR(ep[(size_t)i], es[(size_t)i], 1e-9) << i;
      }
      double *u = tu_gto(N, R), *up = tu_gto_power(N, R);
      ASSERT_TRUE(u && up);
      // A fresh copy without tm_neg serves both signs of R, because only l = lp = 0 elements are
      // read and these do not depend on the direction.
      const std::vector<double> raw = raw_matrix(1, 1, N, std::fabs(R));
      for (int n = 1; n <= N; n++)
        for (int np = 1; np <= n; np++) {
          const double want = raw[(size_t)tm_idx(N, n, 0, np, 0, 0)];
          // The block is a packed lower triangle: n = 3, np = 2 sits at 3 + 2 - 1 = 4, and the
          // last entry for N = 6 at 15 + 6 - 1 = 20.
          EXPECT_NEAR(u[n * (n - 1) / 2 + np - 1], want, 1e-7) << n << np;
          EXPECT_NEAR(up[n * (n - 1) / 2 + np - 1], want, 1e-9) << n << np;
        }
      qov_vm_free(u);
      qov_vm_free(up);
    }
  });
}

// |Y_lm|^2 (complex harmonic) integrated against sum over even L of (2L+1) j_L(R) P_L(cos theta).
static double tlm_quadrature(int l, int m, double R)
{
  std::vector<double> x, w;
  // Up to l = 10 and L = 80 the integrand is a polynomial in x of degree at most 2l + L = 100,
  // well within the 319 that 160 Gauss points integrate exactly.
  gauss_legendre(160, x, w);
  double s = 0.0;
  for (size_t i = 0; i < x.size(); i++) {
    // std::sph_legendre takes the angle, not its cosine, and leaves out the phase in phi; the phi
    // integral is the factor 2 pi below.
    const double y = std::sph_legendre(l, m, std::acos(x[i]));
    double f = 0.0;
    // std::sph_bessel needs a non-negative argument, so the sign of R is left to the caller. Terms
    // beyond L = 80 are negligible for the distances used, at most 12.
    for (int L = 0; L <= 80; L += 2) f += (2 * L + 1) * std::sph_bessel(L, std::fabs(R)) * std::legendre(L, x[i]);
    s += w[i] * 2.0 * M_PI * y * y * f;
  }
  return s;
}

TEST(TranslationMethods, TlmMatchesASphereQuadrature)
{
  struct Case {
    int l, m;
    double R;
  } cases[] = {{0, 0, 1.0}, {1, 0, 2.0}, {1, 1, -2.0}, {3, 2, 4.5}, {6, 5, -7.0}, {10, 3, 12.0}};
  for (const Case &c : cases) {
    // A negative R flips the sign for odd l only: l = 1, R = -2 is negated, while l = 6, R = -7 is
    // not.
    const double want = tlm_quadrature(c.l, c.m, c.R) * ((c.R < 0 && c.l % 2) ? -1.0 : 1.0);
    EXPECT_NEAR(tlm(c.l, c.m, c.R), want, 1e-10) << c.l << " " << c.m << " " << c.R;
  }
}

TEST(TranslationMethods, QuadratureNeverWritesTheCacheAndMakeWritesSeriesFiles)
{
  // The directory belongs to the parent, so it is still there to be listed after the child has
  // ended.
  temp_dir dir;
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", dir.path.c_str(), 1);
    qov_cache_probe();
    // Distinct return values show in the status which step failed: 2 for the cache type, 3 for an
    // unexpected file.
    if (qov_cache_type() != 1) return 2;
    const int first = tm_mode(0);
    qov_translation_matrix tm;
    tm_init(&tm);
    tm_get(3, 1, &tm, -2.25);
    const int made = tm.main && tm.fraction;
    tm_free(&tm);
    for (const std::string &name : names_in(dir.path))
      if (name != "qov_wigner.asc") return 3;  // only the coupling table
    tm_make(3, 1.0);  // series files even while quadrature is the method in force
    const int after = tm_mode(1);
    printf("|%d|%d|%d|\n", first, made, after);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  // The three numbers say that the mode began as 1, that the quadrature matrix was made, and that
  // tm_make left mode 0 in force. The bars set them apart from the library's own output.
  EXPECT_NE(r.out.find("|1|1|0|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Done "), std::string::npos) << "the quadrature ran: " << r.out;
  const std::vector<std::string> names = names_in(dir.path);
  EXPECT_EQ(names.size(), 2u * 12u + 1u) << "1 A and eleven fractions per basis, and the coupling table";
  EXPECT_NE(r.out.find("Translation matrix K[3](1.00)"), std::string::npos) << r.out;
}
