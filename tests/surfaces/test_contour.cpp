// Marching-tetrahedra contouring on fields built here: spheres, unions,
// tori, shells and linear fields, checked against closed forms, against
// the field's gradient and against mesh topology computed independently.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/common/message_capture.h"
#include "tests/surfaces/contour_checks.h"

namespace {

// The numbers of a report line "<label>Area = a, Volume = v."; false when absent.
bool report_numbers(const std::string &text, const std::string &label, double *area, double *volume)
{
    size_t at = text.find(label);
    if (at == std::string::npos) return false;
    return std::sscanf(text.c_str() + at + label.size(), " Area = %lf, Volume = %lf", area, volume) == 2;
}

int segments_found(const std::string &text)
{
    size_t at = text.find("Found ");
    int n = -1;
    if (at != std::string::npos) std::sscanf(text.c_str() + at, "Found %d surface segments", &n);
    return n;
}

// A ball of radius r about c as the field r^2 - |p - c|^2.
std::function<double(qov_point)> ball(qov_point c, double r)
{
    return [c, r](qov_point p) { return r * r - d2_ptpt(p, c); };
}

// A field of waves crossing zero in many places: a surface of many small pieces.
double waves(qov_point p) { return std::sin(1.9 * p.x) * std::sin(1.7 * p.y) * std::sin(1.3 * p.z) + 0.05; }

// A grid of spacing dg around the box [lo, hi] with two points of margin.
SampledField field_around(double lo, double hi, double dg, const std::function<double(qov_point)> &f)
{
    int n = (int)std::ceil((hi - lo) / dg) + 5;
    double o = lo - 2 * dg;
    return SampledField(n, n, n, pt_make(o, o, o), dg, f);
}

TEST(Contour, SphereApproachesItsAreaAndVolume)
{
    const double R = 6.0;
    const qov_point c = pt_make(0.31, -0.17, 0.23);  // off the grid's symmetry
    double area_error[3], volume_error[3];
    const double ratios[3] = {6.0, 9.0, 15.0};
    for (int q = 0; q < 3; q++) {
        double dg = R / ratios[q];
        SampledField f = field_around(-R, R, dg, ball(c, R));
        ContourMesh m;
        MessageCapture messages;
        f.contour(m);
        ASSERT_GT(m.nt, 0);
        EXPECT_EQ(m.ns, 1);
        EXPECT_EQ(segments_found(messages.str()), 1);
        EXPECT_EQ(m.parts(), 1);
        for (int k = 0; k < m.nt; k++) ASSERT_EQ(m.cls[k], 1);
        double a = m.area(), v = m.volume();
        area_error[q] = std::fabs(a / (4 * M_PI * R * R) - 1);
        volume_error[q] = std::fabs(v / (4.0 / 3.0 * M_PI * R * R * R) - 1);
        double ra, rv;
        ASSERT_TRUE(report_numbers(messages.str(), "Primary surface:", &ra, &rv));
        EXPECT_NEAR(ra, a, 1e-3 * a);
        EXPECT_NEAR(rv, v, 1e-3 * v);
        for (int k = 0; k < m.nv; k++) {
            qov_vector out = v_ptpt(c, m.vertex(k));
            ASSERT_NEAR(mag_vector(out), R, 0.1 * dg) << "vertex " << k << " at R/dg " << ratios[q];
            ASSERT_GT(dot_product(out, m.normal(k)), 0.0) << "normal of vertex " << k;
        }
    }
    // Chords, linear crossings of a concave field and the collapse's midpoints
    // all fall inside a convex surface: about 1.9% of area and 3.2% of volume
    // at R/dg = 6, 0.3% and 0.5% at 15.
    EXPECT_LT(area_error[0], 0.03);
    EXPECT_LT(volume_error[0], 0.035);
    EXPECT_LT(volume_error[2], 0.01);
    EXPECT_LT(area_error[2], area_error[0]);
    EXPECT_LT(volume_error[2], volume_error[0]);
}

TEST(Contour, OverlappingSpheresMakeOneSurfaceOfTheUnion)
{
    struct Case {
        double r1, r2, d;
    } cases[] = {{5.0, 5.0, 6.0}, {6.0, 4.0, 7.0}, {5.0, 3.0, 3.5}};
    const double dg = 0.5;
    for (const Case &k : cases) {
        qov_point c1 = pt_make(0.13, 0.07, -0.11), c2 = pt_make(0.13 + k.d, 0.07, -0.11);
        auto f1 = ball(c1, k.r1), f2 = ball(c2, k.r2);
        SampledField f = field_around(-k.r1, k.d + k.r2, dg, [&](qov_point p) { return std::max(f1(p), f2(p)); });
        ContourMesh m;
        MessageCapture messages;
        f.contour(m);
        EXPECT_EQ(segments_found(messages.str()), 1);
        EXPECT_EQ(m.ns, 1);
        // Closed forms: each sphere less the cap inside the other; the union less the lens.
        double x = (k.d * k.d + k.r1 * k.r1 - k.r2 * k.r2) / (2 * k.d);
        double h1 = k.r1 - x, h2 = k.r2 - (k.d - x);
        double area = 4 * M_PI * (k.r1 * k.r1 + k.r2 * k.r2) - 2 * M_PI * (k.r1 * h1 + k.r2 * h2);
        double R = k.r1, r = k.r2, d = k.d;
        double lens = M_PI * (R + r - d) * (R + r - d) * (d * d + 2 * d * r - 3 * r * r + 2 * d * R + 6 * r * R - 3 * R * R) /
                      (12 * d);
        double volume = 4.0 / 3.0 * M_PI * (R * R * R + r * r * r) - lens;
        EXPECT_NEAR(m.area(), area, 0.03 * area) << k.r1 << " " << k.r2 << " " << k.d;
        EXPECT_NEAR(m.volume(), volume, 0.02 * volume) << k.r1 << " " << k.r2 << " " << k.d;
    }
}

TEST(Contour, WithoutCullingSurfacesAreClosedAndWound)
{
    struct Case {
        const char *name;
        int euler, parts;
        double lo, hi;
        std::function<double(qov_point)> f;
    };
    const double dg = 0.5;
    qov_point c = pt_make(0.21, -0.13, 0.07);
    auto b1 = ball(c, 4.0), b2 = ball(pt_make(9.3, 0.4, 0.1), 3.0);
    Case cases[] = {
        {"sphere", 2, 1, -4.5, 4.5, ball(c, 4.0)},
        {"torus", 0, 1, -8.0, 8.0,
         [](qov_point p) {
             double q = std::sqrt(p.x * p.x + p.y * p.y) - 5.0;
             return 2.4 * 2.4 - (q * q + (p.z - 0.07) * (p.z - 0.07));
         }},
        {"two balls", 4, 2, -4.5, 12.5, [=](qov_point p) { return std::max(b1(p), b2(p)); }},
    };
    for (const Case &k : cases) {
        SampledField f = field_around(k.lo, k.hi, dg, k.f);
        ContourMesh raw, culled;
        MessageCapture messages;
        f.contour(raw, 0);
        EXPECT_EQ(segments_found(messages.str()), k.parts) << k.name;
        EXPECT_TRUE(raw.closed_and_wound()) << k.name;
        EXPECT_EQ(raw.euler(), k.euler) << k.name;
        EXPECT_EQ(raw.parts(), k.parts) << k.name;
        for (int t = 0; t < raw.nt; t++) {
            ASSERT_EQ(raw.cls[t], 1) << k.name;
            for (int e = 0; e < 3; e++) {
                int s = raw.nb[3 * t + e];
                ASSERT_GE(s, 0) << k.name << " triangle " << t;
                // A neighbour shares an edge and lists t back.
                int shared = 0;
                for (int a = 0; a < 3; a++)
                    for (int b = 0; b < 3; b++) shared += raw.t[3 * t + a] == raw.t[3 * s + b];
                ASSERT_EQ(shared, 2) << k.name;
                ASSERT_TRUE(raw.nb[3 * s] == t || raw.nb[3 * s + 1] == t || raw.nb[3 * s + 2] == t) << k.name;
            }
        }
        f.contour(culled, 1);
        EXPECT_LT(culled.nt, raw.nt) << k.name;
        EXPECT_NEAR(culled.area(), raw.area(), 0.01 * raw.area()) << k.name;
        EXPECT_NEAR(culled.volume(), raw.volume(), 0.01 * raw.volume()) << k.name;
    }
}

TEST(Contour, HollowShellGivesACavitySurfaceFacingTheMaterial)
{
    const double r1 = 3.0, r2 = 6.0, dg = 0.5;
    qov_point c = pt_make(0.17, 0.11, -0.09);
    SampledField f = field_around(-r2, r2, dg, [=](qov_point p) {
        double r = d_ptpt(p, c);
        return std::min(r - r1, r2 - r);
    });
    ContourMesh m;
    MessageCapture messages;
    f.contour(m);
    ASSERT_EQ(m.ns, 2);
    double pa, pv, sa, sv;
    ASSERT_TRUE(report_numbers(messages.str(), "Primary surface:", &pa, &pv));
    ASSERT_TRUE(report_numbers(messages.str(), "Secondary surface:", &sa, &sv));
    EXPECT_NEAR(sv, 4.0 / 3.0 * M_PI * r1 * r1 * r1, 0.03 * sv);
    EXPECT_NEAR(sa, 4 * M_PI * r1 * r1, 0.04 * sa);
    EXPECT_NEAR(pv, 4.0 / 3.0 * M_PI * r2 * r2 * r2, 0.02 * pv);
    int cavity = 0;
    for (int t = 0; t < m.nt; t++) {
        qov_point p = m.vertex(m.t[3 * t]);
        bool inner = d_ptpt(p, c) < 0.5 * (r1 + r2);
        ASSERT_EQ(m.cls[t], inner ? 2 : 1);
        // Both surfaces face away from the centre: the cavity's into the shell.
        ASSERT_GT(dot_product(m.face(t), v_ptpt(c, p)), 0.0) << "triangle " << t;
        cavity += inner;
    }
    EXPECT_GT(cavity, 0);
    EXPECT_NEAR(m.area(2), sa, 1e-3 * sa);
}

TEST(Contour, EverySignStateOfATetrahedronFacesTheNegativeCorners)
{
    // The five tetrahedra of an even cube; an odd cube uses them mirrored in x.
    const int even[5][4] = {{0, 1, 2, 4}, {3, 2, 1, 7}, {5, 4, 7, 1}, {6, 7, 4, 2}, {1, 2, 4, 7}};
    bool seen[2][5][16] = {};
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> small(-3, 3);
    const int n = 6;
    const double dg = 0.5;
    int checked = 0, zero_vertices = 0;
    for (int trial = 0; trial < 400; trial++) {
        // Planes f = a i + b j + c k + d over grid indices: real ones, and
        // small-integer ones whose zeros fall exactly on grid points.
        bool exact = trial % 2;
        double a, b, c, d;
        if (exact) {
            do a = small(rng), b = small(rng), c = small(rng);
            while (a == 0 && b == 0 && c == 0);
            d = -(a + b + c) * (small(rng) + 3) / 2.0;
        } else {
            a = unit(rng), b = unit(rng), c = unit(rng);
            d = -(a + b + c) * (n - 1) / 2.0 + 0.3 * unit(rng);
        }
        qov_vector g = v_make(a, b, c);  // the field's gradient in space (per dg)
        // The frame's origin lies far on the side above the level, so the
        // open sheet encloses a positive volume and stays primary.
        qov_vector away = v_lambdav(-20.0 / mag_vector(g), g);
        SampledField f(n, n, n, pt_make(std::round(away.x / dg) * dg, std::round(away.y / dg) * dg,
                                        std::round(away.z / dg) * dg),
                       dg, [](qov_point) { return 0.0; });
        for (int k = 0; k < n; k++)
            for (int j = 0; j < n; j++)
                for (int i = 0; i < n; i++) f.values[i + n * (j + n * k)] = (float)(a * i + b * j + c * k + d);
        for (int k = 0; k + 1 < n; k++)
            for (int j = 0; j + 1 < n; j++)
                for (int i = 0; i + 1 < n; i++)
                    for (int t = 0; t < 5; t++) {
                        int odd = (i + j + k) & 1, s = 0;
                        for (int q = 0; q < 4; q++) {
                            int corner = even[t][q] ^ odd;
                            float v = f.values[(i + (corner & 1)) + n * ((j + ((corner >> 1) & 1)) +
                                                                        n * (k + ((corner >> 2) & 1)))];
                            s |= (v >= 0.0f) << q;
                        }
                        seen[odd][t][s] = true;
                    }
        ContourMesh m;
        MessageCapture quiet;
        f.contour(m, 0);
        for (int k = 0; k < m.nt; k++) {
            qov_vector normal = m.face(k);
            if (mag_vector(normal) < 1e-9) continue;  // collapsed onto a corner at the level
            ASSERT_EQ(m.cls[k], 1) << "trial " << trial;
            ASSERT_LT(dot_product(normal, g), 0.0) << "trial " << trial << " triangle " << k;
            checked++;
        }
        for (int k = 0; k < m.nv; k++) {
            qov_vector at = v_lambdav(1.0 / dg, v_ptpt(f.origin, m.vertex(k)));
            ASSERT_NEAR(a * at.x + b * at.y + c * at.z + d, 0.0, 1e-4) << "trial " << trial;
            bool on_corner = std::fabs(at.x - std::round(at.x)) + std::fabs(at.y - std::round(at.y)) +
                                 std::fabs(at.z - std::round(at.z)) < 1e-5;
            zero_vertices += exact && on_corner;
        }
    }
    for (int odd = 0; odd < 2; odd++)
        for (int t = 0; t < 5; t++)
            for (int s = 0; s < 16; s++) EXPECT_TRUE(seen[odd][t][s]) << odd << " " << t << " " << s;
    EXPECT_GT(checked, 5000);
    EXPECT_GT(zero_vertices, 100);
}

TEST(Contour, SmallBlobsAreCulled)
{
    const double dg = 0.5;
    // The small ball holds one grid point: its blob's area is below 4 pi 0.36 dg^2 < 6 dg^2.
    qov_point big = pt_make(0.1, 0.2, 0.3), small = pt_make(7.52, 0.48, 0.53);
    auto b1 = ball(big, 4.0), b2 = ball(small, 0.6 * dg);
    SampledField f = field_around(-4.5, 9.0, dg, [&](qov_point p) { return std::max(b1(p), b2(p)); });
    ContourMesh m;
    MessageCapture messages;
    f.contour(m, 0);  // with culling the blob's short edges would already collapse it away
    EXPECT_EQ(segments_found(messages.str()), 2);
    EXPECT_NE(messages.str().find("Culled 1 small segments"), std::string::npos) << messages.str();
    EXPECT_EQ(m.parts(), 1);
    for (int k = 0; k < m.nv; k++) ASSERT_LT(d_ptpt(m.vertex(k), big), 4.5);
}

TEST(Contour, ShiftingTheOriginByWholeStepsTranslatesTheMesh)
{
    const double dg = 0.5;
    SampledField f = field_around(-4, 4, dg, ball(pt_make(0.31, -0.17, 0.23), 3.7));
    ContourMesh a, b;
    MessageCapture quiet;
    f.contour(a);
    SampledField g = f;
    g.origin = pt_make(f.origin.x + 3 * dg, f.origin.y - 2 * dg, f.origin.z + 5 * dg);
    g.contour(b);
    ASSERT_EQ(a.nv, b.nv);
    ASSERT_EQ(a.nt, b.nt);
    for (int k = 0; k < 3 * a.nt; k++) ASSERT_EQ(a.t[k], b.t[k]);
    for (int k = 0; k < a.nv; k++) {
        qov_vector d = v_ptpt(a.vertex(k), b.vertex(k));
        ASSERT_NEAR(d.x, 3 * dg, 1e-5);
        ASSERT_NEAR(d.y, -2 * dg, 1e-5);
        ASSERT_NEAR(d.z, 5 * dg, 1e-5);
    }
}

TEST(Contour, ReportsItsPhasesInOrder)
{
    SampledField f = field_around(-4, 4, 0.5, ball(pt_make(0.31, -0.17, 0.23), 3.7));
    ContourMesh m;
    MessageCapture messages;
    f.contour(m);
    const char *lines[] = {"Contoured ", "Culled ", " short edges in ", "Surface traversal done in ",
                           "Primary surface:   Area = ", "Culled 0 small segments in ",
                           "Culling reduced surface complexity by ", "Total contouring time: "};
    size_t at = 0;
    for (const char *line : lines) {
        size_t next = messages.str().find(line, at);
        ASSERT_NE(next, std::string::npos) << line << " in\n" << messages.str();
        at = next;
    }
    EXPECT_EQ(messages.str().find("Secondary"), std::string::npos);
    EXPECT_EQ(messages.str().substr(messages.str().size() - 2), "\n\n");
}

TEST(Contour, UniformOrBadGridsMakeNothing)
{
    for (float value : {1.0f, -1.0f, 0.0f}) {
        SampledField f(6, 5, 4, pt_zero(), 0.5, [=](qov_point) { return value; });
        ContourMesh m;
        MessageCapture messages;
        f.contour(m);
        EXPECT_NE(messages.str().find("Contouring produced ZERO triangles.\n"), std::string::npos) << value;
        EXPECT_EQ(m.nv + m.nt + m.ns, 0);
        EXPECT_TRUE(!m.v && !m.t && !m.nb && !m.n && !m.cls);
    }
    SampledField f(6, 6, 6, pt_zero(), 0.5, ball(pt_make(1.3, 1.2, 1.1), 1.0));
    struct Bad {
        int ni, nj, nk;
        double dg;
        bool nan;
    } bad[] = {{1, 6, 6, 0.5, false}, {6, 6, 6, 0.0, false}, {6, 6, 6, NAN, false}, {6, 6, 6, 0.5, true}};
    for (const Bad &b : bad) {
        std::vector<float> values = f.values;
        if (b.nan) values[40] = NAN;
        ContourMesh m;
        MessageCapture messages;
        qov_contour(1, b.ni, b.nj, b.nk, pt_zero(), values.data(), b.dg, 0.0f, &m.nv, &m.nt, &m.ns, &m.v, &m.t, &m.nb,
                    &m.n, &m.cls);
        EXPECT_EQ(m.nv + m.nt + m.ns, 0);
        EXPECT_TRUE(!m.v && !m.t);
        EXPECT_NE(messages.str().find("Contouring"), std::string::npos);
    }
}

// A contouring keeps some of its working blocks for the next one: at most
// 32 MB of them, the next surface comes out the same, and
// qov_contour_release gives every kept byte back.
TEST(Contour, KeepsFewBlocksForTheNextCallAndGivesThemBack)
{
    const int n = 64;
    SampledField f(n, n, n, pt_zero(), 0.5,
                   waves);
    MessageCapture quiet;
    qov_contour_release();
    const int before = qov_vm_total();
    ContourMesh m;
    f.contour(m);
    ASSERT_GT(m.nt, 10000);
    const std::vector<float> v(m.v, m.v + 3 * m.nv), normals(m.n, m.n + 3 * m.nv);
    const std::vector<int32_t> t(m.t, m.t + 3 * m.nt), nb(m.nb, m.nb + 3 * m.nt);
    m.clear();
    const int kept = qov_vm_total() - before;
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 36 * 1024) << "kB kept between calls (32 MB of blocks, and the heap's rounding of them)";
    f.contour(m);
    ASSERT_EQ(3 * m.nv, (int)v.size());
    ASSERT_EQ(3 * m.nt, (int)t.size());
    EXPECT_EQ(std::memcmp(m.v, v.data(), 4 * v.size()), 0);
    EXPECT_EQ(std::memcmp(m.n, normals.data(), 4 * v.size()), 0);
    EXPECT_EQ(std::memcmp(m.t, t.data(), 4 * t.size()), 0);
    EXPECT_EQ(std::memcmp(m.nb, nb.data(), 4 * t.size()), 0);
    m.clear();
    qov_contour_release();
    EXPECT_EQ(qov_vm_total(), before);
}

