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

#include "docking/qov_vid.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_vector.h"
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

#define QOV_INLINE __attribute__((always_inline)) inline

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

#define QOV_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

QOV_VECTOR_CLONES
void cross_rows(int N, const double *A1, const double *A2, const double *B1, const double *B2, double *W1, double *W2)
{
    reduce_rows<true, 1>(N, &A1, &A2, B1, B2, W1, W2);
}

QOV_VECTOR_CLONES
void single_rows(int N, const double *A, const double *B, double *W1, double *W2)
{
    const double *none = nullptr;
    reduce_rows<false, 1>(N, &A, &none, B, nullptr, W1, W2);
}

QOV_VECTOR_CLONES
void cross_rows_2(int N, const double *const *A1, const double *const *A2, const double *B1, const double *B2,
                  double *W1, double *W2)
{
    reduce_rows<true, 2>(N, A1, A2, B1, B2, W1, W2);
}

QOV_VECTOR_CLONES
void cross_rows_4(int N, const double *const *A1, const double *const *A2, const double *B1, const double *B2,
                  double *W1, double *W2)
{
    reduce_rows<true, 4>(N, A1, A2, B1, B2, W1, W2);
}

QOV_VECTOR_CLONES
void cross_rows_8(int N, const double *const *A1, const double *const *A2, const double *B1, const double *B2,
                  double *W1, double *W2)
{
    reduce_rows<true, 8>(N, A1, A2, B1, B2, W1, W2);
}

// ---- Eight interleaved receptors -------------------------------------------------------------------
//
// Entry i of receptor r at X[8 i + r]: one vector of eight lanes holds an entry of eight receptors,
// and each ligand entry is broadcast to all eight. A degree's entries m and -m are visited together
// (each reads the other's ligand entries), a few pairs side by side so that the multiply-add chains
// overlap. Every lane adds its products in the order the runs of four above add them, so a receptor
// gets the same bits here as there.

typedef double oct __attribute__((vector_size(64)));                          // values
typedef double oct_mem __attribute__((vector_size(64), aligned(8), may_alias));  // in memory

QOV_INLINE oct load8(const double *p) { return *reinterpret_cast<const oct_mem *>(p); }
typedef long long oct_index __attribute__((vector_size(64)));
typedef long oct_mask __attribute__((vector_size(64)));  // comparison results, twist indices
// The interleaved receptors are kept degree by degree: entry (n, l, j) of a channel at
// degree_base(N, l) + j (N - l) + n - l - 1, so that the shells of one entry, which a degree's sums
// visit one after another, lie side by side in memory.
QOV_INLINE int degree_base(int N, int l) { return N * l * l - (l - 1) * l * (2 * l - 1) / 3 - (l - 1) * l / 2; }
QOV_INLINE oct splat8(double v) { return __builtin_shuffle(oct{v}, oct_index{}); }  // lane 0 everywhere

QOV_INLINE const char *bytes(const double *p) { return reinterpret_cast<const char *>(p); }
QOV_INLINE const double *at(const char *p, long offset) { return reinterpret_cast<const double *>(p + offset); }

