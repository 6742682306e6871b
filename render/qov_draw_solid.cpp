// Solid-model styles of the molecule drawers: atoms as lit spheres (the unit sphere list, moved
// and scaled) and bonds as lit cylinders, one half in each atom's colour, for van der Waals
// spheres, ball-and-stick and licorice. Keeps no state; reads the module's drawing state.
#include <GL/gl.h>

#include "molecules/qov_molecule.h"
#include "render/qov_draw_mol.h"
#include "render/qov_primitives.h"

void draw_cylinder(qov_point p1, qov_point p2)
{
    const double length = d_ptpt(p1, p2);
    if (!(length > 0.0)) return;  // a zero-length bond has no direction: nothing to draw
    const qov_polar_point d = pp_pt(qov_point{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z});
    const double size = draw_state.mol->cylinder_size;
    double radius = size * 0.45, drawn = length;
    switch (draw_state.drawing_style) {
    case 3: radius = size; break;
    case 5: radius = size * 0.65; drawn = length + 0.08; break;
    case 6: radius = size * 0.65; break;
    default: break;  // 0, 1, 2, 4, and styles above 6 take the style-0 radius
    }
    glPushMatrix();
    glTranslatef(static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(p1.z));
    glRotatef(static_cast<float>(d.phi * 57.29577951308232), 0.0f, 0.0f, 1.0f);
    glRotatef(static_cast<float>(d.theta * 57.29577951308232), 0.0f, 1.0f, 0.0f);
    prim_draw_cylinder(radius, drawn);
    glPopMatrix();
}
