// Correlation kernels of the docker and the matcher. The reductions turn two sets of coefficient
// vectors into the Fourier series of their inner product over the twist angle in one pass over
// the vectors; the pickers read twist rows; the span finders cut sorted candidate lists. No state,
// no allocation in the kernels (only the span lists come from the heap).
//
// A twist alpha turns the ligand about z: entry (n, l, +-m) of the turned vector mixes cos(m alpha)
// and sin(m alpha), so <A, B(alpha)> = sum over m of a_m cos(m alpha) + b_m sin(m alpha) with
// a_m = W1[m] + W1[-m] and b_m = W2[-m] - W2[m], W1[m] = sum A[.,m] B[.,m] and
// W2[m] = sum A[.,m] B[.,-m] over the (n, l) blocks.
#include "docking/qov_comp.h"

#include <cmath>
#include <type_traits>

#include "docking/qov_comp_level.h"
#include "docking/qov_vid.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_simd_dispatch.h"
#include "runtime/qov_vm.h"

int qov_reduce_count(int N)
{
    int count = 0;
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++)
            for (int m = -l; m <= l; m++) count++;
    return count;
}

// ---- Reductions -----------------------------------------------------------------------------------
//
// The blocks of one (n, l) are 2l + 1 contiguous entries, m = -l..l, and every block of degree l
// adds into the same m = -l..l of W1 and W2. So the work goes degree by degree: runs of four m side
// by side, up to four runs held in registers while the shells n = l+1..N are visited, then added
// to the work rows once. The partner -m of a run of four m is the mirrored run, read whole and
// turned round. A degree whose width 2l + 1 is no multiple of four takes its last run from the
// end of the block, and the lanes it shares with the run before are dropped from its sums.

// The vector helpers below are always inlined and never called across files, so the note that
// their calling convention differs between vector units does not apply (it is given at the end of
// the file, hence for the whole file).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef double quad __attribute__((vector_size(32), aligned(8), may_alias));

QOV_INLINE quad load4(const double *p) { return *reinterpret_cast<const quad *>(p); }
QOV_INLINE void add4(double *p, quad v) { *reinterpret_cast<quad *>(p) += v; }
QOV_INLINE quad turn4(quad v) { return quad{v[3], v[2], v[1], v[0]}; }

QOV_INLINE int block_base(int n, int l) { return n * (n - 1) * (2 * n - 1) / 6 + l * l; }

