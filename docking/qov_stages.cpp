// The docker's scan, search and pick stages, serial and spread over subtasks.  Module state: the
// figures of the latest stage.  Everything else lives for one stage call: the translation
// matrices of the current distance, the receptor vectors of the current distance (gathered from
// the rotation buffers or turned on the fly, then moved by one pass of the translation matrix over
// all of them), and the results of a block of receptor samples scored against each ligand slot in
// turn.  Results are admitted (or posted) in receptor-major order, as if scored one by one.
#include "docking/qov_stages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/qov_progress.h"
#include "docking/qov_comp.h"
#include "docking/qov_docker.h"
#include "docking/qov_mailbox.h"
#include "docking/qov_rotbuf.h"
#include "docking/qov_search.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_hand_out.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

enum stage_kind { SCAN, SEARCH, PICK };
// Receptor samples scored against one ligand slot: as many as keep their moved vectors within
// about a megabyte (the slot is then read once per block from memory, the receptors from cache),
// in whole eights, at least eight.
enum { BLOCK = 32 };
static const double BLOCK_BYTES = 1048576.0;
// Receptor vectors moved in one pass: small enough that a subtask touches few fresh pages (each
// page a fault, and a cleared page, in every forked subtask) and the moved vectors stay in cache
// until their blocks are scored.  Yet each walk of a matrix (once per thirty-two vectors, a matrix
// of order 25 being 2.5 MB read from memory) should be a full one: a pass holds whole eights of
// receptor samples, at least sixteen.
static const double CHUNK_BYTES = 4.0 * 1048576.0;

static qov_stage_stats stats;
const qov_stage_stats *qov_stage_last(void) { return &stats; }

int qov_stages_spread(void) { return qov_get_ntask() >= 1 && qov_shared_mem(2) != nullptr; }

// A list on the guarded heap that doubles when full; false when it cannot grow (the heap has said why).
template <typename T>
struct heap_list {
  T *data = nullptr;
  int count = 0, cap = 0;
  bool add(const T &v)
  {
    if (count == cap) {
      if (cap > 0x3fffffff / (int)sizeof(T)) {
        qov_err("A list of %d entries cannot grow.\n", cap);
        qov_job_fail();
        return false;
      }
      const int grown = cap ? 2 * cap : 64;
      T *p = static_cast<T *>(qov_vm_get(grown * (int)sizeof(T)));
      if (!p) return false;
      if (data) {
        memcpy(p, data, (size_t)count * sizeof(T));
        qov_vm_free(data);
      }
      data = p;
      cap = grown;
    }
    data[count++] = v;
    return true;
  }
  void release()
  {
    if (data) qov_vm_free(data);
    data = nullptr;
    count = cap = 0;
  }
};

struct twist_entry {
  int k;
  double et, es, ef;
};

struct orientation {
  qov_vid id;
  int first, entries;  // its flagged twists in the entry list
  int rank;            // of them, those below the start energy
};

struct stage {
  stage_kind kind;
  int N = 0, n = 0, Na = 0;
  int hch = 1, cch = 0;   // shape and electrostatic channels
  int nh = 1, nc = 1;     // vector lengths (doubles) of the channels
  int task = -1;          // the subtask's index; -1 in the lead or a serial stage
  double t0 = 0;          // start energy the rank compares with
  double expected = 1;    // orientations the progress fraction divides by
  int progress_stage = 3;
  int last_pct = -1;
  bool stop = false;
  qov_hand_out *shared = nullptr;      // spread stage: the subtasks' counter and stop flag
  bool have_matrix = false;
  long long held = 0;                  // subtask: results not posted since the last tally (below)
  long long held_rank = 0;             // and of them, those below the start energy
  int distance = -1;                   // distance step the needed list is for (-1: none)
  int n_needed = 0;
  qov_translation_matrix tg, te;
  tm_store *store = nullptr;           // spread stage: the matrices every subtask reads in place
  bool tg_shared = false, te_shared = false;  // tg, te: views of the store (given back, not freed)
  int cap = 0;                         // receptor samples per pass
  int block = 1;                       // receptor samples per ligand slot visit
  int *chunk = nullptr;                // receptor sample of each entry of the pass
  int *needed = nullptr;               // receptor samples a distance needs
  double *in_shape = nullptr;          // per entry: skin then interior (nh each), turned
  double *tr_shape = nullptr;          // the same moved by -R
  double *in_elec = nullptr, *tr_elec = nullptr;  // potential then charge (nc each)
  const double **from_shape = nullptr;  // per entry: where each of its 2 x hch shape vectors is read
  const double **from_elec = nullptr;   // (a slot of the rotation buffers, or in_shape), 2 x cch elec.
  double *lig = nullptr;               // ligand vectors turned per pair (translational modes)
  unsigned char *pass = nullptr;       // radial filter verdicts, nr x nl (scan and search)
  int *best_k = nullptr;               // scan: best twist of each pair of a block
  double *best_e = nullptr;
  double *group_w = nullptr;           // rotational mode: work rows of a block's receptors (2 x BLOCK x (2N - 1))
  double *group_s = nullptr;           // and their series, a then b per channel set (see score_group)
  double *group_x = nullptr;           // scan and search: a block's receptor vectors, eight side by side
  double *w_block = nullptr, *x_block = nullptr;  // the heap blocks of group_w and group_x (64-byte aligned in them)
  bool lanes = false;                  // scan: best twists of eight receptors at once (qov_twist_best8)
  double *lig_deg = nullptr;           // and then the ligand slots in degree order (qov_degree_order): slot g's
                                       // two vectors at 2 g nh (null: the kernels read the slots as stored)
  heap_list<twist_entry> entries[BLOCK];  // search: flagged twists of each receptor of a block
  heap_list<orientation> marks[BLOCK];
};

// ---- Stage memory ----------------------------------------------------------------------------

template <typename T>
static T *heap(long long count)
{
  const long long bytes = count * (long long)sizeof(T);
  if (bytes < 1 || bytes > 0x7fffffffLL) return nullptr;
  return static_cast<T *>(qov_vm_get((int)bytes));
}

template <typename T>
static void unheap(T *&p)
{
  if (p) qov_vm_free(p);
  p = nullptr;
}

// The first 64-byte boundary in a block of doubles (null for none): the interleaved receptors and
// their work rows are read eight doubles at a time, each eight then within one cache line.
static double *aligned64(double *p)
{
  if (!p) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  return p + ((64 - at % 64) % 64) / sizeof(double);
}

// Whether the scan's eight-lane best twist gives, on synthetic work rows, the bits of the one
// receptor path (qov_twist_scan, qov_min_scanner) in every lane; else the stage takes that path.
static bool lanes_agree(stage &s)
{
  qov_dock_state &d = qov_dock;
  const int N = s.N, row = 2 * N - 1;
  double W[16 * 63], a[32], b[32];  // N <= 32 (qov_twist_lanes_fit)
  unsigned seed = 12345;
  for (int i = 0; i < 16 * row; i++) {
    seed = seed * 1103515245u + 12345u;
    W[i] = ((seed >> 8) & 0xffff) / 65536.0 - 0.5;
  }
  int k8[8];
  double e8[8];
  qov_twist_best8(8, N, s.n, W, k8, e8);
  for (int r = 0; r < 8; r++) {
    auto w1 = [&](int i) { return W[(size_t)8 * i + r]; };  // work row entry m at i = N - 1 + m
    auto w2 = [&](int i) { return W[(size_t)8 * (row + i) + r]; };
    a[0] = w1(N - 1);
    b[0] = w2(N - 1);
    for (int m = 1; m < N; m++) {
      a[m] = w1(N - 1 + m) + w1(N - 1 - m);
      b[m] = w2(N - 1 - m) - w2(N - 1 + m);
    }
    int k = 0;
    double E = 0;
    qov_twist_scan(N, s.n, s.Na, a, b, d.s_twist);
    qov_min_scanner(s.n, s.Na, d.s_twist, &k, &E);
    if (k != k8[r] || memcmp(&E, &e8[r], sizeof E) != 0) return false;
  }
  return true;
}

