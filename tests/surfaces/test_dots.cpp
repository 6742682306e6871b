// Analytic dot surface on small fixtures with closed forms: one atom, two
// overlapping atoms, a triangle of atoms, two distant atoms, a hydrogen
// outermost, a sealed shell, a cage one atom thick (against a brute-force
// flood fill of the space a probe can reach), coincident atoms and refused
// densities and probes.
#include <gtest/gtest.h>

#include <algorithm>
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

// Where a probe centre can go: the points of a grid (step 0.25 A) outside
// every expanded sphere, split by a flood fill into those joined to the
// grid's border (the outside) and those sealed off from it.
class ProbeSpace {
public:
    enum { BLOCKED = 0, OUTSIDE = 1, SEALED = 2 };
    ProbeSpace(const Atoms &a, double p) : step(0.25)
    {
        double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
        for (size_t i = 0; i < a.c.size(); i++) {
            const double c[3] = {a.c[i].x, a.c[i].y, a.c[i].z}, R = a.r[i] + p;
            for (int k = 0; k < 3; k++) {
                low[k] = std::min(low[k], c[k] - R);
                high[k] = std::max(high[k], c[k] + R);
            }
        }
        for (int k = 0; k < 3; k++) {
            origin[k] = low[k] - 3 * step;
            size[k] = (int)std::ceil((high[k] - origin[k]) / step) + 4;
        }
        label.assign((size_t)size[0] * size[1] * size[2], SEALED);
        for (size_t i = 0; i < a.c.size(); i++) {
            const double c[3] = {a.c[i].x, a.c[i].y, a.c[i].z}, R = a.r[i] + p;
            int from[3], to[3];
            for (int k = 0; k < 3; k++) {
                from[k] = std::max(0, (int)std::floor((c[k] - R - origin[k]) / step));
                to[k] = std::min(size[k] - 1, (int)std::ceil((c[k] + R - origin[k]) / step));
            }
            for (int z = from[2]; z <= to[2]; z++)
                for (int y = from[1]; y <= to[1]; y++)
                    for (int x = from[0]; x <= to[0]; x++) {
                        const double d[3] = {origin[0] + x * step - c[0], origin[1] + y * step - c[1],
                                             origin[2] + z * step - c[2]};
                        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < R * R) label[at(x, y, z)] = BLOCKED;
                    }
        }
        std::vector<size_t> queue;
        auto visit = [&](int x, int y, int z) {
            if (x < 0 || y < 0 || z < 0 || x >= size[0] || y >= size[1] || z >= size[2]) return;
            const size_t k = at(x, y, z);
            if (label[k] != SEALED) return;
            label[k] = OUTSIDE;
            queue.push_back(k);
        };
        visit(0, 0, 0);
        for (size_t q = 0; q < queue.size(); q++) {
            const int x = (int)(queue[q] % size[0]), y = (int)(queue[q] / size[0] % size[1]),
                      z = (int)(queue[q] / size[0] / size[1]);
            visit(x - 1, y, z);
            visit(x + 1, y, z);
            visit(x, y - 1, z);
            visit(x, y + 1, z);
            visit(x, y, z - 1);
            visit(x, y, z + 1);
        }
    }
    // The part of the probe space that a probe centre on its border belongs
    // to: the label of the nearest free grid point (within 1.5 A; BLOCKED
    // when there is none). A re-entrant dot's probe may overlap a fourth
    // sphere a little, with no free grid point close by.
    int where(qov_fpoint P) const
    {
        const double q[3] = {P.x, P.y, P.z};
        int base[3];
        for (int k = 0; k < 3; k++) base[k] = (int)std::floor((q[k] - origin[k]) / step);
        int found = BLOCKED;
        double nearest = 1.5 * 1.5;
        // Near the point first; further (up to 1.5 A) only when nothing near is free.
        for (int reach : {0, 1, 3, 6}) {
            for (int z = base[2] - reach; z <= base[2] + reach + 1; z++)
                for (int y = base[1] - reach; y <= base[1] + reach + 1; y++)
                    for (int x = base[0] - reach; x <= base[0] + reach + 1; x++) {
                        if (x < 0 || y < 0 || z < 0 || x >= size[0] || y >= size[1] || z >= size[2]) continue;
                        const double d[3] = {origin[0] + x * step - q[0], origin[1] + y * step - q[1],
                                             origin[2] + z * step - q[2]};
                        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                        const int l = label[at(x, y, z)];
                        if (l == BLOCKED || d2 >= nearest) continue;
                        found = l;
                        nearest = d2;
                    }
            if (found != BLOCKED) break;
        }
        return found;
    }
    size_t count(int l) const { return (size_t)std::count(label.begin(), label.end(), (unsigned char)l); }

