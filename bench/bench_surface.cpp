// Speed of the Gaussian density surface at the docking settings (0.75 A,
// probe 1.4 A, softness 1): sampling and contouring of interleukin-2 against
// FreeSASA's Lee-Richards surface of the same file (run as a child, one
// thread, on the same CPU and in turn with ours), of ubiquitin copied in a
// row to about 100,000 atoms, of 1AY7's two docking molecules in a fresh
// process (as a docking job's lead makes them), and the growth with the
// atom count on seeded synthetic globules.
// Prints a table; every time is the best of several runs. Arguments pick the
// parts (il2, tiled, docking, growth, sweep; all without any), QOV_BENCH_LOG=1 shows the
// contouring's own time of each step on stderr and QOV_BENCH_HASH=1 a hash of each surface contoured.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_contour.h"
#include "surfaces/qov_solvent.h"
#include "surfaces/qov_surface.h"

namespace {

const double spacing = 0.75, probe = 1.4, softness = 1.0;

void quiet(const char *) {}
void to_stderr(const char *text) { std::fputs(text, stderr); }

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct timing {
    double sample = 1e30, contour = 1e30;
    int triangles = 0, atoms = 0;
    double total() const { return sample + contour; }
};

// A grid sampled from atoms as the docking surface samples it, and its contour level.
struct sampled_grid {
    int ni = 0, nj = 0, nk = 0;
    qov_point origin;
    float *grid = nullptr;
    float level = 0.0f;
    sampled_grid() = default;
    sampled_grid(const sampled_grid &) = delete;
    sampled_grid &operator=(const sampled_grid &) = delete;
    ~sampled_grid() { clear(); }
    void clear()
    {
        if (grid) qov_vm_free(grid);
        grid = nullptr;
    }
};

// Samples the atoms (radii without the probe) into g; `seconds` gets the
// sampling's own time. False when the grid could not be made.
bool sample_atoms(const std::vector<qov_point> &centres, const std::vector<float> &radii, sampled_grid &g,
                  double *seconds = nullptr)
{
    g.clear();
    std::vector<float> r(radii);
    for (float &x : r) x += (float)probe;
    qov_box box = box_pt(pt_zero());
    for (const qov_point &p : centres) box = box_boxpt(box, p);
    qov_surface_softness(softness);
    double lambda, factor, level;
    qov_surface_constants(&lambda, &factor, &level);
    g.level = (float)level;
    double t0 = now();
    bool ok = qov_sample_grid((int)centres.size(), box, centres.data(), r.data(), &g.ni, &g.nj, &g.nk, &g.origin,
                              &g.grid, spacing);
    if (seconds) *seconds = now() - t0;
    return ok;
}

// Contours g (with or without the edge collapse), frees what it made and
// returns the triangle count; `seconds` gets the contouring's time. With
// `take` the grid passes to the contouring, as the docking surface hands it
// over (g is then empty).
int contour_grid(sampled_grid &g, int cull, bool take, double *seconds)
{
    int nv, nt, ns;
    float *v, *n;
    int32_t *tri, *nb;
    int16_t *cls;
    double t0 = now();
    if (take) {
        float *grid = g.grid;
        g.grid = nullptr;
        qov_contour_taking(cull, g.ni, g.nj, g.nk, g.origin, grid, spacing, g.level, &nv, &nt, &ns, &v, &tri, &nb,
                           &n, &cls);
    } else {
        qov_contour(cull, g.ni, g.nj, g.nk, g.origin, g.grid, spacing, g.level, &nv, &nt, &ns, &v, &tri, &nb, &n,
                    &cls);
    }
    *seconds = now() - t0;
    const char *hash = getenv("QOV_BENCH_HASH");
    if (hash && *hash == '1') {
        // FNV-1a over the arrays in order: equal hashes mean the same surface bit for bit.
        uint64_t h = 14695981039346656037ull;
        auto add = [&h](const void *data, size_t bytes) {
            for (size_t q = 0; q < bytes; q++) h = (h ^ static_cast<const unsigned char *>(data)[q]) * 1099511628211ull;
        };
        add(v, 3 * sizeof(float) * (size_t)nv);
        add(n, 3 * sizeof(float) * (size_t)nv);
        add(tri, 3 * sizeof(int32_t) * (size_t)nt);
        add(nb, 3 * sizeof(int32_t) * (size_t)nt);
        add(cls, sizeof(int16_t) * (size_t)nt);
        std::fprintf(stderr, "surface of %d vertices, %d triangles: hash %016llx\n", nv, nt, (unsigned long long)h);
    }
    for (void *p : {(void *)v, (void *)n, (void *)tri, (void *)nb, (void *)cls})
        if (p) qov_vm_free(p);
    return nt;
}

// Samples and contours the atoms as the docking surface does; keeps the best
// times of `runs`.
timing surface_times(const std::vector<qov_point> &centres, const std::vector<float> &radii, int runs)
{
    timing t;
    t.atoms = (int)centres.size();
    for (int run = 0; run < runs; run++) {
        sampled_grid g;
        double sample, contour;
        if (!sample_atoms(centres, radii, g, &sample)) break;
        t.triangles = contour_grid(g, 1, true, &contour);
        t.sample = std::min(t.sample, sample);
        t.contour = std::min(t.contour, contour);
    }
    return t;
}

// The atoms a docking surface of the molecule takes, in its docking frame.
void molecule_atoms(qov_molecule *m, std::vector<qov_point> &centres, std::vector<float> &radii)
{
    pdb_select(m->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(m, 0)));
    int first, last;
    qov_model_atoms(m, 0, &first, &last);
    for (int i = first; i <= last; i++) {
        if (!pdb_atom_in_use(i) || !(pdb_atom_radius(i) > 0.0)) continue;
        centres.push_back(pdb_atom_pt(i));
        radii.push_back((float)pdb_atom_radius(i));
    }
    pdb_transform(kept);
}