// The scan's copy of the ligand slots in degree order, read by its kernels in address order (made
// once per stage before any subtask starts; without the memory the slots are read as stored).
// Slots whose turning waits for this stage's subtasks are copied by whoever turns them, into shared
// memory, before the turning counts as done.
static void order_ligands(stage &s)
{
  const qov_rot_buffers *rb = qov_rot_buffer();
  const bool later = qov_rot_buffers_pending() != 0;
  const long long bytes = 2LL * rb->l_slots * s.nh * (long long)sizeof(double);
  if (rb->l_slots < 1 || bytes > 0x7fffffffLL) return;
  // A copy it can do without: a refusal is no failure of the job, and says nothing.
  s.lig_deg = static_cast<double *>(later ? qov_vm_try_get_shared((int)bytes) : qov_vm_try_get((int)bytes));
  if (!s.lig_deg) return;
  const int N = s.N, nh = s.nh;
  double *to = s.lig_deg;
  auto order = [rb, N, nh, to](int g) {
    qov_degree_order(N, rb->l_sig + (size_t)g * rb->nh, to + (size_t)2 * g * nh);
    qov_degree_order(N, rb->l_tau + (size_t)g * rb->nh, to + (size_t)(2 * g + 1) * nh);
  };
  if (later) qov_rot_buffers_follow(order, s.lig_deg);
  else
    for (int g = 0; g < rb->l_slots; g++) order(g);
}

static bool open_stage(stage &s, stage_kind kind, int N, int twists, int Na)
{
  const qov_dock_space *sp = qov_docker_space();
  tm_init(&s.tg);
  tm_init(&s.te);
  s.kind = kind;
  s.N = N;
  s.n = twists;
  s.Na = Na;
  s.hch = kind == SCAN ? 1 : sp->shape_channels;
  s.cch = kind == SCAN ? 0 : sp->elec_channels;
  // The run's work arrays must hold this stage: its order, twists, channels and score vectors.
  const qov_dock_state &d = qov_dock;
  const qov_rot_buffers *rb = qov_rot_buffer();
  if (N < 1 || N > d.work_order || N > d.vector_order || twists < 1 || twists > d.work_twists ||
      s.hch > d.shape_channels || s.cch > d.elec_channels || rb->N != N) {
    qov_err("The docking stage of order %d with %d twists does not fit the run's arrays.\n", N, twists);
    qov_job_fail();
    return false;
  }
  const int nv = anlm_dim(N);
  s.nh = nv * s.hch;
  s.nc = s.cch > 0 ? nv * s.cch : 1;
  const double per_sample = 2.0 * 2.0 * 8.0 * (s.nh + (s.cch > 0 ? s.nc : 0));
  int cap = (int)(CHUNK_BYTES / per_sample);
  cap = cap < 16 ? 16 : cap - cap % 8;
  if (cap > sp->nr) cap = sp->nr > 0 ? sp->nr : 1;
  s.cap = cap;
  const int block = (int)(BLOCK_BYTES / (2.0 * 8.0 * (s.nh + (s.cch > 0 ? s.nc : 0))));
  s.block = block < 8 ? 8 : block > BLOCK ? BLOCK : block - block % 8;  // whole eights (score_octs)
  s.chunk = heap<int>(cap);
  s.needed = heap<int>(sp->nr > 0 ? sp->nr : 1);
  s.in_shape = heap<double>(2LL * cap * s.nh);
  s.from_shape = heap<const double *>(2LL * cap * s.hch);
  if (s.cch > 0) s.from_elec = heap<const double *>(2LL * cap * s.cch);
  s.tr_shape = heap<double>(2LL * cap * s.nh);
  if (s.cch > 0) {
    s.in_elec = heap<double>(2LL * cap * s.nc);
    s.tr_elec = heap<double>(2LL * cap * s.nc);
  }
  if (sp->search_mode != 0) s.lig = heap<double>(2LL * s.nh + (s.cch > 0 ? 2LL * s.nc : 0));
  if (kind != PICK) s.pass = heap<unsigned char>((long long)(sp->nr > 0 ? sp->nr : 1) * (sp->nl > 0 ? sp->nl : 1));
  if (kind == SCAN) {
    s.best_k = heap<int>((long long)BLOCK * (sp->nl > 0 ? sp->nl : 1));
    s.best_e = heap<double>((long long)BLOCK * (sp->nl > 0 ? sp->nl : 1));
  }
  if (sp->search_mode == 0) {
    s.group_w = aligned64(s.w_block = heap<double>(2LL * BLOCK * (2 * N - 1) + 8));
    s.group_s = heap<double>(4LL * BLOCK * N * (s.hch + s.cch));
    if (kind != PICK)  // BLOCK: whole eights
      s.group_x = aligned64(s.x_block = heap<double>(2LL * BLOCK * (s.nh + (s.cch > 0 ? s.nc : 0)) + 8));
  }
  // In the rotational mode every ligand sample of the stage needs its slot.
  bool ligands = true;
  for (int j = 0; j < sp->nl && sp->search_mode == 0; j++)
    if (sp->l_flags[j] >= 0 && sp->l_flags[j] >= qov_rot_buffer()->l_slots) ligands = false;
  const bool ok = ligands && s.chunk && s.needed && s.in_shape && s.tr_shape && s.from_shape &&
                  (s.cch == 0 || (s.in_elec && s.tr_elec && s.from_elec)) &&
                  (sp->search_mode == 0 ? s.group_w && s.group_s && (kind == PICK || s.group_x) : s.lig != nullptr) &&
                  (kind == PICK || s.pass) &&
                  (kind != SCAN || (s.best_k && s.best_e));
  if (!ok || !alloc_alpha_cache(twists)) return false;
  s.lanes = kind == SCAN && sp->search_mode == 0 && qov_twist_lanes_fit(N, twists, Na) && lanes_agree(s);
  if (s.lanes) order_ligands(s);
  return true;
}

// A new distance: the store's matrices are given back (the store keeps them for whoever asks
// next); matrices of the subtask's own stay until the next are got (get_matrices), which take over
// a whole-Angstrom or fraction matrix the two distances share.
static void release_matrices(stage &s)
{
  if (s.tg_shared) tm_store_put(s.store, &s.tg);
  if (s.te_shared) tm_store_put(s.store, &s.te);
  s.tg_shared = s.te_shared = false;
  s.have_matrix = false;
  s.distance = -1;
}

static void close_stage(stage &s)
{
  release_matrices(s);
  tm_free(&s.tg);
  tm_free(&s.te);
  unheap(s.chunk);
  unheap(s.needed);
  unheap(s.in_shape);
  unheap(s.from_shape);
  unheap(s.from_elec);
  unheap(s.tr_shape);
  unheap(s.in_elec);
  unheap(s.tr_elec);
  unheap(s.lig);
  unheap(s.pass);
  unheap(s.best_k);
  unheap(s.best_e);
  unheap(s.w_block);
  s.group_w = nullptr;
  unheap(s.group_s);
  unheap(s.x_block);
  s.group_x = nullptr;
  if (s.lig_deg) qov_rot_buffers_follow(nullptr);  // a turning this stage never took copies nothing
  unheap(s.lig_deg);
  for (int b = 0; b < BLOCK; b++) {
    s.entries[b].release();
    s.marks[b].release();
  }
}

// One basis's matrix for the move by -R: in a subtask from the store when it can serve, else of
// its own (the same bits either way).
static void get_matrix(stage &s, int type, qov_translation_matrix &tm, bool &shared, double R)
{
  if (s.store && s.task >= 0) {
    qov_translation_matrix view;
    if (tm_store_get(s.store, s.N, type, &view, (float)-R)) {
      tm_free(&tm);
      tm = view;
      shared = true;
      return;
    }
  }
  qov_translation_matrix held = tm;
  tm_init(&tm);
  tm_get_from(s.N, type, &tm, (float)-R, &held);
}

static void get_matrices(stage &s, double R)
{
  if (s.have_matrix) return;
  get_matrix(s, 1, s.tg, s.tg_shared, R);
  if (s.cch > 0) get_matrix(s, 0, s.te, s.te_shared, R);
  s.have_matrix = true;
}

// ---- Receptor and ligand vectors -------------------------------------------------------------

// Moves `count` vectors (vector c read at in[c]) with one matrix into consecutive vectors, a few
// at a time: each group stays in cache between the main and the fraction matrix.  Groups are whole
// thirty-twos: the matrix is walked once per thirty-two vectors.
static void move_vectors(int N, const qov_translation_matrix *tm, int gto, int count, const double *const *in,
                         double *out)
{
  const size_t nv = (size_t)anlm_dim(N);
  const int group = 32 * (nv < 2048 ? (int)(2048 / nv) : 1);
  for (int c = 0; c < count; c += group) {
    const int k = count - c < group ? count - c : group;
    trn_list(k, N, gto, tm, in + c, out + c * nv);
  }
}

