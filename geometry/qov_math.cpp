// Dense matrices on column-major arrays: products, Gauss-Jordan inverse,
// weighted least squares, and symmetric eigen solvers (Householder
// tridiagonalisation with implicit-shift QL, and cyclic Jacobi).
// State: the eigen tolerance mat_eigen_tol;
// working arrays come from the guarded heap for the duration of a call.
#include "geometry/qov_math.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// Most routines here are plain loops over column-major storage; the solvers build on them. Least
// squares forms the normal equations, inverts them with the Gauss-Jordan routine and multiplies by
// the right-hand side. The QL path runs in a fixed order: mat_tridiag reduces the matrix and
// leaves its transformation in place, then tridiag_eigen turns that transformation into
// eigenvectors while it diagonalises. The Jacobi path rotates the full matrix directly, using only
// its upper triangle. Both paths read this tolerance at each convergence test, so a changed value
// takes effect from the next test.
double mat_eigen_tol = 1e-16;

// The stride n is taken from the scope of use, not from an argument, so a function using M must
// have its matrix order in a variable called n.
#define M(A, i, j) (A)[(i) + (j) * n]

// ---- Products and small vector operations ----------------------------------

double row_x_col(int n, const double *a, const double *b) {
    double s = 0.0;
    for (int i = 0; i < n; i++) s += a[i] * b[i];
    return s;
}

// Outer product: P(i, j) = a[i] b[j], so column j of P is a scaled by b[j].
void col_x_row(int n, const double *a, const double *b, double *P) {
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) M(P, i, j) = a[i] * b[j];
}

// Column j of P is built as a sum of the columns of A weighted by B(k, j), which keeps the inner
// loop on contiguous memory. P is cleared before it is summed, so sharing storage with A or B
// would destroy operands still needed.
void mat_x_mat(int n, const double *A, const double *B, double *P) {
    for (int j = 0; j < n; j++) {
        double *pj = P + j * n;
        for (int i = 0; i < n; i++) pj[i] = 0.0;
        for (int k = 0; k < n; k++) {
            double b = M(B, k, j);
            const double *ak = A + k * n;
            for (int i = 0; i < n; i++) pj[i] += ak[i] * b;
        }
    }
}

// The same product; for large n the rows of A are first made contiguous.
void mat_x_mat2(int n, const double *A, const double *B, double *P) {
    if (n < 51) {
        mat_x_mat(n, A, B, P);
        return;
    }
    // This buffer only buys speed, so a refused allocation falls back to the plain product and the
    // caller still gets a result.
    double *At = static_cast<double *>(std::malloc(sizeof(double) * n * n));
    if (!At) {
        mat_x_mat(n, A, B, P);
        return;
    }
    mat_transpose(n, A, At);
    // Column i of At is row i of A, so each element becomes a dot product of two contiguous runs.
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) M(P, i, j) = row_x_col(n, At + i * n, B + j * n);
    std::free(At);
}

// Accumulates column by column; y is zeroed before x is read, so the two must be separate arrays.
void mat_x_col(int n, const double *A, const double *x, double *y) {
    for (int i = 0; i < n; i++) y[i] = 0.0;
    for (int j = 0; j < n; j++) {
        const double *aj = A + j * n;
        for (int i = 0; i < n; i++) y[i] += aj[i] * x[j];
    }
}

void mat_ident(int n, double *A) {
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) M(A, i, j) = i == j ? 1.0 : 0.0;
}

void mat_transpose(int n, const double *A, double *B) {
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) M(B, j, i) = M(A, i, j);
}

double mat_trace(int n, const double *A) {
    double s = 0.0;
    for (int i = 0; i < n; i++) s += M(A, i, i);
    return s;
}

double vec_mag(int n, const double *v) { return n < 1 ? 0.0 : std::sqrt(row_x_col(n, v, v)); }

int vec_copy(int n, const double *a, double *b) {
    for (int i = 0; i < n; i++) b[i] = a[i];
    return n;
}

void vec_m_vec(int n, const double *a, const double *b, double *c) {
    for (int i = 0; i < n; i++) c[i] = a[i] - b[i];
}

void vec_p_vec(int n, const double *a, const double *b, double *c) {
    for (int i = 0; i < n; i++) c[i] = a[i] + b[i];
}

