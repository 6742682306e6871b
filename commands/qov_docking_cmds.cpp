// Handlers of the docking commands: the docking parameters (search kind,
// correlation, filters, orders, rotational and distance sampling, grids,
// probe radius, solutions kept), the score factors, the harmonic settings, starting a docking
// job, showing one solution and saving the results. Each handler learns its
// line and then acts on the records; none keeps state of its own.
#include <climits>
#include <cmath>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_handlers.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "commands/qov_result_files.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_docker.h"
#include "docking/qov_search.h"
#include "geometry/qov_geom.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_string.h"
#include "surfaces/qov_platonic.h"

// Gives the address of an entry in the shared molecule array without checking k. The callers here
// pass MOL_RECEPTOR, MOL_LIGAND or a loop index between the two, so a new caller must keep to that
// range as well.
static qov_molecule *slot(int k) { return &molecule[k]; }

// Both ends count as inside. NaN fails both comparisons and is therefore refused like a value out
// of range. On false the caller must return before it stores or logs anything, because the warning
// has already told the user that the command was ignored.
bool setting_in_range(int code, double v, double low, double high)
{
    if (v >= low && v <= high) return true;
    // Three separate buffers are needed because the three texts are all arguments of the same
    // qov_wrn call and must exist side by side.
    char value[STR_EXACT_MAX], from[STR_EXACT_MAX], to[STR_EXACT_MAX];
    qov_wrn("%s: %s is outside %s..%s - command ignored.\n", qov_command_name(code), str_exact_decimal(v, value),
            str_exact_decimal(low, from), str_exact_decimal(high, to));
    return false;
}

// The whole-number counterpart of setting_in_range, with both ends included. It refuses rather
// than clamps, unlike solutions_setting and samples_setting, which return a usable number whatever
// they are given.
bool count_in_range(int code, int n, int low, int high)
{
    if (n >= low && n <= high) return true;
    qov_wrn("%s: %d is outside %d..%d - command ignored.\n", qov_command_name(code), n, low, high);
    return false;
}

// The solutions kept per pair: below 1 counts as 1; above 50000 (the most the interface offers) is
// capped there with a warning that names the value.
int solutions_setting(int code, int n)
{
    if (n < 1) return 1;
    if (n <= QOV_SOLUTIONS_MAX) return n;
    qov_wrn("%s: %d is outside 1..%d - %d kept.\n", qov_command_name(code), n, QOV_SOLUTIONS_MAX, QOV_SOLUTIONS_MAX);
    return QOV_SOLUTIONS_MAX;
}

// Too large a request is capped with a warning. Anything else, zero and negative numbers included,
// goes to qov_allowed_samples, so the result can differ from n without a message from here.
// Callers must store and report the returned number, not the one typed.
int samples_setting(int code, int n)
{
    if (n <= QOV_SAMPLES_MAX) return qov_allowed_samples(n);
    qov_wrn("%s: %d is outside 12..%d - %d kept.\n", qov_command_name(code), n, QOV_SAMPLES_MAX, QOV_SAMPLES_MAX);
    return QOV_SAMPLES_MAX;
}

// ---- Jobs and solutions ------------------------------------------------------------------------

static void activate_docking(int, const qov_args *)
{
    // The command is logged before the checks below, so a request that is then turned down still
    // appears in the log.
    qov_write_cmd("activate_docking");
    if (!qov_job_partners_open("Docking")) return;
    qov_molecule *r = slot(MOL_RECEPTOR), *l = slot(MOL_LIGAND);
    // Kind 3 needs both molecules to be MODEL_SPAWNED; a single one that is not makes the job kind
    // 2. The kind also decides which record supplies the starting separation.
    const int kind = r->model_kind == MODEL_SPAWNED && l->model_kind == MODEL_SPAWNED ? 3 : 2;
    // The job starts from the pair as placed (no solution shown); refused, it changes nothing.
    ds.problem = kind;
    ds.r12 = kind == 3 ? ms.separation : gs.shown_separation;
    if (!qov_job_accepted(1)) return;
    // gs.search_kind is set after the job has been accepted, so a refusal leaves the kind of the
    // previous job in place there.
    gs.search_kind = kind;
    select_solution(-1);
    // The separation is read again because select_solution(-1) has run in between. For kind 2 it
    // now comes from gs.separation, not from the gs.shown_separation used for the acceptance
    // check.
    ds.r12 = gs.search_kind == 3 ? ms.separation : gs.separation;
    qov_view().post_redraw();  // the view shows no solution of the last job while this one runs
    // With the interface up and no macro running, the job is handed to the view to start.
    // Otherwise it is called directly, so this handler does not return, and a macro does not move
    // on, before qov_run_job does.
    if (qov_view().gui_enabled() && !qov_macro_running())
        qov_view().post_qov_job(1);
    else
        qov_run_job(1);
}