// Receptor pair (skin and interior, or potential and charge, `channels` vectors of `length` / channels
// each) of one sample: read in place from slot f of the buffers, or the score vectors turned by
// (0, theta, phi) into `to` when f is -2; where each vector is read goes to from[0..2 x channels-1].
static void receptor_pair(int f, int channels, int length, int N, int eto, const double *slot1, const double *slot2,
                          const double *score1, const double *score2, double *to, const double **from, double theta,
                          double phi)
{
  const double *first = to, *second = to + length;
  if (f >= 0) {
    first = slot1 + (size_t)f * length;
    second = slot2 + (size_t)f * length;
  } else {
    turn_score_vector(channels, N, eto, score1, to, 0.0, theta, phi);
    turn_score_vector(channels, N, eto, score2, to + length, 0.0, theta, phi);
  }
  const size_t nv = (size_t)(length / channels);
  for (int ch = 0; ch < channels; ch++) {
    from[ch] = first + ch * nv;
    from[channels + ch] = second + ch * nv;
  }
}

// Turns (or finds in the rotation buffers) the receptor samples chunk[0..count-1] and moves them
// all by -R in one pass of each matrix.
static void set_up_receptors(stage &s, int count)
{
  const qov_dock_space *sp = qov_docker_space();
  const qov_rot_buffers *rb = qov_rot_buffer();
  const qov_dock_state &d = qov_dock;
  for (int c = 0; c < count; c++) {
    const int i = s.chunk[c];
    const int f = sp->r_flags[i];
    const double theta = sp->r_samples[2 * i], phi = sp->r_samples[2 * i + 1];
    receptor_pair(f, s.hch, s.nh, s.N, 0, rb->r_sig, rb->r_tau, d.m1_sig, d.m1_tau, s.in_shape + (size_t)c * 2 * s.nh,
                  s.from_shape + (size_t)c * 2 * s.hch, theta, phi);
    if (s.cch > 0)
      receptor_pair(f, s.cch, s.nc, s.N, 1, rb->r_phi, rb->r_rho, d.m1_phi, d.m1_rho,
                    s.in_elec + (size_t)c * 2 * s.nc, s.from_elec + (size_t)c * 2 * s.cch, theta, phi);
  }
  move_vectors(s.N, &s.tg, 1, count * 2 * s.hch, s.from_shape, s.tr_shape);
  if (s.cch > 0) move_vectors(s.N, &s.te, 0, count * 2 * s.cch, s.from_elec, s.tr_elec);
}

struct ligand_vectors {
  const double *sig, *tau, *phi, *rho;
};

// The ligand's turned vectors for receptor sample i and ligand sample j: a slot of the rotation
// buffers, or (translational and orbital modes) turned by (0, theta_i, phi_i + phi_j).
static ligand_vectors ligand_for(stage &s, int i, int j)
{
  const qov_dock_space *sp = qov_docker_space();
  const qov_rot_buffers *rb = qov_rot_buffer();
  ligand_vectors v = {nullptr, nullptr, nullptr, nullptr};
  if (sp->search_mode == 0) {
    const size_t g = (size_t)sp->l_flags[j];
    v.sig = rb->l_sig + g * rb->nh;
    v.tau = rb->l_tau + g * rb->nh;
    if (s.cch > 0) {
      v.phi = rb->l_phi + g * rb->nc;
      v.rho = rb->l_rho + g * rb->nc;
    }
    return v;
  }
  const qov_dock_state &d = qov_dock;
  const double theta = sp->r_samples[2 * i];
  const float phi = sp->r_samples[2 * i + 1] + sp->l_samples[2 * j + 1];
  double *sig = s.lig, *tau = sig + s.nh;
  turn_score_vector(s.hch, s.N, 0, d.bnlm_sig, sig, 0.0, theta, phi);
  turn_score_vector(s.hch, s.N, 0, d.bnlm_tau, tau, 0.0, theta, phi);
  v.sig = sig;
  v.tau = tau;
  if (s.cch > 0) {
    double *pot = tau + s.nh, *chg = pot + s.nc;
    turn_score_vector(s.cch, s.N, 1, d.m2_phi, pot, 0.0, theta, phi);
    turn_score_vector(s.cch, s.N, 1, d.m2_rho, chg, 0.0, theta, phi);
    v.phi = pot;
    v.rho = chg;
  }
  return v;
}

// ---- Scoring ---------------------------------------------------------------------------------

// The shape vectors of ligand slot j as the scan's eight-lane kernels read them: the degree-ordered
// copy where the stage has one.
static ligand_vectors scan_ligand(stage &s, int j)
{
  if (!s.lig_deg) return ligand_for(s, -1, j);
  const double *sig = s.lig_deg + (size_t)2 * qov_docker_space()->l_flags[j] * s.nh;
  return {sig, sig + s.nh, nullptr, nullptr};
}

// The best twist of chunk entry c against ligand vectors v (scan).
static void score_best(stage &s, int c, const ligand_vectors &v, int *k, double *E)
{
  qov_dock_state &d = qov_dock;
  const double *A1 = s.tr_shape + (size_t)c * 2 * s.nh, *A2 = A1 + s.nh;
  qov_docker_reduce(1, s.N, A1, A2, v.sig, v.tau, d.work1, d.work2, d.shape_a, d.shape_b);
  qov_twist_scan(s.N, s.n, s.Na, d.shape_a, d.shape_b, d.s_twist);
  qov_min_scanner(s.n, s.Na, d.s_twist, k, E);
}

// The twist rows of chunk entry c against v and their local minima (search and pick).
static void score_rows(stage &s, int c, const ligand_vectors &v)
{
  qov_dock_state &d = qov_dock;
  const double *A1 = s.tr_shape + (size_t)c * 2 * s.nh, *A2 = A1 + s.nh;
  qov_docker_reduce(s.hch, s.N, A1, A2, v.sig, v.tau, d.work1, d.work2, d.shape_a, d.shape_b);
  if (s.cch > 0) {
    const double *P1 = s.tr_elec + (size_t)c * 2 * s.nc, *P2 = P1 + s.nc;
    qov_docker_reduce(s.cch, s.N, P1, P2, v.phi, v.rho, d.work1, d.work2, d.elec_a, d.elec_b);
  }
  qov_twist_search(s.hch, s.cch, s.N, s.n, s.Na);
  qov_min_picker(s.n, s.Na, d.t_twist, d.twist_flags);
}

// The group series: shape a, b then electrostatic a, b, receptor m's channels at m x channels x N.
struct group_series {
  double *sa, *sb, *ea, *eb;
};

static group_series series_of(stage &s)
{
  const size_t h = (size_t)BLOCK * s.N * s.hch, c = (size_t)BLOCK * s.N * s.cch;
  return {s.group_s, s.group_s + h, s.group_s + 2 * h, s.group_s + 2 * h + c};
}

// Receptor m's series into the run's work arrays, for the twist synthesis.
static void load_series(stage &s, const group_series &g, int m)
{
  qov_dock_state &d = qov_dock;
  const int N = s.N;
  const size_t hs = (size_t)m * s.hch * N, cs = (size_t)m * s.cch * N;
  memcpy(d.shape_a, g.sa + hs, (size_t)s.hch * N * sizeof(double));
  memcpy(d.shape_b, g.sb + hs, (size_t)s.hch * N * sizeof(double));
  if (s.cch > 0) {
    memcpy(d.elec_a, g.ea + cs, (size_t)s.cch * N * sizeof(double));
    memcpy(d.elec_b, g.eb + cs, (size_t)s.cch * N * sizeof(double));
  }
}

// Chunk entries members[0..count-1] against the ligand vectors v, reduced together (each ligand
// vector is read once for up to eight receptors; each receptor's series has the bits it has when
// reduced alone). Then, receptor by receptor, `each(m)` with the series of members[m] in the run's
// work arrays.
template <typename Each>
static void score_group(stage &s, const int *members, int count, const ligand_vectors &v, const Each &each)
{
  const int N = s.N, row = 2 * N - 1;
  const double *A1[BLOCK], *A2[BLOCK];
  double *W1 = s.group_w, *W2 = W1 + BLOCK * row;
  const group_series g = series_of(s);
  for (int m = 0; m < count; m++) A1[m] = s.tr_shape + (size_t)members[m] * 2 * s.nh, A2[m] = A1[m] + s.nh;
  qov_docker_reduce_many(count, s.hch, N, A1, A2, v.sig, v.tau, W1, W2, g.sa, g.sb);
  if (s.cch > 0) {
    for (int m = 0; m < count; m++) A1[m] = s.tr_elec + (size_t)members[m] * 2 * s.nc, A2[m] = A1[m] + s.nc;
    qov_docker_reduce_many(count, s.cch, N, A1, A2, v.phi, v.rho, W1, W2, g.ea, g.eb);
  }
  for (int m = 0; m < count; m++) {
    load_series(s, g, m);
    each(m);
  }
}

