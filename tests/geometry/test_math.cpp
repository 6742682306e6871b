// Dense matrices: products, inverse, least squares and the eigen solvers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/qov_math.h"
#include "tests/common/message_capture.h"

namespace {

using Mat = std::vector<double>;

// Gives the largest element magnitude, which the eigen tests use to turn their error bounds into
// relative ones. An empty matrix gives 0.
double max_abs(const Mat &a) {
    double m = 0.0;
    for (double x : a) m = std::fmax(m, std::fabs(x));
    return m;
}

// A random orthogonal matrix from Gram-Schmidt on random columns.
Mat random_orthogonal(int n, std::mt19937 &rng) {
    std::normal_distribution<double> g;
    Mat Q(n * n);
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) Q[i + j * n] = g(rng);
        // The second pass removes what rounding leaves of the earlier directions, which matters
        // when a random column lies almost in their span. Without it the loss of orthogonality
        // would show up as an apparent solver error.
        for (int pass = 0; pass < 2; pass++)
            for (int k = 0; k < j; k++) {
                // Earlier columns already have unit length, so the dot product is the projection
                // itself and needs no division.
                double dot = 0.0;
                for (int i = 0; i < n; i++) dot += Q[i + j * n] * Q[i + k * n];
                for (int i = 0; i < n; i++) Q[i + j * n] -= dot * Q[i + k * n];
            }
        double norm = 0.0;
        for (int i = 0; i < n; i++) norm += Q[i + j * n] * Q[i + j * n];
        for (int i = 0; i < n; i++) Q[i + j * n] /= std::sqrt(norm);
    }
    return Q;
}

// Q diag(lambda) Q^T, computed with plain loops.
Mat symmetric_from(const Mat &Q, const std::vector<double> &lambda) {
    // Column k of Q becomes the eigenvector of lambda[k]. The order of the matrix is taken from
    // the number of eigenvalues, so Q must have the same order.
    int n = static_cast<int>(lambda.size());
    Mat A(n * n, 0.0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) A[i + j * n] += Q[i + k * n] * lambda[k] * Q[j + k * n];
    // Elements (i, j) and (j, i) multiply the same factors in a different order and may differ in
    // the last bit. Copying one triangle over the other removes that difference.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) A[j + i * n] = A[i + j * n];  // exactly symmetric
    return A;
}

// max |V diag(d) V^T - A| and max |V^T V - I|.
void eigen_residuals(int n, const Mat &A, const Mat &V, const std::vector<double> &d, double *rec, double *orth) {
    *rec = *orth = 0.0;
    // The check pairs d[k] with column k of V, so a solver may return its eigenpairs in any order
    // and with either sign, but values and vectors must be permuted together.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double s = 0.0, o = 0.0;
            for (int k = 0; k < n; k++) {
                s += V[i + k * n] * d[k] * V[j + k * n];
                o += V[k + i * n] * V[k + j * n];
            }
            *rec = std::fmax(*rec, std::fabs(s - A[i + j * n]));
            *orth = std::fmax(*orth, std::fabs(o - (i == j ? 1.0 : 0.0)));
        }
}

}  // namespace

