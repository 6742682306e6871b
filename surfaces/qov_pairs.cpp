// Cell-list pair searches. Points are binned into cubic cells, sorted by cell
// (stable, so a cell's points keep their index order) and each occupied cell
// is met with itself and with the 13 touching cells of greater linear index,
// which gives every unordered pair of touching cells once, in ascending cell
// order. Only occupied cells are stored, with 64-bit linear indices, so memory
// grows with the points and not with the box. The module keeps the list under
// construction for the length of one search; the caller owns what it returns.
#include "surfaces/qov_pairs.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

// ---- The list under construction ------------------------------------------------------------

static struct {
    qov_pair *pairs;
    float *dist2;
    int count;
    int pair_capacity;
    int dist_capacity;
    bool failed;
} list;

// The guarded heap takes sizes in int bytes.
static const int max_pairs = INT_MAX / (int)sizeof(qov_pair);

static void start_list(void)
{
    list.pairs = nullptr;
    list.dist2 = nullptr;
    list.count = 0;
    list.pair_capacity = 0;
    list.dist_capacity = 0;
    list.failed = false;
}

static void drop_list(void)
{
    qov_vm_free(list.pairs);
    qov_vm_free(list.dist2);
    start_list();
}

// A list that cannot grow is told once in a job, however many searches of the
// job (each orientation of a refinement, in whichever subtask) meet it; the
// job's end gives the count.
static void list_failed(const char *format, int pairs)
{
    char text[160];
    snprintf(text, sizeof text, format, pairs);
    qov_err_once_per_job(text);
}

// The next block of an array of `size`-byte entries; null (reported) when the
// heap cannot give it or its size would pass the heap's limit.
static void *grow_block(void *block, int *capacity, int size)
{
    if (*capacity >= max_pairs) {
        list_failed("Pair search stopped: a list of more than %d pairs cannot be held.\n", max_pairs);
        return nullptr;
    }
    // Blocks of 40000 pairs, or the list's length when that is more: every
    // grow copies the list, so fixed blocks alone would make long lists
    // quadratic.
    const int step = *capacity > QOV_PAIR_BLOCK ? *capacity : QOV_PAIR_BLOCK;
    const int want = *capacity > max_pairs - step ? max_pairs : *capacity + step;
    void *grown = block ? qov_vm_mod(block, want * size) : qov_vm_get(want * size);
    if (!grown || grown == block) {
        list_failed("Pair search stopped: the list of %d pairs cannot grow.\n", *capacity);
        return nullptr;
    }
    *capacity = want;
    return grown;
}

static bool grow_list(bool with_dist)
{
    if (list.failed) return false;
    if (list.count >= list.pair_capacity) {
        void *p = grow_block(list.pairs, &list.pair_capacity, (int)sizeof(qov_pair));
        if (!p) return !(list.failed = true);
        list.pairs = static_cast<qov_pair *>(p);
    }
    if (with_dist && list.count >= list.dist_capacity) {
        void *p = grow_block(list.dist2, &list.dist_capacity, (int)sizeof(float));
        if (!p) return !(list.failed = true);
        list.dist2 = static_cast<float *>(p);
    }
    return true;
}

// Appends the pair with the smaller index first and its squared distance.
static inline void add_dist(int a, int b, float d2)
{
    if ((list.count >= list.pair_capacity || list.count >= list.dist_capacity) && !grow_list(true)) return;
    list.pairs[list.count] = a < b ? qov_pair{a, b} : qov_pair{b, a};
    list.dist2[list.count++] = d2;
}

// Appends the pair in the order received.
static inline void add_pair(int a, int b)
{
    if (list.count >= list.pair_capacity && !grow_list(false)) return;
    list.pairs[list.count++] = qov_pair{a, b};
}

// Hands the list over (or drops it after a failure) and returns its count.
static int finish_list(qov_pair **pairs, float **dist2)
{
    if (list.failed || list.count == 0) drop_list();
    *pairs = list.pairs;
    if (dist2) *dist2 = list.dist2;
    int count = list.count;
    start_list();
    return count;
}

// ---- The grid -------------------------------------------------------------------------------

// Cells per axis, their product, and the sorted occupied cells: cell c holds
// the run order[start[c]] .. order[start[c] + length[c] - 1].
struct cell_list {
    int64_t m[3];
    int n;           // points binned
    int cells;       // occupied cells
    int64_t *key;    // per point (input order): linear cell index, -1 when left out
    int *order;      // binned points sorted by cell
    int64_t *cell;   // linear index of each occupied cell, ascending
    int *start;
    int *length;
};