// Interleaves chunk entries c0..c0+bn-1 eight side by side (s.group_x: per eight, the shape pair,
// then the electrostatic pair), for score_octs.
static void interleave_block(stage &s, int c0, int bn)
{
  const size_t per = 2 * (size_t)s.nh + (s.cch > 0 ? 2 * (size_t)s.nc : 0);
  for (int g = 0; 8 * g < bn; g++) {
    const int lanes = bn - 8 * g < 8 ? bn - 8 * g : 8;
    double *x = s.group_x + 8 * per * g;
    const double *A[8];
    for (int half = 0; half < 2; half++) {
      for (int r = 0; r < lanes; r++) A[r] = s.tr_shape + (size_t)(c0 + 8 * g + r) * 2 * s.nh + half * s.nh;
      qov_interleave8(lanes, s.hch, s.N, A, x + 8 * (size_t)s.nh * half);
    }
    for (int half = 0; half < 2 && s.cch > 0; half++) {
      for (int r = 0; r < lanes; r++) A[r] = s.tr_elec + (size_t)(c0 + 8 * g + r) * 2 * s.nc + half * s.nc;
      qov_interleave8(lanes, s.cch, s.N, A, x + 16 * (size_t)s.nh + 8 * (size_t)s.nc * half);
    }
  }
}

// The block interleaved by interleave_block against ligand vectors v: each eight that holds a
// receptor with use[b] set is reduced whole, then `each(b)` for every such receptor b in turn,
// with its series in the run's work arrays.
template <typename Each>
static void score_octs(stage &s, int bn, const unsigned char *use, const ligand_vectors &v, const Each &each)
{
  const int N = s.N;
  const size_t per = 2 * (size_t)s.nh + (s.cch > 0 ? 2 * (size_t)s.nc : 0);
  const group_series g = series_of(s);
  for (int o = 0; 8 * o < bn; o++) {
    const int lanes = bn - 8 * o < 8 ? bn - 8 * o : 8;
    bool any = false;
    for (int r = 0; r < lanes; r++) any = any || use[8 * o + r];
    if (!any) continue;
    const double *x = s.group_x + 8 * per * o;
    qov_docker_reduce8(lanes, s.hch, N, x, x + 8 * (size_t)s.nh, v.sig, v.tau, s.group_w, g.sa, g.sb);
    if (s.cch > 0) {
      const double *e = x + 16 * (size_t)s.nh;
      qov_docker_reduce8(lanes, s.cch, N, e, e + 8 * (size_t)s.nc, v.phi, v.rho, s.group_w, g.ea, g.eb);
    }
    for (int r = 0; r < lanes; r++) {
      if (!use[8 * o + r]) continue;
      load_series(s, g, r);
      each(8 * o + r);
    }
  }
}

// As score_octs against two ligand slots v[0], v[1] (their receptors in use[0], use[1]): each
// eight is read once for both (qov_docker_reduce8_2) when both need it.  Then, per eight,
// `each(0, b)` for the first slot's receptors and `each(1, b)` for the second's, so that each
// receptor meets its slots in order.
template <typename Each>
static void score_octs_2(stage &s, int bn, const unsigned char *const *use, const ligand_vectors *v, const Each &each)
{
  const int N = s.N;
  const size_t per = 2 * (size_t)s.nh + (s.cch > 0 ? 2 * (size_t)s.nc : 0);
  const size_t hs = (size_t)8 * s.hch * N, cs = (size_t)8 * s.cch * N;  // the second slot's series
  const group_series g = series_of(s);
  double *sa[2] = {g.sa, g.sa + hs}, *sb[2] = {g.sb, g.sb + hs};
  double *ea[2] = {g.ea, g.ea + cs}, *eb[2] = {g.eb, g.eb + cs};
  const double *sig[2] = {v[0].sig, v[1].sig}, *tau[2] = {v[0].tau, v[1].tau};
  const double *phi[2] = {v[0].phi, v[1].phi}, *rho[2] = {v[0].rho, v[1].rho};
  for (int o = 0; 8 * o < bn; o++) {
    const int lanes = bn - 8 * o < 8 ? bn - 8 * o : 8;
    bool any[2] = {false, false};
    for (int h = 0; h < 2; h++)
      for (int r = 0; r < lanes; r++) any[h] = any[h] || use[h][8 * o + r];
    if (!any[0] && !any[1]) continue;
    const double *x = s.group_x + 8 * per * o, *e = x + 16 * (size_t)s.nh;
    if (any[0] && any[1]) {
      qov_docker_reduce8_2(lanes, s.hch, N, x, x + 8 * (size_t)s.nh, sig, tau, s.group_w, sa, sb);
      if (s.cch > 0) qov_docker_reduce8_2(lanes, s.cch, N, e, e + 8 * (size_t)s.nc, phi, rho, s.group_w, ea, eb);
    } else {
      const int h = any[0] ? 0 : 1;
      qov_docker_reduce8(lanes, s.hch, N, x, x + 8 * (size_t)s.nh, sig[h], tau[h], s.group_w, sa[h], sb[h]);
      if (s.cch > 0)
        qov_docker_reduce8(lanes, s.cch, N, e, e + 8 * (size_t)s.nc, phi[h], rho[h], s.group_w, ea[h], eb[h]);
    }
    for (int h = 0; h < 2; h++)
      for (int r = 0; r < lanes; r++) {
        if (!use[h][8 * o + r]) continue;
        load_series(s, g, 8 * h + r);
        each(h, 8 * o + r);
      }
  }
}

// Part `part` of `parts` of the cache lines of the ligand vectors v[0..slots-1] (shape only), asked
// into the core's second-level cache: the next slots of the scan, fetched while the current ones
// are reduced.  The reductions read a ligand vector shell by shell, a few entries of each block, in
// an order the hardware's own prefetch does not follow; read ahead in address order its lines come
// at the memory's full rate instead of a miss at a time.
static void fetch_ahead(const stage &s, const ligand_vectors *v, int slots, int part, int parts)
{
  if (slots < 1 || parts < 1) return;
  const size_t lines = ((size_t)s.nh * sizeof(double) + 63) / 64, all = 2 * lines * (size_t)slots;
  const size_t from = all * part / parts, to = all * (part + 1) / parts;
  for (size_t k = from; k < to; k++) {
    const size_t h = k / (2 * lines), half = k / lines % 2, line = k % lines;
    const char *p = reinterpret_cast<const char *>(half ? v[h].tau : v[h].sig) + 64 * line;
    __builtin_prefetch(p, 0, 2);
  }
}

// The scan with the eight-lane best twist: the block interleaved by interleave_block against the
// ligand slots js[0..slots-1] (v[h], receptors in use[h]; up to four slots where the vector units
// pay for it), each eight reduced to its work rows only against the slots where it holds a
// receptor in use (four, two or one at a time), and the best twist of each receptor in use stored
// at best_k, best_e as score_octs and the rows give them.
static void scan_octs(stage &s, int bn, int slots, const unsigned char *const *use, const ligand_vectors *v,
                      const int *js, const ligand_vectors *next, int next_slots)
{
  const int N = s.N, nl = qov_docker_space()->nl;
  const size_t per = 2 * (size_t)s.nh, rows = (size_t)8 * 2 * (2 * N - 1);  // one slot's work rows
  const int octs = (bn + 7) / 8;
  for (int o = 0; 8 * o < bn; o++) {
    const int lanes = bn - 8 * o < 8 ? bn - 8 * o : 8;
    fetch_ahead(s, next, next_slots, o, octs);
    int active[4], count = 0;  // the slots this eight meets, their rows at group_w + place x rows
    for (int h = 0; h < slots; h++) {
      bool any = false;
      for (int r = 0; r < lanes; r++) any = any || use[h][8 * o + r];
      if (any) active[count++] = h;
    }
    const double *x = s.group_x + 8 * per * o, *x2 = x + 8 * (size_t)s.nh;
    for (int c = 0; c < count;) {
      const int take = count - c >= 4 ? 4 : count - c >= 2 ? 2 : 1;
      const double *sig[4], *tau[4];
      for (int t = 0; t < take; t++) sig[t] = v[active[c + t]].sig, tau[t] = v[active[c + t]].tau;
      double *W = s.group_w + c * rows;
      if (s.lig_deg) qov_docker_rows8_d(take, N, x, x2, sig, tau, W);
      else if (take == 4) qov_docker_reduce8_4(lanes, 1, N, x, x2, sig, tau, W, nullptr, nullptr);
      else if (take == 2) qov_docker_reduce8_2(lanes, 1, N, x, x2, sig, tau, W, nullptr, nullptr);
      else qov_docker_reduce8(lanes, 1, N, x, x2, sig[0], tau[0], W, nullptr, nullptr);
      c += take;
    }
    for (int c = 0; c < count; c++) {
      const int h = active[c];
      int k8[8];
      double e8[8];
      qov_twist_best8(lanes, N, s.n, s.group_w + c * rows, k8, e8);
      for (int r = 0; r < lanes; r++) {
        if (!use[h][8 * o + r]) continue;
        const size_t at = (size_t)(8 * o + r) * nl + js[h];
        s.best_k[at] = k8[r];
        s.best_e[at] = e8[r];
      }
    }
  }
}

