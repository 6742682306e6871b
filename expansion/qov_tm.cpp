// Translation matrices: the handle and the packed storage order, application to coefficient
// vectors (one pass over the matrix for any number of channels), the Gaussian- and
// exponential-type series in GMP multiple precision, and tm_get with its distance split and the
// disc cache, tm_make and tm_top, and the making of missing cache files over subtasks. State, per
// process and owned here: the series coefficient tables (made at the precision of their first use),
// the product polynomials kept while files are made, the method and precision settings, the
// element-index table of the last order asked and the remembered N_MAX.
#include "expansion/qov_tm.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_fac.h"
#include "expansion/qov_lanes.h"
#include "expansion/qov_mp.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_special.h"
#include "expansion/qov_tm_methods.h"
#include "expansion/qov_vector.h"
#include "expansion/qov_wigner.h"
#include "runtime/qov_hand_out.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

enum { TABLE_ORDER = 32, NL_COUNT = 528, NLJ_COUNT = 5984 };

static int tm_method = 1;
static int tm_gto_bits = 160;
static int tm_eto_bits = 192;

static mpf_t *dnl = nullptr, *dnlj = nullptr, *enl = nullptr, *enlj = nullptr;

static int imin(int a, int b) { return a < b ? a : b; }
static int nl_index(int n, int l) { return n * (n - 1) / 2 + l; }
static int nlj_index(int n, int l, int a) { return (n - 1) * n * (n + 1) / 6 + l * (2 * n - l + 1) / 2 + a; }

// ---- Handle and layout -----------------------------------------------------------------------

void tm_init(qov_translation_matrix *tm)
{
  tm->distance = 0.0f;
  tm->count = 0;
  tm->mp = nullptr;
  tm->main = nullptr;
  tm->fraction = nullptr;
  tm->whole = tm->part = 0;
}

void tm_free(qov_translation_matrix *tm)
{
  if (tm->mp) qov_mp_free(tm->mp, tm->count);
  qov_vm_free(tm->main);
  qov_vm_free(tm->fraction);
  tm_init(tm);
}

int tm_dim(int N)
{
  static int last_n = -1, last_dim = 0;
  if (N < 1) return 0;
  if (N == last_n) return last_dim;
  int dim = 0;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) dim += imin(l, lp) + 1;
  last_n = N;
  last_dim = dim;
  return dim;
}

int tm_idx(int N, int n, int l, int np, int lp, int m)
{
  static int *starts = nullptr;
  static int starts_n = 0;
  int pairs = N * (N + 1) / 2;
  if (starts_n != N) {
    qov_vm_free(starts);
    starts = static_cast<int *>(qov_vm_get_0(pairs * pairs * (int)sizeof(int)));
    starts_n = starts ? N : 0;
    if (!starts) return -1;
    int index = 0;
    for (int a = 1; a <= N; a++)
      for (int b = 1; b <= a; b++)
        for (int la = 0; la < a; la++)
          for (int lb = 0; lb < b; lb++) {
            starts[nl_index(a, la) * pairs + nl_index(b, lb)] = index;
            index += imin(la, lb) + 1;
          }
  }
  return starts[nl_index(n, l) * pairs + nl_index(np, lp)] + m;
}

void tm_neg(int N, double *T)
{
  int index = 0;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) {
          int width = imin(l, lp) + 1;
          if ((l + lp) % 2 != 0)
            for (int m = 0; m < width; m++) T[index + m] = -T[index + m];
          index += width;
        }
}

// Channels side by side: entry i of channel c at x[i][c] (W channels: x + i W + c), so that one
// matrix element multiplies every channel in one vector operation. Each channel's sums run in the
// same order as for a single channel, so the results are those of the channel-by-channel walk, bit
// for bit, at every vector level.
//
// What each level keeps in registers: the channels of a group are taken `pass` at a time (each pass
// over the same few matrix elements, in cache), and `sums` b entries of a pass at once, so that the
// sums (two registers per entry and register of channels where +m and -m go together), the a
// entries they read and the element fit the level's registers: 32 zmm at x86-64-v4 (sixteen
// channels, three sums: 12 + 4 + 1), 16 ymm at x86-64-v3 (eight channels, two sums: 8 + 4 + 1),
// 16 xmm at x86-64 (two channels, four sums: 8 + 2 + 1, and each product kept apart from its sum).
template <class Lv>
struct tm_shape;
template <>
struct tm_shape<qov_level_v4> {
  enum { pass = 16 };
  static constexpr int sums(int C) { return C >= 16 ? 3 : 4; }
};
template <>
struct tm_shape<qov_level_v3> {
  enum { pass = 8 };
  static constexpr int sums(int C) { return C >= 8 ? 2 : 4; }
};
template <>
struct tm_shape<qov_level_x86_64> {
  enum { pass = 2 };
  static constexpr int sums(int) { return 4; }
};

// K sums side by side, kept in registers: b entry out[k] - m (and out[k] + m with Pair) gains, for
// i from `from` to `to` - 1, the element elem(i, k) times a entry in(i) - m (+ m), over the C
// channels of P from a and b on (entries W doubles apart).  One read of an a entry serves all K
// sums, and K (2K with Pair) chains per register hide the latency of the multiply-adds.
template <int K, bool Pair, int W, class P, typename In, typename Elem>
static QOV_INLINE void run_sums(int m, int from, int to, const int *out, const In &in, const Elem &elem,
                                const double *a, double *b)
{
  const auto entry = [](int e) __attribute__((always_inline)) { return (ptrdiff_t)e * W; };
  P lo[K], hi[K];
#pragma GCC unroll 8
  for (int k = 0; k < K; k++) {
    lo[k] = P::load(b + entry(out[k] - m));
    if (Pair) hi[k] = P::load(b + entry(out[k] + m));
  }
  for (int i = from; i < to; i++) {
    const int at = in(i);
    const P xl = P::load(a + entry(at - m));
    P xh;
    if (Pair) xh = P::load(a + entry(at + m));
#pragma GCC unroll 8
    for (int k = 0; k < K; k++) {
      const double t = elem(i, k);
      lo[k].madd(t, xl);
      if (Pair) hi[k].madd(t, xh);
    }
  }
#pragma GCC unroll 8
  for (int k = 0; k < K; k++) {
    lo[k].store(b + entry(out[k] - m));
    if (Pair) hi[k].store(b + entry(out[k] + m));
  }
}

// The K sums of entry m of b entries out[0..K-1] for each pass of channels in turn.
template <int K, class Lv, int W, typename In, typename Elem>
static QOV_INLINE void pass_sums(int m, int from, int to, const int *out, const In &in, const Elem &elem,
                                 const double *a, double *b)
{
  constexpr int C = W < tm_shape<Lv>::pass ? W : tm_shape<Lv>::pass;
  typedef lane_pack<Lv, C> P;
#pragma GCC unroll 4
  for (int c0 = 0; c0 < W; c0 += C) {
    if (m > 0) run_sums<K, true, W, P>(m, from, to, out, in, elem, a + c0, b + c0);
    else run_sums<K, false, W, P>(m, from, to, out, in, elem, a + c0, b + c0);
  }
}

// Entry m of `count` b entries (first at out[0]), K at a time and then one by one.
template <class Lv, int W, typename In, typename Elem>
static QOV_INLINE void entry_sums(int m, int count, int from, int to, const int *out, const In &in, const Elem &elem,
                                  const double *a, double *b)
{
  constexpr int K = tm_shape<Lv>::sums(W < tm_shape<Lv>::pass ? W : tm_shape<Lv>::pass);
  int c = 0;
  for (; c + K <= count; c += K) {
    const auto e = [&](int i, int k) __attribute__((always_inline)) { return elem(i, c + k); };
    pass_sums<K, Lv, W>(m, from, to, out + c, in, e, a, b);
  }
  for (; c < count; c++) {
    const auto e = [&](int i, int) __attribute__((always_inline)) { return elem(i, c); };
    pass_sums<1, Lv, W>(m, from, to, out + c, in, e, a, b);
  }
}

// The matrix applied to W channels side by side: b[n' l' +-m] gains t a[n l +-m] and, for n' < n,
// b[n l +-m] gains s t a[n' l' +-m] (s the sign of l + l'), for every element t of block (n, n', l,
// l') at m.  Each b entry gains its products in the order of the element-by-element walk (blocks
// (n, n') in walk order; within one, over l, or over l' for the mirror, ascending: no entry gains
// from both parts of one block), so its sums carry the walk's bits.  Only the order between
// entries differs: a few b entries stay in registers while the elements of their sums stream past,
// where the walk read and wrote a b entry in memory for every element.

// Where the elements of block (n, n') lie and the centres (m = 0) of the two shells' entries.
struct block_layout {
  int n, np, count;  // count: the block's elements
  int at[32][32];    // element (l, l', 0) at at[l][l'] from the block's first
  int centre_n[32], centre_np[32];
};

