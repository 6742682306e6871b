// Gnome samples from injected dot sets on the mesh: a sphere of dots, a table
// of pit and fill cases on 42 poles, the skin fraction, gaps that ten passes
// cannot close; and the pole potentials of a point charge.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_charge.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"

namespace {

std::string said;
void capture(const char *text) { said += text; }

// A dot set built in the test: contact points at radius `inner`, probe
// centres at `outer`, along the given directions.
struct InjectedDots {
    std::vector<qov_fpoint> a, b;
    std::vector<int32_t> atom;
    qov_dot_set set{};
    // The direction is scaled to unit length first, so callers may pass one of any non-zero
    // length. One entry goes into each array per call, which keeps point, probe centre and atom at
    // the same index.
    void add(qov_point dir, double inner, double outer, int id)
    {
        const qov_vector u = v_unit(v_pt(dir));
        a.push_back(fpt_pt(pt_v(v_lambdav(inner, u))));
        b.push_back(fpt_pt(pt_v(v_lambdav(outer, u))));
        atom.push_back(id);
    }
    // The set only points into the vectors, and a later add may move their storage. Call this
    // after the last add, and keep the object alive while the set is in use.
    const qov_dot_set *get(double probe = 1.0)
    {
        set.n_dots = (int)a.size();
        // A fixed label, independent of how many dots were added: the test with 642 dots still
        // expects 42 back.
        set.density = 42;
        set.probe = probe;
        set.points = a.data();
        set.probe_centres = b.data();
        set.dot_atom = atom.data();
        return &set;
    }
};

class Gnome : public ::testing::Test {
protected:
    void SetUp() override
    {
        setup_platonic();
        qov_logger_callback(capture);
        said.clear();
    }
    void TearDown() override
    {
        qov_logger_callback(nullptr);
        free_samples();
        qov_open_mesh(7, 0.0, 1.0);  // as set-up leaves it
    }
    // Resetting g after the release leaves null pointers, so a second call does nothing. Tests
    // that sample more than once call it between samples, and TearDown calls it again.
    void free_samples()
    {
        for (void *p : {(void *)g.pole_radius, (void *)g.pole_potential, (void *)g.pole_atom})
            if (p) qov_vm_free(p);
        g = qov_gnome_samples{};
    }
    qov_gnome_samples g{};
};

TEST_F(Gnome, SphereOfDotsGivesEveryPoleItsRadius)
{
    qov_open_mesh(2, 0.0, 1.0);
    const float *v = unit_sphere_points(642);
    InjectedDots d;
    for (int i = 0; i < 642; i++) d.add(pt_floatv(v + 3 * i), 12.5, 13.9, i);
    // The point block belongs to the caller; add has already copied what it needs from it.
    qov_vm_free(const_cast<float *>(v));
    // A skin of 0 selects the contact points, so the expected radius is 12.5 rather than the probe
    // centres' 13.9.
    ASSERT_EQ(qov_gnome_sample(&g, d.get(1.4), 0.0, 0), 1);
    double node_area = 0.0;
    for (int t = 0; t < qov_nnodes(); t++) node_area += qov_node_area(t);
    for (int p = 0; p < qov_npoles(); p++) {
        EXPECT_FLOAT_EQ(g.pole_radius[p], 12.5f);
        EXPECT_GE(g.pole_atom[p], 0);
    }
    // The node areas belong to a mesh of radius 1, so they scale by the squared radius, 156.25.
    EXPECT_NEAR(g.gnome_area, 12.5 * 12.5 * node_area, 1e-4 * g.gnome_area);
    EXPECT_EQ(said.find("missing"), std::string::npos);
    EXPECT_NE(said.find("Average radius:        12.50 Angstrom\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Maximum radius:        12.50 Angstrom\n"), std::string::npos);
    EXPECT_EQ(g.n_poles, 92);
    EXPECT_EQ(g.gnome_density, 42);
    EXPECT_DOUBLE_EQ(g.gnome_probe, 1.4);
}

TEST_F(Gnome, PitsAreClearedAndGapsFilledOn42Poles)
{
    qov_open_mesh(1, 0.0, 1.0);
    ASSERT_EQ(qov_npoles(), 42);
    const int target = 20;
    int nb[6];
    // Fills nb with the poles around the target; nb[0] is the one that loses its dot in the cases
    // with a gap.
    const int k = qov_pole_poles(target, nb);
    struct Case {
        const char *name;
        double target_radius;  // < 0: no dot at the target pole
        bool drop_neighbour;   // no dot at the target's first neighbour
        float expected;
    } cases[] = {
        {"deep pit is refilled", 4.0, false, 10.0f},    // 6 below, probe 1: more than 3 probe radii
        {"shallow dip stays", 8.0, false, 8.0f},        // 2 below
        {"pit with a gap beside it", 4.0, true, 10.0f}, // k-1 marked higher neighbours still make a pit
        {"empty pole is filled", -1.0, false, 10.0f},
        {"two empty poles filled in one pass", -1.0, true, 10.0f},
        {"peak stays", 15.0, false, 15.0f},
    };
    for (const Case &c : cases) {
        // g is reused, so the arrays of the previous case are released before it is filled again.
        free_samples();
        said.clear();
        InjectedDots d;
        for (int p = 0; p < 42; p++) {
            if (p == target && c.target_radius < 0) continue;
            if (p == nb[0] && c.drop_neighbour) continue;
            const double r = p == target ? c.target_radius : 10.0;
            // Atom numbers start at 1 here, so that a 0 in pole_atom can only mean a pole filled
            // without a dot of its own.
            d.add(qov_pole(p), r, r + 1.0, p + 1);
        }
        ASSERT_EQ(qov_gnome_sample(&g, d.get(1.0), 0.0, 0), 1) << c.name;
        EXPECT_FLOAT_EQ(g.pole_radius[target], c.expected) << c.name;
        if (c.drop_neighbour) {
            // The fill must not average in the pit: five neighbours at 10 and one at 4 give
            // exactly 9.0, and four with one give 8.8, so both would fail.
            EXPECT_GT(g.pole_radius[nb[0]], 9.0f) << c.name;
            EXPECT_EQ(g.pole_atom[nb[0]], 0) << c.name;
        }
        // A pit that is refilled changes its radius but keeps its atom, 21 for pole 20; a pole
        // that never had a dot reports 0.
        EXPECT_EQ(g.pole_atom[target], c.target_radius < 0 ? 0 : target + 1) << c.name;
        EXPECT_EQ(said.find("missing"), std::string::npos) << c.name;
    }
    (void)k;
}

TEST_F(Gnome, SkinChoosesBetweenContactPointsAndProbeCentres)
{
    qov_open_mesh(1, 0.0, 1.0);
    for (double skin : {0.0, 0.5, 1.0}) {
        free_samples();
        InjectedDots d;
        for (int p = 0; p < 42; p++) d.add(qov_pole(p), 10.0, 11.4, p);
        ASSERT_EQ(qov_gnome_sample(&g, d.get(1.4), skin, 0), 1);
        // The radius moves linearly from contact point to probe centre: 10.0, 10.7 and 11.4 for
        // the three skins.
        for (int p = 0; p < 42; p++) EXPECT_NEAR(g.pole_radius[p], 10.0 + 1.4 * skin, 1e-5);
        EXPECT_DOUBLE_EQ(g.gnome_skin, skin);
    }
}

TEST_F(Gnome, FarPolesStayZeroAfterTenPassesAndAreCounted)
{
    qov_open_mesh(14, 0.0, 1.0);
    InjectedDots d;
    // A single dot on the z axis has to spread over 2252 poles, farther than the filling passes
    // can reach.
    d.add(pt_make(0, 0, 1), 5.0, 6.0, 7);
    ASSERT_EQ(qov_gnome_sample(&g, d.get(), 0.0, 0), 1);
    int zero = 0;
    for (int p = 0; p < qov_npoles(); p++) zero += g.pole_radius[p] == 0.0f;
    // Without at least one unfilled pole the message checked next would have nothing to report.
    ASSERT_GT(zero, 0);
    EXPECT_NE(said.find("There remain " + std::to_string(zero) + " missing samples (set to zero).\n"),
              std::string::npos)
        << said;
    // No dots at all: the warning, nothing made.
    free_samples();
    said.clear();
    InjectedDots none;
    EXPECT_EQ(qov_gnome_sample(&g, none.get(), 0.0, 0), 0);
    EXPECT_EQ(said, "*Warning* No dot surface - can't sample surface.\n");
    // g was reset just before, so a null here shows that the refusal came before any array was
    // made.
    EXPECT_EQ(g.pole_radius, nullptr);
}

TEST(PolePotentials, PointChargeAtTheCentre)
{
    const qov_fpoint charge_at{0, 0, 0};
    const float q[1] = {-0.8f};
    std::vector<qov_fpoint> at5, at10;
    const float *v = nullptr;
    // This test does not use the fixture, so it has to prepare the point sets itself before asking
    // for 42 of them.
    setup_platonic();
    v = unit_sphere_points(42);
    for (int i = 0; i < 42; i++) {
        at5.push_back(qov_fpoint{5 * v[3 * i], 5 * v[3 * i + 1], 5 * v[3 * i + 2]});
        // The factor moves the points to a distance of 10.001, just past 10, where the charge must
        // contribute exactly nothing.
        at10.push_back(qov_fpoint{10.0f * v[3 * i] * 1.0001f, 10.0f * v[3 * i + 1] * 1.0001f,
                                  10.0f * v[3 * i + 2] * 1.0001f});
    }
    qov_vm_free(const_cast<float *>(v));
    std::vector<float> out(42);
    qov_pole_potentials(42, at5.data(), 1, &charge_at, q, out.data());
    // At distance 5 every point sees the same value, 7.2 * -0.8 / 5 = -1.152.
    for (float x : out) EXPECT_NEAR(x, 7.2 * -0.8 / 5, 1e-5);
    qov_pole_potentials(42, at10.data(), 1, &charge_at, q, out.data());
    for (float x : out) EXPECT_EQ(x, 0.0f);
    // An atom exactly at the point adds nothing.
    qov_pole_potentials(1, &charge_at, 1, &charge_at, q, out.data());
    EXPECT_EQ(out[0], 0.0f);
}

}  // namespace
