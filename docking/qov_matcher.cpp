// The matcher's module state, search limits and counts, twist tables and twist functions,
// rotated-vector caches, working buffer, statistics and table lines. The stages and drivers are
// in qov_matcher_run.cpp.
#include "docking/qov_matcher.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "docking/qov_matcher_state.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_trig.h"
#include "geometry/qov_math.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"

namespace {
// Supplies what surrounds the scoring of a match: search limits from sample counts, cosine and
// sine tables for the twist sums, rotated coefficient vectors, and a bounded buffer that keeps the
// lowest scores. Tables and vectors hang off the shared qov_match, while candidates sit in a
// buffer private to this code. The samples, m range and coefficient vectors in qov_match have to
// be set before the tables or rotations are built. A setup routine first flags each sample, then
// the allocation routine sizes and fills the vectors from those flags. Candidates pass from alloc
// through push, which culls when full, to fetch, which hands out arrays and drops the buffer;
// sorting and retention work on those arrays.
constexpr double kTwoPi = 6.283185307179586476925286766559;
}

// The one instance: building twist tables or rotated vectors replaces the previous ones in place,
// so two matches cannot be set up side by side.
qov_matcher_state qov_match;

// ---- Heap helpers ---------------------------------------------------------------------------------

void *qov_match_heap(long long bytes)
{
  // A request for zero entries still yields a block, so callers can read null as failure alone.
  if (bytes < 1) bytes = 1;
  if (bytes > 0x7fffffffLL) {  // more than a block may hold: the caller says what could not be had
    qov_job_fail();
    return nullptr;
  }
  return qov_vm_get(static_cast<int>(bytes));
}

// Accepts null, which lets the failure paths below release a half-built set without testing each
// pointer.
void qov_match_unheap(void *p)
{
  if (p) qov_vm_free(p);
}

// ---- Limits and counts ----------------------------------------------------------------------------

int qov_matcher_factor(int samples)
{
  if (samples <= 492) return 141;
  if (samples <= 642) return 158;
  if (samples <= 720) return 173;
  if (samples < 1280) return 187;  // 721..1279: no set lies between 980 and 1280
  return 200;
}

// Samples lie in pairs with theta first, hence the index 2 * i; a theta equal to the range counts
// as inside.
static int in_range(int n, const float *samples, double range)
{
  int count = 0;
  for (int i = 0; i < n; i++)
    if (samples[2 * i] <= range) count++;
  return count;
}

// Samples of the platonic set of n points whose theta <= range (0 when there is no such set).
static int count_in_range(int n, double range)
{
  float *s = nullptr;
  int *f = nullptr;
  const int got = n > 0 ? platonic_samples(n, &s, &f) : 0;
  const int used = got < n ? got : n < 1 ? 1 : n;  // the set's own points, not its dual's
  const int count = got > 0 ? in_range(used, s, range) : 0;
  qov_match_unheap(s);
  qov_match_unheap(f);
  return count;
}

// Scales each partner's factor by the share of its samples in range, multiplies the two and
// derives the limits from the product. With both factors at 141 and full ranges, 141 * 141 = 19881
// becomes max_search 20000, min_search 4000 and max_refine 1000. A null `limits` gives just the
// returned max_search.
int qov_matcher_range(int nr, int nl, double rec_range, double lig_range, qov_matcher_limits *limits)
{
  const int n_r = count_in_range(nr, rec_range), n_l = count_in_range(nl, lig_range);
  // Multiplying before dividing keeps the fraction: 141 * 246 / 492 gives 70, whereas dividing
  // first would give 0. The inner test avoids a division by zero when there are no samples.
  const long long fr = (long long)qov_matcher_factor(nr) * n_r / (nr > 0 ? nr : 1);
  const long long fl = (long long)qov_matcher_factor(nl) * n_l / (nl > 0 ? nl : 1);
  // Rounds up to a whole thousand, so a product of 4900 becomes 5000, which the floor below then
  // lifts to 10000.
  long long max_search = (fr * fl + 999) / 1000 * 1000;
  if (max_search < 10000) max_search = 10000;
  if (limits) {
    qov_matcher_limits &L = *limits;
    L.max_search = (int)max_search;
    L.min_search = 1000;
    long long max_scan = 400000;
    if (L.max_search >= 5000) {
      L.min_search = L.max_search / 5;
      max_scan = 400LL * L.min_search;
    }
    L.max_refine = L.max_search >= 10000 ? L.max_search / 20 : 500;
    long long min_scan = max_scan < 10000 ? 10000 : max_scan;
    L.min_scan = min_scan > 0x7fffffffLL ? 0x7fffffff : (int)min_scan;
    L.max_scan = max_scan > 800000 ? 800000 : (int)max_scan;
  }
  return (int)max_search;
}

