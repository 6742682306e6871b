// Speed of the accessible-pair search on 1tii tiled to 10,000 and 100,000 atoms and of the
// 92-sample accessibility of 1tii, each beside FreeSASA's Shrake-Rupley time on the same file
// (`freesasa --shrake-rupley --n-threads=1` run as a child, best of 5), with the ratios: qov over
// FreeSASA (target at most 1) and 100,000 over 10,000 atoms (target at most 12, linear).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/tiled_pdb.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_pairs.h"
#include "surfaces/qov_platonic.h"
#include "surfaces/qov_solvent.h"

namespace {

// Times two surface searches on atoms read from PDB files, first as registered benchmarks, then
// again in a closing table beside FreeSASA. read_atoms turns a file into plain arrays, and search
// and accessibility pass those arrays to the library, so reading stays outside every timed loop.
// The tiled files are made on the first call of tiles() and shared by the benchmarks and the
// summary. An empty atom set stands for a structure that could not be read, and the benchmarks
// skip on it.
const char *source = "/usr/share/pymol/data/demo/1tii.pdb";

void quiet(const char *) {}

// The atoms of a structure as the accessible search takes them: positions,
// radii with the 1.4 A probe (or without, for the accessibility), flags.
struct atom_set {
    // The three vectors run in parallel: index i is the same atom in each, and the searches take
    // the count from xyz alone.
    std::vector<qov_fpoint> xyz;
    std::vector<float> radius;
    std::vector<unsigned char> enabled;
    qov_box box{};
};

atom_set read_atoms(const std::string &path, float probe)
{
    atom_set s;
    qov_logger_callback(quiet);
    int slot = pdb_open(1, "bnch", path.c_str());
    qov_logger_callback(nullptr);
    // A slot below 1 means the open failed; the caller then gets a set with no atoms.
    if (slot < 1) return s;
    // The queries below take no slot argument, so the slot has to be selected before they are
    // called.
    pdb_select(slot);
    int c, r, n, b;
    pdb_structure(&c, &r, &n, &b);
    for (int i = 0; i < n; i++) {
        qov_point p = pdb_atom_pt(i);
        s.xyz.push_back(qov_fpoint{(float)p.x, (float)p.y, (float)p.z});
        s.radius.push_back((float)pdb_atom_radius(i) + probe);
        s.enabled.push_back((unsigned char)pdb_atom_access(i));
        // The first atom starts the box. Growing the zero-initialised box instead could stretch it
        // to the origin, far from the atoms.
        s.box = i ? box_boxpt(s.box, p) : box_pt(p);
    }
    pdb_close(slot);
    return s;
}

int search(const atom_set &s)
{
    qov_pair *pairs;
    float *d2;
    int n = qov_accessible_pairs((int)s.xyz.size(), s.xyz.data(), s.radius.data(), s.box, s.enabled.data(), &pairs,
                                 &d2);
    // Both result arrays belong to the caller and are released on each call, so a timed run
    // includes handing them back.
    qov_vm_free(pairs);
    qov_vm_free(d2);
    return n;
}

int accessibility(const atom_set &s)
{
    // The library gets a copy of the flags because it takes them through a writable pointer; every
    // repetition thus starts from the same input. The copy is part of the measured time.
    std::vector<unsigned char> flags = s.enabled;
    return qov_accessibility((int)s.xyz.size(), 92, s.box, s.xyz.data(), s.radius.data(), flags.data(), 1.4);
}

struct files {
    std::string dir, small, large;
    files()
    {
        char name[] = "/tmp/qov_bench_pairs_XXXXXX";
        if (!mkdtemp(name) || access(source, R_OK) != 0) return;
        dir = name;
        small = tiled_file(source, 10000, dir + "/tiled10k.pdb");
        large = tiled_file(source, 100000, dir + "/tiled100k.pdb");
    }
    ~files()
    {
        // The files go first, since rmdir removes only an empty directory.
        for (const std::string &p : {small, large})
            if (!p.empty()) unlink(p.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

files &tiles()
{
    // Built at the first call and destroyed at normal program exit, which is when the temporary
    // files are deleted.
    static files f;
    return f;
}

void BM_AccessiblePairs(benchmark::State &state)
{
    // Any argument other than 10000 selects the large file, so a new size needs its own branch
    // here.
    const std::string &path = state.range(0) == 10000 ? tiles().small : tiles().large;
    atom_set s = read_atoms(path, 1.4f);
    if (s.xyz.empty()) {
        state.SkipWithError("1tii (pymol-data) is not installed");
        return;
    }
    int pairs = 0;
    for (auto _ : state) pairs = search(s);
    state.counters["atoms"] = (double)s.xyz.size();
    state.counters["pairs"] = pairs;
}
BENCHMARK(BM_AccessiblePairs)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Accessibility1tii(benchmark::State &state)
{
    // The probe is left out of the radii because accessibility passes 1.4 as a separate argument;
    // adding it here as well would count it twice.
    atom_set s = read_atoms(source, 0.0f);
    if (s.xyz.empty()) {
        state.SkipWithError("1tii (pymol-data) is not installed");
        return;
    }
    int open = 0;
    for (auto _ : state) open = accessibility(s);
    state.counters["atoms"] = (double)s.xyz.size();
    state.counters["accessible"] = open;
}
BENCHMARK(BM_Accessibility1tii)->Unit(benchmark::kMillisecond);

void print_ratio(const char *what, int atoms, double ours, double theirs)
{
    // A FreeSASA time of zero or less gives no ratio, and -1 is printed in its place.
    std::printf("%-44s %7d atoms  qov %8.4f s  FreeSASA S-R %8.4f s  ratio %6.3f (target <= 1)\n", what, atoms, ours,
                theirs, theirs > 0 ? ours / theirs : -1.0);
}

// The figures beside FreeSASA: qov the best of 10 runs, FreeSASA of 5.
void summary()
{
    // Setting the variable to any value, even an empty one, turns the table off.
    if (tiles().small.empty() || getenv("QOV_BENCH_NO_SUMMARY")) return;
    atom_set small = read_atoms(tiles().small, 1.4f), large = read_atoms(tiles().large, 1.4f);
    atom_set one = read_atoms(source, 0.0f);
    const double t10 = best_of(10, [&] { search(small); }), t100 = best_of(10, [&] { search(large); });
    const double ta = best_of(10, [&] { accessibility(one); });
    std::printf("\nOn %ld processors online (every run single-threaded):\n", sysconf(_SC_NPROCESSORS_ONLN));
    const char *sr = "--shrake-rupley";
    print_ratio("Accessible pairs, 1tii tiled to 10,000", (int)small.xyz.size(), t10,
                freesasa_seconds(tiles().small, sr));
    print_ratio("Accessible pairs, 1tii tiled to 100,000", (int)large.xyz.size(), t100,
                freesasa_seconds(tiles().large, sr));
    // The true atom ratio is printed beside the time ratio because linear scaling means the two
    // agree: 10 times the atoms should take about 10 times as long.
    std::printf("%-44s %7s        100,000 / 10,000 = %6.2f (target <= 12) for %.2f times the atoms\n",
                "Accessible pairs, scaling", "", t100 / t10, (double)large.xyz.size() / small.xyz.size());
    print_ratio("Accessibility of 1tii (92 samples, 1.4 A)", (int)one.xyz.size(), ta, freesasa_seconds(source, sr));
}

}  // namespace

// A hand-written main replaces BENCHMARK_MAIN because the platonic set-up must come before the
// benchmarks and the summary after them. The summary runs whatever benchmark filter was given.
int main(int argc, char **argv)
{
    if (!getenv("QOV_ROOT")) setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    qov_logger_callback(quiet);
    setup_platonic();
    qov_logger_callback(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
