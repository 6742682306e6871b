// The docking run driver. Module state: the run record (molecules, modes, sample sets, envelope
// radii, the top list of all pairs, the pair count and the abort flag), reset by each run and
// released at its end; only the results record and the score factors outlive a run.
#include "docking/qov_dock_run.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/qov_progress.h"
#include "core/qov_state.h"
#include "docking/qov_coeffs.h"
#include "docking/qov_docker.h"
#include "docking/qov_rotbuf.h"
#include "docking/qov_search.h"
#include "docking/qov_threefold.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_tm.h"
#include "geometry/qov_geom.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"

static qov_dock_run_state run;

const qov_dock_run_state *qov_dock_run(void) { return &run; }
qov_dock_run_state *qov_dock_run_edit(void) { return &run; }

// ---- The top list -----------------------------------------------------------------------------

enum { TOP_GROWTH = 5000, SAMPLE_LIMIT = 1024, SPINS = 36 };

int qov_top_append(const qov_top_entry &e)
{
    if (run.top_count >= run.top_capacity) {
        const long long cap = (long long)run.top_capacity + TOP_GROWTH;
        const long long bytes = cap * (long long)sizeof(qov_top_entry);
        if (bytes > 0x7fffffffLL) return 0;
        auto *grown = static_cast<qov_top_entry *>(qov_vm_get((int)bytes));
        if (!grown) return 0;
        if (run.top_count > 0) memcpy(grown, run.top, (size_t)run.top_count * sizeof(qov_top_entry));
        if (run.top) qov_vm_free(run.top);
        run.top = grown;
        run.top_capacity = (int)cap;
    }
    run.top[run.top_count++] = e;
    return 1;
}

static void free_top(void)
{
    if (run.top) qov_vm_free(run.top);
    run.top = nullptr;
    run.top_count = run.top_capacity = 0;
}

// ---- Run arrays -------------------------------------------------------------------------------

template <typename T>
static void release(T *&p)
{
    if (p) qov_vm_free(p);
    p = nullptr;
}

static void free_run_arrays(void)
{
    release(run.r_samples);
    release(run.l_samples);
    release(run.r_flags);
    release(run.l_flags);
    release(run.r_radius);
    release(run.l_radius);
    free_alpha_cache();
    qov_fft_free();
    qov_docker_free_work();
    *qov_docker_space() = qov_dock_space();
}

// A sample set of n orientations: the first n (theta, phi) pairs of the platonic set (n = 0 or 1:
// the one sample at +z). Null after a message.
static float *sample_set(int n)
{
    float *samples = nullptr;
    int *block = nullptr;
    const int total = platonic_samples(n, &samples, &block);
    release(block);
    if (total < 1) release(samples);
    return samples;
}

// Spins of the translational and orbital modes: theta = phi = 2 pi j / 36.
static float *spin_set(void)
{
    auto *s = static_cast<float *>(qov_vm_get(2 * SPINS * (int)sizeof(float)));
    if (!s) return nullptr;
    for (int j = 0; j < SPINS; j++) s[2 * j] = s[2 * j + 1] = (float)(2.0 * M_PI * j / SPINS);
    return s;
}

// ---- Refusals ---------------------------------------------------------------------------------

// The sample counts a run uses by search mode.
static void sample_counts(const qov_dock_params *p, int mode, int *nr, int *nl)
{
    if (mode == 1 || mode == 2) {
        *nr = p->ligand_samples;
        *nl = SPINS;
    } else {
        *nr = p->receptor_samples;
        *nl = p->ligand_samples;
    }
}

// The sub-steps refine the survivors of the scan: a run without a scan searches none.
static int searched_substeps(const qov_dock_params *p) { return p->scan_order > 0 ? p->r12_substeps : 0; }

// A pair moved out of an overlap when it was set up, and docked from there, may nest closer than
// face to face: its window reaches down to 0 A.
static bool window_from_zero(const qov_dock_params *p, int problem)
{
    return problem == 2 && gs.moved_out_separation > 0.0 && std::fabs(p->r12 - gs.moved_out_separation) < 1e-6;
}