static QOV_INLINE void lay_out_block(int n, int np, block_layout &k)
{
  k.n = n;
  k.np = np;
  k.count = 0;
  for (int l = 0; l < n; l++)
    for (int lp = 0; lp < np; lp++) {
      k.at[l][lp] = k.count;
      k.count += imin(l, lp) + 1;
    }
  for (int l = 0; l < n; l++) k.centre_n[l] = anlm_index(n, l, 0);
  for (int lp = 0; lp < np; lp++) k.centre_np[lp] = anlm_index(np, lp, 0);
}

// Block (n, n') of the matrix, its elements from t on: each b entry of shell n' over l, then
// (n' < n) each b entry of shell n over l'.
template <class Lv, int W>
static QOV_INLINE void apply_block(const block_layout &k, const double *t, const double *a, double *b)
{
  const int n = k.n, np = k.np;
  for (int m = 0; m < np; m++) {  // into shell n' over l
    const auto in = [&](int l) __attribute__((always_inline)) { return k.centre_n[l]; };
    const auto elem = [&](int l, int c) __attribute__((always_inline)) { return t[k.at[l][m + c] + m]; };
    entry_sums<Lv, W>(m, np - m, m, n, k.centre_np + m, in, elem, a, b);
  }
  if (np < n)
    for (int m = 0; m < np; m++) {  // into shell n over l'
      const auto in = [&](int lp) __attribute__((always_inline)) { return k.centre_np[lp]; };
      const auto elem = [&](int lp, int c) __attribute__((always_inline)) {
        const int l = m + c;
        return ((l + lp) % 2 != 0 ? -1.0 : 1.0) * t[k.at[l][lp] + m];
      };
      entry_sums<Lv, W>(m, n - m, m, np, k.centre_n + m, in, elem, a, b);
    }
}

// The matrix applied to W channels (a into b), or (Twice, W = 16) to two sets of sixteen (a into b,
// a1 into b1), each block applied to both while it is in cache: the matrix is read from memory once
// for thirty-two channels.
template <class Lv, int W, bool Twice>
static QOV_INLINE void apply_lanes(int N, const double *T, const double *a, double *b, const double *a1, double *b1)
{
  const double *t = T;
  block_layout k;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++) {
      lay_out_block(n, np, k);
      apply_block<Lv, W>(k, t, a, b);
      if (Twice) apply_block<Lv, W>(k, t, a1, b1);
      t += k.count;
    }
}

// The kernels of W channels (Twice: two sets of sixteen), one wrapper per level, and their tables
// by level: 1, 2, 4, 8 and 16 channels, then two sets of sixteen.
typedef void tm_kernel(int N, const double *T, const double *a, double *b, const double *a1, double *b1);
namespace {
template <int W, bool Twice = false>
struct tm_lanes {
  enum { family = QOV_KERNEL_TRANSLATE };
  typedef tm_kernel fn;
  template <class Lv>
  static QOV_INLINE void run(int N, const double *T, const double *a, double *b, const double *a1, double *b1)
  {
    apply_lanes<Lv, W, Twice>(N, T, a, b, a1, b1);
  }
};
}  // namespace
static const qov_level_table<tm_kernel> tm_kernels[6] = {
    qov_level_rows<tm_lanes<1>>(), qov_level_rows<tm_lanes<2>>(),  qov_level_rows<tm_lanes<4>>(),
    qov_level_rows<tm_lanes<8>>(), qov_level_rows<tm_lanes<16>>(), qov_level_rows<tm_lanes<16, true>>()};

// The scratch rows of this process: one mapping from a 2 MB boundary, advised for huge pages, so
// that a subtask's first use maps one page where 4 kB rows took hundreds (its rows of order 25 are
// 1.4 MB).  A forked subtask does not write into the rows it inherited (each page would be copied on
// its first write): it drops them and maps its own.  One caller at a time per process.
static bool rows_inherited = false;  // set in a forked child (no system call on every group)
static void rows_forked() { rows_inherited = true; }

static double *lane_rows(size_t doubles)
{
  static const size_t huge = (size_t)2 << 20;
  static double *rows = nullptr;
  static size_t held = 0;  // bytes mapped at rows
  const size_t bytes = (doubles * sizeof(double) + huge - 1) / huge * huge;
  if (rows && (rows_inherited || bytes > held)) {
    munmap(rows, held);
    rows = nullptr;
    held = 0;
  }
  if (!rows) {
    void *range = mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (range == MAP_FAILED) throw std::bad_alloc();  // as the vector rows did: the job's guard reports it
    const uintptr_t low = reinterpret_cast<uintptr_t>(range), at = (low + huge - 1) & ~(uintptr_t)(huge - 1);
    if (at > low) munmap(range, at - low);
    if (at + bytes < low + bytes + huge) munmap(reinterpret_cast<void *>(at + bytes), low + huge - at);
    rows = reinterpret_cast<double *>(at);
    held = bytes;
    static bool watching = false;
    if (!watching) watching = pthread_atfork(nullptr, nullptr, rows_forked) == 0;
    rows_inherited = false;
    madvise(rows, held, MADV_HUGEPAGE);  // only advice
  }
  return rows;
}

// `count` <= S W channels of D entries, W side by side in each of S sets of scratch rows (unused
// lanes zero), the matrix T applied once, then (when given) the matrix T2 to its results in place
// in the rows, and the results put back in their channels.  Channel c is read at a(c), into set
// c / W.
template <int W, int S, typename In>
static void apply_group(tm_kernel *const *kernel, int count, int N, const double *T, const double *T2, const In &a,
                        double *b)
{
  const size_t D = (size_t)anlm_dim(N), rows = (D * W + 7) / 8 * 8;  // whole cache lines each
  double *x[S], *y[S];
  x[0] = lane_rows(2 * S * rows);
  for (int k = 0; k < S; k++) x[k] = x[0] + 2 * k * rows, y[k] = x[k] + rows;
  const double *src[S * W];
  for (int c = 0; c < count; c++) src[c] = a(c);
  for (int k = 0; k < S; k++) {
    const int from = k * W, to = count < from + W ? count : from + W;
    for (size_t i = 0; i < D; i++) {
      double *xi = x[k] + i * W;
      if (i % 8 == 0)  // a line of each channel asked for eight lines ahead: the channels are many streams
        for (int c = from; c < to; c++) __builtin_prefetch(src[c] + i + 64);
      for (int c = from; c < to; c++) xi[c - from] = src[c][i];
      for (int c = to - from; c < W; c++) xi[c] = 0.0;
    }
    memset(y[k], 0, D * W * sizeof(double));
  }
  const auto apply = [&](const double *M, double *const *in, double *const *out) {
    if constexpr (S == 2) kernel[5](N, M, in[0], out[0], in[1], out[1]);
    else kernel[W == 1 ? 0 : W == 2 ? 1 : W == 4 ? 2 : W == 8 ? 3 : 4](N, M, in[0], out[0], nullptr, nullptr);
  };
  apply(T, x, y);
  if (T2) {
    for (int k = 0; k < S; k++) memset(x[k], 0, D * W * sizeof(double));
    apply(T2, y, x);
    for (int k = 0; k < S; k++) std::swap(x[k], y[k]);
  }
  for (int k = 0; k < S; k++) {
    const int from = k * W, to = count < from + W ? count : from + W;
    for (size_t i = 0; i < D; i++)
      for (int c = from; c < to; c++) b[(size_t)c * D + i] = y[k][i * W + c - from];
  }
}

static int order_supported(int N);

// Walks the packed matrix once per group of up to thirty-two channels; within a group one matrix
// element serves every channel at once (sixteen side by side, and a block of the matrix the other
// sixteen while it is in cache: the matrix is read from memory once per group, so wide groups pay:
// a matrix of order 25 is 2.5 MB, and subtasks at different distances share the cache and the
// memory bus).  With a second matrix T2 each group goes on through it before the
// next group starts, without leaving the scratch rows.
// Channel c of the input at in(c), whether the channels lie one after another or each at its own address.
// The kernels of `level` (brought within the levels this processor runs).
template <typename In>
static void apply_n(int level, int count, int N, const double *T, const double *T2, const In &in,
                    double *b)
{
  const int D = anlm_dim(N);
  if (count < 1 || D < 1 || !order_supported(N)) return;  // the blocks' tables hold orders up to 32
  tm_kernel *kernel[6];
  for (int k = 0; k < 6; k++) kernel[k] = tm_kernels[k].at(level).run;
  for (int c0 = 0; c0 < count;) {
    const int left = count - c0, group = left < 32 ? left : 32;
    const auto ag = [&](int c) { return in(c0 + c); };
    double *bg = b + (size_t)c0 * D;
    if (group == 1 && !T2) {
      anlm_zero(N, bg);
      kernel[0](N, T, ag(0), bg, nullptr, nullptr);
    } else if (group == 1) {
      apply_group<1, 1>(kernel, group, N, T, T2, ag, bg);
    } else if (group == 2) {
      apply_group<2, 1>(kernel, group, N, T, T2, ag, bg);
    } else if (group <= 4) {
      apply_group<4, 1>(kernel, group, N, T, T2, ag, bg);
    } else if (group <= 8) {
      apply_group<8, 1>(kernel, group, N, T, T2, ag, bg);
    } else if (group <= 16) {
      apply_group<16, 1>(kernel, group, N, T, T2, ag, bg);
    } else {
      apply_group<16, 2>(kernel, group, N, T, T2, ag, bg);
    }
    c0 += group;
  }
}