// Counts what a search would cover without running it. The orientation product is formed in double
// from its first factor on, so large sample sets cannot overflow an int.
void qov_matcher_count(int nr, int nl, int Na, int nd, double rec_range, double lig_range, double twist_range,
                       double *orientations, int *twists)
{
  const int n_r = count_in_range(nr, rec_range), n_l = count_in_range(nl, lig_range);
  *orientations = (double)nd * n_r * n_l;
  *twists = num_alpha_samples_m(Na, twist_range);
  qov_msg("\nNr, Nl, Na, Nd = %d %d %d %d\n", n_r, n_l, *twists, nd);
}

// Twists inside a window of width `range` centred on zero: h steps to each side plus zero itself,
// so a partial window has an odd count. With Na = 64 and range 1.0 the step is about 0.098, h = 5
// and the result 11. alpha_sum recovers h as half this count, so the two must stay in step.
int num_alpha_samples_m(int Na, double range)
{
  if (Na < 1) return 0;
  if (range <= 0.01) return 1;
  if (range >= kTwoPi) return Na;
  const int h = (int)(range / (2.0 * (kTwoPi / Na)));
  const int n = 2 * h + 1;
  return n < Na ? n : Na;
}

// ---- Twist tables and functions -------------------------------------------------------------------

void qov_match_free_twists(void)
{
  qov_match_unheap(qov_match.ca);
  qov_match_unheap(qov_match.sa);
  qov_match.ca = qov_match.sa = nullptr;
  qov_match.twists = 0;
}

// Builds one row per twist k, with the entry for m at column m_max + m. m_stride must therefore be
// set beforehand and hold at least 2 * m_max + 1 columns, or rows would overwrite each other. On
// failure both tables are gone and `twists` is 0.
int qov_matcher_twists(int Na)
{
  qov_matcher_state &s = qov_match;
  qov_match_free_twists();
  const int stride = s.m_stride;
  s.ca = static_cast<double *>(qov_match_heap(8LL * Na * stride));
  s.sa = static_cast<double *>(qov_match_heap(8LL * Na * stride));
  if (!s.ca || !s.sa || Na < 1) {
    qov_match_free_twists();
    qov_err("Not enough memory for the twist tables of %d samples.\n", Na);
    return 0;
  }
  s.ala = kTwoPi / Na;
  // Transforms are prepared for 32, 64, 128 or 256 twists; other counts are summed directly in
  // alpha_sum.
  for (int k = 5; k <= 8; k++)
    if (Na == (1 << k)) qov_fft_alloc(k);
  for (int k = 0; k < Na; k++)
    for (int m = -s.m_max; m <= s.m_max; m++) {
      s.ca[(long)k * stride + s.m_max + m] = cos_m_phi(m, k * s.ala);
      s.sa[(long)k * stride + s.m_max + m] = sin_m_phi(m, k * s.ala);
    }
  s.twists = Na;
  return 1;
}