// Up to four runs of degree l (run k starting at start[k]) over every shell, for R receptors
// against one ligand, added into w1[r], w2[r] at m = -l + start with the lanes of keep[k] (the
// entries a run shares with the run before are dropped). Cross: <A1, B2> + <A2, B1>; else
// <A1, B1>. The ligand runs are read once for all receptors.
template <bool Cross, int R, int Runs>
QOV_INLINE void degree_runs(int N, int l, const int *start, const quad *keep, const double *const *A1,
                            const double *const *A2, const double *B1, const double *B2, double *const *w1,
                            double *const *w2)
{
    const int w = 2 * l + 1;
    quad s[R][Runs], t[R][Runs];
#pragma GCC unroll 8
    for (int r = 0; r < R; r++)
#pragma GCC unroll 8
        for (int k = 0; k < Runs; k++) s[r][k] = t[r][k] = quad{0.0, 0.0, 0.0, 0.0};
    for (int n = l + 1; n <= N; n++) {
        const int base = block_base(n, l);
        const double *b1 = B1 + base;
#pragma GCC unroll 8
        for (int k = 0; k < Runs; k++) {
            const int j = start[k];
            const quad y1 = load4(b1 + j), z1 = turn4(load4(b1 + w - 4 - j));
            if (Cross) {
                const double *b2 = B2 + base;
                const quad y2 = load4(b2 + j), z2 = turn4(load4(b2 + w - 4 - j));
#pragma GCC unroll 8
                for (int r = 0; r < R; r++) {
                    const quad x1 = load4(A1[r] + base + j), x2 = load4(A2[r] + base + j);
                    s[r][k] += x2 * y1;
                    s[r][k] += x1 * y2;
                    t[r][k] += x2 * z1;
                    t[r][k] += x1 * z2;
                }
            } else {
#pragma GCC unroll 8
                for (int r = 0; r < R; r++) {
                    const quad x1 = load4(A1[r] + base + j);
                    s[r][k] += x1 * y1;
                    t[r][k] += x1 * z1;
                }
            }
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; r++)
#pragma GCC unroll 8
        for (int k = 0; k < Runs; k++) {
            add4(w1[r] - l + start[k], s[r][k] * keep[k]);
            add4(w2[r] - l + start[k], t[r][k] * keep[k]);
        }
}

// Degrees 0 and 1 (widths 1 and 3) entry by entry.
template <bool Cross, int R>
QOV_INLINE void narrow_degree(int N, int l, const double *const *A1, const double *const *A2, const double *B1,
                              const double *B2, double *const *w1, double *const *w2)
{
    const int w = 2 * l + 1;
    for (int n = l + 1; n <= N; n++) {
        const int base = block_base(n, l);
        for (int r = 0; r < R; r++)
            for (int j = 0; j < w; j++) {
                const int i = base + j, q = base + w - 1 - j;
                if (Cross) {
                    w1[r][j - l] += A2[r][i] * B1[i] + A1[r][i] * B2[i];
                    w2[r][j - l] += A2[r][i] * B1[q] + A1[r][i] * B2[q];
                } else {
                    w1[r][j - l] += A1[r][i] * B1[i];
                    w2[r][j - l] += A1[r][i] * B1[q];
                }
            }
    }
}

// W rows of receptor r at W1 + r (2N - 1), zeroed by the caller.
template <bool Cross, int R>
QOV_INLINE void reduce_rows(int N, const double *const *A1, const double *const *A2, const double *B1,
                            const double *B2, double *W1, double *W2)
{
    double *w1[R], *w2[R];
    for (int r = 0; r < R; r++) w1[r] = W1 + r * (2 * N - 1) + (N - 1), w2[r] = W2 + r * (2 * N - 1) + (N - 1);
    for (int l = 0; l < N && l < 2; l++) narrow_degree<Cross, R>(N, l, A1, A2, B1, B2, w1, w2);
    constexpr int kRuns = R == 1 ? 4 : R == 2 ? 2 : 1;  // runs per pass: accumulators fit the registers
    const quad all = {1.0, 1.0, 1.0, 1.0};
    for (int l = 2; l < N; l++) {
        const int w = 2 * l + 1, runs = (w + 3) / 4;
        for (int r0 = 0; r0 < runs; r0 += kRuns) {
            int start[4];
            quad keep[4];
            const int count = runs - r0 < kRuns ? runs - r0 : kRuns;
            for (int k = 0; k < count; k++) {
                const int j = 4 * (r0 + k);
                start[k] = j + 4 <= w ? j : w - 4;
                keep[k] = all;
                for (int lane = 0; lane < j - start[k]; lane++) keep[k][lane] = 0.0;  // counted by the run before
            }
            switch (count) {
            case 4: degree_runs<Cross, R, (kRuns >= 4 ? 4 : 1)>(N, l, start, keep, A1, A2, B1, B2, w1, w2); break;
            case 3: degree_runs<Cross, R, (kRuns >= 3 ? 3 : 1)>(N, l, start, keep, A1, A2, B1, B2, w1, w2); break;
            case 2: degree_runs<Cross, R, (kRuns >= 2 ? 2 : 1)>(N, l, start, keep, A1, A2, B1, B2, w1, w2); break;
            default: degree_runs<Cross, R, 1>(N, l, start, keep, A1, A2, B1, B2, w1, w2); break;
            }
        }
    }
}

// ---- Vector levels ---------------------------------------------------------------------------------
//
// Each kernel is built for the vector units of each level the program runs at, and the level in
// use (qov_docking_level) picks one: x86-64-v4 (32 registers of eight doubles), x86-64-v3 (16 of
// four) and plain x86-64 (16 of two). The work is blocked per level so that its working values
// stay in that level's registers. The bodies are the same templates at every level, so a level's
// runs of four and its eight side by side do the same operations in the same order, and, the file
// being built without contraction into fused multiply-adds, every level gives the same bits.

int level_set = -1;  // qov_docking_level_set's level (negative: the level in use)

// `R` receptors (1, 2, 4 or 8) against one ligand; with !cross the single products <A1, B1>. At
// x86-64-v3 and x86-64-v4 eight go as two fours: eight at once, their 16 accumulators beside the
// products that are rounded before each add, spill to the stack in both (16 and 32 registers).
// (At plain x86-64 the runs of four take two registers each and spill either way; eight at once
// read the ligand once and are faster there.)
typedef void reduce_kernel(int R, bool cross, int N, const double *const *A1, const double *const *A2,
                           const double *B1, const double *B2, double *W1, double *W2);
struct quad_rows {
    enum { family = QOV_KERNEL_REDUCE };
    typedef reduce_kernel fn;
    template <class Lv>
    static QOV_INLINE void run(int R, bool cross, int N, const double *const *A1, const double *const *A2,
                               const double *B1, const double *B2, double *W1, double *W2)
    {
        constexpr bool split = !std::is_same_v<Lv, qov_level_x86_64>;
        const int row = 2 * N - 1;
        if (!cross) reduce_rows<false, 1>(N, A1, A2, B1, B2, W1, W2);
        else if (R == 8 && !split) reduce_rows<true, 8>(N, A1, A2, B1, B2, W1, W2);
        else if (R == 8) {
            reduce_rows<true, 4>(N, A1, A2, B1, B2, W1, W2);
            reduce_rows<true, 4>(N, A1 + 4, A2 + 4, B1, B2, W1 + 4 * row, W2 + 4 * row);
        } else if (R == 4) reduce_rows<true, 4>(N, A1, A2, B1, B2, W1, W2);
        else if (R == 2) reduce_rows<true, 2>(N, A1, A2, B1, B2, W1, W2);
        else reduce_rows<true, 1>(N, A1, A2, B1, B2, W1, W2);
    }
};
const qov_level_table<reduce_kernel> quad_levels = qov_level_rows<quad_rows>();

// The reduction of `R` receptors at the docking kernels' level.
void reduce_at_level(int R, bool cross, int N, const double *const *A1, const double *const *A2, const double *B1,
                     const double *B2, double *W1, double *W2)
{
    quad_levels.at(qov_docking_level()).run(R, cross, N, A1, A2, B1, B2, W1, W2);
}

// ---- Eight interleaved receptors -------------------------------------------------------------------
//
// Entry i of receptor r at X[8 i + r]: the eight receptors of an entry lie side by side, and each
// ligand entry is broadcast to all of them. A degree's entries m and -m are visited together
// (each reads the other's ligand entries), a few pairs side by side so that the multiply-add chains
// overlap. Every lane adds its products in the order the runs of four above add them, so a receptor
// gets the same bits here as there.
//
// A level holds the eight lanes in vectors of its width W: K vectors (K W lanes) per pass over a
// degree against one ligand, K2 against two or more, P pairs side by side, up to Lb ligands at
// once. x86-64-v4: one vector of eight, two pairs (one with four ligands), four ligands.
// x86-64-v3: one ligand as two vectors of four (8 accumulators, 4 broadcasts, the receptor entries
// read by the multiply-adds), or two ligands in two passes of one vector of four (8 accumulators,
// 4 receptor entries, 4 broadcasts): the 16 registers. Plain x86-64: two passes of two vectors of
// two, one pair, one ligand.

// A level's vectors (values, in memory at any place of a double, lane indices) and its blocking.
// The vector types are written out per width: __builtin_shuffle needs them concrete to become one
// native broadcast.
#define QOV_UNIT(width, vectors, vectors2, pairs, ligands)                                        \
    template <>                                                                                 \
    struct unit<width> {                                                                        \
        typedef double vec __attribute__((vector_size(8 * width)));                             \
        typedef double mem __attribute__((vector_size(8 * width), aligned(8), may_alias));      \
        typedef long index __attribute__((vector_size(8 * width)));                             \
        enum { W = width, K = vectors, K2 = vectors2, P = pairs, Lb = ligands };                \
        static QOV_INLINE vec splat(double v) { return __builtin_shuffle(vec{v}, index{}); }    \
    };
template <int Width>
struct unit;
QOV_UNIT(8, 1, 1, 2, 4)  // x86-64-v4
QOV_UNIT(4, 2, 1, 1, 2)  // x86-64-v3
QOV_UNIT(2, 2, 2, 1, 1)  // x86-64
#undef QOV_UNIT

template <class U>
QOV_INLINE typename U::vec load(const double *p)
{
    return *reinterpret_cast<const typename U::mem *>(p);
}
template <class U>
QOV_INLINE void add_to(double *p, typename U::vec v)
{
    *reinterpret_cast<typename U::mem *>(p) += v;
}
template <class U>
QOV_INLINE void store(double *p, typename U::vec v)
{
    *reinterpret_cast<typename U::mem *>(p) = v;
}

// The interleaved receptors are kept degree by degree: entry (n, l, j) of a channel at
// degree_base(N, l) + j (N - l) + n - l - 1, so that the shells of one entry, which a degree's sums
// visit one after another, lie side by side in memory.
QOV_INLINE int degree_base(int N, int l) { return N * l * l - (l - 1) * l * (2 * l - 1) / 3 - (l - 1) * l / 2; }

QOV_INLINE const char *bytes(const double *p) { return reinterpret_cast<const char *>(p); }
QOV_INLINE const double *at(const char *p, long offset) { return reinterpret_cast<const double *>(p + offset); }

// Work rows of eight lanes: entry m of ligand g's rows at w1[g] + 8 m (m = 0 at w1[g]).
//
// Pairs j0..j0+P-1 (entries j and 2l - j, j < l) of degree l over every shell, lanes lane0 up to
// lane0 + K W, against L ligands (B1[g], B2[g]; each receptor entry is read once for all of them).
// The receptor entries are walked by two byte offsets (entry j's and its partner's) from fixed
// bases. With D the ligands are in the receptors' degree order too (qov_degree_order): entry
// (n, l, j) at the index of its receptor entry, so that a ligand is read shell after shell in
// address order, and the same two offsets walk it: four ligands' sixteen entry streams then need no
// register of their own (with a pointer each, they spilled to the stack).
template <class U, int P, int L, bool D>
QOV_INLINE void octave_pairs(int N, int l, int j0, int lane0, const double *X1, const double *X2,
                             const double *const *B1, const double *const *B2, double *const *w1, double *const *w2)
{
    typedef typename U::vec vec;
    constexpr int K = L >= 2 ? U::K2 : U::K, W = U::W;
    const int w = 2 * l + 1, run = N - l, db = degree_base(N, l);
    const char *b1[L], *b2[L];
#pragma GCC unroll 4
    for (int g = 0; g < L; g++) b1[g] = bytes(B1[g]), b2[g] = bytes(B2[g]);
    const char *x1 = bytes(X1 + lane0), *x2 = bytes(X2 + lane0);
    vec sj[L][P][K], tj[L][P][K], sq[L][P][K], tq[L][P][K];
#pragma GCC unroll 4
    for (int g = 0; g < L; g++)
#pragma GCC unroll 4
        for (int p = 0; p < P; p++)
#pragma GCC unroll 4
            for (int k = 0; k < K; k++) sj[g][p][k] = tj[g][p][k] = sq[g][p][k] = tq[g][p][k] = vec{};
    long at_i[P], at_q[P];  // byte offsets of entry n in a degree-ordered ligand; eight times as far in the receptors
#pragma GCC unroll 4
    for (int p = 0; p < P; p++) {
        at_i[p] = 8L * (db + (j0 + p) * run);
        at_q[p] = 8L * (db + (w - 1 - j0 - p) * run);
    }
    // stored order: block (n, l) starts at block_base(n, l), which grows by n^2 from shell n to n + 1
    for (int n = l + 1, base = block_base(l + 1, l); n <= N; base += n * n, n++) {
#pragma GCC unroll 4
        for (int p = 0; p < P; p++) {
            const long i = at_i[p], q = at_q[p];
            const long bi = D ? i : 8L * (base + j0 + p), bq = D ? q : 8L * (base + w - 1 - j0 - p);
            vec xi1[K], xi2[K], xq1[K], xq2[K];
#pragma GCC unroll 4
            for (int k = 0; k < K; k++) {
                xi1[k] = load<U>(at(x1, 8 * i) + k * W), xi2[k] = load<U>(at(x2, 8 * i) + k * W);
                xq1[k] = load<U>(at(x1, 8 * q) + k * W), xq2[k] = load<U>(at(x2, 8 * q) + k * W);
            }
#pragma GCC unroll 4
            for (int g = 0; g < L; g++) {
                const vec bi1 = U::splat(*at(b1[g], bi)), bi2 = U::splat(*at(b2[g], bi));
                const vec bq1 = U::splat(*at(b1[g], bq)), bq2 = U::splat(*at(b2[g], bq));
#pragma GCC unroll 4
                for (int k = 0; k < K; k++) {
                    sj[g][p][k] += xi2[k] * bi1;
                    sj[g][p][k] += xi1[k] * bi2;
                    tj[g][p][k] += xi2[k] * bq1;
                    tj[g][p][k] += xi1[k] * bq2;
                    sq[g][p][k] += xq2[k] * bq1;
                    sq[g][p][k] += xq1[k] * bq2;
                    tq[g][p][k] += xq2[k] * bi1;
                    tq[g][p][k] += xq1[k] * bi2;
                }
            }
            at_i[p] = i + 8, at_q[p] = q + 8;
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < L; g++)
#pragma GCC unroll 4
        for (int p = 0; p < P; p++)
#pragma GCC unroll 4
            for (int k = 0; k < K; k++) {
                const int j = j0 + p, lane = lane0 + k * W;
                add_to<U>(w1[g] + 8 * (j - l) + lane, sj[g][p][k]);
                add_to<U>(w2[g] + 8 * (j - l) + lane, tj[g][p][k]);
                add_to<U>(w1[g] + 8 * (l - j) + lane, sq[g][p][k]);
                add_to<U>(w2[g] + 8 * (l - j) + lane, tq[g][p][k]);
            }
}

// Entry m = 0 (j = l) of degree l over every shell, lanes lane0 up to lane0 + K W, against L ligands.
template <class U, int L, bool D>
QOV_INLINE void octave_middle(int N, int l, int lane0, const double *X1, const double *X2, const double *const *B1,
                              const double *const *B2, double *const *w1, double *const *w2)
{
    typedef typename U::vec vec;
    constexpr int K = L >= 2 ? U::K2 : U::K, W = U::W;
    vec s[L][K], t[L][K];
#pragma GCC unroll 4
    for (int g = 0; g < L; g++)
#pragma GCC unroll 4
        for (int k = 0; k < K; k++) s[g][k] = t[g][k] = vec{};
    const int x0 = degree_base(N, l) + l * (N - l) - l - 1;
    for (int n = l + 1; n <= N; n++) {
        const int i = D ? x0 + n : block_base(n, l) + l;
        vec x1[K], x2[K];
#pragma GCC unroll 4
        for (int k = 0; k < K; k++)
            x1[k] = load<U>(X1 + 8 * (x0 + n) + lane0 + k * W), x2[k] = load<U>(X2 + 8 * (x0 + n) + lane0 + k * W);
#pragma GCC unroll 4
        for (int g = 0; g < L; g++) {
            const vec b1 = U::splat(B1[g][i]), b2 = U::splat(B2[g][i]);
#pragma GCC unroll 4
            for (int k = 0; k < K; k++) {
                s[g][k] += x2[k] * b1;
                s[g][k] += x1[k] * b2;
                t[g][k] += x2[k] * b1;
                t[g][k] += x1[k] * b2;
            }
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < L; g++)
#pragma GCC unroll 4
        for (int k = 0; k < K; k++) {
            add_to<U>(w1[g] + lane0 + k * W, s[g][k]);
            add_to<U>(w2[g] + lane0 + k * W, t[g][k]);
        }
}

// Work rows of eight interleaved receptors against L ligands: 2N - 1 entries of eight each, m = 0
// at w1[g], zeroed here first. The zeros come from a value the compiler cannot see is zero: a loop
// of constant stores would become a call of the C library's memset, which costs this kernel about a
// third of its time again for 16 kB.
template <class U, int L, bool D>
QOV_INLINE void octave_rows_held(int N, const double *X1, const double *X2, const double *const *B1, const double *const *B2,
                            double *const *w1, double *const *w2)
{
    typedef typename U::vec vec;
    constexpr int W = U::W, pass = (L >= 2 ? U::K2 : U::K) * U::W;
    const volatile double unseen = 0.0;
    const vec zero = U::splat(unseen);
    for (int g = 0; g < L; g++)
        for (int m = 1 - N; m < N; m++)
#pragma GCC unroll 4
            for (int h = 0; h < 8; h += W) store<U>(w1[g] + 8 * m + h, zero), store<U>(w2[g] + 8 * m + h, zero);
    for (int l = 0; l < N && l < 2; l++) {
        const int w = 2 * l + 1;
        for (int n = l + 1; n <= N; n++) {
            const int base = block_base(n, l);
            for (int j = 0; j < w; j++) {
                const int xi = degree_base(N, l) + j * (N - l) + n - l - 1;
                const int i = D ? xi : base + j, q = D ? degree_base(N, l) + (w - 1 - j) * (N - l) + n - l - 1 : base + w - 1 - j;
#pragma GCC unroll 4
                for (int h = 0; h < 8; h += W) {
                    const vec x1 = load<U>(X1 + 8 * xi + h), x2 = load<U>(X2 + 8 * xi + h);
                    for (int g = 0; g < L; g++) {
                        add_to<U>(w1[g] + 8 * (j - l) + h, x2 * U::splat(B1[g][i]) + x1 * U::splat(B2[g][i]));
                        add_to<U>(w2[g] + 8 * (j - l) + h, x2 * U::splat(B1[g][q]) + x1 * U::splat(B2[g][q]));
                    }
                }
            }
        }
    }
    for (int l = 2; l < N; l++)
        for (int lane0 = 0; lane0 < 8; lane0 += pass) {
            int j = 0;
            // two pairs side by side where the registers hold them, or one where four ligands fill them already
            if constexpr (U::P >= 2 && L < 4)
                for (; j + 2 <= l; j += 2) octave_pairs<U, 2, L, D>(N, l, j, lane0, X1, X2, B1, B2, w1, w2);
            for (; j < l; j++) octave_pairs<U, 1, L, D>(N, l, j, lane0, X1, X2, B1, B2, w1, w2);
            octave_middle<U, L, D>(N, l, lane0, X1, X2, B1, B2, w1, w2);
        }
}

// The same with more ligands than the level holds at once one by one.
template <class U, int L, bool D>
QOV_INLINE void octave_rows(int N, const double *X1, const double *X2, const double *const *B1, const double *const *B2,
                            double *const *w1, double *const *w2)
{
    if constexpr (L > U::Lb)
        for (int g = 0; g < L; g += U::Lb) octave_rows_held<U, U::Lb, D>(N, X1, X2, B1 + g, B2 + g, w1 + g, w2 + g);
    else
        octave_rows_held<U, L, D>(N, X1, X2, B1, B2, w1, w2);
}

// The work rows of eight interleaved receptors against 1, 2 or 4 ligands, in degree order or not.
template <class U>
QOV_INLINE void rows_x8(int ligands, bool degree, int N, const double *X1, const double *X2, const double *const *B1,
                        const double *const *B2, double *const *w1, double *const *w2)
{
    if (degree) {
        if (ligands == 4) octave_rows<U, 4, true>(N, X1, X2, B1, B2, w1, w2);
        else if (ligands == 2) octave_rows<U, 2, true>(N, X1, X2, B1, B2, w1, w2);
        else octave_rows<U, 1, true>(N, X1, X2, B1, B2, w1, w2);
    } else {
        if (ligands == 4) octave_rows<U, 4, false>(N, X1, X2, B1, B2, w1, w2);
        else if (ligands == 2) octave_rows<U, 2, false>(N, X1, X2, B1, B2, w1, w2);
        else octave_rows<U, 1, false>(N, X1, X2, B1, B2, w1, w2);
    }
}

typedef void rows_x8_kernel(int ligands, bool degree, int N, const double *X1, const double *X2,
                            const double *const *B1, const double *const *B2, double *const *w1, double *const *w2);
struct rows_x8_lanes {
    enum { family = QOV_KERNEL_REDUCE8 };
    typedef rows_x8_kernel fn;
    template <class Lv>
    static QOV_INLINE void run(int ligands, bool degree, int N, const double *X1, const double *X2,
                               const double *const *B1, const double *const *B2, double *const *w1, double *const *w2)
    {
        rows_x8<unit<Lv::lanes>>(ligands, degree, N, X1, X2, B1, B2, w1, w2);
    }
};
const qov_level_table<rows_x8_kernel> rows_x8_levels = qov_level_rows<rows_x8_lanes>();

// The series a and b from the work rows.
void fold(int N, const double *W1, const double *W2, double *a, double *b)
{
    const double *w1 = W1 + (N - 1), *w2 = W2 + (N - 1);  // m = 0
    a[0] = w1[0];
    b[0] = w2[0];
    for (int m = 1; m < N; m++) {
        a[m] = w1[m] + w1[-m];
        b[m] = w2[-m] - w2[m];
    }
}

}  // namespace

void qov_basic_reduce(int N, const double *A1, const double *A2, const double *B1, const double *B2, double *W1,
                      double *W2, double *a, double *b)
{
    if (N < 1 || N > 32) return;
    for (int i = 0; i < 2 * N - 1; i++) W1[i] = W2[i] = 0.0;
    reduce_at_level(1, true, N, &A1, &A2, B1, B2, W1, W2);
    fold(N, W1, W2, a, b);
}

void qov_docker_reduce(int channels, int N, const double *A1, const double *A2, const double *B1, const double *B2,
                       double *W1, double *W2, double *a, double *b)
{
    const int nv = anlm_dim(N);
    for (int c = 0; c < channels; c++) {
        const long off = static_cast<long>(c) * nv;
        qov_basic_reduce(N, A1 + off, A2 + off, B1 + off, B2 + off, W1, W2, a + c * N, b + c * N);
    }
}

void qov_docker_reduce_group(int count, int N, const double *const *A1, const double *const *A2, const double *B1,
                             const double *B2, double *W1, double *W2, double *a, double *b)
{
    qov_docker_reduce_many(count, 1, N, A1, A2, B1, B2, W1, W2, a, b);
}

void qov_docker_reduce_many(int count, int channels, int N, const double *const *A1, const double *const *A2,
                            const double *B1, const double *B2, double *W1, double *W2, double *a, double *b)
{
    if (N < 1 || N > 32 || count < 1) return;
    const int row = 2 * N - 1;
    const long nv = anlm_dim(N);
    for (int c = 0; c < channels; c++) {
        const long off = c * nv;
        for (int r0 = 0; r0 < count;) {
            const int left = count - r0, take = left >= 8 ? 8 : left >= 4 ? 4 : left >= 2 ? 2 : 1;
            const double *x1[8], *x2[8];
            for (int r = 0; r < take; r++) x1[r] = A1[r0 + r] + off, x2[r] = A2[r0 + r] + off;
            double *w1 = W1 + r0 * row, *w2 = W2 + r0 * row;
            for (int i = 0; i < take * row; i++) w1[i] = w2[i] = 0.0;
            reduce_at_level(take, true, N, x1, x2, B1 + off, B2 + off, w1, w2);
            for (int r = 0; r < take; r++) {
                const long at = ((long)(r0 + r) * channels + c) * N;
                fold(N, w1 + r * row, w2 + r * row, a + at, b + at);
            }
            r0 += take;
        }
    }
}

void qov_interleave8(int count, int channels, int N, const double *const *A, double *X)
{
    if (N < 1 || N > 32) return;
    const long nv = anlm_dim(N);
    for (int c = 0; c < channels; c++)
        for (int n = 1; n <= N; n++)
            for (int l = 0; l < n; l++)
                for (int j = 0; j <= 2 * l; j++) {
                    const long i = c * nv + block_base(n, l) + j, x = c * nv + degree_base(N, l) + j * (N - l) + n - l - 1;
                    for (int r = 0; r < 8; r++) X[8 * x + r] = r < count ? A[r][i] : 0.0;
                }
}

// The series of lanes r < count from the work rows w1, w2 (2N - 1 entries of eight each, m = 0 at
// N - 1) into a and b (receptor r, channel c at (r channels + c) N).
static void fold8(int count, int channels, int c, int N, const double *w1, const double *w2, double *a, double *b)
{
    const double *z1 = w1 + 8 * (N - 1), *z2 = w2 + 8 * (N - 1);  // m = 0
    for (int r = 0; r < count && r < 8; r++) {
        double *ar = a + ((long)r * channels + c) * N, *br = b + ((long)r * channels + c) * N;
        ar[0] = z1[r];
        br[0] = z2[r];
        for (int m = 1; m < N; m++) {
            ar[m] = z1[8 * m + r] + z1[r - 8 * m];
            br[m] = z2[r - 8 * m] - z2[8 * m + r];
        }
    }
}

// The work rows of eight interleaved receptors against `ligands` ligands (B1[g], B2[g]), ligand
// g's at W + 2 g (2N - 1) x 8, over `channels` channels (the series of lanes r < count folded into
// a[g], b[g] where these are not null).
static void reduce8_ligands(int ligands, bool degree, int count, int channels, int N, const double *X1, const double *X2,
                            const double *const *B1, const double *const *B2, double *W, double *const *a,
                            double *const *b)
{
    if (N < 1 || N > 32 || count < 1) return;
    const int row = 8 * (2 * N - 1);
    const long nv = anlm_dim(N);
    rows_x8_kernel *const rows = rows_x8_levels.at(qov_docking_level()).run;
    for (int c = 0; c < channels; c++) {
        const long off = c * nv;
        const double *b1[4], *b2[4];
        double *z1[4], *z2[4];
        for (int g = 0; g < ligands; g++) {
            b1[g] = B1[g] + off, b2[g] = B2[g] + off;
            z1[g] = W + 2 * g * row + 8 * (N - 1), z2[g] = W + (2 * g + 1) * row + 8 * (N - 1);
        }
        rows(ligands, degree, N, X1 + 8 * off, X2 + 8 * off, b1, b2, z1, z2);
        for (int g = 0; g < ligands; g++)
            if (a && b && a[g] && b[g]) fold8(count, channels, c, N, W + 2 * g * row, W + (2 * g + 1) * row, a[g], b[g]);
    }
}

void qov_docker_reduce8(int count, int channels, int N, const double *X1, const double *X2, const double *B1,
                        const double *B2, double *W, double *a, double *b)
{
    reduce8_ligands(1, false, count, channels, N, X1, X2, &B1, &B2, W, &a, &b);
}

int qov_docker_pairs_pay(void) { return qov_docking_level() >= QOV_SIMD_X86_64_V3 ? 1 : 0; }

void qov_docker_reduce8_2(int count, int channels, int N, const double *X1, const double *X2, const double *const *B1,
                          const double *const *B2, double *W, double *const *a, double *const *b)
{
    reduce8_ligands(2, false, count, channels, N, X1, X2, B1, B2, W, a, b);
}

void qov_docker_reduce8_4(int count, int channels, int N, const double *X1, const double *X2, const double *const *B1,
                          const double *const *B2, double *W, double *const *a, double *const *b)
{
    reduce8_ligands(4, false, count, channels, N, X1, X2, B1, B2, W, a, b);
}

void qov_degree_order(int N, const double *A, double *out)
{
    if (N < 1 || N > 32) return;
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++)
            for (int j = 0; j <= 2 * l; j++) out[degree_base(N, l) + j * (N - l) + n - l - 1] = A[block_base(n, l) + j];
}

void qov_docker_rows8_d(int slots, int N, const double *X1, const double *X2, const double *const *B1,
                        const double *const *B2, double *W)
{
    if (slots != 1 && slots != 2 && slots != 4) return;
    reduce8_ligands(slots, true, 8, 1, N, X1, X2, B1, B2, W, nullptr, nullptr);
}

// ---- Best twist of eight receptors side by side ---------------------------------------------------
//
// The Hartley synthesis of qov_fft_fs and the walk of qov_min_scanner, one lane per receptor: each
// lane does the scalar code's multiplies and adds in its order, each rounded on its own (no fused
// multiply-add), so a lane's best twist and value have the bits of the scalar path.

namespace {

enum { LANE_TWISTS = 256 };
int lane_n = 0;                                    // twist count of the tables (0: none)
int lane_order[LANE_TWISTS];                       // bit reversal
double lane_cos[LANE_TWISTS], lane_sin[LANE_TWISTS];  // cos, sin of pi i / n, as the FFT tables

}  // namespace

int qov_twist_lanes_fit(int N, int n, int Na)
{
    int k = 0;
    while ((1 << k) < n) k++;
    // qov_twist_scan's Hartley path: the full circle, N > 15, its tables at n points, 2N < n
    if (Na < n || N < 16 || N > 32 || n != (1 << k) || n < 32 || n > LANE_TWISTS || qov_fft_points() != n ||
        2 * N >= n)
        return 0;
    if (lane_n != n) {
        for (int i = 0; i < n; i++) {
            int r = 0;
            for (int b = 0, v = i; b < k; b++, v >>= 1) r = (r << 1) | (v & 1);
            const double angle = M_PI * i / n;
            lane_order[i] = r;
            lane_cos[i] = std::cos(-angle);
            lane_sin[i] = std::sin(angle);
        }
        lane_n = n;
    }
    return 1;
}

namespace {

// Lanes h up to h + W of the eight in the work rows W (2 (2N - 1) entries of eight), one vector
// of the level's width at a time.
template <class U>
QOV_INLINE void best_twist(int N, int n, const double *W, double *best_value, long *best_index)
{
    typedef typename U::vec vec;
    typedef typename U::index index;
    const double *w1 = W + 8 * (N - 1), *w2 = w1 + 8 * (2 * N - 1);  // m = 0
    const volatile double unseen = 0.0;
    const vec zero = U::splat(unseen);  // stored by the loop below, not by a call of memset (octave_rows)
    const vec half = U::splat(0.5);
    for (int h = 0; h < 8; h += U::W) {
        vec x[LANE_TWISTS];
        for (int i = 0; i < n; i++) x[i] = zero;
        x[lane_order[0]] = half * (load<U>(w1 + h) + load<U>(w2 + h));
        for (int m = 1; m < N; m++) {
            const vec a = load<U>(w1 + 8 * m + h) + load<U>(w1 - 8 * m + h);
            const vec b = load<U>(w2 - 8 * m + h) - load<U>(w2 + 8 * m + h);
            x[lane_order[m]] = half * (a + b);
            x[lane_order[n - m]] = half * (a - b);
        }
        for (int b = 0; b < n; b += 4) {  // the first two stages: four-point transforms
            const vec s01 = x[b] + x[b + 1], d01 = x[b] - x[b + 1];
            const vec s23 = x[b + 2] + x[b + 3], d23 = x[b + 2] - x[b + 3];
            x[b] = s01 + s23;
            x[b + 1] = d01 + d23;
            x[b + 2] = s01 - s23;
            x[b + 3] = d01 - d23;
        }
        for (int hh = 4; hh < n; hh *= 2) {
            const int step = n / hh, q = hh / 2;
            for (int b = 0; b < n; b += 2 * hh) {
                vec *e = x + b, *o = x + b + hh;
                vec u = e[0], v = o[0];
                e[0] = u + v;
                o[0] = u - v;
                u = e[q];
                v = o[q];
                e[q] = u + v;
                o[q] = u - v;
                for (int j = 1; j < q; j++) {
                    const double c = lane_cos[j * step], s = lane_sin[j * step];
                    const int jj = hh - j;
                    const vec t1 = c * o[j] + s * o[jj];
                    const vec t2 = s * o[j] - c * o[jj];
                    const vec ej = e[j], ejj = e[jj];
                    e[j] = ej + t1;
                    o[j] = ej - t1;
                    e[jj] = ejj + t2;
                    o[jj] = ejj - t2;
                }
            }
        }
        vec value = x[0];
        index at = {};
        for (int t = 1; t < n; t++) {
            const index lower = x[t] < value;
            value = lower ? x[t] : value;
            at = lower ? index{} + t : at;
        }
        for (int r = 0; r < U::W; r++) best_value[h + r] = value[r], best_index[h + r] = at[r];
    }
}

typedef void twist_kernel(int N, int n, const double *W, double *value, long *index);
struct best_twist_lanes {
    enum { family = QOV_KERNEL_TWIST };
    typedef twist_kernel fn;
    template <class Lv>
    static QOV_INLINE void run(int N, int n, const double *W, double *value, long *index)
    {
        best_twist<unit<Lv::lanes>>(N, n, W, value, index);
    }
};
const qov_level_table<twist_kernel> twist_levels = qov_level_rows<best_twist_lanes>();

}  // namespace

qov_simd_level qov_docking_level(void)
{
    return level_set >= 0 ? static_cast<qov_simd_level>(level_set) : qov_simd_level_in_use();
}

void qov_docking_level_set(int level)
{
    level_set = level < 0 ? -1 : qov_simd_clamp(level);
}

void qov_twist_best8(int count, int N, int n, const double *W, int *index, double *value)
{
    if (lane_n != n || count < 1) return;
    double v[8];
    long k[8];
    twist_levels.at(qov_docking_level()).run(N, n, W, v, k);
    for (int r = 0; r < count && r < 8; r++) {
        index[r] = (int)k[r];
        value[r] = v[r];
    }
}

void qov_matcher_reduce(int N, const double *A, const double *B, double *W1, double *W2, double *a, double *b)
{
    if (N < 1 || N > 32) return;
    for (int i = 0; i < 2 * N - 1; i++) W1[i] = W2[i] = 0.0;
    const double *none = nullptr;
    reduce_at_level(1, false, N, &A, &none, B, nullptr, W1, W2);
    fold(N, W1, W2, a, b);
}

double local_prod(int n, const double *x, const double *y)
{
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += x[i] * y[i];
    return sum;
}

// ---- Best twist and local minima -------------------------------------------------------------------

void qov_min_scanner(int n, int Na, const double *row, int *index, double *value)
{
    int best = 0;
    if (n >= 1 && Na >= n) {
        for (int k = 1; k < n; k++)
            if (row[k] < row[best]) best = k;
    } else if (n >= 1 && Na > 1) {
        const int h = Na / 2;
        for (int k = 1; k <= h; k++)
            if (row[k] < row[best]) best = k;
        for (int k = n - h; k < n; k++)
            if (row[k] < row[best]) best = k;
    }
    *index = best;
    *value = row[best];
}

void qov_min_picker(int n, int Na, const double *row, unsigned char *flags)
{
    if (n < 1) return;
    for (int k = 0; k < n; k++) flags[k] = 0;
    if (Na <= 1) {
        flags[0] = 1;
        return;
    }
    // A candidate is an index the values descend into; a step that does not descend flags it.
    int candidate, start, steps;
    if (Na >= n) {
        candidate = row[0] <= row[n - 1] ? 0 : -1;
        start = 0;
        steps = n;  // (0, 1) .. (n-1, 0)
    } else {
        start = n - Na / 2;
        candidate = start % n;
        steps = Na - 1;
    }
    for (int i = 0; i < steps; i++) {
        const int p = (start + i) % n, q = (start + i + 1) % n;
        if (row[q] < row[p]) {
            candidate = q;
        } else if (candidate >= 0) {
            flags[candidate] = 1;
            candidate = -1;
        }
    }
    // The full circle's last step (n-1, 0) descends into index 0 again; 0 is a minimum only when the
    // values rise from it, and then its first step has flagged it already.
    if (candidate >= 0 && !(Na >= n && candidate == 0)) flags[candidate] = 1;
}

// ---- Spans of sorted lists -------------------------------------------------------------------------

namespace {

// Runs of equal keys over positions 0..n-1 of the order; key(pos) gives the key at a position.
template <typename Key>
int find_spans(int n, Key key, int *count, int **spans)
{
    *count = 0;
    *spans = nullptr;
    if (n < 1) return 0;
    int runs = 1;
    for (int p = 1; p < n; p++)
        if (key(p) != key(p - 1)) runs++;
    int *out = static_cast<int *>(qov_vm_get(runs * 2 * static_cast<int>(sizeof(int))));
    if (!out) return 0;
    int s = 0, first = 0;
    for (int p = 1; p <= n; p++)
        if (p == n || key(p) != key(p - 1)) {
            out[2 * s] = first;
            out[2 * s + 1] = p - 1;
            s++;
            first = p;
        }
    *count = runs;
    *spans = out;
    return runs;
}

}  // namespace

int qov_find_ispans(int n, const int *keys, const int *order, int *count, int **spans)
{
    if (!order) return find_spans(n, [&](int p) { return keys[p]; }, count, spans);
    return find_spans(n, [&](int p) { return keys[order[p]]; }, count, spans);
}

int qov_find_rspans(int n, const unsigned int *ids, const int *order, int *count, int **spans)
{
    if (!order) return find_spans(n, [&](int p) { return qov_vid_did(ids[p]); }, count, spans);
    return find_spans(n, [&](int p) { return qov_vid_did(ids[order[p]]); }, count, spans);
}