static void free_cells(cell_list *g)
{
    qov_vm_free(g->key);
    qov_vm_free(g->order);
    qov_vm_free(g->cell);
    qov_vm_free(g->start);
    qov_vm_free(g->length);
    std::memset(g, 0, sizeof *g);
}

// Largest grid whose linear indices, with the neighbour offsets, stay in 64 bits.
static const double max_cells = 2305843009213693952.0;  // 2^61

// Cells per axis for the extent; false (reported) when the grid is too large.
static bool cell_counts(const double extent[3], double edge, int64_t m[3], bool single)
{
    double total = 1.0;
    double count[3];
    for (int a = 0; a < 3; a++) {
        double t = single ? std::trunc((float)extent[a] / (float)edge) : std::trunc(extent[a] / edge);
        if (!(t < max_cells)) t = max_cells;
        bool short_of = single ? (float)t * (float)edge < (float)extent[a] : t * edge < extent[a];
        count[a] = short_of ? t + 1.0 : t;
        if (count[a] < 1.0) count[a] = 1.0;
        total *= count[a];
    }
    if (!(total <= max_cells)) {
        qov_err("Pair search grid of %.3g cells is too large - no pairs.\n", total);
        return false;
    }
    for (int a = 0; a < 3; a++) m[a] = (int64_t)count[a];
    return true;
}

// The cell number of one coordinate, or -1 beyond the grid. `t` keeps the
// truncated value for the warning.
static inline int64_t axis_cell(double v, int64_t m, double *t)
{
    *t = std::trunc(v);
    if (*t < 0.0 || *t >= (double)m) return -1;
    return (int64_t)*t;
}

static int clamp_int(double t)
{
    if (t >= (double)INT_MAX) return INT_MAX;
    if (t <= (double)INT_MIN) return INT_MIN;
    return (int)t;
}

// Linear index from the three scaled coordinates; a point beyond the grid is
// reported and put in cell 0.
static int64_t point_cell(const double v[3], const int64_t m[3], int atom)
{
    double t[3];
    int64_t i = axis_cell(v[0], m[0], &t[0]);
    int64_t j = axis_cell(v[1], m[1], &t[1]);
    int64_t k = axis_cell(v[2], m[2], &t[2]);
    if (i < 0 || j < 0 || k < 0) {
        qov_wrn("Bad grid cell: [%d,%d,%d] for atom %d\n", clamp_int(t[0]), clamp_int(t[1]), clamp_int(t[2]), atom);
        return 0;
    }
    return i + m[0] * (j + m[1] * k);
}

// Stable least-significant-digit radix sort of the binned points by cell,
// skipping the bytes in which all keys agree.
static bool sort_by_cell(cell_list *g)
{
    int n = g->n;
    int64_t *keys = static_cast<int64_t *>(qov_vm_get(n * (int)sizeof(int64_t)));
    int64_t *keys2 = static_cast<int64_t *>(qov_vm_get(n * (int)sizeof(int64_t)));
    int *order2 = static_cast<int *>(qov_vm_get(n * (int)sizeof(int)));
    bool ok = keys && keys2 && order2;
    if (ok) {
        for (int p = 0; p < n; p++) keys[p] = g->key[g->order[p]];
        int64_t *kf = keys, *kt = keys2;
        int *of = g->order, *ot = order2;
        for (int byte = 0; byte < 8; byte++) {
            const int shift = 8 * byte;
            int start[257] = {0};
            for (int p = 0; p < n; p++) start[((uint64_t)kf[p] >> shift & 0xff) + 1]++;
            bool uniform = false;
            for (int b = 0; b < 256; b++) uniform = uniform || start[b + 1] == n;
            if (uniform) continue;
            for (int b = 0; b < 256; b++) start[b + 1] += start[b];
            for (int p = 0; p < n; p++) {
                int to = start[(uint64_t)kf[p] >> shift & 0xff]++;
                kt[to] = kf[p];
                ot[to] = of[p];
            }
            std::swap(kf, kt);
            std::swap(of, ot);
        }
        if (of != g->order) std::memcpy(g->order, of, (size_t)n * sizeof(int));
    }
    qov_vm_free(keys);
    qov_vm_free(keys2);
    qov_vm_free(order2);
    return ok;
}