void tm_apply_n_at(int level, int count, int N, const double *T, const double *a, double *b)
{
  const size_t D = (size_t)anlm_dim(N);
  apply_n(level, count, N, T, nullptr, [&](int c) { return a + (size_t)c * D; }, b);
}

void tm_apply_n(int count, int N, const double *T, const double *a, double *b)
{
  tm_apply_n_at(qov_simd_level_in_use(), count, N, T, a, b);
}

void tm_apply_list(int count, int N, const double *T, const double *const *a, double *b)
{
  apply_n(qov_simd_level_in_use(), count, N, T, nullptr, [&](int c) { return a[c]; }, b);
}

void tm_apply(int N, const double *T, const double *a, double *b) { tm_apply_n(1, N, T, a, b); }

// Applies the handle to `count` vectors, vector c at in(c): main matrix first, then the fraction.
template <typename In>
static void mult_each(int count, int N, int type, const qov_translation_matrix *tm, const In &in, double *b)
{
  const size_t D = (size_t)anlm_dim(N);
  if (count < 1 || D < 1) return;
  if (tm->mp) {
    for (int c = 0; c < count; c++) {
      if (type == 1) tv_apply(N, tm->mp, in(c), b + (size_t)c * D);
      else tw_apply(N, tm->mp, in(c), b + (size_t)c * D);
    }
    return;
  }
  if (tm->main && tm->fraction) {
    apply_n(qov_simd_level_in_use(), count, N, tm->main, tm->fraction, in, b);
  } else if (tm->main || tm->fraction) {
    apply_n(qov_simd_level_in_use(), count, N, tm->main ? tm->main : tm->fraction, nullptr, in, b);
  } else {
    for (int c = 0; c < count; c++) qov_copy(in(c), b + (size_t)c * D, D * sizeof(double));
  }
}

static void mult_n(int count, int N, int type, const qov_translation_matrix *tm, const double *a,
                   double *b)
{
  const size_t D = (size_t)anlm_dim(N);
  mult_each(count, N, type, tm, [&](int c) { return a + (size_t)c * D; }, b);
}

void tm_mult(int N, int type, const qov_translation_matrix *tm, const double *a, double *b)
{
  mult_n(1, N, type, tm, a, b);
}

void tm_mult_gto(int N, const qov_translation_matrix *tm, const double *a, double *b) { tm_mult(N, 1, tm, a, b); }
void tm_mult_eto(int N, const qov_translation_matrix *tm, const double *a, double *b) { tm_mult(N, 0, tm, a, b); }

void trn_gto(int count, int N, const qov_translation_matrix *tm, const double *in, double *out)
{
  mult_n(count, N, 1, tm, in, out);
}

void trn_eto(int count, int N, const qov_translation_matrix *tm, const double *in, double *out)
{
  mult_n(count, N, 0, tm, in, out);
}

void trn_list(int count, int N, int type, const qov_translation_matrix *tm, const double *const *in, double *out)
{
  mult_each(count, N, type, tm, [&](int c) { return in[c]; }, out);
}

void tm_print(int n_lo, int n_hi, const double *T)
{
  int index = 0;
  for (int n = 1; n <= n_hi; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++)
          for (int m = 0; m <= imin(l, lp); m++, index++)
            if (np >= n_lo) qov_msg("K[%d,%d,%d,%d,%d] = %12.3e\n", n, l, np, lp, m, T[index]);
}

int cc_dim(int N)
{
  int dim = 0;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) dim += (n - 1 - l) + (np - 1 - lp) + 1;
  return dim;
}

int rcc_dim(int N)
{
  int dim = 0;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++)
          dim += (imin(l, lp) + 1) * ((n - 1 - l) + (np - 1 - lp) + 1);
  return dim;
}

// ---- Series coefficient tables ---------------------------------------------------------------

// dnl = (-1)^k sqrt(k!/(1/2)_n); dnlj = (-1)^a (1/2)_n / (a! (k-a)! (1/2)_(l+a+1)).
static void make_gto_tables(void)
{
  if (dnl) return;
  // dnl last: it tells that both are made, and a request that fails leaves it unset
  if (!dnlj) dnlj = qov_mp_get(NLJ_COUNT);
  dnl = qov_mp_get(NL_COUNT);
  for (int n = 1; n <= TABLE_ORDER; n++)
    for (int l = 0; l < n; l++) {
      int k = n - 1 - l;
      mpf_ptr d = dnl[nl_index(n, l)];
      mp_fac(1, k);
      mp_rise2(-1, n);
      mpf_ans(d);
      mpf_sqrt(d, d);
      if (k % 2 != 0) mpf_neg(d, d);
      for (int a = 0; a <= k; a++) {
        mpf_ptr c = dnlj[nlj_index(n, l, a)];
        mp_rise2(1, n);
        mp_fac(-1, a);
        mp_fac(-1, k - a);
        mp_rise2(-1, l + a + 1);
        mpf_ans(c);
        if (a % 2 != 0) mpf_neg(c, c);
      }
    }
}

// enl = (2n+1) sqrt(k!/(n+l+1)!); enlj = (-1)^a (n+l+1+a)! / (a! (k-a)! (1/2)_(l+a+2)).
static void make_eto_tables(void)
{
  if (enl) return;
  // enl last: it tells that both are made, and a request that fails leaves it unset
  if (!enlj) enlj = qov_mp_get(NLJ_COUNT);
  enl = qov_mp_get(NL_COUNT);
  for (int n = 1; n <= TABLE_ORDER; n++)
    for (int l = 0; l < n; l++) {
      int k = n - 1 - l;
      mpf_ptr e = enl[nl_index(n, l)];
      mp_fac(1, k);
      mp_fac(-1, n + l + 1);
      mpf_ans(e);
      mpf_sqrt(e, e);
      mpf_mul_ui(e, e, (unsigned long)(2 * n + 1));
      for (int a = 0; a <= k; a++) {
        mpf_ptr c = enlj[nlj_index(n, l, a)];
        mp_fac(1, n + l + 1 + a);
        mp_fac(-1, a);
        mp_fac(-1, k - a);
        mp_rise2(-1, l + a + 2);
        mpf_ans(c);
        if (a % 2 != 0) mpf_neg(c, c);
      }
    }
}

static void free_products_all(void);

static void free_series_tables(void)
{
  free_products_all();
  qov_mp_free(dnl, NL_COUNT);
  qov_mp_free(dnlj, NLJ_COUNT);
  qov_mp_free(enl, NL_COUNT);
  qov_mp_free(enlj, NLJ_COUNT);
  dnl = dnlj = enl = enlj = nullptr;
}

int tm_bits(int bits)
{
  int series = bits > 32 ? bits : 32;
  tm_gto_bits = series;
  tm_eto_bits = series;
  free_series_tables();
  tm_methods_free_tables();
  ljkm_precision(series, bits > 256 ? bits : 256);
  return mp_bits(bits);
}

// ---- Distance arrays -------------------------------------------------------------------------

