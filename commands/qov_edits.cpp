// Interactive molecule edits: pointer modes, the moving molecule or origin,
// drags turned into pending edit transforms, their commit (model transforms,
// origins, re-alignment of the pair on z, the reference complex refitted, the
// results dropped) or cancel, and the automatic edits. Keeps no state of its
// own: the edits live in gs, the molecules in the molecule table. The
// composition of a translation edit is made here in software; no drawing
// context is needed.
#include "commands/qov_edits.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/qov_handlers.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_solver.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_residues.h"
#include "render/qov_clipping.h"
#include "render/qov_orient.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_platonic.h"

// The period by which alpha and gamma are reduced, in radians; the change to degrees comes
// afterwards.
static const double two_pi = 6.283185307179586;

// The tests run left to right, so a null table or a slot of -1 gives false before anything is
// indexed. Callers can therefore pass gs.moving_thing or gs.moving_origin unchecked.
static bool loaded(int slot) { return molecule && slot >= 0 && slot < MOL_SLOTS && molecule[slot].open; }

static void drop_atom_lists(void)
{
    for (int k = 0; molecule && k < MOL_SLOTS; k++) delete_molecule_atoms(&molecule[k]);
}

// An exact byte comparison: a rounding difference, or -0.0 in place of 0.0, counts as not
// identity. The callers use it just to skip work, so such a near miss costs one needless transform
// and changes no result.
static bool is_identity(qov_transform t)
{
    qov_transform i = tf_identity();
    return std::memcmp(&t, &i, sizeof t) == 0;
}

// ---- Pointer modes --------------------------------------------------------------------------------

int qov_get_pointer_mode(void) { return gs.pointer_mode; }

void switch_pointer_mode(int mode)
{
    // With the graphical interface, modes 1, 4 and 6 are passed on and another mode has no effect
    // here. Without it, the mode goes out as a command unfiltered.
    if (qov_view().gui_enabled()) {
        if (mode == 1)
            qov_view().gui_pointer_mode();
        else if (mode == 4)
            qov_view().gui_edit_mode();
        else if (mode == 6)
            qov_view().gui_origin_mode();
        return;
    }
    qov_update_state(POINTER_MODE, mode);
}

static void leave_mode(int old_mode)
{
    switch (old_mode) {
    case 2:
        if (!any_active_planes()) qov_view().deactivate_normal();
        commit_clipping_edits();
        hide_clipping_planes();
        gs.space_flag = 1;
        break;
    case 3:
    case 6:
        drop_atom_lists();
        break;
    case 4:
        // Not forced, so leaving the mode without having dragged anything keeps the docking
        // results; a commit with pending edits drops them.
        commit_mol_edits(0);
        update_moving_molecule(-1);
        drop_atom_lists();
        break;
    case 5:
        for (int k = 0; molecule && k < MOL_SLOTS; k++) molecule[k].ellipsoid_solved = 0;
        gs.origin_edit_flag = 0;
        commit_mol_edits(0);
        update_moving_origin(-1);
        drop_atom_lists();
        break;
    default:
        break;
    }
}

// Modes 4 and 5 edit molecules, which a shown solution forbids.
static bool may_edit(void)
{
    // A negative index means that no solution is shown; index 0 already counts as one. A commit
    // returns to this state through select_solution(-1).
    if (gs.current_soln_index < 0) return true;
    qov_wrn("Editing docked/superposed orientations is not allowed.\n");
    return false;
}

