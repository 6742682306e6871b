// Bounded BFGS minimiser for expensive objectives of at most six variables
// without an analytic gradient.
#ifndef QOV_BFGS_H
#define QOV_BFGS_H

// The objective: n variables at x; `iteration` is 0 for the start point and
// its gradient, then 1 .. maxit. It is passed through and never relied on.
typedef double (*qov_bfgs_fn)(int n, const double *x, int iteration);

enum { BFGS_MAX_VARIABLES = 6 };

// Minimises fn from x0 with every evaluated point clamped to [lo, hi]; step
// holds typical step sizes (they scale the first inverse Hessian), tol bounds
// the length of the last step. Writes the result point to xout and returns
// fn there. n outside 1..6 is refused with a message (xout gets the clamped
// start when n > 6, and the return value is 0).
double bfgs_solver(qov_bfgs_fn fn, int n, int maxit, const double *x0, const double *lo, const double *hi,
                   const double *step, double *xout, double tol);

#endif
