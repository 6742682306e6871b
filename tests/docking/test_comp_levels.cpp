// The kernels at every vector level the machine runs: the reductions against the plain sums that
// define them and bit for bit against the other levels, the skin accumulation bit for bit against
// the plain loop, the point values bit for bit against the other levels; each level running its own
// body of every kernel family, and every family giving the same bits at every level, as the README
// and the manual say.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "docking/qov_comp.h"
#include "docking/qov_coeffs.h"
#include "docking/qov_comp_level.h"
#include "docking/qov_docker.h"
#include "docking/qov_fnval.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_simd_dispatch.h"
#include "tests/common/message_capture.h"
#include "tests/common/random_vector.h"
#include "tests/docking/every_level.h"
#include "tests/runtime/child_run.h"

namespace {

using Vec = std::vector<double>;

// The series of <A1, B2> + <A2, B1> over the twist, summed term by term in long double, and the sum
// of the terms' magnitudes (the scale of the rounding errors).
struct Series {
    std::vector<long double> a, b;
    std::vector<double> scale;
};

Series plain_series(int N, const double *A1, const double *A2, const double *B1, const double *B2)
{
    std::vector<long double> w1(2 * N - 1), w2(2 * N - 1);
    std::vector<double> s(2 * N - 1);
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++)
            for (int m = -l; m <= l; m++) {
                const int i = anlm_index(n, l, m), q = anlm_index(n, l, -m);
                w1[N - 1 + m] += (long double)A2[i] * B1[i] + (long double)A1[i] * B2[i];
                w2[N - 1 + m] += (long double)A2[i] * B1[q] + (long double)A1[i] * B2[q];
                s[N - 1 + m] += std::fabs(A2[i] * B1[i]) + std::fabs(A1[i] * B2[i]) + std::fabs(A2[i] * B1[q]) +
                                std::fabs(A1[i] * B2[q]);
            }
    Series out{std::vector<long double>(N), std::vector<long double>(N), std::vector<double>(N)};
    out.a[0] = w1[N - 1];
    out.b[0] = w2[N - 1];
    out.scale[0] = s[N - 1];
    for (int m = 1; m < N; m++) {
        out.a[m] = w1[N - 1 + m] + w1[N - 1 - m];
        out.b[m] = w2[N - 1 - m] - w2[N - 1 + m];
        out.scale[m] = s[N - 1 + m] + s[N - 1 - m];
    }
    return out;
}

// Orders whose degrees end runs of four in every way (widths 2l + 1 of 1, 3, 5, 7, 9, ...), and
// groups of receptors that take every blocking (eight, four, two, one and their remainders).
TEST(KernelLevels, ReductionsEqualThePlainSumsAndAgreeAcrossLevels)
{
    const int orders[] = {1, 2, 3, 4, 5, 6, 9, 16, 25, 32};
    const int counts[] = {1, 2, 3, 5, 8, 9};
    for (int N : orders) {
        const int nv = anlm_dim(N), row = 2 * N - 1;
        std::vector<Vec> R1, R2;
        for (int r = 0; r < 9; r++) R1.push_back(random_vector(nv, 200 + r)), R2.push_back(random_vector(nv, 300 + r));
        const Vec B1 = random_vector(nv, 7), B2 = random_vector(nv, 8);
        std::vector<Series> plain;
        for (int r = 0; r < 9; r++) plain.push_back(plain_series(N, R1[r].data(), R2[r].data(), B1.data(), B2.data()));
        std::vector<Vec> first_a(9), first_b(9);  // the first level's series of each receptor
        at_every_level([&](qov_simd_level level) {
            for (int count : counts) {
                std::vector<const double *> A1, A2;
                for (int r = 0; r < count; r++) A1.push_back(R1[r].data()), A2.push_back(R2[r].data());
                Vec W1(count * row), W2(count * row), a(count * N), b(count * N);
                qov_docker_reduce_many(count, 1, N, A1.data(), A2.data(), B1.data(), B2.data(), W1.data(), W2.data(),
                                       a.data(), b.data());
                const int lanes = count < 8 ? count : 8;
                Vec X1(8 * nv), X2(8 * nv), W8(16 * row, 1.0), a8(8 * N), b8(8 * N);
                qov_interleave8(lanes, 1, N, A1.data(), X1.data());
                qov_interleave8(lanes, 1, N, A2.data(), X2.data());
                qov_docker_reduce8(lanes, 1, N, X1.data(), X2.data(), B1.data(), B2.data(), W8.data(), a8.data(),
                                   b8.data());
                for (int r = 0; r < count; r++) {
                    for (int m = 0; m < N; m++) {
                        const double tol = 1e-14 * plain[r].scale[m] + 1e-300;
                        ASSERT_NEAR(a[r * N + m], (double)plain[r].a[m], tol) << "N " << N << " count " << count << " m " << m;
                        ASSERT_NEAR(b[r * N + m], (double)plain[r].b[m], tol) << "N " << N << " count " << count << " m " << m;
                        if (r < 8) {  // the eight side by side: the bits of the runs of four at this level
                            ASSERT_EQ(a8[r * N + m], a[r * N + m]) << "N " << N << " count " << count << " m " << m;
                            ASSERT_EQ(b8[r * N + m], b[r * N + m]) << "N " << N << " count " << count << " m " << m;
                        }
                    }
                    Vec &fa = first_a[r], &fb = first_b[r];
                    if (level == QOV_SIMD_X86_64 && count == 9) {
                        fa.assign(a.begin() + r * N, a.begin() + (r + 1) * N);
                        fb.assign(b.begin() + r * N, b.begin() + (r + 1) * N);
                    }
                    if (fa.empty()) continue;
                    for (int m = 0; m < N; m++) {  // every level rounds every product and sum on its own
                        ASSERT_EQ(a[r * N + m], fa[m]) << "N " << N << " count " << count << " m " << m;
                        ASSERT_EQ(b[r * N + m], fb[m]) << "N " << N << " count " << count << " m " << m;
                    }
                }
            }
        });
    }
}

