// The docker's search space and working buffer: the self-culling buffer (2s pushes, the cull at
// the (s+1)-th value with its ties, the empty fetch, order independence against std::sort), the
// run counts at 642/642 samples and the per-side factor classes, the distance window, the radial
// filter modes, the distance sub-sampling against a brute-force set, the start-orientation report
// (sorted and in input order) and the score table lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "docking/qov_search.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"
#include "tests/common/message_capture.h"

namespace {

struct SearchTest : CapturingTest {
  void SetUp() override
  {
    CapturingTest::SetUp();
    *qov_docker_space() = qov_dock_space();
    set_soln_t_crit(100.0);
  }
  void TearDown() override
  {
    free_soln();
    *qov_docker_space() = qov_dock_space();
    CapturingTest::TearDown();
  }
};

std::vector<float> fetched_energies()
{
  qov_candidates c;
  fetch_soln(&c);
  std::vector<float> e(c.etotal, c.etotal + c.count);
  free_candidates(&c);
  std::sort(e.begin(), e.end());
  return e;
}

TEST_F(SearchTest, BufferTakesTwiceItsSizeThenCullsBelowTheMiddleValueWithItsTies)
{
  alloc_soln(5);
  EXPECT_NE(captured.find("Working buffer for 5 orientations: (1Mb)\n"), std::string::npos) << captured;
  EXPECT_EQ(soln_capacity(), 10);
  const float values[10] = {9, 1, 5, 7, 5, 3, 5, 2, 8, 4};  // sorted: 1 2 3 4 5 5 5 7 8 9
  for (int k = 0; k < 10; k++) push_search((qov_vid)k, k, values[k], values[k] - 1, 1);
  EXPECT_EQ(soln_count(), 10);  // no cull yet
  EXPECT_EQ(soln_t_crit(), 100.0);
  push_scan(77, 3, 0.5f);  // the cull first: t_crit = 5 (sorted position 5), every 5 dropped
  EXPECT_EQ(soln_t_crit(), 5.0);
  EXPECT_EQ(soln_count(), 5);  // 1 2 3 4, then the new entry
  qov_candidates c;
  ASSERT_EQ(fetch_soln(&c), 5);
  const float kept[5] = {1, 3, 2, 4, 0.5f};  // in their stored order, all five fields moved
  const int ids[5] = {1, 5, 7, 9, 77};
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(c.etotal[k], kept[k]);
    EXPECT_EQ((int)c.id[k], ids[k]);
  }
  EXPECT_EQ(c.eshape[4], 0.5f);  // a scan entry: Eshape = Etotal, Eforce = 0
  EXPECT_EQ(c.eforce[4], 0.0f);
  EXPECT_EQ(c.twist[1], 5);
  EXPECT_EQ(c.eshape[1], 2.0f);
  EXPECT_EQ(c.eforce[1], 1.0f);
  free_candidates(&c);
  EXPECT_EQ(soln_capacity(), 0);  // the fetch released the buffer
}

// A buffer past one guarded block, or a distance window whose step or sub-steps lie outside their
// bounds, is refused with a message; nothing is made and no index is converted out of range.
TEST_F(SearchTest, BuffersAndWindowsPastTheirBoundsAreRefused)
{
  captured.clear();
  EXPECT_EQ(alloc_soln(2147483647), 0);
  EXPECT_NE(captured.find("*Error* A working buffer for 2147483647 orientations is too large.\n"), std::string::npos)
      << captured;
  EXPECT_EQ(soln_capacity(), 0);
  push_scan(1, 0, -5.0f);  // nothing to push into
  EXPECT_EQ(soln_count(), 0);
  EXPECT_EQ(alloc_soln(100), 1);
  EXPECT_EQ(soln_capacity(), 200);
  free_soln();
  for (double step : {1e-300, HUGE_VAL, 0.05, 128.0, std::nan("")}) {
    captured.clear();
    EXPECT_EQ(qov_docker_distances(20.0, step, 41, 2, 0), -1) << step;
    EXPECT_NE(captured.find("*Error* "), std::string::npos) << captured;
  }
  captured.clear();
  EXPECT_EQ(qov_docker_distances(20.0, 1.0, 41, 2147483647, 0), -1);
  EXPECT_NE(captured.find("*Error* Distance sub-steps 2147483647 are outside 0..10.\n"), std::string::npos) << captured;
  EXPECT_EQ(qov_docker_distances(HUGE_VAL, 1.0, 41, 2, 0), -1);
  // The widest window: every 0.1 A step up to the top, less the sub-steps' reach.
  EXPECT_EQ(qov_docker_distances(64.0, 0.1, 2147483647, 1, 0), 1279);
  EXPECT_EQ(qov_docker_space()->lo, 0);
  EXPECT_EQ(qov_docker_space()->hi, 1278);
}

