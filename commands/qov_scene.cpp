// Scene centre, distance and motion: keeps the point the view is centred on,
// the user's point and the receptor and ligand centres as last recorded here;
// sets the separation by moving one molecule along z; recentres the view
// (gs.scene_translation and the clipping box) when the choice or the
// molecules change; fits the view volume to the molecules as drawn. The
// molecules' own origins (molecule[k].origin_offset) stay the reference. One
// set of centres per process, opened with the first molecules (in batch runs
// as in the window) and open for the rest of the run.
#include "commands/qov_scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "commands/qov_edits.h"
#include "commands/qov_handlers.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "commands/qov_open.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "render/qov_clipping.h"
#include "render/qov_orient.h"
#include "runtime/qov_logger.h"

static const double half_pi = 1.5707963267948966;

static int scene_open;
static qov_point scene_centre;
static qov_point user_centre;
static qov_point receptor_centre;
static qov_point ligand_centre;
static int centre_thing = SCENE_MIDPOINT;
static int docking_motion = 1;

static bool loaded(int slot) { return molecule && molecule[slot].open; }

// The view volume is fitted again to the molecules as now drawn (a pose shown, a new separation,
// the home view); a running movie keeps its frame.
static void frame_the_molecules(void)
{
    if (gs.display_mode == 1 && !gs.movie_on) setup_world();
}

// ---- Moving the view ------------------------------------------------------------------------

// The view moves so that the scene point that was at the centre moves by -v:
// net, a translation by zoom x Ry(pi/2) x (scene rotation of v); the clipping
// box follows by the same step in scene units.
static void translate_scene(qov_vector v)
{
    if (!scene_open || mag_vector(v) < 1e-6) return;
    double zoom = gs.zoom > 0.0 ? gs.zoom : 1.0;
    double f = 1.0 / zoom;
    qov_vector step = v_lambdav(zoom, v_tfv(tf_roty(half_pi), v_tfv(gs.scene_rotation, v)));
    gs.scene_translation = tf_tftf(tf_translate(step), gs.scene_translation);
    translate_clipping_scene(gs.scene_rotation, f * v.x, f * v.y, f * v.z);
}

// The centre the choice names, from the recorded centres.
static qov_point chosen_centre(void)
{
    if (centre_thing == SCENE_USER) return user_centre;
    bool r = loaded(MOL_RECEPTOR), l = loaded(MOL_LIGAND);
    if (r && l) {
        if (centre_thing == SCENE_RECEPTOR) return receptor_centre;
        if (centre_thing == SCENE_LIGAND) return ligand_centre;
        return pt_midpt(receptor_centre, ligand_centre);
    }
    if (r) return receptor_centre;
    if (l) return ligand_centre;
    return pt_zero();
}

static void recentre_scene(void)
{
    if (!scene_open) return;
    qov_point c = chosen_centre();
    translate_scene(v_ptpt(scene_centre, c));
    scene_centre = c;
}

// ---- Operations ------------------------------------------------------------------------------

// Batch runs open it too: a view learned in the window turns about the same
// centre when replayed in batch.
void qov_setup_scene(void)
{
    scene_open = 1;
    if (molecule) {
        receptor_centre = molecule[MOL_RECEPTOR].origin_offset;
        ligand_centre = molecule[MOL_LIGAND].origin_offset;
    }
    user_centre = pt_zero();
    scene_centre = pt_zero();
    recentre_scene();
    frame_the_molecules();
}

int qov_set_scene_centre(int choice)
{
    if (choice < SCENE_USER || choice > SCENE_LIGAND) {
        qov_wrn("No scene centre %d (-2 user centre, -1 scene, 0 receptor, 1 ligand): centre unchanged.\n", choice);
        return 0;
    }
    centre_thing = choice;
    recentre_scene();
    return 1;
}

void qov_set_user_centre(qov_point p)
{
    user_centre = p;
    recentre_scene();
}

void qov_set_scene_motion(int motion)
{
    docking_motion = motion;
    recentre_scene();
}

void qov_set_scene_distance(double d)
{
    if (loaded(MOL_RECEPTOR) && loaded(MOL_LIGAND)) {
        if (docking_motion == 0)
            receptor_centre = pt_ptv(ligand_centre, v_make(0.0, 0.0, -d));
        else if (docking_motion == 1)
            ligand_centre = pt_ptv(receptor_centre, v_make(0.0, 0.0, d));
        molecule[MOL_RECEPTOR].origin_offset = receptor_centre;
        molecule[MOL_LIGAND].origin_offset = ligand_centre;
    }
    recentre_scene();
    frame_the_molecules();
}

