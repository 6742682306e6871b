// The two docking surfaces of a pair made side by side: with subtasks, the ligand's surface comes
// from a subtask while the lead contours the receptor. Each run happens in a forked lead; its
// contouring lines (in order), both molecules' surface records and arrays, and the softness
// constants it leaves must be those of the run without subtasks, on a first run and on a second
// that finds the surfaces current, and also when the subtask dies before handing anything over.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>

#include "core/qov_state.h"
#include "docking/qov_coeffs.h"
#include "runtime/qov_tasks.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_surface.h"
#include "tests/common/pdb_atoms.h"
#include "tests/docking/coeffs_fixture.h"
#include "tests/docking/lead_run.h"

namespace {

bool kill_side_subtask = false;  // the seam below: a subtask's contouring dies at once

}  // namespace

extern "C" void __real__Z20qov_gaussian_surfaceP12qov_moleculeiiP17qov_solid_surfaceddd(
    qov_molecule *mol, int model, int hydrogens, qov_solid_surface *surface, double probe, double spacing,
    double softness);
extern "C" void __wrap__Z20qov_gaussian_surfaceP12qov_moleculeiiP17qov_solid_surfaceddd(
    qov_molecule *mol, int model, int hydrogens, qov_solid_surface *surface, double probe, double spacing,
    double softness)
{
  if (kill_side_subtask && !qov_lead_iam()) raise(SIGKILL);
  __real__Z20qov_gaussian_surfaceP12qov_moleculeiiP17qov_solid_surfaceddd(mol, model, hydrogens, surface, probe,
                                                                        spacing, softness);
}

namespace {

uint64_t fnv(const void *p, long long bytes)
{
  uint64_t h = 1469598103934665603ull;
  const unsigned char *c = static_cast<const unsigned char *>(p);
  for (long long i = 0; p && i < bytes; i++) h = (h ^ c[i]) * 1099511628211ull;
  return h;
}

// A surface record's values and the hashes of its arrays.
std::string surface_digest(const qov_solid_surface &s)
{
  const long long nv = s.n_vertices > 0 ? s.n_vertices : 0, nt = s.n_triangles > 0 ? s.n_triangles : 0;
  char text[512];
  std::snprintf(text, sizeof text, "%d %d %d %d %a %a %a %a %a %d %d %d %d%d%d%d%d %016llx %016llx %016llx %016llx %016llx\n",
                s.model, s.kind, s.hydrogens, s.order, s.grid_spacing, s.softness, s.probe, s.radius, s.z_shift,
                s.n_vertices, s.n_triangles, s.n_surfaces, !s.vertices, !s.normals, !s.triangles, !s.neighbours,
                !s.surface_class, (unsigned long long)fnv(s.vertices, 12 * nv),
                (unsigned long long)fnv(s.normals, 12 * nv), (unsigned long long)fnv(s.triangles, 12 * nt),
                (unsigned long long)fnv(s.neighbours, 12 * nt), (unsigned long long)fnv(s.surface_class, 2 * nt));
  return text;
}

// The lines from the skins' heading to the first envelope, times blanked.
std::string contouring_lines(const std::string &messages)
{
  const size_t from = messages.find("Calculating surface skins");
  const size_t to = messages.find("Calculating radial envelope");
  if (from == std::string::npos || to == std::string::npos || to < from) return "(no contouring part)\n" + messages;
  return std::regex_replace(messages.substr(from, to - from), std::regex("[0-9]+[.][0-9]+ seconds"), "T seconds");
}

class SideSurfaces : public CoeffsTest {
protected:
  void SetUp() override
  {
    CoeffsTest::SetUp();
    qov_open_mesh(2, 0.0, 1.0);
    params = shape_params(6, 4, 1.2, 40.0);
  }
  void TearDown() override
  {
    kill_side_subtask = false;
    qov_close_mesh();
    CoeffsTest::TearDown();
  }
  bool open_pair()
  {
    const std::string r = bm5_file("1AY7_r_u.pdb"), l = bm5_file("1AY7_l_u.pdb");
    if (access(r.c_str(), R_OK) != 0 || access(l.c_str(), R_OK) != 0) return false;
    for (int k = 0; k < 2; k++) {
      EXPECT_EQ(open_molecule(&molecule[k], k, k + 1, (k ? l : r).c_str()), 1);
      qov_model_setup_one(&molecule[k]);
    }
    molecule[1].mesh_softness = 1.5;  // not the receptor's: the constants left over tell who set them last
    return true;
  }
  // Two coefficient runs (the second at a higher order, on current surfaces) in a lead with
  // `ntask` subtasks: each run's contouring lines, then both surfaces and the constants.
  std::string run_pair(int ntask)
  {
    lead_result r = run_as_lead(ntask, [&] {
      gs.batch = 1;  // a graphical run contours both in the lead
      std::string report;
      for (int N : {6, 7}) {
        captured.clear();
        params.search_order = N;
        qov_coeffs(&params, &molecule[0], &molecule[1]);
        report += contouring_lines(captured);
        for (int k = 0; k < 2; k++)
          report += surface_digest(molecule[k].docking_surface) + surface_digest(molecule[k].display_surface);
        double lambda, factor, level;
        qov_surface_constants(&lambda, &factor, &level);
        char line[96];
        std::snprintf(line, sizeof line, "constants %a %a %a\n", lambda, factor, level);
        report += line;
      }
      std::fputs(("REPORT\n" + report).c_str(), stdout);
      return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t at = r.out.find("REPORT\n");
    return at == std::string::npos ? r.out : r.out.substr(at);
  }
  qov_dock_params params;
};

}  // namespace

TEST_F(SideSurfaces, ASubtaskMakesTheLigandsSurfaceAsTheLeadWould)
{
  if (!open_pair()) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
  const std::string serial = run_pair(0);
  // The receptor's lines, then the ligand's, on the first run only.
  const size_t mol1 = serial.find("Contouring surface for molecule MOL1."), mol2 = serial.find("Contouring surface for molecule MOL2.");
  ASSERT_NE(mol1, std::string::npos) << serial;
  ASSERT_NE(mol2, std::string::npos) << serial;
  EXPECT_LT(mol1, mol2);
  EXPECT_LT(serial.find("Culled ", mol1), mol2);
  EXPECT_NE(serial.find("Culled ", mol2), std::string::npos);
  EXPECT_EQ(count_of(serial, "Contouring surface for molecule"), 2);
  struct Case {
    const char *what;
    int ntask;
    bool killed;
  } cases[] = {
      {"one subtask: the lead makes both", 1, false},
      {"two subtasks", 2, false},
      {"four subtasks", 4, false},
      {"a subtask that dies: the lead makes the ligand's", 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kill_side_subtask = c.killed;
    EXPECT_EQ(run_pair(c.ntask), serial);
  }
}