TEST_F(SearchTest, FetchCullsAndAnEmptyBufferGivesTheStartOrientation)
{
  qov_docker_distances(12.3, 1.0, 41, 0, 0);
  alloc_soln(3);
  for (int k = 0; k < 6; k++) push_scan((qov_vid)k, 0, (float)(10 - k));
  EXPECT_EQ(fetched_energies(), (std::vector<float>{5, 6, 7}));  // t_crit was 8

  alloc_soln(3);
  qov_candidates c;
  ASSERT_EQ(fetch_soln(&c), 1);
  EXPECT_EQ(c.id[0], qov_vid_pack(0, 0, 12.0));
  EXPECT_EQ(c.twist[0], 0);
  EXPECT_EQ(c.etotal[0], 0.0f);
  EXPECT_EQ(c.eshape[0], 0.0f);
  EXPECT_EQ(c.eforce[0], 0.0f);
  free_candidates(&c);
}

// The fetch hands the twists over as ints made from the buffer's 16-bit entries in their own room:
// every entry keeps its twist, the negative and extreme ones too, from one entry to a buffer filled
// to its half (the most a cull leaves) over many pages.
TEST_F(SearchTest, FetchedTwistsKeepEveryValueOfTheBuffer)
{
  for (int size : {1, 2, 3, 70000}) {
    SCOPED_TRACE(size);
    alloc_soln(size);
    std::vector<int> twists((size_t)size);
    for (int k = 0; k < size; k++) {
      twists[(size_t)k] = k == 0 ? -32768 : k == 1 ? 32767 : (int)((k * 7919L) % 65536) - 32768;
      push_search((qov_vid)(k + 11), twists[(size_t)k], (float)k, 0.0f, 0.0f);
    }
    qov_candidates c;
    ASSERT_EQ(fetch_soln(&c), size);
    int wrong = 0;
    for (int k = 0; k < size; k++) wrong += c.twist[k] != twists[(size_t)k] || c.id[k] != (qov_vid)(k + 11);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(qov_vm_check(c.twist, "twists"), 1);  // the guard words stand
    free_candidates(&c);
  }
}

TEST_F(SearchTest, KeptSetDoesNotDependOnArrivalOrder)
{
  std::mt19937 gen(20);
  for (int size : {1, 7, 50, 333, 70000}) {  // the last past several stretches of mapped pages
    std::vector<float> stream((size_t)std::max(5000, 3 * size));
    const float step = stream.size() > 5000 ? 0.0004f : 0.01f;  // all below the first threshold (100)
    for (size_t k = 0; k < stream.size(); k++) stream[k] = (float)k * step - 20.0f;  // distinct
    std::vector<float> top = stream;
    std::sort(top.begin(), top.end());
    top.resize((size_t)size);
    for (int shuffle = 0; shuffle < 3; shuffle++) {
      std::shuffle(stream.begin(), stream.end(), gen);
      set_soln_t_crit(100.0);
      alloc_soln(size);
      for (float e : stream)
        if (e < soln_t_crit()) push_scan(0, 0, e);  // the stages' admission test
      EXPECT_EQ(fetched_energies(), top) << size;
    }
  }
}

TEST_F(SearchTest, CountsOfAFullRunAndTheFactorClasses)
{
  setup_platonic();
  float *samples = nullptr;
  int *flags = nullptr;
  ASSERT_GE(platonic_samples(642, &samples, &flags), 642);
  qov_dock_space *s = qov_docker_space();
  s->r_samples = s->l_samples = samples;
  const double full = M_PI + 0.001;
  const int max_search = qov_docker_range(642, 642, full, full);
  EXPECT_EQ(max_search, 25000);
  qov_docker_limits(max_search, 500);
  EXPECT_EQ(s->counts.min_search, 5000);
  EXPECT_EQ(s->counts.max_scan, 1000000);
  EXPECT_EQ(s->counts.min_scan, 2000000);
  EXPECT_EQ(s->counts.max_refine, 500);
  // Half the receptor range keeps the samples of the upper hemisphere only.
  int upper = 0;
  for (int i = 0; i < 642; i++) upper += samples[2 * i] <= M_PI / 2 + 0.001;
  EXPECT_EQ(qov_docker_range(642, 642, M_PI / 2 + 0.001, full),
            std::max(10000, (158 * upper / 642 * 158 + 999) / 1000 * 1000));
  double count = 0;
  int Na = 0;
  qov_docker_count(full, full, 2 * M_PI + 0.001, 642, 642, 64, 41, &count, &Na);
  EXPECT_EQ(count, 41.0 * 642 * 642);
  EXPECT_EQ(Na, 64);
  EXPECT_NE(captured.find("\nNr, Nl, Na, Nd = 642 642 64 41\n"), std::string::npos) << captured;
  qov_vm_free(samples);
  qov_vm_free(flags);

  // Factors by sample count (all samples in range): factor^2 rounded up to thousands, >= 10000.
  s->r_samples = s->l_samples = nullptr;
  struct Case {
    int c, factor;
  } cases[] = {{92, 141},  {492, 141}, {493, 158}, {642, 158},  {643, 173},  {720, 173},
               {721, 187}, {980, 187}, {981, 187}, {1279, 187}, {1280, 200}};
  for (const Case &c : cases)
    EXPECT_EQ(qov_docker_range(c.c, c.c, full, full), std::max(10000, (c.factor * c.factor + 999) / 1000 * 1000))
        << c.c;
  qov_docker_limits(1000, 3000);  // small searches: the floors, then max_refine
  EXPECT_EQ(s->counts.min_search, 1000);
  EXPECT_EQ(s->counts.max_scan, 400000);
  EXPECT_EQ(s->counts.min_scan, 400000);
  qov_docker_limits(10000, 500);
  EXPECT_EQ(s->counts.min_search, 2000);
  EXPECT_EQ(s->counts.max_scan, 800000);
}

