// Speed of the analytic dot surface of 1tii (density 162, probe 1.4 A) beside
// FreeSASA's Lee-Richards time on the same file (`freesasa --lee-richards
// --n-threads=1` run as a child, best of 5), with the ratio qov over FreeSASA
// (target at most 1) and the phase times of the dot report; also the gnome
// samples and an order-32 harmonic envelope on the order-14 sphere mesh; and
// 27,000 separate atoms (a 30 x 30 x 30 lattice, 7 A apart, each atom a piece
// of its own), where the test of each piece against the others is the cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_dot_surface.h"
#include "surfaces/qov_dots.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"

namespace {

const char *source = "/usr/share/pymol/data/demo/1tii.pdb";

std::string said;
void keep(const char *text) { said += text; }

// 1tii as the receptor, with the dot settings of the run.
qov_molecule *receptor()
{
    static qov_molecule *mol = nullptr;
    static bool tried = false;
    if (tried) return mol;
    tried = true;
    if (access(source, R_OK) != 0) return nullptr;
    qov_allocate_molecules();
    qov_molecule *m = &molecule[MOL_RECEPTOR];
    qov_logger_callback(keep);
    const bool ok = open_molecule(m, 0, 1, source) == 1;
    if (ok) qov_model_setup_one(m);
    qov_logger_callback(nullptr);
    if (!ok) return nullptr;
    m->dot_density = 162;
    m->probe_radius = 1.4;
    m->dot_skin = 0.0;
    mol = m;
    return mol;
}

void dot_surface(qov_molecule *mol)
{
    delete_molecule_samples(mol);
    qov_logger_callback(keep);
    qov_dot_surface(mol, mol->current_model);
    qov_logger_callback(nullptr);
}

void gnome(qov_molecule *mol)
{
    delete_molecule_projection(mol);
    qov_logger_callback(keep);
    qov_gnome(mol);
    qov_logger_callback(nullptr);
}

void envelope(qov_molecule *mol)
{
    delete_molecule_ylm(mol);
    qov_logger_callback(keep);
    ylm_sample_surface(mol, 32, qov_npoles(), qov_nnodes());
    qov_logger_callback(nullptr);
}

void BM_DotSurface1tii(benchmark::State &state)
{
    qov_molecule *mol = receptor();
    if (!mol) {
        state.SkipWithError("1tii (pymol-data) is not installed");
        return;
    }
    for (auto _ : state) dot_surface(mol);
    state.counters["dots"] = mol->dots.n_dots;
    state.counters["surface_atoms"] = mol->dots.n_surface_atoms;
}
BENCHMARK(BM_DotSurface1tii)->Unit(benchmark::kMillisecond);

void BM_Gnome1tiiOrder14(benchmark::State &state)
{
    qov_molecule *mol = receptor();
    if (!mol) {
        state.SkipWithError("1tii (pymol-data) is not installed");
        return;
    }
    dot_surface(mol);
    for (auto _ : state) gnome(mol);
    state.counters["poles"] = qov_npoles();
}
BENCHMARK(BM_Gnome1tiiOrder14)->Unit(benchmark::kMillisecond);

void BM_Envelope32Order14(benchmark::State &state)
{
    qov_molecule *mol = receptor();
    if (!mol) {
        state.SkipWithError("1tii (pymol-data) is not installed");
        return;
    }
    dot_surface(mol);
    gnome(mol);
    for (auto _ : state) envelope(mol);
    state.counters["nodes"] = qov_nnodes();
}
BENCHMARK(BM_Envelope32Order14)->Unit(benchmark::kMillisecond);

// 30 x 30 x 30 atoms of radius 1.5, 7 A apart: with probe 1.4 no two
// expanded spheres meet, so every atom is a piece of its own.
struct lattice {
    std::vector<int> id;
    std::vector<qov_fpoint> c;
    std::vector<float> r;
    std::vector<unsigned char> on;
    qov_box box = box_pt(pt_zero());
    lattice()
    {
        for (int k = 0; k < 30; k++)
            for (int j = 0; j < 30; j++)
                for (int i = 0; i < 30; i++) {
                    id.push_back((int)id.size());
                    c.push_back(qov_fpoint{7.0f * i, 7.0f * j, 7.0f * k});
                    r.push_back(1.5f);
                    on.push_back(1);
                    box = box_boxpt(box, pt_fpt(c.back()));
                }
    }
};

// The dots of the lattice (density 162, probe 1.4 A); returns the surface atoms.
int lattice_dots(const lattice &l)
{
    int atoms = 0;
    int32_t *atom = nullptr;
    qov_fpoint *point = nullptr, *centre = nullptr;
    qov_logger_callback(keep);
    qov_dots((int)l.c.size(), l.id.data(), 162, l.box, l.c.data(), l.r.data(), l.on.data(), 1.4, &atoms, &atom,
             &point, &centre);
    qov_logger_callback(nullptr);
    qov_vm_free(atom);
    qov_vm_free(point);
    qov_vm_free(centre);
    return atoms;
}

void BM_DotsSeparateAtoms27000(benchmark::State &state)
{
    const lattice l;
    int atoms = 0;
    for (auto _ : state) {
        atoms = lattice_dots(l);
        said.clear();
    }
    state.counters["surface_atoms"] = atoms;
}
BENCHMARK(BM_DotsSeparateAtoms27000)->Unit(benchmark::kMillisecond);

// The phase lines of the last dot report.
void print_phases()
{
    const size_t at = said.rfind("Found ");
    const size_t start = at == std::string::npos ? std::string::npos : said.rfind("Found ", at - 1);
    if (start == std::string::npos) return;
    const size_t end = said.find("Dot surface (", start);
    std::printf("Phases of the last dot surface:\n%s", said.substr(start, end - start).c_str());
}

void summary()
{
    qov_molecule *mol = receptor();
    if (!mol || getenv("QOV_BENCH_NO_SUMMARY")) return;
    const double ours = best_of(5, [&] { dot_surface(mol); });
    const double theirs = freesasa_seconds(source, "--lee-richards");
    const double tg = best_of(5, [&] { gnome(mol); });
    const double te = best_of(3, [&] { envelope(mol); });
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("\nOn %ld processors online, load average %.2f %.2f %.2f (every run single-threaded):\n",
                sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    std::printf("Dot surface of 1tii (density 162, probe 1.4 A): %d dots, qov %.4f s, FreeSASA L-R %.4f s, ratio %.3f "
                "(target <= 1)\n",
                mol->dots.n_dots, ours, theirs, theirs > 0 ? ours / theirs : -1.0);
    std::printf("Gnome samples on %d poles: %.4f s;  order-32 envelope over %d nodes: %.4f s\n", qov_npoles(), tg,
                qov_nnodes(), te);
    dot_surface(mol);
    print_phases();
    const lattice l;
    int atoms = 0;
    const double tl = best_of(3, [&] { atoms = lattice_dots(l); });
    std::printf("27,000 separate atoms (density 162, probe 1.4 A): %d surface atoms, %.4f s\n", atoms, tl);
    said.clear();
    lattice_dots(l);
    const size_t walk = said.find("Surface traversal done in");
    if (walk != std::string::npos) std::printf("%s", said.substr(walk, said.find('\n', walk) + 1 - walk).c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    if (!getenv("QOV_ROOT")) setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    qov_logger_callback(keep);
    setup_platonic();
    qov_open_mesh(14, 0.0, 1.0);
    qov_logger_callback(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