// Checks what the run would need before anything is made; 0 after a message.
static int refuse(const qov_dock_params *p, int problem, int mode)
{
    const bool matching = problem == 1;
    const char *what = matching ? "Matching" : "Docking";
    if (p->search_order < 1 || p->search_order > 32) {
        qov_err("%s search order %d is outside 1..32.\n", what, p->search_order);
        return 0;
    }
    if (p->scan_order < 0 || p->scan_order > 32) {
        qov_err("%s scan order %d is outside 0..32.\n", what, p->scan_order);
        return 0;
    }
    // The score vectors are made at the search order, which the scan reads at its own order.
    if (p->scan_order > p->search_order) {
        qov_err("%s scan order %d is above the search order %d.\n", what, p->scan_order, p->search_order);
        return 0;
    }
    if (p->envelope_order < 1 || p->envelope_order > 32) {
        qov_err("%s envelope order %d is outside 1..32.\n", what, p->envelope_order);
        return 0;
    }
    int nr, nl;
    sample_counts(p, mode, &nr, &nl);
    for (int n : {nr, nl}) {
        if (n < 1) {
            qov_err("There is no sample set of %d orientations.\n", n);
            return 0;
        }
        if (n > SAMPLE_LIMIT) {
            if (matching) qov_err("Sample sets above 1024 orientations cannot be searched (%d).\n", n);
            else qov_err("Sample sets above 1024 orientations cannot be docked (%d).\n", n);
            return 0;
        }
    }
    // A count that is no point set (the message is the sample sets' own).
    for (int n : {nr, mode == 0 ? nl : nr}) {
        float *set = sample_set(n);
        if (!set) return 0;
        release(set);
    }
    if (p->twist_samples < 1) {
        qov_err("The twist sample count must be positive (%d).\n", p->twist_samples);
        return 0;
    }
    if (!(p->r12_step > 0.0)) {
        if (matching) qov_err("The distance step must be positive (%.2lf).\n", p->r12_step);
        else qov_err("The docking distance step must be positive (%.2lf).\n", p->r12_step);
        return 0;
    }
    if (!(p->r12_step >= QOV_R12_STEP_MIN && p->r12_step <= QOV_R12_STEP_MAX)) {
        char value[STR_EXACT_MAX], from[STR_EXACT_MAX], to[STR_EXACT_MAX];
        qov_err("%s distance step %s is outside %s..%s A.\n", what, str_exact_decimal(p->r12_step, value),
                str_exact_decimal(QOV_R12_STEP_MIN, from), str_exact_decimal(QOV_R12_STEP_MAX, to));
        return 0;
    }
    if (p->r12_substeps < 0 || p->r12_substeps > QOV_SUBSTEPS_MAX) {
        qov_err("%s distance sub-steps %d are outside 0..%d.\n", what, p->r12_substeps, QOV_SUBSTEPS_MAX);
        return 0;
    }
    if (!(p->grid_size >= QOV_GRID_MIN && p->grid_size <= QOV_GRID_MAX)) {
        char value[STR_EXACT_MAX], from[STR_EXACT_MAX], to[STR_EXACT_MAX];
        qov_err("%s grid spacing %s is outside %s..%s A.\n", what, str_exact_decimal(p->grid_size, value),
                str_exact_decimal(QOV_GRID_MIN, from), str_exact_decimal(QOV_GRID_MAX, to));
        return 0;
    }
    if (!std::isfinite(p->r12) || !std::isfinite(p->receptor_range) || !std::isfinite(p->ligand_range) ||
        !std::isfinite(p->twist_range)) {
        qov_err("%s separation and ranges must be numbers.\n", what);
        return 0;
    }
    const qov_dock_state &f = qov_dock;
    for (double factor : {f.factor_q, f.factor_p, f.factor_g, f.factor_e, f.factor_f, f.factor_t})
        if (!(std::fabs(factor) <= QOV_FACTOR_MAX)) {
            char value[STR_EXACT_MAX], bound[STR_EXACT_MAX];
            str_exact_decimal(QOV_FACTOR_MAX, bound);
            qov_err("%s score factor %s is outside -%s..%s.\n", what, str_exact_decimal(factor, value), bound, bound);
            return 0;
        }
    // The window's top comes down until its sub-steps fit below the largest separation; a window
    // whose lowest step already passes it cannot be docked.
    qov_r12_window w;
    if (!qov_r12_window_of(p->r12, p->r12_step, p->r12_steps, searched_substeps(p), window_from_zero(p, problem),
                           &w)) {
        qov_err("%s distances up to %.2lf A pass the largest separation of %.2lf A.\n", what, w.lo * w.step + w.reach,
                qov_vid_r12_max());
        return 0;
    }
    return qov_window_docks_nothing(w, problem) ? 0 : 1;
}

