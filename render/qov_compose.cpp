// Scene composition: the camera and eye offset, the scene's viewing transform, zoom and rotation,
// the clipping box, the molecule slots (first pass: atoms; second pass: surfaces) with their
// display lists and symmetry copies, the origin link and the centre lines. Keeps the test shape's
// list and each slot's modelview matrix of the current frame.
#include "render/qov_compose.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>

#include "core/qov_state.h"
#include "docking/qov_macro.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_clipping.h"
#include "render/qov_dots_draw.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"
#include "render/qov_light.h"
#include "render/qov_markers.h"
#include "render/qov_orient.h"
#include "render/qov_primitives.h"
#include "render/qov_render.h"
#include "render/qov_room.h"
#include "render/qov_shapes.h"
#include "render/qov_surface_draw.h"

namespace {

GLuint test_dlist = 0;
double tmp_mol_matrix[4][16];

bool drawing_fill(void) { return qov_gl_get_mode() != GL_SELECT && (!gs.button_held || gs.motion_fill); }

// Calls a slot's list, compiling it first from the drawer when it is 0 (the frame that compiles
// it also shows it).
void call_list(int32_t *list, void (*drawer)(int slot), int slot)
{
    if (!*list) {
        *list = static_cast<int32_t>(glGenLists(1));
        glNewList(static_cast<GLuint>(*list), GL_COMPILE_AND_EXECUTE);
        drawer(slot);
        glEndList();
    } else {
        glCallList(static_cast<GLuint>(*list));
    }
}

void camera(int eye, double *mid)
{
    const double n = gs.zoom * gs.z_near, f = gs.zoom * gs.z_far;
    *mid = n + (f - n) / 2.0;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, qov_light_get()->light_position);
    glDisable(GL_LIGHTING);
    glFogf(GL_FOG_START, static_cast<float>(0.8 * *mid));
    glFogf(GL_FOG_END, static_cast<float>(1.35 * *mid));
    if (gs.fog) glEnable(GL_FOG);
    glTranslated(0.0, 0.0, -*mid);
    // The room is not zoomed, and is shifted by the eye alone.
    if (gs.display_mode == 1 && gs.room == 1) {
        glPushMatrix();
        if (eye) glTranslated(eye * gs.eye_shift, 0.0, 0.0);
        qov_draw_background();
        glPopMatrix();
    }
    // The middle of the view volume comes to the view's axis, so zoom keeps it in the middle.
    const double cx = 0.5 * (static_cast<double>(gs.view_left) + gs.view_right);
    const double cy = 0.5 * (static_cast<double>(gs.view_bottom) + gs.view_top);
    glTranslated(gs.zoom * (eye * gs.eye_shift - cx), -gs.zoom * cy, 0.0);
    qov_gl_mult_tf(&gs.scene_translation);
    glScaled(gs.zoom, gs.zoom, gs.zoom);
    const qov_transform quarter = tf_roty(M_PI / 2.0);
    qov_gl_mult_tf(&quarter);
    qov_gl_mult_tf(&gs.scene_rotation);
    refresh_world_scale();
    const qov_vector shift = qov_render_read().scene_shift();
    glTranslated(shift.x, shift.y, shift.z);
    glDisable(GL_POLYGON_OFFSET_FILL);
    draw_clipping_planes(1.0 / gs.zoom, gs.scene_rotation, gs.foreground_colour, gs.green_colour, gs.yellow_colour);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // With scope 1 the planes cut the molecules as well as the surfaces.
    if (gs.clipping_scope == 1) apply_clipping_planes();
}

void draw_normals(int slot) { display_macro_normals(slot); }
void draw_wireframe(int slot) { draw_molecule(&molecule[slot], 0); }
void draw_solid(int slot) { draw_molecule(&molecule[slot], molecule[slot].solid_style); }
void draw_cartoon(int slot) { draw_molecule(&molecule[slot], 4); }

// A wireframe drawn for this pass alone (the picking pass's atom names), then dropped.
// Whether the slot's structure has symmetry copies of its type to draw.
bool has_symmetry_copies(int slot)
{
    pdb_symmetry_type(molecule[slot].symmetry_type);
    const int n = pdb_nsymmetry();
    pdb_symmetry_type(0);
    return n > 1;
}

void draw_wireframe_once(int slot)
{
    // Without copies to replay the wireframe is drawn straight: compiling a list in selection
    // mode costs as much again as the drawing, and the pick must answer at once.
    if (!has_symmetry_copies(slot)) {
        draw_wireframe(slot);
        return;
    }
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE_AND_EXECUTE);
    draw_wireframe(slot);
    glEndList();
    redraw_symmetry_zero(slot, molecule[slot].symmetry_type, list);
    glDeleteLists(list, 1);
}

