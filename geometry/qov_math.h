// Dense linear algebra on caller-owned arrays of doubles. An n x n matrix is
// column-major: element (i, j) at index i + j n. Output arrays must differ
// from the inputs unless an operation says it works in place.
#ifndef QOV_MATH_H
#define QOV_MATH_H

// The Kronecker delta: 1 when i == j, else 0.
inline int mat_delta(int i, int j) { return i == j ? 1 : 0; }

// The eigen solvers' convergence tolerance, 1e-16 (qov_eigen_tol of the
// expansion mathematics sets it with its own).
extern double mat_eigen_tol;

double row_x_col(int n, const double *a, const double *b);
void col_x_row(int n, const double *a, const double *b, double *P);
void mat_x_mat(int n, const double *A, const double *B, double *P);
void mat_x_mat2(int n, const double *A, const double *B, double *P);
void mat_x_col(int n, const double *A, const double *x, double *y);
void mat_ident(int n, double *A);
void mat_transpose(int n, const double *A, double *B);
double mat_trace(int n, const double *A);

// Gauss-Jordan inverse without row exchanges; A is overwritten (it ends near
// the identity). Returns 0, or -1 with a message and B zeroed when no usable
// pivot remains (singular input, or one that would need rows exchanged).
int mat_inverse(int n, double *A, double *B);

// Weighted least squares: solves (A^T W A) x = A^T W y, where A holds npar
// consecutive doubles per observation. Returns 0, or -1 (x zeroed) when the
// normal matrix cannot be inverted or working memory is refused.
int mat_lsq(int nobs, int npar, const double *y, const double *A, const double *w, double *x);

// Symmetric eigen problems; they converge when off-diagonal elements fall
// below mat_eigen_tol times the size of the
// diagonal elements beside them. Eigenvalues come out unsorted; eigenvector k is
// column k of V (unit length). mat_eigen_ql and mat_eigen_jr leave A as it was.
void mat_eigen_ql(int n, const double *A, double *V, double *d);
void mat_tridiag(int n, double *A, double *d, double *e);
void tridiag_eigen(int n, double *Z, double *d, double *e);
void mat_eigen_qlip(int n, double *A, double *d);
void mat_eigen_jr(int n, double *A, double *V, double *d);
void j_rotn(int n, double *A, int i, int j, int k, int l, double s, double tau);

double vec_mag(int n, const double *v);
int vec_copy(int n, const double *a, double *b);
void vec_m_vec(int n, const double *a, const double *b, double *c);
void vec_p_vec(int n, const double *a, const double *b, double *c);
void val_x_vec(int n, const double *a, double *b, double s);

void mat_print(int n, const double *A, const char *name);
void vec_print(int n, const double *v, const char *name);

// Working-precision twins: the same arguments and results as their namesakes.
double hrow_x_col(int n, const double *a, const double *b);
void hcol_x_row(int n, const double *a, const double *b, double *P);
void hmat_x_mat(int n, const double *A, const double *B, double *P);
void hmat_x_col(int n, const double *A, const double *x, double *y);
void hmat_ident(int n, double *A);
void hmat_transpose(int n, const double *A, double *B);
double hmat_trace(int n, const double *A);
int hmat_inverse(int n, double *A, double *B);
int hmat_lsq(int nobs, int npar, const double *y, const double *A, const double *w, double *x);

#endif
