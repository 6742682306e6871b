// Skin, interior and envelope coefficients of a model. The docking surface gives the radial
// envelope (largest radius per mesh pole, less the probe) and a layer of exterior skin cells just
// under it; the atoms give the interior cells. Cells live in a byte cube centred on the docking
// origin; with subtasks enabled, marking spreads over them and integration over as many threads of
// the lead. A job asked to stop (its stop word) leaves each step at its next piece, and no step it
// cut short is reported done (the coefficient driver drops the arrays). No state of its own besides
// the sampling step of the skin test; the arrays belong to the model-table entry.
#include "docking/qov_coeffs.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/qov_progress.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_vector.h"
#include "expansion/qov_ylm.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_cell.h"
#include "surfaces/qov_mesh.h"

static const int n_step = 8;  // radial steps of the skin test's shell

// ---- Cells ---------------------------------------------------------------------------------------

int qov_skin_cube_size(double R, double g)
{
    int cells = (int)(2.0 * R / g) + 1;
    return 2 * ((cells + 1) / 2) + 1;
}

// The samples of one row (fixed dy, dz) that fall in the ball are those with |a| <= the returned
// bound, -1 when none does: the test (0.2 a)^2 + dyz < rho2 only weakens as |a| grows.
static int row_reach(int w, double dyz, double rho2)
{
    auto inside = [&](int a) {
        double dx = 0.2 * a;
        return !(dx * dx + dyz >= rho2);
    };
    double room = rho2 - dyz;
    if (!(room > 0.0)) return inside(0) ? 0 : -1;
    double guess = std::sqrt(room) * 5.0;
    int m = guess >= (double)w ? w : (int)guess;
    while (m >= 0 && !inside(m)) m--;
    while (m < w && inside(m + 1)) m++;
    return m;
}

void qov_skin_mark_ball(unsigned char *cube, int n, double g, qov_point p, double rho, unsigned char bit)
{
    double h = 0.5 * g * n, inv = 1.0 / g, rho2 = rho * rho;
    if (!(rho >= 0.0)) return;
    // Half-width in 0.2 A steps. A ball centred in the cube reaches every cell within sqrt(3) g n,
    // so a wider one is walked only that far, and the width is converted once it is known to fit.
    const double width = std::floor(std::floor((rho + 0.2) * 5.0) / 2.0), across = std::ceil(10.0 * g * n) + 1.0;
    const int w = (int)(width < across ? width : across);
    // When a step is well under a cell, the cells a row's samples fall in are every cell from the
    // first sample's to the last one's, so a row is marked from its two ends alone.
    const bool whole_rows = 0.2 * inv < 0.99;
    for (int c = -w; c <= w; c++) {
        double dz = 0.2 * c;
        int k = (int)((h + (p.z + dz)) * inv);
        if (k < 0 || k >= n) continue;
        for (int b = -w; b <= w; b++) {
            double dy = 0.2 * b;
            int j = (int)((h + (p.y + dy)) * inv);
            if (j < 0 || j >= n) continue;
            double dyz = dy * dy + dz * dz;
            if (whole_rows) {
                int m = row_reach(w, dyz, rho2);
                if (m < 0) continue;
                // The cell of a sample is its offset truncated towards zero: anything above -1 is
                // cell 0, anything at n or beyond lies outside.
                double lo = (h + (p.x + 0.2 * -m)) * inv, hi = (h + (p.x + 0.2 * m)) * inv;
                if (!(hi > -1.0) || !(lo < (double)n)) continue;
                int first = lo <= 0.0 ? 0 : (int)lo, last = hi >= (double)n ? n - 1 : hi <= 0.0 ? 0 : (int)hi;
                unsigned char *row = cube + idx_ijk(0, j, k, n, n);
                for (int i = first; i <= last; i++) row[i] |= bit;
                continue;
            }
            for (int a = -w; a <= w; a++) {
                double dx = 0.2 * a;
                if (dx * dx + dyz >= rho2) continue;
                int i = (int)((h + (p.x + dx)) * inv);
                if (i < 0 || i >= n) continue;
                cube[idx_ijk(i, j, k, n, n)] |= bit;
            }
        }
    }
}

