// Opening molecules and setting the scene up: loads a receptor, ligand or
// reference complex, resets edits, results and the display mode, places the
// molecules in the docking frame (receptor below ligand on z), sizes the view
// volume, colours the opened molecule by its scheme and applies its atom
// switches; also the working clone and the sphere mesh. Keeps one flag (the
// first mesh opening); everything else is gs, the molecule table and the mesh
// module's.
#include "commands/qov_open.h"

#include <climits>
#include <cmath>

#include "commands/qov_edits.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "commands/qov_scene.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_colour_scheme.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_clipping.h"
#include "render/qov_logo.h"
#include "runtime/qov_logger.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_solvent.h"

static int first = 1;

// ---- Results and the shown solution --------------------------------------------------

void qov_show_no_solution(void) { select_solution(-1); }

// ---- Set-up -----------------------------------------------------------------------------

int setup_molecules(void)
{
    qov_allocate_molecules();
    gs.edits_pending = 0;
    clear_mol_transformations(-1);
    gs.home_rotation = tf_identity();
    gs.home_translation = tf_identity();
    for (int k = 0; k < MOL_SLOTS; k++)
        if (molecule[k].open) qov_model_setup_one(&molecule[k]);
    int moved_out = 0;
    if (molecule[MOL_RECEPTOR].open && molecule[MOL_LIGAND].open)
        moved_out = qov_model_setup_two(&molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], gs.auto_position);
    qov_setup_scene();
    commit_mol_edits(1);
    gs.moved_out_separation = moved_out ? gs.separation : 0.0;
    return 1;
}

// Sets the view volume: the region from left to right and bottom to top of the middle plane, the
// near and far planes, its width and height; then tells the viewport.
static void set_view_box(double left, double right, double bottom, double top, double z_near, double z_far)
{
    gs.view_left = static_cast<float>(left);
    gs.view_right = static_cast<float>(right);
    gs.view_bottom = static_cast<float>(bottom);
    gs.view_top = static_cast<float>(top);
    gs.z_near = static_cast<float>(z_near);
    gs.z_far = static_cast<float>(z_far);
    gs.view_width = gs.view_right - gs.view_left;
    gs.view_height = gs.view_top - gs.view_bottom;
    // A molecule placed absurdly far (molecule_separation 1e30) gives a volume wider than any int.
    const double width = gs.view_width < static_cast<float>(INT_MAX) ? gs.view_width : static_cast<double>(INT_MAX);
    qov_view().gui_set_viewport(static_cast<int>(width), gs.z_near, gs.z_far);
    gs.world_scale_valid = 0;
}

static void set_view_volume(double half_x, double half_y, double z_near, double z_far)
{
    set_view_box(-half_x, half_x, -half_y, half_y, z_near, z_far);
}

// The volume holds the molecules as drawn, with a margin on every side, in the window's shape.
void setup_world(void)
{
    if (!molecule) return;
    const double a = (gs.view_width_px > 0 && gs.view_height_px > 0)
                         ? static_cast<double>(gs.view_width_px) / gs.view_height_px
                         : 1.0;
    double v[6];
    if (qov_fit_view_volume(a, gs.projection != 0, v)) set_view_box(v[0], v[1], v[2], v[3], v[4], v[5]);
}

void setup_test(void)
{
    qov_set_user_centre(pt_zero());
    double w = 1.5;
    if (gs.view_width_px > 0 && gs.view_height_px > 0) w *= static_cast<double>(gs.view_width_px) / gs.view_height_px;
    remove_all_lists();
    set_view_volume(w / 2, 0.75, 12.0, 24.0);
}

// The logo image itself is the renderer's, loaded on first drawing.
void setup_logo(void)
{
    int w = gs.view_width_px, h = gs.view_height_px, m = w > h ? w : h;
    set_view_volume(w / 2, h / 2, 2 * m, 4 * m);
    qov_setup_logo();
}

void setup_space(void)
{
    if (gs.display_mode == 2)
        setup_logo();
    else if (gs.display_mode == 1)
        setup_world();
    else
        setup_test();
}

