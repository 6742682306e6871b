// Cell-list pair searches against two oracles: an O(N^2) brute force for the
// pair sets, and a literal dense-grid cell list (every cell of the box in a
// table, 27-cell neighbourhoods) for the exact pair order, on real proteins
// and on collinear, coplanar, coincident, one-cell and crowded fixtures.
#include "surfaces/qov_pairs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../common/message_capture.h"
#include "../common/pdb_atoms.h"
#include "runtime/qov_vm.h"

namespace {

// The vectors run in parallel: entry i of each belongs to point i, and i is the atom number the
// searches report. A set without points comes from an empty path or an unknown fixture name, and
// the tests that loop over the sets skip it.
struct point_set {
    std::string name;
    std::vector<qov_point> p;
    std::vector<float> radius;  // expanded radii of the accessible search
    std::vector<unsigned char> enabled;
};

// Symbols are matched exactly, case included, and any other symbol gets 1.6. The different radii
// make the overlap limit vary from pair to pair: a C and an O with 1.4 added to each give 3.1 +
// 2.92 = 6.02.
float element_radius(const std::string &e)
{
    if (e == "C") return 1.7f;
    if (e == "N") return 1.55f;
    if (e == "O") return 1.52f;
    if (e == "S") return 1.8f;
    if (e == "H") return 1.1f;
    return 1.6f;
}

point_set from_file(const std::string &name, const std::string &path)
{
    point_set s;
    s.name = name;
    if (path.empty()) return s;
    for (const test_atom &a : read_test_atoms(path)) {
        s.p.push_back(pt_make(a.x, a.y, a.z));
        s.radius.push_back(element_radius(a.element) + 1.4f);
        s.enabled.push_back(a.residue == "HOH" ? 0 : 1);  // waters off: disabled atoms in every real set
    }
    return s;
}

// The generator is seeded afresh on each call, so one build gives the same points every time. A
// name without a branch here returns an empty set, which the tests pass over silently, so the list
// in all_sets() must use these exact names.
point_set fixture(const std::string &name)
{
    point_set s;
    s.name = name;
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto add = [&](double x, double y, double z, float r) {
        s.p.push_back(pt_make(x, y, z));
        s.radius.push_back(r);
        s.enabled.push_back(1);
    };
    if (name == "collinear") {
        // Two radii sum to 2.0, so points two steps apart overlap (1.4) and points three steps
        // apart do not (2.1). The box has no extent in y and z, and the grid gets its thickness
        // there from the padding alone.
        for (int i = 0; i < 200; i++) add(0.7 * i, 0.0, 0.0, 1.0f);
    } else if (name == "coplanar") {
        for (int i = 0; i < 15; i++)
            for (int j = 0; j < 15; j++) add(1.3 * i + 0.3 * u(gen), 1.3 * j + 0.3 * u(gen), 2.0, 1.2f);
    } else if (name == "coincident") {
        // Ten points on one spot, of which numbers 4 and 9 are switched off below. The remaining
        // eight give 28 pairs with a squared distance of exactly 0.
        for (int i = 0; i < 10; i++) add(1.0, 2.0, 3.0, 1.5f);
        for (int i = 0; i < 30; i++) add(4.0 * u(gen), 4.0 * u(gen), 4.0 * u(gen), 1.0f + (float)u(gen));
    } else if (name == "one cell") {
        // The diagonal of the unit cube is 1.73, well under the radius sum of 4.0, so every two
        // enabled points overlap and the expected count can be written down directly.
        for (int i = 0; i < 60; i++) add(u(gen), u(gen), u(gen), 2.0f);
    } else if (name == "crowded") {
        // More than 40000 pairs, so the lists grow by a block.
        for (int i = 0; i < 3000; i++) add(20.0 * u(gen), 20.0 * u(gen), 20.0 * u(gen), 1.7f);
    }
    // Every fifth point switched off.
    for (size_t i = 4; i < s.p.size(); i += 5) s.enabled[i] = 0;
    return s;
}

std::vector<point_set> all_sets()
{
    std::vector<point_set> sets = {from_file("1ubq", ubiquitin_file()), from_file("1tii", tii_file()),
                                   from_file("2SNI target", bm5_file("2SNI_target.pdb"))};
    for (const char *f : {"collinear", "coplanar", "coincident", "one cell", "crowded"}) sets.push_back(fixture(f));
    return sets;
}

// The search and the accessible-pair oracles work from the same rounded coordinates. Taking
// differences of the double positions instead would change the last bits of the squared distances.
std::vector<qov_fpoint> floats(const point_set &s)
{
    std::vector<qov_fpoint> f;
    for (const qov_point &p : s.p) f.push_back(qov_fpoint{(float)p.x, (float)p.y, (float)p.z});
    return f;
}

// Compares representations instead of values: 0.0f and -0.0f are equal as floats but differ here.
// The copy through memcpy avoids reading a float through an integer pointer, which the aliasing
// rules forbid.
uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// ---- The dense cell list, literally -----------------------------------------------------------

// Cell of every point (x fastest), or -1 when disabled, from the corner and edge rules.
struct dense_grid {
    // Number of cells along x, y and z, padding included.
    long m[3];
    std::vector<long> cell;
};

// The cell side e is the largest possible sum of two radii, so overlapping spheres lie at most one
// cell apart on each axis. The float arithmetic and the multiplication by inv matter: a difference
// in the last bit can move a point on a cell boundary into the next cell, and the pair order would
// then no longer match.
dense_grid accessible_cells(const std::vector<qov_fpoint> &c, const point_set &s, qov_box box)
{
    float rmax = 0.0f;
    // Disabled points count towards the largest radius too, so they still influence the cell size
    // although they get no cell.
    for (float r : s.radius) rmax = std::max(rmax, r);
    const float e = 2.0f * rmax, inv = 1.0f / e;
    const float lo[3] = {(float)(box.min.x - e), (float)(box.min.y - e), (float)(box.min.z - e)};
    const float hi[3] = {(float)(box.max.x + e), (float)(box.max.y + e), (float)(box.max.z + e)};
    dense_grid g;
    for (int a = 0; a < 3; a++) {
        float ext = hi[a] - lo[a];
        // Rounds the number of cells up. A box from 0 to 10 with e = 3 runs from -3 to 13 after
        // padding: 16 / 3 truncates to 5, five cells cover only 15, and a sixth is added. An exact
        // fit, such as 6 / 3, stays at 2.
        g.m[a] = (long)std::trunc(ext / e);
        if ((float)g.m[a] * e < ext) g.m[a]++;
    }
    for (size_t i = 0; i < c.size(); i++) {
        if (!s.enabled[i]) {
            // The placeholder keeps entry i of the cell list on point i; dense_visit passes over
            // negative cells.
            g.cell.push_back(-1);
            continue;
        }
        // The cast drops the fraction, which equals rounding down here because points inside the
        // box lie about one cell above the padded corner. With corner -3 and e = 3, x = 10 gives
        // 13 / 3 = 4.33, cell 4.
        long ci = (long)((c[i].x - lo[0]) * inv), cj = (long)((c[i].y - lo[1]) * inv),
             ck = (long)((c[i].z - lo[2]) * inv);
        g.cell.push_back(ci + g.m[0] * (cj + g.m[1] * ck));
    }
    return g;
}

// Same layout as accessible_cells with the cut-off as cell side, but different rounding: the
// corners are rounded to float and then used as doubles, and the offsets are divided by e, not
// multiplied by an inverse. The enabled flags play no part, so every point gets a cell.
dense_grid cutoff_cells(const std::vector<qov_point> &p, qov_box box, double e)
{
    const double lo[3] = {(float)(box.min.x - e), (float)(box.min.y - e), (float)(box.min.z - e)};
    const double hi[3] = {(float)(box.max.x + e), (float)(box.max.y + e), (float)(box.max.z + e)};
    dense_grid g;
    for (int a = 0; a < 3; a++) {
        double ext = hi[a] - lo[a];
        g.m[a] = (long)std::trunc(ext / e);
        if (g.m[a] * e < ext) g.m[a]++;
    }
    for (const qov_point &q : p) {
        long ci = (long)((q.x - lo[0]) / e), cj = (long)((q.y - lo[1]) / e), ck = (long)((q.z - lo[2]) / e);
        g.cell.push_back(ci + g.m[0] * (cj + g.m[1] * ck));
    }
    return g;
}

// Visits the cells z, y, x; each meets itself and its neighbours of greater
// index (z from k to k+1, y and x from -1 to +1), atoms in index order.
template <class Meet>
void dense_visit(const dense_grid &g, Meet meet)
{
    // One list per cell, filled in ascending point number. The cell numbers index the table
    // unchecked, so each enabled point must lie inside the box the grid was made from. The table
    // grows with the volume of the box, which suits compact sets only.
    std::vector<std::vector<int>> runs(g.m[0] * g.m[1] * g.m[2]);
    for (size_t i = 0; i < g.cell.size(); i++)
        if (g.cell[i] >= 0) runs[g.cell[i]].push_back((int)i);
    for (long k = 0; k < g.m[2]; k++)
        for (long j = 0; j < g.m[1]; j++)
            for (long i = 0; i < g.m[0]; i++) {
                long cur = i + g.m[0] * (j + g.m[1] * k);
                const std::vector<int> &a = runs[cur];
                // Pairs within the cell come before those with its neighbours, and the smaller
                // number comes first in each.
                for (size_t p = 0; p < a.size(); p++)
                    for (size_t q = p + 1; q < a.size(); q++) meet(a[p], a[q]);
                for (long z = k; z <= k + 1 && z < g.m[2]; z++)
                    for (long y = std::max(0L, j - 1); y <= j + 1 && y < g.m[1]; y++)
                        for (long x = std::max(0L, i - 1); x <= i + 1 && x < g.m[0]; x++) {
                            long idx = x + g.m[0] * (y + g.m[1] * z);
                            // Skips the cell itself and the neighbours that already met it when
                            // they were the current cell. An inner cell keeps 4 neighbours in its
                            // own layer and all 9 in the next, 13 of its 26, so two adjacent cells
                            // meet exactly once.
                            if (idx <= cur) continue;
                            // Here pa can be larger than pb, since numbers ascend only within a
                            // cell. A caller that needs the smaller number first has to sort the
                            // two itself.
                            for (int pa : a)
                                for (int pb : runs[idx]) meet(pa, pb);
                        }
            }
}

// Keeps the order of the list, so comparing two of these vectors checks the pairs and their
// sequence together. With n = 0 the pointer is not read.
std::vector<std::pair<int, int>> as_vector(const qov_pair *pairs, int n)
{
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < n; i++) v.emplace_back(pairs[i].first, pairs[i].second);
    return v;
}

