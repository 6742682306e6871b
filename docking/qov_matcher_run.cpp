// The matcher's stages (scan, search and pick, serial or spread over subtasks), its pair and run
// drivers and the test hook of search mode 4.
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/qov_progress.h"
#include "core/qov_state.h"
#include "docking/qov_coeffs.h"
#include "docking/qov_comp.h"
#include "docking/qov_fnval.h"
#include "docking/qov_mailbox.h"
#include "docking/qov_matcher.h"
#include "docking/qov_matcher_state.h"
#include "docking/qov_search.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "geometry/qov_fit.h"
#include "geometry/qov_geom.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_hand_out.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

enum stage_kind { SCAN, SEARCH, PICK };

// What a stage did.
struct stage_stats {
  int pushed = 0, rank = 0, found_zero = 0;
  double evaluated = 0, received = 0;
  bool stop = false;
};

struct stage {
  stage_kind kind = SCAN;
  int n = 0, Na = 0, Na_in = 0;
  int task = -1;  // subtask index; -1 in the lead or a serial stage
  double expected = 1;
  int progress_stage = 3;
  stage_stats st;
  qov_hand_out *shared = nullptr;  // spread stage: the flag by which the lead stops the subtasks
  qov_translation_matrix tm;
  bool have_tm = false;
};

qov_matcher_state &M = qov_match;

// ---- Shared pieces ----------------------------------------------------------------------------------

void get_tm(stage &s, double R)
{
  if (s.have_tm) return;
  tm_get(s.n, M.ho_basis, &s.tm, static_cast<float>(-R));
  s.have_tm = true;
}

void drop_tm(stage &s)
{
  if (s.have_tm) tm_free(&s.tm);
  s.have_tm = false;
}

// m1_anlm: the receptor vector at sample i moved by the current matrix; false when excluded.
bool receptor_at(stage &s, int i)
{
  const int f = i < M.nr ? M.ar_flags[i] : -1;
  if (f == -1) return false;
  const int nc = qov_match_dim(s.n);
  const double *v = M.anlm_rot + (long)(f >= 0 ? f : 0) * nc;
  if (f == -2) {
    anlm_rotate(s.n, M.m1_vector, M.tnlm, 0.0, M.ar_samples[2 * i], M.ar_samples[2 * i + 1]);
    v = M.tnlm;
  }
  tm_mult(s.n, M.ho_basis, &s.tm, v, M.m1_anlm);
  return true;
}

const double *ligand_at(stage &s, int j)
{
  const int f = j < M.nl ? M.al_flags[j] : -1;
  if (f < 0) return nullptr;
  return M.bnlm_rot + (long)f * qov_match_dim(s.n);
}

// The stage's checkpoint: the lead reports and takes a stop, a subtask looks at the stop flag.
void progress(stage &s)
{
  if (s.task >= 0) {
    if (qov_hand_out_stopped(s.shared)) s.st.stop = true;
    return;
  }
  if (qov_progress(s.progress_stage, s.st.evaluated / s.expected)) {
    M.aborting = 1;
    s.st.stop = true;
  }
}

// A candidate in the lead: pushed below s_crit, counted in the rank below s0.
void admit(stage &s, qov_vid id, int k, float score)
{
  if (score < M.s_crit) {
    qov_matcher_push(id, k, score);
    s.st.pushed++;
    if (id == M.id_zero) s.st.found_zero = 1;
  }
  if (score < M.s0 && id != M.id_zero) s.st.rank++;
}

void emit(stage &s, qov_vid id, int k, double score)
{
  if (s.task >= 0) post_scan_block(static_cast<int>(id), k, static_cast<float>(score));
  else admit(s, id, k, static_cast<float>(score));
}

// Scores receptor sample (already in m1_anlm) against ligand sample j at the stage's order.
void score(stage &s, qov_vid id, const double *lig)
{
  qov_matcher_reduce(s.n, M.m1_anlm, lig, M.lambda1, M.lambda2, M.fsq1, M.fsq2);
  if (s.kind == SCAN) {
    qov_alpha_scan(s.n, s.Na, s.Na_in, M.fsq1, M.fsq2, M.s_twist);
    int k = 0;
    double v = 0;
    qov_min_scanner(s.Na, s.Na_in, M.s_twist, &k, &v);
    emit(s, id, k, v);
    return;
  }
  qov_alpha_search(s.n, s.Na, s.Na_in, M.fsq1, M.fsq2, M.s_twist);
  qov_min_picker(s.Na, s.Na_in, M.s_twist, M.b_peaks);
  for (int k = 0; k < s.Na; k++)
    if (M.b_peaks[k]) emit(s, id, k, M.s_twist[k]);
}

// The receptor and ligand samples of one distance step.
void run_distance(stage &s, int d)
{
  const double R = d * M.r12_delta;
  if (s.task >= 0) qov_msg("R = %.2lf (Task %d)\n", R, s.task);
  else qov_msg("R = %.2lf\n", R);
  for (int i = 0; i < M.nr && !s.st.stop; i++) {
    if (M.ar_flags[i] == -1) continue;
    get_tm(s, R);
    receptor_at(s, i);
    for (int j = 0; j < M.nl && !s.st.stop; j++) {
      const double *lig = ligand_at(s, j);
      if (!lig) continue;
      score(s, qov_vid_pack(j, i, R), lig);
      s.st.evaluated += 1;
      progress(s);
    }
  }
  drop_tm(s);
}