// rows x cols numbers x^q i! L^(q+1/2)_i(x^2), q = 0..rows-1, i = 0..cols-1, times e^(-x^2)
// when `damped`.
static mpf_t *laguerre_rows(int rows, int cols, double x, int damped)
{
  mpf_t *B = qov_mp_get(rows * cols);
  mpf_t *fact = qov_mp_get(cols);
  mpf_t *P = qov_mp_get(cols);
  mpf_t xq, x2, alpha, t1, t2;
  mpf_init_set_ui(xq, 1);
  mpf_init_set_d(x2, x);
  mpf_mul(x2, x2, x2);
  mpf_init(alpha);
  mpf_init(t1);
  mpf_init(t2);
  mpf_t damping;
  mpf_init_set_d(damping, exp_r(-x * x));
  for (int i = 0; i < cols; i++) {
    mp_fac(1, i);
    mpf_ans(fact[i]);
  }
  for (int q = 0; q < rows; q++) {
    // P[i] = L^(q+1/2)_i(x^2): P[i+1] = ((q + 3/2 - x^2 + 2i) P[i] - (q + 1/2 + i) P[i-1]) / (i+1)
    mpf_set_ui(P[0], 1);
    mpf_set_d(alpha, q + 1.5);
    mpf_sub(alpha, alpha, x2);  // q + 3/2 - x^2
    if (cols > 1) mpf_set(P[1], alpha);
    for (int i = 1; i + 1 < cols; i++) {
      mpf_set_ui(t1, (unsigned long)(2 * i));
      mpf_add(t1, t1, alpha);
      mpf_mul(t1, t1, P[i]);
      mpf_set_d(t2, q + 0.5 + i);
      mpf_mul(t2, t2, P[i - 1]);
      mpf_sub(t1, t1, t2);
      mpf_div_ui(P[i + 1], t1, (unsigned long)(i + 1));
    }
    for (int i = 0; i < cols; i++) {
      mpf_mul(t1, xq, fact[i]);
      mpf_mul(B[q * cols + i], t1, P[i]);
      if (damped) mpf_mul(B[q * cols + i], B[q * cols + i], damping);
    }
    mpf_set_d(t1, x);
    mpf_mul(xq, xq, t1);
  }
  mpf_clear(xq);
  mpf_clear(x2);
  mpf_clear(alpha);
  mpf_clear(t1);
  mpf_clear(t2);
  mpf_clear(damping);
  qov_mp_free(fact, cols);
  qov_mp_free(P, cols);
  return B;
}

mpf_t *mp_bkj(int N, int *row_length, int *total, double x)
{
  *row_length = 3 * N - 1;
  *total = (2 * N - 1) * (3 * N - 1);
  return laguerre_rows(2 * N - 1, 3 * N - 1, x, 0);
}

mpf_t *mp_dkj(int N, int *row_length, int *total, double x)
{
  *row_length = 2 * N - 1;
  *total = (2 * N - 1) * (2 * N - 1);
  return laguerre_rows(2 * N - 1, 2 * N - 1, x, 1);
}

// The multiple-precision array rounded into doubles from the heap; the array is released.
static double *rounded(mpf_t *a, int total)
{
  double *d = static_cast<double *>(qov_vm_get((total > 0 ? total : 1) * (int)sizeof(double)));
  if (d)
    for (int i = 0; i < total; i++) d[i] = mpf_get_d(a[i]);
  qov_mp_free(a, total);
  return d;
}

double *dkj_mp(int N, int *row_length, double x)
{
  int total = 0;
  mpf_t *a = mp_dkj(N, row_length, &total, x);
  return rounded(a, total);
}

double *dkjn_mp(int N, int *stride_b, int *stride_a, double y)
{
  int total = 0;
  mpf_t *a = mp_dkjn(N, stride_b, stride_a, &total, y);
  return rounded(a, total);
}

// The same rows in double: Laguerre values by their recurrence, i! from the table.
static double *laguerre_rows_double(int rows, int cols, double x, int damped)
{
  double *B = static_cast<double *>(qov_vm_get(rows * cols * (int)sizeof(double)));
  std::vector<double> P((size_t)(cols > 2 ? cols : 2));
  if (!B) return nullptr;
  double xq = 1.0, damping = damped ? exp_r(-x * x) : 1.0;
  for (int q = 0; q < rows; q++) {
    hlna_all_vec(cols - 1, P.data(), q + 0.5, x * x);
    for (int i = 0; i < cols; i++) B[q * cols + i] = xq * hfac(i) * P[(size_t)i] * damping;
    xq *= x;
  }
  return B;
}

double *bkj_integrals(int N, int *row_length, double x)
{
  *row_length = 3 * N - 1;
  return laguerre_rows_double(2 * N - 1, 3 * N - 1, x, 0);
}

double *dkj_integrals(int N, int *row_length, double x)
{
  *row_length = 2 * N - 1;
  return laguerre_rows_double(2 * N - 1, 2 * N - 1, x, 1);
}

mpf_t *mp_dkjn(int N, int *stride_b, int *stride_a, int *total, double y)
{
  const int top = 2 * N, w = 2 * N + 1;
  *stride_b = w;
  *stride_a = N * w;
  *total = w * N * w;
  mpf_t *D = qov_mp_get(*total);
  mpf_t *F = qov_mp_get(top + 1);
  mpf_t *theta = qov_mp_get(top + 1);
  mpf_t *ypow = qov_mp_get(top + 1);
  mpf_t *binom = qov_mp_get(N * N);
  mpf_t yv, y2, t1, sum;
  mpf_init_set_d(yv, y);
  mpf_init(y2);
  mpf_mul(y2, yv, yv);
  mpf_init(t1);
  mpf_init(sum);
  for (int s = 0; s <= top; s++) {  // F[s] = 1 / (2^(s+1) (s+1)!)
    mp_pow(-1, 2, s + 1);
    mp_fac(-1, s + 1);
    mpf_ans(F[s]);
  }
  for (int b = 0; b < N; b++)
    for (int e = 0; e <= b; e++) {
      mp_fac(1, b);
      mp_fac(-1, b - e);
      mp_fac(-1, e);
      mpf_ans(binom[b * N + e]);
    }
  mpf_set_ui(theta[0], 1);
  if (top >= 1) mpf_add_ui(theta[1], yv, 1);
  for (int i = 1; i < top; i++) {  // theta_(i+1) = (2i+1) theta_i + y^2 theta_(i-1)
    mpf_mul_ui(t1, theta[i], (unsigned long)(2 * i + 1));
    mpf_mul(theta[i + 1], y2, theta[i - 1]);
    mpf_add(theta[i + 1], theta[i + 1], t1);
  }
  mpf_set_ui(ypow[0], 1);
  for (int a = 1; a <= top; a++) mpf_mul(ypow[a], ypow[a - 1], yv);
  for (int a = 0; a <= top; a++)
    for (int b = 0; b < N; b++)
      for (int c = a; c <= top; c++) {
        if (c < a + 2 * b - 2) continue;
        mpf_set_ui(sum, 0);
        for (int e = 0; e <= imin(b, c - a); e++) {
          mpf_mul(t1, binom[b * N + e], F[c - e]);
          mpf_mul(t1, t1, theta[c - a - e]);
          if ((b + e) % 2 != 0) mpf_sub(sum, sum, t1);
          else mpf_add(sum, sum, t1);
        }
        mpf_mul(D[a * N * w + b * w + c], sum, ypow[a]);
      }
  mpf_clear(yv);
  mpf_clear(y2);
  mpf_clear(t1);
  mpf_clear(sum);
  qov_mp_free(F, top + 1);
  qov_mp_free(theta, top + 1);
  qov_mp_free(ypow, top + 1);
  qov_mp_free(binom, N * N);
  return D;
}

// ---- The series ------------------------------------------------------------------------------

// The distance array of one basis: S_j = sum over p of A[p] X(j, (l + l' - j)/2, p).
struct series_kind {
  mpf_t *norm, *poly;  // dnl/dnlj or enl/enlj
  mpf_t *dist;         // B or D
  int stride_j, stride_h, offset;
  // element of the distance array for coupling order j, half-difference h and power p
  mpf_ptr at(int j, int h, int p, int lsum) const
  {
    if (offset < 0) return dist[j * stride_j + p + h];  // GTO: B[j][p + h]
    return dist[j * stride_j + h * stride_h + lsum + 2 + p];  // ETO: D[j][h][l + l' + 2 + p]
  }
};

// The product polynomial of two radial functions: A[a + b] += poly(n, l, a) x poly(n', l', b), in
// that order of terms, so that every caller gets the same bits.
static void product_poly(mpf_t *A, const mpf_t *poly, int n, int l, int np, int lp, mpf_t t)
{
  const int k = n - 1 - l, kp = np - 1 - lp;
  qov_mp_zero(A, k + kp + 1);
  const int pa = nlj_index(n, l, 0), pb = nlj_index(np, lp, 0);
  for (int a = 0; a <= k; a++)
    for (int b = 0; b <= kp; b++) {
      mpf_mul(t, poly[pa + a], poly[pb + b]);
      mpf_add(A[a + b], A[a + b], t);
    }
}

// The product polynomials of one basis for every function pair of an order, in walk order: they do
// not depend on the distance, so the matrices made one after another share them.  The numbers are
// stored as they were computed (limbs, size and exponent) and read through mpf views, which GMP
// reads as it reads any number of that precision.  Made before subtasks fork, so they share the pages.
struct product_store {
  const mpf_t *poly = nullptr;  // the coefficient table they were made from
  int N = 0, prec = 0;          // the order covered and the limb precision of the numbers
  size_t count = 0;
  __mpf_struct *views = nullptr;
  mp_limb_t *limbs = nullptr;
};

static product_store products[2];  // [type]: 0 exponential-type, 1 Gaussian-type

