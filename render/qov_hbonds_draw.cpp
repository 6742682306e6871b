// Hydrogen bonds drawn: each bond of a molecule's cached set (or of the docked complex's) as a
// stippled line between its two ends. The caller sets the line width and the transform; the
// cache (surfaces/qov_hbonds) owns the positions. Keeps no state.
#include <GL/gl.h>

#include "molecules/qov_rgb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"
#include "surfaces/qov_hbonds.h"

void qov_draw_hbonds(int slot)
{
    const qov_point *donors = nullptr, *acceptors = nullptr;
    const int n = qov_get_hbonds(slot, &donors, &acceptors);
    if (n <= 0 || !donors || !acceptors) return;
    qov_rgb_setn(qov_rgb_s2n(slot == 0 || slot == 1 ? "grey50" : "white"));
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x3333);
    glBegin(GL_LINES);
    for (int i = 0; i < n; i++) {
        qov_glVertex(&donors[i]);
        qov_glVertex(&acceptors[i]);
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);
}
