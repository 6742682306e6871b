// Test helper for the docking stages: a run's space on real sample sets with fixed random score
// vectors, a private translation-matrix cache made warm once per test program, and the brute-force
// score of one pose from the full vectors (the receptor turned by (0, theta_i, phi_i) and moved by
// -R, the ligand turned by (alpha, theta_j, phi_j)).
#ifndef QOV_TESTS_DOCKING_STAGE_FIXTURE_H
#define QOV_TESTS_DOCKING_STAGE_FIXTURE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docking/qov_docker.h"
#include "docking/qov_rotbuf.h"
#include "docking/qov_search.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"
#include "tests/common/random_vector.h"
#include "tests/runtime/child_run.h"

// The translation matrices of the tests live in one directory of this test program.
inline void use_test_cache(void)
{
  static temp_dir cache;
  static bool set = false;
  if (set) return;
  set = true;
  setenv("QOV_CACHE", cache.path.c_str(), 1);
  qov_cache_mode(1);
  qov_cache_probe();
}

// Computes (or reads) every matrix the separations need, so later stages and subtasks read them.
inline void warm_matrices(int N, const std::vector<double> &separations, bool eto)
{
  use_test_cache();
  qov_translation_matrix tm;
  tm_init(&tm);
  for (double R : separations) {
    tm_get_gto(N, &tm, (float)-R);
    tm_free(&tm);
    if (eto) {
      tm_get_eto(N, &tm, (float)-R);
      tm_free(&tm);
    }
  }
}

struct stage_space {
  int N = 0, hch = 1, cch = 0, nr = 0, nl = 0;
  float *r_samples = nullptr, *l_samples = nullptr;
  int *r_block = nullptr, *l_block = nullptr;  // the sample sets' own flag blocks
  std::vector<int> r_flags, l_flags;
  std::vector<double> r_radius, l_radius;

  // Order N score vectors of hch shape and cch electrostatic channels, random from `seed`, on
  // the first nr and nl samples of the receptor and ligand sets of nr_set and nl_set points.
  void make(int order, int shape, int elec, int nr_set, int nl_set, int nr_used, int nl_used, unsigned seed,
            int twists = 128)
  {
    N = order;
    hch = shape;
    cch = elec;
    setup_platonic();
    platonic_samples(nr_set, &r_samples, &r_block);
    platonic_samples(nl_set, &l_samples, &l_block);
    nr = nr_used;
    nl = nl_used;
    r_flags.assign((size_t)nr, 0);
    l_flags.assign((size_t)nl, 0);
    r_radius.assign((size_t)nr, 20.0);
    l_radius.assign((size_t)nl, 15.0);
    qov_dock_space *s = qov_docker_space();
    *s = qov_dock_space();
    s->nr = nr;
    s->nl = nl;
    s->r_samples = r_samples;
    s->l_samples = l_samples;
    s->r_flags = r_flags.data();
    s->l_flags = l_flags.data();
    s->r_radius = r_radius.data();
    s->l_radius = l_radius.data();
    s->shape_channels = hch;
    s->elec_channels = cch;
    qov_docker_alloc_work(N, twists, hch, cch);
    const size_t nv = (size_t)anlm_dim(N);
    double *vectors[8] = {qov_dock.m1_sig, qov_dock.m1_tau, qov_dock.bnlm_sig, qov_dock.bnlm_tau,
                          qov_dock.m1_phi, qov_dock.m1_rho, qov_dock.m2_phi,   qov_dock.m2_rho};
    for (int v = 0; v < 8; v++) {
      const size_t length = nv * (size_t)(v < 4 ? hch : (cch > 0 ? cch : 1));
      std::vector<double> r = random_vector(length, seed + 101u * (unsigned)v);
      for (size_t k = 0; k < length; k++) vectors[v][k] = r[k] * std::pow(0.93, (double)(k % 97));
    }
    qov_dock.vector_order = N;
  }
  ~stage_space()
  {
    free_rot_buffers();
    qov_docker_free_work();
    free_alpha_cache();
    if (r_samples) qov_vm_free(r_samples);
    if (l_samples) qov_vm_free(l_samples);
    if (r_block) qov_vm_free(r_block);
    if (l_block) qov_vm_free(l_block);
    *qov_docker_space() = qov_dock_space();
  }
};