double distance(qov_point a, qov_point b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// ---- Accessible pairs -------------------------------------------------------------------------

TEST(AccessiblePairs, MatchBruteForceBitForBitInTheCellListOrder)
{
    for (const point_set &s : all_sets()) {
        if (s.p.empty()) continue;  // a file that is not installed
        SCOPED_TRACE(s.name);
        const int n = (int)s.p.size();
        std::vector<qov_fpoint> c = floats(s);
        qov_box box = box_pts(n, s.p.data());
        qov_pair *pairs = nullptr;
        float *d2 = nullptr;
        // Both arrays belong to the caller afterwards and are released with qov_vm_free at the end
        // of the loop body. Entry k of d2 is the squared distance of pair k.
        int count = qov_accessible_pairs(n, c.data(), s.radius.data(), box, s.enabled.data(), &pairs, &d2);

        std::map<std::pair<int, int>, uint32_t> brute;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                if (!s.enabled[i] || !s.enabled[j]) continue;
                float dx = c[i].x - c[j].x, dy = c[i].y - c[j].y, dz = c[i].z - c[j].z;
                float d = dx * dx + dy * dy + dz * dz, r = s.radius[i] + s.radius[j];
                // The comparison is strict, so spheres that only touch are no pair. The terms are
                // summed in float in x, y, z order because the result is compared bit for bit.
                if (d < r * r) brute[{i, j}] = bits(d);
            }
        std::map<std::pair<int, int>, uint32_t> found;
        for (int k = 0; k < count; k++) {
            ASSERT_LT(pairs[k].first, pairs[k].second);
            found[{pairs[k].first, pairs[k].second}] = bits(d2[k]);
        }
        // A pair listed twice would overwrite its own map entry and leave fewer entries than
        // count.
        EXPECT_EQ((int)found.size(), count) << "duplicate pairs";
        EXPECT_EQ(found, brute);

        std::vector<std::pair<int, int>> order;
        // The visit may meet the larger number first when the two points are in different cells,
        // while this search lists the smaller one first, hence the min and max. Swapping the two
        // does not change the squared distance.
        dense_visit(accessible_cells(c, s, box), [&](int a, int b) {
            float dx = c[a].x - c[b].x, dy = c[a].y - c[b].y, dz = c[a].z - c[b].z;
            float d = dx * dx + dy * dy + dz * dz, r = s.radius[a] + s.radius[b];
            if (d < r * r) order.emplace_back(std::min(a, b), std::max(a, b));
        });
        EXPECT_EQ(as_vector(pairs, count), order);
        if (s.name == "crowded") {
            EXPECT_GT(count, 40000);
        }
        if (s.name == "one cell") {
            EXPECT_EQ(count, 48 * 47 / 2);  // 60 points, 12 switched off
        }
        qov_vm_free(pairs);
        qov_vm_free(d2);
    }
}