static inline qov_point surface_vertex(const qov_solid_surface *s, int v)
{
    const float *f = s->vertices + 3 * v;
    return pt_make(f[0], f[1], f[2]);
}

// Step 1-3 of the skin calculation: the largest vertex radius per pole, gaps filled from the
// neighbours (at most 10 passes, each pass seeing the poles it has just filled), less the probe.
static void envelope_radii(const qov_solid_surface *s, unsigned char *flags, double *radii, double probe)
{
    int np = qov_npoles();
    for (int p = 0; p < np; p++) {
        flags[p] = 0;
        radii[p] = 0.0;
    }
    for (int v = 0; v < s->n_vertices && s->vertices; v++) {
        qov_polar_point pp = pp_pt(surface_vertex(s, v));
        int p = qov_nearest_pole(pp.theta, pp.phi);
        if (p < 0 || p >= np) continue;
        if (pp.r > radii[p]) {
            radii[p] = pp.r;
            flags[p] = 1;
        }
    }
    for (int pass = 0; pass < 10; pass++) {
        int missing = 0;
        for (int p = 0; p < np; p++) {
            if (flags[p]) continue;
            int nb[6], count = qov_pole_poles(p, nb), known = 0;
            double sum = 0.0;
            for (int i = 0; i < count; i++)
                if (nb[i] >= 0 && flags[nb[i]]) {
                    sum += radii[nb[i]];
                    known++;
                }
            if (known) {
                radii[p] = sum / known;
                flags[p] = 1;
            } else {
                missing++;
            }
        }
        if (!missing) break;
    }
    for (int p = 0; p < np; p++) radii[p] = std::max(radii[p] - probe, 0.0);
}

// Balls marked between two looks at the job's stop word (and, in the lead, serve points).
enum { MARK_PIECE = 256 };

static bool marking_stopped(long done)
{
    if (done % MARK_PIECE != 0) return false;
    qov_serve_point();
    return qov_job_stopping() != 0;
}

// Steps 5 and 6: the skin layer under the primary triangles and the atom balls; the triangles and
// atoms whose index modulo ntask is task (every one when ntask is 1). A job asked to stop leaves
// the rest.
static void mark_cells(const qov_molecule *mol, int k, unsigned char *cube, int n, double g, double probe,
                       unsigned char exterior, unsigned char interior, int task, int ntask)
{
    const qov_solid_surface *s = &mol->docking_surface;
    const qov_transform &pose = mol->models[k].pose;
    double h = 0.5 * g * n, h2 = h * h, half = 0.5 * probe;
    long done = 0;
    if (s->triangles && s->vertices && s->surface_class)
        for (int t = task; t < s->n_triangles; t += ntask) {
            if (marking_stopped(++done)) return;
            if (s->surface_class[t] != 1) continue;
            const int32_t *tri = s->triangles + 3 * t;
            qov_point a = surface_vertex(s, tri[0]), b = surface_vertex(s, tri[1]), c = surface_vertex(s, tri[2]);
            qov_point m = pt_midpt(pt_midpt(a, b), c);
            qov_vector u = n_ptptpt(a, b, c);
            qov_point q = pt_tfpt(pose, pt_ptv(m, v_lambdav(-half, u)));
            if (q.x * q.x + q.y * q.y + q.z * q.z <= h2) qov_skin_mark_ball(cube, n, g, q, half, exterior);
        }
    int first, last;
    qov_model_atoms(mol, k, &first, &last);
    int start = first + ((task - first) % ntask + ntask) % ntask;
    for (int i = start; i <= last; i += ntask) {
        if (marking_stopped(++done)) return;
        double r = pdb_atom_radius(i);
        if (!pdb_atom_in_use(i) || !(r > 0.0)) continue;
        qov_point p = pdb_atom_pt(i);
        if (p.x * p.x + p.y * p.y + p.z * p.z <= h2) qov_skin_mark_ball(cube, n, g, p, r, interior);
    }
}

