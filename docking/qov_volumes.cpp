// Overlap volumes and shape-energy updates of kept orientations.  No module state: a call sorts
// the orientations by their rounded separation, so one translation matrix serves each distinct
// distance id, and either works through them itself or hands the spans of equal distance id to
// the subtasks, which post (index, 0, Vclash, Eshape, Vshape) through the search block.  Spans on
// different subtasks share matrix files (a whole Angstrom, a fraction), so the missing ones are made
// first, each by one subtask.  A job asked to stop (its stop word) leaves the rest at the next
// orientation, and the step is not reported done.
#include "docking/qov_volumes.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "docking/qov_comp.h"
#include "docking/qov_docker.h"
#include "docking/qov_mailbox.h"
#include "docking/qov_rotbuf.h"
#include "docking/qov_search.h"
#include "docking/qov_vid.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

namespace {

struct volume_job {
  int N = 0;
  bool energy = false;   // recompute Eshape
  bool volumes = false;  // compute Vshape and Vclash
  const qov_shape_vectors *shape = nullptr;
  qov_translation_matrix tm;
  double *turned = nullptr;  // up to four receptor vectors turned, then moved
  double *moved = nullptr;
  double *lig = nullptr;     // up to four ligand vectors turned
};

struct pose_values {
  double eshape, vshape, vclash;
};

// Step 3 for orientation k, with the matrix of its rounded separation in job.tm.
pose_values evaluate(volume_job &job, const qov_pose_arrays &p, int k)
{
  const int N = job.N;
  const size_t nv = (size_t)anlm_dim(N);
  const float *a = p.angles + 5 * (size_t)k;
  const double la = a[0], lb = a[1], lg = a[2], rb = a[3], rg = a[4];
  const qov_dock_state &d = qov_dock;
  int count = 0;
  if (job.energy) {
    turn_score_vector(1, N, 0, d.m1_sig, job.turned, 0.0, rb, rg);
    turn_score_vector(1, N, 0, d.m1_tau, job.turned + nv, 0.0, rb, rg);
    turn_score_vector(1, N, 0, d.bnlm_sig, job.lig, la, lb, lg);
    turn_score_vector(1, N, 0, d.bnlm_tau, job.lig + nv, la, lb, lg);
    count = 2;
  }
  if (job.volumes) {
    anlm_rotate(N, job.shape->sigma_r, job.turned + count * nv, 0.0, rb, rg);
    anlm_rotate(N, job.shape->tau_r, job.turned + (count + 1) * nv, 0.0, rb, rg);
    anlm_rotate(N, job.shape->sigma_l, job.lig + count * nv, la, lb, lg);
    anlm_rotate(N, job.shape->tau_l, job.lig + (count + 1) * nv, la, lb, lg);
    count += 2;
  }
  trn_gto(count, N, &job.tm, job.turned, job.moved);
  pose_values v = {p.eshape[k], 0.0, 0.0};
  const double *A = job.moved, *B = job.lig;
  if (job.energy) {
    v.eshape = dot_anlm(1, N, A, B + nv) + dot_anlm(1, N, A + nv, B);
    A += 2 * nv;
    B += 2 * nv;
  }
  if (job.volumes) {
    v.vshape = dot_anlm(1, N, A, B + nv) + dot_anlm(1, N, A + nv, B);
    v.vclash = dot_anlm(1, N, A + nv, B + nv);
    if (v.vclash < 0.0) v.vclash = 0.0;
  }
  return v;
}

void store(const volume_job &job, qov_pose_arrays &p, int k, const pose_values &v)
{
  p.eshape[k] = (float)v.eshape;
  if (job.volumes) {
    p.vshape[k] = (float)v.vshape;
    p.vclash[k] = (float)v.vclash;
  }
  p.etotal[k] = p.eshape[k] + p.eforce[k];
}

void set_matrix(volume_job &job, qov_vid id, int task)
{
  const double R = qov_vid_r12(id);
  if (task >= 0) qov_msg("R = %.2lf (Task %d)\n", R, task);
  else qov_msg("R = %.2lf\n", R);
  tm_free(&job.tm);
  tm_get_gto(job.N, &job.tm, (float)-R);
}

// The cache files of the spans' matrices that are missing, made before the spans are handed out:
// each by one subtask, where the spans would make a file that two of them share twice.
void make_span_matrices(int N, const int *ids, const int *order, const int *spans, int nspans)
{
  std::vector<tm_need> needs;
  for (int s = 0; s < nspans; s++) needs.push_back({N, 1, -qov_vid_r12((qov_vid)ids[order[spans[2 * s]]])});
  tm_make_missing((int)needs.size(), needs.data());
}

// The spread form: subtasks take the spans s with s mod n_t = k_t; the lead stores the posts.
void spread(volume_job &job, qov_pose_arrays &p, const int *ids, const int *order, int n_t)
{
  int nspans = 0;
  int *spans = nullptr;
  qov_find_ispans(p.n, ids, order, &nspans, &spans);
  if (spans && !qov_job_stopping()) make_span_matrices(job.N, ids, order, spans, nspans);
  const int k_t = qov_start_tasks(n_t);
  if (k_t >= 0) {
    // A job asked to stop leaves the rest (its poses are not saved), and so does a failure.
    qov_guard_share([&] {
      for (int s = k_t; s < nspans && !qov_job_stopping(); s += n_t) {
        set_matrix(job, (qov_vid)ids[order[spans[2 * s]]], k_t);
        for (int q = spans[2 * s]; q <= spans[2 * s + 1] && !qov_job_stopping(); q++) {
          const int k = order[q];
          const pose_values v = evaluate(job, p, k);
          post_search_block(k, 0, (float)v.vclash, (float)v.eshape, (float)v.vshape);
        }
      }
    });
    qov_logger_flush();  // its lines go out before the lead can see the end and stop it
    post_search_block(-1, 0, 0.0f, 0.0f, 0.0f);
    qov_end_task(k_t);
  }
  if (spans) qov_vm_free(spans);
  int ended = 0;
  while (ended < n_t) {
    fetch_search_block();
    const qov_search_block *b = search_block();
    for (int e = 0; e < b->count; e++) {
      const int k = b->id[e];
      if (k == -1) {
        ended++;
        break;
      }
      if (k < 0 || k >= p.n) continue;
      pose_values v = {b->eshape[e], b->eforce[e], b->etotal[e]};
      store(job, p, k, v);
    }
  }
}

double run(int N, bool volumes, int mode, const qov_shape_vectors *shape, qov_pose_arrays &p)
{
  const int timer = note_time();
  alloc_search_block();
  volume_job job;
  job.N = N;
  job.volumes = volumes;
  job.energy = !volumes || mode >= 3;
  job.shape = shape;
  tm_init(&job.tm);
  const int n = p.n > 0 ? p.n : 0;
  const size_t nv = (size_t)anlm_dim(N);
  int *ids = static_cast<int *>(qov_vm_get((n > 0 ? n : 1) * (int)sizeof(int)));
  int *order = static_cast<int *>(qov_vm_get((n > 0 ? n : 1) * (int)sizeof(int)));
  job.turned = static_cast<double *>(qov_vm_get((int)(4 * nv * sizeof(double))));
  job.moved = static_cast<double *>(qov_vm_get((int)(4 * nv * sizeof(double))));
  job.lig = static_cast<double *>(qov_vm_get((int)(4 * nv * sizeof(double))));
  const bool ready = ids && order && job.turned && job.moved && job.lig &&
                     (!volumes || (shape && shape->sigma_r && shape->tau_r && shape->sigma_l && shape->tau_l));
  if (ready) {
    for (int k = 0; k < n; k++) ids[k] = (int)qov_vid_pack(0, 0, p.r12[k]);
    qov_sortl(ids, n, order);
    const int n_t = qov_get_ntask();
    if (n_t >= 2 && alloc_search_block()) {
      qov_msg("Using %d tasks to update skin overlaps for top %d orientations...\n", n_t, n);
      spread(job, p, ids, order, n_t);
    } else {
      if (volumes) qov_msg("Updating volume overlaps for top %d orientations...\n", n);
      else qov_msg("Updating skin overlaps for top %d orientations...\n", n);
      int did = -1;
      // The lead works alone here: it keeps the interface served, and hears a stop, between orientations.
      for (int q = 0; q < n; q++) {
        qov_serve_point();
        if (qov_job_stopping()) break;
        const int k = order[q];
        if (qov_vid_did((qov_vid)ids[k]) != did) {
          did = qov_vid_did((qov_vid)ids[k]);
          set_matrix(job, (qov_vid)ids[k], -1);
        }
        store(job, p, k, evaluate(job, p, k));
      }
    }
  } else if (volumes && (!shape || !shape->sigma_r || !shape->tau_r || !shape->sigma_l || !shape->tau_l)) {
    qov_err("Volume overlaps need the skin and interior coefficients of both models.\n");
    qov_job_fail();
  }
  tm_free(&job.tm);
  for (void *q : {(void *)ids, (void *)order, (void *)job.turned, (void *)job.moved, (void *)job.lig})
    if (q) qov_vm_free(q);
  const double seconds = delta_time(timer);
  if (!qov_job_stopping()) {  // cut short: neither counted nor reported done
    qov_docker_space()->total_full += n;
    qov_msg("Done %d steric overlaps in %s (%.2lf/sec).\n", n, elapsed_time_string(seconds),
            seconds > 0 ? n / seconds : 0.0);
  }
  free_search_block();
  return seconds;
}

}  // namespace

double qov_docker_volume(int N, int mode, const qov_shape_vectors &shape, qov_pose_arrays &poses)
{
  return run(N, true, mode, &shape, poses);
}

double qov_docker_update(int N, qov_pose_arrays &poses) { return run(N, false, 3, nullptr, poses); }