// Points 0 and 1 are 3 apart with a radius sum of 3, and 9 < 9 fails. Points 2 and 3 share a
// position, and 0 < 4 holds, which leaves one pair.
TEST(AccessiblePairs, TouchingSpheresAreApartAndCoincidentOnesOverlap)
{
    const qov_fpoint c[4] = {{0, 0, 0}, {3, 0, 0}, {10, 0, 0}, {10, 0, 0}};
    const float r[4] = {1.5f, 1.5f, 1.0f, 1.0f};
    const unsigned char on[4] = {1, 1, 1, 1};
    qov_box box{pt_make(0, 0, 0), pt_make(10, 0, 0)};
    qov_pair *pairs;
    float *d2;
    ASSERT_EQ(qov_accessible_pairs(4, c, r, box, on, &pairs, &d2), 1);
    EXPECT_EQ(pairs[0].first, 2);
    EXPECT_EQ(pairs[0].second, 3);
    EXPECT_EQ(d2[0], 0.0f);
    qov_vm_free(pairs);
    qov_vm_free(d2);
}

TEST(AccessiblePairs, NothingToPairGivesZeroAndNull)
{
    const qov_fpoint c[3] = {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}};
    const float r[3] = {1, 1, 1};
    const unsigned char off[3] = {0, 1, 0};
    qov_box box{pt_make(0, 0, 0), pt_make(1, 0, 0)};
    // Both pointers start as non-null markers, so the null checks show that the call itself wrote
    // to them. The three spheres would all overlap, but only the middle one is enabled.
    qov_pair *pairs = reinterpret_cast<qov_pair *>(1);
    float *d2 = reinterpret_cast<float *>(1);
    EXPECT_EQ(qov_accessible_pairs(3, c, r, box, off, &pairs, &d2), 0);
    EXPECT_EQ(pairs, nullptr);
    EXPECT_EQ(d2, nullptr);
    EXPECT_EQ(qov_accessible_pairs(1, c, r, box, off, &pairs, &d2), 0);
    EXPECT_EQ(pairs, nullptr);
}