// Best wall time of `runs` runs of FreeSASA's Lee-Richards calculation on one
// thread; negative when it cannot be run. The child is spawned without a copy
// of this process's page tables: a fork would make it pay for our mappings and
// leave ours write-protected, each page's next write a fault.
double freesasa_time(const std::string &path, int runs)
{
    double best = -1.0;
    posix_spawn_file_actions_t quiet_output;
    if (posix_spawn_file_actions_init(&quiet_output) != 0) return -1.0;
    posix_spawn_file_actions_addopen(&quiet_output, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet_output, 2, "/dev/null", O_WRONLY, 0);
    std::string name = "freesasa", method = "--lee-richards", threads = "--n-threads=1", file = path;
    char *args[] = {&name[0], &method[0], &threads[0], &file[0], nullptr};
    for (int run = 0; run < runs; run++) {
        double t0 = now();
        pid_t pid;
        if (posix_spawnp(&pid, "freesasa", &quiet_output, nullptr, args, environ) != 0) {
            best = -1.0;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            best = -1.0;
            break;
        }
        double t = now() - t0;
        best = best < 0.0 ? t : std::min(best, t);
    }
    posix_spawn_file_actions_destroy(&quiet_output);
    return best;
}

// Copies of the atoms, each 100 A further along x (as bench/tiled_pdb.h lays
// out a tiled file, whose fixed x column would overflow past 10,000 A), until
// there are at least min_atoms.
void tile_row(std::vector<qov_point> &centres, std::vector<float> &radii, int min_atoms)
{
    const size_t n = centres.size();
    for (int copy = 1; n > 0 && (int)centres.size() < min_atoms; copy++)
        for (size_t i = 0; i < n; i++) {
            centres.push_back(pt_make(centres[i].x + 100.0 * copy, centres[i].y, centres[i].z));
            radii.push_back(radii[i]);
        }
}

// Atoms at 0.05 per cubic Angstrom in a ball, radii 1.5-1.9 A, seeded.
void globule(int n, unsigned seed, std::vector<qov_point> &centres, std::vector<float> &radii)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), r(1.5, 1.9);
    double radius = std::cbrt(3.0 * n / (4.0 * M_PI * 0.05));
    while ((int)centres.size() < n) {
        qov_point p = pt_make(u(rng), u(rng), u(rng));
        if (square_vector(v_pt(p)) > 1.0) continue;
        centres.push_back(pt_make(radius * p.x, radius * p.y, radius * p.z));
        radii.push_back((float)r(rng));
    }
}

// Which parts to run: all, or those named on the command line (il2, tiled, docking, growth, sweep).
bool wanted(int argc, char **argv, const char *part)
{
    if (argc < 2) return true;
    for (int a = 1; a < argc; a++)
        if (!std::strcmp(argv[a], part)) return true;
    return false;
}