int qov_docker_accepts(const qov_dock_params *params)
{
    if (!params) return 0;
    return refuse(params, params->problem, params->problem == 1 ? 0 : qov_search_mode_of(params->mode));
}

// ---- Model pairs ------------------------------------------------------------------------------

struct pair_call {
    double r_range, l_range, t_range;
    int scan_order, N, L, nr, nl, twists, d_lo, d_hi, work_size;
    void operator()(int rm, int lm) const
    {
        qov_dock_pair(r_range, l_range, t_range, rm, lm, scan_order, N, L, nr, nl, 64, twists, d_lo, d_hi, work_size);
    }
};

// The next pair is docked unless the run was stopped or a step of it failed (it will save nothing).
static bool pairs_go_on(void) { return !run.abort && qov_job_failures() == run.failures; }

static void dock_pairs(const pair_call &dock, int r_first, int r_last, int l_first, int l_last)
{
    const int nR = r_last - r_first + 1, nL = l_last - l_first + 1;
    qov_msg_brk();
    if (run.problem == 3) {
        if (nR != nL) {
            qov_wrn("Multi-docking needs as many receptor as ligand orientations (%d and %d): nothing is docked.\n",
                    nR, nL);
            return;
        }
        if (nR > 1) {
            run.expected_pairs = nR;
            qov_msg("Docking %d pairs of starting orientations...\n", nR);
            for (int k = 0; k < nR && pairs_go_on(); k++) {
                dock(r_first + k, l_first + k);
                qov_msg_brk();
            }
        } else if (r_first == l_first) {
            run.expected_pairs = 1;
            qov_msg("Docking 1 pair of starting orientations...\n");
            dock(r_first, r_first);
            qov_msg_brk();
        } else {
            run.expected_pairs = 2;
            qov_msg("Docking 2 pairs of starting orientations...\n");
            dock(r_first, r_first);
            if (pairs_go_on()) dock(l_first, l_first);
            qov_msg_brk();
        }
        return;
    }
    if (nR == 1 && nL == 1) {
        run.expected_pairs = 1;
        qov_msg("Docking 1 pair of starting orientations...\n");
        dock(r_first, l_first);
        qov_msg_brk();
        return;
    }
    run.expected_pairs = (double)nR * nL;
    qov_msg("Docking %d pairs of models...\n", nR * nL);
    for (int r = r_first; r <= r_last && pairs_go_on(); r++)
        for (int l = l_first; l <= l_last && pairs_go_on(); l++) {
            dock(r, l);
            qov_msg_brk();
        }
}

// ---- Solutions --------------------------------------------------------------------------------

static float entry_rms(const qov_top_entry &e)
{
    const int rm = (int)(e.pair >> 16), lm = (int)(e.pair & 0xffff);
    const qov_transform A = run.receptor->models ? run.receptor->models[rm].pose : tf_identity();
    const qov_transform B = run.ligand->models ? run.ligand->models[lm].pose : tf_identity();
    if (run.problem != 1 && qov_complex_on_receptor(0)) return -1.0f;  // the receptor's own place
    return qov_complex_rms(A, B, lm, e.r12, e.angles[3], e.angles[4], e.angles[0], e.angles[1], e.angles[2]);
}