TEST(Matrix, ProductsFollowColumnMajorIndexing) {
    // A = [1 3; 2 4] (column-major {1, 2, 3, 4}), B = [5 7; 6 8].
    double A[4] = {1, 2, 3, 4}, B[4] = {5, 6, 7, 8}, P[4], I[4], Q[4];
    mat_x_mat(2, A, B, P);
    EXPECT_EQ(P[0], 1 * 5 + 3 * 6);  // (0, 0)
    EXPECT_EQ(P[1], 2 * 5 + 4 * 6);  // (1, 0)
    EXPECT_EQ(P[2], 1 * 7 + 3 * 8);  // (0, 1)
    EXPECT_EQ(P[3], 2 * 7 + 4 * 8);  // (1, 1)
    mat_ident(2, I);
    mat_x_mat(2, A, I, Q);
    for (int k = 0; k < 4; k++) EXPECT_EQ(Q[k], A[k]);
    double x[2] = {1, -1}, y[2];
    mat_x_col(2, A, x, y);
    // Row 0 is (1, 3) and row 1 is (2, 4), so multiplying by (1, -1) gives 1 - 3 and 2 - 4, both
    // -2.
    EXPECT_EQ(y[0], -2.0);
    EXPECT_EQ(y[1], -2.0);
    mat_transpose(2, A, Q);
    EXPECT_EQ(Q[1], 3.0);
    // A column times a row is a full matrix with element x[i] * B[j]. Only the first two values of
    // B are read as the row.
    col_x_row(2, x, B, Q);
    EXPECT_EQ(Q[2], 1.0 * 6.0);  // (0, 1) = x0 b1
    EXPECT_EQ(mat_trace(2, A), 5.0);
    // Only the first two elements of each array take part: 1*5 + 2*6 = 17. A length of zero gives
    // an empty sum.
    EXPECT_EQ(row_x_col(2, A, B), 17.0);
    EXPECT_EQ(row_x_col(0, A, B), 0.0);
    EXPECT_EQ(vec_mag(0, A), 0.0);
    EXPECT_EQ(vec_mag(2, A), std::sqrt(5.0));
    double c[2];
    vec_m_vec(2, A, B, c);
    EXPECT_EQ(c[1], -4.0);
    vec_p_vec(2, A, B, c);
    EXPECT_EQ(c[1], 8.0);
    val_x_vec(2, A, c, 3.0);
    EXPECT_EQ(c[1], 6.0);
    // The return value is the number of elements copied.
    EXPECT_EQ(vec_copy(2, B, c), 2);
    EXPECT_EQ(c[0], 5.0);
}

TEST(Matrix, LargeProductMatchesPlainProduct) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 60;
    Mat A(n * n), B(n * n), P(n * n), P2(n * n);
    for (int k = 0; k < n * n; k++) {
        A[k] = u(rng);
        B[k] = u(rng);
    }
    mat_x_mat(n, A.data(), B.data(), P.data());
    mat_x_mat2(n, A.data(), B.data(), P2.data());
    // The two routines may add the products in a different order, so they are compared with a
    // small tolerance rather than for equality.
    for (int k = 0; k < n * n; k++) EXPECT_NEAR(P[k], P2[k], 1e-13);
    // One element is also summed directly, so that an error shared by both routines would not go
    // unnoticed. Row 7 and column 11 differ, which exposes a transposed result.
    double s = 0.0;
    for (int q = 0; q < n; q++) s += A[7 + q * n] * B[q + 11 * n];
    EXPECT_NEAR(P[7 + 11 * n], s, 1e-13);
}

TEST(Matrix, InverseOfDiagonalSpdAndRandomMatrices) {
    // The diagonal holds powers of two, so the reciprocals are exact and can be tested for
    // equality. The negative entry shows that positive definiteness is not required.
    double D[9] = {2, 0, 0, 0, 4, 0, 0, 0, -8}, Di[9];
    ASSERT_EQ(mat_inverse(3, D, Di), 0);
    EXPECT_EQ(Di[0], 0.5);
    EXPECT_EQ(Di[4], 0.25);
    EXPECT_EQ(Di[8], -0.125);

    // [[4,1,0],[1,3,1],[0,1,2]] has the inverse [[5,-2,1],[-2,8,-4],[1,-4,11]] / 18.
    double S[9] = {4, 1, 0, 1, 3, 1, 0, 1, 2}, Si[9];
    // The determinant is 4 * (3*2 - 1*1) - 1 * (1*2 - 0*1) = 18, the common divisor of these
    // entries.
    const double want[9] = {5, -2, 1, -2, 8, -4, 1, -4, 11};
    ASSERT_EQ(mat_inverse(3, S, Si), 0);
    for (int k = 0; k < 9; k++) {
        EXPECT_NEAR(Si[k], want[k] / 18.0, 1e-15);
        EXPECT_NEAR(S[k], k % 4 == 0 ? 1.0 : 0.0, 1e-15);  // the input ends as the identity
    }

    // A random well-conditioned SPD matrix of order 32, as the radial overlaps.
    std::mt19937 rng(2);
    const int n = 32;
    std::vector<double> lambda(n);
    for (int k = 0; k < n; k++) lambda[k] = 1.0 + k;
    // The inversion destroys its input, so it works on the copy Ac, while A is kept for the
    // product check. Eigenvalues 1 to 32 bound the condition number at 32, which makes the 1e-12
    // tolerance reachable.
    Mat A = symmetric_from(random_orthogonal(n, rng), lambda), Ac = A, Ai(n * n), P(n * n);
    ASSERT_EQ(mat_inverse(n, Ac.data(), Ai.data()), 0);
    mat_x_mat(n, A.data(), Ai.data(), P.data());
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) EXPECT_NEAR(P[i + j * n], i == j ? 1.0 : 0.0, 1e-12);
}

