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

#include "docking/qov_vid.h"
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
// The blocks of one (n, l) are 2l + 1 contiguous entries; w1 and w2 point at m = 0 of the work rows.
// Both work rows are filled in one pass, the reversed partner B[-m] read from the mirrored index.

namespace {

inline void fold(int N, const double *w1, const double *w2, double *a, double *b)
{
    a[0] = w1[0];
    b[0] = w2[0];
    for (int m = 1; m < N; m++) {
        a[m] = w1[m] + w1[-m];
        b[m] = w2[-m] - w2[m];
    }
}

inline void zero_rows(int N, double *W1, double *W2)
{
    for (int i = 0; i < 2 * N - 1; i++) W1[i] = W2[i] = 0.0;
}

// One (n, l) block of the cross reduction: the entries run from m = -l (offset 0) to m = l.
inline void cross_block(int l, const double *__restrict a1, const double *__restrict a2, const double *__restrict b1,
                        const double *__restrict b2, double *__restrict w1, double *__restrict w2)
{
    const int width = 2 * l + 1;
    for (int j = 0; j < width; j++) {
        const int r = width - 1 - j;  // the partner -m of m = j - l
        w1[j] += a2[j] * b1[j] + a1[j] * b2[j];
        w2[j] += a2[j] * b1[r] + a1[j] * b2[r];
    }
}

inline void single_block(int l, const double *__restrict a, const double *__restrict b, double *__restrict w1,
                         double *__restrict w2)
{
    const int width = 2 * l + 1;
    for (int j = 0; j < width; j++) {
        const int r = width - 1 - j;
        w1[j] += a[j] * b[j];
        w2[j] += a[j] * b[r];
    }
}

}  // namespace

void qov_basic_reduce(int N, const double *A1, const double *A2, const double *B1, const double *B2, double *W1,
                      double *W2, double *a, double *b)
{
    if (N < 1) return;
    zero_rows(N, W1, W2);
    double *w1 = W1 + (N - 1), *w2 = W2 + (N - 1);  // m = 0
    int base = 0;
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) {
            cross_block(l, A1 + base, A2 + base, B1 + base, B2 + base, w1 - l, w2 - l);
            base += 2 * l + 1;
        }
    fold(N, w1, w2, a, b);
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

void qov_matcher_reduce(int N, const double *A, const double *B, double *W1, double *W2, double *a, double *b)
{
    if (N < 1) return;
    zero_rows(N, W1, W2);
    double *w1 = W1 + (N - 1), *w2 = W2 + (N - 1);
    int base = 0;
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) {
            single_block(l, A + base, B + base, w1 - l, w2 - l);
            base += 2 * l + 1;
        }
    fold(N, w1, w2, a, b);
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
