// Test helper for the skin coefficients: the cell marking rule written out from its definition
// (0.2 A ball samples, truncation toward zero, the skin point half a probe under each primary
// triangle), a triangulated sphere standing in for a docking surface, and one call of the skin
// calculation and integration on a cube of the test's choosing.
#ifndef QOV_TESTS_DOCKING_SKIN_FIXTURE_H
#define QOV_TESTS_DOCKING_SKIN_FIXTURE_H

#include <cmath>
#include <cstring>
#include <vector>

#include "docking/qov_arrays.h"
#include "docking/qov_coeffs.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_mesh.h"
#include "tests/docking/coeffs_fixture.h"

// Marks every cell that a 0.2 A sample of the ball (radius rho about p) falls in.
inline void rule_ball(std::vector<unsigned char> &cube, int n, double g, qov_point p, double rho, unsigned char bit)
{
  double h = g * n / 2.0, inv = 1.0 / g;
  int w = (int)((int)((rho + 0.2) * 5.0) / 2);
  for (int c = -w; c <= w; c++)
    for (int b = -w; b <= w; b++)
      for (int a = -w; a <= w; a++) {
        double dx = 0.2 * a, dy = 0.2 * b, dz = 0.2 * c;
        if (!(dx * dx + dy * dy + dz * dz < rho * rho)) continue;
        double x = p.x + dx, y = p.y + dy, z = p.z + dz;
        int i = (int)((h + x) * inv), j = (int)((h + y) * inv), k = (int)((h + z) * inv);
        if (i >= 0 && i < n && j >= 0 && j < n && k >= 0 && k < n) cube[i + n * j + n * n * k] |= bit;
      }
}

// The interior rule over the atoms of model 1 and the exterior rule over the docking surface.
inline std::vector<unsigned char> rule_cube(const qov_molecule *mol, int n, double g, double probe)
{
  std::vector<unsigned char> cube((size_t)n * n * n, 0);
  double h = g * n / 2.0;
  const qov_solid_surface &s = mol->docking_surface;
  for (int t = 0; t < s.n_triangles; t++) {
    if (s.surface_class[t] != 1) continue;
    qov_point v[3];
    for (int c = 0; c < 3; c++) {
      const float *f = s.vertices + 3 * s.triangles[3 * t + c];
      v[c] = pt_make(f[0], f[1], f[2]);
    }
    qov_point ab = pt_make((v[0].x + v[1].x) / 2, (v[0].y + v[1].y) / 2, (v[0].z + v[1].z) / 2);
    qov_point m = pt_make((ab.x + v[2].x) / 2, (ab.y + v[2].y) / 2, (ab.z + v[2].z) / 2);
    qov_vector e1 = v_ptpt(v[0], v[1]), e2 = v_ptpt(v[0], v[2]);
    qov_vector u = cross_product(e1, e2);
    double len = std::sqrt(dot_product(u, u));
    qov_point q = pt_make(m.x - probe / 2 * u.x / len, m.y - probe / 2 * u.y / len, m.z - probe / 2 * u.z / len);
    if (q.x * q.x + q.y * q.y + q.z * q.z <= h * h) rule_ball(cube, n, g, q, probe / 2, 1);
  }
  qov_transform saved = qov_enter_expansion_frame(mol, 1);
  int first, last;
  qov_model_atoms(mol, 1, &first, &last);
  for (int i = first; i <= last; i++) {
    char alt = pdb_atom_altatm(i);
    double r = pdb_atom_radius(i);
    qov_point p = pdb_atom_pt(i);
    if ((alt == ' ' || alt == 'A') && pdb_atom_access(i) && r > 0 && p.x * p.x + p.y * p.y + p.z * p.z <= h * h)
      rule_ball(cube, n, g, p, r, 2);
  }
  qov_leave_expansion_frame(mol, saved);
  return cube;
}

// A sphere of the given radius about `centre` triangulated on the current mesh (a vertex at every
// pole, a triangle per node, wound so that the normal points outwards), as the docking surface.
inline void sphere_surface(qov_molecule *mol, double radius, qov_point centre = pt_zero())
{
  qov_solid_surface &s = mol->docking_surface;
  delete_msurf(&s);
  int np = qov_npoles(), nn = qov_nnodes();
  s.vertices = static_cast<float *>(qov_vm_get(3 * np * (int)sizeof(float)));
  s.triangles = static_cast<int32_t *>(qov_vm_get(3 * nn * (int)sizeof(int32_t)));
  s.surface_class = static_cast<int16_t *>(qov_vm_get(nn * (int)sizeof(int16_t)));
  for (int p = 0; p < np; p++) {
    qov_vector u = v_unit(v_pt(qov_pole(p)));
    s.vertices[3 * p] = (float)(centre.x + radius * u.x);
    s.vertices[3 * p + 1] = (float)(centre.y + radius * u.y);
    s.vertices[3 * p + 2] = (float)(centre.z + radius * u.z);
  }
  for (int t = 0; t < nn; t++) {
    int a, b, c;
    qov_node_poles(t, &a, &b, &c);
    qov_vector n = cross_product(v_ptpt(qov_pole(a), qov_pole(b)), v_ptpt(qov_pole(a), qov_pole(c)));
    if (dot_product(n, v_pt(qov_pole(a))) < 0) std::swap(b, c);
    s.triangles[3 * t] = a;
    s.triangles[3 * t + 1] = b;
    s.triangles[3 * t + 2] = c;
    s.surface_class[t] = 1;
  }
  s.n_vertices = np;
  s.n_triangles = nn;
  s.n_surfaces = 1;
  s.model = 1;
  s.kind = 0;
  s.radius = radius;
}

struct SkinRun {
  int n = 0;
  std::vector<unsigned char> cube;
  std::vector<double> sigma, tau, radii;
};

// qov_skin_calc and qov_skin_integrate for model 1 on a cube of n cells of size g.
inline SkinRun run_skin(qov_molecule *mol, int N, int n, double g, double probe)
{
  SkinRun run;
  run.n = n;
  run.cube.assign((size_t)n * n * n, 0);
  std::vector<unsigned char> flags(qov_npoles() + 1);
  run.radii.assign(qov_npoles() + 1, 0.0);
  qov_skin_calc(mol, 1, N, 0, n, 1, 2, run.cube.data(), flags.data(), run.radii.data(), g, probe);
  qov_model &e = mol->models[1];
  if (e.sigma && e.tau) {
    qov_skin_integrate(N, n, run.cube.data(), e.sigma, e.tau, g);
    run.sigma = as_vector(N, e.sigma);
    run.tau = as_vector(N, e.tau);
  }
  return run;
}

inline int count_bit(const std::vector<unsigned char> &cube, unsigned char bit)
{
  int count = 0;
  for (unsigned char c : cube) count += (c & bit) != 0;
  return count;
}

#endif