void setup_mesh(int order)
{
    if (!first && qov_order() == order) return;
    qov_open_mesh(order, 0.0, 1.0);
    ys.mesh_poles = qov_npoles();
    ys.mesh_nodes = qov_nnodes();
    ys.mesh_edges = qov_nedges();
    if (!first) {
        double pole, node;
        qov_mesh_angles(&pole, &node);
        qov_msg("New mesh: %d Poles, %d Nodes.\n", ys.mesh_poles, ys.mesh_nodes);
        qov_msg("Mesh pole angle = %5.2lf, node angle = %5.2lf.\n", pole * 57.29577951308232, node * 57.29577951308232);
    }
    first = 0;
}

// ---- Opening --------------------------------------------------------------------------

static void reset_for_opening(void)
{
    // The pending edits are discarded, so leaving an edit mode has nothing
    // to commit onto the molecule just read (set up only below).
    clear_mol_transformations(-1);
    gs.edits_pending = 0;
    close_molecule(&molecule[MOL_CLONE]);
    change_pointer(-1);
    gs.search_kind = 0;
    gs.display_mode = 1;
    gs.movie_on = 0;
    gs.spin_on = 0;
    close_clipping_planes();
}

static void apply_switches(qov_molecule *mol)
{
    qov_enable_solvent(mol, mol->enable_solvent);
    qov_enable_hetero(mol, mol->enable_hetero);
    qov_enable_arglys(mol, mol->enable_arglys);
}

// A file that gives no molecule (missing, a folder, a damaged archive, empty, not text, no atom
// records) is an error of the command and changes nothing: the molecule loaded before, its
// display and the results stay. The reader's own error is the one counted when it gave one.
static void failed_opening(int slot, const char *file_name, int errors_before)
{
    static const char *const names[] = {"receptor", "ligand", "complex"};
    if (qov_logger_errors() == errors_before) qov_err("No %s was opened from PDB file: %s\n", names[slot], file_name);
    if (molecule[slot].open) qov_msg("The %s loaded before is kept.\n", names[slot]);
}

// The whole file is read before anything is released, so a failed opening leaves the slot as it was.
static bool read_into(int slot, const char *file_name)
{
    if (!molecule) return false;
    const int errors_before = qov_logger_errors();
    if (pdb_file_readable(file_name) && open_molecule(&molecule[slot], slot, slot + 1, file_name)) return true;
    failed_opening(slot, file_name, errors_before);
    return false;
}

static int open_partner(int slot, const char *file_name)
{
    if (!read_into(slot, file_name)) return 0;
    // The switches first, so that the set-up's reference pairing takes the atoms in use.
    apply_switches(&molecule[slot]);
    remove_molecule_lists(slot);
    reset_for_opening();
    setup_molecules();
    setup_space();
    qov_show_no_solution();
    qov_view().post_display_model(slot, 0);
    qov_view().post_docking_model(slot, 0);
    snap_the_origin(MOL_RECEPTOR);
    snap_the_origin(MOL_LIGAND);
    // The deviation scheme compares the ligand where it sits, up the z axis.
    qov_transform placed = slot == MOL_LIGAND ? tf_v(v_make(0.0, 0.0, gs.separation)) : tf_identity();
    assign_molecule_colours(&molecule[slot], &molecule[MOL_COMPLEX], placed, gs.deviation_threshold);
    return 1;
}

int open_the_receptor(const char *file_name) { return open_partner(MOL_RECEPTOR, file_name); }
int open_the_ligand(const char *file_name) { return open_partner(MOL_LIGAND, file_name); }

int open_the_complex(const char *file_name)
{
    if (!read_into(MOL_COMPLEX, file_name)) return 0;
    apply_switches(&molecule[MOL_COMPLEX]);
    gs.scene_translation = tf_identity();
    reset_for_opening();
    setup_molecules();
    setup_space();
    qov_show_no_solution();
    snap_the_origin(MOL_RECEPTOR);
    snap_the_origin(MOL_LIGAND);
    assign_complex_colours(&molecule[MOL_COMPLEX]);
    return 1;
}

void open_the_clone(qov_molecule *source, int picked, int k)
{
    if (!molecule || !source) return;
    qov_model_make_clone(source, picked, k, &molecule[MOL_CLONE], MOL_CLONE);
    if (!molecule[MOL_CLONE].open) return;
    if (k < 1) {
        molecule[MOL_CLONE].colour_scheme = qov_rgb_s2n("NavajoWhite");
        return;
    }
    if (source->models && k <= source->n_models) source->models[k].shown = 0;
    assign_molecule_colours(&molecule[MOL_CLONE], &molecule[MOL_COMPLEX], tf_identity(), 0.0);
}