// A grid that passes to the contouring gives the same arrays as one that
// stays the caller's, and is freed on every way out: after a surface, after
// no triangle and after a refused grid. The large grid is a mapping of its
// own, whose memory the later steps take in pieces.
TEST(Contour, ATakenGridGivesTheSameSurfaceAndIsFreed)
{
    struct Case {
        const char *name;
        int n;
        std::function<double(qov_point)> f;
        bool nan;
        bool triangles;
    } cases[] = {
        {"heap grid", 40, waves, false, true},
        {"mapped grid", 208, ball(pt_make(52.3, 51.7, 52.1), 30.0), false, true},
        {"mapped grid, no triangle", 208, [](qov_point) { return 1.0; }, false, false},
        {"refused grid", 40, waves, true, false},
    };
    MessageCapture quiet;
    for (const Case &c : cases) {
        SampledField f(c.n, c.n, c.n, pt_zero(), 0.5, c.f);
        if (c.nan) f.values[1234] = NAN;
        ContourMesh kept;
        f.contour(kept);
        EXPECT_EQ(kept.nt > 0, c.triangles) << c.name;
        qov_contour_release();
        const int before = qov_vm_total();
        {
            const int bytes = (int)(f.values.size() * sizeof(float));
            float *grid = static_cast<float *>(qov_vm_get(bytes));
            ASSERT_NE(grid, nullptr);
            std::memcpy(grid, f.values.data(), (size_t)bytes);
            ContourMesh taken;
            qov_contour_taking(1, c.n, c.n, c.n, pt_zero(), grid, 0.5, 0.0f, &taken.nv, &taken.nt, &taken.ns,
                               &taken.v, &taken.t, &taken.nb, &taken.n, &taken.cls);
            ASSERT_EQ(taken.nv, kept.nv) << c.name;
            ASSERT_EQ(taken.nt, kept.nt) << c.name;
            EXPECT_EQ(taken.ns, kept.ns) << c.name;
            if (kept.nt > 0) {
                EXPECT_EQ(std::memcmp(taken.v, kept.v, 12 * (size_t)kept.nv), 0) << c.name;
                EXPECT_EQ(std::memcmp(taken.n, kept.n, 12 * (size_t)kept.nv), 0) << c.name;
                EXPECT_EQ(std::memcmp(taken.t, kept.t, 12 * (size_t)kept.nt), 0) << c.name;
                EXPECT_EQ(std::memcmp(taken.nb, kept.nb, 12 * (size_t)kept.nt), 0) << c.name;
                EXPECT_EQ(std::memcmp(taken.cls, kept.cls, 2 * (size_t)kept.nt), 0) << c.name;
                for (void *p : {(void *)taken.v, (void *)taken.n, (void *)taken.t, (void *)taken.nb, (void *)taken.cls})
                    EXPECT_EQ(qov_vm_check(p, c.name), 1);
            }
        }
        qov_contour_release();
        EXPECT_EQ(qov_vm_total(), before) << c.name << ": the grid and every working block given back";
    }
}

