// Icosahedral sphere mesh, nearest pole and band index: topology and winding
// checked independently of the construction, the fixed numbering against the
// listed rows, and the nearest-pole search against a brute-force search.
#include "surfaces/qov_mesh.h"

#include "geometry/qov_transform.h"
#include "tests/common/count_of.h"
#include "tests/common/message_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;
const double A = std::acos(0.4472135954999579);

double dot(qov_point a, qov_point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double angle_deg(qov_point a, qov_point b) { return rad2deg(a_vv(v_pt(a), v_pt(b))); }

std::vector<int> node_row(int node) {
    int a, b, c;
    qov_node_poles(node, &a, &b, &c);
    return {a, b, c};
}

std::vector<int> pole_poles_row(int pole) {
    int row[6] = {-1, -1, -1, -1, -1, -1};
    qov_pole_poles(pole, row);
    return std::vector<int>(row, row + 6);
}

std::vector<int> pole_nodes_row(int pole) {
    int row[6];
    qov_pole_nodes(pole, row);
    return std::vector<int>(row, row + 6);
}

// Graph distance of every pole of the open mesh from the start pole, by breadth-first search.
std::vector<int> pole_depths(int start) {
    std::vector<int> depth(qov_npoles(), -1), queue = {start};
    depth[start] = 0;
    for (size_t i = 0; i < queue.size(); i++) {
        int row[6];
        int k = qov_pole_poles(queue[i], row);
        for (int j = 0; j < k; j++)
            if (depth[row[j]] < 0) {
                depth[row[j]] = depth[queue[i]] + 1;
                queue.push_back(row[j]);
            }
    }
    return depth;
}

int expected_poles(int order) { return order == 0 ? 12 : order < 0 ? 32 : 10 * (order + 1) * (order + 1) + 2; }
int expected_nodes(int order) { return order == 0 ? 20 : order < 0 ? 60 : 20 * (order + 1) * (order + 1); }

// Pole index by brute force: the largest dot product with the direction.
int brute_nearest(qov_point x, double *best_value, double *second_value) {
    int best = -1;
    double b = -1e300, s = -1e300;
    for (int p = 0; p < qov_npoles(); p++) {
        double d = dot(x, qov_pole(p));
        if (d > b) {
            s = b;
            b = d;
            best = p;
        } else if (d > s) {
            s = d;
        }
    }
    *best_value = b;
    *second_value = s;
    return best;
}

class MeshTest : public CapturingTest {
  protected:
    void TearDown() override {
        CapturingTest::TearDown();
        qov_close_mesh();
    }
};

}  // namespace

