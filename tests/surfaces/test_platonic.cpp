// Fixed point sets and rotational sample sets: counts, unit length, symmetric
// neighbour tables, the listed rows and angles, samples as a rigid rotation,
// and the drawing caches.
#include "surfaces/qov_platonic.h"

#include "runtime/qov_vm.h"
#include "surfaces/qov_mesh.h"
#include "tests/common/message_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

// One pole set and its dual. In each row nodes = 2 * poles - 4 and edges = 3 * poles - 6, so 42
// poles go with 80 nodes and 120 edges. Angles are in degrees, rounded to two decimals.
struct Pair {
    int order, poles, nodes, edges;
    double pole_deg, node_deg;
};
// Apart from the -1 row, poles = 10 * (order + 1)^2 + 2: order 3 gives 10 * 16 + 2 = 162. The
// 32-pole row does not fit that formula.
const Pair pairs[] = {{0, 12, 20, 30, 63.43, 41.81},     {-1, 32, 60, 90, 38.86, 23.34},
                      {1, 42, 80, 120, 33.86, 20.12},    {2, 92, 180, 270, 22.86, 13.35},
                      {3, 162, 320, 480, 17.22, 10.00},  {4, 252, 500, 750, 13.80, 8.00},
                      {5, 362, 720, 1080, 11.52, 6.66},  {6, 492, 980, 1470, 9.88, 5.71},
                      {7, 642, 1280, 1920, 8.65, 5.00}};

// Vertex arrays hold two floats per point, the polar angle from +z and then the longitude, both in
// radians. Point i therefore starts at v[2 * i], and the radius is supplied here as 1.
qov_point vertex_point(const float *v, int i) { return pt_pp(pp_make(1.0, v[2 * i], v[2 * i + 1])); }

// The result is in radians and does not depend on the lengths, so it also serves for points drawn
// at radius 2.
double angle_between(qov_point a, qov_point b) { return a_vv(v_pt(a), v_pt(b)); }

// Starts at a value that is no mesh order, so a set-up that failed to record the order cannot pass
// for one that did.
int order_after_setup = -99;

class PlatonicTest : public CapturingTest {
  protected:
    static void SetUpTestSuite() {
        // The order must be read straight after the set-up, because several tests open meshes of
        // their own and would overwrite it.
        setup_platonic();
        order_after_setup = qov_order();
    }
    void TearDown() override {
        CapturingTest::TearDown();
        // The drawing radius outlives a test. Resetting it here covers a test that stops early at
        // a failed ASSERT, and the radius test expects to find 1.0 when it starts.
        platonic_set_radius(1.0);
    }
};

}  // namespace