static void free_products(product_store &p)
{
  std::free(p.views);
  std::free(p.limbs);
  p = product_store();
}

static size_t product_count(int N)
{
  size_t count = 0;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) count += (size_t)(n - 1 - l + np - 1 - lp + 1);
  return count;
}

// Makes the store of a basis for order N at the precision in force (nothing when memory is short:
// the series then forms each polynomial itself).
static void make_products(product_store &p, const mpf_t *poly, int N)
{
  free_products(p);
  mpf_t *A = qov_mp_get(2 * N - 1);
  mpf_t t;
  mpf_init(t);
  const int prec = A[0]->_mp_prec;
  const size_t count = product_count(N), width = (size_t)prec + 1;
  p.views = static_cast<__mpf_struct *>(std::malloc(count * sizeof(__mpf_struct)));
  p.limbs = static_cast<mp_limb_t *>(std::malloc(count * width * sizeof(mp_limb_t)));
  if (p.views && p.limbs) {
    size_t at = 0;
    for (int n = 1; n <= N; n++)
      for (int np = 1; np <= n; np++)
        for (int l = 0; l < n; l++)
          for (int lp = 0; lp < np; lp++) {
            product_poly(A, poly, n, l, np, lp, t);
            for (int e = 0; e <= n - 1 - l + np - 1 - lp; e++, at++) {
              const int size = A[e]->_mp_size < 0 ? -A[e]->_mp_size : A[e]->_mp_size;
              mp_limb_t *d = p.limbs + at * width;
              std::copy(A[e]->_mp_d, A[e]->_mp_d + size, d);
              p.views[at] = *A[e];
              p.views[at]._mp_d = d;
            }
            qov_serve_point();  // a job's lead stays served while it makes the tables
            if (qov_job_stopping()) goto stopped;
          }
    p.poly = poly;
    p.N = N;
    p.prec = prec;
    p.count = count;
  } else {
  stopped:  // no memory, or the job asked to stop: the series forms each polynomial itself
    free_products(p);
  }
  mpf_clear(t);
  qov_mp_free(A, 2 * N - 1);
}

static void free_products_all(void)
{
  for (product_store &p : products) free_products(p);
}

// The stored polynomials when they serve this order, basis table and precision; null otherwise.
static const __mpf_struct *stored_products(const mpf_t *poly, int N, const mpf_t probe)
{
  for (const product_store &p : products)
    if (p.poly == poly && p.N >= N && p.prec == probe->_mp_prec) return p.views;
  return nullptr;
}

static void run_series(int N, double *out, const series_kind &s, double E_value)
{
  ljkm_init(N);
  const mpf_t *G = ljkm_table();
  if (!G) {
    if (!qov_job_stopping()) qov_err("Coupling coefficients are not available: translation matrix not made.\n");
    return;
  }
  mpf_t *A = qov_mp_get(2 * N - 1);
  mpf_t *W = qov_mp_get(N);
  mpf_t E, S, t, F;
  mpf_init_set_d(E, E_value);
  mpf_init(S);
  mpf_init(t);
  mpf_init(F);
  const __mpf_struct *stored = stored_products(s.poly, N, t);
  int index = 0;
  // A job asked to stop leaves the rest of the matrix at 0; such a matrix is never written (made_write).
  for (int n = 1; n <= N && !qov_job_stopping(); n++)
    for (int np = 1; np <= n && !qov_job_stopping(); np++, qov_serve_point())
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) {
          const int k = n - 1 - l, kp = np - 1 - lp;
          const int width = imin(l, lp) + 1;
          const int L = l > lp ? l : lp, lmin = imin(l, lp);
          const int block = ljkm_block(L, lmin);
          const __mpf_struct *P = stored;  // the product polynomial of this pair
          if (stored) {
            stored += k + kp + 1;
          } else {
            product_poly(A, s.poly, n, l, np, lp, t);
            P = A[0];
          }
          qov_mp_zero(W, width);
          for (int j = L - lmin, jj = 0; j <= l + lp; j += 2, jj++) {
            const int h = (l + lp - j) / 2;
            mpf_set_ui(S, 0);
            for (int p = 0; p <= k + kp; p++) {
              mpf_mul(t, &P[p], s.at(j, h, p, l + lp));
              mpf_add(S, S, t);
            }
            const int base = (l + j - lp) / 2 + l + lp;
            const mpf_t *g = G + block + jj * (lmin + 1);
            for (int m = 0; m < width; m++) {
              mpf_mul(t, g[m], S);
              if ((base + m) % 2 != 0) mpf_sub(W[m], W[m], t);
              else mpf_add(W[m], W[m], t);
            }
          }
          mpf_mul(F, s.norm[nl_index(n, l)], s.norm[nl_index(np, lp)]);
          mpf_mul(F, F, E);
          for (int m = 0; m < width; m++) {
            mpf_mul(t, W[m], F);
            out[index++] = mpf_get_d(t);
          }
        }
  mpf_clear(E);
  mpf_clear(S);
  mpf_clear(t);
  mpf_clear(F);
  qov_mp_free(A, 2 * N - 1);
  qov_mp_free(W, N);
}

static int order_supported(int N)
{
  if (N >= 1 && N <= TABLE_ORDER) return 1;
  qov_err("Translation matrix order %d is outside 1..%d.\n", N, TABLE_ORDER);
  return 0;
}

void tm_gto_ser(int N, double *out, double R)
{
  if (!order_supported(N)) return;
  int timer = note_time();
  for (int i = 0; i < tm_dim(N); i++) out[i] = 0.0;
  ljkm_init(N);
  make_gto_tables();
  const double x = R / (2.0 * std::sqrt(hnl_scale()));
  series_kind s{dnl, dnlj, nullptr, 0, 0, -1};
  int total = 0;
  s.dist = mp_bkj(N, &s.stride_j, &total, x);
  run_series(N, out, s, exp_r(-x * x) / 2.0);
  qov_mp_free(s.dist, total);
  if (qov_job_stopping()) return;  // cut short: not reported as made
  qov_msg("Translation matrix K[%d](%.2lf) done in %.2lf seconds.\n", N, R, delta_time(timer));
}

void tm_eto_ser(int N, double *out, double R)
{
  if (!order_supported(N)) return;
  int timer = note_time();
  for (int i = 0; i < tm_dim(N); i++) out[i] = 0.0;
  ljkm_init(N);
  make_eto_tables();
  const double y = tnl_scale() * R;
  series_kind s{enl, enlj, nullptr, 0, 0, 0};
  int total = 0;
  s.dist = mp_dkjn(N, &s.stride_h, &s.stride_j, &total, y);
  run_series(N, out, s, exp_r(-y) / 2.0);
  qov_mp_free(s.dist, total);
  if (qov_job_stopping()) return;  // cut short: not reported as made
  qov_msg("Translation matrix J[%d](%.2lf) done in %.2lf seconds.\n", N, R, delta_time(timer));
}

// ---- Get, make, top --------------------------------------------------------------------------

void tm_split(double r, int *A, int *f)
{
  float p = (float)(r * 100.0);
  int h = (int)((double)p + 0.1);
  *A = h / 100;
  int frac = h % 100;
  if (frac % 25 != 0) frac = 10 * (frac / 10);
  *f = frac;
}

// A matrix of `count` doubles by the method in force, at distance r >= 0; null on failure.
static double *compute_matrix(int N, int type, double r)
{
  double *W = static_cast<double *>(qov_vm_get(tm_dim(N) * (int)sizeof(double)));
  if (!W) return nullptr;
  if (tm_method == 0) {
    if (type == 1) tm_gto_num(N, W, r);
    else tm_eto_num(N, W, r);
  } else if (type == 1) {
    tm_gto_ser(N, W, r);
  } else {
    tm_eto_ser(N, W, r);
  }
  return W;
}

// The order to make a matrix at when the cache did not serve order N: a file of that name that holds
// a larger order (so damaged: it did not serve) is remade at its own order, so that it goes on serving
// the requests at that order instead of being replaced by a smaller one.
static int remake_order(int N, int code, int type)
{
  const long stored = qov_cache_stored(N, code, type);
  int M = N;
  while (M < TABLE_ORDER && tm_dim(M + 1) <= stored) M++;
  return M;
}

// Writes a matrix just computed to the cache, unless the job asked to stop while it was made (its
// series may then have been cut short).  The file keeps each element as a float: the matrix is first
// rounded the same way in memory, so that the run goes on with the very values a later run reads
// back, whether or not the file could be written.
static void made_write(int M, int code, int type, double *W)
{
  if (!W) return;
  const int count = tm_dim(M);
  for (int i = 0; i < count; i++) W[i] = (double)(float)W[i];
  if (!qov_job_stopping()) qov_write_cache(M, code, type, count, W);
}