// Interleukin-2 against FreeSASA.
void il2_part()
{
    const std::string il2 = "/usr/share/pymol/data/demo/il2.pdb";
    if (access(il2.c_str(), R_OK) == 0) {
        qov_molecule *m = &molecule[0];
        if (open_molecule(m, 0, 1, il2.c_str()) == 1) {
            qov_model_setup_one(m);
            std::vector<qov_point> c;
            std::vector<float> r;
            molecule_atoms(m, c, r);
            // Both sides on one CPU, their runs taking turns: the cores of a shared
            // host differ in speed by a third and more from one moment to the next
            // (the child would otherwise run wherever the scheduler found room).
            cpu_set_t kept, one;
            const bool pinned = sched_getaffinity(0, sizeof kept, &kept) == 0 && sched_getcpu() >= 0;
            const int cpu = pinned ? sched_getcpu() : -1;
            if (pinned) {
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);  // a spawned child inherits it
            }
            timing t = surface_times(c, r, 5);
            // The whole request, as the coefficient code makes it (atoms, sampling, contouring).
            double whole = 1e30, sasa = 1e30;
            for (int run = 0; run < 5; run++) {
                delete_molecule_triangles(m);
                double t0 = now();
                qov_gaussian_surface(m, 0, 0, &m->docking_surface, probe, spacing, softness);
                whole = std::min(whole, now() - t0);
                double s = sasa > 0.0 ? freesasa_time(il2, 1) : -1.0;
                sasa = s > 0.0 ? std::min(sasa, s) : -1.0;
            }
            if (pinned) sched_setaffinity(0, sizeof kept, &kept);
            std::printf("\nil2 (%d atoms, %d triangles): sampling %.4f s, contouring %.4f s, whole surface %.4f s\n",
                        t.atoms, t.triangles, t.sample, t.contour, whole);
            char where[48] = "";
            if (pinned) std::snprintf(where, sizeof where, ", both on CPU %d", cpu);
            if (sasa > 0.0)
                std::printf("FreeSASA Lee-Richards (1 thread, child process, runs in turn with ours%s): %.4f s; ratio "
                            "surface / FreeSASA = %.2f (target <= 1)\n",
                            where, sasa, whole / sasa);
            else
                std::printf("FreeSASA could not be run: no ratio.\n");
            close_molecule(m);
        }
    } else {
        std::printf("\n%s is not installed: il2 skipped.\n", il2.c_str());
    }
}

// Ubiquitin copied in a row to about 100,000 atoms.
void tiled_part()
{
    const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (access(ubq.c_str(), R_OK) == 0) {
        qov_molecule *m = &molecule[0];
        if (open_molecule(m, 0, 1, ubq.c_str()) == 1) {
            qov_model_setup_one(m);
            qov_enable_solvent(m, 0);  // as a receptor opens: waters off
            std::vector<qov_point> c;
            std::vector<float> r;
            molecule_atoms(m, c, r);
            size_t one = c.size();
            tile_row(c, r, 100000);
            timing t = surface_times(c, r, 1);
            std::printf("\n1ubq x %zu in a row (%d atoms, %d triangles): sampling %.4f s, contouring %.4f s (target < 5 s)\n",
                        c.size() / one, t.atoms, t.triangles, t.sample, t.contour);
            close_molecule(m);
        }
    } else {
        std::printf("\n%s is not installed: tiled ubiquitin skipped.\n", ubq.c_str());
    }
}

// The tiled grid contoured without the edge collapse (the sweep, the
// traversal, the culling and the compaction), best of five runs on one grid.
void sweep_part()
{
    const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (access(ubq.c_str(), R_OK) != 0) {
        std::printf("\n%s is not installed: the sweep skipped.\n", ubq.c_str());
        return;
    }
    qov_molecule *m = &molecule[0];
    if (open_molecule(m, 0, 1, ubq.c_str()) != 1) return;
    qov_model_setup_one(m);
    qov_enable_solvent(m, 0);
    std::vector<qov_point> c;
    std::vector<float> r;
    molecule_atoms(m, c, r);
    tile_row(c, r, 100000);
    sampled_grid g;
    if (sample_atoms(c, r, g)) {
        double best = 1e30;
        int triangles = 0;
        for (int run = 0; run < 5; run++) {
            double seconds;
            triangles = contour_grid(g, 0, false, &seconds);
            best = std::min(best, seconds);
        }
        std::printf("\n%d atoms contoured without the edge collapse (%d triangles): %.4f s\n", (int)c.size(),
                    triangles, best);
    }
    close_molecule(m);
}