// ---- Admission -------------------------------------------------------------------------------

// The lead's admission threshold as its subtasks see it: a double in a shared mapping made before
// they start, which the lead lowers after each block it admits.  t_crit only ever comes down, so a
// result at or above the value read is one the lead would refuse: the subtask keeps it back and
// only counts it (and whether it lies below the start energy), which the lead adds to its figures.
// The list the lead builds is the same whatever a subtask keeps back.
static std::atomic<double> *bar = nullptr;

static void open_bar(void)
{
  void *p = mmap(nullptr, sizeof(std::atomic<double>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  bar = p == MAP_FAILED ? nullptr : new (p) std::atomic<double>(soln_t_crit());
}

static void close_bar(void)
{
  if (bar) munmap(bar, sizeof(std::atomic<double>));
  bar = nullptr;
}

static void lower_bar(void)
{
  if (bar) bar->store(soln_t_crit(), std::memory_order_relaxed);
}

// Subtask side: true when the lead would refuse total et for orientation id (the result is then
// counted, not posted); the comparisons are the lead's, on the value as posted.
static bool held_back(stage &s, qov_vid id, float et)
{
  if (!bar || (double)et < bar->load(std::memory_order_relaxed)) return false;
  s.held++;
  if ((double)et < s.t0 && id != qov_docker_space()->id_zero) s.held_rank++;
  return true;
}

// Subtask side: posts the counts of results held back since the last tally, as two entries the
// lead reads as counts (ids -2 and -3; no orientation has a negative id).
enum { TALLY_HELD = -2, TALLY_RANK = -3 };
static void post_tally(stage &s)
{
  if (s.task < 0) return;
  for (const long long *c : {&s.held, &s.held_rank}) {
    for (long long left = *c; left > 0;) {
      const int part = left > 0x7fffffff ? 0x7fffffff : (int)left;
      const int id = c == &s.held ? TALLY_HELD : TALLY_RANK;
      if (s.kind == SCAN) post_scan_block(id, part, 0.0f);
      else post_search_block(id, part, 0.0f, 0.0f, 0.0f);
      left -= part;
    }
  }
  s.held = s.held_rank = 0;
}

// The stage's checkpoint: the lead reports and takes a stop, a subtask looks at the stop flag.
static void progress(stage &s)
{
  if (s.task >= 0) {
    if (qov_hand_out_stopped(s.shared)) s.stop = true;
    return;
  }
  const double f = stats.evaluated / s.expected;
  const int pct = (int)(f * 100.0);
  if (pct == s.last_pct && ((long long)stats.evaluated & 4095) != 0) return;
  s.last_pct = pct;
  if (qov_progress(s.progress_stage, f)) {
    stats.aborted = 1;
    s.stop = true;
  }
}

static void admit(qov_vid id, int k, double et, double es, double ef)
{
  if (et < soln_t_crit()) {
    push_search(id, k, (float)et, (float)es, (float)ef);
    stats.admitted++;
    if (id == qov_docker_space()->id_zero) stats.found_zero = 1;
  }
}

// One scanned orientation: posted by a subtask, else admitted below t_crit.
static void emit_best(stage &s, qov_vid id, int k, double E)
{
  stats.evaluated += 1;
  if (s.task >= 0) {
    if (!held_back(s, id, (float)E)) post_scan_block((int)id, k, (float)E);
    return;
  }
  admit(id, k, E, E, 0.0);
  if (E < s.t0 && id != qov_docker_space()->id_zero) stats.rank++;
  progress(s);
}

// The flagged twists of the rows just scored: posted, or admitted with the rank test.
static void emit_rows(stage &s, qov_vid id)
{
  const qov_dock_state &d = qov_dock;
  const qov_vid zero = qov_docker_space()->id_zero;
  for (int k = 0; k < s.n; k++) {
    if (!d.twist_flags[k]) continue;
    if (s.task >= 0) {
      if (!held_back(s, id, (float)d.t_twist[k]))
        post_search_block((int)id, k, (float)d.t_twist[k], (float)d.s_twist[k], (float)d.e_twist[k]);
      continue;
    }
    admit(id, k, d.t_twist[k], d.s_twist[k], d.e_twist[k]);
    if (d.t_twist[k] < s.t0 && id != zero) stats.rank++;
  }
}

// A list of kept twists that could not grow stops the stage as an abort does: the run then saves
// nothing.
static void lost_rows(stage &s)
{
  if (!s.stop) qov_err("Not enough memory for the kept twists: the search stops.\n");
  stats.aborted = 1;
  s.stop = true;
}

// Keeps the flagged twists of the rows just scored for receptor block entry b.  A twist at or
// above t_crit now stays above it (culls only lower t_crit), so the lead keeps only those below.
static void keep_rows(stage &s, int b, qov_vid id)
{
  const qov_dock_state &d = qov_dock;
  const qov_vid zero = qov_docker_space()->id_zero;
  const double t_crit = soln_t_crit();
  orientation o = {id, s.entries[b].count, 0, 0};
  for (int k = 0; k < s.n; k++) {
    if (!d.twist_flags[k]) continue;
    const double t = d.t_twist[k];
    if (s.task < 0 && t < s.t0 && id != zero) o.rank++;
    if (s.task < 0 && !(t < t_crit)) continue;
    if (!s.entries[b].add({k, t, d.s_twist[k], d.e_twist[k]})) {
      lost_rows(s);
      return;
    }
  }
  o.entries = s.entries[b].count - o.first;
  if (!s.marks[b].add(o)) lost_rows(s);
}

static void emit_kept(stage &s, int b)
{
  const heap_list<orientation> &marks = s.marks[b];
  const heap_list<twist_entry> &entries = s.entries[b];
  for (int o = 0; o < marks.count && !s.stop; o++) {
    const orientation &m = marks.data[o];
    for (int e = m.first; e < m.first + m.entries; e++) {
      const twist_entry &t = entries.data[e];
      if (s.task < 0) admit(m.id, t.k, t.et, t.es, t.ef);
      else if (!held_back(s, m.id, (float)t.et))
        post_search_block((int)m.id, t.k, (float)t.et, (float)t.es, (float)t.ef);
    }
    stats.rank += m.rank;
    stats.evaluated += 1;
    progress(s);
  }
}

// ---- The distance loop of the scan and the search --------------------------------------------

// Scores chunk entries [c0, c0 + bn) against every ligand sample that passes, one ligand slot at a
// time, then admits the results receptor by receptor.
static void score_block(stage &s, int c0, int bn, double R)
{
  const qov_dock_space *sp = qov_docker_space();
  const int nl = sp->nl;
  for (int b = 0; b < bn; b++) {
    s.entries[b].count = 0;
    s.marks[b].count = 0;
  }
  const bool rotational = sp->search_mode == 0;
  qov_dock_state &d = qov_dock;
  if (rotational) {
    interleave_block(s, c0, bn);
    // the rows of receptor block entry b against ligand sample j, in the run's work arrays
    auto rows = [&](int j, int b) {
      if (s.kind == SCAN) {
        qov_twist_scan(s.N, s.n, s.Na, d.shape_a, d.shape_b, d.s_twist);
        qov_min_scanner(s.n, s.Na, d.s_twist, &s.best_k[(size_t)b * nl + j], &s.best_e[(size_t)b * nl + j]);
      } else {
        qov_twist_search(s.hch, s.cch, s.N, s.n, s.Na);
        qov_min_picker(s.n, s.Na, d.t_twist, d.twist_flags);
        keep_rows(s, b, qov_vid_pack(j, s.chunk[c0 + b], R));
      }
    };
    // ligand slots one at a time, or two (scan: four) at a time where the vector units pay for it
    const bool pairs = qov_docker_pairs_pay() != 0;
    unsigned char use[2][BLOCK];
    for (int j = 0; j < nl; j++) {
      if (sp->l_flags[j] < 0) continue;
      int j2 = j + 1;
      while (pairs && j2 < nl && sp->l_flags[j2] < 0) j2++;
      for (int b = 0; b < bn; b++) use[0][b] = s.pass[(size_t)s.chunk[c0 + b] * nl + j];
      if (s.lanes) {
        int js[4] = {j, 0, 0, 0}, slots = 1;  // the next usable slots, up to four
        for (int q = j + 1; pairs && slots < 4 && q < nl; q++)
          if (sp->l_flags[q] >= 0) js[slots++] = q;
        int later[4], ahead = 0;  // and the slots after them, to fetch ahead
        for (int q = js[slots - 1] + 1; ahead < (pairs ? 4 : 1) && q < nl; q++)
          if (sp->l_flags[q] >= 0) later[ahead++] = q;
        unsigned char more[3][BLOCK];
        const unsigned char *uses[4] = {use[0], more[0], more[1], more[2]};
        ligand_vectors v[4], next[4];
        for (int h = 0; h < slots; h++) {
          if (h > 0)
            for (int b = 0; b < bn; b++) more[h - 1][b] = s.pass[(size_t)s.chunk[c0 + b] * nl + js[h]];
          v[h] = scan_ligand(s, js[h]);
        }
        for (int h = 0; h < ahead; h++) next[h] = scan_ligand(s, later[h]);
        scan_octs(s, bn, slots, uses, v, js, next, ahead);
        j = js[slots - 1];
        continue;
      }
      if (!pairs || j2 >= nl) {
        score_octs(s, bn, use[0], ligand_for(s, -1, j), [&](int b) { rows(j, b); });
        continue;
      }
      for (int b = 0; b < bn; b++) use[1][b] = s.pass[(size_t)s.chunk[c0 + b] * nl + j2];
      const unsigned char *uses[2] = {use[0], use[1]};
      const ligand_vectors v[2] = {ligand_for(s, -1, j), ligand_for(s, -1, j2)};
      score_octs_2(s, bn, uses, v, [&](int h, int b) { rows(h == 0 ? j : j2, b); });
      j = j2;
    }
  }
  for (int j = 0; j < nl && !rotational; j++) {
    if (sp->l_flags[j] < 0) continue;
    ligand_vectors v = {};
    for (int b = 0; b < bn; b++) {
      const int c = c0 + b, i = s.chunk[c];
      if (!s.pass[(size_t)i * nl + j]) continue;
      v = ligand_for(s, i, j);
      if (s.kind == SCAN) {
        int k = 0;
        double E = 0;
        score_best(s, c, v, &k, &E);
        s.best_k[(size_t)b * nl + j] = k;
        s.best_e[(size_t)b * nl + j] = E;
      } else {
        score_rows(s, c, v);
        keep_rows(s, b, qov_vid_pack(j, i, R));
      }
    }
  }
  for (int b = 0; b < bn && !s.stop; b++) {
    const int i = s.chunk[c0 + b];
    if (s.kind != SCAN) {
      emit_kept(s, b);
      continue;
    }
    // the ids of receptor sample i at R differ only in the ligand sample's bits (the low ten)
    const qov_vid base = qov_vid_pack(0, i, R);
    const unsigned char *pass = s.pass + (size_t)i * nl;
    const int *k = s.best_k + (size_t)b * nl;
    const double *E = s.best_e + (size_t)b * nl;
    for (int j = 0; j < nl && !s.stop; j++)
      if (pass[j]) emit_best(s, base | ((qov_vid)j & 0x3ffu), k[j], E[j]);
  }
}

// The receptor samples distance step d needs (the radial filter's verdicts in s.pass): their
// count, the samples in s.needed.
static int filter_distance(stage &s, int d)
{
  const qov_dock_space *sp = qov_docker_space();
  const double R = d * sp->step;
  int count = 0;
  for (int i = 0; i < sp->nr; i++)
    if (sp->r_flags[i] != -1 && radial_range(R, i, sp->nl, s.pass + (size_t)i * sp->nl)) s.needed[count++] = i;
  return count;
}

// How many receptor samples distance step d needs (as filter_distance counts them, without the
// verdicts: the lead cuts the pieces from these counts, the subtasks make the verdicts).
static int count_distance(int d)
{
  const qov_dock_space *sp = qov_docker_space();
  const double R = d * sp->step;
  int count = 0;
  for (int i = 0; i < sp->nr; i++) count += sp->r_flags[i] != -1 && radial_any(R, i, sp->nl);
  return count;
}

// Enters distance d: its "R = " line, and the receptor samples in range that the radial filter
// passes (s.needed[0..s.n_needed-1]).  A subtask that takes a further piece of the distance it is
// in keeps its list and matrices.
static void enter_distance(stage &s, int d)
{
  if (s.distance == d) return;
  release_matrices(s);
  const double R = d * qov_docker_space()->step;
  if (s.task >= 0) qov_msg("R = %.2lf (Task %d)\n", R, s.task);
  else qov_msg("R = %.2lf\n", R);
  s.n_needed = filter_distance(s, d);
  s.distance = d;
}

// Entries first..last-1 of the current distance's receptor samples, in passes of up to cap.
static void run_receptors(stage &s, int first, int last)
{
  const double R = s.distance * qov_docker_space()->step;
  if (first < last) get_matrices(s, R);
  for (int c = first; c < last && !s.stop; c += s.cap) {
    const int count = last - c < s.cap ? last - c : s.cap;
    for (int e = 0; e < count; e++) s.chunk[e] = s.needed[c + e];
    set_up_receptors(s, count);
    for (int c0 = 0; c0 < count && !s.stop; c0 += s.block) {
      score_block(s, c0, count - c0 < s.block ? count - c0 : s.block, R);
      if (s.task >= 0) progress(s);  // a subtask looks at the stop between blocks
    }
  }
}

// ---- The pick's candidate walk ---------------------------------------------------------------

// Chunk entries c0..c0+bn-1 of a pick pass with their candidates at sorted positions
// from[b]..to[b]-1 (ascending ligand samples): scored a ligand sample at a time for every receptor
// of the block that has it, then emitted receptor by receptor, in id order.
static void score_pick_block(stage &s, const qov_vid *ids, const int *order, int c0, int bn, const int *from,
                             const int *to)
{
  const qov_dock_space *sp = qov_docker_space();
  qov_dock_state &d = qov_dock;
  int cur[BLOCK];
  for (int b = 0; b < bn; b++) {
    s.entries[b].count = 0;
    s.marks[b].count = 0;
    cur[b] = from[b];
  }
  for (;;) {
    int j = -1;
    for (int b = 0; b < bn; b++)
      if (cur[b] < to[b]) {
        const int l = qov_vid_lid(ids[order[cur[b]]]);
        if (j < 0 || l < j) j = l;
      }
    if (j < 0) break;
    int members[BLOCK], count = 0;
    qov_vid id[BLOCK];
    for (int b = 0; b < bn; b++) {
      if (cur[b] >= to[b] || qov_vid_lid(ids[order[cur[b]]]) != j) continue;
      id[count] = ids[order[cur[b]++]];
      if (j < sp->nl && sp->l_flags[j] >= 0) members[count++] = c0 + b;
      else if (s.task >= 0) stats.evaluated += 1;  // in a subtask every candidate counts
    }
    if (count == 0) continue;
    score_group(s, members, count, ligand_for(s, -1, j), [&](int m) {
      qov_twist_search(s.hch, s.cch, s.N, s.n, s.Na);
      qov_min_picker(s.n, s.Na, d.t_twist, d.twist_flags);
      keep_rows(s, members[m] - c0, id[m]);
    });
  }
  for (int b = 0; b < bn && !s.stop; b++) emit_kept(s, b);
}

// Candidates at sorted positions p0..p1 (one distance id): the receptors in use are moved in
// passes, then each candidate is scored (in the rotational mode a block of receptors at a time)
// and emitted in id order.  In a subtask every candidate of the span counts as evaluated, skipped
// or not.  A subtask that takes a further piece of the distance it is in keeps its matrices.
static void run_span(stage &s, const qov_vid *ids, const int *order, int p0, int p1)
{
  const qov_dock_space *sp = qov_docker_space();
  const double R = qov_vid_r12(ids[order[p0]]);
  const int did = qov_vid_did(ids[order[p0]]);
  if (s.distance != did) {
    release_matrices(s);
    if (s.task >= 0) qov_msg("R = %.2lf (Task %d)\n", R, s.task);
    else qov_msg("R = %.2lf\n", R);
    get_matrices(s, R);
    s.distance = did;
  }
  const bool rotational = sp->search_mode == 0;
  int p = p0;
  while (p <= p1 && !s.stop) {
    // the next pass: up to cap receptor samples in use, with their candidates
    int count = 0, q = p;
    int last = -1;
    while (q <= p1) {
      const int i = qov_vid_rid(ids[order[q]]);
      if (i != last) {
        if (i < sp->nr && sp->r_flags[i] != -1) {
          if (count == s.cap) break;
          s.chunk[count++] = i;
        }
        last = i;
      }
      q++;
    }
    if (count > 0) set_up_receptors(s, count);
    if (rotational) {
      // blocks of receptors in use; the candidates of a receptor sample not in use are skipped
      int from[BLOCK], to[BLOCK], bn = 0, c0 = 0;
      for (int r = p; r < q && !s.stop;) {
        const int i = qov_vid_rid(ids[order[r]]);
        int e = r;
        while (e < q && qov_vid_rid(ids[order[e]]) == i) e++;
        if (i < sp->nr && sp->r_flags[i] != -1) {
          from[bn] = r;
          to[bn++] = e;
        } else if (s.task >= 0) {
          stats.evaluated += e - r;
        }
        r = e;
        if (bn == s.block || (r == q && bn > 0)) {
          score_pick_block(s, ids, order, c0, bn, from, to);
          c0 += bn;
          bn = 0;
        }
      }
      p = q;
      continue;
    }
    int c = -1;
    last = -1;
    for (int r = p; r < q && !s.stop; r++) {
      const qov_vid id = ids[order[r]];
      const int i = qov_vid_rid(id), j = qov_vid_lid(id);
      if (i != last) {
        last = i;
        if (i < sp->nr && sp->r_flags[i] != -1) c++;
      }
      const bool usable = i < sp->nr && sp->r_flags[i] != -1 && j < sp->nl && sp->l_flags[j] >= 0;
      if (!usable) {
        if (s.task >= 0) stats.evaluated += 1;
        continue;
      }
      score_rows(s, c, ligand_for(s, i, j));
      emit_rows(s, id);
      stats.evaluated += 1;
      progress(s);
    }
    p = q;
  }
}

// ---- Openings and closings -------------------------------------------------------------------

static void start_stats(void)
{
  stats = qov_stage_stats();
}

// What the run is, for its opening lines.
static const char *job_word(void) { return qov_docker_space()->matching ? "matching" : "docking"; }

static void stage_opening(stage &s)
{
  double es0 = 0, ef0 = 0;
  if (s.kind == SCAN) {
    qov_msg("Starting %s scan with N=%d, Nalpha=%d/%d.\n", job_word(), s.N, s.Na, s.n);
    qov_start_energy(1, 0, s.N, &es0, &ef0);
    qov_msg("Estart = %.2lf kJ/mol (Eshape=%.2lf, Eforce=%.2lf)\n", es0, es0, 0.0);
    s.t0 = es0;
  } else {
    qov_msg("Starting %s search with N=%d, Nalpha=%d/%d.\n", job_word(), s.N, s.Na, s.n);
    if (!qov_start_energy_kept(s.hch, s.cch, s.N, &es0, &ef0)) qov_start_energy(s.hch, s.cch, s.N, &es0, &ef0);
    s.t0 = es0 + ef0;
    qov_msg("Estart = %.2lf kJ/mol (Eshape=%.2lf, Eforce=%.2lf)\n", s.t0, es0, ef0);
  }
}

static const char *start_guess(void)
{
  return stats.found_zero ? " including start guess.\n" : " but *not* including start guess.\n";
}

static int per_second(double total, double seconds)
{
  const double rate = seconds > 0 ? total / seconds : total;
  return rate > 2e9 ? 2000000000 : (int)rate;
}

static void stage_closing(stage &s, int timer)
{
  qov_dock_space *sp = qov_docker_space();
  stats.seconds = delta_time(timer);
  const double total = (double)s.Na * stats.evaluated;
  if (s.kind == SCAN) sp->total_scan += total;
  else sp->total_full += total;
  if (qov_job_stopping()) return;  // asked to stop: the stage is not done, and the log does not say it is
  qov_msg("Estart = %.2lf -> rank %d\n\n", s.t0, stats.rank + 1);
  const char *took = elapsed_time_string(stats.seconds);
  switch (s.kind) {
    case SCAN:
      qov_msg("First pass found %d/%.0lf within threshold%s", stats.admitted, total, start_guess());
      qov_msg("First pass done in %s: %d orientations/sec.\n", took, per_second(total, stats.seconds));
      break;
    case SEARCH:
      qov_msg("Main search found %d/%.0lf within threshold%s", stats.admitted, total, start_guess());
      qov_msg("Main search done in %s: %d orientations/sec.\n\n", took, per_second(total, stats.seconds));
      break;
    case PICK:
      qov_msg("Main pass found %d minima within threshold%s", stats.admitted, start_guess());
      qov_msg("Main pass done in %s: %d orientations/sec.\n\n", took, per_second(total, stats.seconds));
      qov_msg("Starting orientation [alpha=0] (Energy=%.2lf) ranked %d in the search.\n", s.t0, stats.rank + 1);
      break;
  }
}

// ---- Spread gathering ------------------------------------------------------------------------

// The lead's side: blocks until every subtask has sent its end entry.
static void gather(stage &s, int ntask)
{
  const qov_vid zero = qov_docker_space()->id_zero;
  const bool scan = s.kind == SCAN;
  int ended = 0;
  double end_sum = 0;
  stats.found_zero = 0;
  while (ended < ntask) {
    if (scan) fetch_scan_block();
    else fetch_search_block();
    const qov_scan_block *sb = scan_block();
    const qov_search_block *qb = search_block();
    const int count = scan ? sb->count : qb->count;
    for (int e = 0; e < count; e++) {
      const int id = scan ? sb->id[e] : qb->id[e];
      const int k = scan ? sb->twist[e] : qb->twist[e];
      if (id == -1) {
        end_sum += k;
        ended++;
        break;
      }
      if (id == TALLY_HELD || id == TALLY_RANK) {
        if (id == TALLY_HELD) stats.received += k;
        else stats.rank += k;
        continue;
      }
      if (k < 0) continue;
      stats.received += 1;
      const double et = scan ? sb->score[e] : qb->etotal[e];
      const double es = scan ? sb->score[e] : qb->eshape[e];
      const double ef = scan ? 0.0 : qb->eforce[e];
      admit((qov_vid)id, k, et, es, ef);
      if (et < s.t0 && (qov_vid)id != zero) stats.rank++;
    }
    lower_bar();
    if (!s.stop && qov_progress(s.progress_stage, stats.received / s.expected)) {
      // the subtasks stop at their next checkpoint; their ends are still gathered
      stats.aborted = 1;
      s.stop = true;
      qov_hand_out_stop(s.shared);
    }
  }
  stats.evaluated = end_sum;
  if (scan && stats.received != end_sum) {
    qov_err("The scan received %.0lf orientations from its subtasks, which evaluated %.0lf.\n", stats.received,
            end_sum);
    qov_job_fail();
  }
}

// Subtask side: maps the rotation buffers' pages in one call each.  They live in shared memory,
// whose page tables a forked process does not inherit: every page would otherwise cost a fault of
// its own on first reading.  Only a hint (an older kernel refuses it and the faults come).
static void map_rotation_buffers(void)
{
  const qov_rot_buffers *rb = qov_rot_buffer();
  const long page = sysconf(_SC_PAGESIZE);
  const struct {
    const double *p;
    long long doubles;
  } parts[] = {{rb->r_sig, (long long)rb->r_slots * rb->nh}, {rb->r_tau, (long long)rb->r_slots * rb->nh},
               {rb->r_phi, (long long)rb->r_slots * rb->nc}, {rb->r_rho, (long long)rb->r_slots * rb->nc},
               {rb->l_sig, (long long)rb->l_slots * rb->nh}, {rb->l_tau, (long long)rb->l_slots * rb->nh},
               {rb->l_phi, (long long)rb->l_slots * rb->nc}, {rb->l_rho, (long long)rb->l_slots * rb->nc}};
  if (page <= 0) return;
  for (const auto &part : parts) {
    if (!part.p || part.doubles < 1) continue;
    const uintptr_t from = reinterpret_cast<uintptr_t>(part.p) & ~(uintptr_t)(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(part.p + part.doubles);
#ifdef MADV_POPULATE_READ
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_READ);
#else
    (void)from;
    (void)to;
#endif
  }
}

// A subtask's work arrays, written before they are read, mapped whole by one call each instead of
// a page fault at each first write (made by the lead before the fork, each is a fresh copy here).
// The turned receptors (in_shape, in_elec) are left out: most samples are read in place from the
// rotation buffers.
static void populate_work(stage &s)
{
  for (void *p : {(void *)s.tr_shape, (void *)s.tr_elec, (void *)s.w_block,
                  (void *)s.x_block, (void *)s.group_s, (void *)s.lig, (void *)s.pass, (void *)s.best_k, (void *)s.best_e})
    qov_vm_populate(p);
}

// Forks the subtasks; each does `share` (or as much of it as memory allows: a failure is counted in
// the job) and posts its end entry, the lead gathers.
template <typename Share>
static void spread(stage &s, const Share &share)
{
  const int n = qov_get_ntask();
  const int k = qov_start_tasks(n);
  if (k >= 0) {
    s.task = k;
    stats.evaluated = 0;
    map_rotation_buffers();
    populate_work(s);
    qov_guard_share([&] { share(k, n); });  // a failure ends the share: the end is still posted
    qov_logger_flush();  // its lines go out before the lead can see the end and stop it
    post_tally(s);
    if (s.kind == SCAN) post_scan_block(-1, (int)stats.evaluated, 0.0f);
    else post_search_block(-1, (int)stats.evaluated, 0.0f, 0.0f, 0.0f);
    qov_end_task(k);
  }
  qov_do_spare_work();  // the subtasks turn their vectors first: nothing is posted yet
  gather(s, n);
}

// ---- The stages ------------------------------------------------------------------------------

// The stage's private mailbox block (spread stages only).
static bool open_block(stage_kind kind, bool fork)
{
  if (!fork) return true;
  return kind == SCAN ? alloc_scan_block() != 0 : alloc_search_block() != 0;
}

static void close_block(stage_kind kind, bool fork)
{
  if (!fork) return;
  if (kind == SCAN) free_scan_block();
  else free_search_block();
}

// Opens a stage of a kind with its block; false (after a message) when it cannot start.
static bool begin(stage &s, stage_kind kind, bool fork, int N, int twists, int Na, double expected)
{
  start_stats();
  tm_init(&s.tg);  // a stage closed before it opened holds no matrix
  tm_init(&s.te);
  if (!open_block(kind, fork) || !open_stage(s, kind, N, twists, Na)) {
    close_stage(s);
    close_block(kind, fork);
    qov_err("The docking %s could not start.\n", kind == SCAN ? "scan" : "search");
    qov_job_fail();
    return false;
  }
  s.progress_stage = kind == SCAN ? 4 : 3;
  s.expected = expected > 0 ? expected : 1;
  qov_serve_point();
  stage_opening(s);
  qov_serve_point();
  return true;
}

static int end(stage &s, bool fork, int timer)
{
  stage_closing(s, timer);
  close_stage(s);
  close_block(s.kind, fork);
  return stats.aborted;
}

// A piece of a spread stage's work: entries first..last-1 of distance step `key`'s receptor
// samples, or sorted positions first..last-1 of pick span `key`.
struct piece {
  int key, first, last;
};

// Cuts each of `count` runs (run r holding size(r) entries) into pieces, handed out in order.  A
// piece holds a share of the entries not yet cut (1 / (GUIDE x subtasks)), and at least `least`:
// the first pieces are large and the last ones small, so that the subtasks end within a small piece
// of each other however the cost of an entry varies.
enum { GUIDE = 2 };
template <typename Size>
static std::vector<piece> cut_pieces(int count, int least, const Size &size)
{
  double left = 0;
  for (int r = 0; r < count; r++) left += size(r);
  const double share = GUIDE * (double)qov_get_ntask();
  std::vector<piece> pieces;
  for (int r = 0; r < count; r++) {
    const int n = size(r);
    for (int f = 0; f < n;) {
      const double want = std::ceil(left / share);
      const int per = want < least ? least : want > 1e9 ? 1000000000 : (int)want;
      const int last = n - f < per ? n : f + per;
      pieces.push_back({r, f, last});
      left -= last - f;
      f = last;
    }
  }
  return pieces;
}

// Spread stage: subtasks take pieces one at a time from a shared counter until none is left, so
// that they finish together whatever each piece costs.  Results do not depend on which subtask
// took which piece.  Without the counter, piece w goes to subtask w mod n.
template <typename Run>
static void hand_out(stage &s, const std::vector<piece> &pieces, const Run &run)
{
  qov_hand_out *counter = qov_hand_out_make();
  s.shared = counter;
  // Each subtask pins at most a whole-Angstrom and a fraction matrix of each basis, but subtasks at
  // neighbouring distances share most of them (a distance of x.5 Angstroms reads the whole x of the
  // distance before and the fraction of every x.5); a subtask the store refuses gets its own.
  const int bases = s.cch > 0 ? 2 : 1;
  s.store = tm_store_make(s.N, bases * (qov_get_ntask() + 4));
  const int total = (int)pieces.size();
  open_bar();
  spread(s, [&](int k, int n) {
    if (counter) {
      for (int w = qov_hand_out_next(counter); w < total && !qov_hand_out_stopped(counter);
           w = qov_hand_out_next(counter)) {
        run(pieces[(size_t)w]);
        post_tally(s);
      }
    } else {
      for (int w = k; w < total; w += n) {
        run(pieces[(size_t)w]);
        post_tally(s);
      }
    }
  });
  close_bar();
  s.shared = nullptr;
  qov_hand_out_free(counter);
  tm_store_free(s.store);
  s.store = nullptr;
}

// The scan or the search over distance steps d_lo..d_hi; spread, in pieces of the receptor
// samples each distance needs.
static int distance_stage(stage_kind kind, bool fork, int N, int twists, int Na, int d_lo, int d_hi)
{
  const qov_dock_space *sp = qov_docker_space();
  stage s;
  if (!begin(s, kind, fork, N, twists, Na, kind == SCAN ? sp->expected_scan : sp->expected_search)) return 0;
  const int timer = note_time();
  if (!fork) {
    for (int d = d_lo; d <= d_hi && !s.stop; d++) {
      enter_distance(s, d);
      run_receptors(s, 0, s.n_needed);
    }
    return end(s, fork, timer);
  }
  const int distances = d_hi >= d_lo ? d_hi - d_lo + 1 : 0;
  std::vector<int> needed((size_t)distances);
  for (int d = d_lo; d <= d_hi; d++) {
    needed[(size_t)(d - d_lo)] = count_distance(d);
    qov_serve_point();
  }
  const std::vector<piece> pieces =
      cut_pieces(distances, s.block, [&](int r) { return needed[(size_t)r]; });
  hand_out(s, pieces, [&](const piece &p) {
    enter_distance(s, d_lo + p.key);
    run_receptors(s, p.first, p.last);
  });
  return end(s, fork, timer);
}

// The pick over m candidate ids, visited in ascending order in spans of equal distance id;
// spread, in pieces of the spans.
static int pick_stage(bool fork, int N, int twists, int Na, int m, const qov_vid *ids)
{
  stage s;
  int *order = heap<int>(m > 0 ? m : 1);
  if (!order) return 0;
  if (m > 0) qov_sortl(reinterpret_cast<const int *>(ids), m, order);
  qov_serve_point();
  if (!begin(s, PICK, fork, N, twists, Na, m)) {
    unheap(order);
    return 0;
  }
  const int timer = note_time();
  int nspans = 0;
  int *spans = nullptr;
  qov_find_rspans(m, ids, order, &nspans, &spans);
  qov_serve_point();
  if (!fork) {
    for (int sp = 0; sp < nspans && !s.stop; sp++) run_span(s, ids, order, spans[2 * sp], spans[2 * sp + 1]);
  } else {
    const std::vector<piece> pieces =
        cut_pieces(nspans, 4 * s.block, [&](int r) { return spans[2 * r + 1] - spans[2 * r] + 1; });
    hand_out(s, pieces, [&](const piece &p) {
      const int p0 = spans[2 * p.key];
      run_span(s, ids, order, p0 + p.first, p0 + p.last - 1);
    });
  }
  if (spans) qov_vm_free(spans);
  unheap(order);
  return end(s, fork, timer);
}

int qov_docker_scan(int N, int, int, int twists, int Na, int d_lo, int d_hi)
{
  return distance_stage(SCAN, false, N, twists, Na, d_lo, d_hi);
}

int qov_docker_scan_fork(int N, int, int, int twists, int Na, int d_lo, int d_hi)
{
  return distance_stage(SCAN, true, N, twists, Na, d_lo, d_hi);
}

int qov_docker_search(int N, int, int, int twists, int Na, int d_lo, int d_hi)
{
  return distance_stage(SEARCH, false, N, twists, Na, d_lo, d_hi);
}

int qov_docker_search_fork(int N, int, int, int twists, int Na, int d_lo, int d_hi)
{
  return distance_stage(SEARCH, true, N, twists, Na, d_lo, d_hi);
}

int qov_docker_picker(int N, int twists, int Na, int m, const qov_vid *ids)
{
  return pick_stage(false, N, twists, Na, m, ids);
}

int qov_docker_picker_fork(int N, int twists, int Na, int m, const qov_vid *ids)
{
  return pick_stage(true, N, twists, Na, m, ids);
}
