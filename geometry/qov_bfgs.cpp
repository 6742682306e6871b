// Bounded quasi-Newton (BFGS) minimiser: forward-difference gradients, a
// starting inverse Hessian scaled from the caller's step sizes, a line search
// of a full step, halvings and a parabolic step, and the BFGS update of the
// inverse Hessian. Every point handed to the objective is clamped to the
// bounds. No state between calls; fixed working arrays for six variables.
#include "geometry/qov_bfgs.h"

#include <cmath>

#include "geometry/qov_math.h"
#include "runtime/qov_logger.h"

namespace {

// The problem as the solver sees it: objective, size and bounds.
struct bfgs_problem {
    qov_bfgs_fn fn;
    int n;
    const double *lo, *hi;
};

}  // namespace

static void clamp_point(const bfgs_problem &pb, double *x) {
    for (int i = 0; i < pb.n; i++) {
        if (x[i] < pb.lo[i]) x[i] = pb.lo[i];
        if (x[i] > pb.hi[i]) x[i] = pb.hi[i];
    }
}

// fn at clamp(x - lambda d).
static double eval_along(const bfgs_problem &pb, const double *x, const double *d, double lambda, int it,
                         double *xt) {
    for (int i = 0; i < pb.n; i++) xt[i] = x[i] - lambda * d[i];
    clamp_point(pb, xt);
    return pb.fn(pb.n, xt, it);
}

// Forward differences with h = 0.01; the divisor stays 0.01 even where the
// clamp shortens the step.
static void gradient(const bfgs_problem &pb, const double *x, double f, int it, double *g) {
    double xt[BFGS_MAX_VARIABLES];
    for (int i = 0; i < pb.n; i++) {
        for (int j = 0; j < pb.n; j++) xt[j] = x[j] + 0.01 * mat_delta(i, j);
        clamp_point(pb, xt);
        g[i] = (pb.fn(pb.n, xt, it) - f) * 100.0;
    }
}

// H = H + (s s^T (1 + y.u / s.y) - (s y^T H + u s^T)) / s.y with u = H y;
// skipped when s.y is not safely positive (the update would lose positive
// definiteness or divide by zero).
static void bfgs_update(int n, double *H, const double *s, const double *y) {
    double u[BFGS_MAX_VARIABLES], ss[36], syT[36], syTH[36], us[36];
    mat_x_col(n, H, y, u);
    double sy = row_x_col(n, s, y), yu = row_x_col(n, y, u);
    if (!(sy > 0.0) || !(sy > 1e-12 * vec_mag(n, s) * vec_mag(n, y))) return;
    col_x_row(n, s, s, ss);
    col_x_row(n, s, y, syT);
    mat_x_mat(n, syT, H, syTH);
    col_x_row(n, u, s, us);
    for (int k = 0; k < n * n; k++) H[k] += (ss[k] * (1.0 + yu / sy) - (syTH[k] + us[k])) / sy;
}

// The step factor of the line search along -d from x (value f) into
// *lambda; returns 0 when neither the full step nor any halving improves on f.
static int line_search(const bfgs_problem &pb, const double *x, const double *d, double f, int it, double *lambda) {
    double xt[BFGS_MAX_VARIABLES];
    double lam1 = 1.0, f1 = eval_along(pb, x, d, lam1, it, xt);
    double lam2 = lam1, f2 = f1;
    for (int h = 0; h < 10; h++) {
        lam2 = lam1 * 0.5;
        f2 = eval_along(pb, x, d, lam2, it, xt);
        if (f2 < f || f1 < f) break;
        f1 = f2;
        lam1 = lam2;
    }
    if (!(f1 < f) && !(f2 < f)) return 0;
    if (f2 <= f1) {
        // Minimum of the parabola through (0, f), (lam1, f1), (lam2, f2).
        double a1 = f1 / (lam1 * lam1 - lam1 * lam2);
        double a2 = f2 / (lam2 * lam2 - lam1 * lam2);
        double a0 = f / (lam1 * lam2);
        *lambda = 0.5 * (a0 * (lam1 + lam2) + a2 * lam1 + a1 * lam2) / (a0 + a2 + a1);
    } else if (f2 > f) {
        *lambda = lam1;  // the full step improves, the half step does not
    } else {
        *lambda = 0.9 * lam1;
    }
    return 1;
}

double bfgs_solver(qov_bfgs_fn fn, int n, int maxit, const double *x0, const double *lo, const double *hi,
                   const double *step, double *xout, double tol) {
    bfgs_problem pb{fn, n, lo, hi};
    if (n < 1 || n > BFGS_MAX_VARIABLES) {
        qov_err("BFGS solver: %d variables requested (1 to %d allowed)\n", n, BFGS_MAX_VARIABLES);
        if (n > BFGS_MAX_VARIABLES) {
            for (int i = 0; i < n; i++) xout[i] = x0[i];
            clamp_point(pb, xout);
        }
        return 0.0;
    }
    double x[BFGS_MAX_VARIABLES], xn[BFGS_MAX_VARIABLES], g[BFGS_MAX_VARIABLES], gold[BFGS_MAX_VARIABLES];
    double d[BFGS_MAX_VARIABLES], s[BFGS_MAX_VARIABLES], y[BFGS_MAX_VARIABLES], H[36];

    vec_copy(n, x0, x);
    clamp_point(pb, x);
    double f = fn(n, x, 0);
    gradient(pb, x, f, 0, g);
    mat_ident(n, H);
    for (int i = 0; i < n; i++)
        if (std::fabs(g[i]) > 0.001) H[i + i * n] = std::fabs(step[i] / g[i]) * 0.5;

    for (int it = 1; it <= maxit; it++) {
        mat_x_col(n, H, g, d);
        double lambda;
        if (!line_search(pb, x, d, f, it, &lambda)) break;  // no descent found: keep x and f
        f = eval_along(pb, x, d, lambda, it, xn);
        vec_m_vec(n, xn, x, s);
        if (vec_mag(n, s) < tol) {
            vec_copy(n, xn, x);
            break;
        }
        vec_copy(n, g, gold);
        gradient(pb, xn, f, it, g);
        vec_m_vec(n, g, gold, y);
        bfgs_update(n, H, s, y);
        vec_copy(n, xn, x);
    }
    vec_copy(n, x, xout);
    return f;
}