struct pose_energy {
  double etotal, eshape, eforce;
};

// The score of receptor sample i, ligand sample j, twist alpha and separation R, from the full
// score vectors of `hch` shape and `cch` electrostatic channels at order N.
inline pose_energy brute_force_pose(int N, int hch, int cch, int i, int j, double alpha, double R)
{
  const qov_dock_space *s = qov_docker_space();
  const size_t nv = (size_t)anlm_dim(N);
  const double ti = s->r_samples[2 * i], pi = s->r_samples[2 * i + 1];
  const double tj = s->l_samples[2 * j], pj = s->l_samples[2 * j + 1];
  // The matrices of the latest separation and order are kept for the next pose.
  static qov_translation_matrix g, e;
  static int last_N = -1, last_cch = -1;
  static double last_R = -1;
  if (N != last_N || R != last_R || cch != last_cch) {
    tm_free(&g);
    tm_free(&e);
    tm_init(&g);
    tm_init(&e);
    tm_get_gto(N, &g, (float)-R);
    if (cch > 0) tm_get_eto(N, &e, (float)-R);
    last_N = N;
    last_R = R;
    last_cch = cch;
  }
  std::vector<double> t(nv), a1(nv), a2(nv), b1(nv), b2(nv);
  auto pair = [&](const double *r1, const double *r2, const double *l1, const double *l2, bool eto) {
    const qov_translation_matrix *tm = eto ? &e : &g;
    anlm_rotate(N, r1, t.data(), 0.0, ti, pi);
    tm_mult(N, eto ? 0 : 1, tm, t.data(), a1.data());
    anlm_rotate(N, r2, t.data(), 0.0, ti, pi);
    tm_mult(N, eto ? 0 : 1, tm, t.data(), a2.data());
    anlm_rotate(N, l1, b1.data(), alpha, tj, pj);
    anlm_rotate(N, l2, b2.data(), alpha, tj, pj);
    return dot_anlm(1, N, a1.data(), b2.data()) + dot_anlm(1, N, a2.data(), b1.data());
  };
  const qov_dock_state &d = qov_dock;
  pose_energy p = {0, 0, 0};
  for (int c = 0; c < hch; c++) {
    const double v = pair(d.m1_sig + c * nv, d.m1_tau + c * nv, d.bnlm_sig + c * nv, d.bnlm_tau + c * nv, false);
    if (c == 0) p.eshape = v;
    else p.eforce += v;
  }
  for (int c = 0; c < cch; c++)
    p.eforce += pair(d.m1_phi + c * nv, d.m1_rho + c * nv, d.m2_phi + c * nv, d.m2_rho + c * nv, true);
  p.etotal = p.eshape + p.eforce;
  return p;
}

// The fetched candidates of a stage, sorted by energy, id and twist, one line each with the
// floats' exact bits.
inline std::string candidate_lines(const qov_candidates &c)
{
  std::vector<int> order((size_t)c.count);
  for (int k = 0; k < c.count; k++) order[(size_t)k] = k;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (c.etotal[a] != c.etotal[b]) return c.etotal[a] < c.etotal[b];
    if (c.id[a] != c.id[b]) return c.id[a] < c.id[b];
    return c.twist[a] < c.twist[b];
  });
  std::string text;
  char line[160];
  for (int k : order) {
    snprintf(line, sizeof line, "%u %d %a %a %a\n", c.id[k], c.twist[k], (double)c.etotal[k], (double)c.eshape[k],
             (double)c.eforce[k]);
    text += line;
  }
  return text;
}

#endif