void call_with_copies(int32_t *list, void (*drawer)(int slot), int slot)
{
    call_list(list, drawer, slot);
    redraw_symmetry_zero(slot, molecule[slot].symmetry_type, static_cast<GLuint>(*list));
}

// The foreground colour each slot's atom labels were compiled in, -1 before any.
int label_colour[MOL_SLOTS] = {-1, -1, -1, -1};

// Atom labels are compiled into the wireframe, solid-model and cartoon lists in the foreground
// colour: lists made in another foreground colour are dropped, to be compiled again.
void follow_label_colour(qov_molecule *mol, int slot)
{
    if (!mol->labels || label_colour[slot] == gs.foreground_colour) return;
    if (label_colour[slot] >= 0) delete_molecule_atoms(mol);
    label_colour[slot] = gs.foreground_colour;
}

// The wireframe, solid-model and cartoon lists of a slot. While a button is held without motion
// fill, the wireframe stands in for the solid model and the cartoon.
void molecule_lists(int slot)
{
    qov_molecule *mol = &molecule[slot];
    follow_label_colour(mol, slot);
    const bool picking = qov_gl_get_mode() == GL_SELECT;
    const bool stand_in = (mol->model_display || mol->cartoon_display) && gs.button_held && !gs.motion_fill;
    if (mol->display && picking)
        draw_wireframe_once(slot);
    else if (picking && stand_in && !mol->wire_dlist)
        draw_wireframe_once(slot);  // a list compiled while picking would carry no colours
    else if (mol->display || stand_in)
        call_with_copies(&mol->wire_dlist, draw_wireframe, slot);
    if (mol->model_display > 0 && drawing_fill()) call_with_copies(&mol->solid_dlist, draw_solid, slot);
    if (mol->cartoon_display && drawing_fill()) call_with_copies(&mol->cartoon_dlist, draw_cartoon, slot);
}

void first_pass(int slot)
{
    qov_molecule *mol = &molecule[slot];
    pdb_select(mol->pdb_slot);
    glPushMatrix();
    orient_the_molecule(slot, 0);
    rotate_euler(slot);
    glGetDoublev(GL_MODELVIEW_MATRIX, tmp_mol_matrix[slot]);
    glPushMatrix();
    draw_molecular_origin(mol);
    draw_molecular_ellipsoid(mol);
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    if (enabled_clipping_planes())
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    molecule_lists(slot);
    if (culling)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    if (ms.normal_display && drawing_fill()) call_list(&mol->normals_dlist, draw_normals, slot);
    glPopMatrix();
    if (gs.origin_edit_flag && qov_gl_get_mode() != GL_SELECT) {
        glPushMatrix();
        glLoadIdentity();
        glMultMatrixd(tmp_mol_matrix[slot]);
        qov_gl_mult_tf(&gs.origin_edit[slot]);
        draw_cross(1.0f, 0.0f, 0.0f, 0.0f, slot == gs.moving_origin ? gs.yellow_colour : gs.foreground_colour);
        glPopMatrix();
    }
    glPopMatrix();
}

// The test shape, compiled once into test_dlist; culled when the receptor slot's surfaces are and
// no clipping plane is active.
void test_shape(void)
{
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    if (molecule && molecule[0].surface_culling && !enabled_clipping_planes()) glEnable(GL_CULL_FACE);
    if (!test_dlist) {
        static const int dropped_at_exit = std::atexit(remove_test_list);  // no GL memory left at exit
        (void)dropped_at_exit;
        test_dlist = glGenLists(1);
        glNewList(test_dlist, GL_COMPILE_AND_EXECUTE);
        const int style = gs.surface_style;
        if (!ys.display)
            gs.display_mode == 0 ? draw_test_shape(style, nullptr, nullptr) : draw_cube_shape(style);
        else
            gs.display_mode == 0 ? draw_harmonic_shape(style) : draw_harmonic_cube(style);
        glEndList();
    } else {
        glCallList(test_dlist);
    }
    if (culling)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
}

void draw_line(qov_point a, qov_point b)
{
    glBegin(GL_LINES);
    qov_glVertex(&a);
    qov_glVertex(&b);
    glEnd();
}

qov_transform slot_matrix(int slot) { return tf_gl(tmp_mol_matrix[slot]); }

