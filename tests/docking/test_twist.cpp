// Twist scans against brute force: the twist rows from the reductions and the synthesis equal the
// inner products of the full vectors, the ligand turned by (alpha_k, beta_l, gamma_l) and the
// receptor turned by (0, beta_r, gamma_r) and moved by -R, at every twist of full and partial
// windows; the FFT and direct paths agree; the start energy equals the same sums at twist 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "docking/qov_comp.h"
#include "docking/qov_docker.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "tests/common/message_capture.h"
#include "tests/common/random_vector.h"
#include "tests/docking/every_level.h"

namespace {

using Vec = std::vector<double>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Channels {
    int nh, nc;
};

// The score vectors of qov_dock, filled with reproducible random values.
void random_score_vectors(int N, Channels ch, unsigned seed)
{
    const size_t shape = anlm_dim(N) * ch.nh, elec = anlm_dim(N) * ch.nc;
    double *targets[] = {qov_dock.m1_sig, qov_dock.m1_tau, qov_dock.bnlm_sig, qov_dock.bnlm_tau,
                         qov_dock.m1_phi, qov_dock.m1_rho, qov_dock.m2_phi,   qov_dock.m2_rho};
    for (int i = 0; i < 8; i++) {
        size_t size = i < 4 ? shape : elec;
        Vec v = random_vector(size, seed + i);
        for (size_t k = 0; k < size; k++) targets[i][k] = v[k];
    }
    qov_dock.vector_order = N;
}

struct Pose {
    double beta_r, gamma_r, beta_l, gamma_l;
};

// The receptor score vectors turned by (0, beta_r, gamma_r) and moved by -R.
struct Receptor {
    Vec sig, tau, phi, rho;
};

// Matrices of -R, made once at order `top` per basis and distance: the order-N matrix is the
// leading tm_dim(N) elements (shell n before shell n + 1), so lower orders share it.
qov_translation_matrix matrix_of(int type, int N, double R, int top)
{
    static std::map<std::tuple<int, double, int>, Vec> made;
    qov_translation_matrix tm;
    tm_init(&tm);
    if (R == 0.0) return tm;  // no move: the empty handle copies
    Vec &m = made[{type, R, top}];
    if (m.empty()) {
        tm_get(top, type, &tm, static_cast<float>(-R));
        m.assign(tm.main, tm.main + tm.count);
        tm_free(&tm);
    }
    EXPECT_GE(static_cast<int>(m.size()), tm_dim(N));
    tm.distance = static_cast<float>(-R);
    tm.count = tm_dim(N);
    tm.main = m.data();
    return tm;
}

Receptor turned_receptor(int N, Channels ch, const Pose &p, double R, int top)
{
    const size_t nv = anlm_dim(N);
    Receptor r{Vec(nv * ch.nh), Vec(nv * ch.nh), Vec(nv * ch.nc), Vec(nv * ch.nc)};
    Vec tmp(nv * 4);
    qov_translation_matrix tm = matrix_of(1, N, R, top);
    rot_gto(ch.nh, N, qov_dock.m1_sig, tmp.data(), 0.0, p.beta_r, p.gamma_r);
    trn_gto(ch.nh, N, &tm, tmp.data(), r.sig.data());
    rot_gto(ch.nh, N, qov_dock.m1_tau, tmp.data(), 0.0, p.beta_r, p.gamma_r);
    trn_gto(ch.nh, N, &tm, tmp.data(), r.tau.data());
    if (ch.nc) {
        tm = matrix_of(0, N, R, top);
        rot_eto(ch.nc, N, qov_dock.m1_phi, tmp.data(), 0.0, p.beta_r, p.gamma_r);
        trn_eto(ch.nc, N, &tm, tmp.data(), r.phi.data());
        rot_eto(ch.nc, N, qov_dock.m1_rho, tmp.data(), 0.0, p.beta_r, p.gamma_r);
        trn_eto(ch.nc, N, &tm, tmp.data(), r.rho.data());
    }
    return r;
}

// The ligand score vectors turned by (alpha, beta_l, gamma_l).
Receptor turned_ligand(int N, Channels ch, const Pose &p, double alpha)
{
    const size_t nv = anlm_dim(N);
    Receptor l{Vec(nv * ch.nh), Vec(nv * ch.nh), Vec(nv * ch.nc), Vec(nv * ch.nc)};
    rot_gto(ch.nh, N, qov_dock.bnlm_sig, l.sig.data(), alpha, p.beta_l, p.gamma_l);
    rot_gto(ch.nh, N, qov_dock.bnlm_tau, l.tau.data(), alpha, p.beta_l, p.gamma_l);
    if (ch.nc) {
        rot_eto(ch.nc, N, qov_dock.m2_phi, l.phi.data(), alpha, p.beta_l, p.gamma_l);
        rot_eto(ch.nc, N, qov_dock.m2_rho, l.rho.data(), alpha, p.beta_l, p.gamma_l);
    }
    return l;
}

// Inner products of the turned vectors, and the sum of |x||y| of the same terms (the scale of
// the rounding errors; turns keep the norms, so it is taken once from the unturned ligand).
struct Energy {
    double shape, force;
};

double cross(int N, int c, const Vec &a1, const Vec &a2, const Vec &b1, const Vec &b2)
{
    const size_t off = anlm_dim(N) * c;
    return anlm_sum(N, &a1[off], &b2[off]) + anlm_sum(N, &a2[off], &b1[off]);
}

double cross_scale(int N, int c, const Vec &a1, const Vec &a2, const Vec &b1, const Vec &b2)
{
    const size_t off = anlm_dim(N) * c;
    return anlm_mag(N, &a1[off]) * anlm_mag(N, &b2[off]) + anlm_mag(N, &a2[off]) * anlm_mag(N, &b1[off]);
}

Energy brute_energy(int N, Channels ch, const Receptor &a, const Receptor &b)
{
    Energy e{0, 0};
    e.shape = cross(N, 0, a.sig, a.tau, b.sig, b.tau);
    for (int c = 1; c < ch.nh; c++) e.force += cross(N, c, a.sig, a.tau, b.sig, b.tau);
    if (ch.nc) e.force = cross(N, 0, a.phi, a.rho, b.phi, b.rho);
    return e;
}

// Tolerances 1e-10 relative to the scales of the shape and force sums.
Energy tolerance(int N, Channels ch, const Receptor &a, const Receptor &b)
{
    Energy t{1e-10 * cross_scale(N, 0, a.sig, a.tau, b.sig, b.tau), 0};
    for (int c = 1; c < ch.nh; c++) t.force += 1e-10 * cross_scale(N, c, a.sig, a.tau, b.sig, b.tau);
    if (ch.nc) t.force = 1e-10 * cross_scale(N, 0, a.phi, a.rho, b.phi, b.rho);
    return t;
}

class TwistScan : public CapturingTest {
protected:
    void SetUp() override
    {
        CapturingTest::SetUp();
        qov_cache_mode(0);  // matrices computed in memory, no files
    }
    void TearDown() override
    {
        qov_docker_free_work();
        free_alpha_cache();
        qov_fft_free();
        CapturingTest::TearDown();
    }
};

class TwistRows : public TwistScan, public testing::WithParamInterface<int> {};

TEST_P(TwistRows, EqualBruteForceAtEveryTwistOfEveryWindow)
{
    const Pose pose{1.1, -2.3, 2.2, 0.4};
    const int counts[] = {32, 64, 128, 256, 100};
    const int N = GetParam();
    const Channels configs[] = {{1, 0}, {2, 0}, {4, 0}, {1, 1}};
    for (Channels ch : configs) {
            ASSERT_EQ(qov_docker_alloc_work(N, 256, ch.nh, ch.nc), 1);
            random_score_vectors(N, ch, 100 * N + 10 * ch.nh + ch.nc);
            // Brute-force ligands at the twists of 256 and of 100 samples.
            std::vector<Receptor> lig256, lig100;
            for (int k = 0; k < 256; k++) lig256.push_back(turned_ligand(N, ch, pose, 2 * M_PI * k / 256));
            for (int k = 0; k < 100; k++) lig100.push_back(turned_ligand(N, ch, pose, 2 * M_PI * k / 100));
            // The kernel's ligand: turned by (0, beta_l, gamma_l) only.
            Receptor lig0 = turned_ligand(N, ch, pose, 0.0);
            // Order-25 matrices cost about half a second each: 3.5 A is moved at the lower orders.
            for (double R : {0.0, 3.5, 17.25}) {
                if (N == 25 && R == 3.5) continue;
                const int top = N;
                SCOPED_TRACE(testing::Message() << "N " << N << " nh " << ch.nh << " nc " << ch.nc << " R " << R);
                Receptor rec = turned_receptor(N, ch, pose, R, top);
                qov_docker_reduce(ch.nh, N, rec.sig.data(), rec.tau.data(), lig0.sig.data(), lig0.tau.data(),
                                  qov_dock.work1, qov_dock.work2, qov_dock.shape_a, qov_dock.shape_b);
                if (ch.nc)
                    qov_docker_reduce(ch.nc, N, rec.phi.data(), rec.rho.data(), lig0.phi.data(), lig0.rho.data(),
                                      qov_dock.work1, qov_dock.work2, qov_dock.elec_a, qov_dock.elec_b);
                const Energy tol = tolerance(N, ch, rec, lig0);
                std::vector<Energy> at256, at100;
                for (const Receptor &b : lig256) at256.push_back(brute_energy(N, ch, rec, b));
                for (const Receptor &b : lig100) at100.push_back(brute_energy(N, ch, rec, b));
                for (int n : counts) {
                    ASSERT_EQ(alloc_alpha_cache(n), 1);
                    const int windows[] = {n, num_alpha_samples(n, M_PI + 0.001), num_alpha_samples(n, 0.7), 1};
                    for (int Na : windows) {
                        double *rows[] = {qov_dock.s_twist, qov_dock.e_twist, qov_dock.t_twist};
                        for (double *row : rows)
                            for (int k = 0; k < n; k++) row[k] = kNaN;
                        if (ch.nh == 1 && ch.nc == 0)
                            for (int k = 0; k < n; k++) qov_dock.e_twist[k] = 0.0;  // as the driver leaves it
                        qov_twist_search(ch.nh, ch.nc, N, n, Na);
                        const int h = Na / 2;
                        for (int k = 0; k < n; k++) {
                            const bool in = Na >= n || k <= h || k >= n - h;
                            if (!in) {
                                ASSERT_TRUE(std::isnan(qov_dock.s_twist[k])) << "twist " << k << " outside " << Na;
                                continue;
                            }
                            const Energy &e = n == 100 ? at100[k] : at256[k * (256 / n)];
                            const double tol_s = tol.shape, tol_f = tol.force;
                            ASSERT_NEAR(qov_dock.s_twist[k], e.shape, tol_s) << "n " << n << " Na " << Na << " k " << k;
                            ASSERT_NEAR(qov_dock.e_twist[k], e.force, tol_f) << "n " << n << " Na " << Na << " k " << k;
                            ASSERT_NEAR(qov_dock.t_twist[k], e.shape + e.force, tol_s + tol_f) << "n " << n << " k " << k;
                        }
                    }
                }
                if (R == 17.25 && ch.nh == 1 && N < 25) {
                    // The start energy is the same sum with no turn at all, at twist 0.
                    const Pose still{0, 0, 0, 0};
                    Receptor a = turned_receptor(N, ch, still, R, top), b = turned_ligand(N, ch, still, 0);
                    Energy e = brute_energy(N, ch, a, b), t = tolerance(N, ch, a, b);
                    qov_dock.r12_zero = R;
                    double es, ef;
                    qov_start_energy(ch.nh, ch.nc, N, &es, &ef);
                    EXPECT_NEAR(es, e.shape, t.shape);
                    EXPECT_NEAR(ef, e.force, t.force);
                }
            }
        }
    EXPECT_EQ(captured.find("rror"), std::string::npos) << captured;
}

INSTANTIATE_TEST_SUITE_P(Orders, TwistRows, testing::Values(6, 16, 25));

TEST_F(TwistScan, StartEnergyOfProbeChannelsIsTheirSum)
{
    const int N = 8;
    const Channels ch{4, 0};
    ASSERT_EQ(qov_docker_alloc_work(N, 64, ch.nh, ch.nc), 1);
    random_score_vectors(N, ch, 7);
    const Pose still{0, 0, 0, 0};
    qov_dock.r12_zero = 12.5;
    Receptor a = turned_receptor(N, ch, still, 12.5, N), b = turned_ligand(N, ch, still, 0);
    Energy e = brute_energy(N, ch, a, b), t = tolerance(N, ch, a, b);
    double es, ef;
    qov_start_energy(ch.nh, ch.nc, N, &es, &ef);
    EXPECT_NEAR(es, e.shape, t.shape);
    EXPECT_NEAR(ef, e.force, t.force);
    EXPECT_NE(ef, 0.0);
    // One shape channel: no force at all.
    qov_start_energy(1, 0, N, &es, &ef);
    EXPECT_EQ(ef, 0.0);
}

// A start energy worked out ahead is handed over once, for the same channels, order and separation
// only, with the bits of the direct sum; new work arrays drop it.
TEST_F(TwistScan, StartEnergyWorkedOutAheadIsKeptForOneMatchingAsk)
{
    const int N = 8;
    const Channels ch{4, 0};
    ASSERT_EQ(qov_docker_alloc_work(N, 64, ch.nh, ch.nc), 1);
    random_score_vectors(N, ch, 11);
    qov_dock.r12_zero = 9.0;
    double es, ef, ks = 0, kf = 0;
    qov_start_energy(ch.nh, ch.nc, N, &es, &ef);

    qov_start_energy_ahead(ch.nh, ch.nc, N);
    ASSERT_EQ(qov_start_energy_kept(ch.nh, ch.nc, N, &ks, &kf), 1);
    EXPECT_EQ(ks, es);
    EXPECT_EQ(kf, ef);
    EXPECT_EQ(qov_start_energy_kept(ch.nh, ch.nc, N, &ks, &kf), 0) << "handed over twice";

    struct Ask {
        int nh, N;
        double r12;
    };
    for (const Ask &a : {Ask{1, N, 9.0}, Ask{ch.nh, N - 1, 9.0}, Ask{ch.nh, N, 9.5}}) {
        qov_dock.r12_zero = 9.0;
        qov_start_energy_ahead(ch.nh, ch.nc, N);
        qov_dock.r12_zero = a.r12;
        EXPECT_EQ(qov_start_energy_kept(a.nh, ch.nc, a.N, &ks, &kf), 0) << a.nh << " " << a.N << " " << a.r12;
    }
    qov_dock.r12_zero = 9.0;
    qov_start_energy_ahead(ch.nh, ch.nc, N);
    ASSERT_EQ(qov_docker_alloc_work(N, 64, ch.nh, ch.nc), 1);
    EXPECT_EQ(qov_start_energy_kept(ch.nh, ch.nc, N, &ks, &kf), 0) << "kept over new work arrays";
}

TEST_F(TwistScan, HartleyAndDirectPathsAgreeAndTheOrderChoosesThePath)
{
    ASSERT_EQ(qov_docker_alloc_work(16, 64, 1, 0), 1);
    for (int N : {15, 16}) {
        Vec a = random_vector(N, 3 * N), b = random_vector(N, 3 * N + 1);
        b[0] = a[0];
        ASSERT_EQ(alloc_alpha_cache(64), 1);
        Vec row(64), fft(64), direct(64);
        qov_twist_scan(N, 64, 64, a.data(), b.data(), row.data());
        qov_fft_fs(N, a.data(), b.data(), fft.data());
        for (int k = 0; k < 64; k++) {
            const double w = 2 * M_PI * k / 64;
            direct[k] = local_prod(N, a.data(), qov_dock.twist_cos + k * (2 * qov_dock.twist_mmax + 1) + qov_dock.twist_mmax) +
                        local_prod(N, b.data(), qov_dock.twist_sin + k * (2 * qov_dock.twist_mmax + 1) + qov_dock.twist_mmax);
            double ref = a[0];
            for (int m = 1; m < N; m++) ref += a[m] * std::cos(m * w) + b[m] * std::sin(m * w);
            EXPECT_NEAR(fft[k], ref, 1e-12);
            EXPECT_NEAR(direct[k], ref, 1e-12);
            // N = 15 sums directly, N = 16 takes the transform: each bit for bit.
            EXPECT_EQ(row[k], N == 15 ? direct[k] : fft[k]) << "N " << N << " k " << k;
        }
        // Without transform tables for the count the direct sums serve any order.
        qov_fft_free();
        qov_twist_scan(N, 64, 64, a.data(), b.data(), row.data());
        for (int k = 0; k < 64; k++) EXPECT_EQ(row[k], direct[k]);
    }
}

// The scan's eight-lane best twist against the one-receptor path (series folded by the reduction,
// qov_twist_scan, qov_min_scanner), bit for bit, for every lane count, orders and twist counts of the
// Hartley path, one or two ligands reduced at once, ties (a zero ligand: every twist 0, index 0)
// and a NaN ligand (index 0, value NaN as the scalar walk gives); outside the Hartley path it
// declines.
TEST_F(TwistScan, EightLaneBestTwistHasTheBitsOfTheOneReceptorPath)
{
    at_every_level([&](qov_simd_level) {
        for (int n : {64, 128}) {
            ASSERT_EQ(qov_docker_alloc_work(32, n, 1, 0), 1);
            ASSERT_EQ(alloc_alpha_cache(n), 1);
            EXPECT_EQ(qov_twist_lanes_fit(16, n, n - 1), 0);  // partial window
            EXPECT_EQ(qov_twist_lanes_fit(15, n, n), 0);      // direct sums
            EXPECT_EQ(qov_twist_lanes_fit(n / 2, n, n), 0);   // 2N >= n
            for (int N : {16, 25, 31}) {
                if (2 * N >= n) continue;
                ASSERT_EQ(qov_twist_lanes_fit(N, n, n), 1);
                const int nv = anlm_dim(N), row = 2 * N - 1;
                std::vector<Vec> R1, R2;
                for (int r = 0; r < 8; r++) R1.push_back(random_vector(nv, 50 + r)), R2.push_back(random_vector(nv, 60 + r));
                for (int kind = 0; kind < 3; kind++) {  // random, zero and NaN second ligand
                    Vec B1 = random_vector(nv, 70 + N), B2 = random_vector(nv, 71 + N);
                    Vec C1 = random_vector(nv, 72 + N), C2 = random_vector(nv, 73 + N);
                    if (kind > 0) {
                        C1.assign(nv, kind == 1 ? 0.0 : kNaN);
                        C2.assign(nv, 0.0);
                    }
                    for (int lanes = 1; lanes <= 8; lanes++) {
                        std::vector<const double *> A1, A2;
                        for (int r = 0; r < lanes; r++) A1.push_back(R1[r].data()), A2.push_back(R2[r].data());
                        Vec X1(8 * nv), X2(8 * nv), W(32 * row), a(8 * N), b(8 * N);
                        qov_interleave8(lanes, 1, N, A1.data(), X1.data());
                        qov_interleave8(lanes, 1, N, A2.data(), X2.data());
                        const double *L1[2] = {B1.data(), C1.data()}, *L2[2] = {B2.data(), C2.data()};
                        for (int g = 0; g < 2; g++) {
                            // the one-receptor path from the folded series
                            qov_docker_reduce8(lanes, 1, N, X1.data(), X2.data(), L1[g], L2[g], W.data(), a.data(), b.data());
                            std::vector<int> k1(lanes);
                            Vec e1(lanes);
                            for (int r = 0; r < lanes; r++) {
                                qov_twist_scan(N, n, n, a.data() + r * N, b.data() + r * N, qov_dock.s_twist);
                                qov_min_scanner(n, n, qov_dock.s_twist, &k1[r], &e1[r]);
                            }
                            int k8[8];
                            double e8[8];
                            // one ligand, work rows only
                            std::fill(W.begin(), W.end(), 1.0);
                            qov_docker_reduce8(lanes, 1, N, X1.data(), X2.data(), L1[g], L2[g], W.data(), nullptr, nullptr);
                            qov_twist_best8(lanes, N, n, W.data(), k8, e8);
                            for (int r = 0; r < lanes; r++) {
                                ASSERT_EQ(k8[r], k1[r]) << "n " << n << " N " << N << " lanes " << lanes << " r " << r;
                                ASSERT_EQ(std::memcmp(&e8[r], &e1[r], sizeof(double)), 0) << "N " << N << " r " << r;
                                if (kind > 0 && g == 1) {
                                    EXPECT_EQ(k8[r], 0);
                                }
                                if (kind == 2 && g == 1) {
                                    EXPECT_TRUE(std::isnan(e8[r]));
                                }
                            }
                            // four ligands at once (B, C, B, C): ligand h's rows at W + 2h (2N - 1) x 8; the
                            // rows start as NaN (the kernel zeroes them itself)
                            Vec W4(64 * row, kNaN);
                            const double *Q1[4] = {L1[0], L1[1], L1[0], L1[1]}, *Q2[4] = {L2[0], L2[1], L2[0], L2[1]};
                            qov_docker_reduce8_4(lanes, 1, N, X1.data(), X2.data(), Q1, Q2, W4.data(), nullptr, nullptr);
                            for (int h = g; h < 4; h += 2) {
                                qov_twist_best8(lanes, N, n, W4.data() + 16 * row * h, k8, e8);
                                for (int r = 0; r < lanes; r++) {
                                    ASSERT_EQ(k8[r], k1[r]) << "quad: n " << n << " N " << N << " lanes " << lanes;
                                    ASSERT_EQ(std::memcmp(&e8[r], &e1[r], sizeof(double)), 0) << "quad: N " << N;
                                }
                            }
                            // two ligands at once: ligand g's rows at W + 2g (2N - 1) x 8
                            double *none[2] = {nullptr, nullptr};
                            std::fill(W.begin(), W.end(), kNaN);
                            qov_docker_reduce8_2(lanes, 1, N, X1.data(), X2.data(), L1, L2, W.data(), none, none);
                            qov_twist_best8(lanes, N, n, W.data() + 16 * row * g, k8, e8);
                            for (int r = 0; r < lanes; r++) {
                                ASSERT_EQ(k8[r], k1[r]) << "pair: n " << n << " N " << N << " lanes " << lanes << " r " << r;
                                ASSERT_EQ(std::memcmp(&e8[r], &e1[r], sizeof(double)), 0) << "pair: N " << N << " r " << r;
                            }
                        }
                    }
                }
            }
            qov_docker_free_work();
            free_alpha_cache();
        }
    });
}

TEST(TwistKernels, ReductionMatchesTheTwistOfTheLigandAboutZ)
{
    // <A, Rz(alpha) B> for single vectors, against anlm_rotate by (alpha, 0, 0).
    const int N = 9;
    const int nv = anlm_dim(N);
    Vec A = random_vector(nv, 11), B = random_vector(nv, 12), W1(2 * N - 1), W2(2 * N - 1), a(N), b(N), turned(nv);
    qov_matcher_reduce(N, A.data(), B.data(), W1.data(), W2.data(), a.data(), b.data());
    EXPECT_EQ(a[0], b[0]);
    for (double alpha : {0.0, 0.3, 2.0, -1.7}) {
        anlm_rotate(N, B.data(), turned.data(), alpha, 0.0, 0.0);
        double series = a[0];
        for (int m = 1; m < N; m++) series += a[m] * std::cos(m * alpha) + b[m] * std::sin(m * alpha);
        EXPECT_NEAR(series, anlm_sum(N, A.data(), turned.data()), 1e-12 * nv) << alpha;
    }
    EXPECT_EQ(qov_reduce_count(25), 5525);
    EXPECT_EQ(qov_reduce_count(0), 0);
    EXPECT_EQ(local_prod(0, A.data(), B.data()), 0.0);
    EXPECT_EQ(local_prod(3, A.data(), B.data()), A[0] * B[0] + A[1] * B[1] + A[2] * B[2]);
}

}  // namespace

