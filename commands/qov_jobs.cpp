// Jobs, clustering and the solution table. Owns the four text buffers of the
// shown solution and the status line; the solutions themselves live in
// `docking`, the selection in gs.
#include "commands/qov_jobs.h"

#include <cstdio>
#include <string>

#include "commands/qov_info.h"
#include "commands/qov_scene.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_cluster.h"
#include "docking/qov_dock_run.h"
#include "docking/qov_matcher.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rotlib.h"
#include "surfaces/qov_hbonds.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"

// The texts hold at most 119 and 79 characters as numbers usually go; they
// are wider so that huge numbers never cut a line.
enum { TEXT_ROOM = 400 };

// The first three buffers are rewritten together by format_solution, so print_solution and the two
// text getters give the state at its last run. The getters hand out pointers into these buffers: a
// caller that keeps one sees the text change with the next selection.
static char long_solution_text[TEXT_ROOM];
static char short_solution_text1[TEXT_ROOM];
static char short_solution_text2[TEXT_ROOM];
static char frame_rate_text[TEXT_ROOM];
// Scratch for qov_solution_row: each call overwrites the row of the one before, so a caller that
// needs it longer must copy it, as format_solution does.
static char row_text[TEXT_ROOM];

// Columns: cluster, solution, receptor:ligand model, Etotal, Eshape, Eforce, Vshape, Vclash,
// bumps, RMS. Two calls pass arguments to this format, in qov_solution_row and format_solution.
// Changing a field means changing both of them and the heading in print_solutions. The newline is
// part of the row.
static const char *const row_format = "%4d %4d %3.3d:%3.3d%8.1lf%8.1lf%8.1lf%8.1lf%7.1lf %3d%7.2f\n";

static bool have_molecules(void) { return molecule != nullptr; }

// ---- Jobs ---------------------------------------------------------------------------------

static void run_docker(const qov_dock_params *params)
{
    // Without a molecule table the docker gets null for both partners; indexing the null table
    // here would be undefined.
    qov_molecule *r = have_molecules() ? &molecule[MOL_RECEPTOR] : nullptr;
    qov_molecule *l = have_molecules() ? &molecule[MOL_LIGAND] : nullptr;
    qov_docker(params, &docking, r, l);
}

// Matching mode 1 is a docking run driven by the matching settings, so the docker judges ss there,
// and the matcher judges the other four modes. The mode split must stay in step with the switch in
// run_job. A kind other than 1 or 2 gives 0 without a message.
int qov_job_accepted(int kind)
{
    if (kind == 1) return qov_docker_accepts(&ds);
    if (kind != 2) return 0;
    switch (ss.mode) {
    case 1:
        return qov_docker_accepts(&ss);
    case 0:
    case 2:
    case 3:
    case 4:
        return qov_matcher_accepts(&ss);
    default:
        qov_err("Matching search mode %d is not one of 0..4: nothing is matched.\n", ss.mode);
        return 0;
    }
}

// Checks the settings, runs the engine that the kind and mode call for, then clusters and shows
// the new solutions through apply_clustering. It runs inside the guard of qov_run_job and should
// be reached only that way.
static void run_job(int kind)
{
    // A refused job leaves the results of the last one as they are.
    if (!qov_job_accepted(kind)) return;
    if (kind == 1) {
        run_docker(&ds);
        apply_clustering(1);
        return;
    }
    if (kind != 2) return;
    switch (ss.mode) {
    case 0:
    case 2:
    case 3:
        // When the matcher returns 0 the function leaves before the clustering, so the order, the
        // selection and the log are not touched from here.
        if (!have_molecules() || !qov_matcher(&ss, &docking, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND]))
            return;
        break;
    case 1:
        // The docker reports nothing back through run_docker; a run that leaves no solutions is
        // caught by the count test at the top of apply_clustering.
        run_docker(&ss);
        break;
    case 4:
        if (!have_molecules() || !qov_matcher_test(&ss, &docking, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND]))
            return;
        break;
    default:
        qov_err("Matching search mode %d is not one of 0..4: nothing is matched.\n", ss.mode);
        return;
    }
    apply_clustering(1);
}

// Posted jobs of the interface come here without the dispatcher: the same boundary holds.
void qov_run_job(int kind) { qov_guard_job([&] { run_job(kind); }); }