void change_pointer(int mode)
{
    if (mode < 0) {
        if (gs.pointer_mode == 1) return;
        qov_view().install_pointer_icon();
        mode = 1;
    }
    // Choosing the current mode again does nothing, so it does not commit pending edits either.
    if (mode == gs.pointer_mode) return;
    if (mode < 1 || mode > 6) {
        qov_wrn("Dont know about Point3Der Mode: %d (modes are 1 to 6)\n", mode);
        return;
    }
    // The old mode is left before the new one is set up, so going from 4 to 5 writes a pending
    // turn into the molecule before its origin is edited. Such a commit also zeroes search_kind,
    // so the warning about lost orientations is not given for results that are already gone.
    leave_mode(gs.pointer_mode);
    switch (mode) {
    case 1:
        if (!gs.batch) qov_msg("Point3Der mode - mouse moves scene.\n");
        break;
    case 2: {
        // From here apply_rotation and apply_translation send drags to the clipping planes;
        // leave_mode sets the flag back to 1.
        gs.space_flag = 2;
        qov_view().activate_normal();
        refresh_world_scale();
        // The scales must be refreshed before they are read. The value passed on is a quarter of
        // the geometric mean of the two: scales of 100 and 64 give an area of 6400, the root of
        // 1600 is 40, and half of that is 20. A negative or NaN area is taken as 0, which keeps
        // the root defined.
        double area = gs.world_scale_x * gs.world_scale_y;
        open_clipping_planes(0.5 * std::sqrt(0.25 * (area > 0.0 ? area : 0.0)));
        qov_msg("Clip-plane edit mode - mouse moves clipping planes.\n\n");
        qov_msg("   Button 1 picks/moves a plane, 2 activates, 3 marks.\n");
        qov_msg("   Define a clipping wedge with 1 marked and 1 current plane.\n");
        qov_msg("   Keyboard +/- re-sizes the current clip plane(s).\n");
        qov_msg("   Keyboard Del toggles the sense of the clip plane.\n");
        qov_msg("   Keyboard =   toggles surface or surface+molecule clipping.\n");
        qov_msg("   The spacebar toggles moving the planes or the scene.\n");
        qov_msg("   The right slider moves the current/marked planes.\n");
        break;
    }
    case 3:
        if (!gs.batch) qov_msg("Atom ID mode - mouse toggles labels.\n");
        break;
    case 4:
        if (!may_edit()) return;
        // Just a warning: the results stay until an edit is committed, so entering and leaving the
        // mode without a change keeps them.
        if (gs.search_kind) qov_wrn("Editing will cause docked/matched orientations to be lost.\n");
        qov_msg("Edit molecular orientation: pick a molecule.\n");
        break;
    case 5:
        if (!may_edit()) return;
        if (gs.search_kind) qov_wrn("Warning: Editing will cause docked/superposed orientations to be lost.\n");
        qov_msg("Edit molecular origin: pick an atom.\n");
        gs.origin_edit_flag = 1;
        for (int k = 0; molecule && k < MOL_SLOTS; k++)
            if (!molecule[k].molecular_origin) molecule[k].molecular_origin = 1;
        break;
    case 6:
        if (!gs.batch) qov_msg("Set scene origin mode: pick an atom.\n");
        qov_set_scene_centre(SCENE_USER);
        qov_view().post_centre_thing(SCENE_USER);
        break;
    }
    gs.pointer_mode = mode;
}

// ---- The moving thing and its angles ----------------------------------------------------------------

void update_moving_molecule(int slot)
{
    if (slot != gs.moving_thing) {
        // Must be set before update_molecule_rotation, which reads it through
        // get_molecule_rotation to decide whose angles to post.
        gs.moving_thing = slot;
        qov_view().post_moving_molecule(slot);
        update_molecule_rotation();
    }
    drop_atom_lists();
}

void update_moving_origin(int slot)
{
    gs.moving_origin = slot;
    drop_atom_lists();
}

// Alpha and gamma in [0, 360), beta as extracted (0 to 180 degrees): reducing
// beta modulo 180 would show a half turn as none.
void get_molecule_rotation(double *alpha, double *beta, double *gamma)
{
    // A slot outside the table, such as -1, means that the scene is being turned, so its rotation
    // is reported instead.
    int k = gs.moving_thing;
    qov_transform r = (k >= 0 && k < MOL_SLOTS) ? gs.mol_rotation[k] : gs.scene_rotation;
    double a, b, g;
    euler_tf(r, &a, &b, &g);
    *alpha = rad2deg(mod_angle(a, two_pi));
    *beta = rad2deg(b);
    *gamma = rad2deg(mod_angle(g, two_pi));
}

void update_molecule_rotation(void)
{
    double a, b, g;
    get_molecule_rotation(&a, &b, &g);
    qov_view().post_molecule_rotation(a, b, g);
}

// ---- Drags --------------------------------------------------------------------------------------------

static int moving_slot(void)
{
    return gs.moving_thing >= 0 && gs.moving_thing < MOL_SLOTS ? gs.moving_thing : -1;
}