// ---- Interface and atom pairs -----------------------------------------------------------------

// Checks a candidate list against the brute force: every pair closer than the
// cut-off, none beyond the cell neighbourhood, no duplicate.
void expect_candidates(const std::vector<std::pair<int, int>> &found, const std::vector<qov_point> &a,
                       const std::vector<qov_point> &b, bool same_set, double cutoff)
{
    std::set<std::pair<int, int>> unique(found.begin(), found.end());
    EXPECT_EQ(unique.size(), found.size()) << "duplicate pairs";
    for (auto &f : found) {
        ASSERT_GE(f.first, 0);
        ASSERT_LT(f.first, (int)a.size());
        ASSERT_GE(f.second, 0);
        ASSERT_LT(f.second, (int)b.size());
        // Within one set a pair may be listed either way round, but not both ways and not as an
        // atom with itself.
        if (same_set) {
            ASSERT_NE(f.first, f.second);
            EXPECT_EQ(unique.count({f.second, f.first}), 0u) << "pair met twice";
        }
        // Points in adjacent cells are less than two cell sides apart on each axis, so their
        // distance stays under the diagonal 2 * sqrt(3) * cutoff, about 12.12 for 3.5. Candidates
        // between the cut-off and this bound are allowed.
        EXPECT_LE(distance(a[f.first], b[f.second]), 2.0 * std::sqrt(3.0) * cutoff);
    }
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = same_set ? i + 1 : 0; j < b.size(); j++) {
            // Only pairs strictly closer than the cut-off are required to be in the list.
            if (distance(a[i], b[j]) >= cutoff) continue;
            bool in = unique.count({(int)i, (int)j}) || (same_set && unique.count({(int)j, (int)i}));
            EXPECT_TRUE(in) << "missing pair " << i << " " << j;
        }
}