// The docking surfaces of 1AY7's unbound receptor and ligand, made one after
// the other as a docking job's lead makes them before its first stage: each
// run in a new child process, so that its memory is as fresh as the lead's.
// Prints the median and range of each molecule's time and of the pair's CPU
// time and page faults (minor faults of the two surfaces together).
void docking_part()
{
    const char *bm5 = getenv("BM5");
    std::string dir = std::string(bm5 && *bm5 ? bm5 : QOV_TEST_ROOT "/../shared/data/bm5") + "/1AY7/";
    const std::string files[2] = {dir + "1AY7_r_u.pdb", dir + "1AY7_l_u.pdb"};
    if (access(files[0].c_str(), R_OK) != 0 || access(files[1].c_str(), R_OK) != 0) {
        std::printf("\n%s has no 1AY7_r_u.pdb and 1AY7_l_u.pdb (BM5 names the set): docking surfaces skipped.\n",
                    dir.c_str());
        return;
    }
    const int runs = 9;
    std::vector<double> seconds[2], faults, user, sys;
    int triangles[2] = {0, 0};
    std::fflush(stdout);  // a child must not print what the parent holds
    for (int run = 0; run < runs; run++) {
        int fd[2];
        if (pipe(fd) != 0) return;
        pid_t pid = fork();
        if (pid < 0) return;
        if (pid == 0) {
            close(fd[0]);
            double out[7] = {-1, -1, -1, 0, 0, 0, 0};
            for (int k = 0; k < 2; k++) {
                qov_molecule *m = &molecule[k];
                if (open_molecule(m, k, k + 1, files[k].c_str()) != 1) _exit(1);
                qov_model_setup_one(m);
                qov_enable_solvent(m, 0);
            }
            rusage before, after;
            getrusage(RUSAGE_SELF, &before);
            for (int k = 0; k < 2; k++) {
                double t0 = now();
                qov_gaussian_surface(&molecule[k], 0, 0, &molecule[k].docking_surface, probe, spacing, softness);
                out[k] = now() - t0;
                out[3 + k] = molecule[k].docking_surface.n_triangles;
            }
            getrusage(RUSAGE_SELF, &after);
            out[2] = (double)(after.ru_minflt - before.ru_minflt);
            auto secs = [](const timeval &t) { return (double)t.tv_sec + 1e-6 * (double)t.tv_usec; };
            out[5] = secs(after.ru_utime) - secs(before.ru_utime);
            out[6] = secs(after.ru_stime) - secs(before.ru_stime);
            _exit(write(fd[1], out, sizeof out) == (ssize_t)sizeof out ? 0 : 1);
        }
        close(fd[1]);
        double got[7];
        bool ok = read(fd[0], got, sizeof got) == (ssize_t)sizeof got;
        close(fd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("\nThe 1AY7 docking surfaces could not be made.\n");
            return;
        }
        for (int k = 0; k < 2; k++) seconds[k].push_back(got[k]), triangles[k] = (int)got[3 + k];
        faults.push_back(got[2]);
        user.push_back(got[5]);
        sys.push_back(got[6]);
    }
    auto line = [](std::vector<double> v, const char *what, const char *unit) {
        std::sort(v.begin(), v.end());
        std::printf("  %-26s median %9.4g %s (%.4g-%.4g)\n", what, v[v.size() / 2], unit, v.front(), v.back());
    };
    std::printf("\n1AY7 unbound docking surfaces, each pair in a new process (%d runs):\n", runs);
    char what[64];
    std::snprintf(what, sizeof what, "receptor (%d triangles)", triangles[0]);
    line(seconds[0], what, "s");
    std::snprintf(what, sizeof what, "ligand (%d triangles)", triangles[1]);
    line(seconds[1], what, "s");
    line(user, "user CPU of the pair", "s");
    line(sys, "system CPU of the pair", "s");
    line(faults, "page faults of the pair", "  ");
}

// Seeded globules of 1,000 to 30,000 atoms.
void growth_part()
{
    std::printf("\n%8s %10s %10s %10s %10s\n", "atoms", "sample s", "contour s", "total s", "triangles");
    const int sizes[] = {1000, 3000, 10000, 30000};
    double total[4] = {0, 0, 0, 0};
    for (int q = 0; q < 4; q++) {
        std::vector<qov_point> c;
        std::vector<float> r;
        globule(sizes[q], 1234u + q, c, r);
        timing t = surface_times(c, r, sizes[q] > 10000 ? 2 : 3);
        total[q] = t.total();
        std::printf("%8d %10.4f %10.4f %10.4f %10d\n", sizes[q], t.sample, t.contour, t.total(), t.triangles);
    }
    std::printf("t(10k) / t(1k) = %.2f (target <= 15)\n", total[2] / total[0]);
}

}  // namespace

int main(int argc, char **argv)
{
    if (!getenv("QOV_ROOT")) setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    // QOV_BENCH_LOG=1 shows the contouring's own messages (the time of each step) on stderr.
    const char *log = getenv("QOV_BENCH_LOG");
    qov_logger_callback(log && *log == '1' ? to_stderr : quiet);
    unsigned cores = std::thread::hardware_concurrency();
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Gaussian docking surface: spacing %.2f A, probe %.1f A, softness %.1f; %u cores (all stages serial), "
                "load average %.2f %.2f %.2f\n",
                spacing, probe, softness, cores, load[0], load[1], load[2]);

    qov_allocate_molecules();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    if (wanted(argc, argv, "il2")) il2_part();
    if (wanted(argc, argv, "tiled")) tiled_part();
    if (wanted(argc, argv, "docking")) docking_part();
    if (wanted(argc, argv, "growth")) growth_part();
    if (wanted(argc, argv, "sweep")) sweep_part();
    qov_logger_callback(nullptr);
    return 0;
}