// Writes the run's best orientations into `results`; false, with nothing saved, when the records or
// their sort could not have their memory.
static bool save_solutions(qov_docking *results, bool several)
{
    const int n = run.top_count;
    const int count = (int)(std::sqrt(run.pairs_done) * run.max_solutions);
    int *order = static_cast<int *>(qov_vm_get((n > 0 ? n : 1) * (int)sizeof(int)));
    float *etotal = static_cast<float *>(qov_vm_get((n > 0 ? n : 1) * (int)sizeof(float)));
    if (order && etotal) {
        allocate_docking_solutions(results, count);
        for (int p = 0; p < n; p++) etotal[p] = run.top[p].etotal;
        if (n > 0) qov_sortf(etotal, n, order);
    }
    if (qov_job_failures() != run.failures) {
        release(order);
        release(etotal);
        delete_docking_solutions(results);
        return false;
    }
    // The records written: the best `count` of the run, fewer when its pairs kept fewer.
    int saving = n < count ? n : count;
    if (!results->soln) saving = 0;
    else if (saving > results->n_allocated) saving = results->n_allocated;
    if (n == 0 && run.threefold)
        qov_wrn("No orientation passed the threefold symmetry check: no solution is saved.\n");
    else
        qov_msg("Saving top %d orientations.\n", saving);
    if (several) print_score_header();
    int written = 0;
    for (int p = 0; p < n; p++) {
        const qov_top_entry &e = run.top[order[p]];
        const float rms = entry_rms(e);
        if (several && p < 10000) print_score_rms(p + 1, e.bumps, e.etotal, e.eshape, e.eforce, rms);
        if (written >= saving) continue;
        qov_soln &s = results->soln[written++];
        s.vid = e.id;
        s.twist = e.twist;
        s.bumps = e.bumps;
        s.receptor_model = (int16_t)(e.pair >> 16);
        s.ligand_model = (int16_t)(e.pair & 0xffff);
        s.e_total = e.etotal;
        s.e_shape = e.eshape;
        s.v_shape = e.vshape;
        s.v_clash = e.vclash;
        s.rms = rms;
        s.receptor_alpha = 0.0f;
        s.ligand_alpha = e.angles[0];
        s.receptor_beta = e.angles[3];
        s.ligand_beta = e.angles[1];
        s.receptor_gamma = e.angles[4];
        s.ligand_gamma = e.angles[2];
        s.r12 = e.r12;
    }
    results->n_solutions = written;
    release(order);
    release(etotal);
    return true;
}

// ---- The run ----------------------------------------------------------------------------------

// The last line of a run with a step that failed (its error is told already).
static const char *const failed_line = "\nDocking failed: no solution is saved.\n\n";

static void end_run(void)
{
    qov_set_spare_work(nullptr);
    free_run_arrays();
    free_top();
    run.receptor = run.ligand = nullptr;
    qov_progress_end();
}