void val_x_vec(int n, const double *a, double *b, double s) {
    for (int i = 0; i < n; i++) b[i] = a[i] * s;
}

// ---- Inverse and least squares ---------------------------------------------

// The unused row with the largest non-zero |diagonal|, the lowest index on
// ties; -1 when none is left.
static int pick_pivot(int n, const double *A, const unsigned char *used) {
    int p = -1;
    double best = 0.0;
    for (int i = 0; i < n; i++) {
        // The comparison starts from 0 and is strict, so zero and NaN diagonals are never chosen,
        // and equal candidates keep the lower index.
        double a = std::fabs(M(A, i, i));
        if (!used[i] && a > best) {
            best = a;
            p = i;
        }
    }
    return p;
}

// Pivots stay on the diagonal, so no permutation has to be undone. For rows (2, 1) and (1, 4), the
// pivot 4 goes first and turns row 0 into (1.75, 0) with B row 0 (1, -0.25). The pivot 1.75 then
// clears row 1, and the final scaling gives B rows (0.571, -0.143) and (-0.143, 0.286).
int mat_inverse(int n, double *A, double *B) {
    if (n < 1) return 0;
    unsigned char *used = static_cast<unsigned char *>(qov_vm_get_0(n));
    if (!used) return -1;
    mat_ident(n, B);
    for (int step = 0; step < n; step++) {
        int p = pick_pivot(n, A, used);
        if (p < 0) {
            qov_err("Cannot invert a %d x %d matrix: no non-zero pivot left (singular matrix)\n", n, n);
            std::memset(B, 0, sizeof(double) * n * n);
            qov_vm_free(used);
            return -1;
        }
        used[p] = 1;
        double app = M(A, p, p);
        for (int r = 0; r < n; r++) {
            if (r == p) continue;
            // The factor must be computed before the row loop, because that loop overwrites A(r,
            // p). Rows above and below the pivot are both cleared, so no back substitution
            // follows.
            double f = M(A, r, p) / app;
            if (f == 0.0) continue;
            for (int c = 0; c < n; c++) {
                M(A, r, c) -= f * M(A, p, c);
                M(B, r, c) -= f * M(B, p, c);
            }
        }
    }
    // Scaling waits until the end: a used pivot row has cleared its column elsewhere, so later
    // steps leave its diagonal essentially unchanged.
    for (int i = 0; i < n; i++) {
        double f = 1.0 / M(A, i, i);
        for (int c = 0; c < n; c++) {
            M(A, i, c) *= f;
            M(B, i, c) *= f;
        }
    }
    qov_vm_free(used);
    return 0;
}

int mat_lsq(int nobs, int npar, const double *y, const double *A, const double *w, double *x) {
    return hmat_lsq(nobs, npar, y, A, w, x);
}

// Accumulates N = A^T W A and r = A^T W y one observation at a time, so A is never copied. Without
// observations N stays zero and the inversion reports failure. With npar < 1 it returns 0 and
// leaves x untouched.
int hmat_lsq(int nobs, int npar, const double *y, const double *A, const double *w, double *x) {
    if (npar < 1) return 0;
    // Gives the M macro its stride; observation k of A is still addressed directly as k * n.
    const int n = npar;
    double *N = static_cast<double *>(qov_vm_get_0(sizeof(double) * n * n));
    double *Ni = static_cast<double *>(qov_vm_get_0(sizeof(double) * n * n));
    double *r = static_cast<double *>(qov_vm_get_0(sizeof(double) * n));
    double *sol = static_cast<double *>(qov_vm_get_0(sizeof(double) * n));
    int status = -1;
    if (N && Ni && r && sol) {
        for (int k = 0; k < nobs; k++) {
            const double *ak = A + k * n;
            for (int j = 0; j < n; j++) {
                // The sums are added straight into the work arrays, which therefore have to arrive
                // zeroed.
                r[j] += ak[j] * y[k] * w[k];
                for (int i = 0; i < n; i++) M(N, i, j) += w[k] * ak[i] * ak[j];
            }
        }
        status = hmat_inverse(n, N, Ni);
        // hmat_inverse has consumed N by now, so only Ni is usable. On failure this step is
        // skipped and sol keeps its zeros, which are then copied to x.
        if (status == 0) hmat_x_col(n, Ni, r, sol);
    }
    for (int i = 0; i < n; i++) x[i] = sol ? sol[i] : 0.0;
    if (N) qov_vm_free(N);
    if (Ni) qov_vm_free(Ni);
    if (r) qov_vm_free(r);
    if (sol) qov_vm_free(sol);
    return status;
}