// Solution (or cluster) n of the last docking, 0 none (the Soln slider's first place): see
// qov_view_solution.
static void view_docking_solution(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "view_docking_solution", a->i[0]);
    qov_view_solution(false, a->i[0]);
}

// ---- Search kind, correlation and filters ------------------------------------------------------

static void search_mode(int, const qov_args *a)
{
    // The number is stored and logged as received. qov_search_mode_of then maps it to the mode
    // that selects the message: 0 is the rotational search, 1 translates the ligand, and any other
    // result is reported as orbiting.
    ds.mode = a->i[0];
    qov_write_cmd("%s %d", "docking_search_mode", ds.mode);
    const int mode = qov_search_mode_of(ds.mode);
    if (mode != 0) {
        qov_msg(mode == 1 ? "\nDocking by translating the ligand (3D+ search).\n"
                             : "\nDocking by orbiting the ligand about the receptor (4D+ search).\n");
        qov_msg("Ignoring Receptor search parameters.\n");
        qov_msg("The ligand can be \"wobbled\" by setting a small value for the Twist Angle Range.\n");
        qov_msg("If in doubt, don't do docking this way!\n\n");
    } else {
        qov_msg("\nDocking will be done by an optimal rotational search.\n\n");
    }
}

// Serves both DOCKING_ELECTROSTATICS and DOCKING_CORRELATION. Either command sets the same field
// and is logged under the word docking_correlation.
static void correlation(int, const qov_args *a)
{
    ds.correlation = a->i[0];
    qov_write_cmd("%s %d", "docking_correlation", ds.correlation);
    static const char *const texts[4] = {"Docking with shape only.\n", "Docking with electrostatics.\n",
                                         "Docking with old probe potentials.\n", "Docking with new probe potentials.\n"};
    // The value was stored unchecked, so it has to be tested before it indexes the four texts. A
    // value of 5, for example, is kept and logged but prints no message.
    if (ds.correlation >= 0 && ds.correlation <= 3) qov_msg("%s", texts[ds.correlation]);
}

// Stores the number unchecked. The messages single out 2 and 1, and any other value is announced
// as no filter.
static void radial_filter(int, const qov_args *a)
{
    ds.radial_filter = a->i[0];
    qov_write_cmd("%s %d", "docking_radial_filter", ds.radial_filter);
    if (ds.radial_filter == 2)
        qov_msg("Starlike filter: correlation near radial envelopes (aggressive acceleration).\n");
    else if (ds.radial_filter == 1)
        qov_msg("Re-entrant filter: correlation within radial envelopes (moderate acceleration).\n");
    else
        qov_msg("No radial filter: correlation everywhere (no filtering acceleration).\n");
}

static void threefold(int, const qov_args *a)
{
    // Any non-zero argument is stored as 1, while the log keeps the number as typed: 5 stores 1
    // and logs 5. save_range later tests this field to choose its writer.
    ds.threefold = a->i[0] ? 1 : 0;
    qov_write_cmd("%s %d", "threefold_hack", a->i[0]);
}

// The settings stored as received: refinement and the two orders. A scan order of 0 says that the
// sub-steps asked for are off with it.
static void plain_setting(int code, const qov_args *a)
{
    // The word and the field start out as those of the refinement command and are replaced for the
    // two orders. The store and the log line below then serve all three, so a further code bound
    // here without its own branch would overwrite ds.refine.
    const char *word = "docking_refine";
    int32_t *field = &ds.refine;
    if (code == DOCKING_MAIN_SCAN) {
        word = "docking_main_scan";
        field = &ds.scan_order;
    } else if (code == DOCKING_MAIN_SEARCH) {
        word = "docking_main_search";
        field = &ds.search_order;
    }
    *field = a->i[0];
    qov_write_cmd("%s %d", word, *field);
    // The sub-step setting itself is left as it is; the user is merely told that it has no effect
    // while the scan order is 0.
    if (code == DOCKING_MAIN_SCAN && ds.scan_order == 0 && ds.r12_substeps >= 1) qov_report_substeps_off();
}