namespace {

TEST(TwistKernels, GroupedReductionEqualsOneReceptorAtATime)
{
    for (int N : {3, 6, 16}) {
        const int nv = anlm_dim(N), row = 2 * N - 1;
        Vec B1 = random_vector(nv, 5), B2 = random_vector(nv, 6);
        std::vector<Vec> R1, R2;
        for (int r = 0; r < 7; r++) R1.push_back(random_vector(nv, 10 + r)), R2.push_back(random_vector(nv, 20 + r));
        for (int count = 1; count <= 7; count++) {
            std::vector<const double *> A1, A2;
            for (int r = 0; r < count; r++) A1.push_back(R1[r].data()), A2.push_back(R2[r].data());
            Vec W1(count * row), W2(count * row), a(count * N), b(count * N);
            qov_docker_reduce_group(count, N, A1.data(), A2.data(), B1.data(), B2.data(), W1.data(), W2.data(),
                                    a.data(), b.data());
            for (int r = 0; r < count; r++) {
                Vec w1(row), w2(row), a1(N), b1(N);
                qov_basic_reduce(N, A1[r], A2[r], B1.data(), B2.data(), w1.data(), w2.data(), a1.data(), b1.data());
                for (int m = 0; m < N; m++) {
                    ASSERT_NEAR(a[r * N + m], a1[m], 1e-13 * nv) << "N " << N << " count " << count << " r " << r;
                    ASSERT_NEAR(b[r * N + m], b1[m], 1e-13 * nv) << "N " << N << " count " << count << " r " << r;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Receptors reduced together against one ligand (grouped, or interleaved eight side by side, also
// against two ligands at once): each receptor's series has the bits of its reduction alone,
// whatever group (size and place in it) it falls in, for one and two channels.
// The stages rely on this for the same lists on any number of subtasks.
TEST(TwistKernels, GroupedReductionOverChannelsHasTheBitsOfOneReceptorAlone)
{
    at_every_level([&](qov_simd_level) {
        for (int N : {1, 2, 5, 16, 25, 32}) {
            for (int channels : {1, 2}) {
                const int nv = anlm_dim(N), row = 2 * N - 1, per = nv * channels;
                Vec B1 = random_vector(per, 5), B2 = random_vector(per, 6), C1 = random_vector(per, 7),
                    C2 = random_vector(per, 8);
                std::vector<Vec> R1, R2;
                for (int r = 0; r < 9; r++) R1.push_back(random_vector(per, 30 + r)), R2.push_back(random_vector(per, 40 + r));
                for (int count : {1, 2, 3, 4, 5, 7, 9}) {
                    for (int shift : {0, 1}) {  // the same receptors in other places of their groups
                        std::vector<const double *> A1, A2;
                        for (int r = 0; r < count; r++)
                            A1.push_back(R1[(r + shift) % 9].data()), A2.push_back(R2[(r + shift) % 9].data());
                        Vec W1(count * row), W2(count * row), a(count * channels * N), b(a.size());
                        qov_docker_reduce_many(count, channels, N, A1.data(), A2.data(), B1.data(), B2.data(), W1.data(),
                                               W2.data(), a.data(), b.data());
                        // eight interleaved receptors, the lanes past count left empty
                        Vec X1(8 * per), X2(8 * per), W8(16 * row), a8(8 * channels * N), b8(a8.size());
                        const int lanes = count < 8 ? count : 8;
                        qov_interleave8(lanes, channels, N, A1.data(), X1.data());
                        qov_interleave8(lanes, channels, N, A2.data(), X2.data());
                        qov_docker_reduce8(lanes, channels, N, X1.data(), X2.data(), B1.data(), B2.data(), W8.data(),
                                           a8.data(), b8.data());
                        // two ligands at once: each has the bits it has alone (the given one, then C)
                        Vec W16(32 * row), p8(2 * a8.size()), q8(2 * a8.size()), c8(a8.size()), d8(a8.size());
                        const double *L1[2] = {C1.data(), B1.data()}, *L2[2] = {C2.data(), B2.data()};
                        double *pa[2] = {p8.data(), p8.data() + a8.size()}, *pb[2] = {q8.data(), q8.data() + a8.size()};
                        qov_docker_reduce8_2(lanes, channels, N, X1.data(), X2.data(), L1, L2, W16.data(), pa, pb);
                        qov_docker_reduce8(lanes, channels, N, X1.data(), X2.data(), C1.data(), C2.data(), W8.data(),
                                           c8.data(), d8.data());
                        // four ligands at once (B, C, C, B): each has the bits it has alone
                        Vec W32(64 * row), u8(4 * a8.size()), v8(4 * a8.size());
                        const double *Q1[4] = {B1.data(), C1.data(), C1.data(), B1.data()};
                        const double *Q2[4] = {B2.data(), C2.data(), C2.data(), B2.data()};
                        double *ua[4], *ub[4];
                        for (int g = 0; g < 4; g++) ua[g] = u8.data() + g * a8.size(), ub[g] = v8.data() + g * a8.size();
                        qov_docker_reduce8_4(lanes, channels, N, X1.data(), X2.data(), Q1, Q2, W32.data(), ua, ub);
                        for (int i = 0; i < lanes * channels * N; i++)
                            for (int g = 0; g < 4; g++) {
                                const bool first = g == 0 || g == 3;
                                ASSERT_EQ(ua[g][i], first ? a8[i] : c8[i]) << "quad: N " << N << " count " << count << " g " << g;
                                ASSERT_EQ(ub[g][i], first ? b8[i] : d8[i]) << "quad: N " << N << " count " << count << " g " << g;
                            }
                        for (int i = 0; i < lanes * channels * N; i++) {
                            ASSERT_EQ(pa[0][i], c8[i]) << "N " << N << " count " << count;
                            ASSERT_EQ(pb[0][i], d8[i]) << "N " << N << " count " << count;
                            ASSERT_EQ(pa[1][i], a8[i]) << "N " << N << " count " << count;
                            ASSERT_EQ(pb[1][i], b8[i]) << "N " << N << " count " << count;
                        }
                        for (int r = 0; r < count; r++) {
                            Vec w1(row), w2(row), a1(channels * N), b1(channels * N);
                            qov_docker_reduce(channels, N, A1[r], A2[r], B1.data(), B2.data(), w1.data(), w2.data(),
                                              a1.data(), b1.data());
                            for (int i = 0; i < channels * N; i++) {
                                ASSERT_EQ(a[r * channels * N + i], a1[i]) << "N " << N << " count " << count << " r " << r;
                                ASSERT_EQ(b[r * channels * N + i], b1[i]) << "N " << N << " count " << count << " r " << r;
                                if (r >= 8) continue;
                                ASSERT_EQ(a8[r * channels * N + i], a1[i]) << "N " << N << " count " << count << " r " << r;
                                ASSERT_EQ(b8[r * channels * N + i], b1[i]) << "N " << N << " count " << count << " r " << r;
                            }
                        }
                    }
                }
            }
        }
    });
}

}  // namespace

namespace {

// The scan's work rows from ligands in degree order have the bits of the rows from ligands as
// stored, for one, two and four ligands at once, at every order, with any number of lanes used and
// whatever the rows held before.  A degree-ordered vector read back by qov_interleave8's order is
// the vector itself.
TEST(TwistKernels, RowsFromDegreeOrderedLigandsHaveTheBitsOfTheStoredOrder)
{
    at_every_level([&](qov_simd_level) {
        for (int N : {1, 2, 3, 16, 25, 32}) {
            const int nv = anlm_dim(N), row = 2 * N - 1;
            std::vector<Vec> R1, R2, L1, L2, D1, D2;
            for (int r = 0; r < 8; r++) R1.push_back(random_vector(nv, 80 + r)), R2.push_back(random_vector(nv, 90 + r));
            for (int g = 0; g < 4; g++) {
                L1.push_back(random_vector(nv, 100 + g)), L2.push_back(random_vector(nv, 110 + g));
                D1.emplace_back(nv), D2.emplace_back(nv);
                qov_degree_order(N, L1[g].data(), D1[g].data());
                qov_degree_order(N, L2[g].data(), D2[g].data());
            }
            // one lane of the interleaved order holds the degree order
            Vec X(8 * nv);
            const double *one[1] = {L1[0].data()};
            qov_interleave8(1, 1, N, one, X.data());
            for (int k = 0; k < nv; k++) ASSERT_EQ(X[8 * k], D1[0][k]) << "N " << N << " entry " << k;
            const double *b1[4], *b2[4], *d1[4], *d2[4];
            for (int g = 0; g < 4; g++) b1[g] = L1[g].data(), b2[g] = L2[g].data(), d1[g] = D1[g].data(), d2[g] = D2[g].data();
            for (int lanes : {1, 5, 8}) {
                std::vector<const double *> A1, A2;
                for (int r = 0; r < lanes; r++) A1.push_back(R1[r].data()), A2.push_back(R2[r].data());
                Vec X1(8 * nv), X2(8 * nv);
                qov_interleave8(lanes, 1, N, A1.data(), X1.data());
                qov_interleave8(lanes, 1, N, A2.data(), X2.data());
                for (int slots : {1, 2, 4}) {
                    const size_t used = (size_t)16 * row * slots;
                    Vec stored(64 * row + 1, kNaN), degree(64 * row + 1, kNaN);
                    if (slots == 4) qov_docker_reduce8_4(lanes, 1, N, X1.data(), X2.data(), b1, b2, stored.data(), nullptr, nullptr);
                    else if (slots == 2) qov_docker_reduce8_2(lanes, 1, N, X1.data(), X2.data(), b1, b2, stored.data(), nullptr, nullptr);
                    else qov_docker_reduce8(lanes, 1, N, X1.data(), X2.data(), b1[0], b2[0], stored.data(), nullptr, nullptr);
                    qov_docker_rows8_d(slots, N, X1.data(), X2.data(), d1, d2, degree.data());
                    ASSERT_EQ(std::memcmp(stored.data(), degree.data(), used * sizeof(double)), 0)
                        << "N " << N << " lanes " << lanes << " slots " << slots;
                    ASSERT_TRUE(std::isnan(degree[used])) << "rows past the slots are left alone";
                }
            }
        }
    });
}

}  // namespace