private:
    size_t at(int x, int y, int z) const { return (size_t)x + (size_t)size[0] * ((size_t)y + (size_t)size[1] * z); }
    double step, origin[3];
    int size[3];
    std::vector<unsigned char> label;
};

// A closed shell one atom thick: the 162 directions of the point set at
// 8 A, atoms of radius 1.8 (2.4 A apart, so that neither the probe nor, at
// probe 0, a line of sight gets through).
Atoms one_layer_cage()
{
    setup_platonic();
    Atoms a;
    const float *v = platonic_vertices(162);
    for (int i = 0; i < 162; i++) {
        const double t = v[2 * i], f = v[2 * i + 1];
        a.add(8.0 * std::sin(t) * std::cos(f), 8.0 * std::sin(t) * std::sin(f), 8.0 * std::cos(t), 1.8);
    }
    return a;
}

// For each atom and sample direction, whether its contact probe position
// (on the expanded sphere) lies outside every other expanded sphere and in
// the part of the probe space joined to the outside, by brute force: 1 yes,
// 0 no, -1 within a hair of another sphere (either way). `space` was made
// from the atoms before a turn, and `back` turns them back.
std::vector<std::vector<char>> reachable_contacts(const Atoms &a, int m, double p, const ProbeSpace &space,
                                                  const qov_transform &back)
{
    const float *dir = unit_sphere_points(m);
    std::vector<std::vector<char>> outside(a.c.size(), std::vector<char>(m, 0));
    for (size_t i = 0; i < a.c.size(); i++) {
        const float R = a.r[i] + (float)p;
        std::vector<size_t> near;  // the spheres that meet atom i's
        for (size_t j = 0; j < a.c.size(); j++)
            if (j != i && dist(a.c[i], a.c[j]) < R + a.r[j] + p) near.push_back(j);
        for (int s = 0; s < m; s++) {
            const qov_fpoint P{a.c[i].x + R * dir[3 * s], a.c[i].y + R * dir[3 * s + 1], a.c[i].z + R * dir[3 * s + 2]};
            double margin = 1e9;
            for (size_t j : near) margin = std::min(margin, dist(P, a.c[j]) - (a.r[j] + p));
            if (margin < -1e-4) continue;
            const int w = space.where(fpt_pt(pt_tfpt(back, pt_fpt(P))));
            outside[i][s] = margin < 1e-4 ? -1 : w == ProbeSpace::OUTSIDE ? 1 : w == ProbeSpace::SEALED ? 0 : -1;
        }
    }
    qov_vm_free(const_cast<float *>(dir));
    return outside;
}

// The contact dots made, per atom and sample direction: a dot on the atom
// sphere along a sample direction, with its probe on the expanded sphere.
std::vector<std::vector<char>> contact_dots(const Atoms &a, int m, double p, const Dots &d)
{
    const float *dir = unit_sphere_points(m);
    std::vector<std::vector<char>> made(a.c.size(), std::vector<char>(m, 0));
    for (int k = 0; k < d.count; k++) {
        const int i = d.atom[k];
        const float R = a.r[i] + (float)p;
        if (std::fabs(dist(d.centre[k], a.c[i]) - R) > 1e-4 || std::fabs(dist(d.point[k], a.c[i]) - a.r[i]) > 1e-4)
            continue;
        // The sample nearest the dot's direction, then the dot checked against it.
        const double u[3] = {d.centre[k].x - a.c[i].x, d.centre[k].y - a.c[i].y, d.centre[k].z - a.c[i].z};
        int s = 0;
        double best = -1e9;
        for (int q = 0; q < m; q++) {
            const double along = u[0] * dir[3 * q] + u[1] * dir[3 * q + 1] + u[2] * dir[3 * q + 2];
            if (along > best) {
                best = along;
                s = q;
            }
        }
        const qov_fpoint B{a.c[i].x + R * dir[3 * s], a.c[i].y + R * dir[3 * s + 1], a.c[i].z + R * dir[3 * s + 2]};
        const qov_fpoint X{a.c[i].x + a.r[i] * dir[3 * s], a.c[i].y + a.r[i] * dir[3 * s + 1],
                           a.c[i].z + a.r[i] * dir[3 * s + 2]};
        if (dist(B, d.centre[k]) < 1e-4 && dist(X, d.point[k]) < 1e-4) made[i][s] = 1;
    }
    qov_vm_free(const_cast<float *>(dir));
    return made;
}