// ---- Rotational sampling -------------------------------------------------------------------------

static void samples(int code, const qov_args *a)
{
    const bool receptor = code == DOCKING_RECEPTOR_SAMPLES;
    // From here on n is the adjusted count, so the field, the log and the message agree on the
    // number in force even when the user typed another.
    const int n = samples_setting(code, a->i[0]);
    if (receptor)
        ds.receptor_samples = n;
    else
        ds.ligand_samples = n;
    qov_write_cmd("%s %d", receptor ? "docking_receptor_samples" : "docking_ligand_samples", n);
    // platonic_angle returns radians, hence the conversion before the step is shown in degrees.
    qov_msg(receptor ? "Receptor samples: %d -> rotational steps of about %.1lf deg.\n"
                     : "Ligand samples: %d -> rotational steps of about %.1lf deg.\n",
            n, rad2deg(platonic_angle(n)));
}

static void twist_samples(int, const qov_args *a)
{
    // The accepted counts are 64, 128 and 256; anything else becomes 128 without a warning. The
    // steps shown are 360/64 = 5.6, 360/128 = 2.8 and 360/256 = 1.4 degrees.
    const int n = a->i[0] == 64 || a->i[0] == 128 || a->i[0] == 256 ? a->i[0] : 128;
    ds.twist_samples = n;
    qov_write_cmd("%s %d", "docking_alpha_samples", n);
    qov_msg("Twist increments: %d -> twist steps of %.1lf deg.\n", n, 360.0 / n);
}

// The three angle ranges arrive in whole degrees and are logged that way, but are stored in
// radians. Code that reads the fields must not convert them again. The number is not range-checked
// here.
static void range_angle(int code, const qov_args *a)
{
    const int degrees = a->i[0];
    if (code == RECEPTOR_RANGE_ANGLE) {
        qov_write_cmd("%s %d", "receptor_range_angle", degrees);
        ds.receptor_range = deg2rad(degrees);
    } else if (code == LIGAND_RANGE_ANGLE) {
        qov_write_cmd("%s %d", "ligand_range_angle", degrees);
        ds.ligand_range = deg2rad(degrees);
    } else {
        qov_write_cmd("%s %d", "twist_range_angle", degrees);
        // A full turn starts at 360. With 359 the search still counts as partial and is reported
        // as +/- 179.50 degrees.
        if (degrees > 359) {
            qov_msg("Full twist angle search: will use FFT.\n");
        } else {
            // The range is the total width, so half of it lies on either side: 30 is shown as +/-
            // 15.00. The absolute value keeps the message positive for a negative entry, whose
            // sign is still stored below.
            qov_msg("Twist angle search limited to +/- %.2f degrees from starting orientation.\n",
                    std::fabs(degrees / 2.0));
            qov_wrn("Partial twist angles searches cannot exploit the FFT.\n");
        }
        ds.twist_range = deg2rad(degrees);
    }
}

// ---- Distance sampling -----------------------------------------------------------------------------

// 2 t + 1 distances, t the half range over the step, both truncated toward
// zero. A step that is not positive, or a negative range, gives one distance
// without dividing (a run refuses such a step); a count that would not fit an
// int stops at the largest odd one that does.
static void make_steps(qov_dock_params *p)
{
    // Written as a negated comparison so that a NaN step is caught as well, since NaN > 0.0 is
    // false.
    if (!(p->r12_step > 0.0) || p->r12_range < 0) {
        p->r12_steps = 1;
        return;
    }
    // The range is a whole number, so halving it drops the remainder before the step is applied.
    // Range 15 with step 0.8 gives 15 / 2 = 7, then 7 / 0.8 = 8.75, cut to 8, and so 2 * 8 + 1 =
    // 17 distances.
    const double t = std::trunc((p->r12_range / 2) / p->r12_step);
    const double top = (INT_MAX - 1) / 2;
    // The limit is applied while the value is still a double, because converting one that is too
    // large to int is undefined. At the limit, 2 * top + 1 is exactly INT_MAX.
    p->r12_steps = 2 * static_cast<int>(t < top ? t : top) + 1;
}