// Molecules turned by A look as before: the scene turns back by A, the
// origins and the user centre turn by A about the scene centre, then all
// shift so that the pair's middle is at the origin, and the view follows
// the point the choice names.
void qov_rotate_scene(qov_transform a)
{
    if (!scene_open) return;
    gs.scene_rotation = tf_tftf(tf_transpose(a), gs.scene_rotation);
    qov_transform p = tf_tftf(tf_tftf(tf_origin(scene_centre), tf_rtf(a)), tf_1_point(scene_centre));
    qov_point user = pt_tfpt(p, user_centre);
    for (int k = 0; molecule && k < MOL_SLOTS; k++)
        if (molecule[k].open) molecule[k].origin_offset = pt_tfpt(p, molecule[k].origin_offset);

    bool r = loaded(MOL_RECEPTOR), l = loaded(MOL_LIGAND);
    qov_vector m = v_zero();
    if (r && l)
        m = v_pt(pt_midpt(molecule[MOL_RECEPTOR].origin_offset, molecule[MOL_LIGAND].origin_offset));
    else if (r)
        m = v_pt(molecule[MOL_RECEPTOR].origin_offset);
    else if (l)
        m = v_pt(molecule[MOL_LIGAND].origin_offset);
    qov_vector back = v_neg(m);
    for (int k = 0; molecule && k < MOL_SLOTS; k++)
        if (molecule[k].open) molecule[k].origin_offset = pt_ptv(molecule[k].origin_offset, back);
    user = pt_ptv(user, back);
    qov_point moved_scene = pt_ptv(scene_centre, back);

    qov_point old_receptor = receptor_centre, old_ligand = ligand_centre, old_user = user_centre;
    if (molecule) {
        receptor_centre = molecule[MOL_RECEPTOR].origin_offset;
        ligand_centre = molecule[MOL_LIGAND].origin_offset;
    }
    user_centre = user;
    // The centre now named by the choice; a molecule that is not loaded
    // names the centre the recentring rule gives instead.
    qov_point centre;
    qov_vector moved;
    if (centre_thing == SCENE_USER) {
        centre = user_centre;
        moved = v_ptpt(old_user, user_centre);
    } else if (centre_thing == SCENE_MIDPOINT && r && l) {
        centre = moved_scene;
        moved = back;
    } else if (centre_thing == SCENE_RECEPTOR && r) {
        centre = receptor_centre;
        moved = v_ptpt(old_receptor, receptor_centre);
    } else if (centre_thing == SCENE_LIGAND && l) {
        centre = ligand_centre;
        moved = v_ptpt(old_ligand, ligand_centre);
    } else {
        centre = chosen_centre();
        moved = v_ptpt(scene_centre, centre);
    }
    translate_scene(v_add(m, moved));
    scene_centre = centre;
}

// ---- Animation frame --------------------------------------------------------------------------

// The model movie of one slot: the next model, back to model 1 when the
// movie cycles, else it stops on the last. A partner of spawned orientations
// shows the same model.
static int step_models(int slot, int partner)
{
    if (!loaded(slot)) return 0;
    qov_molecule *mol = &molecule[slot], *other = &molecule[partner];
    int n = qov_n_models(mol), changed = 0;
    if (mol->shown_model < n) {
        mol->shown_model++;
        changed = 1;
    } else if (gs.movie_cycle) {
        mol->shown_model = 1;
        changed = 1;
    } else {
        mol->shown_model = n;
        gs.movie_on = 0;
    }
    if (mol->model_kind == MODEL_SPAWNED) {
        other->shown_model = mol->shown_model;
        remove_molecule_lists(partner);
    }
    select_solution(gs.current_solution);
    return changed;
}

// The solution movie: the next solution, back to number 0 at the end, where
// a movie that does not cycle stops.
static int step_solutions(void)
{
    if (gs.search_kind <= 0) return 0;
    int changed = 1;
    clear_mol_transformations(-1);
    select_solution(gs.current_solution + 1);
    if (gs.current_soln_index < 0) {
        select_solution(0);
        if (!gs.movie_cycle) {
            gs.movie_on = 0;
            changed = 0;
        }
    }
    print_solution();
    return changed;
}