TEST(Matrix, SingularInverseIsRefused) {
    // The capture has to exist before the failing call in order to receive its message.
    MessageCapture cap;
    // Filling the output with 9 beforehand proves that the refused call writes zeros itself.
    double Z[4] = {0, 0, 0, 0}, Zi[4] = {9, 9, 9, 9};
    EXPECT_EQ(mat_inverse(2, Z, Zi), -1);
    EXPECT_NE(cap.str().find("*Error* Cannot invert a 2 x 2 matrix"), std::string::npos) << cap.str();
    for (double v : Zi) EXPECT_EQ(v, 0.0);
    // The second triple is twice the first, so elimination starts normally and only then runs out
    // of pivots. The result is required to be finite, not zero.
    double R[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1}, Ri[9];  // rank 2
    EXPECT_EQ(mat_inverse(3, R, Ri), -1);
    for (double v : Ri) EXPECT_TRUE(std::isfinite(v));
}

TEST(LeastSquares, ExactSystemsAndWeightedLineFit) {
    // Square system: three observations, three parameters.
    const double A3[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};  // rows of the design, one per observation
    const double xs[3] = {1.5, -2, 0.25};
    double y3[3], w3[3] = {1, 1, 1}, x3[3];
    // The observations are generated from xs without noise, so the fit has to return xs itself.
    // The design is read row by row here, unlike the column-major matrices of the other routines.
    for (int k = 0; k < 3; k++) y3[k] = A3[3 * k] * xs[0] + A3[3 * k + 1] * xs[1] + A3[3 * k + 2] * xs[2];
    ASSERT_EQ(mat_lsq(3, 3, y3, A3, w3, x3), 0);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(x3[k], xs[k], 1e-13);

    // Weighted straight line y = a + b t: closed form of the weighted normal equations.
    const int m = 7;
    double A[2 * m], y[m], w[m], x[2];
    double S = 0, St = 0, Stt = 0, Sy = 0, Sty = 0;
    for (int k = 0; k < m; k++) {
        double t = k - 2.5;
        A[2 * k] = 1.0;
        A[2 * k + 1] = t;
        // The deviations alternate between -0.2 and 0.3, so no line passes through all points and
        // the answer depends on the weights 1 to 7. Ignoring or squaring the weights would shift
        // the fit.
        y[k] = 2.0 + 3.0 * t + (k % 2 ? 0.3 : -0.2);
        w[k] = 1.0 + k;
        S += w[k];
        St += w[k] * t;
        Stt += w[k] * t * t;
        Sy += w[k] * y[k];
        Sty += w[k] * t * y[k];
    }
    ASSERT_EQ(mat_lsq(m, 2, y, A, w, x), 0);
    // Cramer's rule for the 2 x 2 normal equations, with each weight entering the sums once.
    double det = S * Stt - St * St;
    EXPECT_NEAR(x[0], (Stt * Sy - St * Sty) / det, 1e-12);
    EXPECT_NEAR(x[1], (S * Sty - St * Sy) / det, 1e-12);

    // A design without information about a parameter is refused.
    double Abad[4] = {1, 0, 2, 0}, ybad[2] = {1, 2}, wbad[2] = {1, 1}, xbad[2] = {7, 7};
    EXPECT_EQ(mat_lsq(2, 2, ybad, Abad, wbad, xbad), -1);
    EXPECT_EQ(xbad[0], 0.0);
    EXPECT_EQ(xbad[1], 0.0);
}

