// Speed of the molecule drawers in the off-screen view at 732 x 532: 1tii tiled to about 10,000
// atoms, drawn as wireframe, spheres (quality 1) and cartoon. For each style the time to compile
// its display list and the median time of a whole frame once the list exists (glFinish'ed); then
// a vector EPS of il2 in wireframe. Targets: wireframe and cartoon frames under 33 ms, spheres
// under 0.5 s, the il2 EPS under 0.25 s. Prints the core count and the load.
#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/tiled_pdb.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_offscreen.h"
#include "render/qov_primitives.h"
#include "render/qov_print.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"
#include "surfaces/qov_platonic.h"

namespace {

const int width = QOV_VIEW_WIDTH, height = QOV_VIEW_HEIGHT;

void quiet(const char *) {}

// Opens the file as the receptor and fits the view around it.
qov_molecule *open_receptor(const std::string &path)
{
    qov_molecule *m = &molecule[MOL_RECEPTOR];
    close_molecule(m);
    qov_logger_callback(quiet);
    const bool ok = open_molecule(m, MOL_RECEPTOR, 1, path.c_str()) == 1;
    if (ok) qov_model_setup_one(m);
    qov_logger_callback(nullptr);
    if (!ok) return nullptr;
    pdb_select(m->pdb_slot);
    const qov_transform kept = qov_enter_model_frame(m);
    double extent = 0.0;
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    for (int a = 0; a < atoms; a++) extent = std::max(extent, d_ptpt(pdb_atom_pt(a), pt_zero()));
    qov_leave_model_frame(m, kept);
    const float half = static_cast<float>(1.05 * extent);
    gs.view_left = -half;
    gs.view_right = half;
    gs.view_bottom = -half * height / width;
    gs.view_top = half * height / width;
    gs.view_width = 2 * half;
    gs.view_height = 2 * half * height / width;
    gs.z_near = static_cast<float>(extent + 10.0);
    gs.z_far = static_cast<float>(3.0 * extent + 30.0);
    return m;
}

void drop_lists(qov_molecule *m)
{
    delete_molecule_atoms(m);
    delete_molecule_cartoon(m);
}

void show(qov_molecule *m, int display, int model_display, int cartoon_display)
{
    drop_lists(m);
    m->display = display;
    m->model_display = model_display;
    m->solid_style = 1;
    m->cartoon_display = cartoon_display;
}

double frame(void)
{
    const double t0 = bench_now();
    draw_main_scene(0);
    glFinish();
    return bench_now() - t0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Compile time of the style's list (alone, GL_COMPILE), then the median of whole frames that
// replay the scene's lists.
void measure(qov_molecule *m, const char *name, int style, int display, int model_display, int cartoon_display,
             double target)
{
    show(m, display, model_display, cartoon_display);
    const GLuint list = glGenLists(1);
    double t0 = bench_now();
    glNewList(list, GL_COMPILE);
    draw_molecule(m, style);
    glEndList();
    glFinish();
    const double compile = bench_now() - t0;
    glDeleteLists(list, 1);
    const double first = frame();  // compiles the scene's own list and draws it
    std::vector<double> times;
    for (int k = 0; k < 15; k++) times.push_back(frame());
    const double med = median(times);
    std::printf("%-10s compile %8.1f ms   first frame %8.1f ms   median frame %8.1f ms   (target %.0f ms: %s)\n", name,
                1e3 * compile, 1e3 * first, 1e3 * med, 1e3 * target, med < target ? "met" : "MISSED");
}

}  // namespace

int main()
{
    const char *source = "/usr/share/pymol/data/demo/1tii.pdb", *il2 = "/usr/share/pymol/data/demo/il2.pdb";
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    setenv("QOV_STRIDE", QOV_STRIDE_BIN, 0);  // secondary structure for the cartoon
    if (access(source, R_OK) != 0) {
        std::printf("%s missing: nothing measured\n", source);
        return 0;
    }
    qov_init_state();
    gs.view_width_px = width;
    gs.view_height_px = height;
    if (const char *why = qov_offscreen_use(width, height)) {
        std::printf("No off-screen OpenGL view (%s): nothing measured\n", why);
        return 0;
    }
    setup_platonic();
    qov_register_render_reads(qov_render_reads{});  // lists dropped are freed
    qov_allocate_molecules();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    gs.display_mode = 1;
    gs.solid_resolution = 1;
    gs.score = 0;
    gs.axes = 0;
    const std::string tiled = tiled_file(source, 10000);
    qov_molecule *m = open_receptor(tiled);
    if (!m) {
        std::remove(tiled.c_str());
        std::printf("Failed to open the tiled file\n");
        return 1;
    }
    int chains, residues, atoms, bonds;
    pdb_select(m->pdb_slot);
    pdb_structure(&chains, &residues, &atoms, &bonds);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("1tii tiled: %d atoms, %d bonds; view %d x %d; %ld cores online, load %.2f %.2f %.2f\n", atoms, bonds,
                width, height, sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    measure(m, "wireframe", 0, 1, 0, 0, 0.033);
    measure(m, "spheres", 1, 0, 1, 0, 0.5);
    measure(m, "cartoon", 4, 0, 0, 1, 0.033);  // the secondary structure is read from the file here
    std::remove(tiled.c_str());
    drop_lists(m);

    if (access(il2, R_OK) == 0 && (m = open_receptor(il2))) {
        show(m, 1, 0, 0);
        const std::string eps = "/tmp/qov_bench_il2_" + std::to_string(getpid()) + ".eps";
        std::vector<double> times;
        qov_logger_callback(quiet);
        for (int k = 0; k < 5; k++) {
            const double t0 = bench_now();
            qov_print_scene(eps.c_str(), PICTURE_PS, 1);
            times.push_back(bench_now() - t0);
        }
        qov_logger_callback(nullptr);
        std::remove(eps.c_str());
        const double med = median(times);
        std::printf("il2 wireframe EPS: median %.1f ms (target 250 ms: %s)\n", 1e3 * med, med < 0.25 ? "met" : "MISSED");
    }
    return 0;
}