// Evaluates the series with coefficients A and B at each wanted twist, by FFT when the full circle
// is asked for, the order is high enough and the prepared transform has exactly Na points.
// Otherwise each twist costs two dot products with its table rows.
static void alpha_sum(int n, int Na, int Na_in, const double *A, const double *B, double *out, int fft_from)
{
  const qov_matcher_state &s = qov_match;
  if (s.use_fft && Na_in >= Na && n > fft_from && qov_fft_points() == Na) {
    qov_fft_fs(n, A, B, out);
    return;
  }
  auto one = [&](int k) {
    // Points at the m = 0 column of row k, so negative m is reached with negative offsets.
    const long row = (long)k * s.m_stride + s.m_max;
    out[k] = row_x_col(n, A, s.ca + row) + row_x_col(n, B, s.sa + row);
  };
  if (Na_in >= Na) {
    for (int k = 0; k < Na; k++) one(k);
    return;
  }
  // A partial window wraps round zero: Na = 64 with Na_in = 11 fills k = 0..5 and 59..63. `out` is
  // still indexed by k, so it needs room for Na values, and the entries between are left
  // untouched.
  const int h = Na_in / 2;
  for (int k = 0; k <= h; k++) one(k);
  for (int k = Na - h; k < Na; k++) one(k);
}

// Differs from qov_alpha_search only in where the FFT may take over: from n = 16 here, from n = 15
// there.
void qov_alpha_scan(int n, int Na, int Na_in, const double *A, const double *B, double *out)
{
  alpha_sum(n, Na, Na_in, A, B, out, 15);
}

void qov_alpha_search(int n, int Na, int Na_in, const double *A, const double *B, double *out)
{
  alpha_sum(n, Na, Na_in, A, B, out, 14);
}

// ---- Rotated-vector caches ------------------------------------------------------------------------

static int force_fly = 0;

// Read when the vectors are next set up: receptor samples then get flag -2 and are not stored,
// whatever memory there is. Vectors already loaded stay.
void qov_matcher_force_on_the_fly(int on) { force_fly = on ? 1 : 0; }

int qov_match_force_fly(void) { return force_fly; }

void small_memory_warning_m(int mb)
{
  qov_wrn("Your machine has only %d Mb of physical memory.\n", qov_mb_memory());
  qov_wrn("This calculation needs about %d Mb of memory.\nTrying anyway (hope you have a big system swap file) ...\n",
          mb);
}

void qov_match_free_rot(void)
{
  qov_match_unheap(qov_match.anlm_rot);
  qov_match_unheap(qov_match.bnlm_rot);
  qov_match.anlm_rot = qov_match.bnlm_rot = nullptr;
}

// Rounds up to whole megabytes and caps the result so that the conversion to int cannot overflow.
static int mb_of(int nc, int count)
{
  const double mb = std::ceil(16.0 * nc * count / 1048576.0);
  return mb > 2e9 ? 2000000000 : (int)mb;
}

// Chooses which rotated vectors to store and loads them. A flag of -1 means out of range, -2 in
// range but not stored, and 0 or more is the slot in the cache. Ligand vectors in range are stored
// even when memory is short; the receptor's are given up first. Returns the vector length, or 0 on
// failure.
int qov_match_setup_rot(int N, double rec_range, double lig_range)
{
  qov_matcher_state &s = qov_match;
  const int nc = qov_match_dim(N);
  const int n_r = in_range(s.nr, s.ar_samples, rec_range), n_l = in_range(s.nl, s.al_samples, lig_range);
  const int mb_r = mb_of(nc, n_r), mb_l = mb_of(nc, n_l);
  const long long vm_mb = qov_vm_total() / 1024 + 5;
  const bool small = force_fly || (long long)qov_mb_memory() <= vm_mb + mb_r + mb_l;
  int k = 0;
  // k advances only for samples that are stored, which keeps the slots consecutive from 0.
  for (int i = 0; i < s.nr; i++) s.ar_flags[i] = s.ar_samples[2 * i] > rec_range ? -1 : small ? -2 : k++;
  k = 0;
  for (int j = 0; j < s.nl; j++) s.al_flags[j] = s.al_samples[2 * j] > lig_range ? -1 : k++;
  qov_msg("Initial rotational increments (N=%d) Receptor: %d (%dMb), Ligand: %d (%dMb)\n", N, n_r,
          mb_r ? mb_r : 1, n_l, mb_l ? mb_l : 1);
  // Even the ligand vectors alone may not fit; this warns and the load is attempted all the same.
  if ((long long)qov_mb_memory() < vm_mb + mb_l) small_memory_warning_m((int)(vm_mb + mb_l));
  qov_msg(small ? "Loading only ligand coefficient vectors into memory...\n"
                : "Loading all coefficient vectors into memory...\n");
  return qov_match_alloc_rot(N);
}