// The complex's hydrogen bonds, drawn in the receptor's frame of this frame (not in a pick).
void complex_hbonds(void)
{
    const qov_molecule *cpx = &molecule[MOL_COMPLEX];
    if (!cpx->show_hbonds || !molecule[MOL_RECEPTOR].open || qov_gl_get_mode() == GL_SELECT) return;
    glPushMatrix();
    glPushAttrib(GL_LINE_BIT);
    qov_gl_linewidth(static_cast<float>(cpx->bond_width + 1));
    glLoadIdentity();
    glMultMatrixd(tmp_mol_matrix[MOL_RECEPTOR]);
    qov_draw_hbonds(2);
    glPopAttrib();
    glPopMatrix();
}

void draw_dots(int slot) { qov_draw_dots(&molecule[slot]); }
void draw_mesh(int slot) { qov_draw_surface(&molecule[slot]); }

// The surface shape of kind 1 (harmonic) or 0 (gnome, turned by the harmonic angles); the two
// share one list, which is remade when the kind shown changes.
void surface_shape(int slot, int kind)
{
    qov_molecule *mol = &molecule[slot];
    if (mol->surface_culling && !enabled_clipping_planes()) glEnable(GL_CULL_FACE);
    glPushMatrix();
    orient_the_molecule(slot, 1);
    if (kind == 0) rotate_euler(slot);
    if (mol->surface_keys[0] != kind) {
        delete_molecule_surface(mol);
        mol->surface_keys[0] = kind;
    }
    call_list(&mol->surface_dlist, kind ? draw_ylm_gnome_shape : draw_gnome_shape, slot);
    if (mol->surface_dlist) redraw_symmetry_zero(slot, mol->symmetry_type, static_cast<GLuint>(mol->surface_dlist));
    glPopMatrix();
    glDisable(GL_CULL_FACE);
}

// Calls a slot's list in the molecule's display frame, then its symmetry copies.
void call_oriented(int slot, int32_t *list, void (*drawer)(int slot))
{
    glPushMatrix();
    orient_the_molecule(slot, 1);
    call_list(list, drawer, slot);
    if (*list) redraw_symmetry_zero(slot, molecule[slot].symmetry_type, static_cast<GLuint>(*list));
    glPopMatrix();
}

// Dots, contoured surface and surface shape of one slot.
void second_pass(int slot)
{
    qov_molecule *mol = &molecule[slot];
    pdb_select(mol->pdb_slot);
    if (!drawing_fill()) return;
    if (mol->dot_display) call_oriented(slot, &mol->dots_dlist, draw_dots);
    if (mol->mesh_display) {
        if (mol->mesh_culling && !enabled_clipping_planes()) glEnable(GL_CULL_FACE);
        call_oriented(slot, &mol->mesh_dlist, draw_mesh);
        glDisable(GL_CULL_FACE);
    }
    if (mol->harmonic_display)
        surface_shape(slot, 1);
    else if (gs.surface_display)
        surface_shape(slot, 0);
}

void origin_link(void)
{
    if (!gs.origin_edit_flag || !gs.edits_pending || !molecule[0].open || !molecule[1].open) return;
    const qov_point o = {0.0, 0.0, 0.0};
    glPushMatrix();
    glLoadIdentity();
    qov_rgb_setn(gs.yellow_colour);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0xf3f3);
    draw_line(pt_tfpt(tf_tftf(gs.origin_edit[0], slot_matrix(0)), o),
              pt_tfpt(tf_tftf(gs.origin_edit[1], slot_matrix(1)), o));
    glDisable(GL_LINE_STIPPLE);
    glPopMatrix();
}

bool model_shown(const qov_molecule *mol, int k) { return mol->current_model < 1 || mol->current_model == k; }

qov_point model_point(const qov_molecule *mol, int k)
{
    return k == 1 ? qov_point{0.0, 0.0, 0.0} : qov_model_centroid(mol, k);
}