// The skin accumulation rounds every multiply and add on its own at every level: the bits of the
// plain loop, for one and two outputs.
TEST(KernelLevels, SkinAccumulationHasThePlainLoopsBitsAtEveryLevel)
{
    for (int N : {1, 2, 3, 7, 16, 25}) {
        const int nv = anlm_dim(N);
        const Vec R = random_vector(N * (N + 1) / 2, 40 + N), Y = random_vector(N * N, 50 + N);
        const Vec start = random_vector(nv, 60 + N);
        const double w = 0.37;
        Vec expect = start;
        for (int n = 1; n <= N; n++)
            for (int l = 0; l < n; l++) {
                const double r = w * R[n * (n - 1) / 2 + l];
                for (int m = -l; m <= l; m++) {
                    volatile double product = r * Y[l * l + l + m];  // rounded before the add
                    expect[anlm_index(n, l, m)] += product;
                }
            }
        at_every_level([&](qov_simd_level) {
            Vec one = start, a = start, b = start;
            qov_nlm_accumulate(N, R.data(), Y.data(), w, one.data());
            qov_nlm_accumulate2(N, R.data(), Y.data(), w, a.data(), b.data());
            ASSERT_EQ(std::memcmp(one.data(), expect.data(), nv * sizeof(double)), 0) << "N " << N;
            ASSERT_EQ(std::memcmp(a.data(), expect.data(), nv * sizeof(double)), 0) << "N " << N;
            ASSERT_EQ(std::memcmp(b.data(), expect.data(), nv * sizeof(double)), 0) << "N " << N;
        });
    }
}

// Point values of a potential and a charge density (stored as float): the bits of the plain x86-64
// level at every level, at orders with and without a last odd shell.
TEST(KernelLevels, PointValuesAgreeAcrossLevels)
{
    const qov_fpoint points[] = {{0.0f, 0.0f, 0.0f}, {1.5f, -2.0f, 0.5f}, {-3.0f, 4.0f, 7.5f}, {10.0f, 0.25f, -6.0f}};
    const int count = sizeof points / sizeof points[0];
    for (int N : {1, 2, 5, 8, 16, 25}) {
        const Vec phi = random_vector(anlm_dim(N), 70 + N), rho = random_vector(anlm_dim(N), 80 + N);
        std::vector<float> pot0(count), rho0(count);
        at_every_level([&](qov_simd_level level) {
            std::vector<float> pot(count), den(count);
            qov_electro_fn(count, N, phi.data(), rho.data(), points, pot.data(), den.data());
            if (level == QOV_SIMD_X86_64) pot0 = pot, rho0 = den;
            for (int k = 0; k < count; k++) {
                ASSERT_TRUE(std::isfinite(pot[k]) && std::isfinite(den[k])) << "N " << N << " point " << k;
                ASSERT_EQ(pot[k], pot0[k]) << "N " << N << " point " << k;
                ASSERT_EQ(den[k], rho0[k]) << "N " << N << " point " << k;
            }
        });
    }
}