// Replaces both caches with vectors rotated to the flagged samples. It counts the flags of 0 or
// more and allocates exactly that many vectors, so the slots must run from 0 without gaps, or a
// write would land beyond the block.
int qov_match_alloc_rot(int N)
{
  qov_matcher_state &s = qov_match;
  qov_match_free_rot();
  const int timer = note_time();
  const int nc = qov_match_dim(N);
  int held_r = 0, held_l = 0;
  for (int i = 0; i < s.nr; i++)
    if (s.ar_flags[i] >= 0) held_r++;
  for (int j = 0; j < s.nl; j++)
    if (s.al_flags[j] >= 0) held_l++;
  if (held_r) s.anlm_rot = static_cast<double *>(qov_match_heap(8LL * nc * held_r));
  if (held_l) s.bnlm_rot = static_cast<double *>(qov_match_heap(8LL * nc * held_l));
  if ((held_r && !s.anlm_rot) || (held_l && !s.bnlm_rot)) {
    qov_match_free_rot();
    qov_err("Not enough memory for the rotated coefficient vectors.\n");
    return 0;
  }
  for (int i = 0; i < s.nr; i++)
    if (s.ar_flags[i] >= 0) {
      anlm_rotate(N, s.m1_vector, s.anlm_rot + (long)s.ar_flags[i] * nc, 0.0, s.ar_samples[2 * i],
                  s.ar_samples[2 * i + 1]);
      qov_serve_point();  // a job's lead stays served between samples
    }
  for (int j = 0; j < s.nl; j++)
    if (s.al_flags[j] >= 0) {
      anlm_rotate(N, s.m2_vector, s.bnlm_rot + (long)s.al_flags[j] * nc, 0.0, s.al_samples[2 * j],
                  s.al_samples[2 * j + 1]);
      qov_serve_point();
    }
  qov_msg("Coefficient rotations done in %.2lf seconds.\n\n", delta_time(timer));
  return nc;
}

// As qov_match_setup_rot, but stores only samples that occur in the given ids, for use once a
// candidate list exists. An id repeated in the list marks its samples once.
int qov_match_setup_pick(int N, int count, const qov_vid *ids)
{
  qov_matcher_state &s = qov_match;
  for (int i = 0; i < s.nr; i++) s.ar_flags[i] = -1;
  for (int j = 0; j < s.nl; j++) s.al_flags[j] = -1;
  for (int c = 0; c < count; c++) {
    const int i = qov_vid_rid(ids[c]), j = qov_vid_lid(ids[c]);
    if (i < s.nr) s.ar_flags[i] = 0;
    if (j < s.nl) s.al_flags[j] = 0;
  }
  // Marks are counted before slots are handed out, since 0 is both the mark and the first slot
  // number.
  int marked_r = 0, marked_l = 0;
  for (int i = 0; i < s.nr; i++) marked_r += s.ar_flags[i] == 0;
  for (int j = 0; j < s.nl; j++) marked_l += s.al_flags[j] == 0;
  const int nc = qov_match_dim(N);
  const int mb_r = mb_of(nc, marked_r), mb_l = mb_of(nc, marked_l);
  const bool small = force_fly || (long long)qov_mb_memory() <= (long long)mb_r + mb_l + 10;
  int k = 0;
  // Each mark turns into its final flag in a single pass, so slot 0 is not mistaken for a mark
  // again.
  for (int i = 0; i < s.nr; i++)
    if (s.ar_flags[i] == 0) s.ar_flags[i] = small ? -2 : k++;
  k = 0;
  for (int j = 0; j < s.nl; j++)
    if (s.al_flags[j] == 0) s.al_flags[j] = k++;
  qov_msg("Surviving rotational steps (N=%d) Receptor: %d (%dMb), Ligand: %d (%dMb)\n", N, marked_r,
          mb_r ? mb_r : 1, marked_l, mb_l ? mb_l : 1);
  if ((long long)qov_mb_memory() < (long long)mb_l + 10) small_memory_warning_m(mb_l + 10);
  qov_msg(small ? "Loading only ligand coefficient vectors into memory...\n"
                : "Loading all coefficient vectors into memory...\n");
  return qov_match_alloc_rot(N);
}