// Marking is spread over the subtasks only from this many balls (triangles and atoms) on: below it
// the forks and the merge of the copies cost more than the marking itself.
static int spread_from = 100000;

int qov_skin_mark_spread_from(int balls)
{
    int was = spread_from;
    spread_from = balls;
    return was;
}

// Marking over t subtasks, each in its own copy of the cube, ORed into the lead's cube. Returns
// the segment to release after the transform is restored, or null when the lead marked alone.
static void *mark_cells_parallel(const qov_molecule *mol, int k, unsigned char *cube, int n, double g, double probe,
                                 unsigned char exterior, unsigned char interior)
{
    int t = qov_get_ntask();
    size_t bytes = (size_t)n * n * n;
    int first, last;
    qov_model_atoms(mol, k, &first, &last);
    long balls = (long)mol->docking_surface.n_triangles + (last >= first ? last - first + 1 : 0);
    bool tasks = t >= 1 && qov_locks_made() && qov_lead_iam() && balls >= spread_from;
    void *segment = tasks && bytes <= 0x7fffffff ? qov_sm_get((int)bytes) : nullptr;
    if (!segment) {
        mark_cells(mol, k, cube, n, g, probe, exterior, interior, 0, 1);
        return nullptr;
    }
    fflush(nullptr);
    int j = qov_start_tasks(t);
    if (j >= 0) {
        mark_cells(mol, k, cube, n, g, probe, exterior, interior, j, t);
        qov_write_acquire(0);
        memcpy(segment, cube, bytes);
        qov_write_release(0);
        qov_end_task(j);
    }
    const unsigned char *posted = static_cast<const unsigned char *>(segment);
    for (int p = 0; p < t; p++) {
        qov_read_acquire(0);
        for (size_t c = 0; c < bytes; c++) cube[c] |= posted[c];
        qov_read_release(0);
        qov_serve_point();
    }
    return segment;
}

void qov_skin_calc(qov_molecule *mol, int k, int N, int L, int n, int exterior_bit, int interior_bit,
                   unsigned char *cube, unsigned char *pole_flags, double *pole_radii, double g, double probe)
{
    (void)L;
    if (!mol || !mol->open || !mol->models || k < 1 || k > mol->n_models || n < 1 || N < 1 || !(g > 0.0)) return;
    if (qov_job_stopping()) return;  // asked to stop: no further model is begun
    char name[64];
    std::snprintf(name, sizeof name, "%s", qov_model_name(mol, k));
    qov_msg("Calculating radial envelope for molecule %s.\n", name);
    int timer = note_time();
    envelope_radii(&mol->docking_surface, pole_flags, pole_radii, probe);
    qov_msg("Radial envelope done in %.2lf seconds.\n", delta_time(timer));

    qov_msg("Sampling surface skins for molecule %s.\n", name);
    timer = note_time();
    qov_model *e = &mol->models[k];
    qov_vm_free(e->sigma);
    qov_vm_free(e->tau);
    e->sigma = static_cast<double *>(qov_vm_get_0(anlm_dim(N) * (int)sizeof(double)));
    e->tau = static_cast<double *>(qov_vm_get_0(anlm_dim(N) * (int)sizeof(double)));
    qov_transform saved = qov_enter_expansion_frame(mol, k);
    void *segment = mark_cells_parallel(mol, k, cube, n, g, probe, (unsigned char)exterior_bit,
                                        (unsigned char)interior_bit);
    qov_leave_expansion_frame(mol, saved);
    if (segment) qov_sm_free(segment);
    qov_serve_point();
    if (qov_job_stopping()) return;  // the marking may be cut short: neither counted nor reported done
    const long plane = (long)n * n;
    long exterior = 0, interior = 0;
    for (int z = 0; z < n; z++) {
        const unsigned char *cells = cube + z * plane;
        for (long c = 0; c < plane; c++) {
            exterior += (cells[c] & exterior_bit) != 0;
            interior += (cells[c] & interior_bit) != 0;
        }
        qov_serve_point();
    }
    if (qov_job_stopping()) return;
    double volume = g * g * g;
    qov_msg("Generated %d exterior and %d interior skin grid cells.\n", (int)exterior, (int)interior);
    qov_msg("Exterior skin volume = %.2lf; interior skin volume = %.2lf.\n", exterior * volume, interior * volume);
    qov_msg("Volume sampling done in %.2lf seconds.\n", delta_time(timer));
}

