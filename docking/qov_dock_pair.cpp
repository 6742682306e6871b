// The per-pair docking driver: the score vectors of one receptor model and one ligand model, the
// scan at the low order then the pick at the full order (or one search), the best orientations
// through the three-fold filter, refinement and volumes, the pair's score table and its entries
// in the run's top list. Everything it allocates is released before it returns.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/qov_progress.h"
#include "docking/qov_dock_run.h"
#include "docking/qov_docker.h"
#include "docking/qov_refine.h"
#include "docking/qov_rotbuf.h"
#include "docking/qov_search.h"
#include "docking/qov_stages.h"
#include "docking/qov_threefold.h"
#include "docking/qov_volumes.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_ylm.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

namespace {

template <typename T>
T *heap(int n)
{
    return static_cast<T *>(qov_vm_get_0((n > 0 ? n : 1) * (int)sizeof(T)));
}

template <typename T>
void release(T *&p)
{
    if (p) qov_vm_free(p);
    p = nullptr;
}

// The kept orientations of the pair.
struct kept_poses {
    int n = 0;
    qov_vid *id = nullptr;
    int16_t *twist = nullptr;
    int16_t *bumps = nullptr;
    qov_pose_arrays p;

    bool make(int count)
    {
        id = heap<qov_vid>(count);
        twist = heap<int16_t>(count);
        bumps = heap<int16_t>(count);
        p.etotal = heap<float>(count);
        p.eshape = heap<float>(count);
        p.eforce = heap<float>(count);
        p.vshape = heap<float>(count);
        p.vclash = heap<float>(count);
        p.r12 = heap<float>(count);
        p.angles = heap<float>(5 * count);
        return id && twist && bumps && p.etotal && p.eshape && p.eforce && p.vshape && p.vclash && p.r12 && p.angles;
    }
    void free()
    {
        release(id);
        release(twist);
        release(bumps);
        release(p.etotal);
        release(p.eshape);
        release(p.eforce);
        release(p.vshape);
        release(p.vclash);
        release(p.r12);
        release(p.angles);
        n = p.n = 0;
    }
};

// The pose of a packed id and twist: angles (ligand alpha, beta, gamma, receptor beta, gamma).
void pose_of(qov_vid id, int twist, int twists, int search_mode, float *angles, double *R)
{
    const qov_dock_space *s = qov_docker_space();
    const int i = qov_vid_rid(id), j = qov_vid_lid(id);
    *R = qov_vid_r12(id);
    const double tr = s->r_samples[2 * i], pr = s->r_samples[2 * i + 1];
    const double tl = s->l_samples[2 * j], pl = s->l_samples[2 * j + 1];
    angles[0] = (float)(twist * (2.0 * M_PI / twists));
    angles[3] = (float)tr;
    angles[4] = (float)pr;
    if (search_mode == 0) {
        angles[1] = (float)tl;
        angles[2] = (float)pl;
    } else {
        angles[1] = (float)tr;
        angles[2] = (float)((float)pr + (float)pl);
    }
}

float pose_rms(const qov_dock_run_state &run, int rm, int lm, double R, const float *a)
{
    const qov_transform A = run.receptor->models ? run.receptor->models[rm].pose : tf_identity();
    const qov_transform B = run.ligand->models ? run.ligand->models[lm].pose : tf_identity();
    if (run.problem != 1 && qov_complex_on_receptor(0)) return -1.0f;  // the receptor's own place
    return qov_complex_rms(A, B, lm, R, a[3], a[4], a[0], a[1], a[2]);
}

bool has_arrays(const qov_molecule *mol, int k)
{
    return mol->models && k >= 0 && k <= mol->n_models && mol->models[k].sigma && mol->models[k].tau &&
           mol->models[k].envelope;
}

int stage_answer(qov_dock_run_state &run, int stopped, int stage)
{
    const int answer = qov_progress(stage, 1.0);
    run.abort = run.abort || stopped || answer;
    return run.abort;
}

}  // namespace