int qov_job_partners_open(const char *job)
{
    const bool receptor = have_molecules() && molecule[MOL_RECEPTOR].open;
    const bool ligand = have_molecules() && molecule[MOL_LIGAND].open;
    if (receptor && ligand) return 1;
    // At least one partner is closed by now, so an open receptor means that the ligand is the
    // missing one, and the reverse.
    const char *missing = receptor ? "the Ligand is not" : ligand ? "the Receptor is not" : "neither is";
    qov_err("%s needs both a Receptor and a Ligand to be open: %s.\n", job, missing);
    return 0;
}

int qov_allowed_samples(int n)
{
    // Only exact matches pass and nothing is rounded to the nearest entry: 100 gives 80, not 92.
    static const int allowed[] = {12, 20, 32, 42, 60, 80, 92, 162, 180, 252, 320, 362, 492, 500, 642, 720, 980, 1280};
    for (int a : allowed)
        if (n == a) return n;
    return 80;
}

// ---- Clustering and order -------------------------------------------------------------------

int qov_cluster_view(void) { return cs.sort_mode == 1 && cs.cluster_mode == 1 ? 1 : 0; }

// Clusters if asked, rebuilds the display order, then selects entry 0. The order has to be
// finished first, because select_solution looks its number up in it. With a zero flag the cluster
// numbers stay and only the order, the selection and the slider limit are renewed, for instance
// after a change of sort mode.
void apply_clustering(int recluster)
{
    const int n = docking.n_solutions;
    // This return comes before the busy cursor is switched on, so each switch on is matched by the
    // switch off at the end.
    if (n < 1 || !docking.order || !docking.cluster) return;
    qov_view().gui_busy_cursor(1);
    const int remembered = gs.current_soln_index;
    if (recluster) {
        // Clustering needs the molecules; without them the existing cluster numbers are kept and
        // sorted as they are.
        if (have_molecules())
            qov_cluster(&docking, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], cs.window, cs.bumps_limit,
                        cs.rms_threshold);
        qov_sortl(docking.cluster, n, docking.order);
    }
    // The sort mode has the last word on the order: non-zero lists the solutions by cluster
    // number, zero puts solution p at position p, replacing the order sorted above.
    if (cs.sort_mode)
        qov_sortl(docking.cluster, n, docking.order);
    else
        for (int p = 0; p < n; p++) docking.order[p] = p;
    select_solution(0);
    // The limit counts what the slider steps through: clusters in cluster view, solutions
    // otherwise.
    qov_view().post_docking_max(qov_cluster_view() ? docking.n_clusters : docking.n_solutions);
    if (recluster) print_solutions();
    // The single solution is logged only when its index differs from the one shown on entry, so
    // rebuilding the order without changing the choice adds no line.
    if (gs.current_soln_index != remembered) print_solution();
    qov_view().gui_busy_cursor(0);
}

int qov_solution_at(int p)
{
    const int n = docking.n_solutions;
    if (p < 0 || n < 1 || !docking.order || !docking.cluster) return -1;
    if (!qov_cluster_view()) return p < n ? docking.order[p] : -1;
    if (p >= docking.n_clusters) return -1;
    // Takes the first member met in display order. With cluster numbers {1,2,1,2,0} and order
    // {4,0,2,1,3}, p = 1 passes over solution 4 (cluster 0) and returns solution 0.
    for (int q = 0; q < n; q++) {
        int s = docking.order[q];
        if (s >= 0 && s < n && docking.cluster[s] == p) return s;
    }
    return -1;
}

// ---- The shown solution --------------------------------------------------------------------

// Marks the model the slot shows and returns it.
static int show_models(qov_molecule *mol, bool receptor, const qov_soln *s)
{
    int m;
    const bool entries = mol->open && mol->models;
    // Model entries count from 1. mark(0) shows all of them, any other number only that one; a
    // closed slot or one without a model table is left alone.
    auto mark = [&](int only) {
        if (!entries) return;
        for (int k = 1; k <= mol->n_models; k++) mol->models[k].shown = (only == 0 || k == only) ? 1 : 0;
    };
    if (s) {
        // A solution's model 0, or one outside the slot's model table, falls back to model 1, so a
        // solution always shows a single model.
        m = receptor ? s->receptor_model : s->ligand_model;
        if (m == 0 || (entries && (m < 0 || m > mol->n_models))) m = 1;
        mark(m);
    } else if (receptor && mol->model_kind == MODEL_SPAWNED) {
        m = 1;
        mark(1);
    } else {
        // With no solution the slot's own choice counts; a number outside the table becomes 0,
        // which shows every model.
        m = mol->shown_model;
        if (entries && (m < 0 || m > mol->n_models)) m = 0;
        mark(m);
    }
    // The lists were built for the old model and are dropped before current_model is overwritten,
    // since afterwards the change could no longer be detected.
    if (m != mol->current_model) {
        delete_molecule_surface(mol);
        delete_molecule_atoms(mol);
        delete_molecule_dots(mol);
    }
    mol->current_model = m;
    return m;
}