// Candidates at sorted positions p0..p1 (one distance id), in id order.
void run_span(stage &s, const qov_vid *ids, const int *order, int p0, int p1)
{
  int rec = -1, lig = -1;
  bool rec_ok = false;
  const double *lv = nullptr;
  for (int p = p0; p <= p1 && !s.st.stop; p++) {
    const qov_vid id = ids[order[p]];
    if (p == p0) {
      const double R = qov_vid_r12(id);
      if (s.task >= 0) qov_msg("R = %.2lf (Task %d)\n", R, s.task);
      else qov_msg("R = %.2lf\n", R);
      get_tm(s, R);
    }
    const int i = qov_vid_rid(id), j = qov_vid_lid(id);
    if (i != rec) {
      rec = i;
      lig = -1;
      rec_ok = receptor_at(s, i);
    }
    if (rec_ok && j != lig) {
      lig = j;
      lv = ligand_at(s, j);
    }
    if (rec_ok && lv) score(s, id, lv);
    s.st.evaluated += 1;
    progress(s);
  }
  drop_tm(s);
}

// ---- Openings, closings and gathering -----------------------------------------------------------

void start_score(stage &s)
{
  qov_translation_matrix tm;
  tm_init(&tm);
  tm_get(s.n, M.ho_basis, &tm, static_cast<float>(-M.r12_zero));
  tm_mult(s.n, M.ho_basis, &tm, M.m1_vector, M.m1_anlm);
  tm_free(&tm);
  M.s0 = anlm_sum(s.n, M.m1_anlm, M.m2_vector);
  qov_msg("Estart = %.2lf\n", M.s0);
}

const char *guess(const stage &s)
{
  return s.st.found_zero ? " including start guess.\n" : " but *not* including start guess.\n";
}

int rate(double total, double seconds)
{
  const double r = seconds > 0 ? total / seconds : total;
  return r > 2e9 ? 2000000000 : static_cast<int>(r);
}

void closing(stage &s, int timer)
{
  const double seconds = delta_time(timer);
  const double total = s.Na_in * s.st.evaluated;
  const char *took = elapsed_time_string(seconds);
  if (s.kind == SCAN) M.grand_total_lores += total;
  else M.grand_total_hires += total;
  if (qov_job_stopping()) return;  // asked to stop: the stage is not done, and the log does not say it is
  qov_msg("Estart = %.2lf -> rank %d\n\n", M.s0, s.st.rank + 1);
  if (s.kind == SCAN) {
    qov_msg("First pass found %d/%.0lf within threshold%s", s.st.pushed, total, guess(s));
    qov_msg("First pass done in %s: %d orientations/sec.\n", took, rate(total, seconds));
  } else if (s.kind == SEARCH) {
    qov_msg("Main search found %d/%.0lf within threshold%s", s.st.pushed, total, guess(s));
    qov_msg("Main search done in %s: %d orientations/sec.\n\n", took, rate(total, seconds));
  } else {
    qov_msg("Main pass found %d minima within threshold%s", s.st.pushed, guess(s));
    qov_msg("Main pass done in %s: %d orientations/sec.\n\n", took, rate(total, seconds));
    qov_msg("Starting orientation [alpha=0] (Energy=%.2lf) ranked %d in the search.\n", M.s0, s.st.rank + 1);
  }
}

void gather(stage &s, int ntask)
{
  int ended = 0;
  double evaluated = 0;
  while (ended < ntask) {
    fetch_scan_block();
    const qov_scan_block *b = scan_block();
    for (int e = 0; e < b->count; e++) {
      if (b->id[e] == -1) {
        evaluated += b->twist[e];
        ended++;
        break;
      }
      if (b->twist[e] < 0) continue;
      s.st.received += 1;
      admit(s, static_cast<qov_vid>(b->id[e]), b->twist[e], b->score[e]);
    }
    if (!s.st.stop && qov_progress(s.progress_stage, s.st.received / s.expected)) {
      // the subtasks stop at their next checkpoint; their ends are still gathered
      M.aborting = 1;
      s.st.stop = true;
      qov_hand_out_stop(s.shared);
    }
  }
  s.st.evaluated = evaluated;
}

template <typename Share>
void spread(stage &s, const Share &share)
{
  const int n = qov_get_ntask();
  s.shared = qov_hand_out_make();
  const int k = qov_start_tasks(n);
  if (k >= 0) {
    s.task = k;
    s.st.evaluated = 0;
    qov_guard_share([&] { share(k, n); });  // a failure ends the share: the end is still posted
    qov_logger_flush();
    post_scan_block(-1, static_cast<int>(s.st.evaluated), 0.0f);
    qov_end_task(k);
  }
  gather(s, n);
  qov_hand_out_free(s.shared);
  s.shared = nullptr;
}

bool spread_on(void) { return qov_get_ntask() >= 1 && qov_shared_mem(2) != nullptr; }

void open_stage(stage &s, stage_kind kind, int n, int Na, int Na_in)
{
  s.kind = kind;
  s.n = n;
  s.Na = Na;
  s.Na_in = Na_in;
  s.progress_stage = kind == SCAN ? 4 : 3;
  s.expected = kind == SCAN ? M.expected_scans : M.expected_searches;
  if (!(s.expected > 0)) s.expected = 1;
  tm_init(&s.tm);
  qov_msg("Starting matching search with N=%d, Nalpha=%d/%d.\n", n, Na_in, Na);
}

// Scan or search over distance steps first..last.
void distance_stage(stage_kind kind, bool fork, int n, int Na, int Na_in, int first, int last)
{
  stage s;
  if (fork && !alloc_scan_block()) fork = false;
  open_stage(s, kind, n, Na, Na_in);
  const int timer = note_time();
  start_score(s);
  if (!fork) {
    for (int d = first; d <= last && !s.st.stop; d++) run_distance(s, d);
  } else {
    spread(s, [&](int k, int ntask) {
      for (int d = first; d <= last && !s.st.stop; d++)
        if (d % ntask == k) run_distance(s, d);
    });
  }
  closing(s, timer);
  if (fork) free_scan_block();
}