TEST(InterfacePairs, HoldEveryCloseCrossPairInTheCellListOrder)
{
    const double cutoff = 3.5;
    for (const point_set &s : all_sets()) {
        if (s.p.size() < 4) continue;
        SCOPED_TRACE(s.name);
        // The two halves come from one set, so they lie close together and share cells, which
        // gives the search cross pairs to find.
        const int na = (int)s.p.size() / 2, nb = (int)s.p.size() - na;
        std::vector<qov_point> a(s.p.begin(), s.p.begin() + na), b(s.p.begin() + na, s.p.end());
        qov_box box = box_box(box_pts(na, a.data()), box_pts(nb, b.data()));
        qov_pair *pairs = nullptr;
        int count = qov_interface_pairs(na, a.data(), nb, b.data(), box, &pairs, cutoff);
        std::vector<std::pair<int, int>> found = as_vector(pairs, count);
        expect_candidates(found, a, b, false, cutoff);

        std::vector<std::pair<int, int>> order;
        // The oracle numbers both sets in one sequence, a first and then b, and keeps a pair only
        // if it has one point in each. With na = 2, points 1 and 3 become the pair (1, 1).
        dense_visit(cutoff_cells(s.p, box, cutoff), [&](int p, int q) {
            int lo = std::min(p, q), hi = std::max(p, q);
            if (lo < na && hi >= na) order.emplace_back(lo, hi - na);
        });
        EXPECT_EQ(found, order);
        qov_vm_free(pairs);
    }
}

TEST(AtomPairs, HoldEveryClosePairInTheCellListOrder)
{
    const double cutoff = 3.5;
    for (const point_set &s : all_sets()) {
        if (s.p.size() < 2) continue;
        SCOPED_TRACE(s.name);
        const int n = (int)s.p.size();
        qov_box box = box_pts(n, s.p.data());
        qov_pair *pairs = nullptr;
        int count = qov_atom_pairs(n, s.p.data(), box, &pairs, cutoff);
        std::vector<std::pair<int, int>> found = as_vector(pairs, count);
        expect_candidates(found, s.p, s.p, true, cutoff);

        std::vector<std::pair<int, int>> order;
        // The two numbers are left as met: if atom 7 lies in an earlier cell than atom 2, the
        // expected pair is (7, 2). Sorting them here would break the comparison.
        dense_visit(cutoff_cells(s.p, box, cutoff), [&](int p, int q) { order.emplace_back(p, q); });
        EXPECT_EQ(found, order);
        if (s.name == "crowded") {
            EXPECT_GT(count, 40000);
        }
        qov_vm_free(pairs);
    }
}

TEST(InterfacePairs, SetsTwoCellsApartGiveNothingAndDiagonalNeighboursPair)
{
    const qov_point a[1] = {pt_make(0, 0, 0)};
    const qov_point far[1] = {pt_make(0, 0, 7.5)};
    qov_pair *pairs = reinterpret_cast<qov_pair *>(1);
    // The padded corner is at -3, so the points fall in cells 3 / 3 = 1 and 10.5 / 3 = 3 in z. The
    // cell between them keeps them from being neighbours.
    EXPECT_EQ(qov_interface_pairs(1, a, 1, far, box_box(box_pt(a[0]), box_pt(far[0])), &pairs, 3.0), 0);
    EXPECT_EQ(pairs, nullptr);
    // 1 A past the cut-off on every axis, one cell over on each: still a candidate.
    const qov_point b[1] = {pt_make(4.0, 4.0, 4.0)};
    qov_box box{pt_make(0, 0, 0), pt_make(4, 4, 4)};
    ASSERT_EQ(qov_interface_pairs(1, a, 1, b, box, &pairs, 3.0), 1);
    EXPECT_EQ(pairs[0].first, 0);
    EXPECT_EQ(pairs[0].second, 0);
    qov_vm_free(pairs);
    // At this point pairs still holds the address just freed, so the null check also shows that an
    // empty first set resets it.
    EXPECT_EQ(qov_interface_pairs(0, a, 1, b, box, &pairs, 3.0), 0);
    EXPECT_EQ(pairs, nullptr);
}