// The matrix of one code that the cache did not serve: computed at r and written to the cache (at
// the order remake_order gives, whose first values are those of order N).
static double *made_matrix(int N, int type, int code, double r)
{
  if (tm_method == 0) return compute_matrix(N, type, r);  // quadrature never fills the cache
  const int M = remake_order(N, code, type);
  double *W = compute_matrix(M, type, r);
  made_write(M, code, type, W);
  return W;
}

// The cached matrix of one code (whole Angstroms A > 0 or fraction -f), else computed at r and
// written to the cache.  The matrix of an order holds that of every lower order as its first values.
static double *cached_matrix(int N, int type, int code, double r)
{
  const int count = tm_dim(N);
  double *W = static_cast<double *>(qov_vm_get(count * (int)sizeof(double)));
  if (!W) return nullptr;
  if (qov_read_cache(N, code, type, count, W)) return W;
  qov_vm_free(W);
  return made_matrix(N, type, code, r);
}

void tm_get(int N, int type, qov_translation_matrix *tm, double R)
{
  tm_free(tm);
  if (!order_supported(N)) return;
  const int count = tm_dim(N);
  tm->distance = (float)R;
  tm->count = count;
  qov_mp_precision precision(type == 1 ? tm_gto_bits : tm_eto_bits);
  if (tm_method == 2) {
    tm->mp = type == 1 ? tv_gto(N, R) : tw_eto(N, R);
    return;
  }
  const int positive = R >= 0.0;
  const double r = positive ? R : -R;
  int A = 0, f = 0;
  tm_split(r, &A, &f);
  if (A == 0 && f == 0) return;
  if (qov_cache_type() != 1) {
    tm->main = compute_matrix(N, type, r);
    if (tm->main && positive) tm_neg(N, tm->main);
    return;
  }
  if (A > 0) {
    tm->main = cached_matrix(N, type, A, (double)A);
    if (tm->main && positive) tm_neg(N, tm->main);
    if (tm->main) tm->whole = A;
  }
  if (f > 0) {
    double *F = cached_matrix(N, type, -f, f * 0.01);
    if (F && positive) tm_neg(N, F);
    if (A > 0) tm->fraction = F;
    else tm->main = F;
    if (F) tm->part = f;
  }
}

// The whole-Angstrom (code A > 0) or fraction (code -f) matrix of a signed distance, read or
// computed as tm_get does.
static double *signed_part(int N, int type, int code, double r, bool positive)
{
  double *T = cached_matrix(N, type, code, r);
  if (T && positive) tm_neg(N, T);
  return T;
}

void tm_get_from(int N, int type, qov_translation_matrix *tm, double R, qov_translation_matrix *held)
{
  const bool reusable = tm_method == 1 && qov_cache_type() == 1 && held->mp == nullptr && N >= 1 &&
                        N <= TABLE_ORDER && held->count == tm_dim(N) && (held->whole > 0 || held->part > 0) &&
                        (held->distance > 0) == (R >= 0.0);
  if (!reusable) {
    tm_free(held);
    tm_get(N, type, tm, R);
    return;
  }
  int A = 0, f = 0;
  tm_split(R >= 0.0 ? R : -R, &A, &f);
  double *whole = nullptr, *part = nullptr;  // taken over from held
  if (held->whole > 0 && held->whole == A) {
    whole = held->main;
    held->main = nullptr;
  }
  if (held->part > 0 && held->part == f) {
    double *&F = held->whole > 0 ? held->fraction : held->main;
    part = F;
    F = nullptr;
  }
  tm_free(held);
  tm_free(tm);
  const int count = tm_dim(N);
  tm->distance = (float)R;
  tm->count = count;
  if (A == 0 && f == 0) return;
  qov_mp_precision precision(type == 1 ? tm_gto_bits : tm_eto_bits);
  const bool positive = R >= 0.0;
  if (A > 0) {
    tm->main = whole ? whole : signed_part(N, type, A, (double)A, positive);
    if (tm->main) tm->whole = A;
  }
  if (f > 0) {
    double *F = part ? part : signed_part(N, type, -f, f * 0.01, positive);
    if (A > 0) tm->fraction = F;
    else tm->main = F;
    if (F) tm->part = f;
  }
}

void tm_get_gto(int N, qov_translation_matrix *tm, double R) { tm_get(N, 1, tm, R); }
void tm_get_eto(int N, qov_translation_matrix *tm, double R) { tm_get(N, 0, tm, R); }

// ---- The shared store ------------------------------------------------------------------------

namespace {
enum { SLOT_EMPTY, SLOT_FILLING, SLOT_READY, SLOT_FAILED };

// One matrix of the store.  The key, pins and clock change under the store's lock; the state is
// also read without it (a subtask waiting for another to fill the slot).
struct store_slot {
  std::atomic<int> state;
  int type, code, positive;
  int pins;
  long long used;  // the store's clock at the last ask
  pid_t filler;    // the process filling it (SLOT_FILLING)
};
}  // namespace

struct tm_store {
  std::atomic<int> lock;
  std::atomic<int> fills;
  std::atomic<int> huge;  // huge pages made by the fillers (qov_vm_make_huge's counts; -1: none can be)
  int N, slots, count;
  size_t stride;         // bytes per slot (whole pages)
  long long clock;
  double *data;          // slot i at data + i * stride / 8 (the same address in every forked process)
  store_slot slot[1];    // [slots]
};

static const size_t STORE_PAGE = 4096, STORE_HUGE_PAGE = (size_t)2 << 20;

static size_t whole_pages(size_t n, size_t page = STORE_PAGE) { return (n + page - 1) / page * page; }

// The slots lie one after another from a 2 MB boundary, and the matrices' area ends on one: each
// 2 MB stretch of it can be a huge page, which a subtask maps at once instead of 512 small pages
// (a matrix of order 25 is about 2.5 MB).  Slots are not padded to whole huge pages: a stretch may
// hold the ends of two slots, and the memory the store maps stays that of the slots filled.
tm_store *tm_store_make(int N, int slots)
{
  if (N < 1 || N > TABLE_ORDER || slots < 1 || slots > 4096) return nullptr;
  const size_t head = offsetof(tm_store, slot) + (size_t)slots * sizeof(store_slot);
  const size_t stride = whole_pages((size_t)tm_dim(N) * sizeof(double));
  const size_t area = whole_pages((size_t)slots * stride, STORE_HUGE_PAGE);
  const size_t bytes = head + STORE_HUGE_PAGE + area;  // the area from a 2 MB boundary
  if (bytes > (size_t)INT32_MAX) return nullptr;
  // A fresh mapping: zeroed, every slot empty.  Only welcome: without it each subtask gets its own.
  void *p = qov_vm_try_get_shared((int)bytes);
  if (!p) return nullptr;
  tm_store *st = static_cast<tm_store *>(p);
  st->N = N;
  st->slots = slots;
  st->count = tm_dim(N);
  st->stride = stride;
  st->data = reinterpret_cast<double *>(whole_pages(reinterpret_cast<uintptr_t>(p) + head, STORE_HUGE_PAGE));
  return st;
}

int tm_store_huge_pages(const tm_store *st) { return st ? st->huge.load() : 0; }

void tm_store_free(tm_store *st) { qov_vm_free(st); }

int tm_store_fills(const tm_store *st) { return st ? st->fills.load() : 0; }

static double *slot_data(tm_store *st, int i) { return st->data + (size_t)i * (st->stride / sizeof(double)); }

static void store_lock(tm_store *st)
{
  while (st->lock.exchange(1, std::memory_order_acquire)) sched_yield();
}

static void store_unlock(tm_store *st) { st->lock.store(0, std::memory_order_release); }

static void unpin(tm_store *st, int i)
{
  store_lock(st);
  st->slot[i].pins--;
  store_unlock(st);
}