void qov_dock_pair(double r_range, double l_range, double t_range, int rm, int lm, int scan_order, int N, int L,
                   int nr, int nl, int scan_twists, int twists, int d_lo, int d_hi, int work_size)
{
    qov_dock_run_state &run = *qov_dock_run_edit();
    qov_dock_space *space = qov_docker_space();

    // 1. Names.
    char rname[96], lname[96];
    snprintf(rname, sizeof rname, "%s", qov_model_name(run.receptor, rm));
    snprintf(lname, sizeof lname, "%s", qov_model_name(run.ligand, lm));
    if (!has_arrays(run.receptor, rm) || !has_arrays(run.ligand, lm)) {  // the model's fault is told already
        qov_msg("Pair %s:%s skipped: nothing to dock.\n", rname, lname);
        run.pairs_visited += 1.0;
        run.abort = run.abort || qov_progress(1, run.pairs_visited / run.expected_pairs);
        return;
    }
    qov_msg("\nDocking receptor: %s and ligand: %s...\n\n", rname, lname);
    qov_msg("Receptor %s: Tag = %s\n", rname, qov_model_tag(run.receptor, rm));
    qov_msg("Ligand   %s: Tag = %s\n", lname, qov_model_tag(run.ligand, lm));
    const int timer = note_time();
    double refine_seconds = 0.0, volume_seconds = 0.0, correlation_seconds = 0.0;

    // 2-4. Working buffer, envelope radii, score vectors.
    if (!alloc_soln(work_size)) {
        qov_err("Pair %s:%s stopped: no working buffer.\n", rname, lname);
        run.pairs_visited += 1.0;
        run.abort = run.abort || qov_progress(1, run.pairs_visited / run.expected_pairs);
        return;
    }
    qov_serve_point();  // the pair's set-up keeps the interface served between its steps
    const qov_model &rec = run.receptor->models[rm], &lig = run.ligand->models[lm];
    for (int i = 0; i < nr; i++)
        run.r_radius[i] = alm_value(L, rec.envelope, run.r_samples[2 * i], run.r_samples[2 * i + 1]);
    for (int j = 0; j < nl; j++)
        run.l_radius[j] = alm_value(L, lig.envelope, run.l_samples[2 * j], run.l_samples[2 * j + 1]);
    if (!qov_docker_score_vectors(run.problem, space->shape_channels, space->elec_channels, N, &rec, &lig)) {
        qov_err("Pair %s:%s skipped: nothing to dock.\n", rname, lname);
        qov_job_fail();
        free_soln();
        run.pairs_visited += 1.0;
        run.abort = run.abort || qov_progress(1, run.pairs_visited / run.expected_pairs);
        return;
    }
    qov_serve_point();
    set_soln_t_crit(run.problem == 1 ? 0.0 : 100.0);
    const bool spread = qov_stages_spread() != 0;
    const int hch = space->shape_channels, cch = space->elec_channels;
    auto zero_force_row = [&] {
        if (qov_dock.e_twist) memset(qov_dock.e_twist, 0, (size_t)qov_dock.work_twists * sizeof(double));
    };

    // A step of the run that failed ends the pair where it failed: the run saves nothing, and the
    // start pose that stands in when a search admits nothing stands in for no search that could not run.
    auto failed = [&run] { return qov_job_failures() != run.failures; };
    bool no_buffer = false;
    if (scan_order > 0) {
        // 5. Scan at the low order, then the pick of the survivors at the full order.
        int Na = num_alpha_samples(scan_twists, t_range);
        zero_force_row();
        setup_rot_buffers(1, 0, scan_order, nr, nl, r_range, l_range);
        // The pick's start energy, worked out by the lead while the scan's subtasks start (its
        // matrix is in the cache by now, so it costs a read and a product).
        if (spread && N > 0 && qov_cache_type() == 1)
            qov_set_spare_work([hch, cch, N] { qov_start_energy_ahead(hch, cch, N); });
        const int stopped = spread ? qov_docker_scan_fork(scan_order, nr, nl, scan_twists, Na, d_lo, d_hi)
                                   : qov_docker_scan(scan_order, nr, nl, scan_twists, Na, d_lo, d_hi);
        qov_set_spare_work(nullptr);
        free_rot_buffers();
        stage_answer(run, stopped, 4);
        if (N > 0 && !run.abort && !failed()) {
            // the steps between the scan and the pick keep the interface served between them
            qov_candidates c;
            const int n = fetch_soln(&c);
            qov_serve_point();
            Na = num_alpha_samples(twists, t_range);
            zero_force_row();
            // only the best `keep` go on: their part of the sorted order, not the whole
            const int keep = n > 0 ? qov_docker_keep(n, run.problem == 1) : 0;
            int *order = heap<int>(keep);
            qov_vid *ids = nullptr;
            int m = 0;
            if (order && n > 0) {
                qov_sortf_top(c.etotal, n, keep, order);
                qov_serve_point();
                qov_docker_stats_unsorted(n, c.id, c.twist, c.etotal);
                qov_serve_point();
                m = qov_docker_resample(keep, c.id, order, &ids);
            }
            release(order);
            free_candidates(&c);
            qov_serve_point();
            if (alloc_soln(m)) {
                space->expected_search = m > 0 ? m : 1;
                setup_pick_buffers(hch, cch, N, nr, nl, m, ids);
                const int picked = spread ? qov_docker_picker_fork(N, twists, Na, m, ids)
                                          : qov_docker_picker(N, twists, Na, m, ids);
                stage_answer(run, picked, 3);
            } else {
                qov_err("Pair %s:%s stopped: no working buffer.\n", rname, lname);
                no_buffer = true;
            }
            release(ids);
        }
    } else {
        // 6. One search at the full order.
        const int Na = num_alpha_samples(twists, t_range);
        zero_force_row();
        setup_rot_buffers(hch, cch, N, nr, nl, r_range, l_range);
        const int stopped = spread ? qov_docker_search_fork(N, nr, nl, twists, Na, d_lo, d_hi)
                                   : qov_docker_search(N, nr, nl, twists, Na, d_lo, d_hi);
        stage_answer(run, stopped, 3);
    }
    free_rot_buffers();

    // 7. The candidates (none when the pick had no working buffer).
    qov_candidates c;
    const int n = no_buffer ? 0 : fetch_soln(&c);
    kept_poses kept;
    int *order = nullptr;
    if (!run.abort && !failed() && n > 0) {
        // 8. The best of them, sorted.
        // only the first `top` of the sorted order are read: that part alone is sorted
        const int top = n < run.max_solutions ? n : run.max_solutions;
        order = heap<int>(top);
        if (order && kept.make(top > 0 ? top : 1)) {
            qov_sortf_top(c.etotal, n, top, order);
            qov_docker_stats_unsorted(n, c.id, c.twist, c.etotal);
            correlation_seconds = delta_time(timer);
            qov_msg("\nDocking correlations for %s:%s done in %s.\n\n", rname, lname,
                    elapsed_time_string(correlation_seconds));

            // 9. Score table, three-fold filter, keep.
            const int max_refine = qov_docker_space()->counts.max_refine;
            int pass = 0, fail = 0, nan_scores = 0;
            qov_logger_buffer(1);
            print_score_header();
            for (int p = 0; p < top && kept.n < max_refine; p++) {
                const int k = order[p];
                float a[5];
                double R;
                pose_of(c.id[k], c.twist[k], twists, run.search_mode, a, &R);
                if (p < 10000)
                    print_score_rms(p + 1, -1, c.etotal[k], c.eshape[k], c.eforce[k], pose_rms(run, rm, lm, R, a));
                if (!std::isfinite(c.etotal[k]) || !std::isfinite(c.eshape[k]) || !std::isfinite(c.eforce[k])) {
                    nan_scores++;
                    continue;
                }
                if (run.threefold) {
                    if (!qov_check_threefold(R, a[3], a[4], a[0], a[1], a[2])) {
                        fail++;
                        continue;
                    }
                    pass++;
                }
                const int q = kept.n++;
                kept.id[q] = c.id[k];
                kept.twist[q] = (int16_t)c.twist[k];
                kept.p.etotal[q] = c.etotal[k];
                kept.p.eshape[q] = c.eshape[k];
                kept.p.eforce[q] = c.eforce[k];
                kept.p.vshape[q] = kept.p.vclash[q] = 0.0f;
                kept.p.r12[q] = (float)R;
                memcpy(kept.p.angles + 5 * q, a, sizeof a);
                kept.bumps[q] = -1;
            }
            qov_logger_buffer(0);
            kept.p.n = kept.n;
            free_candidates(&c);
            if (nan_scores > 0) qov_wrn("%d orientations without a finite score were dropped.\n", nan_scores);
            if (run.threefold) qov_msg("\nThreefold symmetry checks: pass = %d, fail = %d\n\n", pass, fail);
            qov_msg("\n");

            // 11. Refinement.
            int m2 = run.refine_mode < 1 ? kept.n
                                               : qov_refine(run.receptor, run.ligand, rm, lm, run.refine_mode, kept.n,
                                                            kept.p.etotal, kept.p.eshape, kept.p.eforce, kept.p.r12,
                                                            kept.p.angles, kept.bumps, &refine_seconds,
                                                            qov_dock.factor_q);
            // A refinement that could not start leaves the orientations as they were.
            if (m2 > 0) kept.n = kept.p.n = m2;
            stage_answer(run, 0, 2);

            // 12. Volumes.
            if (run.refine_mode >= 1 && !run.abort && !failed()) {
                const qov_shape_vectors shape = {rec.sigma, rec.tau, lig.sigma, lig.tau};
                volume_seconds = qov_docker_volume(N, run.refine_mode, shape, kept.p);
                run.abort = run.abort || qov_job_stopping();  // cut short: no table of the pair
            }

            // 13. The pair's table and its entries in the top list.
            if (!run.abort && !failed()) {
                if (run.refine_mode > 1) print_score_header();
                int *sorted = heap<int>(kept.n);
                if (sorted) {
                    if (kept.n > 0) qov_sortf(kept.p.etotal, kept.n, sorted);
                    qov_logger_buffer(1);
                    for (int p = 0; p < kept.n; p++) {
                        const int k = sorted[p];
                        const float *a = kept.p.angles + 5 * k;
                        if (!std::isfinite(kept.p.etotal[k])) continue;
                        if (run.refine_mode > 1)
                            print_score_rms(p + 1, kept.bumps[k], kept.p.etotal[k], kept.p.eshape[k],
                                            kept.p.eforce[k], pose_rms(run, rm, lm, kept.p.r12[k], a));
                        qov_top_entry e;
                        e.pair = ((uint32_t)rm << 16) | ((uint32_t)lm & 0xffffu);
                        e.id = kept.id[k];
                        e.twist = kept.twist[k];
                        e.bumps = kept.bumps[k];
                        e.etotal = kept.p.etotal[k];
                        e.eshape = kept.p.eshape[k];
                        e.eforce = kept.p.eforce[k];
                        e.vshape = kept.p.vshape[k];
                        e.vclash = kept.p.vclash[k];
                        e.r12 = kept.p.r12[k];
                        memcpy(e.angles, a, sizeof e.angles);
                        if (!qov_top_append(e)) {
                            qov_err("Not enough memory for the docking top list.\n");
                            break;
                        }
                    }
                    qov_logger_buffer(0);
                }
                release(sorted);
            }
        } else {
            qov_err("Not enough memory for the orientations of %s:%s.\n", rname, lname);
        }
    }

    // 14. Release and report.
    free_candidates(&c);
    release(order);
    kept.free();
    free_rot_buffers();
    free_soln();
    if (!run.abort && !failed() && !qov_job_stopping())
        qov_msg("\nDocked structures %s:%s in a total of %s.\n\n", rname, lname,
                elapsed_time_string(correlation_seconds + refine_seconds + volume_seconds));
    run.pairs_done += 1.0;
    run.pairs_visited += 1.0;
    run.abort = run.abort || qov_progress(1, run.pairs_visited / run.expected_pairs);
}