// A cage one atom thick, alone, with an atom loose at its centre, and with
// one touching its inner wall (joined to the cage through overlapping
// expanded spheres), from probe 0 up, each also turned about and made at
// other densities: the dots are those of the outer wall. Each dot's probe
// centre lies in the part of the probe space joined to the outside (a flood
// fill of a fine grid), and the contact dots are exactly the contact
// directions that the probe reaches from outside.
TEST(Dots, OneLayerCageKeepsDotsOnlyOnItsOuterWall)
{
    struct Case {
        const char *what;
        double x, y, z;  // the enclosed atom (none when what names none)
    } cases[] = {
        {"cage alone", 0, 0, 0},
        {"loose atom at the centre", 0.2, -0.1, 0.3},
        {"atom on the inner wall, toward +x", 4.9, 0.2, -0.3},
        {"atom on the inner wall, toward -y", 0.3, -4.9, 0.4},
    };
    // Turns of the whole (Euler angles) with the density each is made at.
    const struct Turn {
        double alpha, beta, gamma;
        int m;
    } turns[] = {
        {0, 0, 0, 162}, {0.4, 1.1, -0.7, 162}, {2.1, 0.3, 0.9, 42}, {-0.6, 2.4, 1.3, 362}, {1.7, 0.8, -2.2, 12},
    };
    for (const Case &c : cases)
        for (double p : {0.0, 0.05, 0.5, 1.4}) {
            Atoms cage = one_layer_cage();
            const bool enclosed = c.x != 0 || c.y != 0 || c.z != 0;
            if (enclosed) cage.add(c.x, c.y, c.z, 1.6);
            const ProbeSpace space(cage, p);
            ASSERT_GT(space.count(ProbeSpace::SEALED), 1000u) << "the cage holds a cavity";
            for (const Turn &t : turns) {
                SCOPED_TRACE(std::string(c.what) + ", turn " + std::to_string(t.alpha) + ", density " +
                             std::to_string(t.m) + ", probe " + std::to_string(p));
                const qov_transform T = tf_euler(t.alpha, t.beta, t.gamma), back = tf_inverse(T);
                Atoms a = cage;
                for (qov_fpoint &q : a.c) q = fpt_pt(pt_tfpt(T, pt_fpt(q)));
                const int m = t.m;
                const std::vector<std::vector<char>> oracle = reachable_contacts(a, m, p, space, back);
                Dots d = make(a, m, p);
                ASSERT_GT(d.count, 0);
                expect_on_probe(d, p);
                int stray = 0;
                for (int k = 0; k < d.count; k++)
                    if (space.where(fpt_pt(pt_tfpt(back, pt_fpt(d.centre[k])))) != ProbeSpace::OUTSIDE) stray++;
                EXPECT_EQ(stray, 0) << "dots whose probe is not outside, of " << d.count;
                const std::vector<std::vector<char>> made = contact_dots(a, m, p, d);
                int missing = 0, extra = 0, expected_atoms = 0, inside = 0;
                for (size_t i = 0; i < a.c.size(); i++) {
                    bool any = false;
                    for (int s = 0; s < m; s++) {
                        any = any || oracle[i][s] == 1;
                        missing += oracle[i][s] == 1 && !made[i][s];
                        extra += oracle[i][s] == 0 && made[i][s];
                        inside += oracle[i][s] == 0;
                    }
                    expected_atoms += any;
                }
                ASSERT_GT(inside, 0) << "open contact directions facing the cavity";
                EXPECT_EQ(missing, 0);
                EXPECT_EQ(extra, 0);
                EXPECT_EQ(d.surface_atoms, expected_atoms);
                if (enclosed) {
                    int inner = 0;
                    for (int k = 0; k < d.count; k++) inner += d.atom[k] == 162;
                    EXPECT_EQ(inner, 0) << "dots on the enclosed atom";
                }
            }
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
        {162, -0.5, "*Warning* Probe radius -0.5 A is outside 0..10 A - dot surface not made.\n"},
        {162, 10.5, "*Warning* Probe radius 10.5 A is outside 0..10 A - dot surface not made.\n"},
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
