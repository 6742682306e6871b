// Unit primitives: the unit sphere, unit mesh and unit cylinder lists, built when missing at the
// point-set level and facet count of the quality, and shared by every atom sphere and sampling
// sphere. Keeps the three list ids and the facet count of the cylinder in force.
#include "render/qov_primitives.h"

#include <GL/gl.h>

#include <cmath>
#include <initializer_list>

#include "surfaces/qov_platonic.h"

namespace {

// Zero means not built: glGenLists never returns 0 as a valid list, so the id doubles as the flag
// tested before building, drawing and freeing.
GLuint unit_sphere_dlist = 0, unit_mesh_dlist = 0, unit_cylinder_dlist = 0;
// Changes only when a unit cylinder is compiled, so prim_draw_cylinder uses the same facet count
// as the list.
int cyl_resolution = 8;

struct quality_row {
    int mesh_level, sphere_level, facets;
};
const quality_row quality_table[4] = {{5, 5, 6}, {7, 7, 8}, {9, 9, 12}, {11, 11, 18}};
const quality_row other_quality = {6, 6, 8};

// An existing list is kept whatever level is asked for, which makes the call in each frame's
// set-up cheap; a new level shows only after qov_delete_primitives.
void compile_sphere(GLuint *list, int level, int filled)
{
    if (*list) return;
    *list = glGenLists(1);
    glNewList(*list, GL_COMPILE);
    make_platonic_mesh(level, filled);
    glEndList();
}

void cylinder_wall(double r, double top, int facets)
{
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Integer division can change the count: 50 facets give step 7 and n = 51. The angle is
    // divided by n, not step, so the wall still closes.
    const int step = facets < 360 ? 360 / facets : 1, n = 360 / step;  // whole degrees, at least one
    glBegin(GL_TRIANGLE_STRIP);
    // Runs to n inclusive: the last pair repeats the first angle and closes the strip.
    for (int i = 0; i <= n; i++) {
        const double a = 2.0 * M_PI / n * i, c = std::cos(a), s = std::sin(a);
        glNormal3d(c, s, 0.0);
        glVertex3d(r * c, r * s, top);
        glVertex3d(r * c, r * s, 0.0);
    }
    glEnd();
}

void delete_list(GLuint *list)
{
    // Needs the context that holds the list to be current; the zero then lets the next create call
    // rebuild it.
    if (*list) glDeleteLists(*list, 1);
    *list = 0;
}

}  // namespace

void qov_create_primitives(int quality)
{
    // A quality outside 0 to 3, such as -1 or 4, takes the fallback row instead of indexing past
    // the table.
    const quality_row &q = quality >= 0 && quality <= 3 ? quality_table[quality] : other_quality;
    prim_create_unit_mesh(q.mesh_level);
    prim_create_unit_sphere(q.sphere_level);
    prim_create_unit_cylinder(q.facets);
}

void qov_delete_primitives(void)
{
    delete_list(&unit_sphere_dlist);
    delete_list(&unit_mesh_dlist);
    delete_list(&unit_cylinder_dlist);
}

void prim_create_unit_mesh(int level) { compile_sphere(&unit_mesh_dlist, level, 0); }
void prim_create_unit_sphere(int level) { compile_sphere(&unit_sphere_dlist, level, 1); }

void prim_create_unit_cylinder(int facets)
{
    // Facets below 1 are refused before cylinder_wall divides by them.
    if (unit_cylinder_dlist || facets < 1) return;
    cyl_resolution = facets;
    unit_cylinder_dlist = glGenLists(1);
    glNewList(unit_cylinder_dlist, GL_COMPILE);
    cylinder_wall(1.0, 1.0, facets);
    glEndList();
}

void prim_draw_unit_sphere(void)
{
    if (unit_sphere_dlist) glCallList(unit_sphere_dlist);
}

void prim_draw_unit_mesh(void)
{
    if (unit_mesh_dlist) glCallList(unit_mesh_dlist);
}

void prim_draw_unit_cylinder(void)
{
    if (unit_cylinder_dlist) glCallList(unit_cylinder_dlist);
}

void prim_draw_cylinder(double radius, double length) { cylinder_wall(radius, length, cyl_resolution); }

void make_platonic_mesh(int level, int filled)
{
    platonic_set_radius(1.0);
    qov_point *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    const int n = platonic_get_faces(level, &p1, &p2, &p3);
    // Recorded in the list, so the mode stays in force after the list is called; cylinder_wall
    // sets its own.
    glPolygonMode(GL_FRONT_AND_BACK, filled ? GL_FILL : GL_LINE);
    for (int k = 0; k < n; k++) {
        glBegin(GL_TRIANGLES);
        for (const qov_point *c : {&p1[k], &p2[k], &p3[k]}) {
            // On a sphere about the origin, a corner's direction is its outward normal, which
            // gives smooth shading across facets.
            const qov_vector u = unit_vector(v_pt(*c));
            glNormal3d(u.x, u.y, u.z);
            glVertex3d(c->x, c->y, c->z);
        }
        glEnd();
    }
}