// Whether process `pid` has ended (gone, or a zombie not yet reaped).
static bool process_ended(pid_t pid)
{
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  char path[64], text[256];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return false;
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  const char *close = strrchr(text, ')');
  return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

// Waits while another process fills slot i: its final state, or SLOT_FAILED when the filler ended
// without finishing.
static int wait_filled(tm_store *st, int i)
{
  store_slot &s = st->slot[i];
  for (int turn = 1;; turn++) {
    const int state = s.state.load(std::memory_order_acquire);
    if (state != SLOT_FILLING) return state;
    if (turn % 256 == 0 && process_ended(s.filler)) return SLOT_FAILED;
    if (turn < 64) {
      sched_yield();
    } else {
      const struct timespec pause = {0, 100000};
      nanosleep(&pause, nullptr);
    }
  }
}

// Reads (or computes, as tm_get would) one signed matrix part into slot i.
static bool fill_slot(tm_store *st, int i, int type, int code, double r, bool positive)
{
  double *T = slot_data(st, i);
  // The 2 MB stretches the slot meets become huge pages before the matrix is written (a stretch a
  // neighbour's filler made huge stays so): the filler writes, and every reader maps, 2 MB at a time.
  // The kernel keeps the bytes of a neighbouring slot that shares a stretch, whoever reads it.
  const uintptr_t from = reinterpret_cast<uintptr_t>(T) & ~(uintptr_t)(STORE_HUGE_PAGE - 1);
  const uintptr_t to = whole_pages(reinterpret_cast<uintptr_t>(T) + st->stride, STORE_HUGE_PAGE);
  const int made = qov_vm_make_huge(reinterpret_cast<void *>(from), to - from);
  if (made > 0) st->huge.fetch_add(made);
  if (made < 0) st->huge.store(-1);
#ifdef MADV_POPULATE_WRITE
  if (made < 0) madvise(T, st->stride, MADV_POPULATE_WRITE);  // one call maps the slot instead of a fault a page
#endif
  qov_mp_precision precision(type == 1 ? tm_gto_bits : tm_eto_bits);
  bool ok = qov_read_cache(st->N, code, type, st->count, T) != 0;
  if (!ok) {
    double *W = made_matrix(st->N, type, code, r);
    if (W) memcpy(T, W, (size_t)st->count * sizeof(double));
    qov_vm_free(W);
    ok = W != nullptr;
  }
  if (ok && positive) tm_neg(st->N, T);
  st->fills.fetch_add(1);
  return ok;
}

// The slot holding the signed matrix part (type, code), pinned: found, or filled by this process in
// an unpinned slot (the least recently asked); -1 when every slot is pinned or the part cannot be had.
static int pin_part(tm_store *st, int type, int code, double r, bool positive)
{
  store_lock(st);
  int hit = -1, reuse = -1;
  for (int i = 0; i < st->slots && hit < 0; i++) {
    store_slot &s = st->slot[i];
    const int state = s.state.load(std::memory_order_relaxed);
    if ((state == SLOT_FILLING || state == SLOT_READY) && s.type == type && s.code == code &&
        s.positive == (int)positive)
      hit = i;
    else if (s.pins == 0 && (reuse < 0 || state == SLOT_EMPTY || (st->slot[reuse].state != SLOT_EMPTY && s.used < st->slot[reuse].used)))
      reuse = i;
  }
  const int i = hit >= 0 ? hit : reuse;
  if (i < 0) {
    store_unlock(st);
    return -1;
  }
  store_slot &s = st->slot[i];
  s.pins++;
  s.used = ++st->clock;
  if (hit >= 0) {
    store_unlock(st);
    if (wait_filled(st, i) == SLOT_READY) {
#ifdef MADV_POPULATE_READ
      madvise(slot_data(st, i), st->stride, MADV_POPULATE_READ);  // map pages another process filled
#endif
      return i;
    }
    unpin(st, i);
    return -1;
  }
  s.type = type;
  s.code = code;
  s.positive = positive;
  s.filler = getpid();
  s.state.store(SLOT_FILLING, std::memory_order_relaxed);
  store_unlock(st);
  const bool ok = fill_slot(st, i, type, code, r, positive);
  s.state.store(ok ? SLOT_READY : SLOT_FAILED, std::memory_order_release);
  if (ok) return i;
  unpin(st, i);
  return -1;
}

int tm_store_get(tm_store *st, int N, int type, qov_translation_matrix *tm, double R)
{
  tm_init(tm);
  if (!st || N != st->N || tm_method != 1 || qov_cache_type() != 1) return 0;
  const bool positive = R >= 0.0;
  int A = 0, f = 0;
  tm_split(positive ? R : -R, &A, &f);
  const int whole = A > 0 ? pin_part(st, type, A, (double)A, positive) : -1;
  if (A > 0 && whole < 0) return 0;
  const int part = f > 0 ? pin_part(st, type, -f, f * 0.01, positive) : -1;
  if (f > 0 && part < 0) {
    if (whole >= 0) unpin(st, whole);
    return 0;
  }
  tm->distance = (float)R;
  tm->count = st->count;
  if (whole >= 0) {
    tm->main = slot_data(st, whole);
    tm->whole = A;
  }
  if (part >= 0) {
    (whole >= 0 ? tm->fraction : tm->main) = slot_data(st, part);
    tm->part = f;
  }
  return 1;
}

void tm_store_put(tm_store *st, qov_translation_matrix *tm)
{
  for (double *T : {tm->main, tm->fraction})
    if (st && T) unpin(st, (int)((size_t)(T - st->data) / (st->stride / sizeof(double))));
  tm_init(tm);
}

int tm_mode(int method)
{
  int previous = tm_method;
  if (method >= 0 && method <= 2) tm_method = method;
  return previous;
}

// ---- Making cache files, spread over the run's subtasks --------------------------------------

// One cache file: basis type, distance code (whole Angstroms A > 0 or a fraction -f) and the order
// it is made at.
struct cache_file {
  int type, code, N;
  bool absent;  // no file of its name when the cache was looked at
  double distance() const { return code > 0 ? (double)code : -code * 0.01; }
};

// The files of a distance as tm_get splits it; each (type, code) once, at the largest order asked.
static void add_needed(std::vector<cache_file> &files, int N, int type, double R)
{
  int A = 0, f = 0;
  tm_split(R < 0.0 ? -R : R, &A, &f);
  for (int code : {A, -f}) {
    if (code == 0) continue;
    bool seen = false;
    for (cache_file &c : files)
      if (c.type == type && c.code == code) {
        if (N > c.N) c.N = N;
        seen = true;
      }
    if (!seen) files.push_back({type, code, N, false});
  }
}

static bool file_exists(const cache_file &c)
{
  return access(qov_cache_file(c.N, c.code, c.type, 1), F_OK) == 0 ||
         access(qov_cache_file(c.N, c.code, c.type, 0), F_OK) == 0;
}

// Keeps the files that no cache file serves yet (missing, damaged or written for a lower order).
static void keep_missing(std::vector<cache_file> &files)
{
  std::vector<cache_file> missing;
  for (cache_file &c : files) {
    if (!qov_check_cache(c.N, c.code, c.type, tm_dim(c.N))) {
      c.absent = !file_exists(c);
      c.N = remake_order(c.N, c.code, c.type);
      missing.push_back(c);
    }
    qov_serve_point();
  }
  files.swap(missing);
}

// The coupling table and the series tables, made here before any fork so that every subtask
// computes with the same numbers instead of each making its own.
static void prepare_series(const std::vector<cache_file> &files)
{
  int top = 0, count[2] = {0, 0};
  for (const cache_file &c : files) {
    top = c.N > top ? c.N : top;
    count[c.type == 1]++;
  }
  ljkm_init(top);
  qov_serve_point();
  if (count[1]) {
    qov_mp_precision precision(tm_gto_bits);
    make_gto_tables();
    qov_serve_point();
    if (count[1] > 1) make_products(products[1], dnlj, top);
  }
  if (count[0]) {
    qov_mp_precision precision(tm_eto_bits);
    make_eto_tables();
    qov_serve_point();
    if (count[0] > 1) make_products(products[0], enlj, top);
  }
}

// Computes one file and writes it through the cache (whole, under a temporary name until renamed);
// a file that was absent and that another run has finished meanwhile is left alone.  1 when this
// call wrote it.
static int make_file(const cache_file &c)
{
  qov_mp_precision precision(c.type == 1 ? tm_gto_bits : tm_eto_bits);
  const int count = tm_dim(c.N);
  if (c.absent && file_exists(c) && qov_check_cache(c.N, c.code, c.type, count)) return 0;
  double *W = compute_matrix(c.N, c.type, c.distance());
  if (!W) return 0;
  const int written = !qov_job_stopping();
  made_write(c.N, c.code, c.type, W);
  qov_vm_free(W);
  return written;
}

// The lead's report of the files made so far: true when the job asks to stop.
static bool report_made(int (*progress)(double), int finished, int total)
{
  if (progress && progress(total > 0 ? (double)finished / total : 1.0)) return true;
  return qov_job_stopping() != 0;
}

// Subtask k takes the next file from the shared counter until none is left (or the job asks to
// stop), counts each one it finishes in `done`, then posts how many it wrote and ends.  Meanwhile
// the lead reports the finished count once a serving slice (a stop it hears there is passed on
// through the counter's stop flag), then waits for every end.  Returns the files written; `stopped`
// is set when the making was asked to stop.
static int make_spread(const std::vector<cache_file> &files, int n_t, qov_hand_out *shared, qov_hand_out *done,
                       int (*progress)(double), bool &stopped)
{
  const int total = (int)files.size();
  qov_msg("Using %d tasks to make %d translation matrices...\n", n_t, total);
  qov_logger_flush();
  const int k = qov_start_tasks(n_t);
  if (k >= 0) {
    int made = 0;
    for (int i = qov_hand_out_next(shared); i < total && !qov_hand_out_stopped(shared); i = qov_hand_out_next(shared)) {
      qov_guard_share([&] { made += make_file(files[(size_t)i]); });  // a failure is counted in the job
      if (done) qov_hand_out_next(done);  // and the file still counts as finished for the lead's report
      qov_logger_flush();  // each matrix's line goes out when it is done, and before the end is posted
    }
    qov_hand_out_end(k, made);
    qov_end_task(k);
  }
  if (progress && done) {
    for (int finished = 0; finished < total;) {
      if (report_made(progress, finished, total)) {
        stopped = true;
        qov_hand_out_stop(shared);
        break;
      }
      usleep(QOV_SERVE_SLICE_MS * 1000);
      finished = qov_hand_out_peek(done);
    }
  }
  const int made = qov_hand_out_wait(n_t);
  if (qov_job_stopping()) stopped = true;
  return made;
}

// Makes the listed files (each already found missing), largest distance first, over the run's
// subtasks when it has them; `progress`, when given, hears the fraction made (its non-zero answer
// stops the making).  A making asked to stop reports nothing more: neither its end nor what it made.
static int make_checked(std::vector<cache_file> &files, int (*progress)(double) = nullptr)
{
  if (files.empty()) return 0;
  const int timer = note_time();
  prepare_series(files);
  const int n_task = qov_get_ntask();
  const int n_t = n_task < (int)files.size() ? n_task : (int)files.size();
  qov_hand_out *shared = nullptr;
  if (n_t >= 2 && qov_lead_iam() && qov_locks_made() && qov_shared_mem(2)) shared = qov_hand_out_make();
  int made = 0;
  bool stopped = false;
  if (!shared) {
    for (size_t i = 0; i < files.size() && !stopped; i++) {
      stopped = report_made(progress, (int)i, (int)files.size());
      if (!stopped) made += make_file(files[i]);
    }
  } else {
    std::stable_sort(files.begin(), files.end(),
                     [](const cache_file &a, const cache_file &b) { return a.distance() > b.distance(); });
    qov_hand_out *done = progress ? qov_hand_out_make() : nullptr;
    made = make_spread(files, n_t, shared, done, progress, stopped);
    qov_hand_out_free(done);
    qov_hand_out_free(shared);
  }
  stopped = stopped || qov_job_stopping();
  if (progress && !stopped) report_made(progress, (int)files.size(), (int)files.size());
  free_products_all();
  const double seconds = delta_time(timer);  // the timer is given back whatever was made
  if (made > 0 && !stopped) qov_msg("Made %d translation matrices in %.2lf seconds.\n", made, seconds);
  return made;
}

// Makes those of the listed files that no cache file serves yet.
static int make_files(std::vector<cache_file> &files, int (*progress)(double) = nullptr)
{
  keep_missing(files);
  return make_checked(files, progress);
}

// The files the needs name (those the cache can hold), each once at its largest order.
static std::vector<cache_file> needed_files(int count, const tm_need *needs)
{
  std::vector<cache_file> files;
  for (int i = 0; i < count; i++) {
    const tm_need &n = needs[i];
    if (n.N < 1 || (n.type != 0 && n.type != 1) || !std::isfinite(n.R)) continue;
    if (!order_supported(n.N)) continue;
    add_needed(files, n.N, n.type, n.R);
  }
  return files;
}

static bool cache_makes_files(void) { return qov_cache_type() == 1 && tm_method == 1; }

int tm_make_missing(int count, const tm_need *needs, int (*progress)(double))
{
  if (!cache_makes_files() || count < 1 || !needs) return 0;
  std::vector<cache_file> files = needed_files(count, needs);
  return make_files(files, progress);
}

// The matrices a window names; false for a window past the docker's bounds.
static bool window_needs(const tm_window &w, std::vector<tm_need> &needs)
{
  auto rounded = [&](double r) { return w.round_distance ? w.round_distance(r) : r; };
  // A window of separations 0..128 A: at most 1280 distances of ten sub-steps each (the docker's
  // bounds); anything wider names no matrix the cache can hold and is left to the run's refusals.
  if (w.n_sub < 0 || w.n_sub > 10 || w.lo < 0 || w.hi > 1280 || !(w.step > 0.0) || !(w.step * w.hi <= 128.0) ||
      !std::isfinite(w.sub_step))
    return false;
  for (int type : {1, 0})
    for (int d = w.lo; d <= w.hi && (type == 1 ? w.gto : w.eto); d++) {
      const double R = rounded(d * w.step);
      if (w.scan_order > 0) needs.push_back({w.scan_order, type, R});
      if (w.pick_order < 1) continue;
      needs.push_back({w.pick_order, type, R});
      for (int s = -w.n_sub; s <= w.n_sub; s++)
        if (s != 0) needs.push_back({w.pick_order, type, rounded(R + s * w.sub_step)});
    }
  return true;
}

static bool same_needs(const std::vector<tm_need> &a, const std::vector<tm_need> &b)
{
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].N != b[i].N || a[i].type != b[i].type || a[i].R != b[i].R) return false;
  return true;
}