// A point value whose two terms cancel: with the charge coefficient of (1, 0, 0) at 1 and that of
// (3, 0, 0) at t, the sum is (R1 + R3 t) Y00, R1 + R3 t added in one chain of the kernel. Bisecting t
// at plain x86-64 finds a t where the rounded product R3 t is -R1 and the value 0; a multiply fused
// with its add would leave the product's rounding error there instead (a float shows it: 1e-17 is no
// 0). So every level must give 0 at that t, and the bits of x86-64 at the two doubles around it.
TEST(KernelLevels, PointValuesOfACancellingSumHaveThePlainBitsAtEveryLevel)
{
    const int N = 3;
    const qov_fpoint points[] = {{0.7f, -0.4f, 1.1f}, {2.5f, 1.0f, -0.3f}, {-1.2f, 3.3f, 0.8f}, {0.2f, 0.1f, 4.0f}};
    Vec charge(anlm_dim(N), 0.0);
    const Vec potential(anlm_dim(N), 0.0);
    charge[anlm_index(1, 0, 0)] = 1.0;
    int zeros = 0;
    for (const qov_fpoint &point : points) {
        const auto value = [&](double t) {
            charge[anlm_index(3, 0, 0)] = t;
            float pot = 0.0f, den = 0.0f;
            qov_electro_fn(1, N, potential.data(), charge.data(), &point, &pot, &den);
            return den;
        };
        qov_docking_level_set(QOV_SIMD_X86_64);
        const double slope = static_cast<double>(value(1.0)) - value(0.0);
        ASSERT_NE(slope, 0.0);
        const double guess = -value(0.0) / slope;
        double lo = guess * (1 - 1e-4), hi = guess * (1 + 1e-4);
        ASSERT_TRUE((value(lo) < 0) != (value(hi) < 0)) << "the value changes sign near " << guess;
        const bool rising = value(hi) > value(lo);
        while (std::nextafter(lo, hi) != hi && value(lo) != 0.0f) {
            const double mid = lo + (hi - lo) / 2;
            if ((value(mid) < 0) == rising) lo = mid;
            else hi = mid;
        }
        if (value(lo) != 0.0f) continue;  // no double t makes the rounded product -R1 here
        zeros++;
        const double around[] = {std::nextafter(lo, -1e300), lo, std::nextafter(lo, 1e300)};
        float plain[3];
        for (int k = 0; k < 3; k++) plain[k] = value(around[k]);
        at_every_level([&](qov_simd_level) {
            for (int k = 0; k < 3; k++) {
                const float got = value(around[k]);
                EXPECT_EQ(std::memcmp(&plain[k], &got, sizeof got), 0)
                    << "t " << around[k] << ": " << got << " where x86-64 gives " << plain[k];
            }
        });
    }
    EXPECT_GE(zeros, 1) << "no point where the sum cancels to 0";
    qov_docking_level_set(-1);
}

// A level above the processor's is lowered to its best; a negative one returns to the level in use.
TEST(KernelLevels, TheLevelSetIsCappedByTheProcessor)
{
    qov_docking_level_set(QOV_SIMD_X86_64_V4);
    EXPECT_EQ(qov_docking_level(), qov_simd_supported());
    qov_docking_level_set(QOV_SIMD_X86_64_V4 + 7);
    EXPECT_EQ(qov_docking_level(), qov_simd_supported());
    EXPECT_EQ(qov_docker_pairs_pay(), qov_simd_supported() >= QOV_SIMD_X86_64_V3 ? 1 : 0);
    qov_docking_level_set(QOV_SIMD_X86_64);
    EXPECT_EQ(qov_docking_level(), QOV_SIMD_X86_64);
    EXPECT_EQ(qov_docker_pairs_pay(), 0);
    qov_docking_level_set(-1);
    EXPECT_EQ(qov_docking_level(), qov_simd_level_in_use());
}

// ---- Every kernel family at every level ------------------------------------------------------------

// The bytes of some doubles, floats or integers.
template <typename T>
std::string bytes_of(const std::vector<T> &v)
{
    return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
}

// What one family's calls gave: their outputs' bytes, and the level whose body each call ran.
struct family_run {
    std::string bytes;
    std::vector<int> ran;
};

// Fixed inputs of every kernel family and calls of each that take every table of the family (the
// translation's six widths, the reductions with and without a cross product, one and four ligands
// against eight interleaved receptors): the docking families at the docking kernels' level, set by
// the caller, the translation and the rotation at `level`, which they take.
class family_calls {
public:
    static constexpr int N = 16, n = 64, receptors = 9;
    const int nv = anlm_dim(N), row = 2 * N - 1;