// Turns the moving molecule, the clipping planes or the scene, in that order of choice. A
// molecule's turn is only collected in gs.mol_rotation until a commit, whereas the scene turns at
// once. A moving origin has no branch here, so in that case the drag turns the scene.
void apply_rotation(qov_transform r)
{
    int k = moving_slot();
    if (gs.space_flag == 1 && gs.moving_thing >= 0) {
        if (loaded(k)) {
            gs.edits_pending = 1;
            qov_axis_angle aa = axis_tf(r);
            // The drag's axis is given in the turned scene frame, while mol_rotation works in the
            // frame before that turn. The transpose of the scene rotation, which is its inverse,
            // carries the axis back; the angle stays the same. Without this step a molecule would
            // turn about the wrong axis once the scene had been rotated.
            qov_vector axis = v_tfv(tf_transpose(gs.scene_rotation), aa.axis);
            gs.mol_rotation[k] = tf_tftf(gs.mol_rotation[k], tf_rotv(axis, aa.angle));
        }
        update_molecule_rotation();
    } else if (gs.space_flag == 2) {
        rotate_clipping_planes(gs.scene_rotation, r);
    } else {
        gs.scene_rotation = tf_tftf(gs.scene_rotation, r);
        update_molecule_rotation();
    }
}

static qov_point edited_origin(int slot)
{
    // The origin as the pending translation would place it, for showing distances during a drag.
    // origin_offset itself stays unchanged until the commit, and a pending origin edit is not
    // counted.
    return pt_tfpt(gs.mol_translation[slot], molecule[slot].origin_offset);
}

// A drag of (x, y) world units is (0, y, x) in the scene frame, carried into
// the world by the inverse scene rotation; it is added to the edit.
static void add_drag(qov_transform *edit, double x, double y)
{
    qov_vector w = v_tfv(tf_transpose(gs.scene_rotation), v_make(0.0, y, x));
    *edit = tf_tftf(tf_v(w), *edit);
}

void apply_translation(double dx, double dy)
{
    // Written as a negated >= so that a NaN length returns as well; a plain < 1e-12 would let it
    // through into the transforms.
    if (!(std::sqrt(dx * dx + dy * dy) >= 1e-12)) return;  // a drag of no length moves nothing
    refresh_world_scale();
    // Fractions of the view become world units: a dx of 0.25 at a horizontal scale of 80 is 20
    // units.
    double x = dx * gs.world_scale_x, y = dy * gs.world_scale_y;
    if (gs.space_flag == 1 && gs.moving_thing >= 0) {
        int k = moving_slot();
        if (!loaded(k)) return;
        gs.edits_pending = 1;
        add_drag(&gs.mol_translation[k], x, y);
        // The distance posted here is a preview from the edited origins; gs.separation keeps its
        // committed value, from which cancel_mol_edits can work again.
        if (loaded(MOL_RECEPTOR) && loaded(MOL_LIGAND))
            qov_view().post_distance_value(d_ptpt(edited_origin(MOL_LIGAND), edited_origin(MOL_RECEPTOR)));
        return;
    }
    if (gs.space_flag == 1 && gs.moving_origin >= 0) {
        int k = gs.moving_origin;
        if (!loaded(k)) return;
        gs.edits_pending = 1;
        add_drag(&gs.origin_edit[k], x, y);
        return;
    }
    if (gs.space_flag == 2) {
        translate_clipping_plane(gs.scene_rotation, x, y);
        return;
    }
    gs.scene_translation = tf_tftf(gs.scene_translation, tf_v(v_make(x * gs.zoom, y * gs.zoom, 0.0)));
    if (gs.space_flag == 1 && gs.pointer_mode == 2) translate_clipping_world(-x, -y, 0.0);
}

// ---- Commit and cancel ----------------------------------------------------------------------------

