// Cartoons and their sweep primitives, checked in the GL feedback buffer: the profiles and pieces
// the primitives emit, the arrow head's width on a straight trace (closed form), ubiquitin's first
// helix lying on the polyline through its CA atoms, the colours of the three cartoon styles.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/qov_cartoon.h"
#include "render/qov_sweep.h"
#include "tests/render/drawer_feedback.h"

namespace {

using drawer_test::capture;
using drawer_test::Capture;

const std::string ubiquitin = "/usr/share/freesasa/test-data/1ubq.pdb";

TEST(SweepPrimitives, ProfilesHoldTheirOutlineAndCentre)
{
    qov_point pt[9];
    qov_vector nv[9];
    prim_make_xy_circle(8, pt, nv, 2.0);
    EXPECT_NEAR(pt[0].x, 2.0, 1e-12);
    EXPECT_NEAR(pt[0].y, 0.0, 1e-12);
    EXPECT_NEAR(pt[2].y, 2.0, 1e-12);  // a quarter turn on
    EXPECT_NEAR(nv[2].y, 1.0, 1e-12);
    EXPECT_EQ(pt[8].x, 0.0);
    EXPECT_EQ(nv[8].z, 1.0);

    struct Case {
        double a, b;
        double corners[4][2];
        double normals[4][2];
    } cases[] = {
        {0.2, 1.0, {{0.2, -1}, {0.2, 1}, {-0.2, 1}, {-0.2, -1}}, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}},
        {-0.5, 2.0, {{-0.5, -2}, {-0.5, 2}, {0.5, 2}, {0.5, -2}}, {{-1, 0}, {0, 1}, {1, 0}, {0, -1}}},
    };
    for (const Case &c : cases) {
        prim_make_xy_rect(pt, nv, c.a, c.b);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(pt[i].x, c.corners[i][0]);
            EXPECT_EQ(pt[i].y, c.corners[i][1]);
            EXPECT_EQ(nv[i].x, c.normals[i][0]);
            EXPECT_EQ(nv[i].y, c.normals[i][1]);
        }
        EXPECT_EQ(nv[4].z, 1.0);
    }
}

// The distinct corners of each quad a drawer emitted: feedback gives a quad back either whole or as
// two triangles in a row.
std::vector<std::vector<qov_point>> quad_corners(const Capture &c)
{
    std::vector<std::vector<qov_point>> quads;
    for (size_t i = 0; i < c.polygons.size(); i++) {
        std::vector<qov_point> q = c.polygons[i];
        if (q.size() == 3 && i + 1 < c.polygons.size() && c.polygons[i + 1].size() == 3) {
            for (const qov_point &p : c.polygons[++i]) {
                bool known = false;
                for (const qov_point &k : q) known = known || d_ptpt(k, p) < 1e-4;
                if (!known) q.push_back(p);
            }
        }
        quads.push_back(q);
    }
    return quads;
}

