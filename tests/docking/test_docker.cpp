// Score factors and their messages, the scales that follow G and T, the score vectors of each
// correlation type from a model pair's arrays, and the refusals of the work set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "docking/qov_docker.h"
#include "expansion/qov_vector.h"
#include "molecules/qov_model.h"
#include "tests/common/message_capture.h"
#include "tests/common/random_vector.h"

namespace {

// Fixture for tests that change the global qov_dock. TearDown frees the work arrays and restores
// the six factors one by one, so a test that changes any other lasting field must put it back
// itself.
struct Docker : CapturingTest {
    void SetUp() override
    {
        CapturingTest::SetUp();
        // A plain copy of the state, pointers included; only its factors are read back, so the
        // copied pointers are never used after the work is freed.
        saved = qov_dock;
    }
    void TearDown() override
    {
        // Done here rather than in the tests, because a failed ASSERT leaves a test body early.
        qov_docker_free_work();
        // Factors outlive a test: put the defaults back.
        qov_dock.factor_q = saved.factor_q, qov_dock.factor_p = saved.factor_p, qov_dock.factor_g = saved.factor_g;
        qov_dock.factor_e = saved.factor_e, qov_dock.factor_f = saved.factor_f, qov_dock.factor_t = saved.factor_t;
        // Assigning the factor fields directly does not touch es_scale and ee_scale, so they are
        // derived again from the restored G and T.
        qov_docker_scales();
        CapturingTest::TearDown();
    }
    qov_dock_state saved;
};

TEST_F(Docker, SettersLogTheirFactorAndGAndTSetTheScales)
{
    // These two values hold only with the default factors, so they also show that an earlier test
    // left nothing behind.
    EXPECT_DOUBLE_EQ(qov_dock.es_scale, -0.7);
    EXPECT_DOUBLE_EQ(qov_dock.ee_scale, 6.0302926809374995);
    struct Case {
        void (*set)(double);
        double value;
        const char *line;
        // A pointer to member, so that one loop can check each setter against its own field.
        double qov_dock_state::*field;
    } cases[] = {
        {anlm_cross_q, 9.5, "Setting Factor Q = 9.50\n", &qov_dock_state::factor_q},
        {anlm_cross_p, 0.25, "Setting Factor P = 0.25\n", &qov_dock_state::factor_p},
        {anlm_cross_g, 500.0, "Setting Factor G = 500.00\n", &qov_dock_state::factor_g},
        {anlm_cross_e, 0.375, "Setting Factor E = 0.38\n", &qov_dock_state::factor_e},
        {anlm_cross_f, 1.5, "Setting Factor F = 1.50\n", &qov_dock_state::factor_f},
        {anlm_cross_t, 2.0, "Setting Factor T = 2.00\n", &qov_dock_state::factor_t},
    };
    for (const Case &c : cases) {
        captured.clear();
        c.set(c.value);
        // The whole capture is compared, so a setter may log nothing else. The line rounds to two
        // decimals (0.375 shows as 0.38) while the field must keep the exact value.
        EXPECT_EQ(captured, c.line);
        EXPECT_EQ(qov_dock.*c.field, c.value);
    }
    // The loop left G at 500 and T at 2: es_scale follows G down from -0.7, and ee_scale is twice
    // its starting value.
    EXPECT_DOUBLE_EQ(qov_dock.es_scale, -0.5);
    EXPECT_DOUBLE_EQ(qov_dock.ee_scale, 2 * 6.0302926809374995);
    // Only G and T move the scales.
    anlm_cross_q(3.0);
    EXPECT_DOUBLE_EQ(qov_dock.es_scale, -0.5);
}

// A model entry whose ten radial-angular arrays hold random values.
struct RandomModel {
    explicit RandomModel(int N, unsigned seed)
    {
        for (int i = 0; i < 10; i++) data[i] = random_vector(anlm_dim(N), seed + i);
        e = qov_model{};
        // Arrays 0 to 3 are sigma, tau, phi and rho; 4 to 6 become the probe energies and 7 to 9
        // the probe densities.
        e.sigma = data[0].data(), e.tau = data[1].data(), e.phi = data[2].data(), e.rho = data[3].data();
        for (int c = 0; c < 3; c++) e.probe_energy[c] = data[4 + c].data(), e.probe_density[c] = data[7 + c].data();
    }
    std::vector<double> data[10];
    // Points into data without owning it: a copied RandomModel would still point at the arrays of
    // the original.
    qov_model e;
};

TEST_F(Docker, ScoreVectorsFollowTheCorrelationType)
{
    const int N = 5, nv = anlm_dim(N);
    // Seeds 10..19 and 40..49 do not overlap, so a receptor array used in place of a ligand one
    // shows up.
    RandomModel R(N, 10), L(N, 40);
    // The scales are read from the state, but Q, E and F are written out and must equal the
    // default factors.
    const double es = qov_dock.es_scale, ee = qov_dock.ee_scale, Q = 11.0, E = 0.2, F = 0.6;
    struct Case {
        int nh, nc;
    } cases[] = {{1, 0}, {2, 0}, {4, 0}, {1, 1}};
    // One shape channel alone, a second with the probes summed, one channel for each of three
    // probes, and shape with charge.
    for (const Case &c : cases) {
        ASSERT_EQ(qov_docker_alloc_work(N, 64, c.nh, c.nc), 1);
        ASSERT_EQ(qov_docker_score_vectors(2, c.nh, c.nc, N, &R.e, &L.e), 1) << captured;
        EXPECT_EQ(qov_dock.vector_order, N);
        for (int i = 0; i < nv; i++) {
            // The receptor side carries the scale from G and the ligand side carries Q: by default
            // m1_sig is -0.7 sigma and bnlm_sig is sigma - 11 tau.
            ASSERT_DOUBLE_EQ(qov_dock.m1_sig[i], es * R.e.sigma[i]);
            ASSERT_DOUBLE_EQ(qov_dock.m1_tau[i], es * R.e.tau[i]);
            ASSERT_DOUBLE_EQ(qov_dock.bnlm_sig[i], L.e.sigma[i] - Q * L.e.tau[i]);
            ASSERT_DOUBLE_EQ(qov_dock.bnlm_tau[i], L.e.tau[i]);  // P = 0
            if (c.nh == 2) {
                const double gr = R.e.probe_energy[0][i] + R.e.probe_energy[1][i] + R.e.probe_energy[2][i];
                const double gl = L.e.probe_energy[0][i] + L.e.probe_energy[1][i] + L.e.probe_energy[2][i];
                // Channel ch starts at ch * nv. E is applied on both sides, so a product of the
                // two carries 0.2 x 0.2 = 0.04. The tolerance allows for another order of summing.
                ASSERT_NEAR(qov_dock.m1_sig[nv + i], E * gr, 1e-15);
                ASSERT_NEAR(qov_dock.bnlm_sig[nv + i], E * gl, 1e-15);
                ASSERT_EQ(qov_dock.m1_tau[nv + i], R.e.tau[i]);
                ASSERT_EQ(qov_dock.bnlm_tau[nv + i], L.e.tau[i]);
            }
            // Channel 0 is the shape, so channel ch takes probe ch - 1, with F / 2 = 0.3 on each
            // side.
            for (int ch = 1; c.nh == 4 && ch <= 3; ch++) {
                ASSERT_DOUBLE_EQ(qov_dock.m1_sig[ch * nv + i], F / 2 * R.e.probe_energy[ch - 1][i]);
                ASSERT_DOUBLE_EQ(qov_dock.bnlm_sig[ch * nv + i], F / 2 * L.e.probe_energy[ch - 1][i]);
                ASSERT_EQ(qov_dock.m1_tau[ch * nv + i], R.e.probe_density[ch - 1][i]);
                ASSERT_EQ(qov_dock.bnlm_tau[ch * nv + i], L.e.probe_density[ch - 1][i]);
            }
            if (c.nc) {
                // Only the receptor's charge vectors are scaled; the ligand's must be exact
                // copies.
                ASSERT_DOUBLE_EQ(qov_dock.m1_phi[i], ee * R.e.phi[i]);
                ASSERT_DOUBLE_EQ(qov_dock.m1_rho[i], ee * R.e.rho[i]);
                ASSERT_EQ(qov_dock.m2_phi[i], L.e.phi[i]);
                ASSERT_EQ(qov_dock.m2_rho[i], L.e.rho[i]);
            }
        }
    }
    // P weighs the ligand skin in bnlm_tau.
    qov_dock.factor_p = 2.0;
    // Runs in the work sized by the last case, {1, 1}: a call may use fewer channels than were
    // allocated.
    ASSERT_EQ(qov_docker_score_vectors(2, 1, 0, N, &R.e, &L.e), 1);
    EXPECT_DOUBLE_EQ(qov_dock.bnlm_tau[3], L.e.tau[3] - 2.0 * L.e.sigma[3]);
}

TEST_F(Docker, MatchingThroughTheDockerUsesUnitVectorsAndMinusOneWithoutQ)
{
    const int N = 4, nv = anlm_dim(N);
    RandomModel R(N, 3), L(N, 7);
    ASSERT_EQ(qov_docker_alloc_work(N, 64, 1, 0), 1);
    // Both values of Q must give the same vectors, since the expectations below do not contain Q.
    for (double Q : {11.0, 0.0}) {
        qov_dock.factor_q = Q;
        ASSERT_EQ(qov_docker_score_vectors(1, 1, 0, N, &R.e, &L.e), 1);
        const double ls = anlm_mag(N, L.e.sigma), lt = anlm_mag(N, L.e.tau);
        EXPECT_NEAR(anlm_mag(N, qov_dock.m1_sig), 500.0, 1e-9);
        EXPECT_NEAR(anlm_mag(N, qov_dock.m1_tau), 500.0, 1e-9);
        for (int i = 0; i < nv; i++) {
            // Each receptor vector is brought to length 500, with sigma's sign turned; the ligand
            // vectors are differences of unit vectors, bnlm_tau being the negative of bnlm_sig.
            ASSERT_NEAR(qov_dock.m1_sig[i], -500.0 * R.e.sigma[i] / anlm_mag(N, R.e.sigma), 1e-12);
            ASSERT_NEAR(qov_dock.bnlm_sig[i], L.e.tau[i] / lt - L.e.sigma[i] / ls, 1e-14) << "Q " << Q;
            ASSERT_NEAR(qov_dock.bnlm_tau[i], L.e.sigma[i] / ls - L.e.tau[i] / lt, 1e-14) << "Q " << Q;
        }
    }
    // A vector without length cannot be normalised: refused, no NaN.
    std::vector<double> zero(nv, 0.0);
    L.e.tau = zero.data();
    captured.clear();
    EXPECT_EQ(qov_docker_score_vectors(1, 1, 0, N, &R.e, &L.e), 0);
    EXPECT_NE(captured.find("has no length"), std::string::npos);
}

TEST_F(Docker, MissingArraysAndBadSizesAreRefused)
{
    const int N = 4;
    RandomModel R(N, 1), L(N, 2);
    captured.clear();
    EXPECT_EQ(qov_docker_alloc_work(0, 64, 1, 0), 0);
    EXPECT_EQ(qov_docker_alloc_work(33, 64, 1, 0), 0);
    EXPECT_EQ(qov_docker_alloc_work(8, 0, 1, 0), 0);
    EXPECT_NE(captured.find("The twist sample count must be positive (0).\n"), std::string::npos);
    // None of the three refused calls may leave an array behind.
    EXPECT_EQ(qov_dock.t_twist, nullptr);

    // Twist rows hold at least the 64 twists of the scan.
    ASSERT_EQ(qov_docker_alloc_work(N, 32, 1, 1), 1);
    EXPECT_EQ(qov_dock.work_twists, 64);
    // With rho alone missing and phi still present, the charge channel must be refused.
    L.e.rho = nullptr;
    captured.clear();
    EXPECT_EQ(qov_docker_score_vectors(2, 1, 1, N, &R.e, &L.e), 0);
    EXPECT_EQ(captured, "*Error* The ligand model has no charge coefficients.\n");
    R.e.probe_density[2] = nullptr;
    EXPECT_EQ(qov_docker_score_vectors(2, 1, 0, N, &R.e, &L.e), 1);  // shape only needs no probes
    EXPECT_EQ(qov_docker_score_vectors(2, 2, 0, N, &R.e, &L.e), 0);  // beyond the channels sized
    EXPECT_EQ(qov_docker_score_vectors(2, 1, 0, N + 1, &R.e, &L.e), 0);  // beyond the order sized
    // Sized for four channels, so that the next refusal can only come from the missing density
    // array.
    ASSERT_EQ(qov_docker_alloc_work(N, 64, 4, 0), 1);
    captured.clear();
    EXPECT_EQ(qov_docker_score_vectors(2, 4, 0, N, &R.e, &L.e), 0);
    EXPECT_EQ(captured, "*Error* The receptor model has no probe density coefficients.\n");
    // Three channels would fit the four sized, so the size is not what refuses them.
    EXPECT_EQ(qov_docker_score_vectors(2, 3, 0, N, &R.e, &L.e), 0);  // no correlation has 3 shape channels

    // Twist tables: a count below 1 is refused; other counts are served.
    EXPECT_EQ(alloc_alpha_cache(0), 0);
    EXPECT_EQ(qov_dock.twist_cos, nullptr);
    ASSERT_EQ(alloc_alpha_cache(100), 1);
    EXPECT_DOUBLE_EQ(qov_dock.twist_step, 2 * M_PI / 100);
    // Rows are 2 * twist_mmax + 1 wide and centred, so row[m] also takes negative m. With
    // twist_mmax 31, row 7 starts at 7 x 63 = 441 and its m = 0 is at 472.
    const double *row = qov_dock.twist_cos + 7 * (2 * qov_dock.twist_mmax + 1) + qov_dock.twist_mmax;
    const double *srow = qov_dock.twist_sin + 7 * (2 * qov_dock.twist_mmax + 1) + qov_dock.twist_mmax;
    for (int m = -31; m <= 31; m++) {
        // Row 7 of 100 is a twist of 25.2 degrees, so entry m holds the cosine of m times that.
        EXPECT_NEAR(row[m], std::cos(m * 7 * 2 * M_PI / 100), 1e-13);
        EXPECT_NEAR(srow[m], std::sin(m * 7 * 2 * M_PI / 100), 1e-13);
    }
    free_alpha_cache();
}

}  // namespace
