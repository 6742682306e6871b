// Markers and test shapes: crosses, circles and lines of the scene, and the test shapes drawn on
// the current sphere mesh (the band grid, the sampled cube, a rotated spherical harmonic, the
// cube's rotated expansion). Keeps no state: the radii live only during one call, and the scene
// composition compiles the test shape into its own list.
#include "render/qov_markers.h"

#include <GL/gl.h>

#include <cmath>

#include "core/qov_state.h"
#include "expansion/qov_rotate.h"
#include "render/qov_draw_gnome.h"
#include "render/qov_gl.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"

namespace {

// Draws line markers and sphere-mesh test surfaces with immediate-mode GL, so a GL context must be
// current. For a surface, mesh_ready first compares the counts, then pole and node radii are
// computed and surface passes them to the pole or node drawing. The cube gets there through
// draw_test_shape, where display mode 0 gives the grid instead; the two harmonic shapes go through
// draw_harmonic_mesh, which ignores that mode.
const double sphere = 0.75;  // radius of the band grid

float *new_floats(int n) { return static_cast<float *>(qov_vm_get(n * static_cast<int>(sizeof(float)))); }

// Node radii as the mean of the node's three pole radii, in single precision.
void node_means(const float *poles, float *nodes)
{
    for (int j = 0; j < ys.mesh_nodes; j++) {
        int a, b, c;
        qov_node_poles(j, &a, &b, &c);
        // The pole radii must be filled first: 0.6, 0.9 and 1.2 around a node give it 0.9.
        nodes[j] = (poles[a] + poles[b] + poles[c]) * 0.33333334f;
    }
}

// The mesh counts held in ys must be those of the open mesh, or the tables are read out of range.
bool mesh_ready(void)
{
    // The test above 0 is needed because two empty counts would compare equal.
    if (ys.mesh_poles > 0 && ys.mesh_poles == qov_npoles() && ys.mesh_nodes == qov_nnodes()) return true;
    qov_wrn("The sphere mesh is not open - no test shape.\n");
    return false;
}

void surface(int style, const float *poles, const float *nodes, int colour)
{
    float *p = const_cast<float *>(poles), *n = const_cast<float *>(nodes);
    if (gs.test_mesh == 0)
        draw_pole_surface(style, -1, colour, ys.mesh_poles, ys.mesh_nodes, ys.mesh_edges, nullptr, p, n, nullptr,
                          nullptr);
    else
        draw_node_surface(style, -1, colour, ys.mesh_poles, ys.mesh_nodes, ys.mesh_edges, nullptr, p, n, nullptr,
                          nullptr);
}

void polar_vertex(double theta, double phi)
{
    const qov_point p = pt_pp(qov_polar_point{sphere, theta, phi});
    qov_glVertex(&p);
}

}  // namespace

void draw_cross(float size, float x, float y, float z, int colour)
{
    // Set before glBegin, as GL refuses a line width change inside it. Size 1 at the origin spans
    // z from -1 to 1, but x and y from -0.5 to 0.5.
    qov_gl_linewidth(1.0f);
    qov_rgb_setn(colour);
    const float h = size / 2.0f;
    glBegin(GL_LINES);
    glVertex3f(x, y, z - size);
    glVertex3f(x, y, z + size);
    glVertex3f(x, y - h, z);
    glVertex3f(x, y + h, z);
    glVertex3f(x - h, y, z);
    glVertex3f(x + h, y, z);
    glEnd();
}

void draw_molecular_origin(qov_molecule *mol)
{
    // In selection mode GL records hits for what is drawn, so the cross is left out there.
    if (!mol || !mol->molecular_origin || qov_gl_get_mode() == GL_SELECT) return;
    draw_cross(1.0f, 0.0f, 0.0f, 0.0f, gs.foreground_colour);
}

void draw_line(const qov_point *a, const qov_point *b)
{
    glBegin(GL_LINES);
    qov_glVertex(a);
    qov_glVertex(b);
    glEnd();
}

void draw_circle(int n, double r, double z)
{
    if (n < 1) return;
    qov_gl_linewidth(1.0f);
    glBegin(GL_LINE_LOOP);
    // The loop closes itself, so the first point is not repeated: n = 4 and r = 1 give (1, 0), (0,
    // 1), (-1, 0) and (0, -1).
    for (int i = 0; i < n; i++) {
        const double a = 2.0 * M_PI * i / n;
        glVertex3d(r * std::cos(a), r * std::sin(a), z);
    }
    glEnd();
}