TEST_F(SearchTest, WorkingBufferSizeAndSurvivors)
{
  qov_dock_space *s = qov_docker_space();
  s->nr = s->nl = 642;
  qov_docker_limits(25000, 500);
  EXPECT_EQ(qov_docker_work_size(1, 41, 1e9), 1000000);
  EXPECT_NE(captured.find("\nTotal no. orientations to scan = 1000000000; working buffer size = 1000000.\n"),
            std::string::npos)
      << captured;
  EXPECT_EQ(qov_docker_work_size(0, 41, 5), 25000);
  s->nr = s->nl = 10;
  EXPECT_EQ(qov_docker_work_size(1, 1, 5), 1000000);  // raised to min_scan, then at most max_scan
  EXPECT_EQ(qov_docker_work_size(0, 1, 5), 5000);
  s->nl = 36;
  qov_docker_limits(10000, 500);
  EXPECT_EQ(qov_docker_work_size(0, 200, 5), 10000);
  s->search_mode = 1;  // translational: distances x ligand samples
  EXPECT_EQ(qov_docker_work_size(0, 200, 5), 7200);
  qov_docker_limits(25000, 500);
  struct Case {
    int n, matching, keep;
  } cases[] = {{1000000, 0, 25000}, {40000, 0, 10000}, {8000, 0, 5000}, {3000, 0, 3000}, {200000, 1, 10000}};
  for (const Case &c : cases) EXPECT_EQ(qov_docker_keep(c.n, c.matching), c.keep) << c.n;
}

TEST_F(SearchTest, DistanceWindow)
{
  qov_dock_space *s = qov_docker_space();
  EXPECT_EQ(qov_docker_distances(12.3, 1.0, 41, 2, 0), 33);
  EXPECT_EQ(s->r12_zero, 12.0);
  EXPECT_EQ(s->lo, 0);
  EXPECT_EQ(s->hi, 32);
  EXPECT_EQ(s->id_zero, qov_vid_pack(0, 0, 12.0));
  EXPECT_EQ(s->r12_mini, 0.5);
  EXPECT_NE(captured.find("\nUsing intermolecular distance R12 = 12.30 A, rounded to 12.00 A\n"
                          "Setting distance range = 0.00-32.00 A, with steps of 1.00 A\n"
                          "Sub-steps of 0.50 A extend the separations searched to 0.00-33.00 A\n"),
            std::string::npos)
      << captured;
  EXPECT_EQ(qov_docker_distances(30.0, 1.0, 40, 0, 3), 41);  // an even count is made odd
  EXPECT_EQ(s->lo, 10);
  EXPECT_EQ(s->hi, 50);
  EXPECT_NE(captured.find("\nUsing multi-docking distance R12 = 30.00 A, rounded to 30.00 A\n"), std::string::npos);
  EXPECT_EQ(captured.find("Sub-steps"), captured.rfind("Sub-steps"));  // none without sub-steps
  captured.clear();
  EXPECT_EQ(qov_docker_distances(45.0, 1.0, 41, 2, 0), 41);
  EXPECT_NE(captured.find("Setting distance range = 25.00-65.00 A, with steps of 1.00 A\n"
                          "Sub-steps of 0.50 A extend the separations searched to 24.00-66.00 A\n"),
            std::string::npos)
      << captured;
  EXPECT_EQ(qov_docker_distances(0.74, 0.5, 1, 0, 0), 1);  // rounds to the nearest step
  EXPECT_EQ(s->r12_zero, 0.5);
  // The top comes down so that every sub-step packs within 127.9 A.
  EXPECT_EQ(qov_docker_distances(120.0, 1.0, 41, 2, 0), 27);
  EXPECT_EQ(s->hi, 126);
  EXPECT_EQ(qov_docker_distances(120.0, 1.0, 41, 0, 0), 28);
  EXPECT_EQ(s->hi, 127);
  EXPECT_EQ(qov_docker_distances(500.0, 1.0, 41, 0, 0), 21);  // the start clamps to 127.9
  EXPECT_EQ(s->r12_zero, 127.9);
  captured.clear();
  EXPECT_EQ(qov_docker_distances(12.0, 0.0, 41, 2, 0), -1);
  EXPECT_NE(captured.find("The distance step must be positive (0.00).\n"), std::string::npos) << captured;
  EXPECT_EQ(qov_docker_distances(127.0, 60.0, 1, 1, 0), -1);  // 120 + 60 cannot fit
  EXPECT_EQ(s->r12_zero, 127.9);                               // a refusal changes nothing
}

