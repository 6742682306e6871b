// Room background: compiles the five chequered walls and the four edges of the room into one
// display list, rebuilt only when the view's size or depth changes (a new background colour alone
// keeps the old list), or for the first vector picture. Keeps the list id and the four values it
// was built with.
#include "render/qov_room.h"

#include <GL/gl.h>

#include <cstdlib>

#include "core/qov_state.h"
#include "molecules/qov_rgb.h"
#include "render/qov_gl.h"
#include "render/qov_render.h"

namespace {

GLuint my_dlist = 0;
int my_markers = 0;  // built in feedback mode: the list holds the colour markers of vector pictures
double my_width = 0.0, my_height = 0.0, my_near = 0.0, my_far = 0.0;
const int ncells = 12;

// One tile: its colour, the unit normal of its first three corners, the four corners.
void tile(int colour, const qov_point (&c)[4])
{
    qov_rgb_setn(colour);
    glBegin(GL_QUADS);
    const qov_vector n = n_ptptpt(c[0], c[1], c[2]);
    qov_glNormal(&n);
    for (const qov_point &p : c) qov_glVertex(&p);
    glEnd();
}

// A wall of ncells x ncells tiles; corners(i, j) gives tile (i, j), i the outer and j the inner
// index. The colour flips after every tile and once more after every row, starting at `first`.
template <typename Corners>
void wall(const int (&colours)[2], int first, Corners corners)
{
    int flag = first;
    for (int i = 0; i < ncells; i++) {
        for (int j = 0; j < ncells; j++) {
            qov_point c[4];
            corners(i, j, c);
            tile(colours[flag], c);
            flag = !flag;
        }
        flag = !flag;
    }
}

void build(double width, double height, double front, double back)
{
    // The list goes before the program ends, so no GL memory of it is left at exit.
    static const int dropped_at_exit = std::atexit(qov_delete_background);
    (void)dropped_at_exit;
    const int colours[2] = {gs.background_colour, qov_rgb_s2n("grey20")};
    const double w2 = width / 2.0, h2 = height / 2.0;
    const double dx = width / ncells, dy = height / ncells, dz = (front - back) / ncells;
    my_dlist = glGenLists(1);
    my_markers = qov_gl_get_mode() == GL_FEEDBACK;
    glNewList(my_dlist, GL_COMPILE);
    // Ceiling: x upwards, z from the back towards the front.
    wall(colours, 1, [&](int i, int j, qov_point *c) {
        const double x0 = -w2 + i * dx, x1 = x0 + dx, z0 = back + j * dz, z1 = z0 + dz;
        c[0] = {x0, h2, z0}, c[1] = {x1, h2, z0}, c[2] = {x1, h2, z1}, c[3] = {x0, h2, z1};
    });
    // Floor.
    wall(colours, 0, [&](int i, int j, qov_point *c) {
        const double x0 = -w2 + i * dx, x1 = x0 + dx, z0 = back + j * dz, z1 = z0 + dz;
        c[0] = {x0, -h2, z1}, c[1] = {x1, -h2, z1}, c[2] = {x1, -h2, z0}, c[3] = {x0, -h2, z0};
    });
    // Left: y from the top downwards.
    wall(colours, 1, [&](int i, int j, qov_point *c) {
        const double y0 = h2 - i * dy, y1 = y0 - dy, z0 = back + j * dz, z1 = z0 + dz;
        c[0] = {-w2, y0, z1}, c[1] = {-w2, y1, z1}, c[2] = {-w2, y1, z0}, c[3] = {-w2, y0, z0};
    });
    // Right: y from the bottom upwards.
    wall(colours, 1, [&](int i, int j, qov_point *c) {
        const double y0 = -h2 + i * dy, y1 = y0 + dy, z0 = back + j * dz, z1 = z0 + dz;
        c[0] = {w2, y0, z1}, c[1] = {w2, y1, z1}, c[2] = {w2, y1, z0}, c[3] = {w2, y0, z0};
    });
    // Back: x upwards, y from the top downwards.
    wall(colours, 0, [&](int i, int j, qov_point *c) {
        const double x0 = -w2 + i * dx, x1 = x0 + dx, y0 = h2 - j * dy, y1 = y0 - dy;
        c[0] = {x0, y1, back}, c[1] = {x1, y1, back}, c[2] = {x1, y0, back}, c[3] = {x0, y0, back};
    });
    // The four edges running from the back to the open front.
    qov_rgb_setn(colours[0]);
    glBegin(GL_LINES);
    const double corner[4][2] = {{-w2, h2}, {-w2, -h2}, {w2, h2}, {w2, -h2}};
    for (const auto &xy : corner) {
        glVertex3d(xy[0], xy[1], back);
        glVertex3d(xy[0], xy[1], front);
    }
    glEnd();
    glEndList();
}

}  // namespace

void qov_create_background(double width, double height, double front, double back)
{
    if (width != my_width || height != my_height || front != my_near || back != my_far) {
        qov_delete_background();
        my_width = width;
        my_height = height;
        my_near = front;
        my_far = back;
    }
    // A vector picture reads the colours from markers, which only a list built for one holds.
    if (my_dlist && !my_markers && qov_gl_get_mode() == GL_FEEDBACK) qov_delete_background();
    if (!my_dlist) build(width, height, front, back);
}

void qov_draw_background(void)
{
    if (!my_dlist) return;
    qov_gl_linewidth(1.0f);
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    if (!culling) glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glCallList(my_dlist);
    if (!culling) glDisable(GL_CULL_FACE);
}

void qov_delete_background(void)
{
    if (my_dlist && qov_render_has_context()) glDeleteLists(my_dlist, 1);
    my_dlist = 0;
}