    family_calls()
    {
        for (int r = 0; r < receptors; r++) R1.push_back(random_vector(nv, 500 + r)), R2.push_back(random_vector(nv, 600 + r));
        for (int g = 0; g < 4; g++) L1.push_back(random_vector(nv, 700 + g)), L2.push_back(random_vector(nv, 710 + g));
        for (int r = 0; r < receptors; r++) A1.push_back(R1[r].data()), A2.push_back(R2[r].data());
        X1.resize(8 * nv);
        X2.resize(8 * nv);
        qov_interleave8(8, 1, N, A1.data(), X1.data());
        qov_interleave8(8, 1, N, A2.data(), X2.data());
        ready = qov_docker_alloc_work(N, n, 1, 0) == 1 && alloc_alpha_cache(n) == 1 && qov_twist_lanes_fit(N, n, n) == 1;
    }
    ~family_calls()
    {
        qov_docker_free_work();
        free_alpha_cache();
        qov_fft_free();
    }
    bool ready = false;  // the twist tables made

    family_run run(qov_kernel_family family, int level)
    {
        family_run out;
        const auto note = [&](const std::string &bytes) {
            out.bytes += bytes;
            out.ran.push_back(qov_kernel_ran(family));
        };
        switch (family) {
        case QOV_KERNEL_TRANSLATE: {
            const Vec T = random_vector(tm_dim(N), 800), a = random_vector(static_cast<size_t>(17) * nv, 801);
            for (int count : {1, 2, 3, 5, 9, 17}) {  // one, two, four, eight, sixteen and twice sixteen side by side
                Vec b(static_cast<size_t>(count) * nv);
                qov_kernel_ran_clear();
                tm_apply_n_at(level, count, N, T.data(), a.data(), b.data());
                note(bytes_of(b));
            }
            break;
        }
        case QOV_KERNEL_ROTATE: {
            const Vec a = random_vector(static_cast<size_t>(3) * nv, 802);
            Vec b(a.size());
            qov_kernel_ran_clear();
            rot_gto_at(level, 3, N, a.data(), b.data(), 0.3, 1.1, -0.4);
            note(bytes_of(b));
            break;
        }
        case QOV_KERNEL_REDUCE: {
            Vec W1(receptors * row), W2(receptors * row), a(receptors * N), b(receptors * N);
            qov_kernel_ran_clear();
            qov_docker_reduce_many(receptors, 1, N, A1.data(), A2.data(), L1[0].data(), L2[0].data(), W1.data(),
                                   W2.data(), a.data(), b.data());
            note(bytes_of(a) + bytes_of(b));
            qov_kernel_ran_clear();
            qov_matcher_reduce(N, R1[0].data(), L1[0].data(), W1.data(), W2.data(), a.data(), b.data());
            note(bytes_of(Vec(a.begin(), a.begin() + N)) + bytes_of(Vec(b.begin(), b.begin() + N)));
            break;
        }
        case QOV_KERNEL_REDUCE8: {
            Vec W(64 * row), a(4 * 8 * N), b(4 * 8 * N);
            double *pa[4], *pb[4];
            const double *l1[4], *l2[4];
            for (int g = 0; g < 4; g++) pa[g] = a.data() + 8 * N * g, pb[g] = b.data() + 8 * N * g;
            for (int g = 0; g < 4; g++) l1[g] = L1[g].data(), l2[g] = L2[g].data();
            qov_kernel_ran_clear();
            qov_docker_reduce8(8, 1, N, X1.data(), X2.data(), l1[0], l2[0], W.data(), pa[0], pb[0]);
            note(bytes_of(a) + bytes_of(b));
            qov_kernel_ran_clear();
            qov_docker_reduce8_4(8, 1, N, X1.data(), X2.data(), l1, l2, W.data(), pa, pb);
            note(bytes_of(a) + bytes_of(b));
            break;
        }
        case QOV_KERNEL_TWIST: {
            const Vec W = random_vector(16 * row, 803);
            std::vector<int> index(8);
            Vec value(8);
            qov_kernel_ran_clear();
            qov_twist_best8(8, N, n, W.data(), index.data(), value.data());
            note(bytes_of(index) + bytes_of(value));
            break;
        }
        case QOV_KERNEL_SKIN: {
            const Vec R = random_vector(N * (N + 1) / 2, 804), Y = random_vector(N * N, 805);
            Vec a = random_vector(nv, 806), b = random_vector(nv, 807);
            qov_kernel_ran_clear();
            qov_nlm_accumulate2(N, R.data(), Y.data(), 0.37, a.data(), b.data());
            note(bytes_of(a) + bytes_of(b));
            break;
        }
        case QOV_KERNEL_POINTS: {
            const Vec phi = random_vector(nv, 808), rho = random_vector(nv, 809);
            const qov_fpoint points[] = {{0.0f, 0.0f, 0.0f}, {1.5f, -2.0f, 0.5f}, {-3.0f, 4.0f, 7.5f}};
            std::vector<float> pot(3), den(3);
            qov_kernel_ran_clear();
            qov_electro_fn(3, N, phi.data(), rho.data(), points, pot.data(), den.data());
            note(bytes_of(pot) + bytes_of(den));
            break;
        }
        default:
            break;
        }
        return out;
    }

private:
    std::vector<Vec> R1, R2, L1, L2;
    std::vector<const double *> A1, A2;
    Vec X1, X2;
};

