// The pick pass on a protein of at least 10,000 atoms (1tii tiled), drawn as a wireframe in the
// off-screen view: the time of one pick (set-up, the scene drawn in GL selection mode with atom
// names, the choice of the hit and its report) at 25 points of a 5 x 5 grid over the view, best
// and median of the points and the worst, with the hits of each. Target: under 100 ms a pick.
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/tiled_pdb.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_startup.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "render/qov_pick.h"
#include "render/qov_print.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"

static std::string captured;
static void collect(const char *t) { captured += t; }

int main()
{
  setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
  const char *source = "/usr/share/pymol/data/demo/1tii.pdb";
  const std::string tiled = tiled_file(source, 10000);
  if (tiled.empty()) {
    std::printf("1tii (pymol-data) is not installed\n");
    return 0;
  }
  qov_logger_callback(collect);
  qov_final_setup(1, "bench_pick");
  qov_update_state(OPEN_RECEPTOR, tiled.c_str());
  unlink(tiled.c_str());
  if (!molecule[MOL_RECEPTOR].open || !qov_render_context()) {
    qov_logger_callback(nullptr);
    std::printf("could not open the tiled protein or the off-screen view:\n%s", captured.c_str());
    return 1;
  }
  int chains, residues, atoms, bonds;
  pdb_select(molecule[MOL_RECEPTOR].pdb_slot);
  pdb_structure(&chains, &residues, &atoms, &bonds);
  draw_main_scene(0);  // the first frame measures the world scale and makes the lists
  glFinish();

  // For comparison: a frame at rest, which replays the cached wireframe list.
  const double frame = best_of(3, [] {
    draw_main_scene(0);
    glFinish();
  });

  const int W = gs.view_width_px, H = gs.view_height_px;
  std::vector<double> times;
  int with_hits = 0, most = 0;
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) {
      const double x = W * (0.1 + 0.2 * i), y = H * (0.1 + 0.2 * j);
      GLuint buffer[512];
      const int hits = qov_pick_hits(x, y, buffer, 512);
      if (hits > 0) with_hits++;
      most = std::max(most, hits);
      captured.clear();
      times.push_back(best_of(3, [&] {
        render_main_selection(1, x, y);
        glFinish();
      }));
    }
  qov_logger_callback(nullptr);
  std::sort(times.begin(), times.end());
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("Pick pass, %d-atom wireframe (1tii tiled), view %d x %d, %ld processors online, load %.2f %.2f %.2f\n",
              atoms, W, H, sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
  std::printf("25 points of a 5 x 5 grid (best of 3 at each): %d with hits (at most %d records)\n", with_hits, most);
  std::printf("  fastest %.1f ms, median %.1f ms, slowest %.1f ms (target under 100 ms)\n", 1e3 * times.front(),
              1e3 * times[times.size() / 2], 1e3 * times.back());
  std::printf("A frame at rest (cached wireframe list), best of 3: %.1f ms\n", 1e3 * frame);
  return 0;
}