int qov_next_frame(void)
{
    int changed = 0;
    if (gs.movie_on && (gs.pointer_mode == 1 || gs.pointer_mode == 3)) {
        if (gs.movie_type == 0)
            changed = step_solutions();
        else if (gs.movie_type == 1)
            changed = step_models(MOL_RECEPTOR, MOL_LIGAND);
        else if (gs.movie_type == 2)
            changed = step_models(MOL_LIGAND, MOL_RECEPTOR);
    }
    if (gs.spin_on) {
        apply_rotation(cursor_rotation(gs.spin_button, gs.spin_step, gs.spin_dx, gs.spin_dy));
        changed = 1;
    }
    return changed;
}

// ---- View volume ------------------------------------------------------------------------------

namespace {

// Beyond the atom centres: sphere radii, surfaces and line widths (Angstrom), at least; then a
// twentieth of the drawn extent on each side.
const double atom_pad = 3.0;
const double margin = 0.05;

// A point of what is drawn and how far beyond it the drawing reaches.
struct drawn_point {
    qov_point p;
    double pad;
};

// How far an atom's drawing reaches beyond its centre: its solid model's sphere or stick, the
// cartoon about a backbone atom, and never less than atom_pad.
double atom_reach(const qov_molecule *mol, int atom, char atom_class)
{
    double reach = atom_pad;
    if (mol->model_display > 0) {
        const double radius = pdb_is_h(atom) ? 1.0 : pdb_atom_radius(atom);
        if (mol->solid_style == 1) reach = std::max(reach, mol->sphere_size * radius);
        if (mol->solid_style == 2) reach = std::max(reach, 0.26 * mol->sphere_size * radius);
        if (mol->solid_style == 3) reach = std::max(reach, mol->cylinder_size);
    }
    if (mol->cartoon_display && atom_class == 'b')
        reach = std::max(reach, 0.5 * mol->cartoon_width + mol->cartoon_radius);
    return reach;
}

// Where the atoms a slot draws stand in the scene (the models shown, the atom classes shown and the
// backbone under a cartoon, under the drawing's own transforms), or the corners of its box when it
// has no models.
void add_drawn_atoms(const qov_molecule *mol, const qov_transform &placed, std::vector<drawn_point> *out)
{
    const size_t before = out->size();
    const int n = qov_n_models(mol);
    if (n >= 1 && mol->models) {
        const int selected = pdb_current();
        pdb_select(mol->pdb_slot);
        qov_transform kept;
        pdb_get_transform(&kept);
        for (int k = 1; k <= n; k++) {
            if ((mol->current_model > 0 && mol->current_model != k) || !mol->models[k].shown) continue;
            pdb_transform(tf_tftf(kept, qov_pdb_to_origin(mol, k)));
            int first, last;
            qov_model_atoms(mol, k, &first, &last);
            for (int i = first; i >= 0 && i <= last; i++) {
                const char c = pdb_atom_class(i);
                if ((c == 'b' && (mol->show_backbone || mol->cartoon_display)) || (c == 's' && mol->show_sidechain) ||
                    (c == 'h' && mol->show_hetero) || (c == 'w' && mol->show_solvent))
                    out->push_back({pt_tfpt(placed, pdb_atom_pt(i)), atom_reach(mol, i, c)});
            }
        }
        pdb_transform(kept);
        pdb_select(selected);
    }
    if (out->size() > before) return;
    const qov_box b = mol->box;
    for (int c = 0; c < 8; c++) {
        const qov_point local = pt_make((c & 1 ? b.max.x : b.min.x) - mol->centre.x,
                                        (c & 2 ? b.max.y : b.min.y) - mol->centre.y,
                                        (c & 4 ? b.max.z : b.min.z) - mol->centre.z);
        out->push_back({pt_tfpt(placed, local), atom_pad});
    }
}

// The vertices of a slot's contoured surface and its dots, when shown and made (a surface is made
// when first drawn), where they stand in the scene.
void add_drawn_surfaces(const qov_molecule *mol, const qov_transform &placed, std::vector<drawn_point> *out)
{
    const qov_solid_surface &s = mol->display_surface;
    if (mol->mesh_display && s.n_vertices > 0 && s.vertices)
        for (int i = 0; i < s.n_vertices; i++) {
            const float *v = s.vertices + 3 * static_cast<size_t>(i);
            out->push_back({pt_tfpt(placed, pt_make(v[0], v[1], v[2])), 0.0});
        }
    if (mol->dot_display && mol->dots.n_dots > 0 && mol->dots.points)
        for (int i = 0; i < mol->dots.n_dots; i++) {
            const qov_fpoint &d = mol->dots.points[i];
            out->push_back({pt_tfpt(placed, pt_make(d.x, d.y, d.z)), 0.0});
        }
}

// Every open molecule as drawn in the scene: its atoms under the harmonic angles, its surfaces in
// the molecule's display frame.
std::vector<drawn_point> drawn_points(void)
{
    std::vector<drawn_point> points;
    for (int k = 0; molecule && k < MOL_SLOTS; k++) {
        const qov_molecule *mol = &molecule[k];
        if (!mol->open) continue;
        const double *a = mol->harmonic_angles;
        const qov_transform euler = tf_tftf(tf_tftf(tf_rotz(a[2]), tf_roty(a[1])), tf_rotz(a[0]));
        add_drawn_atoms(mol, tf_tftf(euler, display_transform(k, 0)), &points);
        add_drawn_surfaces(mol, display_transform(k, 1), &points);
    }
    return points;
}

// The centre o of the projected span of u (across or up) and its half width: the span of
// (u - o +- pad) f over the points, f each point's perspective enlargement, made symmetric about 0
// by o (the sum of the span's two ends falls as o grows, so bisection finds where it is 0).
void fit_span(const std::vector<double> &u, const std::vector<double> &pad, const std::vector<double> &f,
              double *centre, double *half)
{
    auto ends = [&](double o, double *lo, double *hi) {
        *lo = HUGE_VAL;
        *hi = -HUGE_VAL;
        for (size_t i = 0; i < u.size(); i++) {
            *lo = std::min(*lo, (u[i] - o - pad[i]) * f[i]);
            *hi = std::max(*hi, (u[i] - o + pad[i]) * f[i]);
        }
    };
    const double widest = *std::max_element(pad.begin(), pad.end());
    double a = *std::min_element(u.begin(), u.end()) - 2 * widest;
    double b = *std::max_element(u.begin(), u.end()) + 2 * widest;
    double lo, hi;
    for (int k = 0; k < 50 && b - a > 1e-9; k++) {
        const double o = 0.5 * (a + b);
        ends(o, &lo, &hi);
        (lo + hi > 0.0 ? a : b) = o;
    }
    *centre = 0.5 * (a + b);
    ends(*centre, &lo, &hi);
    *half = std::max(hi, -lo);
}

}  // namespace