// ---- Bad input --------------------------------------------------------------------------------

TEST(PairSearch, PointBeyondTheGridIsReportedAndBinnedInCellZero)
{
    MessageCapture messages;
    // The box covers the first two points only; the third lies 12 cells past it in x.
    const qov_point p[3] = {pt_make(0, 0, 0), pt_make(1, 0, 0), pt_make(40, 0, 0)};
    qov_box box{pt_make(0, 0, 0), pt_make(1, 0, 0)};
    qov_pair *pairs = nullptr;
    // The grid has 3 cells in x: the padded extent is 7, 7 / 3 truncates to 2, and 6 < 7 adds one.
    // The third point is at (40 + 3) / 3 = 14.33, far outside them.
    int count = qov_atom_pairs(3, p, box, &pairs, 3.0);
    // Corner -3: the far point is in cell 14 of 3 in x, cell 1 in y and z.
    EXPECT_NE(messages.str().find("Bad grid cell: [14,1,1] for atom 2\n"), std::string::npos) << messages.str();
    // Cell 0 touches the cell (1,1,1) of the other two and comes first, so
    // its atom comes first in the pairs it makes.
    EXPECT_EQ(as_vector(pairs, count), (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {0, 1}}));
    qov_vm_free(pairs);
    // In the interface search the atom is numbered in its own set.
    captured.clear();
    const qov_point b[2] = {pt_make(0.5, 0, 0), pt_make(-30, 0, 0)};
    // Only the first two points of p take part, and both are inside the box. The stray point is
    // b[1], which is number 1 in its own set but would be 3 in a common sequence.
    count = qov_interface_pairs(2, p, 2, b, box, &pairs, 3.0);
    EXPECT_NE(messages.str().find("for atom 1\n"), std::string::npos) << messages.str();
    qov_vm_free(pairs);
}

TEST(PairSearch, FarAndNonFiniteAtomsLeaveTheOthersAlone)
{
    MessageCapture messages;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    std::vector<qov_point> p;
    for (int i = 0; i < 300; i++) p.push_back(pt_make(u(gen), u(gen), u(gen)));
    p.push_back(pt_make(9999.0, 9999.0, 9999.0));
    p.push_back(pt_make(9999.0, 9998.0, 9999.0));
    p.push_back(pt_make(NAN, 1.0, 1.0));
    p.push_back(pt_make(1.0, INFINITY, 1.0));
    const int n = (int)p.size();
    // The box of the finite points spans 10^4 A: a dense table of 3.5 A cells
    // would hold 2.3e10 cells.
    qov_box box = box_pts(300, p.data());
    box = box_boxpt(box, p[300]);
    qov_pair *pairs = nullptr;
    int count = qov_atom_pairs(n, p.data(), box, &pairs, 3.5);
    // The two non-finite points stand last, so cutting them off leaves the numbers of the others
    // unchanged and the found pairs can be checked against this shorter list.
    std::vector<qov_point> finite(p.begin(), p.begin() + 302);
    std::vector<std::pair<int, int>> found = as_vector(pairs, count);
    for (auto &f : found) ASSERT_LT(f.second, 302) << "a non-finite point was paired";
    expect_candidates(found, finite, finite, true, 3.5);
    // The low y edge of the box is close to 0, so the two far points are at about 10002.5 / 3.5 =
    // 2857.9 and 10001.5 / 3.5 = 2857.6 in y. They share a cell, and the smaller number therefore
    // comes first.
    EXPECT_NE(std::find(found.begin(), found.end(), std::make_pair(300, 301)), found.end());
    EXPECT_NE(messages.str().find("2 points without a finite position"), std::string::npos) << messages.str();
    qov_vm_free(pairs);

    // The accessible search, with a box that is itself not finite.
    std::vector<qov_fpoint> c;
    for (const qov_point &q : p) c.push_back(qov_fpoint{(float)q.x, (float)q.y, (float)q.z});
    std::vector<float> r(n, 1.8f);
    std::vector<unsigned char> on(n, 1);
    float *d2 = nullptr;
    count = qov_accessible_pairs(n, c.data(), r.data(), box_pts(n, p.data()), on.data(), &pairs, &d2);
    int brute = 0;
    // The count covers the 302 finite points only. Each radius is 1.8f, and doubling a float is
    // exact, so the limit 3.6f is the same sum the search forms from two radii.
    for (int i = 0; i < 302; i++)
        for (int j = i + 1; j < 302; j++) {
            float dx = c[i].x - c[j].x, dy = c[i].y - c[j].y, dz = c[i].z - c[j].z;
            brute += dx * dx + dy * dy + dz * dz < 3.6f * 3.6f;
        }
    EXPECT_EQ(count, brute);
    qov_vm_free(pairs);
    qov_vm_free(d2);
}

