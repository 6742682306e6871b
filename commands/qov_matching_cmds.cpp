// Handlers of the matching commands: the matching parameters (search mode, electrostatics,
// orders, rotational and distance sampling, grid spacing, solutions kept), starting a matching
// job and showing one of its solutions. Each handler learns its line and then acts on `ss`.
#include <climits>
#include <cmath>

#include "commands/qov_cmd.h"
#include "commands/qov_handlers.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_search.h"
#include "geometry/qov_geom.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "surfaces/qov_platonic.h"

static void activate_matching(int, const qov_args *)
{
    qov_write_cmd("activate_matching");
    if (!qov_job_partners_open("Matching")) return;
    ss.r12 = 0.0;
    if (!qov_job_accepted(2)) return;  // refused, it changes nothing
    select_solution(-1);
    gs.search_kind = ss.problem;
    qov_view().post_redraw();  // the view shows no solution of the last job while this one runs
    if (qov_view().gui_enabled() && !qov_macro_running())
        qov_view().post_qov_job(2);
    else
        qov_run_job(2);
}

// Solution (or cluster) n of the last matching, 0 none (the Soln slider's first place): see
// qov_view_solution.
static void view_matching_solution(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "view_matching_solution", a->i[0]);
    qov_view_solution(true, a->i[0]);
}

static void search_mode(int code, const qov_args *a)
{
    // 0 to 3 choose what is matched, 4 is the one-pose test; other values name no search.
    if (!count_in_range(code, a->i[0], 0, 4)) return;
    ss.mode = a->i[0];
    ss.correlation = ss.mode == 2 || ss.mode == 3 ? 1 : 0;
    qov_write_cmd("%s %d", "matching_search_mode", ss.mode);
}

static void electrostatics(int, const qov_args *a)
{
    ss.correlation = a->i[0];
    qov_write_cmd("%s %d", "matching_electrostatics", ss.correlation);
    qov_msg(ss.correlation > 0 ? "Matching with electrostatics.\n" : "Matching without electrostatics.\n");
}

static void order(int code, const qov_args *a)
{
    const bool scan = code == MATCHING_MAIN_SCAN;
    int32_t &field = scan ? ss.scan_order : ss.search_order;
    field = a->i[0];
    qov_write_cmd("%s %d", scan ? "matching_main_scan" : "matching_main_search", field);
}

static void samples(int code, const qov_args *a)
{
    const bool receptor = code == MATCHING_RECEPTOR_SAMPLES;
    const int n = samples_setting(code, a->i[0]);
    (receptor ? ss.receptor_samples : ss.ligand_samples) = n;
    qov_write_cmd("%s %d", receptor ? "matching_receptor_samples" : "matching_ligand_samples", n);
    qov_msg(receptor ? "Receptor samples: %d -> rotational steps of about %.1lf deg.\n"
                     : "Ligand samples: %d -> rotational steps of about %.1lf deg.\n",
            n, rad2deg(platonic_angle(n)));
}

static void twist_samples(int, const qov_args *a)
{
    ss.twist_samples = a->i[0];
    qov_write_cmd("%s %d", "match_alpha_samples", ss.twist_samples);
    qov_msg("Twist increments: %d -> twist steps of %.1lf deg.\n", ss.twist_samples,
            ss.twist_samples != 0 ? 360.0 / ss.twist_samples : 0.0);
}

// 2 t + 1 distances, t the half range over the step, both truncated toward zero; one distance
// when the step is not positive or the range is negative (a run refuses such a step).
static void matching_steps(void)
{
    if (!(ss.r12_step > 0.0) || ss.r12_range < 0) {
        ss.r12_steps = 1;
        return;
    }
    const double t = std::trunc((ss.r12_range / 2) / ss.r12_step);
    const double top = (INT_MAX - 1) / 2;
    ss.r12_steps = 2 * static_cast<int>(t < top ? t : top) + 1;
}

static void r12_setting(int code, const qov_args *a)
{
    if (code == MATCHING_R12_RANGE && !count_in_range(code, a->i[0], 0, QOV_R12_RANGE_MAX)) return;
    if (code == MATCHING_R12_STEP && !setting_in_range(code, a->d[0], QOV_R12_STEP_MIN, QOV_R12_STEP_MAX)) return;
    if (code == MATCHING_R12_RANGE) {
        ss.r12_range = a->i[0];
        qov_write_cmd("%s %d", "matching_r12_range", ss.r12_range);
    } else {
        ss.r12_step = a->d[0];
        qov_write_cmd("%s %f", "matching_r12_step", ss.r12_step);
    }
    matching_steps();
    print_info_matching();
}

static void grid_size(int, const qov_args *a)
{
    const double v = a->d[0];
    if (!setting_in_range(MATCHING_GRID_SIZE, v, QOV_GRID_MIN, QOV_GRID_MAX)) return;
    if (v != ss.grid_size || v != ds.grid_size) {
        for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++) {
            delete_molecule_gto(&molecule[k], -1);
            delete_molecule_eto(&molecule[k], -1);
        }
        ss.grid_size = v;
    }
    qov_write_cmd("%s %.4lf", "matching_grid_size", ss.grid_size);
}

static void max_solutions(int code, const qov_args *a)
{
    const int n = solutions_setting(code, a->i[0]);
    qov_write_cmd("%s %d", "max_matching_solutions", n);
    ss.max_solutions = n;
}

void qov_matching_handlers(qov_handler *table)
{
    table[ACTIVATE_MATCHING] = activate_matching;
    table[VIEW_MATCHING_SOLUTION] = view_matching_solution;
    table[MATCHING_SEARCH_MODE] = search_mode;
    table[MATCHING_ELECTROSTATICS] = electrostatics;
    table[MATCHING_MAIN_SCAN] = order;
    table[MATCHING_MAIN_SEARCH] = order;
    table[MATCHING_RECEPTOR_SAMPLES] = samples;
    table[MATCHING_LIGAND_SAMPLES] = samples;
    table[MATCHING_ALPHA_SAMPLES] = twist_samples;
    table[MATCHING_R12_RANGE] = r12_setting;
    table[MATCHING_R12_STEP] = r12_setting;
    table[MATCHING_GRID_SIZE] = grid_size;
    table[MAX_MATCHING_SOLUTIONS] = max_solutions;
}