static void r12_setting(int code, const qov_args *a)
{
    // Each test is tied to its code because the step arrives in a->d and the other two settings in
    // a->i. A refusal returns before anything is stored, logged or printed.
    if (code == DOCKING_R12_RANGE && !count_in_range(code, a->i[0], 0, QOV_R12_RANGE_MAX)) return;
    if (code == DOCKING_R12_STEP && !setting_in_range(code, a->d[0], QOV_R12_STEP_MIN, QOV_R12_STEP_MAX)) return;
    if (code == DOCKING_R12_SUBSTEPS && !count_in_range(code, a->i[0], 0, QOV_SUBSTEPS_MAX)) return;
    if (code == DOCKING_R12_RANGE) {
        ds.r12_range = a->i[0];
        qov_write_cmd("%s %d", "docking_r12_range", ds.r12_range);
        // r12_steps is derived from the range and the step, so it must be recomputed whenever
        // either changes. The sub-steps do not enter that count, and their branch leaves it alone.
        make_steps(&ds);
    } else if (code == DOCKING_R12_STEP) {
        ds.r12_step = a->d[0];
        qov_write_cmd("%s %f", "docking_r12_step", ds.r12_step);
        make_steps(&ds);
    } else {
        ds.r12_substeps = a->i[0];
        qov_write_cmd("%s %d", "docking_r12_substeps", ds.r12_substeps);
    }
    print_info_docking();
}

// ---- Grids and probe radius -----------------------------------------------------------------------

static void drop_coefficients(void)
{
    // The loop relies on MOL_RECEPTOR and MOL_LIGAND being neighbouring indices, as do the other
    // loops over the pair in these handlers.
    for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++) {
        delete_molecule_gto(slot(k), -1);
        delete_molecule_eto(slot(k), -1);
    }
}

static void grid_size(int code, const qov_args *a)
{
    const double v = a->d[0];
    const bool potential = code == POTENTIAL_GRID_SIZE;
    // The potential grid only weighs the energies read with a molecule (0: none).
    if (!setting_in_range(code, v, potential ? 0.0 : QOV_GRID_MIN, QOV_GRID_MAX)) return;
    double *field = potential ? &ds.potential_grid : &ds.grid_size;
    const double other = potential ? ss.potential_grid : ss.grid_size;
    // A difference from either record is enough to drop the coefficients. With 0.6 in ds and 0.8
    // in ss, entering 0.6 still drops them although ds does not change. When both already hold the
    // value, the coefficients are kept and the command is just logged.
    if (v != *field || v != other) {
        drop_coefficients();
        *field = v;
    }
    qov_write_cmd("%s %.4lf", potential ? "potential_grid_size" : "docking_grid_size", *field);
}

static void probe_size(int code, const qov_args *a)
{
    const double radius = a->d[0];
    if (!setting_in_range(code, radius, 0.0, 10.0)) return;
    qov_write_cmd("%s %.4lf", "probe_size", radius);
    for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++) {
        qov_molecule *m = slot(k);
        // The two molecules may hold different radii, so each is compared on its own. Repeating
        // the current radius costs nothing, while a new one discards what was built with the old:
        // projection, surface, normals and coefficients.
        if (radius == m->probe_radius) continue;
        m->probe_radius = radius;
        delete_molecule_projection(m);
        delete_molecule_ylm(m);
        delete_molecule_surface(m);
        delete_molecule_normals(m);
        delete_molecule_gto(m, -1);
        delete_molecule_eto(m, -1);
        qov_view().post_redraw();
    }
}

// ---- Score factors ---------------------------------------------------------------------------