// ---- Integration ---------------------------------------------------------------------------------

// The vectors one integration fills: skin and interior of one molecule, or of two (bits 4 and 8).
struct skin_targets {
    int count;       // 2 or 4
    double *out[4];  // skin A, interior A, skin B, interior B
};

// The marked cells grouped by their centre's radius. With offsets a, b, c = 2i + 1 - n (and likewise
// for j and k) a centre lies at (g/2)(a, b, c), so its radius is (g/2) sqrt(key) for the integer
// key = a^2 + b^2 + c^2; the groups come in increasing key, the cells of one in cell order.
struct cell_groups {
    std::vector<int32_t> cell;        // cell numbers, group by group
    std::vector<unsigned char> bits;  // the cube's byte of each of those cells, so no cube page is read again
    std::vector<int32_t> start;       // group q holds cell[start[q] .. start[q + 1])
    std::vector<int32_t> key;
};

static int32_t radius_key(int32_t i, int32_t j, int32_t k, int n)
{
    int32_t a = 2 * i + 1 - n, b = 2 * j + 1 - n, c = 2 * k + 1 - n;
    return a * a + b * b + c * c;
}

// A counting sort of the marked cells by key; false when the cube is too large to key, or when the
// job is asked to stop (it looks between planes of the cube).
static bool group_cells(int n, const unsigned char *cube, cell_groups &out)
{
    auto stopped = [] {
        qov_serve_point();
        return qov_job_stopping() != 0;
    };
    if (n > 20000) return false;  // keys would pass 32 bits
    const int32_t keys = 3 * n * n + 1;
    std::vector<int32_t> count(keys + 1, 0);
    const long cells = (long)n * n * n;
    long marked = 0;
    for (int32_t k = 0, c = 0; k < n; k++) {
        if (stopped()) return false;
        for (int32_t j = 0; j < n; j++)
            for (int32_t i = 0; i < n; i++, c++)
                if (cube[c]) {
                    count[radius_key(i, j, k, n) + 1]++;
                    marked++;
                }
    }
    if (marked > 0x7fffffffL || cells > 0x7fffffffL) return false;
    out.cell.assign((size_t)marked, 0);
    out.bits.assign((size_t)marked, 0);
    out.start.clear();
    out.key.clear();
    for (int32_t q = 0; q < keys; q++) {
        if (count[q + 1] == 0) {
            count[q + 1] = count[q];
            continue;
        }
        out.key.push_back(q);
        out.start.push_back(count[q]);
        count[q + 1] += count[q];
    }
    out.start.push_back((int32_t)marked);
    for (int32_t k = 0, c = 0; k < n; k++) {
        if (stopped()) return false;
        for (int32_t j = 0; j < n; j++)
            for (int32_t i = 0; i < n; i++, c++)
                if (cube[c]) {
                    const int32_t at = count[radius_key(i, j, k, n)]++;
                    out.cell[at] = c;
                    out.bits[at] = cube[c];
                }
    }
    return true;
}

// sum[q] += w y[q] for q < len.
static inline void harmonics_add(int len, double w, const double *__restrict y, double *__restrict sum)
{
    for (int q = 0; q < len; q++) sum[q] += w * y[q];
}