// The origin moved by v (origin frame of model 1) goes to the midpoint of the
// nearest model-1 bond; returns the new v.
static qov_vector snapped_origin(int k, qov_vector v)
{
    qov_molecule *mol = &molecule[k];
    pdb_select(mol->pdb_slot);
    // The structure's own transform is saved here and put back before returning. In between, the
    // atoms stand in model 1's origin frame, the frame of v, so that v and the bonds can be
    // compared.
    qov_transform user;
    pdb_get_transform(&user);
    pdb_transform(tf_tftf(user, qov_pdb_to_origin(mol, 1)));
    int c, b, a1 = -1, a2 = -1;
    pdb_pt_bond(1, pt_v(v), &c, &b);
    // Both atoms stay at -1 when no bond is found, and v then comes back as it was given.
    if (c > 0 && b > 0) pdb_bond_atoms(c, b, &a1, &a2);
    if (a1 >= 0 && a2 >= 0) {
        char ch1[2], ch2[2];
        pdb_resid id1, id2;
        pdb_name res1, res2;
        pdb_atom_id(a1, ch1, id1, res1);
        pdb_atom_id(a2, ch2, id2, res2);
        qov_msg("Setting %s origin between %s-%s:%s-%s", k == MOL_RECEPTOR ? "receptor" : "ligand", ch1, id1, res1,
                pdb_atom_name(a1));
        qov_msg(" and %s-%s:%s-%s\n", ch2, id2, res2, pdb_atom_name(a2));
        // The midpoint has to be read while the temporary transform is in force; after the restore
        // the same atoms would give coordinates in another frame.
        v = v_pt(pt_midpt(pdb_atom_pt(a1), pdb_atom_pt(a2)));
    }
    pdb_transform(user);
    return v;
}

// The origins turn with the scene (open since the molecules were set up).
static void realign_pair(void)
{
    // Stays the identity when there is no pair, or when the two origins already lie along z, and
    // then neither the models nor the scene are touched.
    qov_transform a = tf_identity();
    if (!loaded(MOL_RECEPTOR) || !loaded(MOL_LIGAND)) {
        gs.separation = gs.shown_separation = 0.0;
    } else {
        qov_vector d = v_ptpt(molecule[MOL_RECEPTOR].origin_offset, molecule[MOL_LIGAND].origin_offset);
        // The length becomes the separation and the angles give the turn that brings the line
        // between the origins onto z. For d = (3, 0, 4), r is 5, theta is about 0.6435 and phi is
        // 0, so the pair ends up 5 apart along z.
        qov_polar_point p = pp_pt(pt_v(d));
        gs.separation = gs.shown_separation = p.r;
        if (p.theta > 1e-9) a = tf_euler(0.0, -p.theta, -p.phi);
    }
    if (is_identity(a)) return;
    // Other loaded slots take the same turn as the pair; turning the pair alone would change how
    // they lie against it.
    for (int k = 0; k < MOL_SLOTS; k++)
        if (loaded(k)) qov_transform_model(&molecule[k], 0, a);
    qov_rotate_scene(a);
}

// The molecule table must exist already; commit_mol_edits allocates it first. The receptor step
// comes before the ligand step, so the ligand is paired with a complex that has already been
// placed on the receptor.
void refit_reference(void)
{
    qov_molecule *c = &molecule[MOL_COMPLEX];
    // Stands for no figure, and remains when the complex or the ligand is not open.
    gs.no_solution_rms = -1.0f;
    if (c->open && loaded(MOL_RECEPTOR)) {
        remove_molecule_lists(MOL_COMPLEX);
        qov_complex_receptor(c, &molecule[MOL_RECEPTOR]);
    }
    if (c->open && loaded(MOL_LIGAND)) {
        remove_molecule_lists(MOL_LIGAND);
        gs.no_solution_rms = qov_complex_ligand(c, &molecule[MOL_LIGAND], gs.separation);
    }
}