static void score_factor(int code, const qov_args *a)
{
    const double v = a->d[0];
    // Factors may be negative; the permitted range is symmetric about zero. The check comes first
    // so that a refused value reaches neither the log nor the anlm_cross calls.
    if (!setting_in_range(code, v, -QOV_FACTOR_MAX, QOV_FACTOR_MAX)) return;
    switch (code) {
    case FACTOR_Q:
        qov_write_cmd("%s %.2lf", "factor_q", v);
        anlm_cross_q(v);
        break;
    case FACTOR_P:
        qov_write_cmd("%s %.2lf", "factor_p", v);
        anlm_cross_p(v);
        break;
    case FACTOR_G:
        qov_write_cmd("%s %.2lf", "factor_g", v);
        anlm_cross_g(v);
        break;
    case FACTOR_E:
        qov_write_cmd("%s %.2lf", "factor_e", v);
        anlm_cross_e(v);
        break;
    // FACTOR_F arrives here, being the one remaining code bound to this handler. A new factor
    // needs its own case, or it would be applied as factor F.
    default:
        qov_write_cmd("%s %.2lf", "factor_f", v);
        anlm_cross_f(v);
        break;
    }
}

static void max_solutions(int code, const qov_args *a)
{
    // The adjusted number is what gets logged and stored: 0 becomes 1, and a request above the
    // maximum becomes the maximum.
    const int n = solutions_setting(code, a->i[0]);
    qov_write_cmd("%s %d", "max_docking_solutions", n);
    ds.max_solutions = n;
}

// ---- Harmonic settings -------------------------------------------------------------------------------

// The expansion orders the coefficient tables hold.
enum { HARMONIC_ORDER_MAX = 32 };

// The order of the harmonic shapes and envelopes (0..32) and the degree of the test shape, within
// -order..order; a bad pair changes nothing.
static void harmonic_order(int code, const qov_args *a)
{
    if (!count_in_range(code, a->i[0], 0, HARMONIC_ORDER_MAX)) return;
    // The order must be validated first because it forms the bounds of this test. Order 5 admits
    // -5 to 5, and order 0 admits 0 alone.
    if (!count_in_range(code, a->i[1], -a->i[0], a->i[0])) return;
    ys.order = a->i[0];
    ys.second_index = a->i[1];
    // The order is held in several records, and this assignment keeps them equal; changing one by
    // itself would let them disagree.
    gs.harmonic_order = ds.envelope_order = ss.envelope_order = ys.order;
    qov_write_cmd("%s %d %d", "harmonic_order", ys.order, ys.second_index);
    delete_molecule_normals(slot(MOL_RECEPTOR));
    remove_test_lists();  // the harmonic test shapes are drawn at this order
    if (ys.display) {
        delete_molecule_surface(slot(MOL_RECEPTOR));
        delete_molecule_surface(slot(MOL_LIGAND));
    }
    qov_view().post_redraw();
}

// Which angle is 1, 2 or 3 (the Euler angles alpha, beta, gamma); the degrees are taken as given.
static void harmonic_angle(int code, const qov_args *a)
{
    const int which = a->i[0], degrees = a->i[1];
    if (!count_in_range(code, which, 1, 3)) return;
    qov_write_cmd("%s %d %d", "harmonic_angle", which, degrees);
    if (which == 1) ys.angle_1 = deg2rad(degrees);
    if (which == 2) ys.angle_2 = deg2rad(degrees);
    if (which == 3) ys.angle_3 = deg2rad(degrees);
    // The complete set of angles is copied to both molecules, not just the one that changed, so
    // they stay in step with ys whether or not a molecule is open.
    for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++) {
        slot(k)->harmonic_angles[0] = ys.angle_1;
        slot(k)->harmonic_angles[1] = ys.angle_2;
        slot(k)->harmonic_angles[2] = ys.angle_3;
    }
    remove_test_lists();  // the harmonic test shapes turn by these angles
    if (ys.display) qov_view().post_redraw();
    // An open molecule also needs its display lists removed, since they were made with the
    // previous angles.
    if (slot(MOL_RECEPTOR)->open || slot(MOL_LIGAND)->open) {
        remove_molecule_lists(-1);
        qov_view().post_redraw();
    }
}

static void solid_order(int code, const qov_args *a)
{
    if (!count_in_range(code, a->i[0], 1, HARMONIC_ORDER_MAX)) return;
    gs.solid_order = a->i[0];
    qov_write_cmd("%s %d", "solid_order", gs.solid_order);
    for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++) {
        // A negative mesh_scope covers both molecules; otherwise just the molecule with that index
        // is refreshed. The new order is stored either way.
        if (gs.mesh_scope >= 0 && gs.mesh_scope != k) continue;
        qov_molecule *m = slot(k);
        const qov_solid_surface &s = m->display_surface;
        // Surfaces of other kinds, and those already at this order, are kept. Note that s refers
        // to the surface inside m, so its fields have to be read before delete_msurf runs.
        if ((s.kind == 1 || s.kind == 2) && s.order != gs.solid_order) {
            delete_molecule_mesh(m);
            delete_msurf(&m->display_surface);
            qov_view().post_redraw();
        }
    }
}

