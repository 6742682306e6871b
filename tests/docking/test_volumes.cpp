// Overlap volumes of kept orientations: the closed forms at R = 0 without rotation (Vclash never
// negative), modes 1 and 2 keeping Eshape, mode 3 and the general pose against brute force, and
// one, two and four subtasks giving the serial arrays (also on an empty cache, each missing matrix
// made once), and a job asked to stop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "docking/qov_volumes.h"
#include "tests/common/dir_names.h"
#include "tests/common/message_capture.h"
#include "tests/docking/lead_run.h"
#include "tests/docking/stage_fixture.h"

namespace {

const int kN = 12;

struct VolumeSet {
  std::vector<double> sigma_r, tau_r, sigma_l, tau_l;
  qov_shape_vectors shape;
  // Score vectors and model vectors of order kN from a seed; flip makes tau_l = sign x tau_r.
  void make(unsigned seed, double tau_sign = 0.0)
  {
    const size_t nv = (size_t)anlm_dim(kN);
    qov_docker_alloc_work(kN, 64, 1, 0);
    double *score[4] = {qov_dock.m1_sig, qov_dock.m1_tau, qov_dock.bnlm_sig, qov_dock.bnlm_tau};
    for (int v = 0; v < 4; v++) {
      std::vector<double> r = random_vector(nv, seed + 7u * (unsigned)v);
      std::copy(r.begin(), r.end(), score[v]);
    }
    qov_dock.vector_order = kN;
    sigma_r = random_vector(nv, seed + 50);
    tau_r = random_vector(nv, seed + 51);
    sigma_l = random_vector(nv, seed + 52);
    tau_l = random_vector(nv, seed + 53);
    if (tau_sign != 0.0)
      for (size_t k = 0; k < nv; k++) tau_l[k] = tau_sign * tau_r[k];
    shape = {sigma_r.data(), tau_r.data(), sigma_l.data(), tau_l.data()};
  }
  ~VolumeSet() { qov_docker_free_work(); }
};

struct Poses {
  std::vector<float> etotal, eshape, eforce, vshape, vclash, r12, angles;
  qov_pose_arrays arrays;
  explicit Poses(int n)
      : etotal(n, 99.0f), eshape(n, -3.0f), eforce(n, -1.5f), vshape(n, -9.0f), vclash(n, -9.0f), r12(n, 0.0f),
        angles(5 * (size_t)n, 0.0f)
  {
    arrays.n = n;
    arrays.etotal = etotal.data();
    arrays.eshape = eshape.data();
    arrays.eforce = eforce.data();
    arrays.vshape = vshape.data();
    arrays.vclash = vclash.data();
    arrays.r12 = r12.data();
    arrays.angles = angles.data();
  }
  std::string bits() const
  {
    std::string text;
    char line[128];
    for (size_t k = 0; k < etotal.size(); k++) {
      snprintf(line, sizeof line, "%a %a %a %a\n", (double)etotal[k], (double)eshape[k], (double)vshape[k],
               (double)vclash[k]);
      text += line;
    }
    return text;
  }
};

double dot(const std::vector<double> &a, const std::vector<double> &b) { return dot_anlm(1, kN, a.data(), b.data()); }

// <T Rr a1, Rl b2> + <T Rr a2, Rl b1> at one pose, directly.
double cross(const double *a1, const double *a2, const double *b1, const double *b2, const float *ang, double R)
{
  const size_t nv = (size_t)anlm_dim(kN);
  qov_translation_matrix tm;
  tm_init(&tm);
  tm_get_gto(kN, &tm, (float)-R);
  std::vector<double> t(nv), A1(nv), A2(nv), B1(nv), B2(nv);
  anlm_rotate(kN, a1, t.data(), 0.0, ang[3], ang[4]);
  tm_mult(kN, 1, &tm, t.data(), A1.data());
  anlm_rotate(kN, a2, t.data(), 0.0, ang[3], ang[4]);
  tm_mult(kN, 1, &tm, t.data(), A2.data());
  anlm_rotate(kN, b1, B1.data(), ang[0], ang[1], ang[2]);
  anlm_rotate(kN, b2, B2.data(), ang[0], ang[1], ang[2]);
  tm_free(&tm);
  return dot(A1, B2) + dot(A2, B1);
}

bool near(double a, double b) { return std::fabs(a - b) <= 2e-6 * std::max(1.0, std::fabs(b)); }

struct VolumeTest : CapturingTest {
  void SetUp() override
  {
    CapturingTest::SetUp();
    warm_matrices(kN, {1.0, 2.0, 2.5, 3.0}, false);
  }
};

TEST_F(VolumeTest, AtZeroSeparationWithoutRotationTheVolumesAreInnerProducts)
{
  for (double sign : {1.0, -1.0}) {
    VolumeSet v;
    v.make(4, sign);
    Poses p(1);
    qov_docker_volume(kN, 1, v.shape, p.arrays);
    EXPECT_NEAR(p.vshape[0], dot(v.sigma_r, v.tau_l) + dot(v.tau_r, v.sigma_l), 1e-5);
    if (sign > 0) EXPECT_NEAR(p.vclash[0], dot(v.tau_r, v.tau_r), 1e-4);
    else EXPECT_EQ(p.vclash[0], 0.0f);  // interiors that do not overlap: 0, never negative
  }
  EXPECT_NE(captured.find("Updating volume overlaps for top 1 orientations...\nR = 0.00\n"), std::string::npos)
      << captured;
  EXPECT_NE(captured.find("Done 1 steric overlaps in "), std::string::npos);
}

TEST_F(VolumeTest, ModesKeepOrRecomputeTheShapeEnergy)
{
  VolumeSet v;
  v.make(9);
  const float pose[5] = {0.4f, 1.1f, -2.0f, 2.3f, 0.7f};
  for (int mode : {1, 2, 3}) {
    Poses p(2);
    p.r12 = {2.5f, 1.0f};
    for (int k = 0; k < 2; k++)
      for (int a = 0; a < 5; a++) p.angles[5 * (size_t)k + a] = pose[a] * (k + 1);
    qov_docker_volume(kN, mode, v.shape, p.arrays);
    for (int k = 0; k < 2; k++) {
      const float *ang = &p.angles[5 * (size_t)k];
      const double R = p.r12[(size_t)k];
      EXPECT_TRUE(near(p.vshape[k], cross(v.sigma_r.data(), v.tau_r.data(), v.sigma_l.data(), v.tau_l.data(), ang, R)));
      if (mode < 3) EXPECT_EQ(p.eshape[k], -3.0f);
      else
        EXPECT_TRUE(near(p.eshape[k], cross(qov_dock.m1_sig, qov_dock.m1_tau, qov_dock.bnlm_sig, qov_dock.bnlm_tau,
                                            ang, R)))
            << p.eshape[k];
      EXPECT_EQ(p.etotal[k], p.eshape[k] + p.eforce[k]);
    }
    if (mode == 3) {  // the update gives mode 3's shape energies, without volumes
      Poses u(2);
      u.r12 = p.r12;
      u.angles = p.angles;
      u.arrays.r12 = u.r12.data();
      u.arrays.angles = u.angles.data();
      qov_docker_update(kN, u.arrays);
      EXPECT_EQ(u.eshape, p.eshape);
      EXPECT_EQ(u.vshape[0], -9.0f);
      EXPECT_NE(captured.find("Updating skin overlaps for top 2 orientations...\n"), std::string::npos);
    }
  }
}

TEST(VolumeSpread, OneTwoAndFourSubtasksGiveTheSerialArrays)
{
  warm_matrices(kN, {1.0, 2.0, 2.5, 3.0}, false);
  auto run = [](int ntask) {
    lead_result r = run_as_lead(ntask, [] {
      VolumeSet v;
      v.make(21);
      Poses p(30);
      const float separations[6] = {1.0f, 1.02f, 2.0f, 3.0f, 2.5f, 0.0f};  // 1.02 packs as 1.00
      for (int k = 0; k < 30; k++) {
        p.r12[(size_t)k] = separations[(k * 5) % 6];
        for (int a = 0; a < 5; a++) p.angles[5 * (size_t)k + a] = 0.37f * (float)((k * 7 + a * 3) % 11) - 1.5f;
        p.eshape[(size_t)k] = -0.25f * (float)k;
      }
      qov_docker_volume(kN, 3, v.shape, p.arrays);
      printf("ARRAYS\n%sEND\n", p.bits().c_str());
      return 0;
    });
    EXPECT_FALSE(r.ipc_left);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  };
  auto arrays = [](const std::string &out) {
    const size_t a = out.find("ARRAYS\n"), b = out.find("END\n");
    return a == std::string::npos || b == std::string::npos ? std::string() : out.substr(a, b - a);
  };
  const std::string one = run(1);
  EXPECT_NE(one.find("Updating volume overlaps for top 30 orientations...\n"), std::string::npos) << one;
  ASSERT_FALSE(arrays(one).empty());
  for (int ntask : {2, 4}) {
    const std::string spread = run(ntask);
    EXPECT_NE(spread.find("Using " + std::to_string(ntask) + " tasks to update skin overlaps for top 30 orientations"),
              std::string::npos)
        << spread;
    EXPECT_NE(spread.find("(Task 1)"), std::string::npos) << spread;
    EXPECT_EQ(arrays(spread), arrays(one)) << ntask;
  }
}

// Without their matrix files, spans on different subtasks share files (whole 1, 2 and 3 A, the
// fractions 0.25 and 0.40 A): each file is made once, by one subtask, whole, with nothing temporary
// left beside it, and the arrays are those of the lead alone with the files there.
TEST(VolumeSpread, MissingMatricesAreMadeOnceEach)
{
  const float separations[6] = {1.25f, 2.25f, 3.25f, 1.4f, 2.4f, 3.4f};
  const int codes[5] = {1, 2, 3, -25, -40};
  warm_matrices(kN, {1.25, 2.25, 3.25, 1.4, 2.4, 3.4}, false);  // for the lead alone
  auto run = [&](int ntask, bool cold) {
    lead_result r = run_as_lead(ntask, [&] {
      if (cold)
        for (int code : codes) unlink(qov_cache_file(kN, code, 1, 1));
      VolumeSet v;
      v.make(33);
      Poses p(24);
      for (int k = 0; k < 24; k++) {
        p.r12[(size_t)k] = separations[k % 6];
        for (int a = 0; a < 5; a++) p.angles[5 * (size_t)k + a] = 0.29f * (float)((k * 5 + a * 7) % 13) - 1.7f;
      }
      qov_docker_volume(kN, 3, v.shape, p.arrays);
      printf("ARRAYS\n%sEND\n", p.bits().c_str());
      int whole = 0, temporary = 0;
      for (int code : codes) whole += qov_check_cache(kN, code, 1, tm_dim(kN));
      for (const std::string &name : names_in(qov_cache_path())) temporary += name.find(".dat.") != std::string::npos;
      printf("whole %d temporary %d\n", whole, temporary);
      return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(r.ipc_left);
    return r.out;
  };
  auto arrays = [](const std::string &out) {
    const size_t a = out.find("ARRAYS\n"), b = out.find("END\n");
    return a == std::string::npos || b == std::string::npos ? std::string() : out.substr(a, b - a);
  };
  const std::string alone = run(1, false);
  ASSERT_FALSE(arrays(alone).empty()) << alone;
  for (int ntask : {2, 4}) {
    SCOPED_TRACE(ntask);
    const std::string out = run(ntask, true);
    EXPECT_EQ(count_of(out, "Translation matrix K[12]"), 5) << out;
    EXPECT_NE(out.find("Made 5 translation matrices in "), std::string::npos) << out;
    EXPECT_NE(out.find("whole 5 temporary 0\n"), std::string::npos) << out;
    EXPECT_EQ(arrays(out), arrays(alone));
  }
}

// A job asked to stop before the step (its stop word raised, as the interface's Abort raises it):
// by the lead alone and over two subtasks, no orientation is worked out, the step is not reported
// done, and the subtasks end without leaving a segment.
TEST(VolumeSpread, AStoppedJobWorksOutNothingAndIsNotReportedDone)
{
  warm_matrices(kN, {1.0, 2.0}, false);
  struct Case {
    int ntask;
    const char *opening;
  } cases[] = {{1, "Updating volume overlaps for top 12 orientations...\n"},
               {2, "Using 2 tasks to update skin overlaps for top 12 orientations...\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ntask);
    lead_result r = run_as_lead(c.ntask, [] {
      VolumeSet v;
      v.make(5);
      Poses p(12), untouched(12);
      for (int k = 0; k < 12; k++) p.r12[(size_t)k] = untouched.r12[(size_t)k] = k % 2 ? 1.0f : 2.0f;
      qov_job_stop_raise();
      qov_docker_volume(kN, 3, v.shape, p.arrays);
      qov_job_stop_clear();
      printf("untouched %d\n", p.bits() == untouched.bits());
      return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(r.ipc_left);
    EXPECT_NE(r.out.find(c.opening), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("untouched 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("steric overlaps"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("R = "), std::string::npos) << r.out;
  }
}

}  // namespace
