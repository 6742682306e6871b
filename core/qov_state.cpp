// The global state records and their defaults, and the dispatcher frame:
// qov_update_state fetches each code's arguments, writes the merged mouse
// line of a finished run of rotations or translations, and hands the code to
// its handler. Owns gs, ds, ss, cs, ms, ys, docking (for the whole run), the
// handler table and the merge accumulators (old_thing, old_tr, old_x, old_y).
#include "core/qov_state.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/qov_cmd.h"
#include "core/qov_codes.h"
#include "core/qov_handlers.h"
#include "expansion/qov_radial.h"
#include "runtime/qov_logger.h"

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
    std::memset(&gs, 0, sizeof gs);
    gs.scene_rotation = tf_identity();
    gs.scene_translation = tf_identity();
    gs.home_rotation = tf_identity();
    gs.home_translation = tf_identity();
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
    std::strcpy(gs.font_name, "courier");
    std::strcpy(gs.font_weight, "medium");
    std::strcpy(gs.font_size, "120");
}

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
    p->r12_range = matching ? 10 : 40;
    p->r12_steps = 41;
    p->r12_substeps = matching ? 0 : 2;
    p->r12_step = matching ? 0.25 : 1.0;
    p->grid_size = 0.6;
    p->potential_grid = matching ? 0.0 : 0.8;
    p->max_radius = 35.0;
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
    ys.order = 12;
    docking = qov_docking{};
}

void clear_mol_transformations(int slot)
{
    for (int k = 0; k < 4; k++) {
        if (slot >= 0 && k != slot) continue;
        gs.mol_rotation[k] = tf_identity();
        gs.mol_translation[k] = tf_identity();
        gs.origin_edit[k] = tf_identity();
    }
}

// ---- Dispatcher frame -------------------------------------------------------

static qov_handler handlers[QOV_N_STATE_CODES];
static int handlers_ready;

static int old_thing = -1;
static qov_transform old_tr;
static double old_x, old_y;

static void install_handlers(void)
{
    if (handlers_ready) return;
    handlers_ready = 1;
    qov_program_handlers(handlers);
    qov_molecule_handlers(handlers);
    qov_view_handlers(handlers);
    qov_scene_handlers(handlers);
    qov_style_handlers(handlers);
}

const char *qov_state_name(int code)
{
    if (code < 0 || code >= QOV_N_STATE_CODES) return nullptr;
    return qov_code_table[code].name;
}

int qov_state_unbuilt(int code)
{
    if (code < 0 || code >= QOV_N_STATE_CODES) return 0;
    if (!qov_code_table[code].args) return 0;  // no effect by design
    if (code == RUN_MACRO_FILE) return 0;      // run by the frame itself
    install_handlers();
    return handlers[code] == nullptr;
}

qov_transform cursor_rotation(int button, double angle, double a, double b)
{
    qov_vector u, axis;
    if (button == 3) {
        u = v_unit(v_make(b, 0.0, a));
        axis = cross_product(u, v_make(0.0, 1.0, 0.0));
    } else {
        u = v_unit(v_make(0.0, -b, -a));
        axis = cross_product(u, v_make(1.0, 0.0, 0.0));
    }
    return tf_rotv(axis, -angle);
}

// The learned line of a finished run of mouse rotations or translations.
static void write_pending_merge(int code)
{
    if (old_thing == CURSOR_ROTATION && code != CURSOR_ROTATION) {
        double alpha, beta, gamma;
        euler_tf(old_tr, &alpha, &beta, &gamma);
        qov_write_cmd("%s %.4f %.4f %.4f", "rotate", alpha, beta, gamma);
        old_tr = tf_identity();
    } else if (old_thing == MOUSE_TRANSLATION && code != MOUSE_TRANSLATION) {
        qov_write_cmd("%s %.3f %.3f", "translate", old_x, old_y);
        old_x = 0.0;
        old_y = 0.0;
    } else if (old_thing == -1) {
        old_x = 0.0;
        old_y = 0.0;
        old_tr = tf_identity();
    }
}

// Mouse and replayed motion feed the accumulators of the merged lines; the
// motion itself is the handler's. Nothing moves while the logo shows, and a
// zero drag has no direction, so it adds nothing. Motion replayed by a macro
// is not accumulated: nothing is learned while a macro runs, and it would
// otherwise be learned again with the next mouse run.
static void accumulate_motion(int code, const qov_args *a)
{
    if (gs.display_mode == 2 || qov_macro_running()) return;
    switch (code) {
    case CURSOR_ROTATION: {
        double angle = std::sqrt(a->d[0] * a->d[0] + a->d[1] * a->d[1]) * 6.283185307179586;
        if (angle < 1e-9) return;
        old_tr = tf_tftf(old_tr, cursor_rotation(a->i[0], angle, a->d[0], a->d[1]));
        break;
    }
    case ROTATE:
        old_tr = tf_tftf(old_tr, tf_euler(a->d[0], a->d[1], a->d[2]));
        break;
    case MOUSE_TRANSLATION:
    case TRANSLATE:
        old_x += a->d[0];
        old_y += a->d[1];
        break;
    default:
        break;
    }
}

// Reads exactly the code's own argument list. Returns 0 when a text is
// missing (a null pointer): the command is then refused.
static int fetch_args(const char *kinds, va_list ap, qov_args *a)
{
    int ni = 0, nd = 0, ns = 0, ok = 1;
    for (const char *k = kinds; *k; k++) {
        if (*k == 'i') {
            int v = va_arg(ap, int);
            if (ni < 5) a->i[ni++] = v;
        } else if (*k == 'd') {
            double v = va_arg(ap, double);
            if (nd < 5) a->d[nd++] = v;
        } else {
            const char *v = va_arg(ap, const char *);
            if (!v) ok = 0;
            if (ns < 5) a->s[ns++] = v ? v : "";
        }
    }
    return ok;
}

void qov_update_state(int code, ...)
{
    qov_args a{};
    int valid = code >= 0 && code < QOV_N_STATE_CODES;
    int ok = 1;
    const char *kinds = valid ? qov_code_table[code].args : nullptr;
    if (kinds) {
        va_list ap;
        va_start(ap, code);
        ok = fetch_args(kinds, ap, &a);
        va_end(ap);
    }

    write_pending_merge(code);

    if (kinds && !ok) {
        qov_wrn("%s: a text argument is missing - command ignored.\n", qov_code_table[code].name);
    } else if (code == RUN_MACRO_FILE) {
        qov_run_macro(a.s[0]);
    } else if (kinds) {
        install_handlers();
        accumulate_motion(code, &a);
        if (handlers[code])
            handlers[code](code, &a);
        else
            qov_wrn("%s: not available yet.\n", qov_code_table[code].name);
    }
    old_thing = code;
}