void pick_stage(bool fork, int N, int Na, int Na_in, int count, const qov_vid *ids)
{
  stage s;
  if (fork && !alloc_scan_block()) fork = false;
  open_stage(s, PICK, N, Na, Na_in);
  const int timer = note_time();
  start_score(s);
  int *order = static_cast<int *>(qov_match_heap(4LL * (count > 0 ? count : 1)));
  int nspans = 0;
  int *spans = nullptr;
  if (order && count > 0) {
    qov_sortl(reinterpret_cast<const int *>(ids), count, order);
    qov_find_rspans(count, ids, order, &nspans, &spans);
  }
  if (!fork) {
    for (int p = 0; p < nspans && !s.st.stop; p++) run_span(s, ids, order, spans[2 * p], spans[2 * p + 1]);
  } else {
    spread(s, [&](int k, int ntask) {
      for (int p = k; p < nspans && !s.st.stop; p += ntask) run_span(s, ids, order, spans[2 * p], spans[2 * p + 1]);
    });
  }
  qov_match_unheap(spans);
  qov_match_unheap(order);
  closing(s, timer);
  if (fork) free_scan_block();
}

}  // namespace

void qov_matcher_scan(int n, int, int, int Na, int Na_in, int first, int last)
{
  distance_stage(SCAN, false, n, Na, Na_in, first, last);
}
void qov_matcher_scan_fork(int n, int, int, int Na, int Na_in, int first, int last)
{
  distance_stage(SCAN, true, n, Na, Na_in, first, last);
}
void qov_matcher_search(int N, int, int, int Na, int Na_in, int first, int last)
{
  distance_stage(SEARCH, false, N, Na, Na_in, first, last);
}
void qov_matcher_search_fork(int N, int, int, int Na, int Na_in, int first, int last)
{
  distance_stage(SEARCH, true, N, Na, Na_in, first, last);
}
void qov_matcher_picker(int N, int Na, int Na_in, int count, const qov_vid *ids)
{
  pick_stage(false, N, Na, Na_in, count, ids);
}
void qov_matcher_picker_fork(int N, int Na, int Na_in, int count, const qov_vid *ids)
{
  pick_stage(true, N, Na, Na_in, count, ids);
}

// ---- Per-run arrays and the top list -------------------------------------------------------------

