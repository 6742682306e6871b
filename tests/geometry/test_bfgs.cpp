// BFGS minimiser: minima of smooth objectives inside bounds, the bounds
// themselves, and the iteration numbers and evaluation counts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "geometry/qov_bfgs.h"
#include "tests/common/message_capture.h"

namespace {

// The objective under test, with a record of every call.
struct Recorder {
    std::function<double(const double *)> f;
    std::vector<std::vector<double>> points;
    std::vector<int> iterations;
    std::vector<double> values;
};

Recorder *current = nullptr;

double recorded_fn(int n, const double *x, int iteration) {
    double v = current->f(x);
    current->points.emplace_back(x, x + n);
    current->iterations.push_back(iteration);
    current->values.push_back(v);
    return v;
}

struct Result {
    std::vector<double> x;
    double value;
};

Result solve(Recorder &rec, int n, int maxit, std::vector<double> x0, std::vector<double> lo, std::vector<double> hi,
          std::vector<double> step, double tol) {
    current = &rec;
    Result r{std::vector<double>(n, 0.0), 0.0};
    r.value = bfgs_solver(recorded_fn, n, maxit, x0.data(), lo.data(), hi.data(), step.data(), r.x.data(), tol);
    current = nullptr;
    return r;
}

void expect_inside(const Recorder &rec, const std::vector<double> &lo, const std::vector<double> &hi) {
    for (const auto &p : rec.points)
        for (size_t i = 0; i < p.size(); i++) {
            EXPECT_GE(p[i], lo[i]);
            EXPECT_LE(p[i], hi[i]);
        }
}

// Every iteration costs at most 12 + n evaluations, after 1 + n at the start.
void expect_counts(const Recorder &rec, int n, int maxit) {
    std::vector<int> per(maxit + 1, 0);
    for (int it : rec.iterations) {
        ASSERT_GE(it, 0);
        ASSERT_LE(it, maxit);
        per[it]++;
    }
    EXPECT_EQ(per[0], 1 + n);
    for (int it = 1; it <= maxit; it++) EXPECT_LE(per[it], 12 + n) << "iteration " << it;
    for (size_t k = 1; k < rec.iterations.size(); k++) EXPECT_GE(rec.iterations[k], rec.iterations[k - 1]);
}

double rosenbrock(const double *x) { return (1 - x[0]) * (1 - x[0]) + 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]); }

}  // namespace

TEST(Bfgs, MinimisesShiftedQuadratics) {
    const double centre[6] = {1.5, -2.0, 0.7, 3.0, -0.4, 0.1};
    const double weight[6] = {1.0, 3.0, 0.5, 2.0, 1.0, 4.0};
    for (int n = 1; n <= 6; n++) {
        Recorder rec;
        rec.f = [&](const double *x) {
            double s = 0;
            for (int i = 0; i < n; i++) s += weight[i] * (x[i] - centre[i]) * (x[i] - centre[i]);
            return s;
        };
        std::vector<double> lo(n, -10), hi(n, 10), step(n, 0.5), x0(n, 0.0);
        Result r = solve(rec, n, 40, x0, lo, hi, step, 1e-6);
        // Forward differences with h = 0.01 bias the gradient by w h, so the
        // minimum is found to about h / 2.
        for (int i = 0; i < n; i++) EXPECT_NEAR(r.x[i], centre[i], 0.01) << "n=" << n << " i=" << i;
        EXPECT_LT(r.value, 1e-3);
        EXPECT_DOUBLE_EQ(r.value, rec.f(r.x.data()));
        expect_inside(rec, lo, hi);
        expect_counts(rec, n, 40);
    }
}