// Each frozen pair: counts, duals, unit length, symmetric neighbour rows,
// node corners that are mutual neighbours, and the typical angles listed.
TEST_F(PlatonicTest, FrozenSetsAreConsistent) {
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.poles);
        EXPECT_EQ(platonic_dual(p.poles), p.nodes);
        EXPECT_EQ(platonic_dual(p.nodes), p.poles);
        EXPECT_EQ(platonic_poles(p.nodes), p.poles);
        EXPECT_EQ(platonic_nodes(p.poles), p.nodes);
        // The tolerance is half a unit in the second decimal, the rounding of the listed angles.
        EXPECT_NEAR(rad2deg(platonic_angle(p.poles)), p.pole_deg, 0.005);
        EXPECT_NEAR(rad2deg(platonic_angle(p.nodes)), p.node_deg, 0.005);
        // The double must survive a round trip through float unchanged, so the angle is held to
        // single precision.
        EXPECT_EQ(platonic_angle(p.poles), static_cast<double>(static_cast<float>(platonic_angle(p.poles))));

        int pw = 0, nw = 0;
        const int *pn = platonic_neighbours(p.poles, &pw);
        const int *nn = platonic_neighbours(p.nodes, &nw);
        // These are ASSERTs because the loops below index the rows with fixed strides of 6 and 3.
        ASSERT_EQ(pw, 6);
        ASSERT_EQ(nw, 3);
        const float *pv = platonic_vertices(p.poles), *nv = platonic_vertices(p.nodes);
        for (int i = 0; i < p.poles; i++) {
            qov_point a = vertex_point(pv, i);
            ASSERT_NEAR(mag_vector(v_pt(a)), 1.0, 1e-12);
            // The first 12 poles have five neighbours and the others six. With 42 poles that makes
            // (12 * 5 + 30 * 6) / 2 = 120 edges, as listed.
            int k = i < 12 ? 5 : 6;
            if (k == 5) {
                ASSERT_EQ(pn[6 * i + 5], -1);
            }
            for (int s = 0; s < k; s++) {
                int q = pn[6 * i + s];
                // The range check has to come before the next step, which uses q to find a row.
                ASSERT_TRUE(q >= 0 && q < p.poles);
                const int *back = pn + 6 * q;
                ASSERT_TRUE(std::count(back, back + 6, i)) << i << " " << q;
                // Neighbours are about one typical angle apart.
                ASSERT_NEAR(angle_between(a, vertex_point(pv, q)), platonic_angle(p.poles),
                            0.35 * platonic_angle(p.poles));
            }
        }
        // Three pole indices per node, in the order that the winding check below relies on.
        const int *corners = platonic_node_poles(p.nodes);
        ASSERT_NE(corners, nullptr);
        for (int i = 0; i < p.nodes; i++) {
            for (int s = 0; s < 3; s++) {
                int m = nn[3 * i + s];
                ASSERT_TRUE(m >= 0 && m < p.nodes);
                ASSERT_TRUE(std::count(nn + 3 * m, nn + 3 * m + 3, i));
                // The modulo closes the triangle: s = 0, 1, 2 gives the corner pairs 0-1, 1-2 and
                // 2-0.
                int a = corners[3 * i + s], b = corners[3 * i + (s + 1) % 3];
                ASSERT_TRUE(std::count(pn + 6 * a, pn + 6 * a + 6, b));
            }
            qov_point a = vertex_point(pv, corners[3 * i]), b = vertex_point(pv, corners[3 * i + 1]),
                      c = vertex_point(pv, corners[3 * i + 2]);
            // A positive determinant means that the corners run counter-clockwise seen from
            // outside the sphere.
            ASSERT_GT(det_vvv(v_pt(a), v_pt(b), v_pt(c)), 0.0);
            // A node lies at the centre of its three poles.
            qov_vector centre = v_unit(v_add(v_add(v_pt(a), v_pt(b)), v_pt(c)));
            ASSERT_LT(d_ptpt(pt_v(centre), vertex_point(nv, i)), 1e-6);
        }
        // The dual rows: every pole lists the nodes whose corners include it.
        const int *ring = platonic_pole_nodes(p.poles);
        int width = 0;
        // This compares pointers, so both calls must hand out the same table and not just equal
        // contents.
        EXPECT_EQ(platonic_dual_mesh(p.poles, &width), ring);
        EXPECT_EQ(width, 6);
        for (int i = 0; i < p.poles; i++)
            for (int s = 0; s < (i < 12 ? 5 : 6); s++)
                ASSERT_TRUE(std::count(corners + 3 * ring[6 * i + s], corners + 3 * ring[6 * i + s] + 3, i));
        // Planar cell areas: below the sphere's and the same total either way.
        const float *pa = platonic_areas(p.poles), *na = platonic_areas(p.nodes);
        double sp = 0.0, sn = 0.0;
        for (int i = 0; i < p.poles; i++) sp += pa[i];
        for (int i = 0; i < p.nodes; i++) sn += na[i];
        // Flat cells cut inside the unit sphere, so their sum stays below its area of about 12.57.
        // The lower bound, about 7.54, would expose areas that were left at zero.
        EXPECT_LT(sn, 4.0 * PI);
        EXPECT_GT(sn, 0.6 * 4.0 * PI);
        EXPECT_LT(sp, 4.0 * PI);
    }
}