static void dock_run(const qov_dock_params *params, qov_docking *results, qov_molecule *receptor,
                     qov_molecule *ligand)
{
    // 1-2. Start, reset.
    run = qov_dock_run_state();
    qov_progress_start();
    if (qov_cache_type() == 0) qov_wrn("Docking will be faster if you enable the disc cache.\n");
    const int timer = note_time();
    run.failures = qov_job_failures();
    if (!params || !receptor || !ligand || !receptor->open || !ligand->open) {
        qov_err("Docking needs both a Receptor and a Ligand to be open.\n");
        end_run();
        return;
    }
    qov_dock_space *space = qov_docker_space();
    *space = qov_dock_space();
    run.receptor = receptor;
    run.ligand = ligand;
    run.problem = params->problem;
    run.threefold = params->threefold;
    qov_msg("Check threefold = %d\n", run.threefold);
    if (run.threefold) qov_threefold_check_pair(receptor, ligand);

    // 3. Correlation, filter, mode and refinement.
    int shape_channels = 1, elec_channels = 0;
    if (run.problem == 1) {
        run.correlation = run.filter_mode = run.refine_mode = run.search_mode = 0;
    } else {
        run.correlation = params->correlation;
        run.filter_mode = params->radial_filter;
        run.search_mode = qov_search_mode_of(params->mode);
        run.refine_mode = params->refine;
        if (run.correlation == 1) elec_channels = 1;
        else if (run.correlation == 2) shape_channels = 2;
        else if (run.correlation == 3) {
            shape_channels = 4;
            run.correlation = 2;
        }
    }
    if (!refuse(params, run.problem, run.search_mode)) {
        end_run();
        return;
    }
    // A GRID correlation with no probe term it can score searches the shape term alone.
    const bool shape_alone = shape_channels > 1 && !qov_grid_probes_check(receptor, ligand, params->correlation);
    if (shape_alone) shape_channels = 1;
    if (run.problem != 1) qov_complex_on_receptor(1);  // a ligand reference on the receptor's place is said

    // 4. Ranges and counts by search mode.
    int nr, nl;
    sample_counts(params, run.search_mode, &nr, &nl);
    const double r_range = params->receptor_range + 0.001, t_range = params->twist_range + 0.001;
    double l_range = params->ligand_range + 0.001;
    if (run.search_mode == 1) {
        qov_msg("Docking search mode = Ligand Translation: 3D (+ Alpha twist).\n");
        l_range = 0.001;
    } else if (run.search_mode == 2) {
        qov_msg("Docking search mode = Ligand Orbit: 4D (+ Alpha twist).\n");
        l_range = 2.0 * M_PI + 0.001;
    } else {
        qov_msg("Docking search mode = 6D rotation + translation (optimal).\n");
    }

    // 5. Orders and the distance window.
    const int scan_order = params->scan_order, N = params->search_order, L = params->envelope_order;
    const bool from_zero = window_from_zero(params, run.problem);
    if (from_zero) qov_msg("The pair overlapped and was moved apart: separations from 0 A up are searched.\n");
    const int distances = qov_docker_distances(params->r12, params->r12_step, params->r12_steps,
                                               searched_substeps(params), run.problem, from_zero);
    if (distances < 1) {
        end_run();
        return;
    }
    if (scan_order < 1 && params->r12_substeps >= 1) qov_report_substeps_off();  // asked, but not searched
    // The job starts: the results of the last one go.
    delete_docking_solutions(results);
    // The window's translation matrices: their files read ahead by the system from here on, looked
    // for in the cache while the subtasks of the skin integration run, and those missing made over
    // the subtasks before the pairs.
    const tm_window window = {scan_order > 0 ? scan_order : N,
                              scan_order > 0 ? N : 0,
                              elec_channels > 0,
                              space->step,
                              space->lo,
                              space->hi,
                              space->n_mini,
                              space->r12_mini,
                              [](double r) { return qov_vid_r12(qov_vid_pack(0, 0, r)); },
                              1,
                              [](double f) { return qov_progress(5, f); }};
    tm_read_window_ahead(window);
    qov_set_spare_work([window] { tm_check_window(window); });

    // 6. Score scales.
    qov_docker_scales();

    // 7. Coefficients: matching through the docker, and a docking by shape alone, need the shape
    // arrays only.
    qov_dock_params coeff_params = *params;
    if (run.problem == 1 || shape_alone) coeff_params.correlation = 0;
    run.pairs_skipped = qov_coeffs(&coeff_params, receptor, ligand);
    run.abort = qov_progress(5, 1.0);
    if (!run.abort) {
        // 8. Sample sets and their flags.
        run.r_samples = sample_set(nr);
        run.l_samples = run.search_mode == 0 ? sample_set(nl) : spin_set();
        run.r_flags = static_cast<int *>(qov_vm_get_0(nr * (int)sizeof(int)));
        run.l_flags = static_cast<int *>(qov_vm_get_0(nl * (int)sizeof(int)));
        run.r_radius = static_cast<double *>(qov_vm_get_0(nr * (int)sizeof(double)));
        run.l_radius = static_cast<double *>(qov_vm_get_0(nl * (int)sizeof(double)));
        // 11 (first part). The work arrays, sized by the larger order and the twist count.
        const int work_order = scan_order > N ? scan_order : N;
        const bool ok = run.r_samples && run.l_samples && run.r_flags && run.l_flags && run.r_radius &&
                        run.l_radius && qov_docker_alloc_work(work_order, params->twist_samples, shape_channels,
                                                              elec_channels);
        if (!ok) {
            qov_err("Not enough memory to start docking.\n");
            qov_msg("%s", failed_line);
            end_run();
            return;
        }
        space->nr = nr;
        space->nl = nl;
        space->r_samples = run.r_samples;
        space->l_samples = run.l_samples;
        space->r_flags = run.r_flags;
        space->l_flags = run.l_flags;
        space->r_radius = run.r_radius;
        space->l_radius = run.l_radius;
        space->filter_mode = run.filter_mode;
        space->search_mode = run.search_mode;
        space->matching = run.problem == 1;
        space->shape_channels = shape_channels;
        space->elec_channels = elec_channels;

        // 9. Counts.
        // The solutions kept per pair, 1..50000 (the commands cap the setting; a record set by
        // other means is capped here).
        const int asked = params->max_solutions;
        run.max_solutions = asked < 1 ? 1 : asked > QOV_SOLUTIONS_MAX ? QOV_SOLUTIONS_MAX : asked;
        qov_docker_limits(qov_docker_range(nr, nl, r_range, l_range), run.max_solutions);
        qov_msg("Docking will output a maximum of %d solutions per pair...\n", run.max_solutions);
        if (run.max_solutions > 2000 && run.refine_mode > 1)
            qov_wrn("Refining up to %d orientations could be slow...\n", run.max_solutions);

        // 10. Working buffer size and the expected count.
        double count = 0.0;
        int Na = 0;
        int work_size;
        if (scan_order > 0) {
            qov_docker_count(r_range, l_range, t_range, nr, nl, 64, distances, &count, &Na);
            space->expected_scan = count > 0 ? count : 1.0;
            work_size = qov_docker_work_size(1, distances, count * Na);
        } else {
            qov_docker_count(r_range, l_range, t_range, nr, nl, params->twist_samples, distances, &count, &Na);
            space->expected_search = count > 0 ? count : 1.0;
            work_size = qov_docker_work_size(0, distances, count * Na);
        }

        // 12. Model pairs.
        int r_first = 1, r_last = 1, l_first = 1, l_last = 1;
        qov_docking_model_range(receptor, &r_first, &r_last);
        qov_docking_model_range(ligand, &l_first, &l_last);
        if (receptor->model_kind == MODEL_SPAWNED && ligand->model_kind == MODEL_SPAWNED) {
            if (r_first == r_last && l_first != l_last) l_first = l_last = r_first;
            else if (l_first == l_last && r_first != r_last) r_first = r_last = l_first;
        }
        const pair_call dock = {r_range, l_range,  t_range,      scan_order, N, L, nr, nl, params->twist_samples,
                                space->lo, space->hi, work_size};
        // The window's translation matrices missing from the cache, made over the subtasks first.
        qov_set_spare_work(nullptr);
        tm_make_window(window);
        run.abort = qov_progress(5, 1.0) || qov_job_stopping();
        if (!run.abort) dock_pairs(dock, r_first, r_last, l_first, l_last);

        // 13. Release the run arrays (the top list stays for the solutions).
        const double total_scan = space->total_scan, total_full = space->total_full;
        const qov_r12_window searched = space->window;
        free_run_arrays();

        // 14. Solutions (none of a job asked to stop, whose steps may have been cut short, nor of
        // one with a step that failed: the start pose that stands in when a search admits nothing
        // stands in for no search that could not run).
        run.abort = run.abort || qov_job_stopping();
        const bool several = r_last > r_first || l_last > l_first;
        bool failed = qov_job_failures() != run.failures;
        if (!run.abort && !failed) failed = !save_solutions(results, several);
        if (!run.abort && !failed) {
            qov_report_window(results->soln, results->n_solutions, searched, run.problem, scan_order, N);
        } else {
            results->n_solutions = 0;
        }

        // 15. Totals.
        free_top();
        const double seconds = delta_time(timer);
        const double rate_time = seconds > 0.0 ? seconds : 1e-9;
        if (run.abort) {
            qov_msg("\nDocking aborted.\n\n");  // the job's last line
        } else if (failed) {
            qov_job_repeats_end();
            qov_msg("%s", failed_line);  // the job's last line
        } else {
            qov_msg("\nDocking done in a total of %s.\n\n", elapsed_time_string(seconds));
            if (scan_order < 1)
                qov_msg("Evaluated %.0lf orientations at N=%d. Average: %.2lf orientations/sec.\n\n", total_full, N,
                        total_full / rate_time);
            else
                qov_msg("Evaluated %.0lf orientations at N=%d and %.0lf at N=%d.\nAverage: %.2lf "
                        "orientations/sec.\n\n",
                        total_scan, scan_order, total_full, N, (total_scan + total_full) / rate_time);
            qov_msg_brk();
        }
    } else {
        results->n_solutions = 0;
        qov_msg("\nDocking aborted.\n\n");
    }
    end_run();
}

// A growable container that could not grow ends the run as a failed heap block does: the message,
// the subtasks stopped, every run array released and nothing saved.
void qov_docker(const qov_dock_params *params, qov_docking *results, qov_molecule *receptor, qov_molecule *ligand)
{
    const qov_timer_scope timers;
    if (qov_guard_job([&] { dock_run(params, results, receptor, ligand); })) return;
    qov_kill_children();
    free_rot_buffers();
    free_soln();
    if (results) results->n_solutions = 0;
    qov_msg("%s", failed_line);
    end_run();
}