TEST(Bfgs, StopsAtBoundsAndNeverLeavesThem) {
    Recorder rec;
    rec.f = [](const double *x) { return (x[0] - 5) * (x[0] - 5) + (x[1] + 1) * (x[1] + 1); };
    std::vector<double> lo = {-1, -1}, hi = {2, 1};
    Result r = solve(rec, 2, 20, {9, 0.5}, lo, hi, {1, 1}, 1e-6);
    EXPECT_EQ(rec.points[0], (std::vector<double>{2, 0.5}));  // the start is clamped before the first call
    EXPECT_NEAR(r.x[0], 2.0, 1e-9);
    EXPECT_NEAR(r.x[1], -1.0, 0.01);
    expect_inside(rec, lo, hi);

    // From inside, the minimiser walks up to the bound x = 2.
    Recorder inner;
    inner.f = rec.f;
    r = solve(inner, 2, 20, {0, 0.5}, lo, hi, {1, 1}, 1e-6);
    EXPECT_NEAR(r.x[0], 2.0, 1e-9);
    EXPECT_NEAR(r.x[1], -1.0, 0.01);
    expect_inside(inner, lo, hi);
}

TEST(Bfgs, MinimisesRosenbrockWithAnActiveBound) {
    // With x <= 0.5 the minimum of the Rosenbrock function is (0.5, 0.25), f = 0.25.
    struct Case {
        std::vector<double> start, step;
        double tol;
    } cases[] = {
        {{0.5, 0.5}, {1, 1}, 1e-3},   {{0.8, 0.6}, {0.5, 0.5}, 1e-3}, {{1.2, 1.2}, {0.1, 0.1}, 1e-3},
        {{1.2, 1.2}, {1, 1}, 1e-3},   {{0.5, 0.5}, {0.1, 0.1}, 5e-3}, {{0.8, 0.6}, {0.1, 0.1}, 5e-3},
    };
    std::vector<double> lo = {-2, -2}, hi = {0.5, 2};
    for (const Case &c : cases) {
        Recorder rec;
        rec.f = rosenbrock;
        Result r = solve(rec, 2, 200, c.start, lo, hi, c.step, 1e-9);
        EXPECT_NEAR(r.x[0], 0.5, 1e-12);
        EXPECT_NEAR(r.x[1], 0.25, c.tol);
        EXPECT_NEAR(r.value, 0.25, c.tol);
        EXPECT_DOUBLE_EQ(r.value, rosenbrock(r.x.data()));
        expect_inside(rec, lo, hi);
        expect_counts(rec, 2, 200);
    }
}

TEST(Bfgs, DescendsTheRosenbrockValley) {
    // The forward differences (h = 0.01) carry an error of about h f'' / 2 in
    // the steep direction, which the flat valley floor cannot outweigh: the
    // classic function is descended from 24.2 to well under 1, not solved to
    // the optimum. Its gentle form (1 - x)^2 + (y - x^2)^2 is solved.
    Recorder rec;
    rec.f = rosenbrock;
    std::vector<double> lo = {-2, -2}, hi = {2, 2};
    Result r = solve(rec, 2, 100, {-1.2, 1.0}, lo, hi, {1, 1}, 1e-9);
    EXPECT_NEAR(rec.values[0], 24.2, 1e-12);
    EXPECT_LT(r.value, 0.5);
    EXPECT_DOUBLE_EQ(r.value, rosenbrock(r.x.data()));
    expect_inside(rec, lo, hi);
    expect_counts(rec, 2, 100);

    Recorder gentle;
    gentle.f = [](const double *x) { return (1 - x[0]) * (1 - x[0]) + (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]); };
    r = solve(gentle, 2, 100, {-1.2, 1.0}, lo, hi, {0.1, 0.1}, 1e-9);
    EXPECT_NEAR(r.x[0], 1.0, 0.05);
    EXPECT_NEAR(r.x[1], 1.0, 0.1);
    EXPECT_LT(r.value, 0.002);
    expect_inside(gentle, lo, hi);
    expect_counts(gentle, 2, 100);
}