namespace {

struct top_list {
  int count = 0, cap = 0;
  uint32_t *pair = nullptr;
  qov_vid *id = nullptr;
  int16_t *twist = nullptr;
  float *score = nullptr, *r12 = nullptr, *angles = nullptr;  // angles: 5 per entry
};

top_list tops;

void free_tops(void)
{
  qov_match_unheap(tops.pair);
  qov_match_unheap(tops.id);
  qov_match_unheap(tops.twist);
  qov_match_unheap(tops.score);
  qov_match_unheap(tops.r12);
  qov_match_unheap(tops.angles);
  tops = top_list();
}

template <typename T>
bool grow(T *&p, int count, int cap, int per = 1)
{
  T *q = static_cast<T *>(qov_match_heap((long long)cap * per * (long long)sizeof(T)));
  if (!q) return false;
  if (p && count) memcpy(q, p, (size_t)count * per * sizeof(T));
  qov_match_unheap(p);
  p = q;
  return true;
}

bool tops_room(void)
{
  if (tops.count < tops.cap) return true;
  const int cap = tops.cap + 5000;
  const int n = tops.count;
  if (!(grow(tops.pair, n, cap) && grow(tops.id, n, cap) && grow(tops.twist, n, cap) && grow(tops.score, n, cap) &&
        grow(tops.r12, n, cap) && grow(tops.angles, n, cap, 5))) {
    qov_err("Not enough memory for the list of best orientations.\n");
    return false;
  }
  tops.cap = cap;
  return true;
}

void free_run_arrays(void)
{
  double **d[] = {&M.m1_vector, &M.m2_vector, &M.tnlm, &M.m1_anlm, &M.lambda1, &M.lambda2, &M.fsq1, &M.fsq2,
                  &M.s_twist};
  for (double **p : d) {
    qov_match_unheap(*p);
    *p = nullptr;
  }
  qov_match_unheap(M.b_peaks);
  M.b_peaks = nullptr;
  qov_match_free_rot();
  qov_match_free_twists();
}

// Sized by the larger of the scan and search orders and twist counts.
bool alloc_run_arrays(int N, int twists)
{
  free_run_arrays();
  const long long nc = qov_match_dim(N), stride = 2 * N - 1;
  const long long sizes[] = {nc, nc, nc, nc, stride, stride, N, N, twists};
  double **d[] = {&M.m1_vector, &M.m2_vector, &M.tnlm, &M.m1_anlm, &M.lambda1, &M.lambda2, &M.fsq1, &M.fsq2,
                  &M.s_twist};
  bool ok = true;
  for (int k = 0; k < 9; k++) {
    *d[k] = static_cast<double *>(qov_match_heap(8 * sizes[k]));
    ok = ok && *d[k];
  }
  M.b_peaks = static_cast<unsigned char *>(qov_match_heap(twists));
  if (!ok || !M.b_peaks) {
    free_run_arrays();
    qov_err("Not enough memory for the matching work arrays.\n");
    return false;
  }
  return true;
}

const double *coefficients(const qov_model *m)
{
  return M.match_mode == 2 ? m->rho : M.match_mode == 3 ? m->phi : m->tau;
}

struct pair_settings {
  int scan_order, N, nr, nl, scan_twists, Na, first, last, buffer;
  double rec_range, lig_range, twist_range;
};

// ---- Pair driver ---------------------------------------------------------------------------------

// m1_vector: the receptor's coefficients a to order `big` times -1000/(|a| |b|), the norms taken at
// `order`, so that a perfect match of the expansions to that order scores -1000; false when a
// norm is zero.
bool scale_receptor(const double *a, const double *b, int order, int big)
{
  const double ma = anlm_mag(order, a), mb = anlm_mag(order, b);
  if (!(ma > 0.0) || !(mb > 0.0) || !std::isfinite(ma * mb)) return false;
  anlm_scale(big, a, M.m1_vector, -1000.0 / (ma * mb));
  return true;
}

void match_pair(int rm, int lm, const pair_settings &p)
{
  qov_molecule *rec = M.m1_ptr, *lig = M.m2_ptr;
  // qov_model_name answers in one buffer of its own: each name is copied before the next is asked.
  char rname[64], lname[64];
  snprintf(rname, sizeof rname, "%s", qov_model_name(rec, rm));
  snprintf(lname, sizeof lname, "%s", qov_model_name(lig, lm));
  qov_msg("\nMatching receptor: %s and ligand: %s...\n\n", rname, lname);
  qov_msg("Receptor %s: Tag = %s\n", rname, qov_model_tag(rec, rm));
  qov_msg("Ligand   %s: Tag = %s\n", lname, qov_model_tag(lig, lm));
  const int pair_timer = note_time();
  const int N = p.N;
  const double *a = coefficients(&rec->models[rm]), *b = coefficients(&lig->models[lm]);
  if (!a || !b) {
    qov_msg("Nothing to match for %s:%s: a model has no coefficients.\n", rname, lname);
    return;
  }
  // The run made the coefficients to the larger of the two orders, which the vectors hold.
  const int big = N > p.scan_order ? N : p.scan_order;
  const long long bytes = 8LL * qov_match_dim(big);
  if (qov_vm_size(const_cast<double *>(a)) < bytes || qov_vm_size(const_cast<double *>(b)) < bytes) {
    qov_err("Pair %s:%s stopped: a model's coefficients stop below order %d.\n", rname, lname, big);
    qov_job_fail();
    return;
  }
  if (!scale_receptor(a, b, N, big)) {
    qov_msg("Nothing to match for %s:%s: a coefficient vector is zero.\n", rname, lname);
    return;
  }
  memcpy(M.m2_vector, b, (size_t)bytes);

  if (!qov_matcher_alloc_soln(p.buffer)) {
    qov_err("Pair %s:%s stopped: no working buffer.\n", rname, lname);
    return;
  }
  M.s_crit = 0.0;
  const bool fork = spread_on();
  int count = 0;
  qov_vid *ids = nullptr;
  int *twists = nullptr;
  float *scores = nullptr;
  // A stage whose twist tables or turned vectors could not be made is not run: the pair stops (the
  // failure, counted, leaves the run nothing to save).
  bool set_up = true;
  if (p.scan_order <= 0) {
    const int Na_in = num_alpha_samples_m(p.Na, p.twist_range);
    set_up = qov_matcher_twists(p.Na) && qov_match_setup_rot(N, p.rec_range, p.lig_range);
    if (set_up && fork) qov_matcher_search_fork(N, p.nr, p.nl, p.Na, Na_in, p.first, p.last);
    else if (set_up) qov_matcher_search(N, p.nr, p.nl, p.Na, Na_in, p.first, p.last);
    if (qov_progress(3, 1.0)) M.aborting = 1;
  } else {
    int Na_in = num_alpha_samples_m(p.scan_twists, p.twist_range);
    if (p.scan_order > N) scale_receptor(a, b, p.scan_order, big);  // scored as a scan of a run at its order
    set_up = qov_matcher_twists(p.scan_twists) && qov_match_setup_rot(p.scan_order, p.rec_range, p.lig_range);
    if (set_up && fork) qov_matcher_scan_fork(p.scan_order, p.nr, p.nl, p.scan_twists, Na_in, p.first, p.last);
    else if (set_up) qov_matcher_scan(p.scan_order, p.nr, p.nl, p.scan_twists, Na_in, p.first, p.last);
    qov_match_free_rot();
    if (qov_progress(4, 1.0)) M.aborting = 1;
    count = set_up ? qov_matcher_fetch(&ids, &twists, &scores) : 0;
    if (N >= 1 && count > 0 && !M.aborting) {
      Na_in = num_alpha_samples_m(p.Na, p.twist_range);
      if (p.scan_order > N) scale_receptor(a, b, N, big);
      set_up = qov_matcher_twists(p.Na);
      int keep = count / 20;
      if (keep < M.min_search) keep = M.min_search;
      if (keep > M.max_search) keep = M.max_search;
      if (keep > count) keep = count;
      qov_matcher_cull(keep, count, &ids, &twists, &scores);
      if (!qov_matcher_alloc_soln(keep)) {
        qov_err("Pair %s:%s stopped: no working buffer.\n", rname, lname);
        qov_match_unheap(ids);
        qov_match_unheap(twists);
        qov_match_unheap(scores);
        return;
      }
      M.expected_searches = keep;
      set_up = set_up && qov_match_setup_pick(N, keep, ids);
      if (set_up && fork) qov_matcher_picker_fork(N, p.Na, Na_in, keep, ids);
      else if (set_up) qov_matcher_picker(N, p.Na, Na_in, keep, ids);
      if (qov_progress(3, 1.0)) M.aborting = 1;
    }
    qov_match_unheap(ids);
    qov_match_unheap(twists);
    qov_match_unheap(scores);
    ids = nullptr;
    twists = nullptr;
    scores = nullptr;
  }
  count = set_up ? qov_matcher_fetch(&ids, &twists, &scores) : 0;
  double pair_seconds = 0;
  if (!M.aborting && set_up && count > 0) {
    int *order = static_cast<int *>(qov_match_heap(4LL * count));
    if (order) {
      qov_match_sort(count, ids, twists, scores, order);
      qov_matcher_stats(count, ids, twists, scores, order);
      pair_seconds = delta_time(pair_timer);
      qov_msg("\nMatching correlations for %s:%s done in %s.\n\n", rname, lname, elapsed_time_string(pair_seconds));
      const int n = count < 10000 ? count : 10000;
      qov_msg("\n");
      for (int t = 0; t < n && t < M.max_refine; t++) {
        const int e = order[t];
        if (!std::isfinite(scores[e]) || !tops_room()) continue;
        const int ls = qov_vid_lid(ids[e]), rs = qov_vid_rid(ids[e]);
        const int c = tops.count++;
        tops.pair[c] = (uint32_t)rm << 16 | (uint32_t)lm;
        tops.id[c] = ids[e];
        tops.twist[c] = (int16_t)twists[e];
        tops.score[c] = scores[e];
        tops.r12[c] = (float)qov_vid_r12(ids[e]);
        float *ang = tops.angles + 5L * c;
        ang[0] = (float)(twists[e] * M.ala);
        ang[1] = ls < M.nl ? M.al_samples[2 * ls] : 0.0f;
        ang[2] = ls < M.nl ? M.al_samples[2 * ls + 1] : 0.0f;
        ang[3] = rs < M.nr ? M.ar_samples[2 * rs] : 0.0f;
        ang[4] = rs < M.nr ? M.ar_samples[2 * rs + 1] : 0.0f;
      }
      qov_match_unheap(order);
    }
  } else {
    qov_msg("\n");
  }
  qov_match_unheap(ids);
  qov_match_unheap(twists);
  qov_match_unheap(scores);
  qov_matcher_free_soln();
  qov_match_free_rot();
  if (!M.aborting && set_up && !qov_job_stopping())
    qov_msg("\nMatched structures %s:%s in a total of %s.\n\n", rname, lname, elapsed_time_string(pair_seconds));
  M.matched_pairs += 1;
  if (qov_progress(1, M.matched_pairs / M.expected_pairs)) M.aborting = 1;
}

// The last line of a run with a step that failed (its error is told already).
const char *const failed_line = "\nMatching failed: no solution is saved.\n\n";

// ---- Checks before a run -----------------------------------------------------------------------------

bool settings_ok(const qov_dock_params *p)
{
  if (p->search_order < 1 || p->search_order > 32) {
    qov_err("Matching search order %d is outside 1..32.\n", p->search_order);
    return false;
  }
  if (p->scan_order < 0 || p->scan_order > 32) {
    qov_err("Matching scan order %d is outside 0..32.\n", p->scan_order);
    return false;
  }
  for (int n : {p->receptor_samples, p->ligand_samples}) {
    if (n > 1024) {
      qov_err("Sample sets above 1024 orientations cannot be searched (%d).\n", n);
      return false;
    }
    float *s = nullptr;
    int *f = nullptr;
    const int got = n >= 1 ? platonic_samples(n, &s, &f) : 0;
    qov_match_unheap(s);
    qov_match_unheap(f);
    if (got < 1) {
      if (n < 1) qov_err("There is no sample set of %d orientations.\n", n);
      return false;
    }
  }
  if (p->twist_samples < 1) {
    qov_err("The twist sample count must be positive (%d).\n", p->twist_samples);
    return false;
  }
  if (p->twist_samples > 32767) {
    qov_err("Too many twist samples (%d).\n", p->twist_samples);
    return false;
  }
  if (!(p->r12_step > 0.0) || !std::isfinite(p->r12_step)) {
    qov_err("The distance step must be positive (%.2lf).\n", p->r12_step);
    return false;
  }
  if (!(p->r12_step >= QOV_R12_STEP_MIN && p->r12_step <= QOV_R12_STEP_MAX)) {
    char value[STR_EXACT_MAX], from[STR_EXACT_MAX], to[STR_EXACT_MAX];
    qov_err("Matching distance step %s is outside %s..%s A.\n", str_exact_decimal(p->r12_step, value),
            str_exact_decimal(QOV_R12_STEP_MIN, from), str_exact_decimal(QOV_R12_STEP_MAX, to));
    return false;
  }
  if (!(p->grid_size >= QOV_GRID_MIN && p->grid_size <= QOV_GRID_MAX)) {
    char value[STR_EXACT_MAX], from[STR_EXACT_MAX], to[STR_EXACT_MAX];
    qov_err("Matching grid spacing %s is outside %s..%s A.\n", str_exact_decimal(p->grid_size, value),
            str_exact_decimal(QOV_GRID_MIN, from), str_exact_decimal(QOV_GRID_MAX, to));
    return false;
  }
  if (!std::isfinite(p->r12) || !std::isfinite(p->receptor_range) || !std::isfinite(p->ligand_range) ||
      !std::isfinite(p->twist_range)) {
    qov_err("Matching separation and ranges must be numbers.\n");
    return false;
  }
  return true;
}

// The solutions kept per pair: 1..50000 (the commands cap the setting; a record set by other means
// is capped here).
int solutions_kept(int asked) { return asked < 1 ? 1 : asked > QOV_SOLUTIONS_MAX ? QOV_SOLUTIONS_MAX : asked; }

void release_samples(void)
{
  qov_match_unheap(M.ar_samples);
  qov_match_unheap(M.al_samples);
  qov_match_unheap(M.ar_flags);
  qov_match_unheap(M.al_flags);
  M.ar_samples = M.al_samples = nullptr;
  M.ar_flags = M.al_flags = nullptr;
}

bool take_samples(int nr, int nl)
{
  release_samples();
  int got_r = platonic_samples(nr, &M.ar_samples, &M.ar_flags);
  int got_l = platonic_samples(nl, &M.al_samples, &M.al_flags);
  if (got_r < 1 || got_l < 1) {
    release_samples();
    return false;
  }
  M.nr = nr < got_r ? (nr < 1 ? 1 : nr) : got_r;
  M.nl = nl < got_l ? (nl < 1 ? 1 : nl) : got_l;
  return true;
}

bool models_ok(qov_molecule *m)
{
  return m && m->open && m->models && m->n_models >= 1;
}

}  // namespace