// Sorts the binned points and records the occupied cells.
static bool make_cells(cell_list *g)
{
    int n = g->n;
    g->cell = static_cast<int64_t *>(qov_vm_get(n * (int)sizeof(int64_t)));
    g->start = static_cast<int *>(qov_vm_get(n * (int)sizeof(int)));
    g->length = static_cast<int *>(qov_vm_get(n * (int)sizeof(int)));
    if (!g->cell || !g->start || !g->length || !sort_by_cell(g)) return false;
    int c = -1;
    for (int p = 0; p < n; p++) {
        int64_t key = g->key[g->order[p]];
        if (c < 0 || g->cell[c] != key) {
            c++;
            g->cell[c] = key;
            g->start[c] = p;
            g->length[c] = 0;
        }
        g->length[c]++;
    }
    g->cells = c + 1;
    return true;
}

// Meets each occupied cell with itself (keep.self) and with each touching
// occupied cell of greater linear index, in ascending index (keep.cross).
// The touching cells lie in five rows of the linear order: the next cell,
// the row above, and the three rows of the next plane. Each row's first
// index is a fixed offset from the current cell's, so one pointer per row
// only moves forward.
template <class Keep>
static void visit_cells(const cell_list &g, Keep &keep)
{
    const int64_t mx = g.m[0], my = g.m[1], mz = g.m[2], mxy = mx * my;
    static const int row_dy[5] = {0, 1, -1, 0, 1};
    static const int row_dz[5] = {0, 0, 1, 1, 1};
    int next[5] = {0, 0, 0, 0, 0};
    for (int c = 0; c < g.cells && !list.failed; c++) {
        const int64_t cur = g.cell[c];
        const int64_t k = cur / mxy, j = (cur - k * mxy) / mx, i = cur - k * mxy - j * mx;
        keep.self(g.start[c], g.length[c]);
        for (int r = 0; r < 5; r++) {
            const int64_t y = j + row_dy[r], z = k + row_dz[r];
            if (y < 0 || y >= my || z >= mz) continue;
            const int64_t centre = cur + row_dy[r] * mx + row_dz[r] * mxy;
            const int64_t lo = r == 0 ? cur + 1 : centre - 1, hi = centre + 1;
            int q = next[r];
            while (q < g.cells && g.cell[q] < lo) q++;
            next[r] = q;
            for (; q < g.cells && g.cell[q] <= hi; q++) {
                const int64_t x = i + (g.cell[q] - centre);
                if (x < 0 || x >= mx) continue;
                keep.cross(g.start[c], g.length[c], g.start[q], g.length[q]);
            }
        }
    }
}