// Euler characteristic, degrees, edge sides, outward winding, closed pole
// rings, radius and area, for every order the program uses.
TEST_F(MeshTest, TopologyAndWindingHoldForAllOrders) {
    const int orders[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 50};
    double previous_gap = 1e9;
    for (int order : orders) {
        SCOPED_TRACE(order);
        qov_open_mesh(order, 0.0, 1.0);
        ASSERT_EQ(qov_order(), order);
        const int np = qov_npoles(), nn = qov_nnodes(), ne = qov_nedges();
        ASSERT_EQ(np, expected_poles(order));
        ASSERT_EQ(nn, expected_nodes(order));
        ASSERT_EQ(np - ne + nn, 2);
        ASSERT_EQ(qov_nfaces(order), order < 0 ? 12 : np);

        // Degrees: 5 for the icosahedron's vertices, 6 for every other pole;
        // neighbour rows are symmetric and agree with the edge list.
        std::vector<std::set<int>> adjacent(np);
        int degree_sum = 0;
        for (int p = 0; p < np; p++) {
            int row[6];
            int k = qov_pole_poles(p, row);
            ASSERT_EQ(k, p < 12 ? 5 : 6) << "pole " << p;
            degree_sum += k;
            for (int i = 0; i < k; i++) adjacent[p].insert(row[i]);
            ASSERT_EQ(static_cast<int>(adjacent[p].size()), k);
            ASSERT_NEAR(mag_vector(v_pt(qov_pole(p))), 1.0, 1e-12);
        }
        ASSERT_EQ(degree_sum, 2 * ne);
        for (int e = 0; e < ne; e++) {
            int a, b, c, d;
            qov_edge_poles(e, &a, &b);
            qov_edge_nodes(e, &c, &d);
            ASSERT_LT(a, b);
            ASSERT_TRUE(adjacent[a].count(b) && adjacent[b].count(a));
            ASSERT_GE(c, 0);
            ASSERT_GE(d, 0);
            ASSERT_NE(c, d);
        }

        // Every node wound anticlockwise seen from outside, its three poles
        // mutual neighbours, the node itself on the sphere.
        double node_area = 0.0;
        for (int n = 0; n < nn; n++) {
            std::vector<int> t = node_row(n);
            qov_point pa = qov_pole(t[0]), pb = qov_pole(t[1]), pc = qov_pole(t[2]);
            ASSERT_GT(det_vvv(v_pt(pa), v_pt(pb), v_pt(pc)), 0.0) << "node " << n;
            ASSERT_TRUE(adjacent[t[0]].count(t[1]) && adjacent[t[1]].count(t[2]) && adjacent[t[2]].count(t[0]));
            ASSERT_NEAR(mag_vector(v_pt(qov_node(n))), 1.0, 1e-12);
            node_area += qov_node_area(n);
            int nb[3];
            ASSERT_EQ(qov_node_nodes(n, nb), 3);
            for (int m : nb) {
                int back[3];
                qov_node_nodes(m, back);
                ASSERT_TRUE(back[0] == n || back[1] == n || back[2] == n);
            }
        }

        // Each pole's ring of nodes is closed and turns anticlockwise: two
        // consecutive nodes share the pole and one neighbour.
        double pole_area = 0.0;
        for (int p = 0; p < np; p++) {
            std::vector<int> ring = pole_nodes_row(p);
            int k = p < 12 ? 5 : 6;
            if (k == 5) {
                ASSERT_EQ(ring[5], -1);
            }
            for (int i = 0; i < k; i++) {
                std::vector<int> u = node_row(ring[i]), w = node_row(ring[(i + 1) % k]);
                int shared = 0;
                for (int x : u)
                    if (std::count(w.begin(), w.end(), x)) shared++;
                ASSERT_EQ(shared, 2) << "pole " << p << " slot " << i;
                ASSERT_TRUE(std::count(u.begin(), u.end(), p));
                qov_point a = qov_node(ring[i]), b = qov_node(ring[(i + 1) % k]);
                ASSERT_GT(det_vvv(v_pt(qov_pole(p)), v_pt(a), v_pt(b)), 0.0);
            }
            pole_area += qov_pole_area(p);
        }

        // Planar areas stay below the sphere's and approach it.
        EXPECT_LT(node_area, 4.0 * PI);
        EXPECT_LT(pole_area, 4.0 * PI);
        double gap = 4.0 * PI - node_area;
        if (order >= 1) {
            EXPECT_LT(gap, previous_gap);
            previous_gap = gap;
        }
    }
    EXPECT_LT(previous_gap / (4.0 * PI), 1e-3);  // order 50
}

TEST_F(MeshTest, IcosahedronNumberingIsFixed) {
    qov_open_mesh(0, 0.0, 1.0);
    const int nodes[20][3] = {{0, 1, 2},  {0, 5, 1},  {0, 2, 3},  {0, 3, 4},   {0, 4, 5},  {6, 8, 7},   {6, 7, 11},
                              {6, 9, 8},  {6, 10, 9}, {6, 11, 10}, {1, 7, 2},  {2, 7, 8},   {1, 11, 7}, {2, 8, 3},
                              {3, 8, 9},  {3, 9, 4},  {4, 9, 10}, {4, 10, 5}, {5, 10, 11}, {1, 5, 11}};
    for (int n = 0; n < 20; n++) EXPECT_EQ(node_row(n), std::vector<int>(nodes[n], nodes[n] + 3)) << "node " << n;
    EXPECT_EQ(pole_poles_row(0), (std::vector<int>{1, 2, 5, 3, 4, -1}));
    EXPECT_EQ(pole_nodes_row(0), (std::vector<int>{2, 3, 4, 1, 0, -1}));
    qov_point p0 = qov_pole(0), p1 = qov_pole(1), p6 = qov_pole(6);
    EXPECT_NEAR(p0.z, 1.0, 1e-15);
    EXPECT_NEAR(p6.z, -1.0, 1e-15);
    EXPECT_NEAR(std::hypot(p6.x, p6.y), 0.0, 1e-15);
    EXPECT_NEAR(p1.x, std::sin(A), 1e-15);
    EXPECT_NEAR(p1.y, 0.0, 1e-15);
    EXPECT_NEAR(p1.z, std::cos(A), 1e-15);
    double pa, na;
    qov_mesh_angles(&pa, &na);
    EXPECT_NEAR(pa, A, 1e-12);
    // The node list above is the list of icosahedral edges' pairs of faces:
    // each edge lower pole first.
    for (int e = 0; e < 30; e++) {
        int a, b;
        qov_edge_poles(e, &a, &b);
        EXPECT_NEAR(angle_deg(qov_pole(a), qov_pole(b)), rad2deg(A), 1e-9);
    }
}

