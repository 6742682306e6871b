// Scene centre, distance and motion: keeps the point the view is centred on,
// the user's point and the receptor and ligand centres as last recorded here;
// sets the separation by moving one molecule along z; recentres the view
// (gs.scene_translation and the clipping box) when the choice or the
// molecules change. The molecules' own origins (molecule[k].origin_offset)
// stay the reference. One set of centres per process, opened with the first
// molecules (in batch runs as in the window) and open for the rest of the run.
#include "commands/qov_scene.h"

#include <cmath>

#include "commands/qov_edits.h"
#include "commands/qov_handlers.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "render/qov_clipping.h"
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

// ---- Queries ----------------------------------------------------------------------------------

qov_point qov_get_scene_centre(void) { return scene_open ? scene_centre : pt_zero(); }
qov_vector qov_get_scene_shift(void) { return scene_open ? v_neg(v_pt(scene_centre)) : v_zero(); }
int qov_get_centre_thing(void) { return centre_thing; }
int qov_get_docking_motion(void) { return docking_motion; }
qov_point qov_get_user_centre(void) { return user_centre; }
int qov_scene_is_open(void) { return scene_open; }