// ---- Eigen solvers ---------------------------------------------------------

void mat_eigen_ql(int n, const double *A, double *V, double *d) {
    if (n < 1) return;
    double *e = static_cast<double *>(qov_vm_get(sizeof(double) * n));
    if (!e) return;
    vec_copy(n * n, A, V);
    mat_tridiag(n, V, d, e);
    tridiag_eigen(n, V, d, e);
    qov_vm_free(e);
}

// The in-place form: A itself ends up holding the eigenvectors, so the caller loses the matrix.
void mat_eigen_qlip(int n, double *A, double *d) {
    if (n < 1) return;
    double *e = static_cast<double *>(qov_vm_get(sizeof(double) * n));
    if (!e) return;
    mat_tridiag(n, A, d, e);
    tridiag_eigen(n, A, d, e);
    qov_vm_free(e);
}

// One Householder reflection: annihilates row i left of the subdiagonal.
static double householder_row(int n, double *A, double *e, int i) {
    int l = i - 1;
    double scale = 0.0, h = 0.0;
    // Dividing the row by its absolute sum keeps the squares below from overflowing or
    // underflowing. A zero sum means there is nothing to annihilate, and the returned 0 tells
    // mat_tridiag that no reflection was made.
    for (int k = 0; k <= l; k++) scale += std::fabs(M(A, i, k));
    if (scale == 0.0) {
        e[i] = M(A, i, l);
        return 0.0;
    }
    for (int k = 0; k <= l; k++) {
        M(A, i, k) /= scale;
        h += M(A, i, k) * M(A, i, k);
    }
    double f = M(A, i, l);
    // g takes the sign opposite to f, so f - g adds magnitudes and cannot cancel. For the row (3,
    // 4): scale 7, f = 4/7, g = -5/7, giving e[i] = -5, minus the row's length, and a reflection
    // vector (3/7, 9/7).
    double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
    e[i] = scale * g;
    h -= f * g;
    M(A, i, l) = f - g;
    f = 0.0;
    for (int j = 0; j <= l; j++) {
        // Column i keeps the vector divided by h for the accumulation in mat_tridiag. The sums
        // that follow read only the lower triangle, switching from A(j, k) to A(k, j) beyond the
        // diagonal.
        M(A, j, i) = M(A, i, j) / h;
        g = 0.0;
        for (int k = 0; k <= j; k++) g += M(A, j, k) * M(A, i, k);
        for (int k = j + 1; k <= l; k++) g += M(A, k, j) * M(A, i, k);
        e[j] = g / h;
        f += e[j] * M(A, i, j);
    }
    double hh = f / (h + h);
    for (int j = 0; j <= l; j++) {
        f = M(A, i, j);
        // e[j] must be corrected before the inner loop, which uses e[k] up to k = j. Together they
        // subtract the symmetric rank-two update from the lower triangle.
        e[j] = g = e[j] - hh * f;
        for (int k = 0; k <= j; k++) M(A, j, k) -= f * e[k] + g * M(A, i, k);
    }
    return h;
}

// On return d holds the diagonal, e[i] couples i - 1 and i with e[0] = 0, and A holds the
// accumulated orthogonal transformation. Rows are reduced from the last upwards, so each
// reflection touches only the leading block still to be reduced.
void mat_tridiag(int n, double *A, double *d, double *e) {
    if (n < 1) return;
    for (int i = n - 1; i > 0; i--) {
        if (i - 1 > 0) {
            // Until the accumulation below, d[i] carries the reflection's h as a flag; zero means
            // row i needs no transformation applied.
            d[i] = householder_row(n, A, e, i);
        } else {
            e[i] = M(A, i, 0);
            d[i] = 0.0;
        }
    }
    d[0] = 0.0;
    e[0] = 0.0;
    // Accumulate the transformations.
    for (int i = 0; i < n; i++) {
        if (i > 0 && d[i] != 0.0) {
            // The leading i x i block already holds the product of the smaller reflections; this
            // applies reflection i to it, using the vector in row i and its scaled copy in column
            // i.
            for (int j = 0; j < i; j++) {
                double g = 0.0;
                for (int k = 0; k < i; k++) g += M(A, i, k) * M(A, k, j);
                for (int k = 0; k < i; k++) M(A, k, j) -= g * M(A, k, i);
            }
        }
        // The true diagonal can replace the flag only now that reflection i has been applied. Row
        // and column i then become those of the identity, ready for the next larger block.
        d[i] = M(A, i, i);
        M(A, i, i) = 1.0;
        for (int j = 0; j < i; j++) M(A, j, i) = M(A, i, j) = 0.0;
    }
}