void select_solution(int n)
{
    // Everything starts as "none", so an n out of range, a missing table or a bad order entry all
    // end with both selection fields at -1.
    int s = -1;
    gs.current_solution = -1;
    gs.current_soln_index = -1;
    if (qov_cluster_view()) {
        if (n >= 0 && n < docking.n_clusters && docking.n_solutions > 0) s = qov_solution_at(n);
    } else if (n >= 0 && n < docking.n_solutions && docking.order) {
        s = docking.order[n];
    }
    if (s < 0 || s >= docking.n_solutions || !docking.soln) s = -1;
    if (s >= 0) {
        // The two fields differ: current_solution is the number asked for (cluster or display
        // position), current_soln_index the entry in docking.soln. With order {4,0,2,1,3} outside
        // cluster view, n = 0 stores 0 and 4.
        gs.current_solution = n;
        gs.current_soln_index = s;
    }
    const qov_soln *shown = s >= 0 ? &docking.soln[s] : nullptr;

    if (have_molecules()) {
        show_models(&molecule[MOL_RECEPTOR], true, shown);
        show_models(&molecule[MOL_LIGAND], false, shown);
    }

    // Only the slider of the last job's kind follows the selection; the other is sent -1. Kind 3
    // shares the docking slider with kind 2, and any other kind clears both.
    if (gs.search_kind == 1) {
        qov_view().post_matching_solution(gs.current_solution);
        qov_view().post_docking_solution(-1);
    } else if (gs.search_kind == 2 || gs.search_kind == 3) {
        qov_view().post_matching_solution(-1);
        qov_view().post_docking_solution(gs.current_solution);
    } else {
        qov_view().post_matching_solution(-1);
        qov_view().post_docking_solution(-1);
    }

    if (have_molecules())
        for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++)
            if (molecule[k].surface_follows_solution) delete_molecule_surface(&molecule[k]);

    // Kinds 1 and 2 take the separation from the solution. With no solution, or with kind 3, the
    // pair stays at shown_separation.
    double d = gs.shown_separation;
    if (shown && (gs.search_kind == 1 || gs.search_kind == 2)) d = shown->r12;
    gs.separation = d;
    qov_set_scene_distance(d);
    qov_view().post_distance_value(gs.separation);

    // This also runs with s = -1, so the side chains follow a cleared selection too. The atom
    // lists are dropped only where the call reports a non-zero result.
    if (have_molecules())
        for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++)
            if (molecule[k].open && qov_install_rotamers(&docking, &molecule[k], s)) delete_molecule_atoms(&molecule[k]);

    // The bonds are refreshed before the text is formatted, because format_solution writes their
    // count into the first short text.
    refresh_hbonds();
    format_solution();
}

// ---- Viewing a solution by number ---------------------------------------------------------------

