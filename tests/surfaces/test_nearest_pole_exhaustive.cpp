// The nearest-pole walk against an exhaustive search over every pole near the
// direction's polar angle: a hundred thousand seeded directions on each of the
// orders docking uses, plus directions close to the icosahedron's vertices and
// edges, where the face seed of fine meshes changes faces.
#include "surfaces/qov_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

// Every pole of the open mesh sorted by polar angle. A pole whose polar angle
// differs from the direction's by more than w lies more than w away, so the
// best pole of the window is the nearest of all once it lies within w itself;
// otherwise the search runs over every pole.
class ExhaustiveSearch {
  public:
    explicit ExhaustiveSearch(double window) : window_(window) {
        for (int p = 0; p < qov_npoles(); p++) poles_.push_back({pp_pt(qov_pole(p)).theta, p, qov_pole(p)});
        std::sort(poles_.begin(), poles_.end(), [](const Entry &a, const Entry &b) { return a.theta < b.theta; });
    }

    // The largest dot product of x with a pole, and the pole (the lowest number among equals).
    int nearest(double theta, qov_point x, double *best_value) {
        auto from = std::lower_bound(poles_.begin(), poles_.end(), theta - window_,
                                     [](const Entry &e, double t) { return e.theta < t; });
        int best = -1;
        double b = -2.0;
        for (auto it = from; it != poles_.end() && it->theta <= theta + window_; ++it) consider(*it, x, &best, &b);
        if (best < 0 || std::acos(std::min(1.0, b)) > window_) {
            full_searches++;
            for (const Entry &e : poles_) consider(e, x, &best, &b);
        }
        *best_value = b;
        return best;
    }

    int full_searches = 0;

  private:
    struct Entry {
        double theta;
        int pole;
        qov_point at;
    };
    static void consider(const Entry &e, qov_point x, int *best, double *b) {
        double d = x.x * e.at.x + x.y * e.at.y + x.z * e.at.z;
        if (d > *b || (d == *b && e.pole < *best)) {
            *b = d;
            *best = e.pole;
        }
    }
    double window_;
    std::vector<Entry> poles_;
};

struct Direction {
    double theta, phi;
};

// Directions within a few mesh spacings of the twelve icosahedron vertices
// and along the thirty icosahedral edges (the arcs between neighbouring
// vertices), a little to either side.
std::vector<Direction> directions_near_icosahedron(double spacing, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), t(0.0, 1.0);
    std::vector<Direction> out;
    qov_open_mesh(0, 0.0, 1.0);
    std::vector<qov_point> v;
    for (int p = 0; p < 12; p++) v.push_back(qov_pole(p));
    for (int p = 0; p < 12; p++)
        for (int k = 0; k < 200; k++) {
            qov_vector d = v_add(v_pt(v[p]), v_make(3 * spacing * u(rng), 3 * spacing * u(rng), 3 * spacing * u(rng)));
            qov_polar_point pp = pp_pt(pt_v(d));
            out.push_back({pp.theta, pp.phi});
        }
    for (int e = 0; e < 30; e++) {
        int a, b;
        qov_edge_poles(e, &a, &b);
        for (int k = 0; k < 200; k++) {
            double s = t(rng);
            qov_vector on = v_add(v_lambdav(1.0 - s, v_pt(v[a])), v_lambdav(s, v_pt(v[b])));
            qov_vector off = v_lambdav(0.5 * spacing * u(rng), cross_product(v_pt(v[a]), v_pt(v[b])));
            qov_polar_point pp = pp_pt(pt_v(v_add(v_unit(on), off)));
            out.push_back({pp.theta, pp.phi});
        }
    }
    return out;
}

}  // namespace

TEST(NearestPoleWalk, AgreesWithExhaustiveSearchExceptAtNearTies) {
    const int orders[] = {0, 1, 7, 14, 30, 50};
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> u(-1.0, 1.0), f(0.0, 2.0 * PI);
    for (int order : orders) {
        SCOPED_TRACE(order);
        qov_open_mesh(order, 0.0, 1.0);
        double spacing, node_angle;
        qov_mesh_angles(&spacing, &node_angle);
        std::vector<Direction> dirs = directions_near_icosahedron(spacing, rng);
        for (int i = 0; i < 100000; i++) dirs.push_back({std::acos(u(rng)), f(rng)});

        qov_open_mesh(order, 0.0, 1.0);
        ASSERT_EQ(qov_ncells(), 0);  // the walk, not the band index
        ExhaustiveSearch search(spacing);
        int mismatches = 0;
        for (const Direction &d : dirs) {
            qov_point x = pt_pp(pp_make(1.0, d.theta, d.phi));
            double best;
            int want = search.nearest(d.theta, x, &best);
            int got = qov_nearest_pole(d.theta, d.phi);
            ASSERT_TRUE(got >= 0 && got < qov_npoles()) << d.theta << " " << d.phi;
            if (got == want) continue;
            mismatches++;
            // The walk moves only for a gain above 1e-5 in the dot product.
            qov_point g = qov_pole(got);
            ASSERT_LE(best - (x.x * g.x + x.y * g.y + x.z * g.z), 1e-5 + 1e-12) << d.theta << " " << d.phi;
        }
        EXPECT_LT(mismatches, static_cast<int>(dirs.size()) / 10);
        EXPECT_LT(search.full_searches, static_cast<int>(dirs.size()) / 100);
    }
    qov_close_mesh();
}

// Surfaces and docking samples must be the same in every run: the answer for a direction may not
// depend on whether the band index was made.  Both ways end with the same climb, so they agree on
// every direction, and with the exhaustive search (the lowest pole number among equals).
TEST(NearestPoleWalk, TheBandIndexAndTheWalkGiveTheSamePoles) {
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> u(-1.0, 1.0), f(0.0, 2.0 * PI);
    for (int order : {1, 7, 14, 30}) {
        SCOPED_TRACE(order);
        qov_open_mesh(order, 0.0, 1.0);
        double spacing, node_angle;
        qov_mesh_angles(&spacing, &node_angle);
        std::vector<Direction> dirs = directions_near_icosahedron(spacing, rng);
        for (int i = 0; i < 20000; i++) dirs.push_back({std::acos(u(rng)), f(rng)});
        qov_open_mesh(order, 0.0, 1.0);
        ASSERT_EQ(qov_ncells(), 0);
        std::vector<int> walked;
        for (const Direction &d : dirs) walked.push_back(qov_nearest_pole(d.theta, d.phi));
        qov_enable_grid();
        ASSERT_GT(qov_ncells(), 0);
        ExhaustiveSearch search(spacing);
        int differ = 0, wrong = 0;
        for (size_t i = 0; i < dirs.size(); i++) {
            int indexed = qov_nearest_pole(dirs[i].theta, dirs[i].phi);
            differ += indexed != walked[i];
            double best;
            wrong += search.nearest(dirs[i].theta, pt_pp(pp_make(1.0, dirs[i].theta, dirs[i].phi)), &best) != indexed;
        }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(wrong, 0);
    }
    qov_close_mesh();
}