TEST_F(MeshTest, FaceCentreMeshNumberingIsFixed) {
    qov_open_mesh(-1, 0.0, 1.0);
    const int first[6][3] = {{0, 12, 14}, {0, 14, 15}, {0, 15, 16}, {0, 16, 13}, {0, 13, 12}, {1, 12, 13}};
    for (int n = 0; n < 6; n++) EXPECT_EQ(node_row(n), std::vector<int>(first[n], first[n] + 3)) << "node " << n;
    qov_vector sum = v_add(v_add(v_pt(qov_pole(0)), v_pt(qov_pole(1))), v_pt(qov_pole(2)));
    qov_point centre = pt_v(v_unit(sum));
    EXPECT_NEAR(d_ptpt(qov_pole(12), centre), 0.0, 1e-12);
    for (int e = 0; e < qov_nedges(); e++) {
        int a, b;
        qov_edge_poles(e, &a, &b);
        EXPECT_FALSE(a < 12 && b < 12) << "edge " << e;
    }
    for (int p = 12; p < 32; p++) {
        int row[6];
        ASSERT_EQ(qov_pole_poles(p, row), 6);
        EXPECT_EQ(std::count_if(row, row + 6, [](int q) { return q < 12; }), 3) << "pole " << p;
    }
}

TEST_F(MeshTest, EdgePolesSitAtTheirArcs) {
    qov_open_mesh(1, 0.0, 1.0);
    EXPECT_NEAR(angle_deg(qov_pole(12), qov_pole(0)), 31.413, 1e-3);
    EXPECT_NEAR(angle_deg(qov_pole(12), qov_pole(1)), 32.022, 1e-3);
    EXPECT_EQ(node_row(0), (std::vector<int>{0, 12, 13}));

    // Order n >= 2: n equally spaced poles along each icosahedral edge, and
    // the rows of each face begin one past its range start.
    for (int n : {2, 5, 14}) {
        SCOPED_TRACE(n);
        qov_open_mesh(n, 0.0, 1.0);
        // The pair (0, 1) is the first icosahedral edge: poles 12 .. 12+n-1.
        for (int k = 0; k < n; k++) {
            qov_point from = k == 0 ? qov_pole(0) : qov_pole(12 + k - 1);
            EXPECT_NEAR(a_vv(v_pt(from), v_pt(qov_pole(12 + k))), A / (n + 1), 1e-12);
        }
        EXPECT_NEAR(a_vv(v_pt(qov_pole(12 + n - 1)), v_pt(qov_pole(1))), A / (n + 1), 1e-12);
    }
}