// A grid from qov_contour_grid starts zeroed though the memory it comes
// from held a contouring's working arrays, whether it is a small heap
// block, a piece of the kept memory or larger than all of it; filled and
// passed to the contouring it gives the same surface as the caller's own
// grid, and every block is given back in the end.
TEST(Contour, AGridFromTheKeptMemoryStartsZeroed)
{
    struct Case {
        const char *name;
        int n;
        std::function<double(qov_point)> f;
    } cases[] = {
        {"heap block", 12, ball(pt_make(2.8, 2.7, 2.9), 1.9)},
        {"piece of the kept memory", 40, waves},
        {"larger than the kept memory", 208, ball(pt_make(52.3, 51.7, 52.1), 30.0)},
    };
    MessageCapture quiet;
    qov_contour_release();
    const int before = qov_vm_total();
    EXPECT_EQ(qov_contour_grid(-1), nullptr);
    for (const Case &c : cases) {
        SampledField f(c.n, c.n, c.n, pt_zero(), 0.5, c.f);
        ContourMesh kept;
        f.contour(kept);  // leaves its working memory kept, and written
        ASSERT_GT(kept.nt, 0) << c.name;
        const long long points = (long long)c.n * c.n * c.n;
        float *grid = qov_contour_grid(points);
        ASSERT_NE(grid, nullptr) << c.name;
        EXPECT_GE(qov_vm_size(grid), 4 * points) << c.name;
        EXPECT_EQ(qov_vm_check(grid, c.name), 1);
        long long nonzero = 0;
        for (long long q = 0; q < points; q++) nonzero += grid[q] != 0.0f;
        EXPECT_EQ(nonzero, 0) << c.name;
        std::memcpy(grid, f.values.data(), 4 * (size_t)points);
        ContourMesh taken;
        qov_contour_taking(1, c.n, c.n, c.n, pt_zero(), grid, 0.5, 0.0f, &taken.nv, &taken.nt, &taken.ns, &taken.v,
                           &taken.t, &taken.nb, &taken.n, &taken.cls);
        ASSERT_EQ(taken.nv, kept.nv) << c.name;
        ASSERT_EQ(taken.nt, kept.nt) << c.name;
        EXPECT_EQ(std::memcmp(taken.v, kept.v, 12 * (size_t)kept.nv), 0) << c.name;
        EXPECT_EQ(std::memcmp(taken.t, kept.t, 12 * (size_t)kept.nt), 0) << c.name;
        EXPECT_EQ(std::memcmp(taken.nb, kept.nb, 12 * (size_t)kept.nt), 0) << c.name;
    }
    qov_contour_release();
    EXPECT_EQ(qov_vm_total(), before) << "every grid and working block given back";
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Memory that runs out part way: a child process with a capped address space
// contours a field that needs far more than the cap. It must report the
// failure and hand back no triangles, never write past a block or crash.
TEST(Contour, RunningOutOfMemoryGivesNoTriangles)
{
    const int n = 80;
    const double dg = 0.5;
    SampledField f(n, n, n, pt_zero(), dg,
                   waves);
    struct Cap {
        long long extra_mb;
    } caps[] = {{8}, {48}, {140}, {200}};  // out during contouring, then during the collapse
    for (const Cap &cap : caps) {
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string said;
            ContourMesh m;
            if (!contour_capped(f, cap.extra_mb << 20, m, said)) _exit(3);
            bool empty = no_surface(m);
            bool told = said.find("ran out of memory") != std::string::npos;
            _exit(empty && told ? 0 : (m.nt > 0 ? 4 : 5));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "the child died with signal " << WTERMSIG(status) << " at a cap of "
                                       << cap.extra_mb << " MB";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "cap " << cap.extra_mb << " MB";
    }
}

// A contouring that fits under a cap too small for the memory it would like
// to keep ahead makes its surface, as it does without the cap, and says
// nothing of memory.
TEST(Contour, FittingUnderACapGivesTheSurfaceWithoutAWord)
{
    const int n = 24;
    SampledField f(n, n, n, pt_zero(), 0.5,
                   waves);
    ContourMesh free_run;
    {
        MessageCapture quiet;
        f.contour(free_run);
    }
    ASSERT_GT(free_run.nt, 0);
    qov_contour_release();
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string said;
        ContourMesh m;
        if (!contour_capped(f, 16 << 20, m, said)) _exit(3);
        const bool same = m.nt == free_run.nt && m.nv == free_run.nv &&
                          std::memcmp(m.t, free_run.t, 12 * (size_t)m.nt) == 0 &&
                          std::memcmp(m.v, free_run.v, 12 * (size_t)m.nv) == 0;
        const bool silent = said.find("emory") == std::string::npos && said.find("rror") == std::string::npos;
        _exit(!same ? 4 : !silent ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: another surface, 5: a word of memory";
}
#endif
