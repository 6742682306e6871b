// Rotational coefficient buffers: flags of the samples in range, slots holding the score vectors
// turned by (0, theta, phi), the pick's survivors, the memory lines, the forced on-the-fly
// receptor, the translational mode without ligand slots, and slots turned by subtasks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "docking/qov_rotbuf.h"
#include "tests/common/message_capture.h"
#include "tests/docking/lead_run.h"
#include "tests/docking/stage_fixture.h"

namespace {

struct RotBufTest : CapturingTest {
  void TearDown() override
  {
    qov_rotbuf_force_on_the_fly(0);
    CapturingTest::TearDown();
  }
};

TEST_F(RotBufTest, UpperHemisphereRangeFlagsOnlyItsSamplesAndSlotsHoldTurnedVectors)
{
  stage_space sp;
  sp.make(6, 2, 1, 92, 42, 92, 42, 5);
  const double half = M_PI / 2 + 0.001;
  setup_rot_buffers(2, 1, 6, sp.nr, sp.nl, half, M_PI + 0.001);
  const qov_rot_buffers *rb = qov_rot_buffer();
  const int nv = anlm_dim(6);
  EXPECT_EQ(rb->nh, 2 * nv);
  EXPECT_EQ(rb->nc, nv);
  int slot = 0, upper = 0;
  for (int i = 0; i < sp.nr; i++) {
    const bool in = sp.r_samples[2 * i] <= half;
    upper += in;
    EXPECT_EQ(sp.r_flags[(size_t)i], in ? slot++ : -1) << i;
  }
  EXPECT_GT(upper, 30);
  EXPECT_LT(upper, 62);
  EXPECT_EQ(rb->r_slots, upper);
  EXPECT_EQ(rb->l_slots, 42);
  for (int j = 0; j < sp.nl; j++) EXPECT_EQ(sp.l_flags[(size_t)j], j);
  // Three channels of at least a megabyte each.
  EXPECT_NE(captured.find("Initial rotational increments (N=6) Receptor: " + std::to_string(upper) +
                          " (3Mb), Ligand: 42 (3Mb)\nLoading all coefficient vectors into memory...\n"),
            std::string::npos)
      << captured;
  EXPECT_NE(captured.find("Coefficient rotations done in "), std::string::npos);
  // A slot holds its sample's vectors turned by (0, theta, phi), channel by channel.
  std::vector<double> want((size_t)nv);
  for (int i : {0, 5, 17}) {
    const int k = sp.r_flags[(size_t)i];
    ASSERT_GE(k, 0);
    for (int c = 0; c < 2; c++) {
      anlm_rotate(6, qov_dock.m1_tau + c * nv, want.data(), 0.0, sp.r_samples[2 * i], sp.r_samples[2 * i + 1]);
      for (int e = 0; e < nv; e++) ASSERT_EQ(rb->r_tau[(size_t)k * rb->nh + c * nv + e], want[(size_t)e]);
    }
    anlm_rotate(6, qov_dock.m1_rho, want.data(), 0.0, sp.r_samples[2 * i], sp.r_samples[2 * i + 1]);
    for (int e = 0; e < nv; e++) ASSERT_EQ(rb->r_rho[(size_t)k * rb->nc + e], want[(size_t)e]);
  }
  anlm_rotate(6, qov_dock.bnlm_sig + nv, want.data(), 0.0, sp.l_samples[2 * 7], sp.l_samples[2 * 7 + 1]);
  for (int e = 0; e < nv; e++) ASSERT_EQ(rb->l_sig[(size_t)7 * rb->nh + nv + e], want[(size_t)e]);
}

TEST_F(RotBufTest, PickSurvivorsSharingOneReceptorSampleKeepOneSlot)
{
  stage_space sp;
  sp.make(5, 1, 0, 42, 42, 42, 42, 6);
  const qov_vid ids[4] = {qov_vid_pack(3, 9, 4.0), qov_vid_pack(30, 9, 5.0), qov_vid_pack(3, 9, 6.5),
                          qov_vid_pack(12, 9, 4.0)};
  setup_pick_buffers(1, 0, 5, sp.nr, sp.nl, 4, ids);
  const qov_rot_buffers *rb = qov_rot_buffer();
  EXPECT_EQ(rb->r_slots, 1);
  EXPECT_EQ(rb->l_slots, 3);
  for (int i = 0; i < sp.nr; i++) EXPECT_EQ(sp.r_flags[(size_t)i], i == 9 ? 0 : -1);
  for (int j = 0; j < sp.nl; j++) EXPECT_EQ(sp.l_flags[(size_t)j], j == 3 ? 0 : j == 12 ? 1 : j == 30 ? 2 : -1);
  EXPECT_NE(captured.find("Surviving rotational steps (N=5) Receptor: 1 (1Mb), Ligand: 3 (1Mb)\n"
                          "Loading all coefficient vectors into memory...\n"),
            std::string::npos)
      << captured;
}

TEST_F(RotBufTest, ForcedOnTheFlyReceptorKeepsOnlyLigandSlots)
{
  stage_space sp;
  sp.make(5, 1, 0, 42, 42, 42, 42, 7);
  qov_rotbuf_force_on_the_fly(1);
  setup_rot_buffers(1, 0, 5, sp.nr, sp.nl, M_PI + 0.001, M_PI + 0.001);
  const qov_rot_buffers *rb = qov_rot_buffer();
  for (int i = 0; i < sp.nr; i++) EXPECT_EQ(sp.r_flags[(size_t)i], -2);
  EXPECT_EQ(rb->r_slots, 0);
  EXPECT_EQ(rb->r_sig, nullptr);
  EXPECT_EQ(rb->l_slots, 42);
  EXPECT_NE(captured.find("Loading only ligand coeffient vectors into memory...\n"), std::string::npos) << captured;
  const qov_vid ids[1] = {qov_vid_pack(3, 9, 4.0)};
  setup_pick_buffers(1, 0, 5, sp.nr, sp.nl, 1, ids);
  EXPECT_EQ(sp.r_flags[9], -2);
  EXPECT_EQ(rb->r_slots, 0);

  // Outside the rotational mode everything is held and no ligand slot is made.
  qov_docker_space()->search_mode = 1;
  setup_rot_buffers(1, 0, 5, sp.nr, sp.nl, M_PI + 0.001, 0.001);
  EXPECT_EQ(rb->r_slots, 42);
  EXPECT_EQ(rb->l_slots, 0);
  EXPECT_EQ(rb->l_sig, nullptr);
  EXPECT_EQ(sp.l_flags[0], 0);  // theta 0 only
}

// One hash of every slot's bits, receptor and ligand, every channel.
std::string slot_hash(void)
{
  const qov_rot_buffers *rb = qov_rot_buffer();
  uint64_t h = 1469598103934665603ull;
  auto add = [&](const double *p, int slots, int length) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    for (size_t i = 0; p && i < (size_t)slots * length * sizeof(double); i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  add(rb->r_sig, rb->r_slots, rb->nh);
  add(rb->r_tau, rb->r_slots, rb->nh);
  add(rb->r_phi, rb->r_slots, rb->nc);
  add(rb->r_rho, rb->r_slots, rb->nc);
  add(rb->l_sig, rb->l_slots, rb->nh);
  add(rb->l_tau, rb->l_slots, rb->nh);
  add(rb->l_phi, rb->l_slots, rb->nc);
  add(rb->l_rho, rb->l_slots, rb->nc);
  return std::to_string(rb->r_slots) + "/" + std::to_string(rb->l_slots) + ":" + std::to_string(h);
}

// Slots turned by subtasks (in shared blocks) hold the same bits as slots the lead turns alone,
// for the scan's and the pick's buffers.
TEST(RotBufSpread, SubtasksTurnTheSameSlotsAsTheLead)
{
  std::string seen[2];
  const int counts[2] = {0, 3};
  for (int t = 0; t < 2; t++) {
    lead_result r = run_as_lead(counts[t], [] {
      stage_space sp;
      sp.make(6, 2, 1, 92, 42, 92, 42, 5);
      setup_rot_buffers(2, 1, 6, sp.nr, sp.nl, M_PI / 2 + 0.001, M_PI + 0.001);
      printf("SCAN %s\n", slot_hash().c_str());
      const qov_vid ids[4] = {qov_vid_pack(3, 9, 4.0), qov_vid_pack(30, 9, 5.0), qov_vid_pack(3, 40, 6.5),
                              qov_vid_pack(12, 77, 4.0)};
      setup_pick_buffers(2, 1, 6, sp.nr, sp.nl, 4, ids);
      printf("PICK %s\n", slot_hash().c_str());
      free_rot_buffers();
      return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(r.ipc_left);
    EXPECT_NE(r.out.find("Coefficient rotations done in "), std::string::npos) << r.out;
    for (const char *tag : {"SCAN ", "PICK "}) {
      const size_t at = r.out.find(tag);
      ASSERT_NE(at, std::string::npos) << r.out;
      seen[t] += r.out.substr(at, r.out.find('\n', at) + 1 - at);
    }
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_NE(seen[0].find("SCAN 46/42:"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("PICK 3/3:"), std::string::npos) << seen[0];
}

TEST_F(RotBufTest, SmallMemoryWarningTexts)
{
  small_memory_warning(123456);
  EXPECT_NE(captured.find("Your machine has only "), std::string::npos);
  EXPECT_NE(captured.find("This calculation needs about 123456 Mb of memory.\nTrying anyway (hope you have a big "
                          "system swap file) ...\n"),
            std::string::npos)
      << captured;
}

}  // namespace