// The outcome of the latest tm_check_window: the window's needs and the files found missing.
static struct {
  bool valid = false;
  std::vector<tm_need> needs;
  std::vector<cache_file> missing;
} checked_window;

void tm_check_window(const tm_window &w)
{
  checked_window.valid = false;
  std::vector<tm_need> needs;
  if (!cache_makes_files() || !window_needs(w, needs)) return;
  std::vector<cache_file> files = needed_files((int)needs.size(), needs.data());
  keep_missing(files);
  checked_window.needs.swap(needs);
  checked_window.missing.swap(files);
  checked_window.valid = true;
}

void tm_read_window_ahead(const tm_window &w)
{
  std::vector<tm_need> needs;
  if (!cache_makes_files() || !window_needs(w, needs)) return;
  for (const cache_file &c : needed_files((int)needs.size(), needs.data())) qov_cache_read_ahead(c.N, c.code, c.type);
}

int tm_make_window(const tm_window &w)
{
  std::vector<tm_need> needs;
  const bool checked = checked_window.valid;
  checked_window.valid = false;
  if (!window_needs(w, needs)) return 0;
  if (checked && cache_makes_files() && same_needs(needs, checked_window.needs))
    return make_checked(checked_window.missing, w.progress);
  return tm_make_missing((int)needs.size(), needs.data(), w.progress);
}

int tm_make(int N, double Rmax, int (*progress)(double))
{
  if (qov_cache_type() != 1) {
    qov_err("Cannot make integrals: Disc cache is not enabled.\n");
    return 0;
  }
  if (!order_supported(N)) return 0;
  int method = tm_method;
  tm_method = 1;
  const int top = Rmax > 0.0 ? (int)Rmax : 0;
  qov_msg("Making all translation matrices to N=%d, R=%d...\n", N, top);
  std::vector<float> distances;
  for (int r = 1; r <= top; r++) distances.push_back((float)r);
  distances.push_back(0.25f);
  distances.push_back(0.75f);
  for (int i = 1; i <= 9; i++) distances.push_back((float)i * 0.1f);
  std::vector<cache_file> files;
  for (float r : distances)
    for (int type : {1, 0}) add_needed(files, N, type, r);
  const int made = make_files(files, progress);
  tm_method = method;
  return made;
}

int tm_top()
{
  static int n_max = 0;
  if (n_max) return n_max;
  int mb = qov_mb_memory();
  n_max = mb < 65 ? 25 : mb > 120 ? 32 : 30;
  qov_msg("Found %d MB main memory: setting N_MAX=%d.\n", mb, n_max);
  return n_max;
}

// One matrix at the nearest whole Angstrom.
static double *whole_matrix(int N, int type, double R)
{
  if (!order_supported(N)) return nullptr;
  qov_mp_precision precision(type == 1 ? tm_gto_bits : tm_eto_bits);
  const int A = (int)std::floor(std::fabs(R) + 0.499999);
  const int count = tm_dim(N);
  double *W = nullptr;
  const int mode = qov_cache_type();
  if (mode == 1) {
    W = static_cast<double *>(qov_vm_get(count * (int)sizeof(double)));
    if (W && !qov_read_cache(N, A, type, count, W)) {
      qov_vm_free(W);
      W = nullptr;
    }
  }
  if (!W && (mode == 0 || tm_method == 0)) {
    W = compute_matrix(N, type, (double)A);
  } else if (!W) {
    const int M = remake_order(N, A, type);
    W = compute_matrix(M, type, (double)A);
    made_write(M, A, type, W);
  }
  if (W && R >= 0.0) tm_neg(N, W);
  return W;
}

double *tm_gto(int N, double R) { return whole_matrix(N, 1, R); }
double *tm_eto(int N, double R) { return whole_matrix(N, 0, R); }