// Orders 0 and -1 and the edge poles of finer meshes map onto themselves
// under the turn of 72 degrees about z.
TEST_F(MeshTest, PolesAreSymmetricUnderFiveFoldTurn) {
    qov_transform turn = tf_rotz(2.0 * PI / 5.0);
    struct Case {
        int order;
        int last_pole;
    } cases[] = {{0, 12}, {-1, 32}, {4, 12 + 30 * 4}, {9, 12 + 30 * 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        qov_open_mesh(c.order, 0.0, 1.0);
        for (int p = 0; p < c.last_pole; p++) {
            qov_point q = pt_tfpt(turn, qov_pole(p));
            double best = 1e9;
            for (int r = 0; r < c.last_pole; r++) best = std::min(best, d_ptpt(q, qov_pole(r)));
            ASSERT_LT(best, 1e-9) << "pole " << p;
        }
    }
}

TEST_F(MeshTest, RadiusComesFromEdgeLengthOrRadius) {
    struct Case {
        int order;
        double edge, radius, expected;
    } cases[] = {
        {0, 0.0, 0.0, 1.0},
        {0, -1.0, -2.0, 1.0},
        {0, 2.0 * std::sin(A / 2.0), 5.0, 1.0},
        {0, 0.0, 3.5, 3.5},
        {7, 2.0 * std::sin(A / 8.0 / 2.0) * 2.0, 0.0, 2.0},
    };
    for (const Case &c : cases) {
        qov_close_mesh();
        qov_open_mesh(c.order, c.edge, c.radius);
        EXPECT_NEAR(mag_vector(v_pt(qov_pole(0))), c.expected, 1e-12);
        EXPECT_NEAR(mag_vector(v_pt(qov_node(3))), c.expected, 1e-12);
    }
    // Opening the current order again changes nothing, not even the radius.
    qov_open_mesh(7, 0.0, 9.0);
    EXPECT_NEAR(mag_vector(v_pt(qov_pole(100))), 2.0, 1e-12);

    qov_set_radius(4.0);
    EXPECT_NEAR(mag_vector(v_pt(qov_pole(100))), 4.0, 1e-12);
    EXPECT_NEAR(mag_vector(v_pt(qov_node(100))), 4.0, 1e-12);
    qov_set_radius(0.0);  // refused
    EXPECT_NEAR(mag_vector(v_pt(qov_pole(100))), 4.0, 1e-12);
}

TEST_F(MeshTest, OutputRotationTurnsPositionsOnly) {
    qov_open_mesh(2, 0.0, 1.0);
    qov_point raw = qov_pole(20), rawn = qov_node(7);
    qov_set_rotation(0.3, 1.1, -0.4);
    qov_transform t = tf_euler(0.3, 1.1, -0.4);
    EXPECT_NEAR(d_ptpt(qov_pole(20), pt_tfpt(t, raw)), 0.0, 1e-14);
    EXPECT_NEAR(d_ptpt(qov_node(7), pt_tfpt(t, rawn)), 0.0, 1e-14);
    EXPECT_EQ(qov_nearest_pole(pp_pt(raw).theta, pp_pt(raw).phi), 20);
    qov_clear_rotation();
    EXPECT_NEAR(d_ptpt(qov_pole(20), raw), 0.0, 0.0);
}

TEST_F(MeshTest, OrdersOutsideRangeAreSnapped) {
    struct Case {
        int asked, opened;
    } cases[] = {{-7, -1}, {-1, -1}, {51, QOV_MESH_MAX_ORDER}, {100000, QOV_MESH_MAX_ORDER}, {3, 3}};
    for (const Case &c : cases) {
        captured.clear();
        qov_open_mesh(c.asked, 0.0, 1.0);
        EXPECT_EQ(qov_order(), c.opened);
        EXPECT_EQ(qov_npoles(), expected_poles(c.opened));
        EXPECT_EQ(captured.find("Mesh order") != std::string::npos, c.asked > QOV_MESH_MAX_ORDER) << captured;
    }
    qov_close_mesh();
    EXPECT_EQ(qov_order(), -9);
    EXPECT_EQ(qov_npoles(), 0);
    EXPECT_EQ(qov_nearest_pole(0.5, 0.5), -1);
}

TEST_F(MeshTest, IndicesOutsideTheMeshGiveNeutralAnswers) {
    qov_open_mesh(0, 0.0, 1.0);
    int row[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(qov_pole_poles(-1, row), 0);
    EXPECT_EQ(qov_pole_poles(12, row), 0);
    qov_pole_nodes(99, row);
    EXPECT_EQ(row[0], -1);
    int a, b, c;
    qov_node_poles(20, &a, &b, &c);
    EXPECT_EQ(a, -1);
    qov_edge_poles(30, &a, &b);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(qov_pole_area(-3), 0.0);
    EXPECT_EQ(qov_node_area(20), 0.0);
    EXPECT_EQ(mag_vector(v_pt(qov_pole(12))), 0.0);
    EXPECT_EQ(qov_grid_theta(0), 0.0);  // no index yet
    EXPECT_EQ(qov_grid_cell(0.1, 0.1), -1);
    // Directions that are no numbers, or azimuths outside [0, 2 pi).
    for (bool band : {false, true}) {
        for (int order : {0, 40}) {
            qov_open_mesh(order, 0.0, 1.0);
            if (band) qov_enable_grid();
            EXPECT_EQ(qov_nearest_pole(NAN, 0.3), 0);
            EXPECT_EQ(qov_nearest_pole(0.3, INFINITY), 0);
            EXPECT_EQ(qov_nearest_pole(2.0, 1.0 + 4.0 * PI), qov_nearest_pole(2.0, 1.0));
            EXPECT_EQ(qov_nearest_pole(2.0, 1.0 - 2.0 * PI), qov_nearest_pole(2.0, 1.0));
        }
    }
}

TEST_F(MeshTest, PoleRingsGrowOutwards) {
    qov_open_mesh(7, 0.0, 1.0);
    // Oracle: graph distance from the start pole, by breadth-first search.
    for (int start : {0, 200}) {
        std::vector<int> depth = pole_depths(start);
        qov_pole_ring_start(start);
        for (int k = 1; k <= 6; k++) {
            int n = 0;
            int *ring = qov_pole_ring_next(&n);
            std::set<int> got(ring, ring + n), want;
            for (int p = 0; p < qov_npoles(); p++)
                if (depth[p] == k) want.insert(p);
            EXPECT_EQ(static_cast<int>(got.size()), n);
            EXPECT_EQ(got, want) << "ring " << k;
            if (start == 0) {
                EXPECT_EQ(n, 5 * k);  // around a five-neighbour pole
            }
        }
    }
    qov_pole_ring_end();

    // A ring longer than the walker's buffers is cut, with one warning for
    // each pole left out. Oracle: ring sizes by breadth-first search.
    qov_open_mesh(50, 0.0, 1.0);
    std::vector<int> depth = pole_depths(5000);
    int first_long = 0, long_size = 0;
    for (int k = 1; !first_long; k++) {
        int size = static_cast<int>(std::count(depth.begin(), depth.end(), k));
        if (size > 200) first_long = k, long_size = size;
    }
    qov_pole_ring_start(5000);
    int len = 0;
    for (int k = 1; k < first_long; k++) qov_pole_ring_next(&len);
    EXPECT_EQ(captured, "");
    qov_pole_ring_next(&len);
    EXPECT_EQ(len, 200);
    size_t warnings = count_of(captured, "Warning: Increase MAX_POLE_RING_LENGTH.\n");
    EXPECT_GE(static_cast<int>(warnings), long_size - 200);  // once per attempt to add one
    EXPECT_GT(long_size, 200);
    qov_pole_ring_end();
    int n = 7;
    EXPECT_EQ(qov_pole_ring_next(&n), nullptr);
    EXPECT_EQ(n, 0);

    int old_row[6], row[6];
    for (int p : {0, 11, 12, 300}) {
        int k = qov_pole_poles(p, row);
        ASSERT_EQ(qov_pole_poles_old(p, old_row), k);
        EXPECT_EQ(std::set<int>(row, row + k), std::set<int>(old_row, old_row + k));
    }
}

// The walk (with the face seed above order 29) against a brute-force search:
// they may differ only where two poles are within the walk's margin.
TEST_F(MeshTest, NearestPoleMatchesBruteForce) {
    struct Case {
        int order, directions;
    } cases[] = {{0, 100000}, {1, 100000}, {7, 100000}, {14, 30000}, {30, 5000}, {50, 3000}};
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> u(-1.0, 1.0), f(0.0, 2.0 * PI);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        qov_open_mesh(c.order, 0.0, 1.0);
        int mismatches = 0;
        for (int i = 0; i < c.directions; i++) {
            double theta = std::acos(u(rng)), phi = f(rng);
            qov_point x = pt_pp(pp_make(1.0, theta, phi));
            double best, second;
            int b = brute_nearest(x, &best, &second);
            int w = qov_nearest_pole(theta, phi);
            ASSERT_GE(w, 0);
            if (w != b) {
                mismatches++;
                ASSERT_LE(best - dot(x, qov_pole(w)), 1e-5 + 1e-12) << theta << " " << phi;
            }
        }
        EXPECT_LT(mismatches, c.directions / 10);
        // A direction exactly at a pole gives that pole.
        for (int p = 0; p < qov_npoles(); p += std::max(1, qov_npoles() / 97)) {
            qov_polar_point pp = pp_pt(qov_pole(p));
            EXPECT_EQ(qov_nearest_pole(pp.theta, pp.phi), p);
        }
    }
}

TEST_F(MeshTest, BandIndexSizes) {
    struct Case {
        int order, bands, cells;
        double first_border_deg;
    } cases[] = {{0, 6, 14, 33.56}, {1, 8, 46, -1}, {7, 26, 652, 4.52}, {30, 100, -1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        qov_open_mesh(c.order, 0.0, 1.0);
        EXPECT_EQ(qov_ncells(), 0);
        qov_enable_grid();
        EXPECT_EQ(qov_nbands(), c.bands);
        if (c.cells > 0) {
            EXPECT_EQ(qov_ncells(), c.cells);
        }
        if (c.first_border_deg > 0) {
            EXPECT_NEAR(rad2deg(qov_grid_theta(0)), c.first_border_deg, 0.005);
        }
        EXPECT_EQ(qov_grid_theta(c.bands - 1), PI);
        EXPECT_EQ(qov_grid_theta(c.bands), 0.0);
        EXPECT_EQ(qov_grid_cell(0.0, 1.0), 0);
        EXPECT_EQ(qov_grid_cell(PI, 1.0), qov_ncells() - 1);
    }
    // 9612 poles: three bands equally spaced in sin theta up to asin 0.1.
    qov_open_mesh(30, 0.0, 1.0);
    qov_enable_grid();
    double s0 = std::sin(qov_grid_theta(0)), s3 = std::sin(qov_grid_theta(3));
    EXPECT_NEAR(s3, 0.1, 1e-12);
    EXPECT_NEAR(std::sin(qov_grid_theta(1)) - s0, (0.1 - s0) / 3.0, 1e-12);
    EXPECT_NEAR(std::sin(qov_grid_theta(2)) - s0, 2.0 * (0.1 - s0) / 3.0, 1e-12);
}

TEST_F(MeshTest, BandCellsTileTheSphere) {
    qov_open_mesh(7, 0.0, 1.0);
    qov_enable_grid();
    int cells = qov_ncells();
    qov_enable_grid();  // built once
    EXPECT_EQ(qov_ncells(), cells);
    // Every cell's region maps back to the cell, and azimuths at the band's
    // ends stay inside the band.
    for (int cell = 0; cell < cells; cell++) {
        double t0, t1, f0, f1;
        qov_grid_region(cell, &t0, &t1, &f0, &f1);
        ASSERT_LT(t0, t1);
        ASSERT_LT(f0, f1);
        EXPECT_EQ(qov_grid_cell(0.5 * (t0 + t1), 0.5 * (f0 + f1)), cell);
        if (cell > 0 && cell < cells - 1) {
            EXPECT_EQ(qov_grid_cell(0.5 * (t0 + t1), f0 + 1e-9), cell);
            EXPECT_EQ(qov_grid_cell(0.5 * (t0 + t1), f1 - 1e-9), cell);
        }
    }
    // phi just below 2 pi stays in the band's last cell.
    double t0, t1, f0, f1;
    qov_grid_region(5, &t0, &t1, &f0, &f1);
    int last_of_band = qov_grid_cell(0.5 * (t0 + t1), std::nextafter(2.0 * PI, 0.0));
    double u0, u1, g0, g1;
    qov_grid_region(last_of_band, &u0, &u1, &g0, &g1);
    EXPECT_EQ(u0, t0);
    EXPECT_NEAR(g1, 2.0 * PI, 1e-12);

    // Closing drops the index; the next mesh builds its own.
    qov_open_mesh(1, 0.0, 1.0);
    EXPECT_EQ(qov_ncells(), 0);
    qov_enable_grid();
    EXPECT_EQ(qov_ncells(), 46);
}

// The band path makes one neighbour pass from the cell's pole: its answer
// lies within one mesh spacing of the nearest pole, and no cell is empty.
TEST_F(MeshTest, BandPathStaysWithinOneSpacing) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0), f(0.0, 2.0 * PI);
    for (int order : {0, 1, 7, 14, 30, 50}) {
        SCOPED_TRACE(order);
        qov_open_mesh(order, 0.0, 1.0);
        double pole_angle, node_angle;
        qov_mesh_angles(&pole_angle, &node_angle);
        captured.clear();
        qov_enable_grid();
        EXPECT_EQ(captured, "");  // every cell mapped
        int mismatches = 0;
        const int n = 3000;
        for (int i = 0; i < n; i++) {
            double theta = std::acos(u(rng)), phi = f(rng);
            qov_point x = pt_pp(pp_make(1.0, theta, phi));
            double best, second;
            int b = brute_nearest(x, &best, &second);
            int g = qov_nearest_pole(theta, phi);
            ASSERT_GE(g, 0);
            if (g != b) mismatches++;
            ASSERT_LE(a_vv(v_pt(x), v_pt(qov_pole(g))), a_vv(v_pt(x), v_pt(qov_pole(b))) + 1.5 * pole_angle);
        }
        RecordProperty("band_mismatch_order_" + std::to_string(order), mismatches);
        EXPECT_LT(mismatches, n / 4);
    }
}