// A window that is cut at its top says what remains; one of 0 A alone holds nothing a docking can
// search (a matching superposes there); the start orientation never lies above the window searched.
TEST_F(SearchTest, DistanceWindowCutOrEmptyIsReported)
{
  qov_dock_space *s = qov_docker_space();
  struct Case {
    double R12, step;
    int count, sub_steps, problem, distances;
    const char *said;  // a line of the log, or null for no warning
  } cases[] = {
      {23.98, 0.1, 2561, 2, 2, 1279,
       "Setting distance range = 0.00-127.80 A, with steps of 0.10 A\n*Warning* The distance window is cut at 127.80 "
       "A (its sub-steps stay within 127.90 A): 1279 distances are searched of the 2561 asked for.\n"},
      {23.98, 0.1, 2561, 0, 2, 1280,
       "*Warning* The distance window is cut at 127.90 A (no separation passes 127.90 A): 1280 distances are "
       "searched of the 2561 asked for.\n"},
      {24.0, 1.0, 41, 2, 2, 41, nullptr},
      {24.0, 1.0, 201, 2, 2, 125, nullptr},  // cut at 0 A only: nothing there to search
      {23.98, 127.9, 41, 2, 2, -1,
       "*Error* The distance window holds only 0 A (steps of 127.90 A with their sub-steps, up to 127.90 A): there "
       "is no separation to dock at - nothing searched.\n"},
      {0.3, 1.0, 0, 0, 3, -1, "*Error* The distance window holds only 0 A"},
      {0.3, 1.0, 0, 0, 1, 1, nullptr},
      {1e9, 1.0, 41, 2, 2, 20,
       "*Warning* The start separation of 1000000000.00 A is beyond the largest separation that can be searched "
       "(127.90 A): the window is placed below it.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.R12 + c.step + c.count);
    captured.clear();
    EXPECT_EQ(qov_docker_distances(c.R12, c.step, c.count, c.sub_steps, c.problem), c.distances) << captured;
    if (c.said) {
      EXPECT_NE(captured.find(c.said), std::string::npos) << captured;
    }
    if (!c.said || c.distances < 0) {
      EXPECT_EQ(captured.find("*Warning*"), std::string::npos) << captured;
    }
    if (c.distances > 0) {
      EXPECT_LE(qov_vid_r12(s->id_zero), s->hi * s->step + 1e-6);
    }
  }
}

// The best poses at the window's lower edge: at least half of the first ten within one step of its
// lowest separation give a warning and what to change, unless the search already reached 0 A.
TEST_F(SearchTest, BestPosesAtTheLowerEdgeOfTheWindowAreReported)
{
  struct Case {
    std::vector<float> r12;  // best first
    double low, step, reach;
    int problem;       // 1 matching, 2 docking, 3 multi-docking
    const char *said;  // the warning, or null for none
  } cases[] = {
      {{24.0f, 24.5f, 25.5f, 30.0f, 24.5f, 31.0f, 25.0f, 24.0f, 40.0f, 41.0f}, 25.0, 1.0, 1.0, 2,
       "*Warning* 6 of the best 10 poses lie at the lower edge of the distance window (24.00-25.50 A; nothing below "
       "24.00 A was searched).\nThe molecules may meet closer: widen the window (docking_r12_range) or move the ligand "
       "closer and keep the move with commit_edits.\n"},
      {{24.0f, 24.5f, 26.0f, 30.0f, 24.5f, 31.0f, 26.0f, 24.0f, 40.0f, 41.0f}, 25.0, 1.0, 1.0, 2, nullptr},
      {{5.0f, 5.1f, 9.0f}, 5.0, 0.25, 0.0, 1, "(matching_r12_range)"},
      {{30.5f, 30.0f}, 30.0, 1.0, 1.0, 3, "widen the window (docking_r12_range) or lower the start "
                                          "(macro_docking_separation).\n"},
      {{1.0f, 0.5f, 1.5f}, 1.0, 1.0, 1.0, 2, nullptr},  // the sub-steps reached 0 A
      {{30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 20, 20, 20, 20, 20, 20}, 20.0, 1.0, 1.0, 2, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.r12[0]);
    std::vector<qov_soln> soln(c.r12.size());
    for (size_t k = 0; k < soln.size(); k++) soln[k].r12 = c.r12[k];
    captured.clear();
    EXPECT_EQ(qov_report_low_edge(soln.data(), (int)soln.size(), c.low, c.step, c.reach, c.problem), c.said ? 1 : 0);
    if (c.said) EXPECT_NE(captured.find(c.said), std::string::npos) << captured;
    else EXPECT_EQ(captured, "");
  }
}

// One rule for the window of every search: half the count below the start, or from 0 A up when asked;
// the top cut where the sub-steps (or, without them, the steps) would pass 127.9 A; the start never
// above the top; no window when the lowest step is already too high. Windows worked out by hand.
TEST_F(SearchTest, TheWindowOfEverySearchFollowsOneRule)
{
  struct Case {
    double R12, step;
    int count, sub_steps;
    bool from_zero, fits;
    int lo, hi, asked_hi, top_hi;
    double r12_zero, start, reach;
  } cases[] = {
      {24.0, 1.0, 41, 2, false, true, 4, 44, 44, 126, 24.0, 24.0, 1.0},
      {24.0, 1.0, 41, 2, true, true, 0, 44, 44, 126, 24.0, 24.0, 1.0},   // the start's own window, from 0 A
      {12.3, 1.0, 40, 0, false, true, 0, 32, 32, 127, 12.0, 12.0, 0.0},  // 40 made 41, clamped at 0 A
      {-5.0, 1.0, 41, 2, false, true, 0, 20, 20, 126, 0.0, 0.0, 1.0},    // below 0 A: from 0 A
      {-0.7, 1.0, 3, 0, false, true, 0, 1, 1, 127, 0.0, 0.0, 0.0},       // never a start of -0 A
      {120.0, 1.0, 41, 2, false, true, 100, 126, 140, 126, 120.0, 120.0, 1.0},
      {127.9, 1.0, 1, 2, false, false, 127, 126, 127, 126, 127.9, 126.0, 1.0},  // 127 + 1 passes 127.9
      {127.9, 1.0, 1, 0, false, true, 127, 127, 127, 127, 127.9, 127.0, 0.0},
      {23.98, 0.1, 2561, 0, false, true, 0, 1279, 1520, 1279, 24.0, 24.0, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.R12 + 1000 * c.sub_steps + (c.from_zero ? 0.5 : 0.0));
    qov_r12_window w;
    EXPECT_EQ(qov_r12_window_of(c.R12, c.step, c.count, c.sub_steps, c.from_zero, &w), c.fits ? 1 : 0);
    EXPECT_EQ(w.lo, c.lo);
    EXPECT_EQ(w.hi, c.hi);
    EXPECT_EQ(w.asked_hi, c.asked_hi);
    EXPECT_EQ(w.top_hi, c.top_hi);
    EXPECT_NEAR(w.r12_zero, c.r12_zero, 1e-9);
    EXPECT_FALSE(std::signbit(w.r12_zero));
    EXPECT_NEAR(w.start, c.start, 1e-9);
    EXPECT_NEAR(w.reach, c.reach, 1e-12);
    EXPECT_EQ(captured, "");
    // The docker's window is this one, with the start orientation's id at its start.
    if (!c.fits) continue;
    EXPECT_EQ(qov_docker_distances(c.R12, c.step, c.count, c.sub_steps, 2, c.from_zero), c.hi - c.lo + 1);
    EXPECT_EQ(qov_docker_space()->lo, c.lo);
    EXPECT_EQ(qov_docker_space()->hi, c.hi);
    EXPECT_EQ(qov_docker_space()->id_zero, qov_vid_pack(0, 0, c.start));
    captured.clear();
  }
}

// The best poses at the window's upper edge: at least half of the first ten within one step of its
// highest separation give a warning and what to change, unless the top could not go higher.
TEST_F(SearchTest, BestPosesAtTheUpperEdgeOfTheWindowAreReported)
{
  struct Case {
    std::vector<float> r12;  // best first
    double R12;
    int count, sub_steps;
    int problem;       // 1 matching, 2 docking, 3 multi-docking
    const char *said;  // the warning, or null for none
  } cases[] = {
      {{22.5f, 23.0f, 21.5f, 22.0f, 22.5f, 10.0f, 12.0f, 8.0f, 22.0f, 5.0f}, 2.0, 41, 2, 2,
       "*Warning* 6 of the best 10 poses lie at the upper edge of the distance window (21.50-23.00 A; nothing above "
       "23.00 A was searched).\nThe molecules may lie farther apart: widen the window (docking_r12_range) or move the "
       "ligand farther away and keep the move with commit_edits.\n"},
      {{22.5f, 23.0f, 21.0f, 22.0f, 22.5f, 10.0f, 12.0f, 8.0f, 21.0f, 5.0f}, 2.0, 41, 2, 2, nullptr},  // 21 A is inside
      {{10.0f, 9.5f, 3.0f}, 0.0, 21, 0, 1, "widen the window (matching_r12_range).\n"},
      {{50.0f, 49.5f}, 30.0, 41, 2, 3, "widen the window (docking_r12_range) or raise the start "
                                       "(macro_docking_separation).\n"},
      {{126.5f, 127.0f, 126.0f}, 120.0, 41, 2, 2, nullptr},  // the top could not go higher
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.r12[0]);
    std::vector<qov_soln> soln(c.r12.size());
    for (size_t k = 0; k < soln.size(); k++) soln[k].r12 = c.r12[k];
    qov_r12_window w;
    ASSERT_EQ(qov_r12_window_of(c.R12, 1.0, c.count, c.sub_steps, false, &w), 1);
    EXPECT_EQ(qov_report_high_edge(soln.data(), (int)soln.size(), w, c.problem), c.said ? 1 : 0);
    if (c.said) EXPECT_NE(captured.find(c.said), std::string::npos) << captured;
    else EXPECT_EQ(captured, "");
    captured.clear();
  }
}

