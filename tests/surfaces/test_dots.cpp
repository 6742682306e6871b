// Analytic dot surface on small fixtures with closed forms: one atom, two
// overlapping atoms, a triangle of atoms, two distant atoms, a hydrogen
// outermost, a sealed shell, coincident atoms and refused densities and
// probes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/qov_transform.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_dots.h"
#include "surfaces/qov_platonic.h"

namespace {

std::string said;
void capture(const char *text) { said += text; }

struct Atoms {
    std::vector<qov_fpoint> c;
    std::vector<float> r;
    void add(double x, double y, double z, double radius)
    {
        c.push_back(qov_fpoint{(float)x, (float)y, (float)z});
        r.push_back((float)radius);
    }
};

struct Dots {
    int count = -1, surface_atoms = 0;
    int contact = -1, toroidal = -1, singular = -1, singular_points = -1;
    std::vector<int> atom;
    std::vector<qov_fpoint> point, centre;
};

Dots make(const Atoms &a, int m, double p)
{
    setup_platonic();
    const int n = (int)a.c.size();
    std::vector<int> id(n);
    std::vector<unsigned char> on(n, 1);
    qov_box box = box_pt(pt_zero());
    for (int i = 0; i < n; i++) {
        id[i] = i;
        box = box_boxpt(box, pt_fpt(a.c[i]));
    }
    Dots d;
    int32_t *atom = nullptr;
    qov_fpoint *point = nullptr, *centre = nullptr;
    said.clear();
    qov_logger_callback(capture);
    d.count = qov_dots(n, id.data(), m, box, a.c.data(), a.r.data(), on.data(), p, &d.surface_atoms, &atom, &point,
                       &centre);
    qov_logger_callback(nullptr);
    for (int k = 0; k < d.count; k++) {
        d.atom.push_back(atom[k]);
        d.point.push_back(point[k]);
        d.centre.push_back(centre[k]);
    }
    qov_vm_free(atom);
    qov_vm_free(point);
    qov_vm_free(centre);
    size_t at = said.find("Contact points: ");
    if (at != std::string::npos)
        std::sscanf(said.c_str() + at, "Contact points: %d, Toroidal points: %d, Singular points: %d", &d.contact,
                    &d.toroidal, &d.singular);
    at = said.find("Found ");
    at = said.find("Found ", at + 1);
    if (at != std::string::npos) std::sscanf(said.c_str() + at, "Found %d singular points", &d.singular_points);
    return d;
}

double dist(qov_fpoint a, qov_fpoint b)
{
    return std::sqrt((double)(a.x - b.x) * (a.x - b.x) + (double)(a.y - b.y) * (a.y - b.y) +
                     (double)(a.z - b.z) * (a.z - b.z));
}

void expect_on_probe(const Dots &d, double p)
{
    for (int k = 0; k < d.count; k++) {
        ASSERT_TRUE(std::isfinite(d.point[k].x) && std::isfinite(d.centre[k].x)) << k;
        EXPECT_NEAR(dist(d.point[k], d.centre[k]), p, 2e-4) << k;
    }
}

TEST(Dots, OneAtomGivesOnlyContactDots)
{
    Atoms a;
    a.add(1, 2, 3, 1.8);
    for (int m : {12, 42, 162, 642}) {
        Dots d = make(a, m, 1.4);
        ASSERT_EQ(d.count, m);
        EXPECT_EQ(d.surface_atoms, 1);
        EXPECT_EQ(d.contact, m);
        EXPECT_EQ(d.toroidal, 0);
        EXPECT_EQ(d.singular, 0);
        expect_on_probe(d, 1.4);
        for (int k = 0; k < m; k++) {
            EXPECT_NEAR(dist(d.point[k], a.c[0]), 1.8, 1e-5);
            EXPECT_NEAR(dist(d.centre[k], a.c[0]), 3.2, 1e-5);
        }
    }
    EXPECT_NE(said.find("Surface atoms: 1, Surface points: 642\n"), std::string::npos) << said;
}

TEST(Dots, TwoOverlappingAtomsMakeContactAndToroidalDots)
{
    const double p = 1.4, r = 1.7, D = 3.0, R = r + p, h = D / 2;
    Atoms a;
    a.add(0, 0, 0, r);
    a.add(D, 0.0, 0.0, r);
    const int m = 642;
    Dots d = make(a, m, p);
    ASSERT_GT(d.count, 0);
    EXPECT_EQ(d.singular, 0);
    EXPECT_GT(d.toroidal, 0);
    expect_on_probe(d, p);
    const double a_circle = std::sqrt(R * R - h * h);
    int contact[2] = {0, 0}, torus = 0;
    for (int k = 0; k < d.count; k++) {
        const qov_fpoint X = d.point[k], B = d.centre[k];
        if (std::fabs(dist(X, a.c[d.atom[k]]) - r) < 1e-4 && std::fabs(dist(B, a.c[d.atom[k]]) - R) < 1e-4 &&
            dist(B, a.c[1 - d.atom[k]]) > R + 1e-4) {
            contact[d.atom[k]]++;
            continue;
        }
        // Toroidal: the probe centre on the circle, the dot p from that circle.
        torus++;
        EXPECT_NEAR(dist(B, a.c[0]), R, 1e-4);
        EXPECT_NEAR(dist(B, a.c[1]), R, 1e-4);
        const double z = X.x - h, rho = std::sqrt((double)X.y * X.y + (double)X.z * X.z);
        EXPECT_NEAR(std::sqrt(z * z + (rho - a_circle) * (rho - a_circle)), p, 2e-4);
    }
    EXPECT_EQ(contact[0] + contact[1], d.contact);
    EXPECT_EQ(torus, d.count - d.contact);
    const double expected = m * (1 + h / R) / 2;
    for (int i = 0; i < 2; i++) EXPECT_NEAR(contact[i], expected, 0.04 * expected);
}

TEST(Dots, TriangleHasTwoSingularPointsOneEachSide)
{
    const double p = 1.4, r = 1.5, s = 3.2;
    Atoms a;
    a.add(0, 0, 0, r);
    a.add(s, 0, 0, r);
    a.add(s / 2, s * std::sqrt(3.0) / 2, 0, r);
    Dots d = make(a, 642, p);
    EXPECT_EQ(d.singular_points, 2) << said;
    ASSERT_GT(d.singular, 0);
    expect_on_probe(d, p);
    int above = 0, below = 0;
    for (int k = 0; k < d.count; k++) {
        int touching = 0;
        for (int i = 0; i < 3; i++) touching += std::fabs(dist(d.centre[k], a.c[i]) - (r + p)) < 1e-4;
        if (touching == 3) {
            (d.centre[k].z > 0 ? above : below)++;
            EXPECT_NEAR(std::fabs(d.centre[k].z), std::sqrt((r + p) * (r + p) - s * s / 3), 1e-4);
        }
    }
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
    EXPECT_LE(above + below, d.singular);
}

// Pieces that touch nothing else each keep their own surface: two distant
// atoms keep all their contact dots whichever lies outermost.
TEST(Dots, DistantAtomsEachKeepTheirSurface)
{
    for (double x : {15.0, -25.0}) {
        Atoms a;
        a.add(-5, 0, 0, 1.6);
        a.add(x, 1, 0, 1.2);
        Dots d = make(a, 162, 1.4);
        ASSERT_EQ(d.count, 2 * 162) << x;
        EXPECT_EQ(d.surface_atoms, 2) << x;
        EXPECT_EQ(d.contact, 2 * 162) << x;
    }
}

// Methanol with its hydroxyl hydrogen outermost in x: the hydrogen's centre
// lies inside the expanded spheres of both heavy atoms, so it keeps contact
// samples only and the surface cannot be walked on from it. Whichever atom
// lies outermost, the surface covers all three atoms with about the same
// dots; a lone atom further out adds its own surface and leaves the
// molecule's as it was.
TEST(Dots, HydrogenOutermostStillGivesTheWholeSurface)
{
    const double bend = 108.5 * M_PI / 180.0;
    const qov_point place[3] = {{0.96, 0.0, 0.0}, {0.0, 0.0, 0.0}, {1.43 * std::cos(bend), 1.43 * std::sin(bend), 0.0}};
    const double radius[3] = {1.1, 1.46, 1.88};  // H, O, C
    struct Turn {
        double alpha, beta, gamma;
        int outermost;  // 0 H, 1 O, 2 C
    } turns[] = {{0, 0, 0, 0}, {0.3, 0.2, -0.4, 0}, {2.196, 0, 0, 1}, {0, 0, M_PI, 2}, {1.1, 2.0, 0.5, -1}};
    int reference = -1;
    for (const Turn &t : turns) {
        const qov_transform T = tf_tftf(tf_euler(t.alpha, t.beta, t.gamma), tf_1_point(pt_make(4.0, -7.0, 2.5)));
        Atoms a;
        for (int i = 0; i < 3; i++) {
            const qov_point p = pt_tfpt(T, place[i]);
            a.add(p.x, p.y, p.z, radius[i]);
        }
        if (t.outermost >= 0) {
            int top = 0;
            for (int i = 1; i < 3; i++)
                if (a.c[i].x > a.c[top].x) top = i;
            ASSERT_EQ(top, t.outermost) << "turn " << t.alpha;
        }
        Dots d = make(a, 162, 1.4);
        EXPECT_EQ(d.surface_atoms, 3) << said;
        std::vector<int> per_atom(3, 0);
        for (int k = 0; k < d.count; k++) per_atom[d.atom[k]]++;
        for (int i = 0; i < 3; i++) EXPECT_GT(per_atom[i], 20) << "atom " << i << ", turn " << t.alpha;
        expect_on_probe(d, 1.4);
        if (reference < 0) reference = d.count;
        EXPECT_NEAR(d.count, reference, 0.03 * reference) << "turn " << t.alpha;
        // An atom on its own further out: the molecule's surface and its own.
        const int molecule_dots = d.count;
        a.add(a.c[0].x + 20.0, a.c[0].y, a.c[0].z, 1.6);
        d = make(a, 162, 1.4);
        EXPECT_EQ(d.surface_atoms, 4) << said;
        int lone = 0;
        for (int k = 0; k < d.count; k++) lone += d.atom[k] == 3;
        EXPECT_EQ(lone, 162);
        EXPECT_EQ(d.count, molecule_dots + 162);
    }
}

// Two layers of atoms (162 of radius 1.8 at 8 A from the centre, 252 at
// 10.5 A) that seal a hollow large enough for many probes.
Atoms sealed_shell()
{
    setup_platonic();
    Atoms a;
    for (auto layer : {std::pair<int, double>{162, 8.0}, std::pair<int, double>{252, 10.5}}) {
        const float *v = platonic_vertices(layer.first);
        for (int i = 0; i < layer.first; i++) {
            const double t = v[2 * i], f = v[2 * i + 1], rs = layer.second;
            a.add(rs * std::sin(t) * std::cos(f), rs * std::sin(t) * std::sin(f), rs * std::cos(t), 1.8);
        }
    }
    return a;
}

TEST(Dots, SealedCavityGetsNoDots)
{
    // Two layers of atoms (radii 8 and 10.5) around a hollow that holds many
    // probes: every dot lies outside the inner layer's centres.
    Atoms a = sealed_shell();
    Dots d = make(a, 92, 1.4);
    ASSERT_GT(d.count, 0);
    for (int k = 0; k < d.count; k++) {
        EXPECT_GT(dist(d.point[k], qov_fpoint{0, 0, 0}), 10.5) << k;
        EXPECT_GE(d.atom[k], 162) << k;
    }
    EXPECT_GT(d.singular, 0);
    expect_on_probe(d, 1.4);
}

// Whether some point of atom i's expanded sphere lies outside every other
// expanded sphere, by brute force over a golden-angle spiral of 2000 points.
bool exposed_by_brute_force(const Atoms &a, int i, double p)
{
    const int n = 2000;
    const double Ri = a.r[i] + p;
    for (int k = 0; k < n; k++) {
        const double z = 1.0 - (2.0 * k + 1.0) / n, ring = std::sqrt(1.0 - z * z);
        const double f = k * M_PI * (3.0 - std::sqrt(5.0));
        const double x = a.c[i].x + Ri * ring * std::cos(f), y = a.c[i].y + Ri * ring * std::sin(f),
                     w = a.c[i].z + Ri * z;
        bool inside = false;
        for (size_t j = 0; j < a.c.size() && !inside; j++) {
            const double Rj = a.r[j] + p, dx = x - a.c[j].x, dy = y - a.c[j].y, dz = w - a.c[j].z;
            inside = (int)j != i && dx * dx + dy * dy + dz * dz < Rj * Rj;
        }
        if (!inside) return true;
    }
    return false;
}

// The same sealed shell with an atom at its centre (a piece inside the
// cavity) and one far outside, from the van der Waals surface (probe 0) up:
// the atoms that carry dots are exactly the outer layer and the outside atom,
// although the inner layer and the centre atom are open to the cavity.
TEST(Dots, SealedShellKeepsItsOuterLayerAtEveryProbe)
{
    Atoms a = sealed_shell();
    const int centre = (int)a.c.size(), outside = centre + 1;
    a.add(0.2, -0.1, 0.3, 1.6);
    a.add(30, 2, -1, 1.6);
    for (double p : {0.0, 0.05, 0.5, 1.4}) {
        SCOPED_TRACE("probe " + std::to_string(p));
        ASSERT_TRUE(exposed_by_brute_force(a, 0, p));
        ASSERT_TRUE(exposed_by_brute_force(a, centre, p));
        Dots d = make(a, 162, p);
        ASSERT_GT(d.count, 0);
        std::vector<int> per_atom(a.c.size(), 0);
        for (int k = 0; k < d.count; k++) per_atom[d.atom[k]]++;
        for (size_t i = 0; i < a.c.size(); i++) {
            const bool expected = (i >= 162 && (int)i != centre);
            EXPECT_EQ(per_atom[i] > 0, expected) << "atom " << i;
        }
        EXPECT_EQ(per_atom[outside], 162);
        EXPECT_EQ(d.surface_atoms, 253);
        expect_on_probe(d, p);
    }
}

TEST(Dots, CoincidentAtomsLeaveOutTheSmallerWithOneWarning)
{
    Atoms a;
    a.add(0, 0, 0, 1.5);
    a.add(0, 0, 0, 1.9);  // the same place, larger
    a.add(2.5, 0, 0, 1.6);
    a.add(2.5, 0, 0, 1.6);  // equal twins: the later goes
    Dots d = make(a, 162, 1.4);
    ASSERT_GT(d.count, 0);
    EXPECT_NE(said.find("*Warning* 2 atom(s) at the position of another atom left out of the dot surface.\n"),
              std::string::npos)
        << said;
    for (int k = 0; k < d.count; k++) {
        EXPECT_NE(d.atom[k], 0);
        EXPECT_NE(d.atom[k], 3);
    }
    expect_on_probe(d, 1.4);
    // A position that is not a number is left out as well.
    a.add(NAN, 0, 0, 1.5);
    d = make(a, 162, 1.4);
    EXPECT_NE(said.find("1 atom(s) without a finite position"), std::string::npos) << said;
    expect_on_probe(d, 1.4);
}

TEST(Dots, RefusesDensitiesAndProbesOutOfRange)
{
    Atoms a;
    a.add(0, 0, 0, 1.5);
    a.add(2, 0, 0, 1.5);
    struct Case {
        int m;
        double p;
        const char *message;
    } cases[] = {
        {0, 1.4, "*Warning* Dot density 0 is not a point-set size - dot surface not made.\n"},
        {7, 1.4, "*Warning* Dot density 7 is not a point-set size - dot surface not made.\n"},
        {2000, 1.4, "*Warning* Dot density 2000 is not a point-set size - dot surface not made.\n"},
        {-12, 1.4, "*Warning* Dot density -12 is not a point-set size - dot surface not made.\n"},
        {162, -0.5, "*Warning* Probe radius -0.50 A is outside 0..10 A - dot surface not made.\n"},
        {162, 10.5, "*Warning* Probe radius 10.50 A is outside 0..10 A - dot surface not made.\n"},
        {162, NAN, "*Warning* Probe radius nan A is outside 0..10 A - dot surface not made.\n"},
    };
    for (const Case &c : cases) {
        Dots d = make(a, c.m, c.p);
        EXPECT_EQ(d.count, -1);
        EXPECT_EQ(said, c.message);
    }
    // Probe 0 is the van der Waals surface: contact dots only.
    Dots d = make(a, 162, 0.0);
    EXPECT_GT(d.count, 0);
    EXPECT_EQ(d.contact, d.count);
}

}  // namespace
