// Rotational coefficient buffers.  Module state: the eight slot buffers of the current stage with
// their slot lengths, the turning handed to the next stage (below), and the test switch that forces
// on-the-fly receptor rotation.  The flags themselves belong to the run's sample sets
// (qov_dock_space); each set-up rewrites them.
#include "docking/qov_rotbuf.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "docking/qov_docker.h"
#include "docking/qov_search.h"
#include "docking/qov_stages.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_hand_out.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

static qov_rot_buffers rb;
static int force_on_the_fly = 0;
// Each side's arrays lie in one block (the pointers of rb point into it): one block is big enough
// to be laid out in huge pages, whose first touch costs one fault per 2 MB instead of per 4 kB.
static double *r_block = nullptr, *l_block = nullptr;
static void drop_handed_turns(void);

const qov_rot_buffers *qov_rot_buffer(void) { return &rb; }
void qov_rotbuf_force_on_the_fly(int on) { force_on_the_fly = on; }

static void drop(double *&p)
{
  if (p) qov_vm_free(p);
  p = nullptr;
}

void free_rot_buffers(void)
{
  drop_handed_turns();
  drop(r_block);
  drop(l_block);
  rb.r_sig = rb.r_tau = rb.r_phi = rb.r_rho = nullptr;
  rb.l_sig = rb.l_tau = rb.l_phi = rb.l_rho = nullptr;
  rb.r_slots = rb.l_slots = 0;
}

void small_memory_warning(int mb)
{
  qov_wrn("Your machine has only %d Mb of physical memory.\n", qov_mb_memory());
  qov_wrn("This calculation needs about %d Mb of memory.\nTrying anyway (hope you have a big system swap file) ...\n",
          mb);
}

static void set_lengths(int shape_channels, int elec_channels, int N)
{
  const int nv = anlm_dim(N);
  rb.N = N;
  rb.shape_channels = shape_channels;
  rb.elec_channels = elec_channels;
  rb.nh = nv * shape_channels > 1 ? nv * shape_channels : 1;
  rb.nc = nv * elec_channels > 1 ? nv * elec_channels : 1;
}

// Megabytes of one channel's pair of vectors over `samples` samples.
static int channel_mb(int nv, int samples)
{
  return (int)std::ceil((double)nv * samples * 16.0 / 1048576.0);
}

static int at_least_1(int mb) { return mb < 1 ? 1 : mb; }

// Every sample's vectors are held outside the rotational mode, else when they fit.
static bool hold_all(bool fits)
{
  return qov_docker_space()->search_mode != 0 || (fits && !force_on_the_fly);
}

static void loading_line(bool all)
{
  if (all) qov_msg("Loading all coefficient vectors into memory...\n");
  else qov_msg("Loading only ligand coefficient vectors into memory...\n");
}

void setup_rot_buffers(int shape_channels, int elec_channels, int N, int nr, int nl, double r_range,
                       double l_range)
{
  qov_dock_space *s = qov_docker_space();
  set_lengths(shape_channels, elec_channels, N);
  const int nv = anlm_dim(N);
  int nr_in = 0, nl_in = 0;
  for (int i = 0; i < nr; i++)
    if (s->r_samples[2 * i] <= r_range) nr_in++;
  for (int j = 0; j < nl; j++)
    if (s->l_samples[2 * j] <= l_range) nl_in++;
  const int rec_mb = channel_mb(nv, nr_in), lig_mb = channel_mb(nv, nl_in);
  const int ch = shape_channels + elec_channels;
  const int used = qov_vm_total() / 1024;
  const int physical = qov_mb_memory();
  const bool fits = (double)physical > (double)used + 10.0 + (double)ch * (rec_mb + lig_mb);
  const bool all = hold_all(fits);
  int slot = 0, r_count = 0;
  for (int i = 0; i < nr; i++) {
    if (s->r_samples[2 * i] > r_range) s->r_flags[i] = -1;
    else s->r_flags[i] = all ? slot++ : -2;
    if (s->r_flags[i] != -1) r_count++;
  }
  slot = 0;
  for (int j = 0; j < nl; j++) s->l_flags[j] = s->l_samples[2 * j] > l_range ? -1 : slot++;
  qov_msg("Initial rotational increments (N=%d) Receptor: %d (%dMb), Ligand: %d (%dMb)\n", N, r_count,
          at_least_1(ch * rec_mb), slot, at_least_1(ch * lig_mb));
  const int need = ch * lig_mb + used + 10;
  if (need > physical) small_memory_warning(need);
  loading_line(all);
  alloc_rot_buffers(shape_channels, elec_channels, N, nr, nl);
}

