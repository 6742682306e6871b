// Display transforms of the molecule slots and the solutions: each slot is drawn under its edit
// rotation, then the selected solution's pose about the scene positions, then its edit
// translation. Also the harmonic view angles and the view's size in world units. Writes only each
// slot's radial centre.
#include "render/qov_orient.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "render/qov_gl.h"
#include "render/qov_render.h"

static int effective_slot(int slot) { return slot == 2 && molecule && molecule[0].open ? 0 : slot; }

static qov_transform T(qov_vector v) { return tf_v(v); }
static qov_transform T(qov_point p) { return tf_1_point(p); }

static qov_transform then(qov_transform a, qov_transform b) { return tf_tftf(a, b); }

qov_transform *get_docking_transform(qov_transform *out, int slot, int solution, int flag)
{
    const int s = effective_slot(slot);
    const qov_point ps = molecule[s].origin_offset;
    *out = T(ps);
    if (solution < 0 || s > 1 || solution >= docking.n_solutions || !docking.soln) return out;
    const qov_soln &q = docking.soln[solution];
    const qov_point pr = molecule[0].origin_offset, pl = molecule[1].origin_offset;
    const qov_transform er = tf_euler(q.receptor_alpha, q.receptor_beta, q.receptor_gamma);
    const qov_transform el = tf_euler(q.ligand_alpha, q.ligand_beta, q.ligand_gamma);
    if (gs.search_kind == 1 || gs.search_kind == 2) {
        const qov_vector d = v_ptpt(pr, pl);
        const int motion = qov_render_read().docking_motion();
        if (motion == 0 && s == 0)
            *out = then(then(then(then(er, T(v_neg(d))), tf_transpose(el)), T(d)), T(pr));
        else if (motion == 1 && s == 1)
            *out = then(then(then(then(el, T(d)), tf_transpose(er)), T(v_neg(d))), T(pl));
    } else if (gs.search_kind == 3) {
        if (s == 0) {
            *out = T(pr);
        } else {
            const qov_transform m =
                flag ? tf_identity()
                     : then(tf_inverse(qov_model_transform(&molecule[1], q.ligand_model)),
                            qov_model_transform(&molecule[1], 1));
            const qov_transform mr = qov_model_transform(&molecule[0], q.receptor_model);
            *out = then(then(then(then(then(m, el), T(v_make(0.0, 0.0, q.r12))), tf_transpose(er)), tf_inverse(mr)),
                        T(pr));
        }
    }
    return out;
}

qov_transform display_transform(int slot, int flag)
{
    const int s = effective_slot(slot);
    qov_transform d;
    get_docking_transform(&d, s, gs.current_soln_index, flag);
    return then(then(gs.mol_rotation[s], d), gs.mol_translation[s]);
}

void orient_the_molecule(int slot, int flag)
{
    const int s = effective_slot(slot);
    qov_transform d;
    get_docking_transform(&d, s, gs.current_soln_index, flag);
    qov_gl_mult_tf(&gs.mol_translation[s]);
    qov_gl_mult_tf(&d);
    qov_gl_mult_tf(&gs.mol_rotation[s]);
    molecule[slot].radial_centre = pt_tfpt(tf_inverse(d), qov_render_read().scene_centre());
}

void rotate_euler(int slot)
{
    const double *a = molecule[slot].harmonic_angles;
    const double deg = 180.0 / M_PI;
    glRotated(a[0] * deg, 0.0, 0.0, 1.0);
    glRotated(a[1] * deg, 0.0, 1.0, 0.0);
    glRotated(a[2] * deg, 0.0, 0.0, 1.0);
}

void get_world_scale(double *width, double *height)
{
    GLint viewport[4];
    GLdouble projection[16], modelview[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    qov_point p[3];
    const double wx[3] = {0.0, viewport[2] - 1.0, 0.0}, wy[3] = {0.0, 0.0, viewport[3] - 1.0};
    for (int k = 0; k < 3; k++) gluUnProject(wx[k], wy[k], 0.0, modelview, projection, viewport, &p[k].x, &p[k].y, &p[k].z);
    *width = d_ptpt(p[0], p[1]);
    *height = d_ptpt(p[0], p[2]);
}

// At the near plane an orthographic volume is as wide as at its middle; a perspective frustum is
// narrower by near / middle distance (zoom cancels out of that ratio). The scene is scaled by zoom.
// From the first pixel to the last the span is (n - 1) / n of the volume.
void world_scale_of_view(double *width, double *height)
{
    const int w = gs.view_width_px, h = gs.view_height_px;
    if (w < 1 || h < 1 || !(gs.zoom > 0.0)) {
        *width = *height = 0.0;
        return;
    }
    double k = 1.0;
    if (gs.display_mode != 2 && gs.projection != 0) {
        const double n = gs.zoom * gs.z_near, f = gs.zoom * gs.z_far, mid = n + (f - n) / 2.0;
        k = mid != 0.0 ? n / mid : 0.0;
    }
    const double span_x = static_cast<double>(gs.view_right) - gs.view_left;
    const double span_y = static_cast<double>(gs.view_top) - gs.view_bottom;
    *width = std::fabs(k * span_x * (w - 1.0) / w / gs.zoom);
    *height = std::fabs(k * span_y * (h - 1.0) / h / gs.zoom);
}

void refresh_world_scale(void)
{
    if (gs.world_scale_valid) return;
    world_scale_of_view(&gs.world_scale_x, &gs.world_scale_y);
    gs.world_scale_valid = 1;
}