// Whether the subdiagonal element e is negligible beside its two diagonal
// neighbours. The test is relative (mat_eigen_tol times their size), so that
// matrices of every scale converge to working precision: an absolute bound
// stops too early for small matrices and never for large ones.
static int negligible(double e, double d1, double d2) {
    // With neighbours 1 and 3 and the default tolerance, e counts as zero up to 4e-16. The test
    // includes equality, so a zero e passes even between zero diagonals.
    return std::fabs(e) <= mat_eigen_tol * (std::fabs(d1) + std::fabs(d2));
}

// Z must enter holding the transformation from mat_tridiag; the identity would give eigenvectors
// of the tridiagonal matrix itself. For d = (2, 2) with coupling 1, the shift makes g = 1, the
// single rotation has s = c = 0.707 and p = 1, and d becomes (1, 3) with the coupling gone.
void tridiag_eigen(int n, double *Z, double *d, double *e) {
    if (n < 1) return;
    // Moves the couplings down one place, so that from here on e[i] joins i and i + 1.
    for (int i = 0; i + 1 < n; i++) e[i] = e[i + 1];
    e[n - 1] = 0.0;
    for (int l = 0; l < n; l++) {
        // The cap bounds the work per eigenvalue even when NaN keeps the test from passing;
        // reaching it moves on to the next l without a message.
        for (int iter = 0; iter < 20; iter++) {
            if (l == n - 1 || negligible(e[l], d[l], d[l + 1])) break;
            // m ends the unreduced block starting at l: the first later index whose coupling is
            // negligible, or the last row. The sweep then works on that block alone.
            int m = n - 1;
            for (int k = l + 1; k <= n - 2; k++)
                if (negligible(e[k], d[k], d[k + 1])) {
                    m = k;
                    break;
                }
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = std::sqrt(g * g + 1.0);
            // The denominator takes the sign of g, so its two terms reinforce each other and it
            // cannot be zero. The shift comes from the leading 2 x 2 block.
            g = d[m] - d[l] + e[l] / (g >= 0.0 ? g + r : g - r);
            double s = 1.0, c = 1.0, p = 0.0;
            bool underflow = false;
            for (int i = m - 1; i >= l; i--) {
                double f = s * e[i];
                double b = c * e[i];
                r = std::hypot(f, g);
                e[i + 1] = r;
                if (r == 0.0) {
                    // Both terms vanished: the rotation is undefined; deflate here.
                    d[i + 1] -= p;
                    e[m] = 0.0;
                    underflow = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                // The same rotation is applied to columns i and i + 1 of Z, keeping each column
                // paired with its entry in d.
                for (int k = 0; k < n; k++) {
                    f = M(Z, k, i + 1);
                    M(Z, k, i + 1) = s * M(Z, k, i) + c * f;
                    M(Z, k, i) = c * M(Z, k, i) - s * f;
                }
            }
            // The final updates assume a completed chase, so an interrupted one skips them and
            // restarts on the smaller block, using up one of the 20 passes.
            if (underflow) continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0;
        }
    }
}

// With tau = s / (1 + c), this equals g' = c g - s h and h' = s g + c h, written as small
// corrections to the old values to limit rounding.
void j_rotn(int n, double *A, int i, int j, int k, int l, double s, double tau) {
    double g = M(A, i, j), h = M(A, k, l);
    M(A, i, j) = g - s * (h + g * tau);
    M(A, k, l) = h + s * (g - h * tau);
}

// One Jacobi rotation annihilating A(p, q) (p < q) in the upper triangle.
static void jacobi_rotate(int n, double *A, double *V, double *d, double *z, int p, int q) {
    double apq = M(A, p, q);
    if (apq == 0.0) return;
    double theta = (d[q] - d[p]) / (2.0 * apq);
    // Picks the smaller root for the tangent, so |t| <= 1 and the angle is at most 45 degrees.
    // With diagonals 2 and 2 and apq = 1, theta = 0, t = 1 and h = 1, so the diagonals become 1
    // and 3.
    double t = theta >= 0.0 ? 1.0 / (theta + std::sqrt(theta * theta + 1.0))
                            : -1.0 / (std::sqrt(theta * theta + 1.0) - theta);
    double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c, tau = s / (1.0 + c), h = t * apq;
    z[p] -= h;
    z[q] += h;
    d[p] -= h;
    d[q] += h;
    M(A, p, q) = 0.0;
    // The three ranges of j swap indices as they pass p and q, so that the elements touched stay
    // above the diagonal.
    for (int j = 0; j < p; j++) j_rotn(n, A, j, p, j, q, s, tau);
    for (int j = p + 1; j < q; j++) j_rotn(n, A, p, j, j, q, s, tau);
    for (int j = q + 1; j < n; j++) j_rotn(n, A, p, j, q, j, s, tau);
    for (int j = 0; j < n; j++) j_rotn(n, V, j, p, j, q, s, tau);
}

// The diagonal is tracked in d and rotations write only above it in A, so the diagonal and lower
// triangle survive to rebuild the upper one. This relies on A being symmetric on entry.
void mat_eigen_jr(int n, double *A, double *V, double *d) {
    if (n < 1) return;
    double *b = static_cast<double *>(qov_vm_get_0(sizeof(double) * n));
    double *z = static_cast<double *>(qov_vm_get_0(sizeof(double) * n));
    if (!b || !z) {
        if (b) qov_vm_free(b);
        if (z) qov_vm_free(z);
        return;
    }
    mat_ident(n, V);
    for (int i = 0; i < n; i++) b[i] = d[i] = M(A, i, i);
    // At most 3 n sweeps are made; running out ends the loop silently with the values reached so
    // far.
    for (int sweep = 0; sweep < 3 * n; sweep++) {
        // Converged when the off-diagonal sum is negligible beside the diagonal
        // (relative, as in the QL solver).
        double off = 0.0, diag = 0.0;
        for (int q = 1; q < n; q++)
            for (int p = 0; p < q; p++) off += std::fabs(M(A, p, q));
        for (int i = 0; i < n; i++) diag += std::fabs(d[i]);
        if (off == 0.0 || off <= mat_eigen_tol * diag) break;
        for (int p = 0; p < n - 1; p++)
            for (int q = p + 1; q < n; q++) jacobi_rotate(n, A, V, d, z, p, q);
        // Rebuilds d from the value at the start of the sweep plus the summed corrections, so the
        // rounding of many separate updates does not build up. z must be cleared for the next
        // sweep.
        for (int i = 0; i < n; i++) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0;
        }
    }
    // Copies the untouched lower triangle over the rotated upper one, which restores A.
    for (int q = 1; q < n; q++)
        for (int p = 0; p < q; p++) M(A, p, q) = M(A, q, p);
    qov_vm_free(b);
    qov_vm_free(z);
}