TEST(PairSearch, CutOffMustBePositive)
{
    MessageCapture messages;
    const qov_point p[2] = {pt_make(0, 0, 0), pt_make(1, 0, 0)};
    qov_box box{p[0], p[1]};
    qov_pair *pairs = reinterpret_cast<qov_pair *>(1);
    // Zero is the boundary case: it has to be refused like a negative value, since the cell side
    // is the cut-off and offsets are divided by it.
    for (double cutoff : {0.0, -2.0}) {
        captured.clear();
        EXPECT_EQ(qov_atom_pairs(2, p, box, &pairs, cutoff), 0);
        EXPECT_EQ(pairs, nullptr);
        EXPECT_EQ(qov_interface_pairs(1, p, 1, p + 1, box, &pairs, cutoff), 0);
        char expected[80];
        snprintf(expected, sizeof expected, "Pair search cut-off %.2lf A must be above 0.\n", cutoff);
        EXPECT_NE(messages.str().find(expected), std::string::npos) << messages.str();
    }
}

// A list that cannot grow is reported and dropped whole. Run in a child whose
// address space is capped, so the heap refuses a block (not under the
// sanitizers, which reserve far more address space than the cap).
TEST(PairSearch, ListThatCannotGrowIsReportedAndFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space cap not usable under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // This check is nested because a preprocessor without __has_feature could not parse the call,
    // even behind a defined() on the same line.
    GTEST_SKIP() << "address-space cap not usable under AddressSanitizer";
#endif
#endif
    // 4000 points in one cell: 8 million pairs, 96 MB of list.
    std::vector<qov_point> p(4000);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (qov_point &q : p) q = pt_make(u(gen), u(gen), u(gen));
    int fds[2];
    // The pipe has to exist before the fork so that both processes hold its ends; the child sends
    // its verdict through it as one byte.
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        captured.clear();
        qov_logger_callback(capture_message);
        // Reading the current limits first keeps the hard limit as it is; only the soft one is
        // lowered, and only in the child.
        rlimit cap{};
        getrlimit(RLIMIT_AS, &cap);
        // Room for what the process holds now plus 40 MB.
        FILE *f = fopen("/proc/self/statm", "r");
        // The first number in statm is the total virtual size in pages, the same quantity that
        // RLIMIT_AS limits. The 96 MB list cannot fit in the 40 MB left above it.
        long pages = 0;
        // Leaving without a verdict closes the pipe, so the parent reads 0 bytes and its assertion
        // on the read fails.
        if (!f || fscanf(f, "%ld", &pages) != 1) _exit(3);
        fclose(f);
        cap.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (40u << 20);
        setrlimit(RLIMIT_AS, &cap);
        qov_pair *pairs = reinterpret_cast<qov_pair *>(1);
        int count = qov_atom_pairs((int)p.size(), p.data(), box_pts((int)p.size(), p.data()), &pairs, 3.5);
        bool ok = count == 0 && pairs == nullptr && captured.find("Pair search stopped") != std::string::npos;
        ssize_t w = write(fds[1], ok ? "1" : "0", 1);
        (void)w;
        // Ends the child at once, without exit handlers or a flush of inherited output buffers, so
        // it does not go on to run the rest of the test program.
        _exit(0);
    }
    // The parent must give up its own write end before reading. Otherwise a child that died
    // without writing would leave the read waiting forever instead of returning end of file.
    close(fds[1]);
    char verdict = 0;
    ASSERT_EQ(read(fds[0], &verdict, 1), 1);
    close(fds[0]);
    int status = 0;
    // Collects the child and its status, so a crash after the verdict was written still fails the
    // test.
    waitpid(child, &status, 0);
    EXPECT_EQ(verdict, '1');
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
