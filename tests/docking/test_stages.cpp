// The scan, search and pick stages on fixed random order-16 and order-25 score vectors, real
// sample sets and a warm matrix cache: every admitted candidate scores as the brute-force pose
// does (and is the best twist, or a local minimum); serial, one subtask and four subtasks give the
// same bits; subtasks take pieces of every distance and span; a score of exactly t_crit is not
// admitted; an abort stops a serial stage at once and a spread stage gathers everything; the
// receptor turned on the fly gives the same bits as the buffered one; a subtask killed from outside
// makes the lead take the fatal path instead of waiting for it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/qov_progress.h"
#include "docking/qov_stages.h"
#include "tests/common/message_capture.h"
#include "tests/docking/lead_run.h"
#include "tests/docking/stage_fixture.h"

namespace {

enum Kind { SCAN, SEARCH, PICK };

const double kFull = M_PI + 0.001;

// The settings of each kind: the scan at order 16 over distances 0..4 with 64 twists; the search
// (electrostatics: one shape and one electrostatic channel) and the pick (probe potentials: two
// shape channels) at order 25 over 1..2 A.
struct StageSetup {
  int N, hch, cch, nr_set, nl_set, nr, nl, twists, d_lo, d_hi, size;
};
const StageSetup kSetup[3] = {
    {16, 1, 0, 12, 32, 12, 32, 64, 0, 4, 60},
    {25, 1, 1, 12, 12, 12, 12, 64, 1, 2, 40},
    {25, 2, 0, 12, 12, 12, 12, 64, 1, 2, 40},
};

// The matrices of a kind's distances (and of the start separation, 2 A), made once per program.
void warm_for(Kind kind)
{
  static bool done[2] = {false, false};
  const int order = kind == SCAN ? 0 : 1;
  if (done[order]) return;
  done[order] = true;
  if (kind == SCAN) warm_matrices(16, {0, 1, 2, 3, 4}, false);
  else warm_matrices(25, {1, 2}, true);
}

// Pick candidates: distinct ids over the two distances, in no particular order.
std::vector<qov_vid> pick_ids(int nr, int nl, bool one_distance)
{
  std::vector<qov_vid> ids;
  for (int i = 0; i < nr; i++)
    for (int j = 0; j < nl; j++)
      if ((i * 7 + j * 3) % 5 < 2) ids.push_back(qov_vid_pack(j, i, one_distance || (i + j) % 2 ? 2.0 : 1.0));
  std::mt19937 gen(3);
  std::shuffle(ids.begin(), ids.end(), gen);
  return ids;
}

// Sets up the space of a kind (seed 11 vectors) with the stage's buffers and working buffer.
void set_up(stage_space &sp, Kind kind, unsigned seed = 11)
{
  warm_for(kind);
  const StageSetup &u = kSetup[kind];
  sp.make(u.N, u.hch, u.cch, u.nr_set, u.nl_set, u.nr, u.nl, seed, 128);
  qov_docker_distances(2.0, 1.0, 5, 0, 0);
  set_soln_t_crit(100.0);
  alloc_soln(u.size);
  qov_dock_space *s = qov_docker_space();
  s->expected_scan = s->expected_search = (double)(u.d_hi - u.d_lo + 1) * u.nr * u.nl;
}

// Runs one stage of a kind, serial or spread as the process is set up.
int run_stage(Kind kind, const std::vector<qov_vid> &ids = {})
{
  const StageSetup &u = kSetup[kind];
  const int Na = num_alpha_samples(u.twists, 2 * M_PI + 0.001);
  const bool spread = qov_stages_spread();
  if (kind == PICK) {
    setup_pick_buffers(u.hch, u.cch, u.N, u.nr, u.nl, (int)ids.size(), ids.data());
    return spread ? qov_docker_picker_fork(u.N, u.twists, Na, (int)ids.size(), ids.data())
                  : qov_docker_picker(u.N, u.twists, Na, (int)ids.size(), ids.data());
  }
  const int hch = kind == SCAN ? 1 : u.hch, cch = kind == SCAN ? 0 : u.cch;
  setup_rot_buffers(hch, cch, u.N, u.nr, u.nl, kFull, kFull);
  if (kind == SCAN)
    return spread ? qov_docker_scan_fork(u.N, u.nr, u.nl, u.twists, Na, u.d_lo, u.d_hi)
                  : qov_docker_scan(u.N, u.nr, u.nl, u.twists, Na, u.d_lo, u.d_hi);
  return spread ? qov_docker_search_fork(u.N, u.nr, u.nl, u.twists, Na, u.d_lo, u.d_hi)
                : qov_docker_search(u.N, u.nr, u.nl, u.twists, Na, u.d_lo, u.d_hi);
}

std::string fetched_lines(void)
{
  qov_candidates c;
  fetch_soln(&c);
  std::string text = candidate_lines(c);
  free_candidates(&c);
  return text;
}

// A lead with `ntask` subtasks runs the stage; its sorted candidate list and its output.
struct Outcome {
  std::string list, out;
  int status;
};

Outcome run_in_lead(Kind kind, int ntask, bool on_the_fly = false, bool one_distance = false)
{
  warm_for(kind);
  lead_result r = run_as_lead(ntask, [&] {
    stage_space sp;
    set_up(sp, kind);
    qov_rotbuf_force_on_the_fly(on_the_fly);
    run_stage(kind, pick_ids(sp.nr, sp.nl, one_distance));
    printf("LIST\n%sEND\n", fetched_lines().c_str());
    return 0;
  });
  Outcome o;
  o.status = r.status;
  o.out = r.out;
  const size_t a = r.out.find("LIST\n"), b = r.out.find("END\n");
  if (a != std::string::npos && b != std::string::npos) o.list = r.out.substr(a + 5, b - a - 5);
  EXPECT_FALSE(r.ipc_left);
  return o;
}

struct StageTest : CapturingTest {
  void TearDown() override
  {
    free_soln();
    qov_progress_callback(nullptr);
    qov_job_stop_clear();  // a stage stopped by its answer leaves the stop raised, as a job's end would clear it
    qov_rotbuf_force_on_the_fly(0);
    CapturingTest::TearDown();
  }
};

double twist_angle(int k, int n) { return 2.0 * M_PI * k / n; }

bool near(double a, double b) { return std::fabs(a - b) <= 2e-6 * std::max(1.0, std::fabs(b)); }

TEST_F(StageTest, ScanAdmitsTheBruteForceBestTwist)
{
  stage_space sp;
  set_up(sp, SCAN);
  EXPECT_EQ(run_stage(SCAN), 0);
  const StageSetup &u = kSetup[SCAN];
  EXPECT_EQ(qov_stage_last()->evaluated, 5.0 * u.nr * u.nl);
  EXPECT_NE(captured.find("Starting docking scan with N=16, Nalpha=64/64.\n"), std::string::npos) << captured;
  EXPECT_NE(captured.find("R = 0.00\nR = 1.00\nR = 2.00\nR = 3.00\nR = 4.00\n"), std::string::npos) << captured;
  EXPECT_NE(captured.find("First pass found "), std::string::npos);
  EXPECT_EQ(qov_docker_space()->total_scan, 64.0 * 5 * u.nr * u.nl);
  qov_candidates c;
  ASSERT_EQ(fetch_soln(&c), u.size);
  for (int k = 0; k < c.count; k++) {
    const int i = qov_vid_rid(c.id[k]), j = qov_vid_lid(c.id[k]);
    const double R = qov_vid_r12(c.id[k]);
    const pose_energy e = brute_force_pose(16, 1, 0, i, j, twist_angle(c.twist[k], 64), R);
    EXPECT_TRUE(near(c.etotal[k], e.etotal)) << k << " " << c.etotal[k] << " " << e.etotal;
    EXPECT_EQ(c.eshape[k], c.etotal[k]);
    EXPECT_EQ(c.eforce[k], 0.0f);
    if (k >= 4) continue;
    for (int t = 0; t < 64; t++)  // the best of all 64 twists
      EXPECT_GE(brute_force_pose(16, 1, 0, i, j, twist_angle(t, 64), R).etotal, e.etotal - 1e-9) << t;
  }
  free_candidates(&c);
}

TEST_F(StageTest, SearchAndPickAdmitBruteForceLocalMinima)
{
  for (Kind kind : {SEARCH, PICK}) {
    stage_space sp;
    set_up(sp, kind);
    const std::vector<qov_vid> ids = pick_ids(sp.nr, sp.nl, false);
    run_stage(kind, ids);
    const StageSetup &u = kSetup[kind];
    const double evaluated = kind == PICK ? (double)ids.size() : 2.0 * u.nr * u.nl;
    EXPECT_EQ(qov_stage_last()->evaluated, evaluated);
    qov_candidates c;
    ASSERT_EQ(fetch_soln(&c), u.size);
    for (int k = 0; k < c.count; k++) {
      const int i = qov_vid_rid(c.id[k]), j = qov_vid_lid(c.id[k]), t = c.twist[k];
      const double R = qov_vid_r12(c.id[k]);
      EXPECT_TRUE(kind != PICK || std::find(ids.begin(), ids.end(), c.id[k]) != ids.end());
      const pose_energy e = brute_force_pose(25, u.hch, u.cch, i, j, twist_angle(t, u.twists), R);
      EXPECT_TRUE(near(c.etotal[k], e.etotal)) << k << " " << c.etotal[k] << " " << e.etotal;
      EXPECT_TRUE(near(c.eshape[k], e.eshape)) << k;
      EXPECT_TRUE(near(c.eforce[k], e.eforce)) << k;
      for (int side : {-1, 1})
        EXPECT_GE(brute_force_pose(25, u.hch, u.cch, i, j, twist_angle(t + side, u.twists), R).etotal,
                  e.etotal - 1e-9);
    }
    free_candidates(&c);
  }
  EXPECT_NE(captured.find("Main search found "), std::string::npos);
  EXPECT_NE(captured.find("Main pass found "), std::string::npos);
  EXPECT_NE(captured.find("Starting orientation [alpha=0] (Energy="), std::string::npos);
}

TEST(StageSpread, SerialOneAndFourSubtasksGiveTheSameBits)
{
  for (Kind kind : {SCAN, SEARCH, PICK}) {
    const Outcome serial = run_in_lead(kind, 0);
    ASSERT_EQ(serial.status, 0) << serial.out;
    ASSERT_FALSE(serial.list.empty()) << serial.out;
    EXPECT_EQ(std::count(serial.list.begin(), serial.list.end(), '\n'), kSetup[kind].size);
    // Eight subtasks over five distances cut each distance in two parts of its receptor samples.
    for (int ntask : {1, 4, 8}) {
      if (ntask == 8 && kind != SCAN) continue;
      const Outcome spread = run_in_lead(kind, ntask);
      EXPECT_EQ(spread.status, 0) << spread.out;
      EXPECT_EQ(spread.list, serial.list) << kind << " " << ntask;
    }
  }
}

// The subtasks take pieces of the distances (of the pick's spans) from a shared counter: every
// distance is entered by some subtask, each subtask's lines name only distances of the stage, and
// the lists are the serial ones.
TEST(StageSpread, SubtasksTakeEveryDistanceAndSpanInPieces)
{
  struct Case {
    Kind kind;
    int ntask;
    bool one_distance;
    std::set<std::string> distances;
  } cases[] = {
      {SCAN, 2, false, {"0.00", "1.00", "2.00", "3.00", "4.00"}},
      {SCAN, 8, false, {"0.00", "1.00", "2.00", "3.00", "4.00"}},
      {PICK, 4, true, {"2.00"}},
      {PICK, 3, false, {"1.00", "2.00"}},
  };
  for (const Case &c : cases) {
    const Outcome serial = run_in_lead(c.kind, 0, false, c.one_distance);
    const Outcome spread = run_in_lead(c.kind, c.ntask, false, c.one_distance);
    ASSERT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(spread.list, serial.list) << c.kind << " " << c.ntask;
    std::set<std::string> seen;
    for (size_t at = spread.out.find("R = "); at != std::string::npos; at = spread.out.find("R = ", at + 1)) {
      const std::string line = spread.out.substr(at, spread.out.find('\n', at) - at);
      char r[16];
      int task = -1;
      ASSERT_EQ(sscanf(line.c_str(), "R = %15s (Task %d)", r, &task), 2) << line;
      EXPECT_TRUE(task >= 0 && task < c.ntask) << line;
      seen.insert(r);
    }
    EXPECT_EQ(seen, c.distances) << spread.out;
  }
}

TEST_F(StageTest, ScoreOfExactlyTCritIsNotAdmitted)
{
  stage_space sp;
  set_up(sp, SCAN);
  const size_t nv = (size_t)anlm_dim(16);
  for (double *v : {qov_dock.m1_sig, qov_dock.m1_tau}) std::fill(v, v + nv, 0.0);  // every score is 0
  set_soln_t_crit(0.0);
  run_stage(SCAN);
  EXPECT_EQ(qov_stage_last()->admitted, 0);
  EXPECT_NE(captured.find("First pass found 0/"), std::string::npos) << captured;
  EXPECT_NE(captured.find(" but *not* including start guess.\n"), std::string::npos);
  qov_candidates c;
  EXPECT_EQ(fetch_soln(&c), 1);  // the start orientation stands in
  EXPECT_EQ(c.id[0], qov_docker_space()->id_zero);
  free_candidates(&c);
  alloc_soln(10000);
  set_soln_t_crit(1e-300);
  run_stage(SCAN);
  EXPECT_EQ(qov_stage_last()->admitted, 5 * sp.nr * sp.nl);
  EXPECT_EQ(qov_stage_last()->found_zero, 1);
  EXPECT_NE(captured.find(" including start guess.\n"), std::string::npos);
}

TEST_F(StageTest, OrbitalModeTurnsTheLigandAboutTheReceptorSampleDirection)
{
  stage_space sp;
  set_up(sp, SCAN);
  qov_docker_space()->search_mode = 2;  // no ligand slots: (alpha, theta_i, phi_i + phi_j) per pair
  setup_rot_buffers(1, 0, 16, sp.nr, sp.nl, kFull, kFull);
  qov_docker_scan(16, sp.nr, sp.nl, 64, 64, 2, 2);  // one distance: each pair turns its ligand
  EXPECT_EQ(qov_rot_buffer()->l_slots, 0);
  qov_candidates c;
  ASSERT_GT(fetch_soln(&c), kSetup[SCAN].size / 2);  // ties at the cull may leave fewer
  const qov_dock_space *s = qov_docker_space();
  const size_t nv = (size_t)anlm_dim(16);
  qov_translation_matrix tm;
  tm_init(&tm);
  std::vector<double> t(nv), a1(nv), a2(nv), b1(nv), b2(nv);
  for (int k = 0; k < c.count; k += 7) {
    const int i = qov_vid_rid(c.id[k]), j = qov_vid_lid(c.id[k]);
    const double ti = s->r_samples[2 * i], pi = s->r_samples[2 * i + 1];
    const float spin = s->r_samples[2 * i + 1] + s->l_samples[2 * j + 1];
    tm_get_gto(16, &tm, (float)-qov_vid_r12(c.id[k]));
    anlm_rotate(16, qov_dock.m1_sig, t.data(), 0.0, ti, pi);
    tm_mult(16, 1, &tm, t.data(), a1.data());
    anlm_rotate(16, qov_dock.m1_tau, t.data(), 0.0, ti, pi);
    tm_mult(16, 1, &tm, t.data(), a2.data());
    anlm_rotate(16, qov_dock.bnlm_sig, b1.data(), twist_angle(c.twist[k], 64), ti, spin);
    anlm_rotate(16, qov_dock.bnlm_tau, b2.data(), twist_angle(c.twist[k], 64), ti, spin);
    const double e = dot_anlm(1, 16, a1.data(), b2.data()) + dot_anlm(1, 16, a2.data(), b1.data());
    EXPECT_TRUE(near(c.etotal[k], e)) << k << " " << c.etotal[k] << " " << e;
    tm_free(&tm);
  }
  free_candidates(&c);
}

TEST_F(StageTest, StageThatDoesNotFitTheRunArraysIsRefused)
{
  stage_space sp;
  set_up(sp, SCAN);  // work arrays for order 16 and 128 twists
  setup_rot_buffers(1, 0, 16, sp.nr, sp.nl, kFull, kFull);
  EXPECT_EQ(qov_docker_scan(16, sp.nr, sp.nl, 256, 256, 0, 4), 0);
  EXPECT_EQ(qov_docker_scan(20, sp.nr, sp.nl, 64, 64, 0, 4), 0);
  EXPECT_EQ(qov_docker_picker(16, 512, 512, 0, nullptr), 0);
  EXPECT_NE(captured.find("The docking stage of order 16 with 256 twists does not fit the run's arrays.\n"),
            std::string::npos)
      << captured;
  EXPECT_NE(captured.find("The docking stage of order 20 with 64 twists"), std::string::npos);
  EXPECT_EQ(soln_count(), 0);
}

int stop_at_once(int, float) { return 1; }

TEST_F(StageTest, AbortStopsASerialStageAfterThatOrientation)
{
  for (Kind kind : {SCAN}) {
    stage_space sp;
    set_up(sp, kind);
    qov_progress_callback(stop_at_once);
    EXPECT_EQ(run_stage(kind, pick_ids(sp.nr, sp.nl, false)), 1) << kind;
    qov_progress_callback(nullptr);
    EXPECT_EQ(qov_stage_last()->evaluated, 1.0) << kind;
    EXPECT_EQ(qov_stage_last()->aborted, 1);
    EXPECT_EQ(soln_count(), qov_stage_last()->admitted);  // what was admitted is kept
    EXPECT_GE(qov_stage_last()->admitted, kind == SCAN ? 1 : 0);
  }
}

TEST(StageSpread, SpreadStageGathersEveryPostDespiteAnAbort)
{
  warm_for(SCAN);
  lead_result r = run_as_lead(3, [] {
    stage_space sp;
    set_up(sp, SCAN);
    qov_progress_callback(stop_at_once);
    const int answer = run_stage(SCAN);
    const qov_stage_stats *s = qov_stage_last();
    const StageSetup &u = kSetup[SCAN];
    // the subtasks stop at their next checkpoint (perhaps after all their work, the stage is small);
    // whatever they evaluated is what the lead received
    printf("answer %d aborted %d received all posts %d at most all %d\n", answer, s->aborted,
           s->evaluated == s->received, s->evaluated <= 5.0 * u.nr * u.nl);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("answer 1 aborted 1 received all posts 1 at most all 1\n"), std::string::npos) << r.out;
  EXPECT_FALSE(r.ipc_left);
}

}  // namespace

// The test program is linked with the scan's posting wrapped (tests/CMakeLists.txt): each subtask of
// a spread scan can be made to lose the first n orientations it posts, as a lost entry would, so that
// the lead's check of received against evaluated orientations can be seen to work (its tallies and
// its end entry still go: a subtask forked late that finds no work left posts only those, and the lead
// must hear its end); and a subtask can be made to die by SIGKILL at its first post, while the stage
// runs, however fast the machine.
static int withheld_posts = 0;
static pid_t subtasks_die_at_post_of = 0;  // the lead whose subtasks die, 0: none
extern "C" void __real__Z15post_scan_blockiif(int id, int twist, float score);
extern "C" void __wrap__Z15post_scan_blockiif(int id, int twist, float score)
{
  if (subtasks_die_at_post_of != 0 && getpid() != subtasks_die_at_post_of) raise(SIGKILL);
  if (withheld_posts > 0 && id >= 0) {
    withheld_posts--;
    return;
  }
  __real__Z15post_scan_blockiif(id, twist, score);
}

namespace {

TEST(StageSpread, AKilledSubtaskNeverHangsTheLead)
{
  warm_for(SCAN);
  temp_dir dir;
  const std::string out_path = dir / "lead.out";
  fflush(nullptr);
  const pid_t lead = fork();
  if (lead == 0) {
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    subtasks_die_at_post_of = getpid();
    qov_set_ntask_requested(2);
    qov_setup_tasks(1);
    printf("IPC %d %d %d %d\n", qov_locks_made(), qov_sm_id(qov_shared_mem(2)), qov_sm_id(qov_shared_mem(3)),
           qov_sm_id(qov_shared_mem(4)));
    fflush(stdout);
    stage_space sp;
    sp.make(16, 1, 0, 642, 642, 642, 642, 5, 128);
    qov_docker_distances(2.0, 1.0, 5, 0, 0);
    alloc_soln(1000);
    setup_rot_buffers(1, 0, 16, sp.nr, sp.nl, kFull, kFull);
    qov_docker_scan_fork(16, sp.nr, sp.nl, 64, 64, 0, 4);
    printf("gathered\n");
    fflush(nullptr);
    _exit(0);
  }
  // A subtask dies at its first post; the lead must take the fatal path within the bound, not hang.
  int status = -1;
  for (int i = 0; i < 3000 && status == -1; i++) {
    int st;
    if (waitpid(lead, &st, WNOHANG) == lead) status = exit_code_of(st);
    else usleep(10000);
  }
  if (status == -1) {
    kill(lead, SIGKILL);
    waitpid(lead, nullptr, 0);
  }
  const std::string out = read_file_text(out_path);
  lead_result ids;
  std::istringstream line(out.substr(out.find("IPC ") + 4));
  line >> ids.ipc[0] >> ids.ipc[1] >> ids.ipc[2] >> ids.ipc[3];
  const bool left = ipc_left(ids);
  if (left) {
    for (int b = 1; b < 4; b++) shmctl(ids.ipc[b], IPC_RMID, nullptr);
  }
  EXPECT_EQ(status, 1) << out;  // the fatal path, not a hang and not a quiet success
  EXPECT_EQ(out.find("gathered"), std::string::npos) << out;
  EXPECT_NE(out.find("ended by signal 9"), std::string::npos) << out;
  EXPECT_FALSE(left);
}

}  // namespace

namespace {

TEST(StageSpread, ScanLeadReportsEntriesThatNeverArrived)
{
  warm_for(SCAN);
  lead_result r = run_as_lead(2, [] {
    stage_space sp;
    set_up(sp, SCAN);
    withheld_posts = 3;  // each of the two subtasks loses three entries
    run_stage(SCAN);
    withheld_posts = 0;
    printf("received %.0lf evaluated %.0lf\n", qov_stage_last()->received, qov_stage_last()->evaluated);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  const StageSetup &u = kSetup[SCAN];
  const int all = 5 * u.nr * u.nl;
  // Work is handed out as it is asked for, so a subtask forked late may find little or none left:
  // then it loses only the entries it had to post (at most three), and the other loses its three.
  double received = -1, evaluated = -1;
  const size_t at = r.out.rfind("\nreceived ");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(sscanf(r.out.c_str() + at + 1, "received %lf evaluated %lf", &received, &evaluated), 2) << r.out;
  EXPECT_EQ(evaluated, all) << r.out;
  const int lost = all - (int)received;
  EXPECT_GE(lost, 1) << r.out;
  EXPECT_LE(lost, 6) << r.out;
  EXPECT_NE(r.out.find("*Error* The scan received " + std::to_string(all - lost) +
                       " orientations from its subtasks, which evaluated " + std::to_string(all) + ".\n"),
            std::string::npos)
      << r.out;
}

TEST(StageSpread, ReceptorTurnedOnTheFlyGivesTheBufferedBits)
{
  const Outcome buffered = run_in_lead(SCAN, 0, false);
  ASSERT_FALSE(buffered.list.empty()) << buffered.out;
  for (int ntask : {0, 2}) {
    const Outcome fly = run_in_lead(SCAN, ntask, true);
    EXPECT_EQ(fly.list, buffered.list) << ntask;
    EXPECT_NE(fly.out.find("Loading only ligand coefficient vectors into memory...\n"), std::string::npos) << fly.out;
  }
}

}  // namespace