int qov_fit_view_volume(double aspect, int perspective, double volume[6])
{
    const std::vector<drawn_point> points = drawn_points();
    if (points.empty()) return 0;
    const qov_point c = qov_get_scene_centre();
    // The depth holds every turn of the scene about its centre.
    double reach = 0.0;
    for (const drawn_point &d : points) reach = std::max(reach, d_ptpt(d.p, c) + d.pad);
    const double depth = reach + mag_vector(v_pt(c));
    const qov_transform home = tf_tftf(gs.home_rotation, tf_roty(half_pi));
    std::vector<double> x, y, pad, f;
    for (const drawn_point &d : points) {
        const qov_vector q = v_tfv(home, v_pt(d.p));
        x.push_back(q.x);
        y.push_back(q.y);
        pad.push_back(d.pad);
        // The middle plane stands 3 depths from the eye; a point q.z nearer looks larger.
        f.push_back(perspective ? 3.0 * depth / (3.0 * depth - q.z) : 1.0);
    }
    double cx, cy, hx, hy;
    fit_span(x, pad, f, &cx, &hx);
    fit_span(y, pad, f, &cy, &hy);
    hx *= 1.0 + margin;
    hy *= 1.0 + margin;
    if (!(aspect > 0.0) || !std::isfinite(aspect)) aspect = 1.0;
    // The volume takes the window's shape by growing one extent, never by narrowing the other.
    if (hx > aspect * hy)
        hy = hx / aspect;
    else
        hx = aspect * hy;
    volume[0] = cx - hx;
    volume[1] = cx + hx;
    volume[2] = cy - hy;
    volume[3] = cy + hy;
    volume[4] = 2.0 * depth;
    volume[5] = 4.0 * depth;
    return 1;
}

// ---- Queries ----------------------------------------------------------------------------------

qov_point qov_get_scene_centre(void) { return scene_open ? scene_centre : pt_zero(); }
qov_vector qov_get_scene_shift(void) { return scene_open ? v_neg(v_pt(scene_centre)) : v_zero(); }
int qov_get_centre_thing(void) { return centre_thing; }
int qov_get_docking_motion(void) { return docking_motion; }
qov_point qov_get_user_centre(void) { return user_centre; }
int qov_scene_is_open(void) { return scene_open; }
