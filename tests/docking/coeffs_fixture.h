// Test helper for the coefficient calculators: molecule slots from hand-written PDB text (ions,
// residues, GRID ENERGY records) with the docking origin put where the test wants it, the
// coefficient arrays made, and the vectors read back as order-N radial-angular vectors.
#ifndef QOV_TESTS_DOCKING_COEFFS_FIXTURE_H
#define QOV_TESTS_DOCKING_COEFFS_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "docking/qov_arrays.h"
#include "docking/qov_coeffs.h"
#include "expansion/qov_vector.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "tests/molecules/molecule_fixture.h"

struct TestAtom {
  const char *name;     // atom name as in columns 13-16 (4 characters)
  const char *residue;  // residue name
  int residue_number;
  double x, y, z;
};

inline std::string pdb_atoms(const std::vector<TestAtom> &atoms, const char *record = "ATOM  ")
{
  std::string text;
  char line[128];
  int serial = 1;
  for (const TestAtom &a : atoms) {
    std::snprintf(line, sizeof line, "%s%5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00 20.00\n", record, serial,
                  a.name, a.residue, a.residue_number, a.x, a.y, a.z);
    text += line;
    serial++;
  }
  return text;
}

// One ENERGY record (energy in kcal/mol, as GRID writes it).
inline std::string energy_line(const char *probe, int number, double x, double y, double z, double e)
{
  char line[128];
  std::snprintf(line, sizeof line, "ENERGY      %-3s        %3d    %8.3f%8.3f%8.3f%7.3f\n", probe, number, x, y, z, e);
  return line;
}

inline std::vector<double> as_vector(int N, const double *a)
{
  return a ? std::vector<double>(a, a + anlm_dim(N)) : std::vector<double>();
}

inline double rel_diff(const std::vector<double> &a, const std::vector<double> &b)
{
  double d = 0.0, s = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    d += (a[i] - b[i]) * (a[i] - b[i]);
    s += b[i] * b[i];
  }
  return std::sqrt(d / s);
}

class CoeffsTest : public MoleculeSlotsTest {
protected:
  // Opens the text in slot k (receptor 0, ligand 1) as one model whose docking origin is `origin`.
  void open_text(int k, const std::string &name, const std::string &text, qov_point origin = pt_zero())
  {
    std::string p = file(name, text);
    ASSERT_EQ(open_molecule(&molecule[k], k, k + 1, p.c_str()), 1);
    qov_model_setup_one(&molecule[k]);
    molecule[k].centre = origin;
  }
  // Shape-only settings of order N with envelope order L, one grid spacing for both grids.
  static qov_dock_params shape_params(int N, int L, double grid, double max_radius)
  {
    qov_dock_params p{};
    p.correlation = 0;
    p.search_order = N;
    p.envelope_order = L;
    p.grid_size = grid;
    p.potential_grid = grid;
    p.max_radius = max_radius;
    return p;
  }
  static void make_es(qov_molecule *mol, int k, int N) { ASSERT_EQ(qov_es_alloc(mol, k, N), 1); }
  static void make_ge(qov_molecule *mol, int k, int N) { ASSERT_EQ(qov_ge_alloc(mol, k, N), 1); }
  // Atom positions of model k in its expansion frame.
  static std::vector<qov_point> frame_points(const qov_molecule *mol, int k)
  {
    qov_transform saved = qov_enter_expansion_frame(mol, k);
    int first, last;
    qov_model_atoms(mol, k, &first, &last);
    std::vector<qov_point> pts;
    for (int i = first; i <= last; i++) pts.push_back(pdb_atom_pt(i));
    qov_leave_expansion_frame(mol, saved);
    return pts;
  }
};

#endif