// Pairs j0..j0+P-1 (entries j and 2l - j, j < l) of degree l over every shell, against L ligands
// (B1[g], B2[g]; each receptor entry is read once for all of them).  The receptor octs are walked
// by two byte offsets (entry j's and its partner's) from fixed bases.
// With D the ligands are in the receptors' degree order too (qov_degree_order): entry (n, l, j) at
// the index of its receptor oct, so that a ligand is read shell after shell in address order, and
// the same two offsets walk it: four ligands' sixteen entry streams then need no register of their
// own (with a pointer each, they spilled to the stack).
template <int P, int L, bool D = false>
QOV_INLINE void octave_pairs(int N, int l, int j0, const double *X1, const double *X2, const double *const *B1,
                             const double *const *B2, oct_mem *const *w1, oct_mem *const *w2)
{
    const int w = 2 * l + 1, run = N - l, db = degree_base(N, l);
    const char *b1[L], *b2[L];
#pragma GCC unroll 4
    for (int g = 0; g < L; g++) b1[g] = bytes(B1[g]), b2[g] = bytes(B2[g]);
    const char *x1 = bytes(X1), *x2 = bytes(X2);
    oct sj[L][P], tj[L][P], sq[L][P], tq[L][P];
#pragma GCC unroll 4
    for (int g = 0; g < L; g++)
#pragma GCC unroll 4
        for (int p = 0; p < P; p++) sj[g][p] = tj[g][p] = sq[g][p] = tq[g][p] = splat8(0.0);
    long at_i[P], at_q[P];  // byte offsets of entry n in a degree-ordered ligand; eight times as far in the octs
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
            const oct xi1 = load8(at(x1, 8 * i)), xi2 = load8(at(x2, 8 * i));
            const oct xq1 = load8(at(x1, 8 * q)), xq2 = load8(at(x2, 8 * q));
#pragma GCC unroll 4
            for (int g = 0; g < L; g++) {
                const oct bi1 = splat8(*at(b1[g], bi)), bi2 = splat8(*at(b2[g], bi));
                const oct bq1 = splat8(*at(b1[g], bq)), bq2 = splat8(*at(b2[g], bq));
                sj[g][p] += xi2 * bi1;
                sj[g][p] += xi1 * bi2;
                tj[g][p] += xi2 * bq1;
                tj[g][p] += xi1 * bq2;
                sq[g][p] += xq2 * bq1;
                sq[g][p] += xq1 * bq2;
                tq[g][p] += xq2 * bi1;
                tq[g][p] += xq1 * bi2;
            }
            at_i[p] = i + 8, at_q[p] = q + 8;
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < L; g++)
#pragma GCC unroll 4
        for (int p = 0; p < P; p++) {
            const int j = j0 + p;
            w1[g][j - l] += sj[g][p];
            w2[g][j - l] += tj[g][p];
            w1[g][l - j] += sq[g][p];
            w2[g][l - j] += tq[g][p];
        }
}