void setup_pick_buffers(int shape_channels, int elec_channels, int N, int nr, int nl, int m, const qov_vid *ids)
{
  qov_dock_space *s = qov_docker_space();
  set_lengths(shape_channels, elec_channels, N);
  const int nv = anlm_dim(N);
  for (int i = 0; i < nr; i++) s->r_flags[i] = -1;
  for (int j = 0; j < nl; j++) s->l_flags[j] = -1;
  for (int k = 0; k < m; k++) {
    const int i = qov_vid_rid(ids[k]), j = qov_vid_lid(ids[k]);
    if (i < nr) s->r_flags[i] = 0;
    if (j < nl) s->l_flags[j] = 0;
  }
  int nr_used = 0, nl_used = 0;
  for (int i = 0; i < nr; i++) nr_used += s->r_flags[i] == 0;
  for (int j = 0; j < nl; j++) nl_used += s->l_flags[j] == 0;
  const int ch = shape_channels + elec_channels;
  const int rec_mb = channel_mb(nv, nr_used) * ch, lig_mb = channel_mb(nv, nl_used) * ch;
  const int physical = qov_mb_memory();
  const bool fits = (double)rec_mb + lig_mb + 10.0 < (double)physical;
  const bool all = hold_all(fits);
  int slot = 0;
  for (int i = 0; i < nr; i++)
    if (s->r_flags[i] == 0) s->r_flags[i] = all ? slot++ : -2;
  slot = 0;
  for (int j = 0; j < nl; j++)
    if (s->l_flags[j] == 0) s->l_flags[j] = slot++;
  qov_msg("Surviving rotational steps (N=%d) Receptor: %d (%dMb), Ligand: %d (%dMb)\n", N, nr_used,
          at_least_1(rec_mb), nl_used, at_least_1(lig_mb));
  if (physical < lig_mb + 10) small_memory_warning(lig_mb + 10);
  loading_line(all);
  alloc_rot_buffers(shape_channels, elec_channels, N, nr, nl);
}

void turn_score_vector(int channels, int N, int eto, const double *score, double *out, double alpha, double beta,
                       double gamma)
{
  const int order = qov_dock.vector_order > 0 ? qov_dock.vector_order : N;
  const size_t from = (size_t)anlm_dim(order), to = (size_t)anlm_dim(N);
  for (int c = 0; c < channels; c++) {
    if (eto) rot_eto(1, N, score + c * from, out + c * to, alpha, beta, gamma);
    else rot_gto(1, N, score + c * from, out + c * to, alpha, beta, gamma);
  }
}

// One side's buffers: skin and interior (and potential and charge) slots, in one block.
struct side_buffers {
  double *&block;
  double *&sig, *&tau, *&phi, *&rho;
};