void centre_lines(void)
{
    if (gs.molecular_axis <= 0) return;
    const qov_molecule *rec = &molecule[0], *lig = &molecule[1];
    const qov_transform R = slot_matrix(0), L = slot_matrix(1);
    const qov_point o = {0.0, 0.0, 0.0};
    glPushMatrix();
    glLoadIdentity();
    qov_gl_linewidth(1.0f);
    if (lig->open && !rec->open) {
        qov_rgb_setn(gs.foreground_colour);
        draw_line(pt_tfpt(L, o), pt_tfpt(L, qov_point{0.0, 0.0, -20.0}));
    } else if (rec->open && !lig->open) {
        qov_rgb_setn(gs.foreground_colour);
        draw_line(pt_tfpt(R, o), pt_tfpt(R, qov_point{0.0, 0.0, 20.0}));
    } else if (rec->open && lig->open && rec->model_kind == 2 && lig->model_kind == 2) {
        const int n = std::max(qov_n_models(rec), qov_n_models(lig));
        for (int k = 1; k <= n; k++) {
            const bool both_all = rec->current_model < 1 && lig->current_model < 1;
            if (!both_all && k != rec->current_model && k != lig->current_model) continue;
            qov_rgb_setn(k == 1 ? gs.foreground_colour : gs.yellow_colour);
            draw_line(pt_tfpt(R, model_point(rec, k)), pt_tfpt(L, model_point(lig, k)));
        }
    } else if (rec->open && lig->open) {
        for (int a = 1; a <= qov_n_models(rec); a++) {
            if (!model_shown(rec, a)) continue;
            for (int b = 1; b <= qov_n_models(lig); b++) {
                if (!model_shown(lig, b)) continue;
                qov_rgb_setn(a == 1 && b == 1 ? gs.foreground_colour : gs.yellow_colour);
                draw_line(pt_tfpt(R, model_point(rec, a)), pt_tfpt(L, model_point(lig, b)));
            }
        }
    }
    glPopMatrix();
}

}  // namespace

void render_main_scene(int eye)
{
    double mid;
    camera(eye, &mid);
    if (gs.display_mode == 0 || gs.display_mode == -1) {
        test_shape();  // nothing else is drawn on the test views
        disable_clipping_planes();
        return;
    }
    if (gs.display_mode != 1 || !molecule) {
        disable_clipping_planes();  // the foreground texts and the logo are never cut
        return;
    }
    for (int slot = 0; slot < MOL_SLOTS; slot++)
        if (molecule[slot].open) first_pass(slot);
    complex_hbonds();
    // With scope 0 the planes cut only what the second pass draws.
    if (gs.clipping_scope == 0) apply_clipping_planes();
    for (int slot = 0; slot < MOL_SLOTS; slot++)
        if (molecule[slot].open) second_pass(slot);
    disable_clipping_planes();
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    origin_link();
    centre_lines();
    if (lighting) glEnable(GL_LIGHTING);
}

void redraw_symmetry_zero(int slot, int symmetry_type, GLuint list)
{
    const qov_molecule *mol = &molecule[slot];
    pdb_symmetry_type(symmetry_type);
    const int n = pdb_nsymmetry();
    if (n > 1) {
        const qov_transform o = qov_pdb_to_origin(mol, mol->current_model);
        qov_transform t, s0;
        pdb_get_transform(&t);
        pdb_get_symmetry(&s0, 0);
        const qov_transform back = tf_tftf(tf_inverse(tf_tftf(s0, t)), tf_inverse(o));
        for (int k = 1; k <= n; k++) {
            qov_transform sk;
            pdb_get_symmetry(&sk, k);
            glPushMatrix();
            qov_gl_mult_tf(&o);
            qov_gl_mult_tf(&t);
            qov_gl_mult_tf(&sk);
            qov_gl_mult_tf(&back);
            glCallList(list);
            glPopMatrix();
        }
    }
    pdb_symmetry_type(0);
}

void remove_test_list(void)
{
    if (test_dlist) glDeleteLists(test_dlist, 1);
    test_dlist = 0;
}

void remove_test_lists(void) { remove_test_list(); }

void display_macro_normals(int slot)
{
    qov_molecule *mol = &molecule[slot];
    if (slot == 0 && mol->n_normals < 1) setup_macro_normals(0);
    if (mol->n_normals < 1 || !mol->normals_outer || !mol->normals_inner) return;
    qov_rgb_setn(qov_rgb_s2n("purple"));
    qov_gl_linewidth(2.0f);
    for (int k = 0; k < mol->n_normals; k++) draw_line(mol->normals_outer[k], mol->normals_inner[k]);
    if (!ms.sphere_display) return;
    qov_rgb_setn(qov_rgb_s2n("cyan1"));
    qov_gl_linewidth(1.0f);
    const double r = ms.sphere_radius;
    for (int k = 0; k < mol->n_normals; k++) {
        const qov_point a = mol->normals_outer[k], b = mol->normals_inner[k];
        glPushMatrix();
        glTranslated((a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0);
        glScaled(r, r, r);
        prim_draw_unit_mesh();
        glPopMatrix();
    }
}