// ---- Run driver --------------------------------------------------------------------------------------

static int matcher_run(const qov_dock_params *params, qov_docking *docking, qov_molecule *receptor,
                       qov_molecule *ligand)
{
  if (!params || !docking || !models_ok(receptor) || !models_ok(ligand)) {
    qov_err("Matching needs both a Receptor and a Ligand to be open.\n");
    return 0;
  }
  if (!settings_ok(params)) return 0;
  qov_dock_params p = *params;
  p.max_solutions = solutions_kept(p.max_solutions);

  M.aborting = 0;
  qov_progress_start();
  if (qov_cache_type() == 0) qov_wrn("Matching will be faster if you enable the disc cache.\n");
  const int run_timer = note_time();
  const int failures = qov_job_failures();
  delete_docking_solutions(docking);
  M.docking_ptr = docking;
  M.m1_ptr = receptor;
  M.m2_ptr = ligand;
  M.expected_pairs = 1;
  M.matched_pairs = 0;
  M.grand_total_lores = M.grand_total_hires = 0;
  M.expected_scans = M.expected_searches = 1;

  if (p.mode == 2) {
    M.match_mode = 2;
    M.ho_basis = 0;
    qov_msg("Matching charge densities: 6D rotation/translation (optimal).\n");
  } else if (p.mode == 3) {
    M.match_mode = 3;
    M.ho_basis = 0;
    qov_msg("Matching potentials: 6D rotation/translation (optimal).\n");
  } else {
    M.match_mode = 1;
    M.ho_basis = 1;
    qov_msg("Matching shapes: 6D rotation/translation (optimal).\n");
  }

  const int nr = p.receptor_samples, nl = p.ligand_samples, N = p.search_order, Na = p.twist_samples;
  const int scan = p.scan_order;
  long long s = p.r12_steps;
  s = 2 * (s / 2) + 1;
  if (s > (long long)INT_MAX / ((long long)nr * nl)) s = 2 * (s / 2) - 1;
  if (s < 1) s = 1;
  const double step = p.r12_step;
  M.r12_delta = step;
  const double rec_range = p.receptor_range + 0.001, lig_range = p.ligand_range + 0.001,
               twist_range = p.twist_range + 0.001;
  // A window without sub-steps always fits (the step was checked).
  qov_r12_window window;
  qov_r12_window_of(p.r12, step, (int)s, 0, false, &window);
  const double r12_zero = window.r12_zero;
  M.r12_zero = window.start;
  M.id_zero = qov_vid_pack(0, 0, window.start);
  const int first = window.lo, last = window.hi;
  const int nd = last - first + 1;

  // Modes 2 and 3 need the electrostatic arrays of every model, whatever the correlation word.
  if (M.match_mode != 1) p.correlation = 1;
  else p.correlation = 0;
  // A scan above the search order reads coefficients to its own order: they are made to the larger.
  const int big = N > scan ? N : scan;
  qov_dock_params made = p;
  made.search_order = big;
  qov_coeffs(&made, receptor, ligand, true);
  if (M.match_mode != 1) {
    // A model with a surface but without its charge density or potential gets them here.
    for (qov_molecule *mol : {receptor, ligand}) {
      int k1 = 0, k2 = -1;
      qov_docking_model_range(mol, &k1, &k2);
      for (int k = k1; k >= 1 && k <= k2 && k <= mol->n_models; k++)
        if (mol->models[k].tau && (!mol->models[k].rho || !mol->models[k].phi)) qov_setup_electro(mol, k, big);
    }
  }
  if (qov_progress(5, 1.0)) {
    M.aborting = 1;
    qov_msg("\nMatching aborted.\n\n");
    qov_progress_end();
    return 1;
  }
  qov_msg("\nUsing intermolecular distance R12 = %.2lf A, rounded to %.2lf A\n", p.r12, r12_zero);
  qov_msg("Setting distance range = %.2lf-%.2lf A, with steps of %.2lf A\n", first * step, last * step, step);
  if (last < window.asked_hi)
    qov_wrn("The distance window is cut at %.2lf A (no separation passes %.2lf A): %d distances are searched of the "
            "%lld asked for.\n",
            last * step, qov_vid_r12_max(), nd, s);
  if (!take_samples(nr, nl)) {
    qov_msg("%s", failed_line);
    qov_progress_end();
    return 0;
  }
  qov_matcher_limits L;
  qov_matcher_range(nr, nl, rec_range, lig_range, &L);
  M.max_search = L.max_search;
  M.min_search = L.min_search;
  M.max_scan = L.max_scan;
  M.min_scan = L.min_scan;
  M.max_refine = L.max_refine;

  pair_settings ps = {scan, N, M.nr, M.nl, 64, Na, first, last, 0, rec_range, lig_range, twist_range};
  const long long all = (long long)M.nr * M.nl * (nd > 0 ? nd : 0);
  double orientations = 0;
  int twists = 0;
  if (scan >= 1) {
    long long b = all > M.min_scan ? all : M.min_scan;
    ps.buffer = (int)(b < M.max_scan ? b : M.max_scan);
    qov_matcher_count(M.nr, M.nl, 64, nd, rec_range, lig_range, twist_range, &orientations, &twists);
    M.expected_scans = orientations;
    qov_msg("\nTotal no. orientations to scan = %.0lf; working buffer size = %d.\n", orientations * twists,
            ps.buffer);
  } else {
    long long b = all > M.min_search ? all : M.min_search;
    ps.buffer = (int)(b < M.max_search ? b : M.max_search);
    qov_matcher_count(M.nr, M.nl, Na, nd, rec_range, lig_range, twist_range, &orientations, &twists);
    M.expected_searches = orientations;
    qov_msg("\nTotal no. orientations to search = %.0lf; working buffer size = %d.\n", orientations * twists,
            ps.buffer);
  }
  const int twist_rows = Na > 64 ? Na : 64;
  M.m_max = big - 1;
  M.m_stride = 2 * big - 1;
  free_tops();
  if (!alloc_run_arrays(big, twist_rows)) {
    release_samples();
    qov_msg("%s", failed_line);
    qov_progress_end();
    return 0;
  }

  // The window's translation matrices missing from the cache, made over the subtasks first.
  tm_make_window({scan >= 1 ? scan : N, scan >= 1 ? N : 0, M.ho_basis == 0, step, first, last, 0, 0.0,
                  [](double r) { return qov_vid_r12(qov_vid_pack(0, 0, r)); }, M.ho_basis == 1,
                  [](double f) { return qov_progress(5, f); }});
  if (qov_progress(5, 1.0) || qov_job_stopping()) M.aborting = 1;

  int r1, r2, l1, l2;
  qov_docking_model_range(receptor, &r1, &r2);
  qov_docking_model_range(ligand, &l1, &l2);
  int nR = r2 - r1 + 1, nL = l2 - l1 + 1;
  if (receptor->model_kind == MODEL_SPAWNED && ligand->model_kind == MODEL_SPAWNED) {
    if (nR == 1 && nL != 1) l1 = l2 = r1, nL = 1;
    else if (nL == 1 && nR != 1) r1 = r2 = l1, nR = 1;
  }
  qov_msg_brk();
  if (nR == 1 && nL == 1) {
    qov_msg("Matching 1 pair of starting orientations...\n");
    M.expected_pairs = 1;
  } else {
    qov_msg("Matching %d pairs of models...\n", nR * nL);
    M.expected_pairs = (double)nR * nL;
  }
  // A pair that failed ends the pairs: the run will save nothing.
  auto go_on = [&] { return !M.aborting && qov_job_failures() == failures; };
  for (int r = r1; r <= r2 && go_on(); r++)
    for (int l = l1; l <= l2 && go_on(); l++) {
      if (r < 1 || r > receptor->n_models || l < 1 || l > ligand->n_models) continue;
      match_pair(r, l, ps);
      qov_msg_brk();
    }

  free_run_arrays();
  qov_fft_free();
  if (qov_job_stopping()) M.aborting = 1;  // steps asked to stop may have been cut short: nothing is saved
  // Nor is anything saved of a run with a step that failed: the start pose that stands in when a
  // search admits nothing stands in for no search that could not run.
  bool failed = qov_job_failures() != failures;
  if (!M.aborting && !failed) {
    const int keep = (int)(std::sqrt(M.matched_pairs) * p.max_solutions);
    int *order = static_cast<int *>(qov_match_heap(4LL * (tops.count > 0 ? tops.count : 1)));
    int *twist_ints = static_cast<int *>(qov_match_heap(4LL * (tops.count > 0 ? tops.count : 1)));
    if (order && twist_ints) {
      allocate_docking_solutions(docking, keep);
      for (int e = 0; e < tops.count; e++) twist_ints[e] = tops.twist[e];
      qov_match_sort(tops.count, tops.id, twist_ints, tops.score, order);
    }
    failed = qov_job_failures() != failures;  // no memory for the records, or for the sort
    if (!failed) {
      // the records written: the best `keep`, fewer when the pairs kept fewer
      int saving = keep < tops.count ? keep : tops.count;
      if (!docking->soln || saving > docking->n_allocated) saving = docking->soln ? docking->n_allocated : 0;
      qov_msg("Saving top %d orientations.\n", saving);
      const bool table = nR > 1 || nL > 1;
      if (table) print_match_header();
      int stored = 0;
      for (int t = 0; t < tops.count; t++) {
        const int e = order[t];
        const int rm = (int)(tops.pair[e] >> 16), lm = (int)(tops.pair[e] & 0xffff);
        const float *ang = tops.angles + 5L * e;
        const float rms = qov_complex_rms(receptor->models[rm].pose, ligand->models[lm].pose, lm, tops.r12[e],
                                          ang[3], ang[4], ang[0], ang[1], ang[2]);
        if (table) print_match_rms(t + 1, -1, tops.score[e], tops.score[e], rms);
        if (stored < saving) {
          qov_soln &sol = docking->soln[stored++];
          sol.vid = tops.id[e];
          sol.twist = tops.twist[e];
          sol.bumps = -1;
          sol.receptor_model = (int16_t)rm;
          sol.ligand_model = (int16_t)lm;
          sol.e_total = sol.e_shape = tops.score[e];
          sol.v_shape = sol.v_clash = 0.0f;
          sol.rms = rms;
          sol.receptor_alpha = 0.0f;
          sol.ligand_alpha = ang[0];
          sol.receptor_beta = ang[3];
          sol.ligand_beta = ang[1];
          sol.receptor_gamma = ang[4];
          sol.ligand_gamma = ang[2];
          sol.r12 = tops.r12[e];
        }
      }
      docking->n_solutions = stored;
      qov_report_window(docking->soln, stored, window, 1, scan, N);
    } else {
      delete_docking_solutions(docking);
    }
    qov_match_unheap(order);
    qov_match_unheap(twist_ints);
  } else {
    docking->n_solutions = 0;
  }
  free_tops();
  release_samples();
  const double seconds = delta_time(run_timer);
  if (M.aborting) {
    qov_msg("\nMatching aborted.\n\n");  // the job's last line
  } else if (failed) {
    qov_job_repeats_end();
    qov_msg("%s", failed_line);  // the job's last line
  } else {
    qov_msg("\nMatching done in a total of %s.\n\n", elapsed_time_string(seconds));
    const double per = seconds > 0 ? seconds : 1e-9;
    if (scan <= 0)
      qov_msg("Evaluated %.0lf orientations at N=%d. Average: %.2lf orientations/sec.\n\n", M.grand_total_hires, N,
              M.grand_total_hires / per);
    else
      qov_msg("Evaluated %.0lf orientations at N=%d and %.0lf at N=%d.\nAverage: %.2lf orientations/sec.\n\n",
              M.grand_total_lores, scan, M.grand_total_hires, N, M.grand_total_lores / per);
    qov_msg_brk();
  }
  qov_progress_end();
  return 1;
}