// Writes the collected transforms into the molecules. The automatic edits that fill gs without
// setting edits_pending have to pass force, or the commit would return at once. A forced commit
// also writes whatever else is pending in the other slots.
void commit_mol_edits(int force)
{
    if (!gs.edits_pending && !force) return;
    qov_allocate_molecules();
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!loaded(k)) continue;
        qov_molecule *mol = &molecule[k];
        qov_vector v = v_tf(gs.origin_edit[k]);
        // A zero v is left out, so a molecule whose origin was not moved does not have it jump to
        // a nearby bond.
        if ((k == MOL_RECEPTOR || k == MOL_LIGAND) && gs.snap_origins && mag_vector(v) > 0.0)
            v = snapped_origin(k, v);
        // Atoms are held relative to their origin, so an origin moved by v shifts them by -v while
        // origin_offset gains v. With v = 2 along z, an atom at 5 from an origin at 10 becomes 3
        // from an origin at 12, still 15 in the world. The pending translation goes to
        // origin_offset alone and the rotation to the atoms alone.
        qov_transform atoms = tf_tftf(gs.mol_rotation[k], tf_v(v_neg(v)));
        if (!is_identity(atoms)) qov_transform_model(mol, 0, atoms);
        mol->origin_offset = pt_tfpt(tf_tftf(gs.mol_translation[k], tf_v(v)), mol->origin_offset);
    }
    // The order matters from here: realign_pair reads the new origins and sets gs.separation,
    // which refit_reference needs. The edits are cleared after the loop has used them, since they
    // would otherwise be applied a second time by the next commit.
    realign_pair();
    qov_model_commit_clone(&molecule[MOL_CLONE]);
    refit_reference();
    clear_mol_transformations(-1);
    qov_view().post_distance_value(gs.separation);
    update_molecule_rotation();
    // The docking results belong to the orientations before the edit, so they are dropped and no
    // solution stays selected.
    gs.search_kind = 0;
    delete_docking_solutions(&docking);
    select_solution(-1);
    gs.edits_pending = 0;
}

// Clears the edit transforms even when nothing is flagged as pending. The molecules need no
// undoing, because drags are kept in gs until a commit.
void cancel_mol_edits(void)
{
    clear_mol_transformations(-1);
    if (!gs.edits_pending) return;
    if (loaded(MOL_RECEPTOR) && loaded(MOL_LIGAND)) {
        // Worked out again from the committed origins, replacing the preview distance that the
        // drags had posted.
        gs.separation = d_ptpt(molecule[MOL_RECEPTOR].origin_offset, molecule[MOL_LIGAND].origin_offset);
        qov_view().post_distance_value(gs.separation);
    }
    update_molecule_rotation();
    gs.edits_pending = 0;
}

// ---- Automatic edits --------------------------------------------------------------------------------

static qov_point sphere_point(const float *vertices, int i)
{
    // The table holds theta and phi in turn for points on the unit sphere: vertex 3 is read from
    // entries 6 and 7.
    qov_polar_point p{1.0, vertices[2 * i], vertices[2 * i + 1]};
    return pt_pp(p);
}

// Picks a random edge of the sample set, turns the molecule to the edge's midpoint and shifts it
// half a unit along the line between the origins. The result is left pending, so it can still be
// cancelled. If none of the 200 tries fits the range, nothing is changed.
void randomise_molecule(void)
{
    int k = gs.moving_thing;
    if ((k != MOL_RECEPTOR && k != MOL_LIGAND) || !loaded(k)) return;
    bool receptor = k == MOL_RECEPTOR;
    int n = receptor ? ds.receptor_samples : ds.ligand_samples;
    double range = receptor ? ds.receptor_range : ds.ligand_range;
    int width = 0;
    const float *vertices = platonic_vertices(n);
    const int *neighbours = platonic_neighbours(n, &width);
    if (!neighbours || width < 1) {
        qov_wrn("No orientation sample set of %d points to randomise from.\n", n);
        return;
    }
    for (int tries = 0; tries < 200; tries++) {
        int i = static_cast<int>(ran_range(0.0, n - 1.0));
        if (i < 0 || i >= n) continue;
        qov_point p1 = sphere_point(vertices, i);
        // Adding just under a half and truncating rounds the draw to the nearest index: 3.7
        // becomes 4.199999 and gives 4. With a width of 6 the top draw of 4.0 also gives 4, so the
        // sixth entry of a row is not picked.
        int j = width == 6 ? static_cast<int>(ran_range(0.0, 4.0) + 0.499999)
                           : static_cast<int>(ran_range(0.0, width - 1.0) + 0.499999);
        int q = neighbours[i * width + j];
        // A neighbour entry outside the sample set is not a vertex, so another try is made.
        if (q < 0 || q >= n) continue;
        // The midpoint of two unit vectors is shorter than 1, but that does no harm, as just its
        // angles are used. Vertices outside the range may still form an edge whose midpoint is
        // accepted.
        qov_polar_point mid = pp_pt(pt_midpt(p1, sphere_point(vertices, q)));
        if (mid.theta > range) continue;
        qov_msg(receptor ? "Randomising receptor: (beta,gamma)[%d] = (%.2lf,%.2lf)\n"
                         : "Randomising ligand: (beta,gamma)[%d] = (%.2lf,%.2lf)\n",
                q, mid.theta, mid.phi);
        double s = ran_range(0.0, 1.0) >= 0.5 ? 0.5 : -0.5;
        gs.mol_rotation[k] = tf_tftf(gs.mol_rotation[k], tf_euler(0.0, mid.theta, mid.phi));
        double dist = 0.0;
        if (loaded(MOL_RECEPTOR) && loaded(MOL_LIGAND)) {
            qov_vector d = v_ptpt(edited_origin(MOL_RECEPTOR), edited_origin(MOL_LIGAND));
            dist = mag_vector(d);
            if (dist > 0.0) {
                qov_vector w = v_magv(s, d);
                qov_vector t = v_tf(gs.mol_translation[k]);
                // The receptor moves by -w and the ligand by +w, so the same s changes the
                // distance alike for both: with origins 30 apart and s = -0.5, either one ends at
                // 29.5, the dist + s posted below.
                gs.mol_translation[k] = tf_v(receptor ? v_sub(t, w) : v_add(t, w));
            }
        }
        qov_view().post_distance_value(dist + s);
        gs.edits_pending = 1;
        return;
    }
}