// Integrates groups first .. end - 1 into the zeroed target vectors, without
// normalisation; returns the number of cells taken. The cells of one group share their radial
// values, so each target first sums the weighted harmonics of the group's cells and then takes one
// pass over the order-N vector per group rather than per cell. `progress` reports to the progress
// bar (the serial run only). A job asked to stop leaves the rest of the groups (its arrays are then
// dropped by the coefficient driver).
static int integrate_cells(int N, int n, const cell_groups &groups, double g, const skin_targets &t, int first,
                           int end, bool progress)
{
    const int nr = N * (N + 1) / 2, ny = N * N;
    std::vector<double> R(nr), Y(ny), sums((size_t)t.count * ny);
    const double h = 0.5 * g * n, half_step = 0.5 * g;
    const long total = (long)groups.cell.size();
    int taken = 0;
    for (int q = first; q < end && !qov_job_stopping(); q++) {
        std::fill(sums.begin(), sums.end(), 0.0);
        bool used[4] = {false, false, false, false};
        for (int32_t e = groups.start[q]; e < groups.start[q + 1]; e++) {
            const int32_t c = groups.cell[e];
            const unsigned char bits = groups.bits[e];
            int32_t i, j, kk;
            ijk_idx(c, n, n, &i, &j, &kk);
            qov_polar_point p = pp_pt(pt_make(g * (i + 0.5) - h, g * (j + 0.5) - h, g * (kk + 0.5) - h));
            ylm_all_bar(N - 1, Y.data(), p.theta, p.phi);
            for (int pair = 0; pair < t.count / 2; pair++) {
                const bool ext = bits & (1 << (2 * pair)), in = bits & (2 << (2 * pair));
                const double w = ext && in ? 0.5 : 1.0;
                if (ext) {
                    harmonics_add(ny, w, Y.data(), sums.data() + (size_t)(2 * pair) * ny);
                    used[2 * pair] = true;
                }
                if (in) {
                    harmonics_add(ny, w, Y.data(), sums.data() + (size_t)(2 * pair + 1) * ny);
                    used[2 * pair + 1] = true;
                }
            }
            taken++;
        }
        hnl_all_bar(N, R.data(), half_step * std::sqrt((double)groups.key[q]));
        for (int s = 0; s < t.count; s++)
            if (used[s]) qov_nlm_accumulate(N, R.data(), sums.data() + (size_t)s * ny, 1.0, t.out[s]);
        if (progress && total > 0) qov_progress(5, (double)groups.start[q + 1] / total);
    }
    return taken;
}

// Pieces of the integration per worker: the workers take pieces from a counter until none is left,
// so that one that started late or runs on a slower processor does less.
static int pieces_per_task = 3;

int qov_skin_pieces_per_task(int pieces)
{
    int was = pieces_per_task;
    pieces_per_task = pieces < 1 ? 1 : pieces;
    return was;
}

// Cuts the groups into `pieces` runs of consecutive groups of about equal work (a cell's harmonics,
// and per group the radial pass over the vectors, counted as a few cells); start[p] .. start[p + 1]
// is piece p. Runs are consecutive so that a worker reads few pages of the cell lists.
static std::vector<int> cut_pieces(const cell_groups &groups, int pieces)
{
    const int ngroups = (int)groups.key.size();
    const double per_group = 4.0, work = (double)groups.cell.size() + per_group * ngroups;
    std::vector<int> start(pieces + 1, ngroups);
    start[0] = 0;
    double done = 0.0;
    int p = 1;
    for (int q = 0; q < ngroups && p < pieces; q++) {
        done += (double)(groups.start[q + 1] - groups.start[q]) + per_group;
        while (p < pieces && done >= work * p / pieces) start[p++] = q + 1;
    }
    return start;
}

