// Test helper for the molecule drawers: an off-screen view, a PDB structure in a slot, and what a
// drawer leaves in the GL feedback buffer, mapped back to Angstrom: its polygons (world
// coordinates of their vertices) and the colours announced by the GL layer's markers. Each capture
// also checks that the drawer leaves no GL error and the attribute stack as it found it.
#ifndef QOV_TESTS_RENDER_DRAWER_FEEDBACK_H
#define QOV_TESTS_RENDER_DRAWER_FEEDBACK_H

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"
#include "render/qov_offscreen.h"
#include "tests/common/message_capture.h"

namespace drawer_test {

constexpr int view_px = 512;

// Makes the off-screen view current and the molecule records ready; false without EGL.
inline bool view()
{
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    qov_init_state();
    if (qov_offscreen_use(view_px, view_px)) return false;
    glViewport(0, 0, view_px, view_px);
    qov_allocate_molecules();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    return true;
}

#define NEED_DRAWER_VIEW() \
    if (!drawer_test::view()) GTEST_SKIP() << "no off-screen OpenGL view"

inline bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// Uses the project's stride program for secondary structure; false when mkdssp, which it runs, is
// missing.
inline bool use_stride()
{
    if (system("command -v mkdssp >/dev/null 2>&1") != 0) return false;
    const std::string bin = QOV_TEST_BIN;
    setenv("QOV_STRIDE", (bin.substr(0, bin.rfind('/')) + "/stride").c_str(), 1);
    return true;
}

// Opens a PDB file into slot 1 and selects it; the atom range of model 1 in first..last.
inline bool open_structure(const std::string &path, int *first, int *last)
{
    MessageCapture quiet;
    if (pdb_open(1, "t", path.c_str()) != 1) return false;
    pdb_select(1);
    return pdb_model_atoms(1, first, last) >= 0 && *first <= *last;
}

// The drawing state of a draw_molecule call for molecule record 1 in the given style.
inline qov_molecule *drawing(int style)
{
    qov_molecule *mol = &molecule[1];
    draw_state = {};
    draw_state.mol = mol;
    draw_state.drawing_style = style;
    draw_state.render_mode = GL_FEEDBACK;
    return mol;
}

struct Capture {
    std::vector<std::vector<qov_point>> polygons;
    std::vector<std::array<float, 3>> colours;  // colour markers, in order
    int other_tokens = 0;

    size_t vertices() const
    {
        size_t n = 0;
        for (const auto &p : polygons) n += p.size();
        return n;
    }
    std::vector<qov_point> all_vertices() const
    {
        std::vector<qov_point> v;
        for (const auto &p : polygons) v.insert(v.end(), p.begin(), p.end());
        return v;
    }
};

// Runs a drawer in feedback mode under an orthographic projection of the box lo..hi (world
// coordinates, modelview identity) and maps the window coordinates back to the world.
template <typename F>
Capture capture(F draw, qov_point lo, qov_point hi)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(lo.x, hi.x, lo.y, hi.y, -hi.z, -lo.z);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<float> buffer(1 << 23);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    GLint depth_before = 0, depth_after = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth_before);
    qov_gl_set_mode(GL_FEEDBACK);
    draw_state.render_mode = GL_FEEDBACK;
    draw();
    const int n = qov_gl_set_mode(GL_RENDER);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth_after);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(depth_after, depth_before);
    EXPECT_GE(n, 0) << "feedback buffer overflow";

    auto world = [&](const float *w) {
        return qov_point{lo.x + (hi.x - lo.x) * w[0] / view_px, lo.y + (hi.y - lo.y) * w[1] / view_px,
                         hi.z - (hi.z - lo.z) * w[2]};
    };
    Capture out;
    const int vertex = 7;  // x, y, z, r, g, b, a
    for (int i = 0; i < n;) {
        const int token = static_cast<int>(buffer[i++]);
        if (token == GL_POLYGON_TOKEN) {
            const int count = static_cast<int>(buffer[i++]);
            std::vector<qov_point> poly;
            for (int k = 0; k < count; k++, i += vertex) poly.push_back(world(&buffer[i]));
            out.polygons.push_back(poly);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            const float code = buffer[i++];
            if (code == QOV_PASS_COLOUR) {
                out.colours.push_back({buffer[i + 1], buffer[i + 3], buffer[i + 5]});
                i += 6;
            }
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * vertex;
            out.other_tokens++;
        } else {
            i += vertex;  // point, bitmap and pixel tokens carry one vertex
            out.other_tokens++;
        }
    }
    return out;
}

// Distance from p to the segment a..b.
inline double d_point_segment(qov_point p, qov_point a, qov_point b)
{
    const qov_vector ab = v_ptpt(a, b), ap = v_ptpt(a, p);
    const double L2 = square_vector(ab);
    double t = L2 > 0.0 ? dot_product(ap, ab) / L2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return d_ptpt(p, pt_ptv(a, v_lambdav(t, ab)));
}

// The box around every atom of the current structure, grown by margin on each side.
inline void structure_box(double margin, qov_point *lo, qov_point *hi)
{
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    *lo = qov_point{1e9, 1e9, 1e9};
    *hi = qov_point{-1e9, -1e9, -1e9};
    for (int i = 0; i < atoms; i++) {
        const qov_point p = pdb_atom_pt(i);
        lo->x = std::fmin(lo->x, p.x - margin), hi->x = std::fmax(hi->x, p.x + margin);
        lo->y = std::fmin(lo->y, p.y - margin), hi->y = std::fmax(hi->y, p.y + margin);
        lo->z = std::fmin(lo->z, p.z - margin), hi->z = std::fmax(hi->z, p.z + margin);
    }
}

}  // namespace drawer_test

#endif