// A search whose best pose scores zero or above found no contact: one warning, with the settings of
// the job that may find one, and no edge warning however the poses lie. A best pose below zero gives
// the edge warnings alone.
TEST_F(SearchTest, ASearchWithoutContactIsWarnedOfOnceWithTheSettingsThatApply)
{
  const std::string none =
      "*Warning* No pose scores below zero (the best 0.00): the search found no pose in contact.\n";
  struct Case {
    float best;
    double R12;
    int count, problem, scan, search, warnings;
    std::string said;  // the log, whole
  } cases[] = {
      {0.0f, 110.0, 41, 2, 4, 6, 1,
       none + "Settings that may find one: higher orders than docking_main_scan 4 and docking_main_search 6, a wider "
              "window (docking_r12_range) or a start nearer contact (move the ligand and keep the move with "
              "commit_edits).\n"},
      {0.0f, 110.0, 41, 3, 0, 32, 1,
       none + "Settings that may find one: a wider window (docking_r12_range) or a start nearer contact "
              "(macro_docking_separation).\n"},
      {0.0f, 0.0, 256, 1, 0, 6, 1,
       none + "Settings that may find one: a higher order than matching_main_search 6.\n"},
      {0.0f, 0.0, 256, 1, 8, 32, 1,
       none + "Settings that may find one: a higher scan order than matching_main_scan 8.\n"},
      {0.0f, 0.0, 256, 1, 32, 32, 1, none},
      {-0.001f, 0.0, 256, 1, 0, 6, 1,
       none + "Settings that may find one: a higher order than matching_main_search 6.\n"},
      {-25.0f, 50.0, 41, 2, 4, 6, 1,
       "*Warning* 10 of the best 10 poses lie at the upper edge of the distance window (70.00-70.00 A; nothing above "
       "71.00 A was searched).\nThe molecules may lie farther apart: widen the window (docking_r12_range) or move the "
       "ligand farther away and keep the move with commit_edits.\n"},
      {-25.0f, 110.0, 41, 2, 4, 6, 0, ""},  // the top could not go higher
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.said);
    // Ten poses at the window's top.
    std::vector<qov_soln> soln(10);
    qov_r12_window w;
    ASSERT_EQ(qov_r12_window_of(c.R12, 1.0, c.count, 2, false, &w), 1);
    for (qov_soln &s : soln) {
      s.r12 = (float)(w.hi * w.step);
      s.e_total = c.best;
    }
    EXPECT_EQ(qov_report_window(soln.data(), 10, w, c.problem, c.scan, c.search), c.warnings);
    EXPECT_EQ(captured, c.said);
    captured.clear();
  }
}