static bool finite3(double x, double y, double z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// The box the grid is laid over: the caller's, or the box of the points
// taking part when the caller's is not finite or turned inside out.
template <class Point>
static bool usable_box(qov_box *box, int n, const Point &point, const unsigned char *take)
{
    const qov_box &b = *box;
    if (finite3(b.min.x, b.min.y, b.min.z) && finite3(b.max.x, b.max.y, b.max.z) && b.min.x <= b.max.x &&
        b.min.y <= b.max.y && b.min.z <= b.max.z)
        return true;
    bool any = false;
    for (int i = 0; i < n; i++) {
        if (!take[i]) continue;
        qov_point p = point(i);
        *box = any ? box_boxpt(*box, p) : box_pt(p);
        any = true;
    }
    return any;
}

static void report_left_out(int n)
{
    if (n > 0) qov_wrn("Pair search: %d points without a finite position or radius left out.\n", n);
}

// Allocates the per-point arrays of a grid over n points.
static bool alloc_points(cell_list *g, int n)
{
    std::memset(g, 0, sizeof *g);
    if (n > INT_MAX / (int)sizeof(int64_t)) {
        qov_err("Pair search over %d points is too large.\n", n);
        return false;
    }
    g->key = static_cast<int64_t *>(qov_vm_get(n * (int)sizeof(int64_t)));
    g->order = static_cast<int *>(qov_vm_get(n * (int)sizeof(int)));
    return g->key && g->order;
}

// ---- Accessible pairs -----------------------------------------------------------------------

// Points sorted by cell, packed for the overlap tests.
struct accessible_keep {
    const int *order;
    const float *x, *y, *z, *r;

    inline void test(int p, int q) const
    {
        const float dx = x[p] - x[q], dy = y[p] - y[q], dz = z[p] - z[q];
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float s = r[p] + r[q];
        if (d2 < s * s) add_dist(order[p], order[q], d2);
    }
    void self(int start, int length)
    {
        for (int p = start; p < start + length; p++)
            for (int q = p + 1; q < start + length; q++) test(p, q);
    }
    void cross(int sa, int la, int sb, int lb)
    {
        for (int p = sa; p < sa + la; p++)
            for (int q = sb; q < sb + lb; q++) test(p, q);
    }
};

int qov_accessible_pairs(int n, const qov_fpoint *coords, const float *radii, qov_box box,
                         const unsigned char *enabled, qov_pair **pairs, float **dist2)
{
    *pairs = nullptr;
    *dist2 = nullptr;
    if (n < 2) return 0;
    start_list();

    // The edge: twice the largest radius, disabled atoms included.
    float rmax = 0.0f;
    for (int i = 0; i < n; i++)
        if (std::isfinite(radii[i]) && radii[i] > rmax) rmax = radii[i];
    const float edge = 2.0f * rmax;
    if (!(edge > 0.0f) || !std::isfinite(edge)) return 0;  // no sphere has a positive radius

    cell_list g{};
    unsigned char *take = static_cast<unsigned char *>(qov_vm_get(n));
    bool ok = take && alloc_points(&g, n);
    int left_out = 0;
    for (int i = 0; ok && i < n; i++) {
        take[i] = enabled[i] && finite3(coords[i].x, coords[i].y, coords[i].z) && std::isfinite(radii[i]);
        left_out += enabled[i] && !take[i];
    }
    report_left_out(left_out);
    auto point = [&](int i) { return pt_make(coords[i].x, coords[i].y, coords[i].z); };
    if (!ok || !usable_box(&box, n, point, take)) {
        qov_vm_free(take);
        free_cells(&g);
        return 0;
    }

    const float lower[3] = {(float)(box.min.x - edge), (float)(box.min.y - edge), (float)(box.min.z - edge)};
    const float upper[3] = {(float)(box.max.x + edge), (float)(box.max.y + edge), (float)(box.max.z + edge)};
    const double extent[3] = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
    if (!cell_counts(extent, edge, g.m, true)) {
        qov_vm_free(take);
        free_cells(&g);
        return 0;
    }
    const float inv = 1.0f / edge;
    for (int i = 0; i < n; i++) {
        g.key[i] = -1;
        if (!take[i]) continue;
        const double v[3] = {(float)((coords[i].x - lower[0]) * inv), (float)((coords[i].y - lower[1]) * inv),
                             (float)((coords[i].z - lower[2]) * inv)};
        g.key[i] = point_cell(v, g.m, i);
        g.order[g.n++] = i;
    }
    qov_vm_free(take);

    float *packed = g.n >= 2 ? static_cast<float *>(qov_vm_get(4 * g.n * (int)sizeof(float))) : nullptr;
    if (packed && make_cells(&g)) {
        accessible_keep keep{g.order, packed, packed + g.n, packed + 2 * g.n, packed + 3 * g.n};
        for (int p = 0; p < g.n; p++) {
            const int i = g.order[p];
            packed[p] = coords[i].x;
            packed[g.n + p] = coords[i].y;
            packed[2 * g.n + p] = coords[i].z;
            packed[3 * g.n + p] = radii[i];
        }
        visit_cells(g, keep);
    }
    qov_vm_free(packed);
    free_cells(&g);
    return finish_list(pairs, dist2);
}

// ---- Interface and atom pairs ---------------------------------------------------------------

// Pairs across the two sets of one combined index space: in a cell's run the
// first set's points come first (their combined indices are smaller).
struct interface_keep {
    const int *order;
    const int *first_count;  // per sorted position: first-set points of its run
    int na;

    void self(int start, int length)
    {
        const int nf = first_count[start];
        for (int p = start; p < start + nf; p++)
            for (int q = start + nf; q < start + length; q++) add_pair(order[p], order[q] - na);
    }
    void cross(int sa, int la, int sb, int lb)
    {
        const int nfb = first_count[sb];
        for (int p = sa; p < sa + la; p++) {
            const int a = order[p];
            if (a < na) {
                for (int q = sb + nfb; q < sb + lb; q++) add_pair(a, order[q] - na);
            } else {
                for (int q = sb; q < sb + nfb; q++) add_pair(order[q], a - na);
            }
        }
    }
};

struct atom_keep {
    const int *order;

    void self(int start, int length)
    {
        for (int p = start; p < start + length; p++)
            for (int q = p + 1; q < start + length; q++) add_pair(order[p], order[q]);
    }
    void cross(int sa, int la, int sb, int lb)
    {
        for (int p = sa; p < sa + la; p++)
            for (int q = sb; q < sb + lb; q++) add_pair(order[p], order[q]);
    }
};

// Bins the points of one combined set (n of them, the first `na` of which are
// counted in their own numbering for warnings) into cells of edge cut-off.
template <class Point>
static bool bin_points(cell_list *g, int n, int na, const Point &point, qov_box box, double cutoff)
{
    if (!alloc_points(g, n)) return false;
    unsigned char *take = static_cast<unsigned char *>(qov_vm_get(n));
    if (!take) return false;
    int left_out = 0;
    for (int i = 0; i < n; i++) {
        qov_point p = point(i);
        take[i] = finite3(p.x, p.y, p.z);
        left_out += !take[i];
    }
    report_left_out(left_out);
    bool ok = usable_box(&box, n, point, take);
    double lower[3], extent[3];
    if (ok) {
        lower[0] = (float)(box.min.x - cutoff);
        lower[1] = (float)(box.min.y - cutoff);
        lower[2] = (float)(box.min.z - cutoff);
        extent[0] = (double)(float)(box.max.x + cutoff) - lower[0];
        extent[1] = (double)(float)(box.max.y + cutoff) - lower[1];
        extent[2] = (double)(float)(box.max.z + cutoff) - lower[2];
        ok = std::isfinite(extent[0] + extent[1] + extent[2]);
        if (!ok) qov_err("Pair search grid of %.3g cells is too large - no pairs.\n", HUGE_VAL);
    }
    ok = ok && cell_counts(extent, cutoff, g->m, false);
    for (int i = 0; ok && i < n; i++) {
        g->key[i] = -1;
        if (!take[i]) continue;
        qov_point p = point(i);
        const double v[3] = {(p.x - lower[0]) / cutoff, (p.y - lower[1]) / cutoff, (p.z - lower[2]) / cutoff};
        g->key[i] = point_cell(v, g->m, i < na ? i : i - na);
        g->order[g->n++] = i;
    }
    qov_vm_free(take);
    return ok && (g->n < 2 || make_cells(g));
}

static bool usable_cutoff(double cutoff)
{
    if (cutoff > 0.0 && std::isfinite(cutoff)) return true;
    qov_err("Pair search cut-off %.2lf A must be above 0.\n", cutoff);
    return false;
}

int qov_interface_pairs(int na, const qov_point *a, int nb, const qov_point *b, qov_box box, qov_pair **pairs,
                        double cutoff)
{
    *pairs = nullptr;
    if (na < 1 || nb < 1) return 0;
    if (!usable_cutoff(cutoff)) return 0;
    if (na > INT_MAX - nb) {
        qov_err("Pair search over %d and %d points is too large.\n", na, nb);
        return 0;
    }
    start_list();
    auto point = [&](int i) { return i < na ? a[i] : b[i - na]; };
    cell_list g{};
    int *first_count = nullptr;
    if (bin_points(&g, na + nb, na, point, box, cutoff) && g.n >= 2) {
        first_count = static_cast<int *>(qov_vm_get(g.n * (int)sizeof(int)));
        if (first_count) {
            for (int c = 0; c < g.cells; c++) {
                int nf = 0;
                while (nf < g.length[c] && g.order[g.start[c] + nf] < na) nf++;
                for (int p = g.start[c]; p < g.start[c] + g.length[c]; p++) first_count[p] = nf;
            }
            interface_keep keep{g.order, first_count, na};
            visit_cells(g, keep);
        }
    }
    qov_vm_free(first_count);
    free_cells(&g);
    return finish_list(pairs, nullptr);
}

int qov_atom_pairs(int n, const qov_point *points, qov_box box, qov_pair **pairs, double cutoff)
{
    *pairs = nullptr;
    if (n < 2) return 0;
    if (!usable_cutoff(cutoff)) return 0;
    start_list();
    auto point = [&](int i) { return points[i]; };
    cell_list g{};
    if (bin_points(&g, n, n, point, box, cutoff) && g.n >= 2) {
        atom_keep keep{g.order};
        visit_cells(g, keep);
    }
    free_cells(&g);
    return finish_list(pairs, nullptr);
}
