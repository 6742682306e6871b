// The matcher's pieces: search limits from the sample counts, twist windows, the twist function
// against a direct sum, the self-culling working buffer, the retention of the best candidates and
// the printed RMS rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "docking/qov_matcher.h"
#include "docking/qov_matcher_state.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"

namespace {

const double kPi = 3.14159265358979323846;

std::string captured;
void collect(const char *t) { captured += t; }

struct capture {
  capture()
  {
    captured.clear();
    qov_logger_callback(collect);
  }
  ~capture() { qov_logger_callback(nullptr); }
};

TEST(MatcherLimits, FactorsAndLimitsOfSampleCounts)
{
  setup_platonic();
  struct { int n, factor; } factors[] = {{92, 141}, {492, 141}, {500, 158}, {642, 158}, {720, 173},
                                         {980, 187}, {1000, 187}, {1279, 187}, {1280, 200}};
  for (const auto &f : factors) EXPECT_EQ(qov_matcher_factor(f.n), f.factor) << f.n;

  qov_matcher_limits L;
  EXPECT_EQ(qov_matcher_range(92, 162, kPi + 0.001, kPi + 0.001, &L), 20000);
  EXPECT_EQ(L.min_search, 4000);
  EXPECT_EQ(L.max_scan, 800000);
  EXPECT_EQ(L.min_scan, 1600000);
  EXPECT_EQ(L.max_refine, 1000);
  // 642 x 642 samples: 158 x 158 / 1000 rounded up.
  EXPECT_EQ(qov_matcher_range(642, 642, kPi + 0.001, kPi + 0.001, &L), 25000);
  // A narrow range keeps few samples: never below 10,000.
  EXPECT_EQ(qov_matcher_range(92, 162, 0.1, 0.1, &L), 10000);
  EXPECT_EQ(L.max_refine, 500);

  capture c;
  double orientations = 0;
  int twists = 0;
  qov_matcher_count(92, 162, 128, 21, kPi + 0.001, kPi + 0.001, kPi + 0.001, &orientations, &twists);
  EXPECT_EQ(orientations, 92.0 * 162 * 21);
  EXPECT_EQ(twists, 65);  // half a circle: k = 0..32 and 96..127
  EXPECT_EQ(captured, "\nNr, Nl, Na, Nd = 92 162 65 21\n");
  EXPECT_EQ(num_alpha_samples_m(128, 2 * kPi + 0.001), 128);
  EXPECT_EQ(num_alpha_samples_m(128, 0.005), 1);
}

// The twist function: Fourier synthesis (full window, high order) and the direct sums agree with
// a plain evaluation; a partial window leaves the other entries alone.
TEST(MatcherTwists, SynthesisMatchesADirectSum)
{
  for (int n : {8, 16, 20}) {
    SCOPED_TRACE(n);
    qov_match.m_max = n - 1;
    qov_match.m_stride = 2 * n - 1;
    qov_match.use_fft = 1;
    ASSERT_EQ(qov_matcher_twists(128), 1);
    std::vector<double> A(n), B(n), out(128, 7.0), part(128, 7.0);
    for (int m = 0; m < n; m++) {
      A[m] = std::sin(1.0 + m);
      B[m] = m == 0 ? A[0] : std::cos(2.0 * m);
    }
    qov_alpha_search(n, 128, 128, A.data(), B.data(), out.data());
    qov_alpha_scan(n, 128, 65, A.data(), B.data(), part.data());
    for (int k = 0; k < 128; k++) {
      const double w = 2 * kPi * k / 128;
      double v = A[0];
      for (int m = 1; m < n; m++) v += A[m] * std::cos(m * w) + B[m] * std::sin(m * w);
      EXPECT_NEAR(out[k], v, 1e-9) << k;
      if (k <= 32 || k >= 96) EXPECT_NEAR(part[k], v, 1e-9) << k;
      else EXPECT_EQ(part[k], 7.0) << k;
    }
    qov_match_free_twists();
  }
}

// The working buffer keeps the better half when full, never a score at or above the threshold,
// and hands out the start orientation when nothing was kept.
TEST(MatcherBuffer, CullsToTheBetterHalfAndFallsBackToTheStart)
{
  capture c;
  qov_match.id_zero = qov_vid_pack(0, 0, 1.5);
  qov_match.s_crit = 0.0;
  qov_matcher_alloc_soln(4);
  EXPECT_EQ(captured, "Working buffer for 4 orientations: (1Mb)\n");
  EXPECT_EQ(qov_matcher_capacity(), 8);
  const float scores[] = {-5, -1, -8, -3, -7, -2, -6, -4};
  for (int k = 0; k < 8; k++) qov_matcher_push(qov_vid_pack(k, 1, 0.0), k, scores[k]);
  qov_matcher_push(qov_vid_pack(9, 1, 0.0), 9, -9.0f);  // full: culled to scores below -4 first
  EXPECT_DOUBLE_EQ(qov_matcher_s_crit(), -4.0);
  qov_vid *ids = nullptr;
  int *twists = nullptr;
  float *got = nullptr;
  const int n = qov_matcher_fetch(&ids, &twists, &got);
  // -5, -8, -7, -6 and -9 are five, above half the capacity: the fetch culls again below -5.
  ASSERT_EQ(n, 4);
  EXPECT_DOUBLE_EQ(qov_matcher_s_crit(), -5.0);
  const float want[] = {-8, -7, -6, -9};
  for (int k = 0; k < 4; k++) EXPECT_EQ(got[k], want[k]);
  EXPECT_EQ(twists[3], 9);
  qov_vm_free(ids);
  qov_vm_free(twists);
  qov_vm_free(got);

  // All equal: nothing is strictly below the threshold, so nothing survives a cull; a fetch of the
  // empty buffer gives the start orientation with score 0.
  qov_match.s_crit = 0.0;
  qov_matcher_alloc_soln(2);
  for (int k = 0; k < 4; k++) qov_matcher_push(qov_vid_pack(k, 2, 0.0), 0, -1.0f);
  ASSERT_EQ(qov_matcher_fetch(&ids, &twists, &got), 1);
  EXPECT_EQ(ids[0], qov_match.id_zero);
  EXPECT_EQ(twists[0], 0);
  EXPECT_EQ(got[0], 0.0f);
  qov_vm_free(ids);
  qov_vm_free(twists);
  qov_vm_free(got);
}

TEST(MatcherBuffer, RetentionKeepsTheBestInOrderAndReportsTheStart)
{
  capture c;
  qov_match.id_zero = qov_vid_pack(0, 0, 0.0);
  const int n = 5;
  qov_vid *ids = static_cast<qov_vid *>(qov_vm_get(n * 4));
  int *twists = static_cast<int *>(qov_vm_get(n * 4));
  float *scores = static_cast<float *>(qov_vm_get(n * 4));
  const float s[] = {-2, -9, -5, -5, -1};
  const qov_vid id[] = {qov_vid_pack(3, 0, 0), qov_vid_pack(2, 0, 0), qov_vid_pack(1, 1, 0), qov_vid_pack(0, 0, 0),
                        qov_vid_pack(4, 0, 0)};
  for (int k = 0; k < n; k++) {
    ids[k] = id[k];
    twists[k] = 10 + k;
    scores[k] = s[k];
  }
  qov_matcher_cull(3, n, &ids, &twists, &scores);
  // Ties go by id: the start orientation (id 0) before id (1, 1).
  EXPECT_EQ(ids[0], id[1]);
  EXPECT_EQ(ids[1], id[3]);
  EXPECT_EQ(ids[2], id[2]);
  EXPECT_EQ(twists[1], 13);
  EXPECT_NE(captured.find("Best start orientation [alpha=13] (Score=-5.00) is at 2/5 (20.00 per cent).\n"),
            std::string::npos)
      << captured;
  EXPECT_NE(captured.find("Score range: Emin = -9.00, Emax = -1.00\n"), std::string::npos);
  EXPECT_NE(captured.find("\nRetaining top 3 solutions.\n"), std::string::npos);
  qov_vm_free(ids);
  qov_vm_free(twists);
  qov_vm_free(scores);
}

TEST(MatcherTable, RowsByRmsAndSize)
{
  struct row {
    double etotal, rms;
    int bumps;
    const char *text;
  } rows[] = {
      {-950.0, -1.0, -1, ""},
      {-950.0, 4.0, -1, "     3  -9.50e+02 -9.50e+02      0.00   4.00          ?\n"},
      {-950.0, 4.01, 2, "     3  -9.50e+02 -9.50e+02      0.00         4.01    2\n"},
      {-2e5, 1.0, -1, "     3  -2.00e+05 -2.00e+05  0.00e+00   1.00          ?\n"},
      {-950.0, 6.01, -1, ""},
  };
  for (const row &r : rows) {
    capture c;
    print_match_rms(3, r.bumps, r.etotal, r.etotal, r.rms);
    EXPECT_EQ(captured, r.text) << r.rms;
  }
}

}  // namespace