TEST_F(PlatonicTest, ListedRowsComeOutExactly) {
    const float *v12 = platonic_vertices(12);
    EXPECT_EQ(v12[0], 0.0f);
    EXPECT_EQ(v12[1], 0.0f);
    // Vertex 1 lies at a polar angle of atan(2) = 1.1071487 radians, which is the 63.43 degrees
    // listed for 12 poles.
    EXPECT_NEAR(v12[2], 1.1071487, 1e-7);
    EXPECT_EQ(v12[3], 0.0f);
    EXPECT_NEAR(platonic_angle(12), 1.1071487, 1e-7);
    int w = 0;
    const int *n12 = platonic_neighbours(12, &w);
    // Comparing whole vectors pins the order of the neighbours as well as their membership, and
    // the -1 that fills the sixth slot.
    EXPECT_EQ(std::vector<int>(n12, n12 + 6), (std::vector<int>{1, 2, 5, 3, 4, -1}));

    const float *v20 = platonic_vertices(20);
    qov_vector centre = v_unit(v_add(v_add(v_pt(vertex_point(v12, 0)), v_pt(vertex_point(v12, 1))),
                                     v_pt(vertex_point(v12, 2))));
    EXPECT_LT(d_ptpt(vertex_point(v20, 0), pt_v(centre)), 1e-6);
    platonic_neighbours(20, &w);
    EXPECT_EQ(w, 3);
    const int *np20 = platonic_node_poles(20);
    // Offset 3 is the row of node 1, since each node has three corners.
    EXPECT_EQ(std::vector<int>(np20 + 3, np20 + 6), (std::vector<int>{0, 5, 1}));

    EXPECT_EQ(platonic_dual(1280), 642);
    EXPECT_EQ(platonic_dual(7), 0);
    // The solids with 4, 6 and 8 vertices have duals but report a typical angle of zero.
    EXPECT_EQ(platonic_angle(4), 0.0);
    EXPECT_EQ(platonic_dual(6), 8);
    EXPECT_EQ(platonic_dual(4), 4);

    // The pole sets are the meshes' poles in the mesh's own numbering.
    qov_open_mesh(3, 0.0, 1.0);
    const float *v162 = platonic_vertices(162);
    // The order 3 mesh opened above has 162 poles, and it must stay open while qov_pole and the
    // edge calls below are compared with the tables.
    for (int i = 0; i < 162; i++) ASSERT_LT(d_ptpt(vertex_point(v162, i), qov_pole(i)), 1e-6);
    int edges[2];
    // The argument is a set number, not a point count. Numbers 1 to 3 are the solids and 4 to 12
    // follow the rows of the pairs table, so 162 points, the fifth row, is number 8.
    const int *pe = platonic_pole_edges(8);  // set number 8 holds 162 points
    for (int e = 0; e < qov_nedges(); e++) {
        qov_edge_poles(e, edges, edges + 1);
        ASSERT_EQ(pe[2 * e], edges[0]);
        ASSERT_EQ(pe[2 * e + 1], edges[1]);
    }
}

TEST_F(PlatonicTest, CountsThatAreNoSetGiveNeutralAnswers) {
    for (int n : {-3, 0, 1, 5, 7, 100, 1281}) {
        SCOPED_TRACE(n);
        // The vertex call still returns a readable array for an unknown count, unlike the
        // neighbour and node-pole calls below, which return null.
        const float *v = platonic_vertices(n);
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_EQ(v[1], 0.0f);
        // Seeded with a nonzero value so that the zero expected below proves the call wrote it.
        int w = 9;
        EXPECT_EQ(platonic_neighbours(n, &w), nullptr);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(platonic_angle(n), 0.0);
        EXPECT_EQ(platonic_dual(n), 0);
        EXPECT_EQ(platonic_node_poles(n), nullptr);
        EXPECT_EQ(platonic_areas(n)[0], 0.0f);
        captured.clear();
        EXPECT_EQ(unit_sphere_points(n), nullptr);
        EXPECT_NE(captured.find("no point set"), std::string::npos);
        qov_point *pts = nullptr;
        EXPECT_EQ(near_north_points(n, &pts, 1.0), 0);
        EXPECT_EQ(pts, nullptr);
    }
    // Valid counts of the wrong kind: corners belong to node sets and rings of nodes to pole sets,
    // so each call returns null for the other.
    EXPECT_EQ(platonic_node_poles(12), nullptr);
    EXPECT_EQ(platonic_pole_nodes(20), nullptr);
}