// A window of one separation (a range setting below twice the step): one warning that nothing
// nearer or farther was searched and the least range setting that searches more, in place of the
// two edge warnings; none when the window could go neither lower nor higher.
TEST_F(SearchTest, AWindowOfOneSeparationIsWarnedOfOnce)
{
  const std::string one = "*Warning* The distance window holds one separation (";
  struct Case {
    double R12, step;
    int sub_steps, problem;
    std::string said;  // the log, whole
  } cases[] = {
      {24.0, 1.0, 2, 2,
       one + "24.00 A; its sub-steps reach 23.00-25.00 A): nothing nearer or farther was searched.\n"
             "To search a range of separations, set docking_r12_range to 2 or more.\n"},
      {24.0, 1.0, 0, 3,
       one + "24.00 A): nothing nearer or farther was searched.\n"
             "To search a range of separations, set docking_r12_range to 2 or more.\n"},
      {25.0, 2.5, 0, 2,
       one + "25.00 A): nothing nearer or farther was searched.\n"
             "To search a range of separations, set docking_r12_range to 6 or more.\n"},
      {0.0, 0.5, 0, 1,
       one + "0.00 A): nothing nearer or farther was searched.\n"
             "To search a range of separations, set matching_r12_range to 2 or more.\n"},
      {127.9, 1.0, 0, 2,  // at the top: only lower separations were left out
       one + "127.00 A): nothing nearer or farther was searched.\n"
             "To search a range of separations, set docking_r12_range to 2 or more.\n"},
      {1.0, 1.0, 1, 1, one + "1.00 A; its sub-steps reach 0.00-2.00 A)"},  // sub-steps down to 0 A
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.said);
    qov_r12_window w;
    ASSERT_EQ(qov_r12_window_of(c.R12, c.step, 1, c.sub_steps, false, &w), 1);
    ASSERT_EQ(w.lo, w.hi);
    // Ten poses in contact at the one separation, or a sub-step either side.
    std::vector<qov_soln> soln(10);
    for (size_t k = 0; k < soln.size(); k++) {
      soln[k].r12 = (float)(w.lo * w.step + (k % 3 == 0 ? 0.0 : k % 3 == 1 ? w.reach : -w.reach));
      soln[k].e_total = -20.0f;
    }
    EXPECT_EQ(qov_report_window(soln.data(), 10, w, c.problem, 0, 8), 1);
    if (c.said.back() == '\n') EXPECT_EQ(captured, c.said);
    else EXPECT_EQ(captured.find(c.said), 0u) << captured;
    EXPECT_EQ(captured.find("edge"), std::string::npos) << captured;
    captured.clear();
  }
  // A window that holds every separation from 0 A to the top cannot be wider: nothing is said.
  qov_r12_window all;
  ASSERT_EQ(qov_r12_window_of(0.0, 127.9, 1, 0, false, &all), 1);
  all.top_hi = all.hi;
  std::vector<qov_soln> soln(3);
  for (qov_soln &s : soln) s.e_total = -20.0f;
  EXPECT_EQ(qov_report_window(soln.data(), 3, all, 1, 0, 8), 0);
  EXPECT_EQ(captured, "");
}