// A growable container that could not grow ends the run as a failed heap block does: the message,
// the subtasks stopped, the run's arrays released and nothing saved.
int qov_matcher(const qov_dock_params *params, qov_docking *docking, qov_molecule *receptor, qov_molecule *ligand)
{
  int done = 0;
  const qov_timer_scope timers;
  if (qov_guard_job([&] { done = matcher_run(params, docking, receptor, ligand); })) return done;
  qov_kill_children();
  qov_match_free_rot();
  qov_matcher_free_soln();
  free_run_arrays();
  free_tops();
  release_samples();
  qov_fft_free();
  if (docking) docking->n_solutions = 0;
  qov_msg("%s", failed_line);
  qov_progress_end();
  return 0;
}

int qov_matcher_accepts(const qov_dock_params *params)
{
  if (!params) return 0;
  if (params->mode != 4) return settings_ok(params) ? 1 : 0;
  if (params->search_order < 1 || params->search_order > 32) {
    qov_err("Matching search order %d is outside 1..32.\n", params->search_order);
    return 0;
  }
  return 1;
}

// ---- Test hook -------------------------------------------------------------------------------------

int qov_matcher_test(const qov_dock_params *params, qov_docking *docking, qov_molecule *receptor,
                     qov_molecule *ligand)
{
  if (!params || !docking || !models_ok(receptor) || !models_ok(ligand)) {
    qov_err("Matching needs both a Receptor and a Ligand to be open.\n");
    return 0;
  }
  if (params->search_order < 1 || params->search_order > 32) {
    qov_err("Matching search order %d is outside 1..32.\n", params->search_order);
    return 0;
  }
  const int failures = qov_job_failures();
  delete_docking_solutions(docking);
  allocate_docking_solutions(docking, solutions_kept(params->max_solutions));
  qov_coeffs(params, receptor, ligand, true);
  if (qov_job_failures() != failures) {  // the fit of what could not be made is none
    delete_docking_solutions(docking);
    qov_msg("%s", failed_line);
    return 0;
  }
  const int N = params->search_order;
  const double *a = receptor->models[1].tau, *b = ligand->models[1].tau;
  if (!a || !b || !(anlm_mag(N, a) > 0.0) || !(anlm_mag(N, b) > 0.0)) {
    qov_msg("Nothing to match for %s:%s: a coefficient vector is zero.\n", qov_model_name(receptor, 1),
            qov_model_name(ligand, 1));
    docking->n_solutions = 0;
    return 1;
  }
  const qov_transform t = tf_fit_anlm(N, b, a);
  double alpha = 0, beta = 0, gamma = 0;
  euler_tf(t, &alpha, &beta, &gamma);
  qov_msg("Rot = [%.2lf, %.2lf, %.2lf]\n", rad2deg(alpha), rad2deg(beta), rad2deg(gamma));
  if (docking->n_allocated < 1) {
    docking->n_solutions = 0;
    return 1;
  }
  qov_soln &s = docking->soln[0];
  s.vid = 1;
  s.twist = 0;
  s.bumps = 0;
  s.receptor_model = 1;
  s.ligand_model = 1;
  s.e_total = s.e_shape = s.v_shape = s.v_clash = 0.0f;
  // The fitted turn measured against the reference complex, as the matcher's solutions are (-1
  // without one).
  s.rms = qov_complex_rms(receptor->models[1].pose, ligand->models[1].pose, 1, 0.0, 0.0, 0.0, alpha, beta, gamma);
  s.receptor_alpha = 0.0f;
  s.r12 = 0.0f;
  s.receptor_beta = s.receptor_gamma = 0.0f;
  s.ligand_alpha = (float)alpha;
  s.ligand_beta = (float)beta;
  s.ligand_gamma = (float)gamma;
  docking->n_solutions = 1;
  return 1;
}