TEST(Bfgs, NoDescentReturnsTheClampedStartAfterTwelvePlusNEvaluations) {
    // Start at the exact minimum: every trial point is worse.
    Recorder rec;
    rec.f = [](const double *x) { return x[0] * x[0] + 2 * x[1] * x[1] + 3 * x[2] * x[2]; };
    std::vector<double> lo = {0, 0, 0}, hi = {1, 1, 1};
    Result r = solve(rec, 3, 8, {-4, 0, 0}, lo, hi, {1, 1, 1}, 1e-6);
    EXPECT_EQ(r.x, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(rec.points.size(), 1u + 3 + 11);
    EXPECT_EQ(rec.iterations.back(), 1);
}

TEST(Bfgs, SmallGradientKeepsUnitDiagonal) {
    // |g0| = 0.0005 <= 0.001: the first full step moves x0 by exactly g0.
    // |g1| > 0.001: H(1, 1) = |step / g| / 2, so the full step moves x1 by step / 2.
    Recorder rec;
    rec.f = [](const double *x) { return 0.0005 * x[0] + 0.2 * x[1]; };
    solve(rec, 2, 1, {0, 0}, {-100, -100}, {100, 100}, {50, 3}, 1e-9);
    ASSERT_GE(rec.points.size(), 4u);
    const std::vector<double> &full = rec.points[3];  // start, two gradient points, then the full step
    EXPECT_EQ(rec.iterations[3], 1);
    EXPECT_NEAR(full[0], -0.0005, 1e-12);
    EXPECT_NEAR(full[1], -1.5, 1e-12);
}

TEST(Bfgs, ShortStepReturnsTheNewPoint) {
    // tol larger than any step: stop after the first chosen step, with that point.
    Recorder rec;
    rec.f = [](const double *x) { return (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2); };
    Result r = solve(rec, 2, 8, {0, 0}, {-5, -5}, {5, 5}, {1, 1}, 100.0);
    EXPECT_EQ(r.x, rec.points.back());
    EXPECT_EQ(r.value, rec.values.back());
    EXPECT_LT(r.value, rec.values[0]);
    EXPECT_EQ(rec.iterations.back(), 1);
}

TEST(Bfgs, OneIterationUsesIterationNumbersZeroAndOne) {
    Recorder rec;
    rec.f = rosenbrock;
    Result r = solve(rec, 2, 1, {-1.2, 1.0}, {-2, -2}, {2, 2}, {0.1, 0.1}, 1e-12);
    for (int it : rec.iterations) EXPECT_TRUE(it == 0 || it == 1);
    expect_counts(rec, 2, 1);
    EXPECT_LT(r.value, rec.values[0]);
    EXPECT_DOUBLE_EQ(r.value, rosenbrock(r.x.data()));
}

TEST(Bfgs, KeepsFullStepThatImprovesWhenHalfStepIsWorse) {
    // f is x near 0, high at the half step and low at the full step: the
    // descent found by the full step is kept.
    Recorder rec;
    rec.f = [](const double *x) { return x[0] > -0.25 ? x[0] : (x[0] > -0.75 ? 3.0 : -5.0); };
    Result r = solve(rec, 1, 1, {0}, {-10}, {10}, {2}, 1e-9);
    EXPECT_EQ(rec.points[2][0], -1.0);  // the full step
    EXPECT_EQ(rec.points[3][0], -0.5);  // the half step
    EXPECT_EQ(r.x[0], -1.0);
    EXPECT_EQ(r.value, -5.0);
}

TEST(Bfgs, RefusesTooManyVariables) {
    Recorder rec;
    rec.f = [](const double *) { return 0.0; };
    std::vector<double> v(7, 0.0), out(7, 9.0), lo(7, -1), hi(7, 1);
    MessageCapture cap;
    current = &rec;
    bfgs_solver(recorded_fn, 7, 2, v.data(), lo.data(), hi.data(), v.data(), out.data(), 1e-3);
    current = nullptr;
    EXPECT_TRUE(rec.points.empty());
    EXPECT_EQ(out, v);
    EXPECT_NE(cap.str().find("*Error* BFGS solver: 7 variables"), std::string::npos) << cap.str();
}