// ---- Working buffer -------------------------------------------------------------------------------

static struct {
  int n_buffer = 0, id_count = 0;
  qov_vid *i_buffer = nullptr;
  uint16_t *l_buffer = nullptr;
  float *s_buffer = nullptr;
} wb;

void qov_matcher_free_soln(void)
{
  qov_match_unheap(wb.i_buffer);
  qov_match_unheap(wb.l_buffer);
  qov_match_unheap(wb.s_buffer);
  wb.i_buffer = nullptr;
  wb.l_buffer = nullptr;
  wb.s_buffer = nullptr;
  wb.n_buffer = wb.id_count = 0;
}

// Allocates room for twice n, so that a cull down to n happens only after about n new candidates
// instead of at every push. An earlier buffer and its contents are dropped.
int qov_matcher_alloc_soln(int n)
{
  qov_matcher_free_soln();
  if (n < 1) n = 1;
  const long long cap = 2LL * n;
  wb.i_buffer = static_cast<qov_vid *>(qov_match_heap(cap * (long long)sizeof(qov_vid)));
  wb.l_buffer = static_cast<uint16_t *>(qov_match_heap(cap * (long long)sizeof(uint16_t)));
  wb.s_buffer = static_cast<float *>(qov_match_heap(cap * (long long)sizeof(float)));
  if (!wb.i_buffer || !wb.l_buffer || !wb.s_buffer) {
    qov_matcher_free_soln();
    qov_err("Not enough memory for a working buffer of %d orientations.\n", n);
    return 0;
  }
  // The cast is in range, because the heap helper has already refused any size at which cap would
  // not fit an int.
  wb.n_buffer = (int)cap;
  qov_msg("Working buffer for %d orientations: (%dMb)\n", n, (int)std::ceil(10.0 * cap / 1048576.0));
  return 1;
}

int qov_matcher_capacity(void) { return wb.n_buffer; }

double qov_matcher_s_crit(void) { return qov_match.s_crit; }

// Cuts the buffer to at most half its capacity, keeping scores strictly below the one at that
// rank. With capacity 6 and scores 1 2 3 3 5 6, s_crit becomes 3 and only 1 and 2 stay: ties at
// the threshold go together. If the sort gets no memory, nothing changes.
void qov_matcher_cull_soln(void)
{
  if (wb.id_count <= wb.n_buffer / 2) return;
  int *order = static_cast<int *>(qov_match_heap(4LL * wb.id_count));
  if (!order) return;
  qov_sortf(wb.s_buffer, wb.id_count, order);
  qov_match.s_crit = wb.s_buffer[order[wb.n_buffer / 2]];
  qov_match_unheap(order);
  int kept = 0;
  // Packs in place; kept never passes e, so no entry is overwritten before it has been read, and
  // arrival order is preserved.
  for (int e = 0; e < wb.id_count; e++)
    if (wb.s_buffer[e] < qov_match.s_crit) {
      wb.i_buffer[kept] = wb.i_buffer[e];
      wb.l_buffer[kept] = wb.l_buffer[e];
      wb.s_buffer[kept] = wb.s_buffer[e];
      kept++;
    }
  wb.id_count = kept;
}

