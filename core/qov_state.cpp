// The global state records and their defaults, and the names of the state
// codes. Owns gs, ds, ss, cs, ms, ys, docking (for the whole run).
#include "core/qov_state.h"

#include <cstring>

#include "core/qov_codes.h"
#include "expansion/qov_radial.h"

qov_global_state gs;
qov_dock_params ds;
qov_dock_params ss;
qov_cluster_params cs;
qov_macro_params ms;
qov_harmonic_params ys;
qov_docking docking;

static const double qov_pi = 3.14159265358979323846;

// ---- Defaults ---------------------------------------------------------------

static void global_defaults(void)
{
    // Fields not assigned below start at 0, so the clearing has to come before every assignment. A
    // byte-wise clear is valid only while the record holds plain data; a member with its own
    // constructor would rule it out.
    std::memset(&gs, 0, sizeof gs);
    // Zeroed memory is not an identity transformation, so each transformation has to be set
    // explicitly.
    gs.scene_rotation = tf_identity();
    gs.scene_translation = tf_identity();
    gs.home_rotation = tf_identity();
    gs.home_translation = tf_identity();
    // A negative slot resets all four molecule slots.
    clear_mol_transformations(-1);
    gs.zoom = 1.0;
    gs.solid_resolution = 1;
    gs.feedback_size = 16000000;
    // Colour numbers come from the colour table in the final set-up.
    gs.background_colour = -1;
    gs.foreground_colour = -1;
    gs.orange_colour = -1;
    gs.green_colour = -1;
    gs.yellow_colour = -1;
    gs.cyan_colour = -1;
    gs.pointer_mode = 1;
    gs.space_flag = 1;
    gs.movie_rate = 10.0;
    gs.spin_step = 0.17453;
    // The width and height repeat what the four edges imply (5 - (-5) = 10), so change them
    // together.
    gs.view_left = -5.0f;
    gs.view_right = 5.0f;
    gs.view_bottom = -5.0f;
    gs.view_top = 5.0f;
    gs.view_width = 10.0f;
    gs.view_height = 10.0f;
    gs.z_near = 5.0f;
    gs.z_far = 20.0f;
    gs.parallax = 7.0f;
    gs.line_width = 1.0f;
    gs.mesh_order = 14;
    gs.solid_order = 25;
    gs.harmonic_order = 12;
    gs.display_mode = 2;
    gs.axes = 2;
    gs.score = 1;
    gs.moving_thing = -1;
    gs.moving_origin = -1;
    gs.surface_style = 2;
    gs.solid_scope = -1;
    gs.molecule_scope = -1;
    gs.solvent_scope = -1;
    gs.dot_scope = -1;
    gs.poly_scope = -1;
    gs.clipping_scope = 1;
    gs.mesh_scope = -1;
    gs.cartoon_scope = -1;
    gs.current_solution = -1;
    gs.current_soln_index = -1;
    gs.snap_origins = 1;
    gs.auto_position = 1;
    // The five ramps: red, light grey, blue over -1..1 with fraction 0.15.
    for (qov_ramp &r : gs.ramps)
        r = qov_ramp_make(v_make(1.0, 0.0, 0.0), v_make(0.9, 0.9, 0.9), v_make(0.0, 0.0, 1.0), -1.0, 1.0, 0.15);
    gs.deviation_threshold = 1.75;
    gs.no_solution_rms = -1.0f;
    gs.labels_dirty = 1;
    // Each font array holds 20 bytes, so a default may have at most 19 characters before its
    // terminator.
    std::strcpy(gs.font_name, "courier");
    std::strcpy(gs.font_weight, "medium");
    std::strcpy(gs.font_size, "120");
}

// Fills one whole record, discarding its earlier contents: docking values when matching is 0 (ds),
// matching values otherwise (ss). Fields not named here stay 0.
static void dock_defaults(qov_dock_params *p, int matching)
{
    std::memset(p, 0, sizeof *p);
    p->max_solutions = matching ? 50 : 500;
    p->problem = matching ? 1 : 0;
    p->scan_order = matching ? 6 : 16;
    p->search_order = matching ? 12 : 25;
    p->envelope_order = 12;
    p->receptor_samples = matching ? 92 : 642;
    p->ligand_samples = matching ? 162 : 642;
    p->twist_samples = 128;
    // Range, steps and step agree with each other: 41 positions make 40 intervals, so 40 * 1.0 =
    // 40 for docking and 40 * 0.25 = 10 for matching.
    p->r12_range = matching ? 10 : 40;
    p->r12_steps = 41;
    p->r12_substeps = matching ? 0 : 2;
    p->r12_step = matching ? 0.25 : 1.0;
    p->grid_size = 0.6;
    p->potential_grid = matching ? 0.0 : 0.8;
    p->max_radius = 35.0;
    // The angular ranges are in radians: half a turn for each molecule and a full turn for the
    // twist.
    p->receptor_range = qov_pi;
    p->ligand_range = qov_pi;
    p->twist_range = 2.0 * qov_pi;
}

void qov_init_state(void)
{
    tnl_factor(0.5);  // the scale of the exponential-type radial basis
    global_defaults();
    dock_defaults(&ds, 0);
    dock_defaults(&ss, 1);
    cs = qov_cluster_params{};
    // Given to qov_cluster, a window of 200 compares an opener with at most the 199 solutions
    // after it. The bumps_limit left at 0 makes its first pass skip solutions with any bump.
    cs.window = 200;
    cs.sort_mode = 1;
    cs.cluster_mode = 1;
    cs.rms_threshold = 2.0;
    ms = qov_macro_params{};
    ms.auto_coverage = 1;
    ms.min_coverage = 25;
    ms.sphere_radius = 15.0;
    ms.weighting = 1.0;
    ms.separation = 25.0;
    ys = qov_harmonic_params{};
    // Separate from gs.harmonic_order, which also starts at 12; changing one leaves the other
    // alone.
    ys.order = 12;
    docking = qov_docking{};
}

// Slots 0 to 3 reset that molecule alone, a negative slot resets all four, and a slot above 3
// matches none and changes nothing. The scene and home transformations are left as they are.
void clear_mol_transformations(int slot)
{
    for (int k = 0; k < 4; k++) {
        if (slot >= 0 && k != slot) continue;
        gs.mol_rotation[k] = tf_identity();
        gs.mol_translation[k] = tf_identity();
        gs.origin_edit[k] = tf_identity();
    }
}

// ---- Names ------------------------------------------------------------------

const char *qov_state_name(int code)
{
    // The check keeps the index inside 0..327, so qov_code_table needs at least QOV_N_STATE_CODES
    // entries.
    if (code < 0 || code >= QOV_N_STATE_CODES) return nullptr;
    return qov_code_table[code].name;
}