void apply_ligand_fitting(void)
{
    if (!loaded(MOL_LIGAND) || !loaded(MOL_COMPLEX)) {
        qov_wrn("Fitting ligand to complex requires both to be open.\n");
        return;
    }
    // Pending edits are written first, so that the fit sees the current molecules and separation,
    // and so that the assignments to the ligand's transforms below do not throw away a drag.
    commit_mol_edits(0);
    qov_transform f = tf_fit_ligand_complex(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], gs.separation);
    qov_vector t = v_tf(f);
    // The fit is split in the way a commit expects it: the rotation, with its translation t taken
    // out, goes to the atoms, and t goes to the ligand's origin. Leaving t in the first part would
    // count it twice.
    gs.mol_rotation[MOL_LIGAND] = tf_tftf(f, tf_v(v_neg(t)));
    gs.mol_translation[MOL_LIGAND] = tf_v(t);
    commit_mol_edits(1);
}

// The turn to the fitted ellipsoid's principal axes (points: centre, then
// axis points), once the ellipsoid is solved.
static void turn_to_ellipsoid(int k)
{
    qov_point e[5];
    pdb_select(molecule[k].pdb_slot);
    pdb_get_ellipsoid(e);
    // Taken before the loop, because the loop also changes e[0]. A centre at (1, 2, 3) moves to
    // zero and a point at (1, 2, 8) to (0, 0, 5), so the turn is built from directions about the
    // centre.
    qov_vector back = v_neg(v_pt(e[0]));
    for (qov_point &p : e) p = pt_ptv(p, back);
    qov_transform n = tf_origin_posz_posx(e[0], e[3], e[1]);
    gs.mol_rotation[k] = tf_tftf(gs.mol_rotation[k], n);
    commit_mol_edits(1);
}

void normalise_molecule(int k)
{
    if (k != MOL_RECEPTOR && k != MOL_LIGAND) return;
    bool receptor = k == MOL_RECEPTOR;
    if (!loaded(k)) {
        qov_wrn(receptor ? "No open receptor to be normalised.\n" : "No open ligand to be normalised.\n");
        return;
    }
    qov_msg(receptor ? "Normalising receptor to principle axes.\n" : "Normalising ligand to principle axes.\n");
    qov_molecule *mol = &molecule[k];
    // The steps depend on each other: the surface must exist before it is sampled, and the samples
    // before the ellipsoid is solved. If the surface or the solution fails, the orientation is
    // left alone.
    if (!qov_gnome(mol)) return;
    ylm_sample_surface(mol, 3, ys.mesh_poles, ys.mesh_nodes);
    ylm_solve_ellipsoid(mol);
    if (mol->ellipsoid_solved) turn_to_ellipsoid(k);
}

// ---- Origins on named atoms ---------------------------------------------------------------------------