// Two rectangle placements 1 A apart along z: a ribbon piece, its caps and the tube between
// circles, as feedback sees them.
TEST(SweepPrimitives, PiecesAndCapsInFeedback)
{
    NEED_DRAWER_VIEW();
    qov_point p1[5], p2[5];
    qov_vector n1[5], n2[5];
    prim_make_xy_rect(p1, n1, 0.5, 1.0);
    prim_make_xy_rect(p2, n2, 0.5, 1.0);
    for (auto &p : p2) p.z += 1.0;
    const float face[3] = {0.0f, 1.0f, 0.0f}, edge[3] = {1.0f, 1.0f, 1.0f};
    const qov_point lo{-3, -3, -3}, hi{3, 3, 3};

    // Four quads of four corners each; feedback may hand each quad back as two triangles.
    Capture strip = capture([&] { prim_draw_xy_strip(p1, n1, p2, n2, face, edge); }, lo, hi);
    const std::vector<std::vector<qov_point>> quads = quad_corners(strip);
    ASSERT_EQ(quads.size(), 4u);
    size_t corners = 0;
    int at_far = 0;
    for (const auto &q : quads) {
        corners += q.size();
        // Every wall joins the two placements: two corners at z = 0, two at z = 1.
        for (const qov_point &v : q) at_far += std::fabs(v.z - 1.0) < 1e-3;
    }
    EXPECT_EQ(corners, 16u);
    EXPECT_EQ(at_far, 8);
    ASSERT_EQ(strip.colours.size(), 2u);
    EXPECT_EQ(strip.colours[0][1], 1.0f);
    EXPECT_EQ(strip.colours[1][0], 1.0f);

    // A cap covers the rectangle (area 2 x 0.5 x 2 x 1.0) whichever way it faces.
    for (int facing : {0, 1}) {
        Capture cap = capture([&] { prim_draw_xy_rect(facing, p1, n1); }, lo, hi);
        double area = 0.0;
        for (const auto &poly : cap.polygons)
            for (size_t k = 1; k + 1 < poly.size(); k++)
                area += 0.5 * mag_vector(v_cross(v_ptpt(poly[0], poly[k]), v_ptpt(poly[0], poly[k + 1])));
        EXPECT_NEAR(area, 2.0, 1e-3) << "facing " << facing;
    }

    qov_point c1[7], c2[7];
    qov_vector m1[7], m2[7];
    prim_make_xy_circle(6, c1, m1, 1.0);
    prim_make_xy_circle(6, c2, m2, 1.0);
    for (auto &p : c2) p.z += 1.0;
    Capture tube = capture([&] { prim_draw_xy_cylinder(6, c1, m1, c2, m2); }, lo, hi);
    ASSERT_FALSE(tube.polygons.empty());
    for (const qov_point &v : tube.all_vertices()) EXPECT_NEAR(std::hypot(v.x, v.y), 1.0, 2e-3);
    EXPECT_TRUE(capture([&] { prim_draw_xy_cylinder(0, c1, m1, c2, m2); }, lo, hi).polygons.empty());
}

// A straight trace along z with residue normals along x: the strand lies in the yz plane, 1.8 A
// wide, and its arrow head over the second half of the last segment starts 1.4 x 1.8 x 7/6 wide.
TEST(CartoonSpans, ArrowHeadWidthOnAStraightStrand)
{
    NEED_DRAWER_VIEW();
    qov_molecule *mol = drawer_test::drawing(4);
    qov_point P[6];
    qov_vector Nrm[6];
    for (int k = 0; k < 6; k++) P[k] = qov_point{0.0, 0.0, 3.8 * (k - 1)}, Nrm[k] = qov_vector{1, 0, 0};
    // Segments 1 and 2 run from z = 0 to z = 7.6; segment 2 is the last, its head from z = 5.7.
    const qov_point lo{-5, -5, -8}, hi{5, 5, 16};
    Capture c = capture(
        [&] { draw_strand(mol, qov_rgb_s2n("green"), qov_rgb_s2n("white"), 1, 2, P, Nrm); }, lo, hi);
    ASSERT_FALSE(c.polygons.empty());
    double widest = 0.0, thickest = 0.0, body = 0.0;
    for (const qov_point &v : c.all_vertices()) {
        widest = std::max(widest, std::fabs(v.y));
        thickest = std::max(thickest, std::fabs(v.x));
        if (v.z < 5.6) body = std::max(body, std::fabs(v.y));
        EXPECT_GT(v.z, -1e-3);
        EXPECT_LT(v.z, 7.6 + 1e-3);
    }
    EXPECT_NEAR(2.0 * widest, 2.94, 2e-3);
    EXPECT_NEAR(2.0 * body, 1.8, 2e-3);
    EXPECT_NEAR(thickest, mol->cartoon_radius, 1e-3);
}

