// Speed of the contoured display surface in the off-screen view (732 x 532, as batch runs draw):
// for the heat-labile enterotoxin 1tii, the compilation of its mesh list (surface, vertex colours
// by atom and the immediate-mode triangles, one frame drawn) and the replay of that list in later
// frames, which is what rotating the view costs. Prints the figures with the core count and load.
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "render/qov_offscreen.h"
#include "render/qov_render.h"
#include "render/qov_surface_draw.h"
#include "runtime/qov_logger.h"
#include "bench/bench_timing.h"

namespace {

void quiet(const char *) {}

// Sets up one view turned by angle degrees. The modelview matrix is left current, so whatever is
// drawn next, directly or from a list, takes this rotation.
void frame(double angle)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The view is 120 units high and its width follows the aspect ratio, so a unit has the same
    // length both ways: at 732 x 532 the half width is 60 * 732 / 532, about 82.6. Starting from a
    // double keeps the ratio from being cut to a whole number.
    glOrtho(-60.0 * QOV_VIEW_WIDTH / QOV_VIEW_HEIGHT, 60.0 * QOV_VIEW_WIDTH / QOV_VIEW_HEIGHT, -60.0, 60.0, -200.0, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(angle, 0.3, 1.0, 0.0);
}

}  // namespace

int main(int argc, char **argv)
{
    if (!getenv("QOV_ROOT")) setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    const std::string path = argc > 1 ? argv[1] : "/usr/share/pymol/data/demo/1tii.pdb";
    // An unreadable file ends the run with status 0, as do the other early exits below.
    if (access(path.c_str(), R_OK) != 0) {
        std::printf("%s is not installed: nothing measured.\n", path.c_str());
        return 0;
    }
    qov_logger_callback(quiet);
    qov_init_state();
    gs.view_width_px = QOV_VIEW_WIDTH;
    gs.view_height_px = QOV_VIEW_HEIGHT;
    // Must come before the first gl call, since those need a current context. A non-null result is
    // the reason for failure.
    if (const char *why = qov_offscreen_use(QOV_VIEW_WIDTH, QOV_VIEW_HEIGHT)) {
        std::printf("No off-screen OpenGL view (%s): nothing measured.\n", why);
        return 0;
    }
    glViewport(0, 0, QOV_VIEW_WIDTH, QOV_VIEW_HEIGHT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    // Lets the current colour set the ambient and diffuse material, so vertex colours show under
    // lighting.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);

    qov_allocate_molecules();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    qov_molecule *m = &molecule[0];
    if (open_molecule(m, 0, 1, path.c_str()) != 1) {
        std::printf("%s could not be opened.\n", path.c_str());
        return 0;
    }
    qov_model_setup_one(m);
    m->mesh_style = 1;
    m->mesh_colour = 1;
    m->mesh_culling = 0;

    std::printf("Contoured surface of %s drawn off-screen at %d x %d; %u cores\n", path.c_str(), QOV_VIEW_WIDTH,
                QOV_VIEW_HEIGHT, std::thread::hardware_concurrency());
    // Called before glNewList so that the clear and the matrices stay out of the list; otherwise
    // each replay would reset its own angle.
    frame(0.0);
    const double t0 = bench_now();
    const GLuint list = glGenLists(1);
    m->mesh_dlist = static_cast<int32_t>(list);
    glNewList(list, GL_COMPILE_AND_EXECUTE);
    qov_draw_surface(m);
    glEndList();
    // Waits until the drawing is done; without it the clock could stop with commands still queued.
    glFinish();
    const double compile = bench_now() - t0;
    std::printf("%d vertices, %d triangles (grid %.2f A, probe %.2f A, colour by atom)\n",
                m->display_surface.n_vertices, m->display_surface.n_triangles, m->mesh_grid, m->mesh_viewing_probe);
    std::printf("list compile (surface, colours, one frame): %.3f s\n", compile);

    std::vector<double> times;
    // Steps of 6 degrees turn the view from 0 to 174, and each time includes the clear and matrix
    // setup.
    for (int k = 0; k < 30; k++) {
        const double s = bench_now();
        frame(6.0 * k);
        glCallList(list);
        glFinish();
        times.push_back(bench_now() - s);
    }
    std::sort(times.begin(), times.end());
    // With 30 sorted times the median is entry 15, the upper of the middle two.
    std::printf("replayed frame: median %.1f ms, best %.1f ms, worst %.1f ms over 30 frames (target < 33 ms)\n",
                1e3 * times[times.size() / 2], 1e3 * times.front(), 1e3 * times.back());
    double load[3];
    if (getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    glDeleteLists(list, 1);
    // The name is no longer valid once the list is deleted, so it is cleared before the molecule
    // is closed.
    m->mesh_dlist = 0;
    close_molecule(m);
    return 0;
}