TEST_F(SearchTest, RadialFilterModes)
{
  qov_dock_space *s = qov_docker_space();
  const double r_radius[1] = {10.0};
  const double l_radius[4] = {5.0, 20.0, 1.0, 5.0};  // sums 15, 30, 11, 15
  int l_flags[4] = {0, 1, -1, 2};
  s->r_radius = r_radius;
  s->l_radius = l_radius;
  s->l_flags = l_flags;
  struct Case {
    int mode;
    double R;
    std::vector<unsigned char> pass;
  } cases[] = {
      {0, 200.0, {1, 1, 0, 1}}, {1, 12.0, {1, 1, 0, 1}}, {1, 20.0, {1, 1, 0, 1}}, {1, 20.01, {0, 1, 0, 0}},
      {2, 5.0, {1, 0, 0, 1}},   {2, 4.99, {0, 0, 0, 0}}, {2, 20.0, {1, 1, 0, 1}}, {2, 22.0, {0, 1, 0, 0}},
      {2, 35.0, {0, 1, 0, 0}},  {2, 35.5, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    s->filter_mode = c.mode;
    std::vector<unsigned char> pass(4, 9);
    const int any = radial_range(c.R, 0, 4, pass.data());
    EXPECT_EQ(pass, c.pass) << c.mode << " " << c.R;
    EXPECT_EQ(any, std::count(c.pass.begin(), c.pass.end(), 1) > 0) << c.mode << " " << c.R;
    EXPECT_EQ(radial_any(c.R, 0, 4), any) << c.mode << " " << c.R;
  }
}

TEST_F(SearchTest, ResamplingEqualsTheBruteForceSet)
{
  qov_dock_space *s = qov_docker_space();
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> sample(0, 1023);
  std::uniform_real_distribution<double> dist(0.0, 40.0);
  std::vector<qov_vid> ids = {qov_vid_pack(3, 4, 0.2), qov_vid_pack(3, 4, 0.3), qov_vid_pack(1, 2, 0.0)};
  for (int k = 0; k < 300; k++) ids.push_back(qov_vid_pack(sample(gen), sample(gen), dist(gen)));
  std::vector<int> order(ids.size());
  for (size_t k = 0; k < order.size(); k++) order[k] = (int)k;
  for (int n_mini : {0, 1, 2, 3}) {
    ASSERT_GT(qov_docker_distances(20.0, 0.5, 41, n_mini, 0), 0);
    const int keep = 250;
    std::set<qov_vid> want;
    for (int k = 0; k < keep; k++) {
      const qov_vid id = ids[(size_t)order[(size_t)k]];
      if (n_mini < 1) {
        want.insert(id);
        continue;
      }
      for (int j = -n_mini; j <= n_mini; j++)
        want.insert(qov_vid_pack(qov_vid_lid(id), qov_vid_rid(id), qov_vid_r12(id) + j * s->r12_mini));
    }
    captured.clear();
    qov_vid *out = nullptr;
    const int m = qov_docker_resample(keep, ids.data(), order.data(), &out);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::vector<qov_vid>(out, out + m), std::vector<qov_vid>(want.begin(), want.end())) << n_mini;
    if (n_mini < 1) EXPECT_NE(captured.find("\nRetaining top 250 solutions.\n"), std::string::npos) << captured;
    else
      EXPECT_NE(captured.find("\nTop 250 orientations -> " + std::to_string(m) + " after distance sub-sampling.\n"),
                std::string::npos)
          << captured;
    if (n_mini == 2) {  // 0.2 - 0.5 = -0.3 packs 0.3, which 0.3 itself gives too
      EXPECT_TRUE(std::binary_search(out, out + m, qov_vid_pack(3, 4, 0.3)));
      EXPECT_TRUE(std::binary_search(out, out + m, qov_vid_pack(1, 2, 0.5)));  // 0 - 0.5 packs 0.5
    }
    qov_vm_free(out);
  }
}

