// Axis arrows: one display list holding the three arrows and their labels, built by the first
// call (which also draws) and replayed until size, style or colours change, the list is dropped,
// or a vector picture needs it built with its markers. Whether the arrows are lit, or unlit and
// outlined, is fixed when the list is built.
#include "render/qov_axes.h"

#include <GL/gl.h>

#include <cstdlib>

#include "render/qov_gl.h"
#include "render/qov_render.h"

namespace {

GLuint axes_dl = 0;
float size = -1.0f;
int axis = -1, fore = -1, back = -1;
GLboolean light = GL_FALSE;
int markers = 0;  // built in feedback mode: the list holds the colour and text markers

// The arrow's outline in its plane: a shaft of half-width 1 from 0 to 14, a head of half-width 3
// from 14 to the tip at 25.
const float arrow[7][2] = {{0, -1}, {14, -1}, {14, -3}, {25, 0}, {14, 3}, {14, 1}, {0, 1}};
const float norml[7][3] = {{-1, -1, 0}, {-1, -1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 1, 0}};
const GLfloat mat_specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const GLfloat mat_diffuse[4] = {0.1f, 0.1f, 0.1f, 1.0f};

// Point k of the outline, moved by 1 along x, at height z.
void vertex(int k, float z) { glVertex3f(arrow[k][0] + 1.0f, arrow[k][1], z); }

void draw_arrow_face(int fore_colour, int back_colour, int facing)
{
    const float z = facing ? 1.0f : -1.0f;
    if (light) glEnable(GL_LIGHTING);
    glPolygonMode(GL_FRONT, GL_FILL);
    qov_rgb_setn(fore_colour);
    glNormal3f(0.0f, 0.0f, z);
    static const int front_quad[4] = {0, 1, 5, 6}, front_head[3] = {2, 3, 4};
    static const int back_quad[4] = {6, 5, 1, 0}, back_head[3] = {4, 3, 2};
    const int *quad = facing ? front_quad : back_quad, *head = facing ? front_head : back_head;
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) vertex(quad[k], z);
    glEnd();
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3; k++) vertex(head[k], z);
    glEnd();
    glDisable(GL_LIGHTING);
    if (light) return;
    glPolygonMode(GL_FRONT, GL_LINE);
    qov_rgb_setn(back_colour);
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k < 7; k++) vertex(k, z);
    glEnd();
    glBegin(GL_LINES);
    vertex(1, z);
    vertex(5, z);
    glEnd();
}

void draw_arrow(int fore_colour, int back_colour)
{
    draw_arrow_face(fore_colour, back_colour, 1);
    draw_arrow_face(fore_colour, back_colour, 0);
    // The side wall, open between p6 and p0, and the tail that closes it.
    if (light) glEnable(GL_LIGHTING);
    glPolygonMode(GL_FRONT, GL_FILL);
    qov_rgb_setn(fore_colour);
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k < 7; k++) {
        glNormal3fv(norml[k]);
        vertex(k, 1.0f);
        vertex(k, -1.0f);
    }
    glEnd();
    glBegin(GL_QUADS);
    glNormal3f(-1.0f, 0.0f, 0.0f);
    vertex(0, -1.0f);
    vertex(0, 1.0f);
    vertex(6, 1.0f);
    vertex(6, -1.0f);
    glEnd();
    glDisable(GL_LIGHTING);
    if (light) return;
    glPolygonMode(GL_FRONT, GL_LINE);
    qov_rgb_setn(back_colour);
    glBegin(GL_LINES);
    for (int k = 1; k <= 5; k++) {
        vertex(k, 1.0f);
        vertex(k, -1.0f);
    }
    vertex(0, 1.0f);
    vertex(6, 1.0f);
    vertex(0, -1.0f);
    vertex(6, -1.0f);
    glEnd();
}

void draw_axis(int fore_colour)
{
    qov_rgb_setn(fore_colour);
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(25.0f, 0.0f, 0.0f);
    glEnd();
}

void build(void)
{
    // The list goes before the program ends, so no GL memory of it is left at exit.
    static const int dropped_at_exit = std::atexit(qov_delete_axes);
    (void)dropped_at_exit;
    static const char *const labels[3] = {"X", "Y", "Z"};
    axes_dl = glGenLists(1);
    markers = qov_gl_get_mode() == GL_FEEDBACK;
    glNewList(axes_dl, GL_COMPILE_AND_EXECUTE);
    light = glIsEnabled(GL_LIGHTING);
    glPushAttrib(GL_LIGHTING_BIT | GL_POLYGON_BIT);
    glMaterialfv(GL_FRONT, GL_SPECULAR, mat_specular);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, mat_diffuse);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    for (int a = 0; a < 3; a++) {
        glPushMatrix();
        if (a == 1) {
            glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
            glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
        } else if (a == 2) {
            glRotatef(-90.0f, 0.0f, 0.0f, 1.0f);
            glRotatef(-90.0f, 0.0f, 1.0f, 0.0f);
        }
        qov_rgb_setn(fore);
        glRasterPos3f(1.5625f * size, 0.5625f * size, 0.28125f * size);
        qov_gl_string(labels[a]);
        const float scale = size * (1.0f / 12.0f);
        glScalef(scale, scale, scale);
        if (axis == 2)
            draw_arrow(fore, back);
        else if (axis == 1)
            draw_axis(fore);
        glPopMatrix();
    }
    glPopAttrib();
    if (light) glEnable(GL_LIGHTING);
    glEndList();
}

}  // namespace

void qov_draw_axes(float new_size, int style, int new_fore, int new_back)
{
    if (new_size != size || style != axis || new_fore != fore || new_back != back) {
        qov_delete_axes();
        size = new_size;
        axis = style;
        fore = new_fore;
        back = new_back;
    }
    // A vector picture reads colours and labels from markers, which only a list built for one holds.
    if (axes_dl && !markers && qov_gl_get_mode() == GL_FEEDBACK) qov_delete_axes();
    if (axes_dl)
        glCallList(axes_dl);
    else
        build();
}

void qov_delete_axes(void)
{
    if (axes_dl && qov_render_has_context()) glDeleteLists(axes_dl, 1);
    axes_dl = 0;
}
