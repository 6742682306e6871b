// Sweep primitives of the cartoons: circle and rectangle profiles, tube walls, ribbon walls and
// caps. Keeps no state; every vertex, normal and colour goes through the GL wrappers.
#include "render/qov_sweep.h"

#include <cmath>

#include "render/qov_gl.h"

// Both arrays need n + 1 entries. The outline runs counter-clockwise seen from +z: n = 4 with
// radius 2 gives (2, 0), (0, 2), (-2, 0), (0, -2).
void prim_make_xy_circle(int n, qov_point *points, qov_vector *normals, double radius)
{
    for (int i = 0; i < n; i++) {
        const double a = 2.0 * M_PI / n * i;
        points[i] = qov_point{radius * std::cos(a), radius * std::sin(a), 0.0};
        normals[i] = qov_vector{std::cos(a), std::sin(a), 0.0};
    }
    points[n] = pt_zero();
    normals[n] = qov_vector{0.0, 0.0, 1.0};
}

// Here a and b are half sizes and the arrays hold five entries: a = 2, b = 1 makes a 4 by 2
// rectangle, counter-clockwise from (2, -1).
void prim_make_xy_rect(qov_point *points, qov_vector *normals, double a, double b)
{
    points[0] = qov_point{a, -b, 0.0};
    points[1] = qov_point{a, b, 0.0};
    points[2] = qov_point{-a, b, 0.0};
    points[3] = qov_point{-a, -b, 0.0};
    normals[0] = v_unit(qov_vector{a, 0.0, 0.0});
    normals[1] = v_unit(qov_vector{0.0, b, 0.0});
    normals[2] = v_unit(qov_vector{-a, 0.0, 0.0});
    normals[3] = v_unit(qov_vector{0.0, -b, 0.0});
    points[4] = pt_zero();
    normals[4] = qov_vector{0.0, 0.0, 1.0};
}

// Entry i of one placement is joined to entry i of the other, so both need the same n and starting
// point. Emitting placement 2 first makes the quads wind counter-clockwise from outside when it
// lies ahead along the profile's normal.
void prim_draw_xy_cylinder(int n, const qov_point *points1, const qov_vector *normals1, const qov_point *points2,
                           const qov_vector *normals2)
{
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k <= n; k++) {
        // Index n holds the centre, which would pull the last quad inwards.
        const int i = k < n ? k : 0;  // the last pair repeats the first and closes the tube
        qov_glNormal(&normals2[i]);
        qov_glVertex(&points2[i]);
        qov_glNormal(&normals1[i]);
        qov_glVertex(&points1[i]);
    }
    glEnd();
}

// One wall of a ribbon piece: over outline edge i-j, from the second placement to the first.
static void strip_wall(int i, int j, const qov_point *points1, const qov_vector *normals1,
                       const qov_point *points2, const qov_vector *normals2)
{
    // Each wall is its own run, so the caller can change colour between walls outside glBegin and
    // glEnd.
    glBegin(GL_QUADS);
    qov_glNormal(&normals2[i]);
    qov_glVertex(&points2[i]);
    qov_glNormal(&normals1[i]);
    qov_glVertex(&points1[i]);
    qov_glNormal(&normals1[j]);
    qov_glVertex(&points1[j]);
    qov_glNormal(&normals2[j]);
    qov_glVertex(&points2[j]);
    glEnd();
}

void prim_draw_xy_strip(const qov_point *points1, const qov_vector *normals1, const qov_point *points2,
                        const qov_vector *normals2, const float *colour1, const float *colour2)
{
    // For a profile from prim_make_xy_rect, colour1 goes to the sides at x = a and -a, colour2 to
    // those at y = b and -b.
    qov_gl_colour3fv(colour1);
    strip_wall(0, 1, points1, normals1, points2, normals2);
    strip_wall(2, 3, points1, normals1, points2, normals2);
    qov_gl_colour3fv(colour2);
    strip_wall(1, 2, points1, normals1, points2, normals2);
    strip_wall(3, 0, points1, normals1, points2, normals2);
}

void prim_draw_xy_circle(int n, int facing, const qov_point *points, const qov_vector *normals)
{
    glBegin(GL_TRIANGLE_FAN);
    if (facing) {
        // One normal serves the whole fan, since the outline normals point sideways.
        qov_glNormal(&normals[n]);
        qov_glVertex(&points[n]);
        for (int i = 0; i < n; i++) qov_glVertex(&points[i]);
        qov_glVertex(&points[0]);
    } else {
        // The start cap looks backwards, so normal and winding both flip: n = 4 visits 3, 2, 1, 0,
        // 3.
        const qov_vector back = v_neg(normals[n]);
        qov_glNormal(&back);
        qov_glVertex(&points[n]);
        for (int i = n - 1; i >= 0; i--) qov_glVertex(&points[i]);
        // With n = 0 this index would be -1.
        if (n > 0) qov_glVertex(&points[n - 1]);
    }
    glEnd();
}

void prim_draw_xy_rect(int facing, const qov_point *points, const qov_vector *normals)
{
    // The centre sits at index 4, as the fan expects.
    prim_draw_xy_circle(4, facing, points, normals);
}