TEST_F(SearchTest, StartOrientationReport)
{
  qov_docker_distances(5.0, 1.0, 11, 0, 0);
  const qov_vid zero = qov_docker_space()->id_zero;
  const qov_vid ids[4] = {7, zero, 9, zero};
  const int twists[4] = {1, 12, 3, 40};
  const float e[4] = {-5.0f, -2.5f, -9.0f, -7.0f};
  int order[4];
  qov_sortf(e, 4, order);
  qov_docker_stats(4, ids, twists, e, order);
  EXPECT_NE(captured.find("Best start orientation [alpha=40] (Energy=-7.00) is at 2/4.\n"
                          "Energy range: Emin = -9.00, Emax = -2.50\n"),
            std::string::npos)
      << captured;
  captured.clear();
  qov_docker_stats(1, ids, twists, e, order + 2);  // only entry 0 (-5.0) in the list
  EXPECT_EQ(captured, "Starting guess not found in top 1 solutions.\nEnergy range: Emin = -5.00, Emax = -5.00\n");
}

// The report from candidates in input order is the report from the sorted order: energies with
// many ties of both signs, start orientations with equal energies, none, one, or many of them.
TEST_F(SearchTest, StartOrientationReportNeedsNoSortedOrder)
{
  qov_docker_distances(5.0, 1.0, 11, 0, 0);
  const qov_vid zero = qov_docker_space()->id_zero;
  std::mt19937 gen(35);
  std::uniform_int_distribution<int> energy(-6, 3), twist(0, 63), pick(0, 9);
  for (int round = 0; round < 40; round++) {
    const int n = round == 0 ? 1 : 1 + round * 17;
    const int zeros = round % 4;  // how often the start orientation comes: never, rarely, often
    std::vector<qov_vid> ids(n);
    std::vector<int> twists(n), order(n);
    std::vector<float> e(n);
    for (int k = 0; k < n; k++) {
      ids[k] = zeros > 0 && pick(gen) < 2 * zeros - 1 ? zero : (qov_vid)(1000 + k);
      twists[k] = twist(gen);
      e[k] = energy(gen) * 0.5f;
    }
    qov_sortf(e.data(), n, order.data());
    captured.clear();
    qov_docker_stats(n, ids.data(), twists.data(), e.data(), order.data());
    const std::string sorted = captured;
    captured.clear();
    qov_docker_stats_unsorted(n, ids.data(), twists.data(), e.data());
    EXPECT_EQ(captured, sorted) << "round " << round;
  }
}

TEST_F(SearchTest, ScoreTableLines)
{
  print_score_header();
  EXPECT_EQ(captured,
            "\nDocking correlation summary by RMS deviation and steric clashes\n"
            "---------------------------------------------------------------\n"
            "  Soln   Etotal    Eshape    Eforce            RMS        Bumps\n"
            "  ----  --------- --------- ---------   ----------------  -----\n");
  struct Case {
    int bumps;
    double etotal, rms;
    const char *line;
  } cases[] = {
      {2, -12.5, 3.0, "     7     -12.50    -10.00     -2.50   3.00                2\n"},
      {-1, -12.5, 4.0, "     7     -12.50    -10.00     -2.50   4.00                ?\n"},
      {0, -12.5, 5.0, "     7     -12.50    -10.00     -2.50         5.00          0\n"},
      {11, -12.5, 6.5, "     7     -12.50    -10.00     -2.50               6.50   11\n"},
      {1, -123456.0, 2.0, "     7  -1.23e+05 -1.00e+01 -2.50e+00   2.00                1\n"},
      {1, -12.5, 10.5, ""},
      {1, -12.5, -1.0, ""},
  };
  for (const Case &c : cases) {
    captured.clear();
    print_score_rms(7, c.bumps, c.etotal, -10.0, -2.5, c.rms);
    EXPECT_EQ(captured, c.line) << c.rms;
  }
}

}  // namespace