// Memory that is only `welcome` (a side that can be turned on the fly instead) is asked for without a
// message, and its lack is no failure of the run.
static bool alloc_side(side_buffers b, int count, bool elec, bool shared, bool welcome)
{
  // each array a whole number of 64-byte lines, so all keep the block's alignment
  auto lines = [](long long doubles) { return (doubles + 7) / 8 * 8; };
  const long long h = lines((long long)count * rb.nh), c = elec ? lines((long long)count * rb.nc) : 0;
  const long long bytes = (2 * h + 2 * c) * (long long)sizeof(double);
  if (bytes > 0x7fffffffLL) {
    if (welcome) return false;
    qov_err("Failed to allocate memory (%dMb) [%s]\n", (int)(bytes / 1048576), "rotation buffers");
    qov_job_fail();
    return false;
  }
  const int n = (int)bytes;
  void *block = welcome ? (shared ? qov_vm_try_get_shared(n) : qov_vm_try_get(n))
                        : (shared ? qov_vm_get_shared(n) : qov_vm_get(n));
  b.block = static_cast<double *>(block);
  if (!b.block) return false;
  b.sig = b.block;
  b.tau = b.sig + h;
  if (elec) {
    b.phi = b.tau + h;
    b.rho = b.phi + c;
  }
  return true;
}

// One side's score vectors (skin, interior, potential, charge) to turn into the slots its flags name.
struct side_turns {
  side_buffers b;
  const float *samples;
  const int *flags;
  int n;
  const double *const *score;
};