// Adds a candidate, culling first when the buffer is full; without a buffer it is ignored. The
// score is not compared with s_crit here. Twists are held in 16 bits, so they must lie in
// 0..65535.
void qov_matcher_push(qov_vid id, int twist, float score)
{
  if (wb.n_buffer < 1) return;
  if (wb.id_count == wb.n_buffer) qov_matcher_cull_soln();
  if (wb.id_count == wb.n_buffer) return;  // the cull found no memory for its sort
  wb.i_buffer[wb.id_count] = id;
  wb.l_buffer[wb.id_count] = (uint16_t)twist;
  wb.s_buffer[wb.id_count] = score;
  wb.id_count++;
}

// Hands the survivors to the caller in new blocks, unsorted, and releases the working buffer
// whether or not this succeeds. Returns their number, or 0 with null pointers when memory runs
// out.
int qov_matcher_fetch(qov_vid **ids, int **twists, float **scores)
{
  qov_matcher_cull_soln();
  const int n = wb.id_count > 0 ? wb.id_count : 1;
  *ids = static_cast<qov_vid *>(qov_match_heap(4LL * n));
  *twists = static_cast<int *>(qov_match_heap(4LL * n));
  *scores = static_cast<float *>(qov_match_heap(4LL * n));
  if (!*ids || !*twists || !*scores) {
    qov_match_unheap(*ids);
    qov_match_unheap(*twists);
    qov_match_unheap(*scores);
    *ids = nullptr;
    *twists = nullptr;
    *scores = nullptr;
    qov_matcher_free_soln();
    return 0;
  }
  // An empty buffer yields one entry, the starting orientation with score 0, so a successful fetch
  // returns at least 1.
  if (wb.id_count == 0) {
    (*ids)[0] = qov_match.id_zero;
    (*twists)[0] = 0;
    (*scores)[0] = 0.0f;
  } else {
    for (int e = 0; e < n; e++) {
      (*ids)[e] = wb.i_buffer[e];
      (*twists)[e] = wb.l_buffer[e];
      (*scores)[e] = wb.s_buffer[e];
    }
  }
  qov_matcher_free_soln();
  return n;
}

// ---- Sorting, statistics and retention ------------------------------------------------------------

// Ascending by score, ties by id then twist, so that the order does not depend on the order in
// which the candidates arrived.
void qov_match_sort(int n, const qov_vid *ids, const int *twists, const float *scores, int *order)
{
  if (n < 1) return;
  qov_sortf(scores, n, order);
  int p = 0;
  while (p < n) {
    // Finds the end q of the run of equal scores starting at p; a run of one passes straight
    // through the insertion sort.
    int q = p + 1;
    while (q < n && scores[order[q]] == scores[order[p]]) q++;
    for (int a = p + 1; a < q; a++) {  // insertion sort of the tie run
      const int v = order[a];
      int b = a - 1;
      while (b >= p && (ids[order[b]] > ids[v] || (ids[order[b]] == ids[v] && twists[order[b]] > twists[v]))) {
        order[b + 1] = order[b];
        b--;
      }
      order[b + 1] = v;
    }
    p = q;
  }
}

// Reports where the starting orientation ended up. `order` must come from qov_match_sort, as the
// first match is taken as the best and the two ends as the score range. The percentage is the
// share of entries ahead of it: fifth of 200 prints 2.00.
void qov_matcher_stats(int n, const qov_vid *ids, const int *twists, const float *scores, const int *order)
{
  if (n < 1) return;
  int p = 0;
  while (p < n && ids[order[p]] != qov_match.id_zero) p++;
  if (p < n)
    qov_msg("Best start orientation [alpha=%d] (Score=%.2f) is at %d/%d (%.2f per cent).\n", twists[order[p]],
            scores[order[p]], p + 1, n, (double)(100.0f * (float)p / (float)n));
  else
    qov_msg("Starting guess not found in top %d solutions.\n", n);
  qov_msg("Score range: Emin = %.2lf, Emax = %.2lf\n", (double)scores[order[0]], (double)scores[order[n - 1]]);
}