const qov_kernel_family every_family[] = {QOV_KERNEL_TRANSLATE, QOV_KERNEL_ROTATE, QOV_KERNEL_REDUCE,
                                          QOV_KERNEL_REDUCE8,   QOV_KERNEL_TWIST,  QOV_KERNEL_SKIN,
                                          QOV_KERNEL_POINTS};
static_assert(sizeof every_family / sizeof every_family[0] == QOV_KERNEL_FAMILIES, "every family listed");

// Each level runs its own body of every family: the bodies note their own level as they run, so a
// table row that pointed at another level's kernel shows here. The translation and the rotation,
// given a level below x86-64 or above the processor's best, run the nearest level it has; the
// docking kernels, set past its best, run that best.
TEST(KernelLevels, EachLevelRunsItsOwnKernels)
{
    MessageCapture log;  // the calls' messages kept from the output
    family_calls calls;
    ASSERT_TRUE(calls.ready);
    const int best = qov_simd_supported();
    at_every_level([&](qov_simd_level level) {
        for (qov_kernel_family family : every_family)
            for (int ran : calls.run(family, level).ran) EXPECT_EQ(ran, level) << qov_kernel_family_name(family);
    });
    for (int asked : {-1, -100, best + 1, 100}) {
        const int nearest = asked < 0 ? QOV_SIMD_X86_64 : best;
        for (qov_kernel_family family : {QOV_KERNEL_TRANSLATE, QOV_KERNEL_ROTATE})
            for (int ran : calls.run(family, asked).ran)
                EXPECT_EQ(ran, nearest) << qov_kernel_family_name(family) << " asked " << asked;
    }
    qov_docking_level_set(100);
    for (qov_kernel_family family : every_family)
        for (int ran : calls.run(family, best).ran) EXPECT_EQ(ran, best) << qov_kernel_family_name(family);
    qov_docking_level_set(-1);
}

// Text with every run of white space made one space.
std::string flat(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
        else if (!out.empty() && out.back() != ' ') out += ' ';
    return out;
}

// The README and the manual say that every level gives the same results, bit for bit: every kernel
// family, on the same inputs, gives the bytes of the plain x86-64 level at each level this machine
// runs (each level running its own body).
TEST(KernelLevels, EveryKernelGivesTheBitsTheDocumentsPromiseAtEveryLevel)
{
    const std::string promise = "Every level gives the same results, bit for bit";
    const std::string readme = flat(read_file_text(std::string(QOV_TEST_ROOT) + "/README.md"));
    const std::string manual = flat(read_file_text(std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html"));
    ASSERT_NE(readme.find(promise), std::string::npos) << "the README no longer says: " << promise;
    ASSERT_NE(manual.find(promise), std::string::npos) << "the manual no longer says: " << promise;
    MessageCapture log;
    family_calls calls;
    ASSERT_TRUE(calls.ready);
    std::map<qov_kernel_family, std::string> plain;
    at_every_level([&](qov_simd_level level) {
        for (qov_kernel_family family : every_family) {
            const family_run r = calls.run(family, level);
            for (int ran : r.ran) ASSERT_EQ(ran, level) << qov_kernel_family_name(family);
            if (level == QOV_SIMD_X86_64) plain[family] = r.bytes;
            EXPECT_TRUE(r.bytes == plain[family]) << qov_kernel_family_name(family) << ": other bits than at x86-64";
        }
    });
}

}  // namespace
