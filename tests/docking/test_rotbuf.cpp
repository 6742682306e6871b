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
#include "runtime/qov_hand_out.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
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
  EXPECT_NE(captured.find("Loading only ligand coefficient vectors into memory...\n"), std::string::npos) << captured;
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

// The slots as a reader sees them: the lead itself (after asking for them), or every subtask of the
// next stage, which turns them first (each prints its hash, then the lead once the stage has ended).
enum slot_reader { LEAD, STAGE };

void print_slots(const char *tag, slot_reader reader)
{
  if (reader == LEAD) {
    qov_rot_buffers_ready();
    printf("%s %s\n", tag, slot_hash().c_str());
    return;
  }
  const int n = qov_get_ntask();
  const int k = qov_start_tasks(n);
  if (k >= 0) {
    printf("%s %s (subtask)\n", tag, slot_hash().c_str());
    fflush(stdout);
    qov_hand_out_end(k, 0);
    qov_end_task(k);
  }
  qov_hand_out_wait(n);
  qov_rot_buffers_ready();  // nothing left to do: the stage's subtasks turned them
  printf("%s %s (subtask)\n", tag, slot_hash().c_str());
}

// Slots turned by subtasks (in shared blocks) hold the same bits as slots the lead turns alone,
// for the scan's and the pick's buffers, whether the lead asks for them at once or the next stage's
// subtasks turn them before their own work; a stage after that has nothing to turn.
TEST(RotBufSpread, SubtasksTurnTheSameSlotsAsTheLead)
{
  const struct {
    int ntask;
    slot_reader reader;
  } cases[] = {{0, LEAD}, {3, LEAD}, {3, STAGE}, {1, STAGE}};
  std::string serial;
  for (const auto &c : cases) {
    lead_result r = run_as_lead(c.ntask, [&] {
      stage_space sp;
      sp.make(6, 2, 1, 92, 42, 92, 42, 5);
      setup_rot_buffers(2, 1, 6, sp.nr, sp.nl, M_PI / 2 + 0.001, M_PI + 0.001);
      print_slots("SCAN", c.reader);
      const qov_vid ids[4] = {qov_vid_pack(3, 9, 4.0), qov_vid_pack(30, 9, 5.0), qov_vid_pack(3, 40, 6.5),
                              qov_vid_pack(12, 77, 4.0)};
      setup_pick_buffers(2, 1, 6, sp.nr, sp.nl, 4, ids);
      print_slots("PICK", c.reader);
      const bool left = qov_prelude_pending();
      free_rot_buffers();
      return left ? 3 : 0;
    });
    SCOPED_TRACE(std::to_string(c.ntask) + (c.reader == LEAD ? " lead" : " stage"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(r.ipc_left);
    std::string seen;
    for (const char *tag : {"SCAN ", "PICK "}) {
      // one "done" line per set-up, and every reader (the lead, and each subtask) sees the same bits
      const size_t at = r.out.find(tag);
      ASSERT_NE(at, std::string::npos) << r.out;
      const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
      const int readers = c.reader == LEAD ? 1 : c.ntask + 1;
      int count = 0;
      for (size_t p = r.out.find(line + "\n"); p != std::string::npos; p = r.out.find(line + "\n", p + 1)) count++;
      EXPECT_EQ(count, readers) << r.out;
      seen += line.substr(0, line.find(" (")) + "\n";
    }
    int done = 0;
    for (size_t p = r.out.find("Coefficient rotations done in "); p != std::string::npos;
         p = r.out.find("Coefficient rotations done in ", p + 1))
      done++;
    EXPECT_EQ(done, 2) << r.out;
    if (serial.empty()) serial = seen;
    EXPECT_EQ(seen, serial);
  }
  EXPECT_NE(serial.find("SCAN 46/42:"), std::string::npos) << serial;
  EXPECT_NE(serial.find("PICK 3/3:"), std::string::npos) << serial;
}

// Slots big enough to lie in whole 2 MB stretches, which the stage's subtasks make huge pages before
// they turn the samples into them: every subtask and the lead afterwards see the bits the lead
// turns alone.
TEST(RotBufSpread, SlotsInHugeStretchesHoldTheLeadsBits)
{
  std::string serial;
  for (int ntask : {0, 3}) {
    lead_result r = run_as_lead(ntask, [&] {
      stage_space sp;
      sp.make(16, 2, 1, 642, 642, 642, 642, 8);
      setup_rot_buffers(2, 1, 16, sp.nr, sp.nl, M_PI + 0.001, M_PI + 0.001);
      const qov_rot_buffers *rb = qov_rot_buffer();
      // shared for subtasks: the ligand's block begins with its skin slots
      if (ntask > 0 && qov_vm_huge_stretches(rb->l_sig) < 4) return 4;
      print_slots("BIG", ntask == 0 ? LEAD : STAGE);
      free_rot_buffers();
      return 0;
    });
    SCOPED_TRACE(ntask);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(r.ipc_left);
    const size_t at = r.out.find("BIG ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    int count = 0;
    for (size_t p = r.out.find(line + "\n"); p != std::string::npos; p = r.out.find(line + "\n", p + 1)) count++;
    EXPECT_EQ(count, ntask + 1) << r.out;
    const std::string bits = line.substr(0, line.find(" ("));
    if (serial.empty()) serial = bits;
    EXPECT_EQ(bits, serial);
  }
  EXPECT_NE(serial.find("BIG 642/642:"), std::string::npos) << serial;
}

// Buffers freed before any stage took their turning leave nothing for a later stage to do.
TEST(RotBufSpread, FreedBuffersLeaveNoTurningToALaterStage)
{
  lead_result r = run_as_lead(2, [] {
    stage_space sp;
    sp.make(5, 1, 0, 42, 42, 42, 42, 6);
    setup_rot_buffers(1, 0, 5, sp.nr, sp.nl, M_PI + 0.001, M_PI + 0.001);
    const int handed = qov_prelude_pending();
    free_rot_buffers();
    return handed && !qov_prelude_pending() ? 0 : 3;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Coefficient rotations done in "), std::string::npos) << r.out;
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