// Drawing the cartoon of ubiquitin's first alpha helix alone (its atoms as the range): every
// vertex near the polyline through the helix's CA atoms, every such CA near a vertex.
TEST(Cartoons, UbiquitinFirstHelixLiesOnItsTrace)
{
    NEED_DRAWER_VIEW();
    if (!drawer_test::readable(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
    if (!drawer_test::use_stride()) GTEST_SKIP() << "mkdssp not installed";
    int first, last;
    ASSERT_TRUE(drawer_test::open_structure(ubiquitin, &first, &last));
    MessageCapture quiet;  // the stride program's report
    int r0 = 0, r1 = 0;
    for (int r = 1; r <= 76; r++) {
        if (pdb_sstype(1, r) == 4 && !r0) r0 = r;
        if (r0 && pdb_sstype(1, r) == 4) r1 = r;
        if (r0 && pdb_sstype(1, r) != 4) break;
    }
    ASSERT_GT(r1, r0 + 4);
    char name[8], id[8];
    int a0, a1, b0, b1;
    pdb_residue(1, r0, name, id, &a0, &a1);
    pdb_residue(1, r1, name, id, &b0, &b1);
    std::vector<qov_point> ca;
    for (int i = a0; i <= b1; i++)
        if (!strcmp(pdb_atom_iname(i), "CA")) ca.push_back(pdb_atom_pt(i));
    ASSERT_EQ(static_cast<int>(ca.size()), r1 - r0 + 1);

    qov_point lo, hi;
    drawer_test::structure_box(5.0, &lo, &hi);
    for (int style : {0, 1, 2}) {
        qov_molecule *mol = drawer_test::drawing(4);
        mol->cartoon_style = style;
        Capture c = capture([&] { draw_cartoons(mol, a0, b1); }, lo, hi);
        const std::vector<qov_point> v = c.all_vertices();
        ASSERT_FALSE(v.empty()) << "style " << style;
        double worst = 0.0;
        for (const qov_point &p : v) {
            double d = 1e9;
            for (size_t k = 0; k + 1 < ca.size(); k++) d = std::min(d, drawer_test::d_point_segment(p, ca[k], ca[k + 1]));
            worst = std::max(worst, d);
        }
        EXPECT_LE(worst, 3.0) << "style " << style;
        for (size_t k = 0; k < ca.size(); k++) {
            double d = 1e9;
            for (const qov_point &p : v) d = std::min(d, d_ptpt(p, ca[k]));
            EXPECT_LE(d, 2.5) << "CA " << k << " style " << style;
        }
    }
    molecule[1].cartoon_style = 0;
}

bool holds_colour(const Capture &c, const char *name)
{
    float rgb[3];
    qov_rgb_n2f(qov_rgb_s2n(name), rgb);
    for (const auto &k : c.colours)
        if (k[0] == rgb[0] && k[1] == rgb[1] && k[2] == rgb[2]) return true;
    return false;
}

// The whole chain of ubiquitin, drawn in one cartoon style.
Capture ubiquitin_cartoon(int style)
{
    int first, last;
    EXPECT_TRUE(drawer_test::open_structure(ubiquitin, &first, &last));
    qov_point lo, hi;
    drawer_test::structure_box(5.0, &lo, &hi);
    qov_molecule *mol = drawer_test::drawing(4);
    MessageCapture quiet;  // the stride program's report
    mol->cartoon_style = style;
    Capture c = capture([&] { draw_cartoons(mol, first, last); }, lo, hi);
    mol->cartoon_style = 0;
    return c;
}

#define NEED_UBIQUITIN_STRUCTURE()                                                                 \
    NEED_DRAWER_VIEW();                                                                            \
    if (!drawer_test::readable(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed"; \
    if (!drawer_test::use_stride()) GTEST_SKIP() << "mkdssp not installed"

// The structure style shows helix, strand and loop colours.
TEST(Cartoons, UbiquitinStructureColours)
{
    NEED_UBIQUITIN_STRUCTURE();
    const Capture edged = ubiquitin_cartoon(0);
    for (const char *name : {"blue", "green", "red"}) EXPECT_TRUE(holds_colour(edged, name)) << name;
}

// The tube style starts black and takes computed colours; style 3 draws nothing.
TEST(Cartoons, UbiquitinTubeColoursAndAnUnknownStyle)
{
    NEED_UBIQUITIN_STRUCTURE();
    const Capture tube = ubiquitin_cartoon(2);
    ASSERT_GT(tube.colours.size(), 10u);
    EXPECT_EQ(tube.colours[0], (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(holds_colour(tube, "blue"));
    for (const auto &k : tube.colours) {
        EXPECT_GE(k[2], 0.0f);  // a / pi for an angle 0..pi
        EXPECT_LE(k[2], 1.0f);
    }
    EXPECT_TRUE(ubiquitin_cartoon(3).polygons.empty());
}

}  // namespace