TEST_F(PlatonicTest, SolidsAreWoundOutwardAndCloseUp) {
    struct Case {
        // The cube has 12 faces because its six squares are split into two triangles each, while
        // its 12 edges leave out the diagonals.
        int n, k, width, faces, edges;
    } cases[] = {{4, 1, 3, 4, 6}, {6, 2, 4, 8, 12}, {8, 3, 3, 12, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const float *v = platonic_vertices(c.n);
        int w = 0;
        const int *nb = platonic_neighbours(c.n, &w);
        ASSERT_EQ(w, c.width);
        // Starts above any possible angle, so the first pair replaces it. The loop leaves the
        // smallest neighbour angle, which the later loops require of each neighbour pair and edge.
        double edge = 1e9;
        for (int i = 0; i < c.n; i++) {
            ASSERT_NEAR(mag_vector(v_pt(vertex_point(v, i))), 1.0, 1e-7);
            for (int s = 0; s < w; s++) {
                int q = nb[w * i + s];
                ASSERT_NE(q, i);
                ASSERT_TRUE(std::count(nb + w * q, nb + w * q + w, i));
                edge = std::min(edge, angle_between(vertex_point(v, i), vertex_point(v, q)));
            }
        }
        // Every listed neighbour is at the edge angle, and no vertex lies
        // nearer than its neighbours.
        for (int i = 0; i < c.n; i++)
            for (int s = 0; s < w; s++)
                EXPECT_NEAR(angle_between(vertex_point(v, i), vertex_point(v, nb[w * i + s])), edge, 1e-6);

        qov_point *a, *b, *d;
        ASSERT_EQ(platonic_get_faces(c.k, &a, &b, &d), c.faces);
        // The faces have to be checked before the edge call below, which reuses a and b.
        for (int f = 0; f < c.faces; f++) ASSERT_GT(det_vvv(v_pt(a[f]), v_pt(b[f]), v_pt(d[f])), 0.0);
        ASSERT_EQ(platonic_get_edges(c.k, &a, &b), c.edges);
        for (int e = 0; e < c.edges; e++) EXPECT_NEAR(angle_between(a[e], b[e]), edge, 1e-6);
        EXPECT_EQ(platonic_angle(c.n), 0.0);
    }
    captured.clear();
    platonic_print_check();
    // The leading colon and space matter, because "counter-clockwise" itself contains "clockwise".
    EXPECT_EQ(captured.find(": clockwise"), std::string::npos) << captured;
    EXPECT_NE(captured.find("Tetrahedron face 0 = 0,1,2: counter-clockwise.\n"), std::string::npos);
    EXPECT_NE(captured.find("cube face 11 = 5,7,6: counter-clockwise.\n"), std::string::npos);
}

// Samples are the set and its dual turned rigidly so that entry 0 lies on +z.
TEST_F(PlatonicTest, SamplesAreARigidTurnOfTheSet) {
    for (int n : {4, 6, 8, 12, 20, 32, 60, 42, 80, 162, 320, 642, 1280}) {
        SCOPED_TRACE(n);
        float *s = nullptr;
        int *flags = nullptr;
        int d = platonic_dual(n);
        ASSERT_EQ(platonic_samples(n, &s, &flags), n + d);
        // Eight bytes per sample are room for two ints, and the loop below finds both of them
        // zero.
        EXPECT_GE(qov_vm_size(flags), 8 * (n + d));
        for (int i = 0; i < 2 * (n + d); i++) ASSERT_EQ(flags[i], 0);
        EXPECT_EQ(s[0], 0.0f);
        EXPECT_EQ(s[1], 0.0f);
        std::vector<qov_point> orig, turned;
        const float *v = platonic_vertices(n), *w = platonic_vertices(d);
        for (int i = 0; i < n + d; i++) {
            // The samples list the set first and its dual after it, so index n is dual point 0.
            // The reference points must be joined in the same order.
            orig.push_back(i < n ? vertex_point(v, i) : vertex_point(w, i - n));
            turned.push_back(vertex_point(s, i));
            ASSERT_GE(s[2 * i], 0.0f);
            ASSERT_LE(s[2 * i], static_cast<float>(PI));
        }
        // Thins the pairwise check on large sets: 1280 + 642 = 1922 points give a step of 32 and
        // 61 points to compare. Small sets divide to zero, which max raises to 1 so that the loops
        // advance.
        int step = std::max(1, (n + d) / 60);
        for (int i = 0; i < n + d; i += step)
            for (int j = 0; j < n + d; j += step)
                ASSERT_NEAR(angle_between(orig[i], orig[j]), angle_between(turned[i], turned[j]), 2e-6);
        // A pole set starts at +z already: its samples keep their directions.
        if (n == 12 || n == 32 || n == 42 || n == 162 || n == 642) {
            for (int i = 0; i < n + d; i++) ASSERT_LT(d_ptpt(orig[i], turned[i]), 1e-6);
        }
        qov_vm_free(s);
        qov_vm_free(flags);
    }
}

TEST_F(PlatonicTest, SampleCountsOutsideTheSetsAreRefused) {
    struct Case {
        // Counts 0 and 1 both yield two samples, whereas 2 is refused like any other count without
        // a set.
        int n, total;
    } cases[] = {{0, 2}, {1, 2}, {2, 0}, {7, 0}, {-1, 0}, {1000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        float *s = nullptr;
        int *flags = nullptr;
        captured.clear();
        ASSERT_EQ(platonic_samples(c.n, &s, &flags), c.total);
        if (c.total == 0) {
            // A refusal leaves both pointers null, so this branch has nothing to free.
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(flags, nullptr);
            EXPECT_NE(captured.find("no sample set of"), std::string::npos);
        } else {
            EXPECT_EQ(s[0], 0.0f);
            EXPECT_EQ(s[1], 0.0f);
            EXPECT_EQ(flags[0], 0);
            qov_vm_free(s);
            qov_vm_free(flags);
        }
    }
}

TEST_F(PlatonicTest, UnitSpherePointsFollowTheVertices) {
    for (int n : {6, 92, 1280}) {
        float *p = unit_sphere_points(n);
        ASSERT_NE(p, nullptr);
        const float *v = platonic_vertices(n);
        for (int i = 0; i < n; i++) {
            // Here a point is three Cartesian floats, not the two angles of the vertex arrays, so
            // the stride is 3.
            qov_point q = pt_make(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
            ASSERT_NEAR(mag_vector(v_pt(q)), 1.0, 1e-6);
            ASSERT_LT(d_ptpt(q, vertex_point(v, i)), 1e-6);
        }
        qov_vm_free(p);
    }
}

TEST_F(PlatonicTest, CubePolesLieOnTheCube) {
    qov_open_mesh(4, 0.0, 1.0);
    for (double e : {2.0, 1.0}) {
        float *r = unit_cube_poles(e);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r[0], e / 2.0, 1e-6);  // pole 0 on +z
        for (int i = 0; i < qov_npoles(); i++) {
            qov_vector u = v_magv(r[i], v_pt(qov_pole(i)));
            // A point is on the surface of a cube centred at the origin when its largest absolute
            // coordinate is half the edge. For e = 2 that is 1, and the distance r grows from 1 at
            // a face centre to 1.732 at a corner.
            double m = std::max(std::fabs(u.x), std::max(std::fabs(u.y), std::fabs(u.z)));
            ASSERT_NEAR(m, e / 2.0, 1e-6);
            ASSERT_LE(r[i], std::sqrt(3.0) * e / 2.0 + 1e-6);
        }
        qov_vm_free(r);
    }
}

TEST_F(PlatonicTest, FacesAndEdgesAtTheDrawingRadius) {
    qov_point *a, *b, *c;
    ASSERT_EQ(platonic_get_faces(4, &a, &b, &c), 20);  // the node triangles of set 20
    ASSERT_EQ(platonic_get_faces(1, &a, &b, &c), 4);
    EXPECT_EQ(platonic_get_nvertex(12), 642);
    EXPECT_EQ(platonic_get_nvertex(13), 0);
    struct Case {
        int k, faces, edges;
    } cases[] = {{4, 20, 30}, {5, 60, 90}, {12, 1280, 1920}};
    // The call returns the previous radius, so this line also relies on the reset in TearDown.
    EXPECT_EQ(platonic_set_radius(2.0), 1.0);
    for (const Case &t : cases) {
        SCOPED_TRACE(t.k);
        ASSERT_EQ(platonic_get_faces(t.k, &a, &b, &c), t.faces);
        for (int f = 0; f < t.faces; f++) {
            ASSERT_NEAR(mag_vector(v_pt(a[f])), 2.0, 1e-12);
            ASSERT_NEAR(mag_vector(v_pt(c[f])), 2.0, 1e-12);
            ASSERT_GT(det_vvv(v_pt(a[f]), v_pt(b[f]), v_pt(c[f])), 0.0);
        }
        ASSERT_EQ(platonic_get_edges(t.k, &a, &b), t.edges);
        // Takes the typical angle of the set from its point count. The 35 percent margin below
        // allows for edges of unequal length.
        double angle = platonic_angle(platonic_get_nvertex(t.k));
        for (int e = 0; e < t.edges; e++) {
            ASSERT_NEAR(mag_vector(v_pt(b[e])), 2.0, 1e-12);
            ASSERT_NEAR(angle_between(a[e], b[e]), angle, 0.35 * angle);
        }
    }
    EXPECT_EQ(platonic_set_radius(1.0), 2.0);
    ASSERT_EQ(platonic_get_faces(12, &a, &b, &c), 1280);
    // After the return to radius 1 the same faces must come back at unit length, not with the
    // points drawn at radius 2.
    EXPECT_NEAR(mag_vector(v_pt(a[7])), 1.0, 1e-12);
    // Set numbers run from 1 to 12. Both 0 and 13 fall outside and give a zero count and null
    // pointers.
    EXPECT_EQ(platonic_get_faces(0, &a, &b, &c), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(platonic_get_edges(13, &a, &b), 0);
    EXPECT_EQ(b, nullptr);
}

TEST_F(PlatonicTest, NorthPointsAndGuessedVertices) {
    qov_point *p = nullptr;
    // 1.2 times 33.86 degrees is about 40.6, wide enough for the ring of neighbours around pole 0
    // but not for the next one.
    double angle = platonic_angle(42) * 1.2;
    int n = near_north_points(42, &p, angle);
    EXPECT_EQ(n, 6);  // pole 0 and its five neighbours
    EXPECT_NEAR(p[0].z, 1.0, 1e-12);
    // Rounding can push z slightly above 1, where acos would return NaN, hence the clamp.
    for (int i = 0; i < n; i++) EXPECT_LE(std::acos(std::min(1.0, p[i].z)), angle + 1e-12);
    qov_vm_free(p);
    n = near_north_points(80, &p, 0.0);  // node 0 only, turned onto +z
    EXPECT_EQ(n, 1);
    EXPECT_NEAR(p[0].z, 1.0, 1e-6);
    qov_vm_free(p);

    float *v = nullptr;
    EXPECT_EQ(guess_vertices(42, &v), 42);  // the pole set has its north pole first
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[3], platonic_vertices(42)[3]);
    qov_vm_free(v);
    EXPECT_EQ(guess_vertices(20, &v), 21);  // no node at the north pole
    EXPECT_EQ(v[0], 0.0f);
    // The added north pole takes entry 0, so node 0 moves to entry 1 and its polar angle to v[2].
    EXPECT_EQ(v[2], platonic_vertices(20)[0]);
    qov_vm_free(v);
    EXPECT_EQ(guess_vertices(6, &v), 6);  // octahedron vertex 2 is the north pole
    EXPECT_EQ(v[0], 0.0f);
    // The count stays at 6 because the pole is moved to the front, not added. Entry 2, at v[4],
    // then carries the polar angle of vertex 0.
    EXPECT_EQ(v[4], platonic_vertices(6)[0]);
    qov_vm_free(v);
}

TEST_F(PlatonicTest, SetupRunsOnceAndLeavesOrderSevenOpen) {
    EXPECT_EQ(order_after_setup, 7);
    // The suite's set-up built the sets; a second call changes nothing.
    qov_open_mesh(2, 0.0, 1.0);
    setup_platonic();
    // Order 2 still being open shows that the second call did not go through the meshes again,
    // since the first one ended on order 7.
    EXPECT_EQ(qov_order(), 2);
    EXPECT_EQ(platonic_dual(642), 1280);
}