void qov_view_solution(bool matching, int n)
{
    const char *const name = matching ? "VIEW_MATCHING_SOLUTION" : "VIEW_DOCKING_SOLUTION";
    const char *const job = matching ? "matching" : "docking";
    void (*const post)(int) = matching ? qov_view().post_matching_solution : qov_view().post_docking_solution;
    const bool last_matched = gs.search_kind == 1, last_docked = gs.search_kind == 2 || gs.search_kind == 3;
    if ((matching ? !last_matched : !last_docked) || docking.n_solutions < 1) {
        // The longer message, which names the other command, is given only if the last job was of
        // the other kind and left solutions.
        if ((matching ? last_docked : last_matched) && docking.n_solutions > 0)
            qov_err("%s: there are no %s solutions to show (the last job was a %s: %s shows its solutions).\n", name,
                    job, matching ? "docking" : "matching",
                    matching ? "view_docking_solution" : "view_matching_solution");
        else
            qov_err("%s: there are no %s solutions to show.\n", name, job);
        post(-1);
        return;
    }
    const bool clusters = qov_cluster_view() != 0;
    const int held = clusters ? docking.n_clusters : docking.n_solutions;
    // n counts from 1 and 0 is allowed as "none". With 12 results held, 12 becomes k = 11, the
    // last one, and 13 is refused; 0 becomes k = -1, which select_solution treats as no selection.
    if (n < 0 || n > held) {
        qov_wrn("%s: there is no %s %d (the results hold 1..%d) - command ignored.\n", name,
                clusters ? "cluster" : "solution", n, held);
        post(gs.current_solution);  // a slider moved past the results goes back to the one shown
        return;
    }
    const int k = n - 1;
    if (k == gs.current_solution) {
        post(-1);
        return;
    }
    clear_mol_transformations(-1);
    select_solution(k);
    // select_solution has just formatted the long text, so print_solution logs the new choice.
    if (k >= 0)
        print_solution();
    else
        qov_msg("No %s solution shown: the pair as placed.\n", job);
    qov_view().post_redraw();
}

// ---- Texts ------------------------------------------------------------------------------------

int qov_solution_model_id(int slot, int m)
{
    if (!have_molecules()) return 0;
    return qov_model_id(&molecule[slot], m == 0 ? 1 : m);
}

const char *qov_solution_row(int s)
{
    // Emptied first, so an index out of range yields an empty row, not the previous one.
    row_text[0] = 0;
    if (s < 0 || s >= docking.n_solutions || !docking.soln) return row_text;
    const qov_soln &x = docking.soln[s];
    // Clusters and solutions are printed from 1; cluster 0 in the table means that no cluster
    // numbers exist.
    const int c = docking.cluster ? docking.cluster[s] + 1 : 0;
    const double et = x.e_total, es = x.e_shape;
    // Eforce is not read from the solution but is the rest of the total: Etotal -350.0 with Eshape
    // -300.0 prints -50.0.
    std::snprintf(row_text, sizeof row_text, row_format, c, s + 1, qov_solution_model_id(MOL_RECEPTOR, x.receptor_model),
                  qov_solution_model_id(MOL_LIGAND, x.ligand_model), et, es, et - es, static_cast<double>(x.v_shape),
                  static_cast<double>(x.v_clash), x.bumps, static_cast<double>(x.rms));
    return row_text;
}

// Appends to a text buffer, never past its end.
static void append(char *text, const std::string &more)
{
    // The joined text is built apart from the buffer, since snprintf must not read from the buffer
    // it writes to. Text beyond TEXT_ROOM - 1 characters is cut.
    std::string joined = std::string(text) + more;
    std::snprintf(text, TEXT_ROOM, "%s", joined.c_str());
}

// Writes the long and both short texts for the selected solution or, without one, for the pair as
// placed. It reads the selection, models and bonds as they stand, so it has to run after they are
// updated.
void format_solution(void)
{
    const int s = gs.current_soln_index;
    if (s >= 0 && s < docking.n_solutions && docking.soln) {
        const qov_soln &x = docking.soln[s];
        std::snprintf(long_solution_text, sizeof long_solution_text, "%s", qov_solution_row(s));
        const int c = docking.cluster ? docking.cluster[s] + 1 : 0;
        const double et = x.e_total, es = x.e_shape;
        const int rec = qov_solution_model_id(MOL_RECEPTOR, x.receptor_model);
        const int lig = qov_solution_model_id(MOL_LIGAND, x.ligand_model);
        // The interface bonds of the pose, counted when the complex slot shows them.
        const int h = have_molecules() && molecule[MOL_COMPLEX].show_hbonds ? qov_num_hbonds(2) : -1;
        std::snprintf(short_solution_text1, sizeof short_solution_text1,
                      "Cluster: %d Solution: %d Models: %d:%d H-Bonds: %d Bumps: %d RMS: %.2f", c, s + 1, rec, lig, h,
                      x.bumps, static_cast<double>(x.rms));
        std::snprintf(short_solution_text2, sizeof short_solution_text2,
                      "Etotal: %.2lf Eshape: %.2lf Eforce: %.2lf Vshape: %.2lf Vclash: %.2lf", et, es, et - es,
                      static_cast<double>(x.v_shape), static_cast<double>(x.v_clash));
        return;
    }
    // Without a solution the row keeps its layout with zeros, except that the separation stands in
    // the Vclash column and no_solution_rms in the RMS column.
    std::snprintf(long_solution_text, sizeof long_solution_text, row_format, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0,
                  gs.shown_separation, 0, static_cast<double>(gs.no_solution_rms));
    short_solution_text1[0] = 0;
    short_solution_text2[0] = 0;
    if (!have_molecules()) return;
    const qov_molecule *r = &molecule[MOL_RECEPTOR], *l = &molecule[MOL_LIGAND];
    // The first short text then names the model of each open molecule, while the second stays
    // empty.
    if (r->open) append(short_solution_text1, std::string("Receptor: ") + qov_model_name(r, r->shown_model) + " ");
    if (l->open) append(short_solution_text1, std::string("  Ligand: ") + qov_model_name(l, l->shown_model));
}