// Maps the pages of the slots that samples first..last-1 of a side fill, in one call per array: in
// a subtask the slots live in shared memory, whose pages would otherwise cost a fault each (and a
// fault is far dearer than the call's own walk).  Only advice: where it fails the faults come.
static void map_slots(const side_turns &t, int first, int last, bool elec)
{
  int lo = -1, hi = -1;
  for (int i = first; i < last; i++)
    if (t.flags[i] >= 0) {
      if (lo < 0) lo = t.flags[i];
      hi = t.flags[i];
    }
  const long page = sysconf(_SC_PAGESIZE);
  if (lo < 0 || page <= 0) return;
  const struct {
    const double *base;
    int length;
  } arrays[4] = {{t.b.sig, rb.nh}, {t.b.tau, rb.nh}, {elec ? t.b.phi : nullptr, rb.nc}, {elec ? t.b.rho : nullptr, rb.nc}};
  for (const auto &a : arrays) {
    if (!a.base) continue;
    const uintptr_t from = reinterpret_cast<uintptr_t>(a.base + (size_t)lo * a.length) & ~(uintptr_t)(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(a.base + (size_t)(hi + 1) * a.length);
#ifdef MADV_POPULATE_WRITE
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
  }
}

// A stage's work on each ligand slot as it is turned (qov_rot_buffers_follow).
static std::function<void(int g)> follow;

// Turns samples first..last-1 of a side.
static void fill_side(const side_turns &t, int first, int last, int shape_channels, int elec_channels, int N)
{
  for (int i = first; i < last; i++) {
    const size_t k = (size_t)t.flags[i];
    if (t.flags[i] < 0) continue;
    const double theta = t.samples[2 * i], phi = t.samples[2 * i + 1];
    turn_score_vector(shape_channels, N, 0, t.score[0], t.b.sig + k * rb.nh, 0.0, theta, phi);
    turn_score_vector(shape_channels, N, 0, t.score[1], t.b.tau + k * rb.nh, 0.0, theta, phi);
    if (follow && t.b.sig == rb.l_sig) follow((int)k);
    if (elec_channels < 1) continue;
    turn_score_vector(elec_channels, N, 1, t.score[2], t.b.phi + k * rb.nc, 0.0, theta, phi);
    turn_score_vector(elec_channels, N, 1, t.score[3], t.b.rho + k * rb.nc, 0.0, theta, phi);
    qov_serve_point();  // turned here by the lead: served between samples
  }
}

// The slots are filled by subtasks when the run has at least two (they then live in shared
// mappings); each sample is turned alone, so the bits do not depend on who turned it.
static bool turn_in_subtasks(void) { return qov_lead_iam() && qov_stages_spread() && qov_get_ntask() >= 2; }

// The pieces of the sides' samples: about eight a subtask.
struct turn_pieces {
  int per = 1;
  std::vector<int> side, first;
  int total(void) const { return (int)side.size(); }
};

static turn_pieces cut_turns(const side_turns *sides, int count)
{
  turn_pieces p;
  const int ntask = qov_get_ntask() > 0 ? qov_get_ntask() : 1;
  int samples = 0;
  for (int s = 0; s < count; s++) samples += sides[s].n;
  p.per = samples / (8 * ntask) > 1 ? samples / (8 * ntask) : 1;
  for (int s = 0; s < count; s++)
    for (int f = 0; f < sides[s].n; f += p.per) {
      p.side.push_back(s);
      p.first.push_back(f);
    }
  return p;
}

static void turn_piece(const side_turns *sides, const turn_pieces &p, int w, int shape_channels, int elec_channels,
                       int N)
{
  const side_turns &t = sides[p.side[(size_t)w]];
  const int first = p.first[(size_t)w], last = t.n - first < p.per ? t.n : first + p.per;
  map_slots(t, first, last, elec_channels > 0);
  fill_side(t, first, last, shape_channels, elec_channels, N);
}

// Turns every sample of the sides: in subtasks that take pieces of samples from a shared counter,
// else (or when the counter cannot be made) here.
static void fill_sides(const side_turns *sides, int count, bool spread, int shape_channels, int elec_channels, int N)
{
  qov_hand_out *counter = spread ? qov_hand_out_make() : nullptr;
  if (!counter) {
    for (int s = 0; s < count; s++) fill_side(sides[s], 0, sides[s].n, shape_channels, elec_channels, N);
    return;
  }
  const int ntask = qov_get_ntask();
  const turn_pieces pieces = cut_turns(sides, count);
  const int total = pieces.total();
  qov_logger_flush();
  qov_serve_point();
  const int k = qov_start_tasks(ntask);
  if (k >= 0) {
    for (int w = qov_hand_out_next(counter); w < total; w = qov_hand_out_next(counter))
      turn_piece(sides, pieces, w, shape_channels, elec_channels, N);
    qov_hand_out_end(k, 0);
    qov_end_task(k);
  }
  qov_do_spare_work();
  qov_hand_out_wait(ntask);
  qov_hand_out_free(counter);
}

// ---- Turns handed to the next stage's subtasks ----------------------------------------------------
//
// A stage forks its subtasks anyway; turning the slots in a set of subtasks of their own would cost
// a second round of forks and ends between the set-up and the stage.  So the set-up leaves the work
// as the next stage's prelude: that stage's subtasks take pieces from a counter in a shared page,
// count the pieces done beside it, and wait (on a futex over the shared count) until every piece is
// done before their stage's work reads a slot.  Each sample is still turned alone, so the bits do not
// depend on who turned it.  Module state: the shared page, and the sides and pieces the turning
// needs while it has not been taken by a stage.

struct turn_count {
  int next;       // the next piece to take
  int done;       // pieces finished (the futex word)
  int huge_next;     // the next group of 2 MB stretches to make huge
  int huge_done[2];  // groups made in the receptor's block, in the others (futex words)
};

static struct {
  turn_count *count = nullptr;
  std::vector<side_turns> sides;
  const double *score[2][4] = {};  // the sides' score vectors (a side's own list points at the caller's)
  turn_pieces pieces;
  int shape_channels = 0, elec_channels = 0, N = 0;
  double start = 0.0;  // monotonic seconds at the set-up's start
  void *written = nullptr;  // a shared block the stage's follow-up work fills (qov_rot_buffers_follow)
} handed;

static void drop_handed_turns(void)
{
  if (!handed.count) return;
  if (qov_prelude_pending()) qov_set_prelude(nullptr);  // never taken: nothing turns these buffers now
  follow = nullptr;
  handed.written = nullptr;
  munmap(handed.count, sizeof(turn_count));
  handed.count = nullptr;
  handed.sides.clear();
  handed.pieces = turn_pieces();
}

static double monotonic_seconds(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static void futex_call(int *word, int op, int value, const struct timespec *wait)
{
  syscall(SYS_futex, word, op, value, wait, nullptr, 0);
}

// Waits until *word reaches total: a bounded wait, so a wake lost to a signal costs at most one slice.
static void wait_for(int *word, int total)
{
  const struct timespec slice = {0, 20 * 1000 * 1000};
  for (int seen = __atomic_load_n(word, __ATOMIC_ACQUIRE); seen < total; seen = __atomic_load_n(word, __ATOMIC_ACQUIRE))
    futex_call(word, FUTEX_WAIT, seen, &slice);
}

// The 2 MB stretches of the shared blocks the turning writes (both sides' slots and the follow-up
// work's block), cut into about one group per subtask.
struct stretch_group {
  void *block;
  int first, count;
};

static std::vector<stretch_group> cut_stretches(int n)
{
  void *blocks[3] = {r_block, l_block, handed.written};
  int total = 0;
  for (void *b : blocks) total += qov_vm_huge_stretches(b);
  const int per = n > 0 && total > n ? (total + n - 1) / n : 1;
  std::vector<stretch_group> groups;
  for (void *b : blocks)
    for (int f = 0, count = qov_vm_huge_stretches(b); f < count; f += per)
      groups.push_back({b, f, count - f < per ? count - f : per});
  return groups;
}

// One subtask's part of the handed turns.  First the stretches of the blocks become huge pages while
// still empty (a huge page costs each process one mapping instead of 512, and a fresh shared 4 kB
// page is dear): groups from a counter, the receptor's block first.  Then pieces of samples until
// none is left, each after the wait for the groups of the blocks it writes (so no sample is written
// into a stretch still being built, and the receptor's turning overlaps the making of the ligand's
// pages), and the wait for the others.  The subtask that finishes the last piece reports the
// turning's time (from the set-up on).
static void turn_share(int n)
{
  turn_count *c = handed.count;
  const std::vector<stretch_group> groups = cut_stretches(n);
  const int stretch_groups = (int)groups.size();
  int in_part[2] = {0, 0};  // groups in the receptor's block, in the others
  for (const stretch_group &g : groups) in_part[g.block == r_block ? 0 : 1]++;
  for (int g = __atomic_fetch_add(&c->huge_next, 1, __ATOMIC_RELAXED); g < stretch_groups;
       g = __atomic_fetch_add(&c->huge_next, 1, __ATOMIC_RELAXED)) {
    const stretch_group &group = groups[(size_t)g];
    qov_vm_make_huge_stretches(group.block, group.first, group.count);
    const int part = group.block == r_block ? 0 : 1;
    if (__atomic_add_fetch(&c->huge_done[part], 1, __ATOMIC_RELEASE) == in_part[part])
      futex_call(&c->huge_done[part], FUTEX_WAKE, INT_MAX, nullptr);
  }
  const int total = handed.pieces.total();
  for (int w = __atomic_fetch_add(&c->next, 1, __ATOMIC_RELAXED); w < total;
       w = __atomic_fetch_add(&c->next, 1, __ATOMIC_RELAXED)) {
    const int part = handed.sides[(size_t)handed.pieces.side[(size_t)w]].b.block == r_block ? 0 : 1;
    wait_for(&c->huge_done[part], in_part[part]);
    turn_piece(handed.sides.data(), handed.pieces, w, handed.shape_channels, handed.elec_channels, handed.N);
    if (__atomic_add_fetch(&c->done, 1, __ATOMIC_RELEASE) == total) {
      if (!qov_job_stopping())
        qov_msg("Coefficient rotations done in %.2lf seconds.\n\n", monotonic_seconds() - handed.start);
      qov_logger_flush();
      futex_call(&c->done, FUTEX_WAKE, INT_MAX, nullptr);
    }
  }
  wait_for(&c->done, total);
}

// Leaves the turning of the sides to the next stage; false when the shared page cannot be made.
static bool hand_turns(const side_turns *sides, int count, int shape_channels, int elec_channels, int N, int timer)
{
  void *page = mmap(nullptr, sizeof(turn_count), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  handed.count = static_cast<turn_count *>(page);
  handed.count->next = handed.count->done = handed.count->huge_next = 0;
  handed.count->huge_done[0] = handed.count->huge_done[1] = 0;
  handed.sides.clear();
  for (int s = 0; s < count && s < 2; s++) {
    for (int v = 0; v < 4; v++) handed.score[s][v] = sides[s].score[v];
    handed.sides.push_back(sides[s]);
    handed.sides.back().score = handed.score[s];
  }
  handed.pieces = cut_turns(sides, count);
  handed.shape_channels = shape_channels;
  handed.elec_channels = elec_channels;
  handed.N = N;
  handed.start = monotonic_seconds() - delta_time(timer);  // the lead's timer ends here
  qov_set_prelude([](int, int n) { turn_share(n); });
  return true;
}

void qov_rot_buffers_ready(void)
{
  if (!handed.count || !qov_prelude_pending()) return;  // none handed, or a stage has turned them
  qov_set_prelude(nullptr);
  fill_sides(handed.sides.data(), (int)handed.sides.size(), true, handed.shape_channels, handed.elec_channels,
             handed.N);
  if (!qov_job_stopping())
    qov_msg("Coefficient rotations done in %.2lf seconds.\n\n", monotonic_seconds() - handed.start);
  drop_handed_turns();
}

int qov_rot_buffers_pending(void) { return handed.count && qov_prelude_pending() ? 1 : 0; }

void qov_rot_buffers_follow(std::function<void(int g)> each_ligand_slot, void *written)
{
  follow = std::move(each_ligand_slot);
  handed.written = follow ? written : nullptr;
}

void alloc_rot_buffers(int shape_channels, int elec_channels, int N, int nr, int nl)
{
  const int timer = note_time();
  free_rot_buffers();
  set_lengths(shape_channels, elec_channels, N);
  qov_dock_space *s = qov_docker_space();
  int r_count = 0, l_count = 0;
  for (int i = 0; i < nr; i++) r_count += s->r_flags[i] >= 0;
  for (int j = 0; j < nl; j++) l_count += s->l_flags[j] >= 0;
  const bool rotational = s->search_mode == 0;
  const bool elec = elec_channels > 0;
  const bool spread = turn_in_subtasks();
  side_buffers receptor = {r_block, rb.r_sig, rb.r_tau, rb.r_phi, rb.r_rho};
  side_buffers ligand = {l_block, rb.l_sig, rb.l_tau, rb.l_phi, rb.l_rho};
  if (r_count > 0 && alloc_side(receptor, r_count, elec, spread, true)) {
    rb.r_slots = r_count;
  } else if (r_count > 0) {  // the receptor is turned on the fly instead
    qov_wrn("The receptor's coefficient vectors are turned for each distance instead.\n");
    for (int i = 0; i < nr; i++)
      if (s->r_flags[i] >= 0) s->r_flags[i] = -2;
  }
  if (rotational && l_count > 0) {
    if (alloc_side(ligand, l_count, elec, spread, false)) rb.l_slots = l_count;
    else qov_err("No memory for the ligand's rotated coefficient vectors.\n");
  }
  qov_serve_point();
  const qov_dock_state &d = qov_dock;
  const double *r_score[4] = {d.m1_sig, d.m1_tau, d.m1_phi, d.m1_rho};
  const double *l_score[4] = {d.bnlm_sig, d.bnlm_tau, d.m2_phi, d.m2_rho};
  std::vector<side_turns> sides;
  if (rb.r_slots > 0) sides.push_back({receptor, s->r_samples, s->r_flags, nr, r_score});
  if (rb.l_slots > 0) sides.push_back({ligand, s->l_samples, s->l_flags, nl, l_score});
  const int count = (int)sides.size();
  if (spread && count > 0 && hand_turns(sides.data(), count, shape_channels, elec_channels, N, timer)) {
    qov_msg("Coefficient rotations left to the stage's subtasks.\n");
    return;
  }
  fill_sides(sides.data(), (int)sides.size(), spread, shape_channels, elec_channels, N);
  qov_serve_point();
  const double seconds = delta_time(timer);
  if (!qov_job_stopping()) qov_msg("Coefficient rotations done in %.2lf seconds.\n\n", seconds);
}
