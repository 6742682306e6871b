// Coefficient making of a docking run (qov_coeffs at N = 25, shape correlation, default settings):
// the docking surfaces, cell marking and skin integration for the 1AY7 and 2SNI pairs, serially and
// with 8 subtasks. Besides the wall time of the whole call it reports the stage times the log gives
// (surface: contouring messages; marking: "Volume sampling done in"; integration: "Skin
// integration ... done in"), in seconds per run; BM_Integrate times the serial skin integration
// alone on the receptor's cube (per_cell: seconds per marked cell, shown in microseconds as "us").
// Needs the benchmark set (skips without it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "docking/qov_coeffs.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "surfaces/qov_mesh.h"

namespace {

std::string log_text;
void keep(const char *text) { log_text += text; }

std::string bm5(const std::string &name)
{
    const std::string path = std::string(QOV_TEST_ROOT "/../shared/data/bm5/") + name;
    return access(path.c_str(), R_OK) == 0 ? path : "";
}

// Sum of the seconds of every log line that contains `key` and ends "in X seconds." (between the
// offsets from and to of the text).
double seconds_of(const std::string &text, const std::string &key, size_t from = 0, size_t to = std::string::npos)
{
    double sum = 0.0;
    to = std::min(to, text.size());
    for (size_t at = from; at < to;) {
        size_t end = std::min(text.find('\n', at), to);
        std::string line = text.substr(at, end - at);
        size_t in = line.rfind(" in ");
        if (line.find(key) != std::string::npos && in != std::string::npos && line.find(" seconds", in) != std::string::npos)
            sum += std::atof(line.c_str() + in + 4);
        at = end + 1;
    }
    return sum;
}

// The surfaces' share: every timed line from "Contouring surface" to the envelope that follows.
double surface_seconds(const std::string &text)
{
    double sum = 0.0;
    for (size_t at = text.find("Contouring surface"); at != std::string::npos;
         at = text.find("Contouring surface", at + 1))
        sum += seconds_of(text, "", at, text.find("Calculating radial envelope", at));
    return sum;
}

bool open_pair(const char *code)
{
    static std::string opened;
    if (opened == code) return true;
    for (int k = 0; k < 2; k++) close_molecule(&molecule[k]);
    std::string r = bm5(std::string(code) + "/" + code + "_r_u.pdb"), l = bm5(std::string(code) + "/" + code + "_l_u.pdb");
    if (r.empty() || l.empty()) return false;
    if (open_molecule(&molecule[0], 0, 1, r.c_str()) != 1 || open_molecule(&molecule[1], 1, 2, l.c_str()) != 1)
        return false;
    qov_model_setup_two(&molecule[0], &molecule[1], 1);
    opened = code;
    return true;
}

void BM_Coeffs(benchmark::State &state, const char *code)
{
    int ntask = (int)state.range(0);
    if (!open_pair(code)) {
        state.SkipWithError("benchmark set not installed");
        return;
    }
    qov_set_ntask_requested(ntask);
    qov_dock_params p = ds;
    p.search_order = 25;
    p.correlation = 0;
    double surface = 0.0, marking = 0.0, integration = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 2; k++) {
            delete_molecule_gto(&molecule[k], -1);
            delete_molecule_triangles(&molecule[k]);
        }
        log_text.clear();
        state.ResumeTiming();
        qov_coeffs(&p, &molecule[0], &molecule[1]);
        surface += surface_seconds(log_text);
        marking += seconds_of(log_text, "Volume sampling done in");
        integration += seconds_of(log_text, "Skin integration to N = ");
    }
    double n = (double)state.iterations();
    state.counters["surface_s"] = surface / n;
    state.counters["marking_s"] = marking / n;
    state.counters["integration_s"] = integration / n;
    state.counters["ntask"] = ntask;
}

// The skin integration alone (serial), over the cube of the 1AY7 pair at N = 25.
void BM_Integrate(benchmark::State &state)
{
    if (!open_pair("1AY7")) {
        state.SkipWithError("benchmark set not installed");
        return;
    }
    qov_set_ntask_requested(0);
    qov_dock_params p = ds;
    p.search_order = 25;
    p.correlation = 0;
    delete_molecule_gto(&molecule[0], -1);
    qov_coeffs(&p, &molecule[0], &molecule[1]);  // the surfaces
    int n = qov_skin_cube_size(std::min(p.max_radius, molecule[0].docking_surface.radius), p.grid_size);
    std::vector<unsigned char> cube((size_t)n * n * n, 0);
    std::vector<unsigned char> flags(qov_npoles() + 1);
    std::vector<double> radii(qov_npoles() + 1), skin(anlm_dim(25)), interior(anlm_dim(25));
    qov_skin_calc(&molecule[0], 1, 25, 12, n, 1, 2, cube.data(), flags.data(), radii.data(), p.grid_size, 1.4);
    long cells = 0;
    for (unsigned char c : cube) cells += c != 0;
    for (auto _ : state) qov_skin_integrate(25, n, cube.data(), skin.data(), interior.data(), p.grid_size);
    state.counters["cells"] = (double)cells;
    state.counters["per_cell"] =
        benchmark::Counter((double)cells * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Integrate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Coeffs, 1AY7, "1AY7")->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Coeffs, 2SNI, "2SNI")->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    qov_logger_callback(keep);
    qov_init_state();
    qov_allocate_molecules();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    qov_open_mesh(14, 0.0, 1.0);
    // The subtask resources are made once for 8 subtasks; a request of 0 then runs serially.
    qov_set_ntask_requested(8);
    qov_setup_tasks(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