// ---- Printing --------------------------------------------------------------

void mat_print(int n, const double *A, const char *name) {
    qov_msg("%s = \n", name);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) qov_msg("%14.6e  ", M(A, i, j));
        qov_msg("\n");
    }
}

void vec_print(int n, const double *v, const char *name) {
    qov_msg("%s = \n", name);
    for (int i = 0; i < n; i++) qov_msg("%lf  ", v[i]);
    qov_msg("\n");
}

// ---- Working-precision twins -----------------------------------------------

double hrow_x_col(int n, const double *a, const double *b) { return row_x_col(n, a, b); }
void hcol_x_row(int n, const double *a, const double *b, double *P) { col_x_row(n, a, b, P); }
void hmat_x_mat(int n, const double *A, const double *B, double *P) { mat_x_mat(n, A, B, P); }
void hmat_x_col(int n, const double *A, const double *x, double *y) { mat_x_col(n, A, x, y); }
void hmat_ident(int n, double *A) { mat_ident(n, A); }
void hmat_transpose(int n, const double *A, double *B) { mat_transpose(n, A, B); }
double hmat_trace(int n, const double *A) { return mat_trace(n, A); }
// Overwrites A just as mat_inverse does; hmat_lsq therefore passes its own normal matrix.
int hmat_inverse(int n, double *A, double *B) { return mat_inverse(n, A, B); }