// Replaces the caller's id and twist arrays with the best `keep` entries in sorted order and frees
// the old ones, so other pointers to them become stale. The scores only drive the sort; that array
// is neither freed nor reordered. When memory runs out the caller's arrays stay as they were.
void qov_matcher_cull(int keep, int n, qov_vid **ids, int **twists, float **scores)
{
  if (keep > n) keep = n;
  if (keep < 0) keep = 0;
  int *order = static_cast<int *>(qov_match_heap(4LL * n));
  qov_vid *new_ids = static_cast<qov_vid *>(qov_match_heap(4LL * keep));
  int *new_twists = static_cast<int *>(qov_match_heap(4LL * keep));
  if (!order || !new_ids || !new_twists) {
    qov_match_unheap(order);
    qov_match_unheap(new_ids);
    qov_match_unheap(new_twists);
    qov_err("Not enough memory to retain %d solutions.\n", keep);
    return;
  }
  qov_match_sort(n, *ids, *twists, *scores, order);
  qov_matcher_stats(n, *ids, *twists, *scores, order);
  for (int p = 0; p < keep; p++) {
    new_ids[p] = (*ids)[order[p]];
    new_twists[p] = (*twists)[order[p]];
  }
  qov_match_unheap(order);
  qov_match_unheap(*ids);
  qov_match_unheap(*twists);
  *ids = new_ids;
  *twists = new_twists;
  qov_msg("\nRetaining top %d solutions.\n", keep);
}

// ---- Table lines -----------------------------------------------------------------------------------

void print_match_header(void)
{
  qov_msg("\nMatching correlation summary by RMS deviation and steric clashes\n");
  qov_msg("---------------------------------------------------------------\n");
  qov_msg("  Soln   Etotal    Eshape     Eforce       RMS      Bumps\n");
  qov_msg("  ----  --------- --------- ---------   ----------  -----\n");
}

// Prints a row only for an RMS from 0 to 6; the negated test also rejects NaN. Values up to 4 go
// in the left RMS position and larger ones further right, so close solutions stand out. A negative
// bump count prints as a question mark.
void print_match_rms(int n, int bumps, double etotal, double eshape, double rms)
{
  if (!(rms >= 0.0) || rms > 6.0) return;
  char bump_text[16];
  if (bumps < 0)
    snprintf(bump_text, sizeof bump_text, "  ?");
  else
    snprintf(bump_text, sizeof bump_text, "%3d", bumps);
  const double eforce = etotal - eshape;
  // Large energies switch the force term to exponent form too, since fixed notation could outgrow
  // its nine-character column.
  const bool huge = std::fabs(etotal) > 100000.0;
  if (rms <= 4.0) {
    if (huge)
      qov_msg("%6d  %9.2e %9.2e %9.2e  %5.2f        %s\n", n, etotal, eshape, eforce, rms, bump_text);
    else
      qov_msg("%6d  %9.2e %9.2e %9.2f  %5.2f        %s\n", n, etotal, eshape, eforce, rms, bump_text);
  } else {
    if (huge)
      qov_msg("%6d  %9.2e %9.2e %9.2e        %5.2f  %s\n", n, etotal, eshape, eforce, rms, bump_text);
    else
      qov_msg("%6d  %9.2e %9.2e %9.2f        %5.2f  %s\n", n, etotal, eshape, eforce, rms, bump_text);
  }
}

// The id that marks the starting orientation in the statistics and fills the placeholder entry of
// an empty fetch.
qov_vid qov_matcher_id_zero(void) { return qov_match.id_zero; }