// Over as many threads of the lead as it has subtasks: the integration reads only the cell groups and
// the radial and harmonic tables (made before the threads start; their scratch rows and caches are
// each thread's own), so threads need none of a subtask's forks, copied pages and shared mapping.
// Each piece is integrated into its own zeroed slice, and each value of the sum adds the slices in
// piece order from 0.0, so one subtask count always gives the same bits whichever thread took which
// piece. The lead does its spare work meanwhile, then serves the interface until the threads are
// done. Returns the cell count, or -1 when no thread can be started (the lead then integrates alone).
static int integrate_parallel(int N, int n, const cell_groups &groups, double g, const skin_targets &t)
{
    const int ntask = qov_get_ntask();
    if (ntask < 1 || ntask > QOV_MAX_TASKS || !qov_lead_iam()) return -1;
    // one thread takes the whole run as one piece
    const int pieces = ntask == 1 ? 1 : std::max(1, std::min(ntask * pieces_per_task, (int)groups.key.size()));
    const size_t dim = (size_t)anlm_dim(N), slice = (size_t)t.count * dim;
    // Left unwritten here: each piece's slice is zeroed by the thread that takes it, so that the
    // first touch of its pages (a fault each, dear on a virtual machine) is spread over the threads.
    std::unique_ptr<double[]> slices(new double[(size_t)pieces * slice]);
    const std::vector<int> start = cut_pieces(groups, pieces);
    std::atomic<int> next{0}, cells{0}, running{0};
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable done;
    auto work = [&] {
        try {
            int taken = 0;
            for (int p = next++; p < pieces; p = next++) {
                double *own = slices.get() + (size_t)p * slice;
                std::fill(own, own + slice, 0.0);
                skin_targets mine{t.count, {}};
                for (int s = 0; s < t.count; s++) mine.out[s] = own + (size_t)s * dim;
                taken += integrate_cells(N, n, groups, g, mine, start[p], start[p + 1], false);
            }
            cells += taken;
        } catch (...) {  // out of memory: the lead reports it once the others are done
            std::lock_guard<std::mutex> hold(lock);
            if (!failure) failure = std::current_exception();
            next = pieces;
        }
        std::lock_guard<std::mutex> hold(lock);
        running--;
        done.notify_all();
    };
    std::vector<std::thread> threads;
    threads.reserve((size_t)ntask);  // so that starting a thread can fail only for want of threads
    qov_msg("\nCalculating skin coefficients to N = %d using %d Tasks ...\n", N, ntask);
    // The threads take no signals: the lead's handlers stay where they were written to run.
    sigset_t all, kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    for (int k = 0; k < ntask; k++) {
        try {
            running++;
            threads.emplace_back(work);
        } catch (const std::system_error &) {  // no more threads: those started take every piece
            running--;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (threads.empty()) return -1;
    qov_do_spare_work();
    {
        std::unique_lock<std::mutex> hold(lock);
        while (running > 0) {
            hold.unlock();
            qov_serve_point();
            hold.lock();
            done.wait_for(hold, std::chrono::milliseconds(10), [&] { return running == 0; });
        }
    }
    for (std::thread &thread : threads) thread.join();
    qov_serve_point();
    if (failure) std::rethrow_exception(failure);
    for (int s = 0; s < t.count; s++)
        for (size_t i = 0; i < dim; i++) {
            double sum = 0.0;
            for (int p = 0; p < pieces; p++) sum += slices[(size_t)p * slice + (size_t)s * dim + i];
            t.out[s][i] = sum;
        }
    return cells;
}

static void integrate(int N, int n, const unsigned char *cube, double g, const skin_targets &t)
{
    int timer = note_time();
    int dim = anlm_dim(N);
    for (int s = 0; s < t.count; s++) std::fill(t.out[s], t.out[s] + dim, 0.0);
    cell_groups groups;
    if (!group_cells(n, cube, groups)) {
        if (!qov_job_stopping()) {
            qov_err("A skin cube of side %d is too large to integrate.\n", n);
            qov_job_fail();
        }
        delta_time(timer);
        return;
    }
    {
        // The radial and harmonic tables are made on their first use: made here, before any thread
        // starts, the threads only read them.
        std::vector<double> R(N * (N + 1) / 2), Y(N * N);
        hnl_all_bar(N, R.data(), g);
        ylm_all_bar(N - 1, Y.data(), 0.5, 0.5);
    }
    int cells = integrate_parallel(N, n, groups, g, t);
    if (cells < 0) {
        qov_msg("\nCalculating skin coefficients to N = %d...\n", N);
        cells = integrate_cells(N, n, groups, g, t, 0, (int)groups.key.size(), true);
    }
    if (qov_job_stopping()) {  // cut short: the sums are partial, and the step is not reported done
        delta_time(timer);
        return;
    }
    std::vector<double> norm(dim);
    qov_nlm_norms(N, hnl_norm, g * g * g, norm.data());
    for (int s = 0; s < t.count; s++)
        for (int i = 0; i < dim; i++) t.out[s][i] *= norm[i];
    float share = 100.0f * (float)cells / (float)((double)n * n * n);
    qov_msg("Integration applied to %d cells: %.2f per cent of the total grid volume.\n", cells, (double)share);
    qov_msg("Skin integration to N = %d done in %.2lf seconds.\n\n", N, delta_time(timer));
}

void qov_skin_integrate(int N, int n, const unsigned char *cube, double *skin, double *interior, double g)
{
    if (N < 1 || n < 1 || !cube || !skin || !interior) return;
    integrate(N, n, cube, g, skin_targets{2, {skin, interior, nullptr, nullptr}});
}

void qov_skin_integrate2(int N, int n, const unsigned char *cube, double *skin_a, double *interior_a,
                         double *skin_b, double *interior_b, double g)
{
    if (N < 1 || n < 1 || !cube || !skin_a || !interior_a || !skin_b || !interior_b) return;
    integrate(N, n, cube, g, skin_targets{4, {skin_a, interior_a, skin_b, interior_b}});
}

// ---- Envelope --------------------------------------------------------------------------------------

// Adds the harmonics of the pole radii (one or two sets) to the envelopes, weighted by pole areas
// on the bare icosahedron and by node areas (node value = mean of its poles) on finer meshes.
static void envelope_harmonics(int L, int sets, const double *const radii[2], double *const nodes[2],
                               double *const envelope[2])
{
    int np = qov_npoles(), nn = qov_nnodes(), dim = (L + 1) * (L + 1);
    std::vector<double> Y(dim), norm(dim);
    bool poles = np <= 12;
    int count = poles ? np : nn;
    double total = 0.0;
    for (int i = 0; i < count; i++) total += poles ? qov_pole_area(i) : qov_node_area(i);
    if (!(total > 0.0)) return;
    for (int i = 0; i < count; i++) {
        double weight = (poles ? qov_pole_area(i) : qov_node_area(i)) * 4.0 * M_PI / total;
        qov_polar_point d = pp_pt(poles ? qov_pole(i) : qov_node(i));
        ylm_all_bar(L, Y.data(), d.theta, d.phi);
        for (int s = 0; s < sets; s++) {
            double value;
            if (poles) {
                value = radii[s][i];
            } else {
                int a, b, c;
                qov_node_poles(i, &a, &b, &c);
                value = nodes[s][i] = (radii[s][a] + radii[s][b] + radii[s][c]) / 3.0;
            }
            double f = value * weight;
            for (int q = 0; q < dim; q++) envelope[s][q] += f * Y[q];
        }
    }
    ylm_all_norm(L, norm.data());
    for (int s = 0; s < sets; s++)
        for (int q = 0; q < dim; q++) envelope[s][q] *= norm[q];
}

void qov_envelope_integrate(int L, const double *pole_radii, double *node_scratch, double *envelope)
{
    if (L < 0 || !pole_radii || !node_scratch || !envelope) return;
    if (qov_job_stopping()) return;  // the skins were cut short: the driver drops the envelope too
    qov_msg("\nCalculating surface envelope to L = %d...\n", L);
    int timer = note_time();
    const double *radii[2] = {pole_radii, nullptr};
    double *nodes[2] = {node_scratch, nullptr}, *out[2] = {envelope, nullptr};
    envelope_harmonics(L, 1, radii, nodes, out);
    qov_msg("Surface envelope to L = %d done in %.2lf seconds.\n\n", L, delta_time(timer));
}

void qov_envelope_integrate2(int L, const double *radii_a, double *nodes_a, const double *radii_b, double *nodes_b,
                             double *envelope_a, double *envelope_b)
{
    if (L < 0 || !radii_a || !nodes_a || !radii_b || !nodes_b || !envelope_a || !envelope_b) return;
    if (qov_job_stopping()) return;  // the skins were cut short: the driver drops the envelopes too
    qov_msg("\nCalculating surface envelopes to L = %d...\n", L);
    int timer = note_time();
    const double *radii[2] = {radii_a, radii_b};
    double *nodes[2] = {nodes_a, nodes_b}, *out[2] = {envelope_a, envelope_b};
    envelope_harmonics(L, 2, radii, nodes, out);
    qov_msg("Surface envelopes to L = %d done in %.2lf seconds.\n\n", L, delta_time(timer));
}

// ---- Laplacian and the skin test -------------------------------------------------------------------

void qov_skin_laplacian(int N, const double *in, double *out)
{
    if (N < 1 || !in || !out) return;
    int timer = note_time();
    std::fill(out, out + anlm_dim(N), 0.0);
    std::vector<double> H(N * N);
    for (int l = 0; l < N; l++) {
        int d = N - l;
        for (int a = 0; a < d; a++)
            for (int b = 0; b < d; b++) H[a * d + b] = hnjl(l + 1 + a, l + 1 + b, l);
        for (int m = -l; m <= l; m++)
            for (int a = 0; a < d; a++) {
                double s = 0.0;
                for (int b = 0; b < d; b++) s += H[a * d + b] * in[anlm_index(l + 1 + b, l, m)];
                out[anlm_index(l + 1 + a, l, m)] = s;
            }
    }
    qov_msg("Laplacian to N = %d done in %.2lf seconds.\n", N, delta_time(timer));
}

void qov_skin_cube(int N, int m, double g)
{
    if (N < 1 || N > 32 || !(g > 0.0) || qov_npoles() < 1) return;
    int n = 2 * (((int)(33.0 / g) + 1) / 2) + 1;
    size_t bytes = (size_t)n * n * n;
    std::vector<unsigned char> cube(bytes, 0);
    double h = 0.5 * g * n, inv = 1.0 / g;
    for (int p = 0; p < qov_npoles(); p++) {
        qov_vector u = v_unit(v_pt(qov_pole(p)));
        for (int i = 0; i <= n_step; i++) {
            double r = 15.0 + 1.4 * i / n_step;
            int a = (int)((h + r * u.x) * inv), b = (int)((h + r * u.y) * inv), c = (int)((h + r * u.z) * inv);
            if (a >= 0 && a < n && b >= 0 && b < n && c >= 0 && c < n) cube[idx_ijk(a, b, c, n, n)] |= 1;
        }
    }
    int dim = anlm_dim(N);
    std::vector<double> skin(dim), interior(dim);
    qov_skin_integrate(N, n, cube.data(), skin.data(), interior.data(), g);
    for (int order = 2; order <= N; order += 2) {
        for (int s = 0; s <= 60; s++) {
            double r = 0.5 * s;
            qov_msg("[%d]: %6.2lf, %8.2lf\n", order, r, anlm_value_h(order, skin.data(), r, 0.0, 0.0));
        }
        qov_msg("\n");
    }
    qov_msg("\n");
    qov_msg("Dumping density coefficients to cube.dmp.\n");
    qov_file *f = qov_save_open("cube.dmp");  // whole or not at all: a failure keeps an older dump
    if (!f) {
        qov_wrn("Cannot write cube.dmp.\n");
        return;
    }
    bool ok = qov_fprintf(f, "%d %d\n", N, m) > 0;
    for (int i = 0; ok && i < dim; i++) ok = qov_fprintf(f, "%14.10lf\n", skin[i]) > 0;
    for (int i = 0; ok && i < dim; i++) ok = qov_fprintf(f, "%14.10lf\n", interior[i]) > 0;
    if (!ok)
        qov_save_discard(f);
    else
        ok = qov_save_close(f) == 0;
    if (!ok) qov_wrn("Cannot write cube.dmp.\n");
}