// Entry m = 0 (j = l) of degree l over every shell, against L ligands.
template <int L, bool D = false>
QOV_INLINE void octave_middle(int N, int l, const double *X1, const double *X2, const double *const *B1,
                              const double *const *B2, oct_mem *const *w1, oct_mem *const *w2)
{
    oct s[L], t[L];
#pragma GCC unroll 4
    for (int g = 0; g < L; g++) s[g] = t[g] = splat8(0.0);
    const int x0 = degree_base(N, l) + l * (N - l) - l - 1;
    for (int n = l + 1; n <= N; n++) {
        const int i = D ? x0 + n : block_base(n, l) + l;
        const oct x1 = load8(X1 + 8 * (x0 + n)), x2 = load8(X2 + 8 * (x0 + n));
#pragma GCC unroll 4
        for (int g = 0; g < L; g++) {
            const oct b1 = splat8(B1[g][i]), b2 = splat8(B2[g][i]);
            s[g] += x2 * b1;
            s[g] += x1 * b2;
            t[g] += x2 * b1;
            t[g] += x1 * b2;
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < L; g++) {
        w1[g][0] += s[g];
        w2[g][0] += t[g];
    }
}

// Work rows of eight interleaved receptors against L ligands: 2N - 1 octs each, m = 0 at w1[g],
// zeroed here first.  The zeros come from a value the compiler cannot see is zero: a loop of
// constant stores would become a call of the C library's memset, which costs this kernel about a
// third of its time again for 16 kB.
template <int L, bool D = false>
QOV_INLINE void octave_rows(int N, const double *X1, const double *X2, const double *const *B1, const double *const *B2,
                            oct_mem *const *w1, oct_mem *const *w2)
{
    const volatile double unseen = 0.0;
    const oct zero = splat8(unseen);
    for (int g = 0; g < L; g++)
        for (int m = 1 - N; m < N; m++) w1[g][m] = w2[g][m] = zero;
    for (int l = 0; l < N && l < 2; l++) {
        const int w = 2 * l + 1;
        for (int n = l + 1; n <= N; n++) {
            const int base = block_base(n, l);
            for (int j = 0; j < w; j++) {
                const int xi = degree_base(N, l) + j * (N - l) + n - l - 1;
                const int i = D ? xi : base + j, q = D ? degree_base(N, l) + (w - 1 - j) * (N - l) + n - l - 1 : base + w - 1 - j;
                const oct x1 = load8(X1 + 8 * xi), x2 = load8(X2 + 8 * xi);
                for (int g = 0; g < L; g++) {
                    w1[g][j - l] += x2 * splat8(B1[g][i]) + x1 * splat8(B2[g][i]);
                    w2[g][j - l] += x2 * splat8(B1[g][q]) + x1 * splat8(B2[g][q]);
                }
            }
        }
    }
    for (int l = 2; l < N; l++) {
        int j = 0;
        // two pairs side by side, or one where four ligands fill the registers already
        for (; L < 4 && j + 2 <= l; j += 2) octave_pairs<2, L, D>(N, l, j, X1, X2, B1, B2, w1, w2);
        for (; j < l; j++) octave_pairs<1, L, D>(N, l, j, X1, X2, B1, B2, w1, w2);
        octave_middle<L, D>(N, l, X1, X2, B1, B2, w1, w2);
    }
}

QOV_VECTOR_CLONES
void cross_rows_x8(int N, const double *X1, const double *X2, const double *B1, const double *B2, oct_mem *w1, oct_mem *w2)
{
    octave_rows<1>(N, X1, X2, &B1, &B2, &w1, &w2);
}

// Four ligands: a quarter as often.
QOV_VECTOR_CLONES
void cross_rows_x8_4(int N, const double *X1, const double *X2, const double *const *B1, const double *const *B2,
                     oct_mem *const *w1, oct_mem *const *w2)
{
    octave_rows<4>(N, X1, X2, B1, B2, w1, w2);
}

// Two ligands: the receptor entries are read half as often.  Only for wide vector units (32
// registers hold the accumulators of both); the callers check qov_docker_pairs_pay.
QOV_VECTOR_CLONES
void cross_rows_x8_2(int N, const double *X1, const double *X2, const double *const *B1, const double *const *B2,
                     oct_mem *const *w1, oct_mem *const *w2)
{
    octave_rows<2>(N, X1, X2, B1, B2, w1, w2);
}

// The same three with the ligands in degree order.
QOV_VECTOR_CLONES
void cross_rows_x8_d(int N, const double *X1, const double *X2, const double *const *B1, const double *const *B2,
                     oct_mem *const *w1, oct_mem *const *w2)
{
    octave_rows<1, true>(N, X1, X2, B1, B2, w1, w2);
}

QOV_VECTOR_CLONES
void cross_rows_x8_2d(int N, const double *X1, const double *X2, const double *const *B1, const double *const *B2,
                      oct_mem *const *w1, oct_mem *const *w2)
{
    octave_rows<2, true>(N, X1, X2, B1, B2, w1, w2);
}

QOV_VECTOR_CLONES
void cross_rows_x8_4d(int N, const double *X1, const double *X2, const double *const *B1, const double *const *B2,
                      oct_mem *const *w1, oct_mem *const *w2)
{
    octave_rows<4, true>(N, X1, X2, B1, B2, w1, w2);
}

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
    cross_rows(N, A1, A2, B1, B2, W1, W2);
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
            if (take == 8) cross_rows_8(N, x1, x2, B1 + off, B2 + off, w1, w2);
            else if (take == 4) cross_rows_4(N, x1, x2, B1 + off, B2 + off, w1, w2);
            else if (take == 2) cross_rows_2(N, x1, x2, B1 + off, B2 + off, w1, w2);
            else cross_rows(N, x1[0], x2[0], B1 + off, B2 + off, w1, w2);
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

// The series of lanes r < count from the work rows w1, w2 (2N - 1 octs each, m = 0 at N - 1) into
// a and b (receptor r, channel c at (r channels + c) N).
static void fold8(int count, int channels, int c, int N, const oct_mem *w1, const oct_mem *w2, double *a, double *b)
{
    for (int r = 0; r < count && r < 8; r++) {
        double *ar = a + ((long)r * channels + c) * N, *br = b + ((long)r * channels + c) * N;
        ar[0] = w1[N - 1][r];
        br[0] = w2[N - 1][r];
        for (int m = 1; m < N; m++) {
            ar[m] = w1[N - 1 + m][r] + w1[N - 1 - m][r];
            br[m] = w2[N - 1 - m][r] - w2[N - 1 + m][r];
        }
    }
}

void qov_docker_reduce8(int count, int channels, int N, const double *X1, const double *X2, const double *B1,
                        const double *B2, double *W, double *a, double *b)
{
    if (N < 1 || N > 32 || count < 1) return;
    const int row = 2 * N - 1;
    const long nv = anlm_dim(N);
    oct_mem *w1 = reinterpret_cast<oct_mem *>(W), *w2 = w1 + row;
    for (int c = 0; c < channels; c++) {
        const long off = c * nv;
        cross_rows_x8(N, X1 + 8 * off, X2 + 8 * off, B1 + off, B2 + off, w1 + (N - 1), w2 + (N - 1));
        if (a && b) fold8(count, channels, c, N, w1, w2, a, b);
    }
}

int qov_docker_pairs_pay(void)
{
    static const int pay = __builtin_cpu_supports("avx512f") ? 1 : 0;
    return pay;
}

// qov_docker_reduce8 against L ligands: ligand g's work rows at W + 2 g (2N - 1) octs.
template <int L, typename Rows>
static void reduce8_ligands(int count, int channels, int N, const double *X1, const double *X2, const double *const *B1,
                            const double *const *B2, double *W, double *const *a, double *const *b, Rows rows)
{
    if (N < 1 || N > 32 || count < 1) return;
    const int row = 2 * N - 1;
    const long nv = anlm_dim(N);
    oct_mem *base = reinterpret_cast<oct_mem *>(W);
    for (int c = 0; c < channels; c++) {
        const long off = c * nv;
        const double *b1[L], *b2[L];
        oct_mem *z1[L], *z2[L];
        for (int g = 0; g < L; g++) {
            b1[g] = B1[g] + off, b2[g] = B2[g] + off;
            z1[g] = base + 2 * g * row + (N - 1), z2[g] = base + (2 * g + 1) * row + (N - 1);
        }
        rows(N, X1 + 8 * off, X2 + 8 * off, b1, b2, z1, z2);
        for (int g = 0; g < L; g++)
            if (a && b && a[g] && b[g]) fold8(count, channels, c, N, base + 2 * g * row, base + (2 * g + 1) * row, a[g], b[g]);
    }
}

void qov_docker_reduce8_2(int count, int channels, int N, const double *X1, const double *X2, const double *const *B1,
                          const double *const *B2, double *W, double *const *a, double *const *b)
{
    reduce8_ligands<2>(count, channels, N, X1, X2, B1, B2, W, a, b, cross_rows_x8_2);
}

void qov_docker_reduce8_4(int count, int channels, int N, const double *X1, const double *X2, const double *const *B1,
                          const double *const *B2, double *W, double *const *a, double *const *b)
{
    reduce8_ligands<4>(count, channels, N, X1, X2, B1, B2, W, a, b, cross_rows_x8_4);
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
    if (N < 1 || N > 32 || (slots != 1 && slots != 2 && slots != 4)) return;
    const int row = 2 * N - 1;
    oct_mem *base = reinterpret_cast<oct_mem *>(W), *z1[4], *z2[4];
    for (int g = 0; g < slots; g++) z1[g] = base + 2 * g * row + (N - 1), z2[g] = base + (2 * g + 1) * row + (N - 1);
    if (slots == 4) cross_rows_x8_4d(N, X1, X2, B1, B2, z1, z2);
    else if (slots == 2) cross_rows_x8_2d(N, X1, X2, B1, B2, z1, z2);
    else cross_rows_x8_d(N, X1, X2, B1, B2, z1, z2);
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

#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

namespace {

QOV_VECTOR_CLONES
void best_twist_x8(int N, int n, const oct_mem *w1, const oct_mem *w2, oct *best_value, oct_mask *best_index)
{
    oct x[LANE_TWISTS];
    const volatile double unseen = 0.0;
    const oct zero = splat8(unseen);  // stored by the loop below, not by a call of memset (octave_rows)
    const oct half = splat8(0.5);
    for (int i = 0; i < n; i++) x[i] = zero;
    x[lane_order[0]] = half * (w1[N - 1] + w2[N - 1]);
    for (int m = 1; m < N; m++) {
        const oct a = w1[N - 1 + m] + w1[N - 1 - m], b = w2[N - 1 - m] - w2[N - 1 + m];
        x[lane_order[m]] = half * (a + b);
        x[lane_order[n - m]] = half * (a - b);
    }
    for (int b = 0; b < n; b += 4) {  // the first two stages: four-point transforms
        const oct s01 = x[b] + x[b + 1], d01 = x[b] - x[b + 1];
        const oct s23 = x[b + 2] + x[b + 3], d23 = x[b + 2] - x[b + 3];
        x[b] = s01 + s23;
        x[b + 1] = d01 + d23;
        x[b + 2] = s01 - s23;
        x[b + 3] = d01 - d23;
    }
    for (int h = 4; h < n; h *= 2) {
        const int step = n / h, q = h / 2;
        for (int b = 0; b < n; b += 2 * h) {
            oct *e = x + b, *o = x + b + h;
            oct u = e[0], v = o[0];
            e[0] = u + v;
            o[0] = u - v;
            u = e[q];
            v = o[q];
            e[q] = u + v;
            o[q] = u - v;
            for (int j = 1; j < q; j++) {
                const double c = lane_cos[j * step], s = lane_sin[j * step];
                const int jj = h - j;
                const oct t1 = c * o[j] + s * o[jj];
                const oct t2 = s * o[j] - c * o[jj];
                const oct ej = e[j], ejj = e[jj];
                e[j] = ej + t1;
                o[j] = ej - t1;
                e[jj] = ejj + t2;
                o[jj] = ejj - t2;
            }
        }
    }
    oct value = x[0];
    oct_mask index = {};
    for (int t = 1; t < n; t++) {
        const oct_mask lower = x[t] < value;
        value = lower ? x[t] : value;
        index = lower ? oct_mask{} + t : index;
    }
    *best_value = value;
    *best_index = index;
}

}  // namespace

#pragma GCC pop_options

void qov_twist_best8(int count, int N, int n, const double *W, int *index, double *value)
{
    if (lane_n != n || count < 1) return;
    const oct_mem *w1 = reinterpret_cast<const oct_mem *>(W), *w2 = w1 + (2 * N - 1);
    oct v;
    oct_mask k;
    best_twist_x8(N, n, w1, w2, &v, &k);
    for (int r = 0; r < count && r < 8; r++) {
        index[r] = (int)k[r];
        value[r] = v[r];
    }
}

void qov_matcher_reduce(int N, const double *A, const double *B, double *W1, double *W2, double *a, double *b)
{
    if (N < 1 || N > 32) return;
    for (int i = 0; i < 2 * N - 1; i++) W1[i] = W2[i] = 0.0;
    single_rows(N, A, B, W1, W2);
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