TEST(Eigen, DiagonalMatrixGivesItsAxes) {
    const double A[9] = {3, 0, 0, 0, 1, 0, 0, 0, 2};
    double V[9], d[3];
    mat_eigen_ql(3, A, V, d);
    for (int k = 0; k < 3; k++) {
        // The order of the eigenvalues is not prescribed, so the axis is identified from the
        // dominant component of each vector.
        int axis = -1;
        for (int i = 0; i < 3; i++)
            if (std::fabs(V[i + 3 * k]) > 0.5) axis = i;
        ASSERT_GE(axis, 0);
        EXPECT_NEAR(std::fabs(V[axis + 3 * k]), 1.0, 1e-15);
        // In a 3 x 3 matrix the diagonal elements are 4 apart: axis 2 reads A[8] = 2.
        EXPECT_NEAR(d[k], A[axis * 4], 1e-15);
    }
}

TEST(Eigen, RandomSymmetricMatricesAcrossScales) {
    enum Spectrum { RANDOM, REPEATED, ZERO };
    const char *names[] = {"random", "repeated", "zero"};
    struct Case {
        int n;
        Spectrum spectrum;
    } cases[] = {{1, RANDOM}, {2, RANDOM}, {3, RANDOM}, {6, RANDOM}, {32, RANDOM},
                 {3, REPEATED}, {6, REPEATED}, {32, REPEATED}, {4, ZERO}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const Case &c : cases) {
        for (double scale : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
            const int n = c.n;
            std::vector<double> lambda(n);
            // Repeated eigenvalues leave the eigenvectors free within a subspace, so single
            // vectors cannot be compared, only the reconstruction and the orthogonality. The zero
            // spectrum, {0, 0, scale, scale} for n = 4, makes the matrix singular.
            for (int k = 0; k < n; k++) {
                if (c.spectrum == RANDOM)
                    lambda[k] = scale * u(rng);
                else if (c.spectrum == REPEATED)
                    lambda[k] = scale * (k % 3 == 0 ? 2.0 : -1.0);  // eigenvalues 2 and -1, repeated
                else
                    lambda[k] = k < 2 ? 0.0 : scale;
            }
            Mat A = symmetric_from(random_orthogonal(n, rng), lambda);
            Mat Acopy = A, V(n * n), Vj(n * n), Aj = A;
            std::vector<double> d(n), dj(n);
            mat_eigen_ql(n, A.data(), V.data(), d.data());
            EXPECT_EQ(A, Acopy) << "input changed";
            double rec, orth;
            eigen_residuals(n, A, V, d, &rec, &orth);
            // The tiny floor keeps the bound above zero, since a strict comparison with 0 would
            // fail even for a perfect result.
            double size = std::fmax(max_abs(A), scale * 1e-300);
            EXPECT_LT(rec, 1e-10 * size) << names[c.spectrum] << " n=" << n << " scale=" << scale;
            EXPECT_LT(orth, 1e-10) << names[c.spectrum] << " n=" << n << " scale=" << scale;
            // The eigenvalues are those the matrix was built from.
            std::vector<double> ds = d, ls = lambda;
            // Both lists are sorted because the solver's order need not match the order in which
            // the eigenvalues were chosen.
            std::sort(ds.begin(), ds.end());
            std::sort(ls.begin(), ls.end());
            for (int k = 0; k < n; k++) EXPECT_NEAR(ds[k], ls[k], 1e-10 * scale);

            mat_eigen_jr(n, Aj.data(), Vj.data(), dj.data());
            // The Jacobi solver gets a writable matrix, so this demands that anything it alters
            // while working is restored exactly.
            EXPECT_EQ(Aj, Acopy) << "Jacobi left the input changed";
            eigen_residuals(n, A, Vj, dj, &rec, &orth);
            EXPECT_LT(rec, 1e-10 * size) << "Jacobi " << names[c.spectrum] << " n=" << n << " scale=" << scale;
            EXPECT_LT(orth, 1e-10);
        }
    }
}