void draw_polar_mesh(void)
{
    if (qov_npoles() < 1) return;
    qov_enable_grid();
    const int nb = qov_nbands(), nc = qov_ncells();
    for (int i = 0; i < nb; i++) {
        const double theta = qov_grid_theta(i);
        // theta = pi/3 gives radius 0.65 at height 0.375. The circles come before the glBegin
        // below because draw_circle opens its own, and these cannot nest.
        draw_circle(150, sphere * std::sin(theta), sphere * std::cos(theta));
    }
    glBegin(GL_LINES);
    // The first and last cells are skipped; the others get only their two edges of constant phi.
    for (int c = 1; c < nc - 1; c++) {
        double t1, t2, p1, p2;
        qov_grid_region(c, &t1, &t2, &p1, &p2);
        polar_vertex(t1, p1);
        polar_vertex(t2, p1);
        polar_vertex(t2, p2);
        polar_vertex(t1, p2);
    }
    glEnd();
}

void draw_test_shape(int style, const float *poles, const float *nodes)
{
    glPushMatrix();
    if (gs.display_mode == 0) {
        qov_rgb_setn(gs.foreground_colour);
        draw_polar_mesh();
    } else if (poles && nodes) {
        surface(style, poles, nodes, gs.foreground_colour);
    }
    glPopMatrix();
}

void draw_cube_shape(int style)
{
    if (!mesh_ready()) return;
    float *poles = unit_cube_poles(1.0);
    float *nodes = new_floats(ys.mesh_nodes);
    if (poles && nodes) {
        node_means(poles, nodes);
        draw_test_shape(style, poles, nodes);
    }
    qov_vm_free(poles);
    qov_vm_free(nodes);
}

void draw_harmonic_shape(int style)
{
    if (!mesh_ready()) return;
    float *poles = new_floats(ys.mesh_poles);
    float *nodes = new_floats(ys.mesh_nodes);
    if (poles && nodes) {
        for (int i = 0; i < ys.mesh_poles; i++) {
            const qov_polar_point d = pp_pt(qov_pole(i));
            // A radius cannot be negative, so -0.4 becomes 0.4. Doing this before node_means also
            // stops opposite signs cancelling: -0.3, 0.3 and 0 give the node 0.2, not 0.
            poles[i] = static_cast<float>(
                std::fabs(ylm_euler(ys.order, ys.second_index, d.theta, d.phi, ys.angle_1, ys.angle_2, ys.angle_3)));
        }
        node_means(poles, nodes);
        draw_harmonic_mesh(style, poles, nodes, gs.foreground_colour);
    }
    qov_vm_free(poles);
    qov_vm_free(nodes);
}

void draw_harmonic_cube(int style)
{
    if (!mesh_ready()) return;
    const int L = ys.order;
    // Degrees 0 to L have (L + 1) squared coefficients, 9 for L = 2; the arrays are sized for the
    // highest degree, not for ys.order.
    const int n = (QOV_ENVELOPE_MAX + 1) * (QOV_ENVELOPE_MAX + 1);
    float *poles = unit_cube_poles(1.0);
    float *nodes = new_floats(ys.mesh_nodes);
    double *alm = static_cast<double *>(qov_vm_get(n * static_cast<int>(sizeof(double))));
    double *blm = static_cast<double *>(qov_vm_get(n * static_cast<int>(sizeof(double))));
    if (poles && nodes && alm && blm && ylm_sample_data(L, ys.mesh_poles, ys.mesh_nodes, poles, nodes, alm)) {
        alm_rotate(L, alm, blm, ys.angle_1, ys.angle_2, ys.angle_3);
        // The drawing takes the radii that poles and nodes hold after this call, not the cube's
        // samples.
        if (ylm_pole_nodes(L, blm, ys.mesh_poles, ys.mesh_nodes, poles, nodes))
            draw_harmonic_mesh(style, poles, nodes, gs.foreground_colour);
    }
    qov_vm_free(poles);
    qov_vm_free(nodes);
    qov_vm_free(alm);
    qov_vm_free(blm);
}

void draw_harmonic_mesh(int style, const float *poles, const float *nodes, int colour)
{
    // draw_cross and draw_circle set width 1, so the view's width is set again here.
    qov_gl_linewidth(gs.line_width);
    surface(style, poles, nodes, colour);
}
