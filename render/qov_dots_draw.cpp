// Dot surface drawing: the molecule's analytic dot set as points, or as vectors from the surface
// dot to the point a skin fraction of the way to its probe centre, one primitive per run of dots
// of one atom, coloured by the molecule's dot colour or by atom. Keeps no state; the dot set
// belongs to the molecule record (surfaces/qov_dot_surface).
#include "render/qov_dots_draw.h"

#include <GL/gl.h>

#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "render/qov_gl.h"
#include "surfaces/qov_dot_surface.h"

namespace {

enum class dot_form { none, dots, vectors };

dot_form form_of(const qov_molecule *m)
{
    if (m->dot_style == 3) return dot_form::dots;
    if (m->dot_style != 0) return dot_form::none;
    return m->dot_skin > 0.05 && m->probe_radius >= 0.05 ? dot_form::vectors : dot_form::dots;
}

void draw_runs(const qov_molecule *m, dot_form form)
{
    const qov_dot_set &d = m->dots;
    if (d.n_dots <= 0 || !d.points || !d.probe_centres || !d.dot_atom) return;
    const double skin = m->dot_skin;
    for (int i = 0; i < d.n_dots;) {
        const int run = zspanl(d.dot_atom, i, d.n_dots);
        const int atom = d.dot_atom[i];
        if (atom >= 0) {
            qov_rgb_setn(m->dot_colour > 0 ? m->dot_colour : pdb_atom_colour(atom));
            glBegin(form == dot_form::dots ? GL_POINTS : GL_LINES);
            for (int k = i; k < i + run; k++) {
                const qov_fpoint s = d.points[k], c = d.probe_centres[k];
                const float p[3] = {static_cast<float>(s.x + skin * (static_cast<double>(c.x) - s.x)),
                                    static_cast<float>(s.y + skin * (static_cast<double>(c.y) - s.y)),
                                    static_cast<float>(s.z + skin * (static_cast<double>(c.z) - s.z))};
                if (form == dot_form::vectors) glVertex3f(s.x, s.y, s.z);
                glVertex3fv(p);
            }
            glEnd();
        }
        i += run;
    }
}

}  // namespace

void qov_draw_dots(qov_molecule *m)
{
    if (!m || !m->open) return;
    glPushAttrib(GL_POINT_BIT);
    pdb_select(m->pdb_slot);
    qov_dot_surface(m, m->current_model);
    qov_gl_pointsize(static_cast<float>(m->dot_size > 1 ? m->dot_size : 1));  // GL refuses sizes below 1
    const dot_form form = form_of(m);
    if (form != dot_form::none) {
        draw_runs(m, form);
        qov_msg(form == dot_form::dots ? "Drawn %d dots.\n" : "Drawn %d vectors.\n", m->dots.n_dots);
    }
    glPopAttrib();
}