TEST(Eigen, NearlyDiagonalAndGradedMatricesAtAnyScale) {
    // Off-diagonal elements far below the diagonal ones, or a matrix whose
    // rows fall by decades: the convergence test must follow the matrix's
    // own scale (an absolute bound deflates tiny matrices too early).
    enum Shape { NEARLY_DIAGONAL, TRIDIAGONAL, GRADED };
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (Shape shape : {NEARLY_DIAGONAL, TRIDIAGONAL, GRADED})
        for (int n : {3, 6, 32})
            for (double scale : {1e-8, 1e-6, 1.0, 1e6, 1e8}) {
                Mat A(n * n);
                for (int i = 0; i < n; i++)
                    for (int j = 0; j <= i; j++) {
                        // The draw is made before the shape is applied, so each shape consumes the
                        // same number of random values, including for elements that are then set
                        // to zero.
                        double v = u(rng);
                        if (shape == NEARLY_DIAGONAL && i != j) v *= 1e-9;
                        if (shape == TRIDIAGONAL && i - j > 1) v = 0.0;
                        // The exponent wraps after eight decades: element (3, 2) is scaled by
                        // 1e-5, but (5, 3) has 8 % 8 = 0 and keeps full size. Large and small
                        // elements are thus mixed in the order 32 case.
                        if (shape == GRADED) v *= std::pow(10.0, -((i + j) % 8));
                        A[i + j * n] = A[j + i * n] = scale * v;
                    }
                Mat V(n * n), Aj = A, Vj(n * n);
                std::vector<double> d(n), dj(n);
                mat_eigen_ql(n, A.data(), V.data(), d.data());
                double rec, orth;
                eigen_residuals(n, A, V, d, &rec, &orth);
                // The bound scales with the largest element, so at a scale of 1e-8 it is around
                // 1e-21. An absolute bound would accept almost anything there.
                EXPECT_LT(rec, 1e-13 * max_abs(A)) << "shape " << shape << " n=" << n << " scale=" << scale;
                EXPECT_LT(orth, 1e-13);
                mat_eigen_jr(n, Aj.data(), Vj.data(), dj.data());
                eigen_residuals(n, A, Vj, dj, &rec, &orth);
                EXPECT_LT(rec, 1e-13 * max_abs(A)) << "Jacobi shape " << shape << " n=" << n << " scale=" << scale;
                EXPECT_LT(orth, 1e-13);
            }
}

TEST(Eigen, InPlaceSolverLeavesEigenvectorsInTheInput) {
    std::mt19937 rng(4);
    const int n = 5;
    std::vector<double> lambda = {5, -1, 2, 0.5, 3};
    // W is overwritten with the eigenvectors, so A must be kept apart as the reference for the
    // residuals.
    Mat A = symmetric_from(random_orthogonal(n, rng), lambda), W = A;
    std::vector<double> d(n);
    mat_eigen_qlip(n, W.data(), d.data());
    double rec, orth;
    eigen_residuals(n, A, W, d, &rec, &orth);
    EXPECT_LT(rec, 1e-12);
    EXPECT_LT(orth, 1e-12);
}

TEST(Matrix, PrintsRowsAndVectors) {
    MessageCapture cap;
    const double A[4] = {1, 2, 3, 4};  // rows (1 3) and (2 4)
    mat_print(2, A, "A");
    vec_print(2, A, "v");
    // The whole text is compared, including the trailing blanks. The matrix comes out by rows in
    // exponent form although it is stored by columns, and the vector, with length 2, takes only
    // the first two stored values.
    EXPECT_EQ(cap.str(),
              "A = \n"
              "  1.000000e+00    3.000000e+00  \n"
              "  2.000000e+00    4.000000e+00  \n"
              "v = \n"
              "1.000000  2.000000  \n");
}