// ---- Result files --------------------------------------------------------------------------------------

static void save_results(int code, const qov_args *a)
{
    const char *name = a->s[0];
    const char *word = code == SAVE_SUMMARY   ? "save_summary"
                       : code == SAVE_DOCKING ? "save_docking"
                       : code == SAVE_MATRIX  ? "save_matrix"
                                              : "save_transform";
    // The log line precedes the name check, so a name that does not fit is logged although no file
    // is saved.
    qov_write_cmd("%s %s", word, name);
    if (!handler_name_fits(name)) return;
    if (code == SAVE_SUMMARY)
        save_solutions(name);
    else
        save_matrix(name, code == SAVE_TRANSFORM ? 0 : 1);
}

static void save_range(int, const qov_args *a)
{
    qov_write_cmd("%s %d %d %s %s %s", "save_range", a->i[0], a->i[1], a->s[0], a->s[1], a->s[2]);
    // The single form is used when unify_models is set and the threefold setting is off. Turning
    // threefold on therefore selects the multi form even for unified models.
    if (gs.unify_models && ds.threefold == 0)
        save_range_single(a->i[0], a->i[1], a->s[0], a->s[1], a->s[2]);
    else
        save_range_multi(a->i[0], a->i[1], a->s[0], a->s[1], a->s[2]);
}

// Fills the dispatch table, which must be large enough to be indexed by the highest code used
// here. Where codes share a handler, the handler tells them apart by its code argument, often with
// a final else or default, so binding another code means checking those branches too.
void qov_docking_handlers(qov_handler *table)
{
    // The molecules are allocated before any handler is entered in the table, because the handlers
    // reach into the molecule array through slot without testing that it exists.
    qov_allocate_molecules();
    table[ACTIVATE_DOCKING] = activate_docking;
    table[VIEW_DOCKING_SOLUTION] = view_docking_solution;
    table[DOCKING_SEARCH_MODE] = search_mode;
    table[DOCKING_ELECTROSTATICS] = correlation;
    table[DOCKING_CORRELATION] = correlation;
    table[DOCKING_RADIAL_FILTER] = radial_filter;
    table[THREEFOLD_HACK] = threefold;
    table[DOCKING_REFINE] = plain_setting;
    table[DOCKING_MAIN_SCAN] = plain_setting;
    table[DOCKING_MAIN_SEARCH] = plain_setting;
    table[DOCKING_RECEPTOR_SAMPLES] = samples;
    table[DOCKING_LIGAND_SAMPLES] = samples;
    table[DOCKING_ALPHA_SAMPLES] = twist_samples;
    table[RECEPTOR_RANGE_ANGLE] = range_angle;
    table[LIGAND_RANGE_ANGLE] = range_angle;
    table[TWIST_RANGE_ANGLE] = range_angle;
    table[DOCKING_R12_RANGE] = r12_setting;
    table[DOCKING_R12_STEP] = r12_setting;
    table[DOCKING_R12_SUBSTEPS] = r12_setting;
    table[DOCKING_GRID_SIZE] = grid_size;
    table[POTENTIAL_GRID_SIZE] = grid_size;
    table[PROBE_SIZE] = probe_size;
    table[FACTOR_Q] = score_factor;
    table[FACTOR_P] = score_factor;
    table[FACTOR_G] = score_factor;
    table[FACTOR_E] = score_factor;
    table[FACTOR_F] = score_factor;
    table[MAX_DOCKING_SOLUTIONS] = max_solutions;
    table[HARMONIC_ORDER] = harmonic_order;
    table[HARMONIC_ANGLE] = harmonic_angle;
    table[SOLID_ORDER] = solid_order;
    table[SAVE_SUMMARY] = save_results;
    table[SAVE_DOCKING] = save_results;
    table[SAVE_MATRIX] = save_results;
    table[SAVE_TRANSFORM] = save_results;
    table[SAVE_RANGE] = save_range;
}