void print_solution(void) { qov_msg("%s", long_solution_text); }

const char *get_solution_text1(void) { return short_solution_text1; }
const char *get_solution_text2(void) { return short_solution_text2; }

const char *get_frame_rate_text(void)
{
    // Display mode 2 gets a line of key hints, with the stereo key only where stereo is available;
    // the other modes get the frame rate. The text is made afresh on each call.
    if (gs.display_mode == 2)
        std::snprintf(frame_rate_text, sizeof frame_rate_text, "ESC=Exit, F=Full-Screen (G=GUI)%s, P=Projection, B=Background.",
                      qov_view().gui_have_stereo() ? ", S=Stereo" : "");
    else
        std::snprintf(frame_rate_text, sizeof frame_rate_text, "Frame Rate: %.0lf/s", qov_view().gui_frame_rate());
    return frame_rate_text;
}

// ---- Tables in the log -----------------------------------------------------------------------

void print_solutions(void)
{
    const int n = docking.n_solutions;
    if (n < 1 || !docking.order) return;
    static const char *const rule = "---- ---- ------- ------- ------- ------- ------- ------  --- -----\n";
    // Buffering is switched on after the early return and off at the single exit; a return added
    // in between would leave it on.
    qov_logger_buffer(1);
    qov_msg("%s", rule);
    qov_msg("Clst Soln  Models  Etotal  Eshape  Eforce  Vshape Vclash  Bmp  RMS\n");
    qov_msg("%s", rule);
    for (int p = 0; p < n; p++) qov_msg("%s", qov_solution_row(docking.order[p]));
    qov_msg("%s\n", std::string(94, '-').c_str());
    qov_logger_buffer(0);
}

// Walks the display order run by run, a run being neighbours with the same cluster number. One
// line per cluster therefore relies on an order sorted by cluster.
void print_clusters(void)
{
    const int n = docking.n_solutions;
    if (n < 1 || !docking.order || !docking.cluster) return;
    static const char *const rule = "------- ----  -------  -------  -------  -------\n";
    qov_logger_buffer(1);
    qov_msg("\n             Cluster Statistics");
    qov_msg("\n             ------------------\n");
    qov_msg("%s", rule);
    qov_msg("Cluster Size    Emin     Esum     Eave     Ewgt \n");
    qov_msg("%s", rule);
    for (int p = 0; p < n;) {
        int run = zspanl_s(docking.cluster, p, n, docking.order);
        // A run of at least 1 guarantees that p advances and the loop ends.
        if (run < 1) run = 1;
        double sum = 0.0, weighted = 0.0;
        for (int q = p; q < p + run && q < n; q++) {
            const int s = docking.order[q];
            sum += docking.soln[s].e_total;
            // Ewgt divides each energy by the solution's number counted from 1, so early solutions
            // weigh more: energies -300 and -200 at indices 0 and 1 give -300/1 + -200/2 = -400.
            weighted += docking.soln[s].e_total / (s + 1.0);
        }
        // The run's first entry supplies both the cluster number and the Emin column; no minimum
        // is searched for.
        const int first = docking.order[p];
        qov_msg("%5d   %4d %8.1lf%9.1lf%9.1lf%9.1lf\n", docking.cluster[first] + 1, run,
                static_cast<double>(docking.soln[first].e_total), sum, sum / run, weighted);
        p += run;
    }
    qov_msg("%s", rule);
    qov_msg("\n");
    qov_logger_buffer(0);
}