namespace {

struct origin_spec {
    // Each buffer holds the 39 characters that the scan formats allow plus the closing zero; the
    // two sizes must be changed together.
    char chain[40] = "", id[40] = "", name[40] = "", atom[40] = "";
    int fields = 0;  // 4, 3 or 2 by the form read; 0 when none fits
};

// The longest form is tried first, since a shorter one would also match the start of a longer
// text. "A-57-CA" fills three fields of the first format and is refused, then the second reads
// chain A, residue 57 and atom CA. Text after the last field read is ignored.
origin_spec parse_origin(const char *text)
{
    origin_spec s;
    static const char *const chain = "%39[^:-]";
    char f1[160], f2[160], f3[160];
    // The chain pattern goes in through %s and so keeps its single percent sign, while the others
    // are doubled to survive snprintf. Each %*c skips one separator, whatever character it is.
    std::snprintf(f1, sizeof f1, "%s%%*c%%39[A-Z0-9]%%*c%%39[A-Z0-9]%%*c%%39[A-Z0-9*'\"]", chain);
    std::snprintf(f2, sizeof f2, "%s%%*c%%39[A-Z0-9]%%*c%%39[A-Z0-9*'\"]", chain);
    std::snprintf(f3, sizeof f3, "%s%%*c%%39[A-Z0-9]", chain);
    origin_spec t;
    if (std::sscanf(text, f1, t.chain, t.id, t.name, t.atom) == 4) {
        t.fields = 4;
        return t;
    }
    // Clears what the failed scan left behind; in the example the residue name would otherwise
    // still hold CA.
    t = origin_spec();
    if (std::sscanf(text, f2, t.chain, t.id, t.atom) == 3) {
        t.fields = 3;
        return t;
    }
    t = origin_spec();
    if (std::sscanf(text, f3, t.chain, t.id) == 2) {
        t.fields = 2;
        return t;
    }
    return s;
}

// The atom that the parsed origin text (chain-residue[-residue name]-atom) names
// within model 1 of the current structure, or -1; a two-field text gets CA, or C1*
// in a nucleotide, as its atom name.
int named_atom(origin_spec *s)
{
    if (!s->fields) return -1;
    // Just the first character of the chain field is used, though the field may hold more.
    int c = pdb_lookup_chain(s->chain[0]);
    int r = c > 0 ? pdb_lookup_residue(c, s->id) : -1;
    if (r < 1) return -1;
    pdb_name name;
    pdb_resid id;
    int first, last;
    pdb_residue(c, r, name, id, &first, &last);
    // The residue found must carry exactly the id asked for; its name is compared as well when the
    // text gave one.
    if (std::strcmp(id, s->id) != 0) return -1;
    if (s->fields == 4 && std::strcmp(name, s->name) != 0) return -1;
    // Written back into the spec, so the caller's warning shows the atom name that was actually
    // tried.
    if (s->fields == 2) std::snprintf(s->atom, sizeof s->atom, "%s", qov_is_dna(name) ? "C1*" : "CA");
    int atom = pdb_match_atom(s->atom, first, last);
    int lo, hi;
    pdb_model_atoms(1, &lo, &hi);
    if (atom < 0 || atom < lo || atom > hi) return -1;
    return atom;
}

}  // namespace

void snap_the_origin(int k)
{
    if (k != MOL_RECEPTOR && k != MOL_LIGAND) return;
    const char *text = k == MOL_RECEPTOR ? gs.receptor_origin_spec : gs.ligand_origin_spec;
    if (!text[0] || !loaded(k)) return;
    qov_molecule *mol = &molecule[k];
    // Has to come before named_atom, which searches whichever structure is selected.
    pdb_select(mol->pdb_slot);
    origin_spec s = parse_origin(text);
    int atom = named_atom(&s);
    if (atom < 0) {
        qov_wrn("Couldn't match named atom for origin: %s -> %s-%s:%s-%s\n", text, s.chain, s.id, s.name, s.atom);
        return;
    }
    qov_transform user;
    pdb_get_transform(&user);
    pdb_transform(tf_tftf(user, qov_pdb_to_origin(mol, 1)));
    qov_point p = pdb_atom_pt(atom);
    pdb_transform(user);
    // The atom's position measured from the present origin is itself the shift needed: an atom at
    // (1, 2, 3) gives an edit of (1, 2, 3). It replaces a pending origin edit of this slot and
    // does not add to it.
    gs.origin_edit[k] = tf_v(v_pt(p));
    commit_mol_edits(1);
}
