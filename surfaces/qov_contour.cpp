// Marching-tetrahedra contouring of a sampled scalar field: every cube of the
// grid is cut into five tetrahedra (two mirror decompositions alternating with
// the parity of i + j + k), crossings are shared through per-plane edge caches,
// short and sliver edges are collapsed, the mesh is split into connected
// segments, measured and culled, and vertex normals are averaged. Keeps the
// fixed tables (built on the first call) and a working mesh that lives for one
// call; the finished arrays pass to the caller. One contouring at a time.
#include "surfaces/qov_contour.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>

#include "expansion/qov_special.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_cell.h"

namespace {

// Seconds since timer id was noted (and the timer released).
double seconds_since(int id) { return id < 0 ? 0.0 : delta_time(id); }

// ---- Fixed tables --------------------------------------------------------------

qov_point corners[8];
const int p_nodes[5][4] = {{0, 1, 2, 4}, {3, 2, 1, 7}, {5, 4, 7, 1}, {6, 7, 4, 2}, {1, 2, 4, 7}};
int n_nodes[5][4];  // p_nodes mirrored in x
int p_parity[5], n_parity[5];
int state_order[16][4];
int state_parity[16];

// Edge lists as pairs of places in a state_order entry.
const int en[3][2] = {{0, 1}, {0, 2}, {0, 3}};
const int ep[3][2] = {{0, 3}, {1, 3}, {2, 3}};
const int e4[4][2] = {{0, 2}, {0, 3}, {1, 3}, {1, 2}};

// The nine per-plane vertex-index arrays of the edge cache.
enum { BY, BX, BC, TY, TX, TC, XY, XC, YC, N_PLANES };

struct cache_slot {
    int plane;
    int di, dj;
    int edges[2][2];  // cube edges or face diagonals held by the slot (-1: none)
};

const cache_slot cache[18] = {
    {BY, 0, 0, {{0, 1}, {-1, -1}}}, {BX, 0, 0, {{0, 2}, {-1, -1}}}, {BC, 0, 0, {{0, 3}, {1, 2}}},
    {XY, 0, 0, {{0, 4}, {-1, -1}}}, {YC, 0, 0, {{0, 5}, {1, 4}}},   {XC, 0, 0, {{0, 6}, {2, 4}}},
    {BX, 1, 0, {{1, 3}, {-1, -1}}}, {XY, 1, 0, {{1, 5}, {-1, -1}}}, {XC, 1, 0, {{1, 7}, {3, 5}}},
    {BY, 0, 1, {{2, 3}, {-1, -1}}}, {XY, 0, 1, {{2, 6}, {-1, -1}}}, {YC, 0, 1, {{2, 7}, {3, 6}}},
    {XY, 1, 1, {{3, 7}, {-1, -1}}}, {TY, 0, 0, {{4, 5}, {-1, -1}}}, {TX, 0, 0, {{4, 6}, {-1, -1}}},
    {TC, 0, 0, {{4, 7}, {5, 6}}},   {TX, 1, 0, {{5, 7}, {-1, -1}}}, {TY, 0, 1, {{6, 7}, {-1, -1}}},
};

// Triangles a cube makes, by the parity of i + j + k and the mask of its
// corners under the level, when none lies exactly at it.
int cube_triangles[2][256];
int map_edge[8][8];
int diagonal[8][8];  // E + 8 F for a face diagonal, 0 for a cube edge
bool tables_ready = false;

int tetra_parity(const int c[4])
{
    qov_vector u = v_ptpt(corners[c[0]], corners[c[1]]);
    qov_vector v = v_ptpt(corners[c[1]], corners[c[2]]);
    qov_vector w = v_ptpt(corners[c[2]], corners[c[3]]);
    return det_vvv(u, v, w) < 0.0 ? 0 : 1;
}

void setup_parity(const int nodes[5][4], int parity[5])
{
    for (int t = 0; t < 5; t++) parity[t] = tetra_parity(nodes[t]);
}

// Triangles that tetrahedron tc of a cube with corner values v makes, as
// process_cell makes them.
int tetra_triangles(const float *v, const int *tc)
{
    int neg = 0, zero = 0, pos = 0;
    for (int n = 0; n < 4; n++) {
        if (v[tc[n]] < 0.0f)
            neg++;
        else if (v[tc[n]] > 0.0f)
            pos++;
        else
            zero++;
    }
    if (neg == 4 || neg == 0 || (zero == 1 && neg == 3) || (zero == 2 && neg == 2)) return 0;
    return neg == 1 || pos == 1 || zero == 1 ? 1 : 2;
}

void setup_tables()
{
    for (int c = 0; c < 8; c++) {
        qov_cell3 o = c3_byte(c);
        corners[c] = pt_make(o.i, o.j, o.k);
    }
    for (int t = 0; t < 5; t++)
        for (int n = 0; n < 4; n++) n_nodes[t][n] = p_nodes[t][n] ^ 1;
    setup_parity(p_nodes, p_parity);
    setup_parity(n_nodes, n_parity);
    for (int s = 0; s < 16; s++) {
        int k = 0;
        for (int n = 0; n < 4; n++)
            if (!((s >> n) & 1)) state_order[s][k++] = n;
        for (int n = 0; n < 4; n++)
            if ((s >> n) & 1) state_order[s][k++] = n;
        int perm[4], swaps = 0;
        std::memcpy(perm, state_order[s], sizeof perm);
        for (int p = 0; p < 3; p++) {
            int q = p;
            while (perm[q] != p) q++;
            if (q != p) {
                perm[q] = perm[p];
                perm[p] = p;
                swaps++;
            }
        }
        state_parity[s] = swaps & 1;
    }
    for (int a = 0; a < 8; a++)
        for (int b = 0; b < 8; b++) map_edge[a][b] = -1, diagonal[a][b] = 0;
    for (int slot = 0; slot < 18; slot++)
        for (int e = 0; e < 2; e++) {
            int a = cache[slot].edges[e][0], b = cache[slot].edges[e][1];
            if (a < 0) continue;
            map_edge[a][b] = map_edge[b][a] = slot;
            int d = a ^ b;
            if (d == 1 || d == 2 || d == 4) continue;
            int high = d & ~(d & -d), low = d & -d;  // the two axes the diagonal crosses
            diagonal[a][b] = diagonal[b][a] = (a ^ high) + 8 * (a ^ low);
        }
    for (int mask = 0; mask < 256; mask++) {
        float v[8];
        for (int q = 0; q < 8; q++) v[q] = (mask >> q) & 1 ? -1.0f : 1.0f;
        cube_triangles[0][mask] = cube_triangles[1][mask] = 0;
        for (int t = 0; t < 5; t++) {
            cube_triangles[0][mask] += tetra_triangles(v, p_nodes[t]);
            cube_triangles[1][mask] += tetra_triangles(v, n_nodes[t]);
        }
    }
    tables_ready = true;
}

// ---- Working mesh (one call) -------------------------------------------------------

// Meshes of more triangles than this (lists of 12 MB and more) are compacted between collapse cycles.
const int COMPACT_TRIANGLES = 1 << 19;
const int VERTEX_STEP = 50000, TRIANGLE_STEP = 20000, NODE_STEP = 50000, EDGE_STEP = 50000, STACK_STEP = 50000;

// The next capacity of a buffer: at least one step more, and half as much
// again once it is large, so that a big mesh is not copied over and over.
long long grown(int cap, int step) { return (long long)cap + std::max<long long>(step, cap / 2); }

// The edge of live triangle t from its corner e to the next (te = 4 t + e),
// shared with live triangle s, and its squared length. Its ends are read off
// t when it comes up: t has kept them unless it changed since, or one of
// them was touched (the edge then passes either way).
struct edge_cand {
    float length;
    uint32_t te;
    int32_t s;
};

// The same with the version of the mesh the edge was measured in.
struct dated_cand {
    float length;
    uint32_t te;
    int32_t s;
    int32_t made;
};

// A list of candidate edges; the edges of an edge_cand list were all
// measured in version `made`.
template <typename C>
struct cand_list_of {
    C *e = nullptr;
    int n = 0, cap = 0;
    int32_t made = 0;
};
using cand_list = cand_list_of<edge_cand>;
using dated_list = cand_list_of<dated_cand>;

struct work_mesh {
    // The grid.
    const float *grid;
    int ni, nj, nk;
    qov_point origin;
    double dg;
    float level;
    double e_min, a_min, cos_min, s_min, v_min;
    double cos_high2, cos_low2;  // (cos_min + 1e-6)^2 and (cos_min - 1e-6)^2
    // Vertices and the heads of their incidence lists.
    qov_point *vtx;
    int32_t *head;
    int nv, cap_v;
    // Triangles, a record of TRI_INTS entries each (three vertex indices
    // and the stamp, see stamp_of), and their live bytes.
    int32_t *tri;
    unsigned char *live;
    int nt, cap_t;
    // Incidence nodes: (triangle, next node). Once the lists are built, a
    // vertex whose list_length[v] is not negative holds its nodes side by
    // side, the list_length[v] nodes from head[v] on; a list that took a node
    // at its head since has length -1 and is walked through the links.
    // The nodes of lists emptied by a collapse, and those a list left when
    // it was laid side by side again, are linked from free_node on (through
    // node_next) and taken again before the arrays grow.
    int32_t *node_tri, *node_next;
    int nn, cap_n, free_node;
    int32_t *list_length;
    // The node arrays a rewrite of the lists left behind, taken by the next
    // rewrite (so that only the first one asks for new memory).
    int32_t *spare_tri, *spare_next;
    int cap_spare;
    // The collapse pass: the vertices a cycle touched (and the versions of
    // the mesh, which the triangles' stamps count).
    unsigned char *touched;
    int32_t *touched_list;
    int n_touched;
    int version;
    // Vertices at an end of an edge that has faced a corner under a_min (or
    // may have: see edges_to_gather), and for each triangle a regathering
    // lists, which of its edges it may keep by its own measure.
    unsigned char *sharp_end;
    unsigned char *own_edges;
    int cap_own;
    // The work stack of the gathering and traversal steps.
    int32_t *stack;
    int sp, cap_s;
    // One row of cubes: how many of the four grid rows around it are under
    // the level at each i, and whether cube i has corners on both sides.
    unsigned char *row_below, *row_mixed;
    // Each row of cubes (j + (nj - 1) k): from which i to which (past the
    // last) it has cubes with corners on both sides of the level.
    int32_t *row_span;
    // Edge cache: nine planes of ni x nj vertex indices and the 18 slots.
    // The planes are interleaved, the nine entries of a grid point side by
    // side (a slot's plane starts at its offset in the first point and
    // steps N_PLANES entries a point), so that a cube's crossings lie in a
    // few cache lines instead of one or two in each plane. An entry below
    // its slot's slot_low is empty: made for an earlier plane of cubes
    // (vertex numbers only grow), so no plane is cleared as the sweep moves
    // up.
    int32_t *planes;
    int32_t *slot_plane[18];
    int32_t slot_low[18];
    bool failed;
};

work_mesh w;

// A triangle's record: its corners and, for the collapse pass, its stamp:
// the version of the mesh it last changed in (dead ones: INT32_MAX; 0 as
// made). Four entries, so that a record never straddles two cache lines
// and the tests that read a triangle's stamp find its corners on the same
// line (the collapse reads both for triangles all over a large mesh).
const int TRI_INTS = 4;
int32_t &stamp_of(int t) { return w.tri[TRI_INTS * t + 3]; }

// Blocks of 64 kB or more that a call has let go, kept for its later needs:
// memory touched for the first time costs the system far more than memory
// used before. When the call ends, the largest of them that fit in
// POOL_KEEP bytes stay for the next call (a docking job contours two
// molecules in a row); qov_contour_release gives them back.
const int POOL_SLOTS = 32, POOL_MIN = 1 << 16;
const long long POOL_KEEP = 32LL << 20;
void *pool[POOL_SLOTS];
int pool_n = 0;

// Frees the kept blocks but the largest that fit in `keep` bytes together.
void pool_trim(long long keep)
{
    std::sort(pool, pool + pool_n, [](void *a, void *b) { return qov_vm_size(a) > qov_vm_size(b); });
    long long held = 0;
    int kept = 0;
    for (int q = 0; q < pool_n; q++) {
        long long size = qov_vm_size(pool[q]);
        if (held + size <= keep) {
            held += size;
            pool[kept++] = pool[q];
        } else {
            qov_vm_free(pool[q]);
        }
    }
    pool_n = kept;
}

void pool_release_at_exit() { pool_trim(0); }

// Keeps p (freeing the smallest kept block when all slots are taken).
void pool_give(void *p)
{
    int size = qov_vm_size(p);
    if (size < POOL_MIN) return qov_vm_free(p);
    if (pool_n == POOL_SLOTS) {
        int low = 0;
        for (int q = 1; q < pool_n; q++)
            if (qov_vm_size(pool[q]) < qov_vm_size(pool[low])) low = q;
        if (qov_vm_size(pool[low]) >= size) return qov_vm_free(p);
        qov_vm_free(pool[low]);
        pool[low] = pool[--pool_n];
    }
    pool[pool_n++] = p;
}

// Once the steps that need large blocks are over, a kept block of any size
// serves: it would lie idle until the call ends, and pages already touched
// cost far less than fresh ones.
bool pool_any_size = false;

// The address range of the last reserve (see pool_reserve): its pieces are
// cut at page boundaries.
uintptr_t reserve_from = 0, reserve_to = 0;
bool in_reserve(const void *p)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return at >= reserve_from && at < reserve_to;
}

// The smallest kept block of at least `bytes`, taken whole when it is at
// most twice that (or pool_any_size), else only its front when it is a
// mapping (up to the page boundary after `bytes` in the reserve, else the
// 2 MB boundary, so that freeing a piece breaks up no huge page of another;
// the rest stays kept);
// null when none, and for a block under POOL_MIN bytes. For an array that
// passes to the caller (for_caller) a whole block may be at most an eighth
// larger than asked; a `tight` block is cut the same way when it can be
// (its rest then serves a block asked for next), else taken as the rule
// above has it.
void *pool_take(int bytes, bool for_caller = false, bool tight = false)
{
    // A small block comes from the heap: kept blocks are never small, and a
    // small piece of a mapping, freed, would break up its huge page.
    if (bytes < POOL_MIN) return nullptr;
    int best = -1;
    for (int q = 0; q < pool_n; q++) {
        int size = qov_vm_size(pool[q]);
        if (size >= bytes && (best < 0 || size < qov_vm_size(pool[best]))) best = q;
    }
    if (best < 0) return nullptr;
    void *p = pool[best];
    int size = qov_vm_size(p);
    if (for_caller || tight ? size - bytes > bytes / 8 : size / 2 > bytes) {
        if (void *rest = in_reserve(p) ? qov_vm_split_pages(p, bytes) : qov_vm_split(p, bytes)) {
            pool[best] = rest;
            return p;
        }
        if (for_caller || (size / 2 > bytes && !pool_any_size)) return nullptr;
    }
    pool[best] = pool[--pool_n];
    return p;
}

// When the kept blocks are few, one more: a mapping of RESERVE bytes that
// asks for huge pages, which the blocks of a contouring then take in pieces
// (first touched a huge page at a time instead of 4 kB at a time, which costs
// the system far more).
const long long RESERVE = 32LL << 20;
void pool_reserve()
{
    long long held = 0;
    for (int q = 0; q < pool_n; q++) held += qov_vm_size(pool[q]);
    if (held >= RESERVE / 2) return;
    void *p = qov_vm_try_get((int)RESERVE);  // without it the blocks come one by one, as they always could
    if (!p) return;
    // Its part before the first 2 MB boundary has no huge page: given back.
    if (void *rest = qov_vm_split(p, 0)) {
        qov_vm_free(p);
        p = rest;
    }
    reserve_from = reinterpret_cast<uintptr_t>(p);
    reserve_to = reserve_from + (uintptr_t)qov_vm_size(p);
    pool_give(p);
}

// p with room for `bytes` and its contents kept: p itself when it is large
// enough, else a kept or new block (null when none could be had, p kept).
void *grow_block(void *p, int bytes, bool tight = false)
{
    int old = p ? qov_vm_size(p) : 0;
    if (p && old >= bytes) return p;
    void *q = pool_take(bytes, false, tight);
    if (!q) q = qov_vm_get(bytes);
    if (!q) return nullptr;
    if (p) {
        std::memcpy(q, p, (size_t)old);
        pool_give(p);
    }
    return q;
}

void release(void *p)
{
    if (p) pool_give(p);
}

template <typename T>
void drop(T *&p)
{
    release(p);
    p = nullptr;
}

// Resizes p to count elements (a kept block cut to fit when `tight`, see
// pool_take); a failure (or a size past the heap's reach) is reported once
// and leaves p as it was.
template <typename T>
bool resize(T *&p, long long count, bool tight = false)
{
    if (w.failed) return false;  // reported already: ask for nothing more
    long long bytes = count * (long long)sizeof(T);
    void *q = nullptr;
    if (bytes <= INT_MAX) q = grow_block(p, (int)bytes, tight);
    if (!q) {
        qov_err("Contouring ran out of memory (%lld bytes asked) - no surface made.\n", bytes);
        qov_job_fail();  // the job that needed the surface has failed, whichever process made it
        w.failed = true;
        return false;
    }
    p = static_cast<T *>(q);
    return true;
}

// A new block of count elements; null after a reported failure.
template <typename T>
T *get_block(long long count)
{
    T *p = nullptr;
    return resize(p, count < 1 ? 1 : count) ? p : nullptr;
}

// A block of count elements for an array that passes to the caller: a kept
// block only when it is little larger (or a mapping's front), else a new
// one; null after a reported failure.
template <typename T>
T *new_block(long long count)
{
    if (w.failed) return nullptr;
    long long bytes = (count < 1 ? 1 : count) * (long long)sizeof(T);
    void *p = bytes <= INT_MAX ? pool_take((int)bytes, true) : nullptr;
    if (!p && bytes <= INT_MAX) p = qov_vm_get((int)bytes);
    if (!p) {
        qov_err("Contouring ran out of memory (%lld bytes asked) - no surface made.\n", bytes);
        qov_job_fail();
        w.failed = true;
    }
    return static_cast<T *>(p);
}

void free_work()
{
    drop(w.vtx);
    drop(w.head);
    drop(w.tri);
    drop(w.live);
    drop(w.node_tri);
    drop(w.node_next);
    drop(w.spare_tri);
    drop(w.spare_next);
    drop(w.stack);
    drop(w.planes);
    drop(w.row_below);
    drop(w.row_mixed);
    drop(w.row_span);
    drop(w.list_length);
    drop(w.touched);
    drop(w.touched_list);
    drop(w.sharp_end);
    drop(w.own_edges);
    w.cap_own = 0;
    w.nv = w.cap_v = w.nt = w.cap_t = w.nn = w.cap_n = w.sp = w.cap_s = 0;
}

void reset_long_m1(int32_t *p, long long n)
{
    for (long long q = 0; q < n; q++) p[q] = -1;
}

bool push(int t)
{
    if (w.sp == w.cap_s) {
        long long cap = grown(w.cap_s, STACK_STEP);
        if (cap > INT_MAX || !resize(w.stack, cap)) return false;
        w.cap_s = (int)cap;
    }
    w.stack[w.sp++] = t;
    return true;
}

bool push_triangle(int v, int t)  // t goes to the head of v's incidence list
{
    w.list_length[v] = -1;
    if (w.free_node >= 0) {
        int n = w.free_node;
        w.free_node = w.node_next[n];
        w.node_tri[n] = t;
        w.node_next[n] = w.head[v];
        w.head[v] = n;
        return true;
    }
    if (w.nn == w.cap_n) {
        long long cap = grown(w.cap_n, NODE_STEP);
        if (cap > INT_MAX || !resize(w.node_tri, cap) || !resize(w.node_next, cap)) return w.failed = true, false;
        w.cap_n = (int)cap;
    }
    w.node_tri[w.nn] = t;
    w.node_next[w.nn] = w.head[v];
    w.head[v] = w.nn++;
    return true;
}

int append_vertex(qov_point p)
{
    if (w.nv == w.cap_v) {
        long long cap = grown(w.cap_v, VERTEX_STEP);
        if (cap > INT_MAX || !resize(w.vtx, cap) || !resize(w.head, cap)) return w.failed = true, -1;
        w.cap_v = (int)cap;
    }
    w.vtx[w.nv] = p;
    w.head[w.nv] = -1;
    return w.nv++;
}

void make_triangle(int flip, int v0, int v1, int v2)
{
    if (w.failed) return;
    if (w.nt == w.cap_t) {
        long long cap = grown(w.cap_t, TRIANGLE_STEP);
        if (cap > INT_MAX / TRI_INTS || !resize(w.tri, TRI_INTS * cap) || !resize(w.live, cap)) {
            w.failed = true;
            return;
        }
        w.cap_t = (int)cap;
    }
    int t = w.nt++;
    w.tri[TRI_INTS * t] = v0;
    w.tri[TRI_INTS * t + 1] = flip ? v2 : v1;
    w.tri[TRI_INTS * t + 2] = flip ? v1 : v2;
    w.tri[TRI_INTS * t + 3] = 0;  // its stamp (see stamp_of)
    w.live[t] = 1;
}

// ---- Contouring ----------------------------------------------------------------

// Crossing on the cube edge from A (value va) to B (value vb).
float linear_zero(float va, float vb) { return va / (va - vb); }

// Crossing on the face diagonal from A to B: the zero of the bilinear
// interpolant of the face along the diagonal.
float quad_zero(float va, float vb, float ve, float vf)
{
    float a = va + vb - ve - vf;
    float b = ve + vf - 2.0f * va;
    float c = va;
    double r1 = 0.0, r2 = 0.0;
    int n = quad_roots(a, b, c, r1, r2);
    auto clamp01 = [](double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); };
    if (n == 2) return (float)((r2 >= 0.0 && r2 <= 1.0) ? r2 : clamp01(r1));
    if (n == 1) return (float)clamp01(r1);
    return linear_zero(va, vb);
}

struct cube {
    int i, j, k;
    float v[8];
    qov_point base;
};

int make_vertex(const cube &c, int a, int b)
{
    int slot = map_edge[a][b];
    int32_t *entry = w.slot_plane[slot] +
                     N_PLANES * (long long)idx_c2(c2_add(c2_make(c.i, c.j), c2_make(cache[slot].di, cache[slot].dj)), w.ni);
    if (*entry >= w.slot_low[slot]) return *entry;
    float t;
    if (!diagonal[a][b]) {
        t = linear_zero(c.v[a], c.v[b]);
    } else {
        int e = diagonal[a][b] & 7, f = diagonal[a][b] >> 3;
        t = quad_zero(c.v[a], c.v[b], c.v[e], c.v[f]);
    }
    qov_point ca = corners[a], cb = corners[b];
    double td = t;
    qov_point p = pt_make(c.base.x + w.dg * (ca.x + td * (cb.x - ca.x)), c.base.y + w.dg * (ca.y + td * (cb.y - ca.y)),
                          c.base.z + w.dg * (ca.z + td * (cb.z - ca.z)));
    int v = append_vertex(p);
    if (v >= 0) *entry = v;
    return v;
}

// Cuts a cube with corner values v into the five tetrahedra `nodes` and
// hands what they make to out: out.vertex(a, b) for the crossing on the edge
// from corner a to corner b (in the order the crossings are needed; a
// negative answer stops the cut) and out.triangle(flip, v0, v1, v2) over
// the answers.
template <typename Out>
void cut_cube(const float *v, const int (*nodes)[4], const int *parity, Out &out)
{
    for (int t = 0; t < 5 && out.going(); t++) {
        const int *tc = nodes[t];
        int neg = 0, zero = 0, pos = 0, s = 0;
        for (int n = 0; n < 4; n++) {
            float x = v[tc[n]];
            if (x < 0.0f) {
                neg++;
            } else {
                s |= 1 << n;
                if (x > 0.0f)
                    pos++;
                else
                    zero++;
            }
        }
        if (neg == 4 || neg == 0 || (zero == 1 && neg == 3) || (zero == 2 && neg == 2)) continue;
        int flip = parity[t] ^ state_parity[s];
        const int(*list)[2];
        int m;
        if (neg == 1)
            list = en, m = 3;
        else if (pos == 1 || zero == 1)
            list = ep, m = 3;
        else
            list = e4, m = 4;
        int vx[4];
        for (int e = 0; e < m; e++) {
            vx[e] = out.vertex(tc[state_order[s][list[e][0]]], tc[state_order[s][list[e][1]]]);
            if (vx[e] < 0) return;
        }
        if (m == 3) {
            out.triangle(flip, vx[0], vx[1], vx[2]);
        } else if (parity[t] == 0) {
            out.triangle(flip, vx[0], vx[1], vx[2]);
            out.triangle(flip, vx[2], vx[3], vx[0]);
        } else {
            out.triangle(flip, vx[0], vx[1], vx[3]);
            out.triangle(flip, vx[1], vx[2], vx[3]);
        }
    }
}

// Cuts into the working mesh, the crossings shared through the edge cache.
struct mesh_out {
    const cube &c;
    bool going() const { return !w.failed; }
    int vertex(int a, int b) { return make_vertex(c, a, b); }
    void triangle(int flip, int v0, int v1, int v2) { make_triangle(flip, v0, v1, v2); }
};

void process_cell(cube &c, const int (*nodes)[4], const int *parity)
{
    mesh_out out{c};
    cut_cube(c.v, nodes, parity, out);
}

// What a cube makes when no corner lies at the level, by the parity of
// i + j + k and the mask of its corners under the level: the edges whose
// crossings it needs, in the order cut_cube asks for them (an edge of the
// same cache slot as an earlier one only once: the cache answers it with
// the same vertex), and its triangles over them. Read off cut_cube itself.
struct cube_plan {
    int8_t n_cuts, n_triangles;
    int8_t cut[20][2];       // corners a, b
    int8_t triangle[10][4];  // flip, then three places in cut
};

cube_plan plans[2][256];

struct plan_out {
    cube_plan &p;
    bool going() const { return true; }
    int vertex(int a, int b)
    {
        for (int k = 0; k < p.n_cuts; k++)
            if (map_edge[p.cut[k][0]][p.cut[k][1]] == map_edge[a][b]) return k;
        p.cut[p.n_cuts][0] = (int8_t)a;
        p.cut[p.n_cuts][1] = (int8_t)b;
        return p.n_cuts++;
    }
    void triangle(int flip, int v0, int v1, int v2)
    {
        int8_t *t = p.triangle[p.n_triangles++];
        t[0] = (int8_t)flip, t[1] = (int8_t)v0, t[2] = (int8_t)v1, t[3] = (int8_t)v2;
    }
};

void setup_plans()
{
    for (int odd = 0; odd < 2; odd++)
        for (int mask = 0; mask < 256; mask++) {
            float v[8];
            for (int q = 0; q < 8; q++) v[q] = (mask >> q) & 1 ? -1.0f : 1.0f;
            cube_plan &p = plans[odd][mask];
            p = cube_plan{};
            plan_out out{p};
            cut_cube(v, odd ? n_nodes : p_nodes, odd ? n_parity : p_parity, out);
        }
}

// A cube with no corner at the level, as its plan has it.
void process_planned(const cube &c, const cube_plan &p)
{
    int v[20];
    for (int k = 0; k < p.n_cuts; k++)
        if ((v[k] = make_vertex(c, p.cut[k][0], p.cut[k][1])) < 0) return;
    for (int k = 0; k < p.n_triangles; k++) {
        const int8_t *t = p.triangle[k];
        make_triangle(t[0], v[t[1]], v[t[2]], v[t[3]]);
    }
}

// Marks in w.row_mixed the cubes from..to - 1 of row (j, k) with corners on both sides
// of the level (a corner is under it as the cube's own test has it: its
// value less the level is negative). One pass over the four grid rows, with
// no branches, so that the many uniform cubes cost next to nothing.
void mark_mixed_cubes(int j, int k, int from, int to)
{
    const long long ni = w.ni, nij = (long long)w.ni * w.nj;
    const float *r0 = w.grid + j * ni + k * nij, *r1 = r0 + ni, *r2 = r0 + nij, *r3 = r2 + ni;
    const float level = w.level;
    unsigned char *below = w.row_below, *mixed = w.row_mixed;
    for (int i = from; i <= to; i++)
        below[i] = (unsigned char)((r0[i] - level < 0.0f) + (r1[i] - level < 0.0f) + (r2[i] - level < 0.0f) +
                                   (r3[i] - level < 0.0f));
    for (int i = from; i < to; i++) {
        int n = below[i] + below[i + 1];
        mixed[i] = (unsigned char)((n != 0) & (n != 8));
    }
}

// Flags the count values from x on that are under the level (u) and
// returns how many of them are not finite (all exponent bits set).
inline int mark_values(const float *__restrict x, unsigned char *__restrict u, int count, float level)
{
    int bad = 0;
    for (int k = 0; k < count; k++) {
        uint32_t bits;
        std::memcpy(&bits, x + k, sizeof bits);
        u[k] = (unsigned char)(x[k] - level < 0.0f);
        bad += (bits & 0x7f800000u) == 0x7f800000u;
    }
    return bad;
}

// mark_values over n values, in blocks of a fixed 16, which the compiler
// makes vector code of (a loop of unknown length it leaves scalar at this
// optimization level).
long long mark_under(const float *values, long long n, unsigned char *under)
{
    const float level = w.level;
    long long bad = 0, q = 0;
    for (; q + 16 <= n; q += 16) bad += mark_values(values + q, under + q, 16, level);
    return bad + mark_values(values + q, under + q, (int)(n - q), level);
}

// For mark_mixed_row: how many of the four grid rows' flags are set at
// each of count points (sum_below), and whether each of count cubes has
// corners on both sides (test_mixed).
inline void sum_below(const unsigned char *__restrict r0, const unsigned char *__restrict r1,
                      const unsigned char *__restrict r2, const unsigned char *__restrict r3,
                      unsigned char *__restrict below, int count)
{
    for (int k = 0; k < count; k++) below[k] = (unsigned char)(r0[k] + r1[k] + r2[k] + r3[k]);
}

inline void test_mixed(const unsigned char *__restrict below, unsigned char *__restrict mixed, int count)
{
    for (int k = 0; k < count; k++) {
        int n = below[k] + below[k + 1];
        mixed[k] = (unsigned char)((n != 0) & (n != 8));
    }
}

// mark_mixed_cubes over a whole row of cubes, from the flags of its four
// grid rows (rows j and j + 1 of planes k and k + 1: low and up, each
// row j, with row j + 1 an ni further on); in blocks of 16, as mark_under.
void mark_mixed_row(const unsigned char *low, const unsigned char *up, int ni)
{
    unsigned char *below = w.row_below, *mixed = w.row_mixed;
    int i = 0;
    for (; i + 16 <= ni; i += 16) sum_below(low + i, low + i + ni, up + i, up + i + ni, below + i, 16);
    sum_below(low + i, low + i + ni, up + i, up + i + ni, below + i, ni - i);
    for (i = 0; i + 16 <= ni - 1; i += 16) test_mixed(below + i, mixed + i, 16);
    test_mixed(below + i, mixed + i, ni - 1 - i);
}

// The first cube from i on (before end) that w.row_mixed marks; end when
// none. Eight flags at a time: most of a row is uniform.
int next_mixed(int i, int end)
{
    const unsigned char *mixed = w.row_mixed;
    for (; i + 8 <= end; i += 8) {
        uint64_t flags;
        std::memcpy(&flags, mixed + i, sizeof flags);
        if (flags) break;
    }
    while (i < end && !mixed[i]) i++;
    return i;
}

void process_plane(int k)
{
    const long long ni = w.ni, nij = (long long)w.ni * w.nj;
    long long offset[8];
    for (int c = 0; c < 8; c++) {
        qov_cell3 o = c3_byte(c);
        offset[c] = o.i + ni * o.j + nij * o.k;
    }
    cube c;
    c.k = k;
    for (int j = 0; j < w.nj - 1 && !w.failed; j++) {
        c.j = j;
        const float *row = w.grid + j * ni + k * nij;
        const int32_t *span = w.row_span + 2 * (j + (long long)(w.nj - 1) * k);
        if (span[0] >= span[1]) continue;
        mark_mixed_cubes(j, k, span[0], span[1]);
        for (int i = span[0]; (i = next_mixed(i, span[1])) < span[1]; i++) {
            const float *g = row + i;
            int mask = 0, zero = 0;
            for (int q = 0; q < 8; q++) {
                c.v[q] = g[offset[q]] - w.level;
                mask |= (c.v[q] < 0.0f) << q;
                zero |= c.v[q] == 0.0f;
            }
            if (mask == 0 || mask == 255) continue;  // a uniform cube makes nothing
            c.i = i;
            c.base = pt_make(w.origin.x + w.dg * i, w.origin.y + w.dg * j, w.origin.z + w.dg * k);
            int odd = (i + j + k) & 1;
            if (!zero)
                process_planned(c, plans[odd][mask]);
            else if (odd)
                process_cell(c, n_nodes, n_parity);
            else
                process_cell(c, p_nodes, p_parity);
            if (w.failed) return;
        }
    }
}

// The number of triangles the grid makes; notes the span of each row's
// mixed cubes. A grid with non-finite values (tested on this pass, the first
// to read every value) is refused: a reported failure.
bool stop_point();

long long count_triangles()
{
    const long long ni = w.ni, nij = (long long)w.ni * w.nj;
    long long offset[8];
    for (int c = 0; c < 8; c++) {
        qov_cell3 o = c3_byte(c);
        offset[c] = o.i + ni * o.j + nij * o.k;
    }
    // Whether each point of grid planes k and k + 1 is under the level (as
    // mark_mixed_cubes tells it): each point is tested once, not four times.
    unsigned char *under = get_block<unsigned char>(2 * nij);
    if (!under) return 0;
    unsigned char *under_k = under, *under_up = under + nij;
    long long bad = mark_under(w.grid, nij, under_up);
    long long count = 0;
    for (int k = 0; k < w.nk - 1; k++) {
        if (k > 0 && stop_point()) break;  // a plane at a time, as the sweep that follows
        std::swap(under_k, under_up);
        bad += mark_under(w.grid + (k + 1) * nij, nij, under_up);
        for (int j = 0; j < w.nj - 1; j++) {
            const float *row = w.grid + j * ni + k * nij;
            int32_t *span = w.row_span + 2 * (j + (long long)(w.nj - 1) * k);
            span[0] = w.ni - 1, span[1] = 0;
            mark_mixed_row(under_k + j * ni, under_up + j * ni, (int)ni);
            for (int i = 0; (i = next_mixed(i, w.ni - 1)) < w.ni - 1; i++) {
                span[0] = std::min(span[0], i), span[1] = i + 1;
                const float *g = row + i;
                float v[8];
                int mask = 0, zero = 0;
                for (int q = 0; q < 8; q++) {
                    v[q] = g[offset[q]] - w.level;
                    mask |= (v[q] < 0.0f) << q;
                    zero |= v[q] == 0.0f;
                }
                if (mask == 0 || mask == 255) continue;
                int odd = (i + j + k) & 1;
                if (!zero) {
                    count += cube_triangles[odd][mask];
                    continue;
                }
                for (int t = 0; t < 5; t++) count += tetra_triangles(v, odd ? n_nodes[t] : p_nodes[t]);
            }
        }
    }
    release(under);
    if (w.failed) return 0;
    if (bad) {
        qov_err("Contouring grid holds %lld non-finite values - no surface made.\n", bad);
        w.failed = true;
        return 0;
    }
    return count;
}

// Sizes the vertex and triangle arrays once for the triangles the grid
// makes (the vertices of a closed mesh are about half as many; they grow
// past that if need be).
bool size_arrays()
{
    long long nt = count_triangles(), nv = nt / 2 + nt / 64 + 1024;
    if (nt == 0) return !w.failed;
    if (nt > INT_MAX / TRI_INTS || !resize(w.tri, TRI_INTS * nt) || !resize(w.live, nt)) return w.failed = true, false;
    w.cap_t = (int)nt;
    if (!resize(w.vtx, nv) || !resize(w.head, nv)) return w.failed = true, false;
    w.cap_v = (int)nv;
    // All but a few of these entries are written.
    for (void *p : {(void *)w.tri, (void *)w.live, (void *)w.vtx, (void *)w.head}) qov_vm_populate(p);
    return true;
}

// A checkpoint between the long steps: the lead is served, and a job asked to stop fails the
// contouring (no surface comes of it; the caller makes it again on the next request).
bool stop_point()
{
    qov_serve_point();
    if (qov_job_stopping()) w.failed = true;
    return w.failed;
}

void contour_grid()
{
    w.row_below = get_block<unsigned char>(w.ni);
    w.row_mixed = get_block<unsigned char>(w.ni);
    w.row_span = get_block<int32_t>(2LL * (w.nj - 1) * (w.nk - 1));
    if (!w.row_below || !w.row_mixed || !w.row_span || !size_arrays()) return;
    long long plane = (long long)w.ni * w.nj;
    w.planes = get_block<int32_t>(N_PLANES * plane);
    if (!w.planes) return;
    qov_vm_populate(w.planes);
    reset_long_m1(w.planes, N_PLANES * plane);
    int32_t *plane_at[N_PLANES];
    for (int q = 0; q < N_PLANES; q++) plane_at[q] = w.planes + q;  // interleaved
    int32_t low_bottom = 0, low_top = 0;
    for (int k = 0; k <= w.nk - 2 && !w.failed; k++) {
        if (k > 0) {
            // The upper plane's x-edges, y-edges and diagonals become the lower plane's; what the
            // planes held before the last plane of cubes counts as empty.
            std::swap(plane_at[BY], plane_at[TY]);
            std::swap(plane_at[BX], plane_at[TX]);
            std::swap(plane_at[BC], plane_at[TC]);
            low_bottom = low_top;
            low_top = w.nv;
        }
        for (int slot = 0; slot < 18; slot++) {
            w.slot_plane[slot] = plane_at[cache[slot].plane];
            w.slot_low[slot] = cache[slot].plane <= BC ? low_bottom : low_top;
        }
        process_plane(k);
        if (k > 0) stop_point();
    }
    drop(w.planes);
    drop(w.row_below);
    drop(w.row_mixed);
    drop(w.row_span);
}

// ---- Edge collapse -------------------------------------------------------------
//
// The pass runs in cycles. A cycle goes through the edges shared by two live
// triangles in order of squared length (ties in the order they were
// gathered) and collapses each edge that is short, or, once the angle test
// is on, faces an angle under a_min in one of its triangles, unless an
// earlier collapse of the cycle touched one of its ends or killed one of its
// triangles. The first cycle gathers every edge; a collapse changes only the
// triangles around the vertex it keeps, so later cycles gather again just the
// edges of those triangles (each triangle carries the version of the mesh it
// last changed in, and an edge measured before that is passed over). An edge
// that is neither short nor sharp cannot collapse until its triangles change,
// so it is not kept; sharp long edges wait, in order, for the first cycle
// with the angle test. In a cycle with the angle test a collapse also turns
// the edges facing the kept vertex, so those are measured again at once and
// join the cycle when their place in the order is still ahead. A gathering
// after the first looks for the partners of an edge only when the edge could
// be kept (see edges_to_gather): the candidates are the same, in the same
// order, with most list walks left out.

template <typename C>
bool append_candidate(cand_list_of<C> &l, const C &c)
{
    if (l.n == l.cap) {
        long long cap = grown(l.cap, EDGE_STEP);
        if (cap > INT_MAX || !resize(l.e, cap)) return false;
        l.cap = (int)cap;
    }
    l.e[l.n++] = c;
    return true;
}

template <typename C>
void free_candidates(cand_list_of<C> &l)
{
    drop(l.e);
    l.n = l.cap = 0;
}

// Calls visit(node) for the nodes of v's incidence list in order, as a
// range when the list lies side by side; visit returning false stops the
// walk (and the walk then returns false).
template <typename F>
bool walk_list(int v, F visit)
{
    int node = w.head[v], length = w.list_length[v];
    if (length >= 0) {
        for (int end = node + length; node < end; node++)
            if (!visit(node)) return false;
        return true;
    }
    for (; node >= 0; node = w.node_next[node])
        if (!visit(node)) return false;
    return true;
}

// Calls visit(node) for the nodes of v's list that name a live triangle,
// in order, and drops the others on the way (their nodes freed): every
// walk passes over dead triangles, so only the walks get shorter. A list
// side by side stays so, its live nodes moved up over the dead ones; a
// linked list is unlinked around them. visit returning false stops the
// visits (and the walk then returns false).
template <typename F>
bool walk_pruning(int v, F visit)
{
    int length = w.list_length[v];
    if (length >= 0) {
        int head = w.head[v], end = head + length, node = head;
        bool going = true;
        for (; node < end && stamp_of(w.node_tri[node]) != INT32_MAX; node++)  // live nodes stay where they are
            if (going && !visit(node)) going = false;
        int kept = node;
        for (; node < end; node++) {
            int t = w.node_tri[node];
            if (stamp_of(t) == INT32_MAX) continue;
            w.node_tri[kept] = t;
            going = going && visit(kept);
            kept++;
        }
        if (kept < end) {
            for (int node = kept; node < end; node++) {
                w.node_next[node] = w.free_node;
                w.free_node = node;
            }
            w.list_length[v] = kept - head;
            if (kept > head)
                w.node_next[kept - 1] = -1;
            else
                w.head[v] = -1;
        }
        return going;
    }
    int prev = -1;
    for (int node = w.head[v]; node >= 0;) {
        int next = w.node_next[node];
        if (stamp_of(w.node_tri[node]) == INT32_MAX) {
            if (prev < 0)
                w.head[v] = next;
            else
                w.node_next[prev] = next;
            w.node_next[node] = w.free_node;
            w.free_node = node;
        } else {
            if (!visit(node)) return false;
            prev = node;
        }
        node = next;
    }
    return true;
}

// Calls visit(node) for the nodes of v's list that name a live triangle, in
// order, as walk_pruning does, and leaves the list side by side: a linked
// list's live nodes move, in order, to a new run at the end of the node
// arrays and its old nodes are freed (taken again by later collapses). The
// walks of the lists then read nodes in order instead of chasing links.
template <typename F>
bool walk_flattening(int v, F visit)
{
    if (w.list_length[v] >= 0) return walk_pruning(v, visit);
    int first = w.nn;
    bool going = true;
    for (int node = w.head[v]; node >= 0;) {
        int next = w.node_next[node], t = w.node_tri[node];
        w.node_next[node] = w.free_node;
        w.free_node = node;
        node = next;
        if (stamp_of(t) == INT32_MAX) continue;
        if (w.nn == w.cap_n) {
            long long cap = grown(w.cap_n, NODE_STEP);
            if (cap > INT_MAX || !resize(w.node_tri, cap) || !resize(w.node_next, cap)) return w.failed = true, false;
            w.cap_n = (int)cap;
        }
        w.node_tri[w.nn] = t;
        w.node_next[w.nn] = w.nn + 1;
        w.nn++;
    }
    int length = w.nn - first;
    w.list_length[v] = length;
    w.head[v] = length > 0 ? first : -1;
    if (length > 0) w.node_next[w.nn - 1] = -1;
    for (int node = first; node < w.nn && going; node++) going = visit(node);
    return going;
}

// Rewrites the incidence lists without their dead triangles, each vertex's
// nodes side by side and in their old order, into the spare node arrays,
// which then change places with the current ones; a live triangle t is
// named number(t) there (dead ones: -1), and `live` of them are left.
template <typename F>
bool rewrite_lists(long long live, F number)
{
    long long cap = 3 * live + NODE_STEP;
    if (!w.list_length) {  // lists never built side by side: all walked through their links
        if (!resize(w.list_length, w.nv)) return false;
        reset_long_m1(w.list_length, w.nv);
    }
    if (w.cap_spare < cap) {
        drop(w.spare_tri);
        drop(w.spare_next);
        w.cap_spare = 0;
        if (cap > INT_MAX || !(w.spare_tri = get_block<int32_t>(cap)) || !(w.spare_next = get_block<int32_t>(cap)))
            return false;
        w.cap_spare = (int)cap;
    }
    int32_t *tri = w.spare_tri, *next = w.spare_next;
    const int room = w.cap_spare;
    int nn = 0;
    bool overflow = false;
    for (int v = 0; v < w.nv && !overflow; v++) {
        int first = nn;
        walk_list(v, [&](int node) {
            int t = number(w.node_tri[node]);
            if (t >= 0) {
                if (nn == room) return !(overflow = true);
                tri[nn] = t;
                next[nn] = nn + 1;
                nn++;
            }
            return true;
        });
        if (nn > first) next[nn - 1] = -1;
        w.head[v] = nn > first ? first : -1;
        w.list_length[v] = nn - first;
    }
    if (overflow) {  // the lists broke the rule in compact_lists: a fault of this file
        qov_err("Contouring: the incidence lists hold more live triangles than the mesh - no surface made.\n");
        return w.failed = true, false;
    }
    std::swap(w.node_tri, w.spare_tri);
    std::swap(w.node_next, w.spare_next);
    std::swap(w.cap_n, w.cap_spare);
    w.nn = nn;
    w.free_node = -1;
    return true;
}

// Rewrites the incidence lists without their dead triangles (see
// rewrite_lists). Every walk skips dead triangles, so nothing that reads the
// lists sees a difference; the walks only get shorter.
bool compact_lists()
{
    // A live triangle lies on the lists of its three corners once each (a
    // collapse moves it from one list to another, and kills it when it
    // would hold a vertex twice), so the live nodes are three per live
    // triangle: counted off the live bytes in order, not the nodes.
    long long live = 0;
    for (int t = 0; t < w.nt; t++) live += w.live[t];
    return rewrite_lists(live, [](int t) { return w.live[t] ? t : -1; });
}

// Builds the incidence lists of the new mesh, compacted: each vertex's
// nodes side by side, its triangles in falling index order (the order in
// which a list that takes each new triangle at its head would hold them).
bool build_lists()
{
    long long nodes = 3LL * w.nt, cap = nodes + NODE_STEP;
    int32_t *cursor = get_block<int32_t>(w.nv);
    if (!cursor || cap > INT_MAX || !resize(w.list_length, w.nv) || !resize(w.node_tri, cap) ||
        !resize(w.node_next, cap)) {
        release(cursor);
        return w.failed = true, false;
    }
    w.cap_n = (int)cap;
    w.nn = (int)nodes;
    w.free_node = -1;
    std::memset(w.list_length, 0, (size_t)w.nv * sizeof *w.list_length);
    for (int t = 0; t < w.nt; t++)
        for (int e = 0; e < 3; e++) w.list_length[w.tri[TRI_INTS * t + e]]++;
    int at = 0;
    for (int v = 0; v < w.nv; v++) {
        w.head[v] = w.list_length[v] ? at : -1;
        at += w.list_length[v];
        cursor[v] = at;
    }
    for (int t = 0; t < w.nt; t++)
        for (int e = 0; e < 3; e++) {
            int n = --cursor[w.tri[TRI_INTS * t + e]];
            w.node_tri[n] = t;
            w.node_next[n] = n + 1;
        }
    for (int v = 0; v < w.nv; v++)
        if (w.list_length[v]) w.node_next[w.head[v] + w.list_length[v] - 1] = -1;
    release(cursor);
    return true;
}

// Whether triangle s holds vertex v.
bool holds(int s, int v)
{
    const int32_t *sv = w.tri + TRI_INTS * s;
    return (sv[0] == v) | (sv[1] == v) | (sv[2] == v);
}

// Calls found(a, b, s) for every triangle s other than t that holds edge
// (a, b) of t and is unmarked (mark[s] == 0; mark is an array or anything
// indexed as one), edge by edge and in the order
// of a's incidence list; found returning false stops the walk (and the walk
// then returns false). Needs the compacted lists, which hold live triangles
// only. As the gatherings do, it walks two lists: edge 2's partners come from
// v0's list unless it meets two or more (found must then leave the marks as
// they are).
template <typename M, typename F>
bool walk_partners(int t, const M &mark, F found)
{
    const int32_t *tri = w.tri, *head = w.head, *length = w.list_length, *node_tri = w.node_tri;
    const int32_t *tv = tri + TRI_INTS * t;
    const int v0 = tv[0], v1 = tv[1], v2 = tv[2];
    int back = -1, n_back = 0;
    for (int node = head[v0], end = node + length[v0]; node < end; node++) {
        int s = node_tri[node];
        const int32_t *sv = tri + TRI_INTS * s;
        // One test without branches: most nodes fail it unpredictably.
        int h1 = (sv[0] == v1) | (sv[1] == v1) | (sv[2] == v1), h2 = (sv[0] == v2) | (sv[1] == v2) | (sv[2] == v2);
        if (!((s != t) & (mark[s] == 0) & (h1 | h2))) continue;
        if (h2) back = s, n_back++;
        if (h1 && !found(v0, v1, s)) return false;
    }
    for (int node = head[v1], end = node + length[v1]; node < end; node++) {
        int s = node_tri[node];
        const int32_t *sv = tri + TRI_INTS * s;
        int hit = (s != t) & (mark[s] == 0) & ((sv[0] == v2) | (sv[1] == v2) | (sv[2] == v2));
        if (hit && !found(v1, v2, s)) return false;
    }
    if (n_back < 2) return n_back == 0 || found(v2, v0, back);
    for (int node = head[v2], end = node + length[v2]; node < end; node++) {
        int s = node_tri[node];
        const int32_t *sv = tri + TRI_INTS * s;
        int hit = (s != t) & (mark[s] == 0) & ((sv[0] == v0) | (sv[1] == v0) | (sv[2] == v0));
        if (hit && !found(v2, v0, s)) return false;
    }
    return true;
}

// Whether the angle at point c between the directions to a and to b is
// under a_min (a zero-length direction counts as a zero angle). The cosine
// settles all but the cosines within 1e-9 of a_min's, which take the angle
// itself. Cosines clearly away from cos_min are settled first from squares,
// without roots (the answer the cosine would give). Inlined: it runs twice
// for most edges a gathering meets, and a call costs about a third of its
// work.
__attribute__((always_inline)) inline bool sharp_at(qov_point c, qov_point a, qov_point b)
{
    qov_vector u = v_ptpt(c, a), v = v_ptpt(c, b);
    double uv = dot_product(u, v), uu_vv = dot_product(u, u) * dot_product(v, v);
    if (uu_vv > 1e-250) {
        if (uv <= 0.0) return false;
        if (uv * uv > w.cos_high2 * uu_vv) return true;
        if (uv * uv < w.cos_low2 * uu_vv) return false;
    }
    double m = mag_vector(u) * mag_vector(v);
    if (!(m > 0.0)) return true;
    double cosine = dot_product(u, v) / m;
    if (cosine > w.cos_min + 1e-9) return true;
    if (cosine < w.cos_min - 1e-9) return false;
    return a_ptptpt(a, c, b) < w.a_min;
}

edge_cand make_cand(float length, uint32_t te, int s, const edge_cand *) { return {length, te, s}; }
dated_cand make_cand(float length, uint32_t te, int s, const dated_cand *) { return {length, te, s, w.version}; }

// Measures edge e, (a, b), of t shared with s and keeps it in l when it
// could collapse: short, or sharp (so a kept edge that is not short is sharp).
template <typename C>
bool add_candidate(cand_list_of<C> &l, int a, int b, int t, int e, int s)
{
    const qov_point pa = w.vtx[a], pb = w.vtx[b];
    float length = (float)d2_ptpt(pa, pb);
    if (!(length < w.e_min)) {
        // Live triangles hold three different vertices: t's third follows b,
        // and s's is what its three leave after a and b.
        const int32_t *tv = w.tri + TRI_INTS * t, *sv = w.tri + TRI_INTS * s;
        int ct = tv[e == 0 ? 2 : e - 1];
        int cs = (int)((uint32_t)sv[0] + (uint32_t)sv[1] + (uint32_t)sv[2] - (uint32_t)a - (uint32_t)b);
        if (!(sharp_at(w.vtx[ct], pa, pb) || sharp_at(w.vtx[cs], pa, pb))) return true;
        w.sharp_end[a] = w.sharp_end[b] = 1;
    }
    return append_candidate(l, make_cand(length, 4u * (uint32_t)t + (uint32_t)e, s, l.e));
}

// The partner edges a gathering met and has not measured yet, in the order
// met: on a mesh that outgrows the caches (met_batches) they are measured a
// batch at a time, so that the point the measure is most likely to wait
// for (the third corner of the partner, far from the triangle's own in
// memory) is asked for when the edge is met. A small mesh has its edges
// measured at once: its points are at hand, and the batch would only add work.
struct met_edge {
    int32_t a, b, t, e, s;
};
const int MET_BATCH = 256;
met_edge met[MET_BATCH];
int n_met = 0;
bool met_batches = false;

// Measures the met edges into l, in order.
bool measure_met(cand_list &l)
{
    int n = n_met;
    n_met = 0;
    for (int q = 0; q < n; q++)
        if (!add_candidate(l, met[q].a, met[q].b, met[q].t, met[q].e, met[q].s)) return false;
    return true;
}

// Notes edge e, (a, b), of t shared with s, to be measured with its batch.
bool meet(cand_list &l, int a, int b, int t, int e, int s)
{
    if (!met_batches) return add_candidate(l, a, b, t, e, s);
    const int32_t *sv = w.tri + TRI_INTS * s;
    __builtin_prefetch(w.vtx + (int)((uint32_t)sv[0] + (uint32_t)sv[1] + (uint32_t)sv[2] - (uint32_t)a - (uint32_t)b));
    if (n_met == MET_BATCH && !measure_met(l)) return false;
    met[n_met++] = met_edge{a, b, t, e, s};
    return true;
}

// The gatherings walk two lists for the three edges of triangle (v0, v1, v2):
// v0's list gives the partners of edge 0 (v0, v1) and those of edge 2 (v2,
// v0), v1's those of edge 1. Edge 2's partners are taken in the order of
// v2's list; with one partner (or none) either list gives the same, so v2's
// list is walked only when v0's met two or more.

// Gathers the edges t shares with live triangles, but not those shared with
// a lower triangle of the current version (gathered from that one), nor
// those of its edges that `edges` leaves out (bit e for edge e). The
// lists are not pruned on the way: regather pruned the lists of the touched
// vertices, and the few dead triangles left in others (the third corners of
// the two a collapse kills) fail the version test, so a test of every node
// for death would cost more than it saves.
bool gather_triangle(cand_list &l, int t, int edges)
{
    const int32_t *tv = w.tri + TRI_INTS * t;
    const int v0 = tv[0], v1 = tv[1], v2 = tv[2];
    const int32_t version = w.version;
    // Whether s is a partner to take: a dead triangle's stamp, INT32_MAX, is past every version.
    auto taken = [t, version](int s) {
        int32_t stamp = stamp_of(s);
        return !(stamp > version || (s < t && stamp == version));
    };
    const int want0 = edges & 1, want2 = (edges >> 2) & 1;
    int back = -1, n_back = 0;  // edge 2's partners met on v0's list
    bool ok = !(want0 | want2) || walk_list(v0, [&](int node) {
        int s = w.node_tri[node];
        const int32_t *sv = w.tri + TRI_INTS * s;
        // First the test that most nodes fail, in one branch.
        int h1 = want0 & ((sv[0] == v1) | (sv[1] == v1) | (sv[2] == v1));
        int h2 = want2 & ((sv[0] == v2) | (sv[1] == v2) | (sv[2] == v2));
        if (!((s != t) & (h1 | h2)) || !taken(s)) return true;
        if (h2) back = s, n_back++;
        return !h1 || meet(l, v0, v1, t, 0, s);
    });
    ok = ok && (!(edges & 2) || walk_list(v1, [&](int node) {
                    int s = w.node_tri[node];
                    return !((s != t) & holds(s, v2)) || !taken(s) || meet(l, v1, v2, t, 1, s);
                }));
    if (!ok) return false;
    if (n_back < 2) return n_back == 0 || meet(l, v2, v0, t, 2, back);
    return walk_list(v2, [&](int node) {
        int s = w.node_tri[node];
        return !((s != t) & holds(s, v0)) || !taken(s) || meet(l, v2, v0, t, 2, s);
    });
}

// The first gathering of triangle t: every triangle is still of version 0
// and every list side by side in falling triangle order (as build_lists
// lays them), so an edge is taken from the lower of its triangles, found
// among the nodes before t's own, and the partner test has no branch but
// the one that takes it.
bool gather_first(cand_list &l, int t)
{
    const int32_t *tri = w.tri, *head = w.head, *node_tri = w.node_tri;
    const int32_t *tv = tri + TRI_INTS * t;
    const int v0 = tv[0], v1 = tv[1], v2 = tv[2];
    int back = -1, n_back = 0;
    for (int node = head[v0];; node++) {
        int s = node_tri[node];
        if (s <= t) break;  // t itself: the rest are lower
        const int32_t *sv = tri + TRI_INTS * s;
        int h1 = (sv[0] == v1) | (sv[1] == v1) | (sv[2] == v1), h2 = (sv[0] == v2) | (sv[1] == v2) | (sv[2] == v2);
        if (!(h1 | h2)) continue;
        if (h2) back = s, n_back++;
        if (h1 && !meet(l, v0, v1, t, 0, s)) return false;
    }
    for (int node = head[v1];; node++) {
        int s = node_tri[node];
        if (s <= t) break;
        const int32_t *sv = tri + TRI_INTS * s;
        if (((sv[0] == v2) | (sv[1] == v2) | (sv[2] == v2)) && !meet(l, v1, v2, t, 1, s)) return false;
    }
    if (n_back < 2) return n_back == 0 || meet(l, v2, v0, t, 2, back);
    for (int node = head[v2];; node++) {
        int s = node_tri[node];
        if (s <= t) break;
        const int32_t *sv = tri + TRI_INTS * s;
        if (((sv[0] == v0) | (sv[1] == v0) | (sv[2] == v0)) && !meet(l, v2, v0, t, 2, s)) return false;
    }
    return true;
}

// Loads, ahead of gathering triangle t, what the gathering will read: in
// stages a few triangles apart, each stage reading what the one before
// brought in (its corners, their list heads and vertices, the first nodes,
// the triangles those nodes name). Reads only; the walk is many cache misses
// long, so this overlaps the misses of several triangles.
void ahead_corners(int t) { __builtin_prefetch(w.tri + TRI_INTS * t); }

void ahead_heads(int t)
{
    const int32_t *tv = w.tri + TRI_INTS * t;
    for (int e = 0; e < 3; e++) {
        __builtin_prefetch(w.head + tv[e]);
        __builtin_prefetch(w.list_length + tv[e]);
        __builtin_prefetch(w.vtx + tv[e]);
    }
}

void ahead_nodes(int t)
{
    const int32_t *tv = w.tri + TRI_INTS * t;
    for (int e = 0; e < 2; e++) {
        int node = w.head[tv[e]];
        if (node >= 0) __builtin_prefetch(w.node_tri + node);
    }
}

// (The gatherings walk the lists of t's first two corners; a partner's
// stamp lies in its record.)
void ahead_partners(int t)
{
    const int32_t *tv = w.tri + TRI_INTS * t;
    for (int e = 0; e < 2; e++) {
        int node = w.head[tv[e]], length = w.list_length[tv[e]];
        for (int k = 0; node >= 0 && k < 12 && (length < 0 || k < length); k++) {
            int s = w.node_tri[node];
            __builtin_prefetch(w.tri + TRI_INTS * s);
            node = length >= 0 ? node + 1 : w.node_next[node];
        }
    }
}

// Gathers the listed triangles in order, each the edges `edges` names (as
// gather_triangle), loading ahead.
bool gather_listed(cand_list &l, const int32_t *list, const unsigned char *edges, int n)
{
    n_met = 0;
    for (int q = 0; q < n; q++) {
        if (q + 16 < n) ahead_corners(list[q + 16]);
        if (q + 12 < n) ahead_heads(list[q + 12]);
        if (q + 8 < n) ahead_nodes(list[q + 8]);
        if (q + 4 < n) ahead_partners(list[q + 4]);
        if (!gather_triangle(l, list[q], edges[q])) return false;
    }
    return measure_met(l);
}

// Whether the angle at c between the directions to a and to b may be under
// a_min: false only where sharp_at answers false on its first tests (which
// read a and b alike either way round), so an edge facing a corner this
// calls blunt is not sharp there, seen from either of its triangles.
__attribute__((always_inline)) inline bool maybe_sharp(qov_point c, qov_point a, qov_point b)
{
    qov_vector u = v_ptpt(c, a), v = v_ptpt(c, b);
    double uv = dot_product(u, v), uu_vv = dot_product(u, u) * dot_product(v, v);
    if (!(uu_vv > 1e-250) || std::isnan(uv)) return true;  // sharp_at goes on to its later tests
    return uv > 0.0 && !(uv * uv < w.cos_low2 * uu_vv);
}

// A regathering measures most edges only to drop them: long, and facing
// no sharp corner. It first notes, for each triangle it gathers, which of
// its edges it needs to look at (bit e for edge e). An edge may be kept
// when it is short or faces a corner that may be sharp in one of its
// triangles. Its own triangle tells the first and its own corner (the
// same measure from either side: the length and sharp_at's first tests do
// not depend on the edge's direction); the corner of a partner is known
// through sharp_end: a partner gathered too marks the ends of its long
// edges facing corners that may be sharp (own_edges, before any edge is
// looked at), and a partner not gathered has not changed since its edges
// were last measured, when add_candidate marked the ends of each sharp one
// (its ends have not moved since either: a short edge then is short now).

// The edges of triangle (v0, v1, v2) to look at by its own measure;
// marks the ends of its long edges facing corners that may be sharp.
__attribute__((always_inline)) inline int own_edges(int v0, int v1, int v2)
{
    const qov_point p0 = w.vtx[v0], p1 = w.vtx[v1], p2 = w.vtx[v2];
    unsigned char *sharp = w.sharp_end;
    // A short edge is kept from either side; only long ones need the marks.
    int own = 0;
    if ((float)d2_ptpt(p0, p1) < w.e_min)
        own |= 1;
    else if (maybe_sharp(p2, p0, p1))
        own |= 1, sharp[v0] = sharp[v1] = 1;
    if ((float)d2_ptpt(p1, p2) < w.e_min)
        own |= 2;
    else if (maybe_sharp(p0, p1, p2))
        own |= 2, sharp[v1] = sharp[v2] = 1;
    if ((float)d2_ptpt(p2, p0) < w.e_min)
        own |= 4;
    else if (maybe_sharp(p1, p2, p0))
        own |= 4, sharp[v2] = sharp[v0] = 1;
    return own;
}

// own_edges of the listed triangles into edges[q].
void note_own_edges(const int32_t *list, unsigned char *edges, int n)
{
    for (int q = 0; q < n; q++) {
        if (q + 16 < n) ahead_corners(list[q + 16]);
        if (q + 8 < n) {
            const int32_t *ahead = w.tri + TRI_INTS * list[q + 8];
            for (int e = 0; e < 3; e++) __builtin_prefetch(w.vtx + ahead[e]);
        }
        const int32_t *tv = w.tri + TRI_INTS * list[q];
        edges[q] = (unsigned char)own_edges(tv[0], tv[1], tv[2]);
    }
}

// Once every listed triangle has its own edges noted: adds the edges a
// partner's corner may make sharp, and leaves the triangles with no edge
// to look at out of the list, which keeps its order; returns the count kept
// and adds the edges to look at to *sides.
int edges_to_gather(int32_t *list, unsigned char *edges, int n, long long *sides)
{
    long long count = 0;
    const unsigned char *sharp = w.sharp_end;
    int kept = 0;
    for (int q = 0; q < n; q++) {
        if (q + 16 < n) ahead_corners(list[q + 16]);
        const int32_t *tv = w.tri + TRI_INTS * list[q];
        const int v0 = tv[0], v1 = tv[1], v2 = tv[2];
        int want = edges[q] | (sharp[v0] & sharp[v1]) | (sharp[v1] & sharp[v2]) << 1 | (sharp[v2] & sharp[v0]) << 2;
        if (!want) continue;
        list[kept] = list[q];
        edges[kept++] = (unsigned char)want;
        count += (want & 1) + ((want >> 1) & 1) + (want >> 2);
    }
    *sides += count;
    return kept;
}

// Gathers every edge, triangle by triangle, into a list sized for every
// edge shared by two triangles (it grows past that only on a mesh with
// edges held by more).
bool gather_all(cand_list &l)
{
    long long room = 3LL * w.nt / 2 + 1;
    if (l.cap < room && room <= INT_MAX) {
        if (!resize(l.e, room)) return false;
        l.cap = (int)room;
    }
    n_met = 0;
    for (int t = 0; t < w.nt; t++) {
        if ((t & 16383) == 16383 && stop_point()) return false;
        if (t + 12 < w.nt) ahead_heads(t + 12);
        if (t + 8 < w.nt) ahead_nodes(t + 8);
        if (t + 4 < w.nt) ahead_partners(t + 4);
        if (w.live[t] && !gather_first(l, t)) return false;
    }
    return measure_met(l);
}

// Gathers again, in a new version, the edges of every live triangle around
// a vertex the last cycle touched, and clears the touched marks. The lists
// of the touched vertices are laid side by side again on the way (no other
// list changed), so every walk of the gathering reads its nodes in order.
// l is empty, and spare the block the last sort left free.
bool regather(cand_list &l, cand_list &spare)
{
    // After a cycle that touched much of a mesh whose lists outgrow the
    // caches, the lists are rewritten side by side without their dead
    // triangles (the walks then read memory in order instead of chasing
    // links; they see the same triangles). The blocks of l and spare lie
    // idle meanwhile: they serve the rewrite and the stack first, instead
    // of fresh memory, and l is made again for what it will hold.
    const bool dense = w.nt > COMPACT_TRIANGLES && w.n_touched > w.nv / 8;
    if (dense) {
        free_candidates(l);
        free_candidates(spare);
        if (!compact_lists()) return false;
    }
    int version = ++w.version;
    l.made = version;
    w.sp = 0;
    // Each live triangle is taken at most once: the stack never grows on the way.
    if (w.cap_s < w.nt) {
        if (!resize(w.stack, w.nt)) return false;
        w.cap_s = w.nt;
    }
    if (w.cap_own < w.nt) {
        if (!resize(w.own_edges, w.nt)) return false;
        w.cap_own = w.nt;
    }
    if (dense) {
        // The triangles to gather are the live ones with a touched corner
        // (those on the touched vertices' lists): read off the triangles in
        // order, which finds them in index order and their corners about in
        // memory order, with their own edges noted on the way.
        const unsigned char *touched = w.touched;
        for (int t = 0; t < w.nt; t++) {
            if ((t & 65535) == 65535 && stop_point()) return false;
            int32_t *tv = w.tri + TRI_INTS * t;
            if (tv[3] == INT32_MAX || !(touched[tv[0]] | touched[tv[1]] | touched[tv[2]])) continue;
            tv[3] = version;
            w.own_edges[w.sp] = (unsigned char)own_edges(tv[0], tv[1], tv[2]);
            w.stack[w.sp++] = t;
        }
        std::memset(w.touched, 0, (size_t)w.nv);
        w.n_touched = 0;
    } else {
        // The vertices in index order, so that their lists, nodes and
        // triangles are met about in memory order (which triangles are
        // taken does not depend on it): read off the marks when they are
        // many, else sorted.
        if (w.n_touched > w.nv / 32) {
            w.n_touched = 0;
            for (int v = 0; v < w.nv; v++)
                if (w.touched[v]) w.touched_list[w.n_touched++] = v;
        } else {
            std::sort(w.touched_list, w.touched_list + w.n_touched);
        }
        for (int q = 0; q < w.n_touched; q++) {
            int v = w.touched_list[q];
            if (q + 8 < w.n_touched) __builtin_prefetch(w.head + w.touched_list[q + 8]);
            if (q + 4 < w.n_touched) {
                // Then the first node of that list (its head read by now): the
                // walk's chain of links starts there.
                int node = w.head[w.touched_list[q + 4]];
                if (node >= 0) {
                    __builtin_prefetch(w.node_next + node);
                    __builtin_prefetch(w.node_tri + node);
                }
            }
            w.touched[v] = 0;
            bool ok = walk_flattening(v, [version](int node) {
                int r = w.node_tri[node];
                if (stamp_of(r) >= version) return true;  // dead, or taken already
                stamp_of(r) = version;
                return push(r);
            });
            if (!ok) return false;
        }
        w.n_touched = 0;
        // In index order: read off the stamps when they are many, else sorted.
        if (w.sp > w.nt / 16) {
            w.sp = 0;
            for (int t = 0; t < w.nt; t++)
                if (stamp_of(t) == version) w.stack[w.sp++] = t;
        } else {
            std::sort(w.stack, w.stack + w.sp);
        }
        note_own_edges(w.stack, w.own_edges, w.sp);
    }
    long long sides = 0;
    int n = edges_to_gather(w.stack, w.own_edges, w.sp, &sides);
    // Room, when l was given up, for an edge of each side to look at (an
    // edge held by two triangles is taken once, from one side), in a kept
    // block cut to fit, so that the rest serves the sort's spare block
    // instead of fresh memory. It grows past that if need be.
    if (l.cap == 0 && sides + 1 <= INT_MAX) {
        if (!resize(l.e, sides + 1, true)) return false;
        l.cap = (int)sides + 1;
    }
    return gather_listed(l, w.stack, w.own_edges, n);
}

template <typename C>
uint32_t length_bits(const C &c)
{
    uint32_t bits;  // a non-negative float's bits order as the float does
    std::memcpy(&bits, &c.length, sizeof bits);
    return bits;
}

// Sorts l by length, ties kept in order: a radix sort in three passes of 11
// bits, between l and spare (the block the last sort left free, kept for the
// next one).
template <typename C>
bool sort_candidates(cand_list_of<C> &l, cand_list_of<C> &spare)
{
    if (l.n < 2) return true;
    if (spare.cap < l.n) {
        free_candidates(spare);
        spare.e = get_block<C>(l.n);
        if (!spare.e) return false;
        spare.cap = l.n;
    }
    // The three digit counts in one read; a pass whose digit is the same in
    // every entry would keep the order as it is, so it is left out.
    int start[3][2049] = {};
    for (int q = 0; q < l.n; q++) {
        uint32_t bits = length_bits(l.e[q]);
        start[0][(bits & 2047) + 1]++;
        start[1][((bits >> 11) & 2047) + 1]++;
        start[2][(bits >> 22) + 1]++;
    }
    C *from = l.e, *to = spare.e;
    for (int pass = 0, shift = 0; pass < 3; pass++, shift += 11) {
        int *at = start[pass];
        if (at[((length_bits(from[0]) >> shift) & 2047) + 1] == l.n) continue;
        for (int d = 0; d < 2048; d++) at[d + 1] += at[d];
        for (int q = 0; q < l.n; q++) to[at[(length_bits(from[q]) >> shift) & 2047]++] = from[q];
        std::swap(from, to);
    }
    if (from != l.e) {  // the sorted entries are in the spare block
        std::swap(l.e, spare.e);
        std::swap(l.cap, spare.cap);
    }
    return true;
}

// Moves the long edges at the end of sorted l to the end of `to`.
bool move_long(cand_list &l, dated_list &to)
{
    int q = l.n;
    while (q > 0 && !(l.e[q - 1].length < w.e_min)) q--;
    for (int r = q; r < l.n; r++)
        if (!append_candidate(to, dated_cand{l.e[r].length, l.e[r].te, l.e[r].s, l.made})) return false;
    l.n = q;
    return true;
}

bool shorter(const dated_cand &x, const dated_cand &y) { return x.length < y.length; }

// Merges sorted b into sorted a (ties: a's first).
bool merge_candidates(dated_list &a, const dated_list &b)
{
    if (b.n == 0) return true;
    dated_list m;
    m.e = get_block<dated_cand>((long long)a.n + b.n);
    if (!m.e) return false;
    m.n = m.cap = a.n + b.n;
    std::merge(a.e, a.e + a.n, b.e, b.e + b.n, m.e, shorter);
    free_candidates(a);
    a = m;
    return true;
}

void touch(int v)
{
    w.touched[v] = 1;
    w.touched_list[w.n_touched++] = v;
}

void kill(int t)
{
    w.live[t] = 0;
    stamp_of(t) = INT32_MAX;
}

// Collapses edge (a, b) shared by t and s: a moves to the midpoint, b's
// triangles pass to a, and t, s and the triangles left degenerate die.
void delete_edge(int a, int b, int t, int s)
{
    touch(a);
    touch(b);
    w.vtx[a] = pt_midpt(w.vtx[a], w.vtx[b]);
    bool ok = walk_list(b, [a, b, t, s](int node) {
        int r = w.node_tri[node];
        int32_t *rv = w.tri + TRI_INTS * r;
        if (rv[3] == INT32_MAX || r == t || r == s) {  // dead (its stamp, on r's own line), or dying
            kill(r);
            return true;
        }
        // Without branches: which corner held b, and whether r is left
        // degenerate, go either way unpredictably.
        int32_t r0 = rv[0] == b ? a : rv[0], r1 = rv[1] == b ? a : rv[1], r2 = rv[2] == b ? a : rv[2];
        rv[0] = r0;
        rv[1] = r1;
        rv[2] = r2;
        // A live triangle on a's list holds a (a vertex leaves a triangle
        // only when it dies), so r, which held b and now holds a once, is
        // not on a's list yet: it goes to its head.
        if ((r0 == r1) | (r1 == r2) | (r2 == r0))
            kill(r);
        else if (!push_triangle(a, r))
            return false;
        return true;
    });
    if (!ok) return;
    for (int node = w.head[b], length = w.list_length[b], left = length; node >= 0 && left != 0; left--) {
        int next = length >= 0 ? (left > 1 ? node + 1 : -1) : w.node_next[node];
        w.node_next[node] = w.free_node;
        w.free_node = node;
        node = next;
    }
    w.head[b] = -1;
    w.list_length[b] = 0;
}

// The edges of a cycle with the angle test measured again after a collapse:
// the entries, and a heap of their keys (length bits above, entry below).
struct fresh_edges {
    dated_list edges;
    uint64_t *heap = nullptr;
    int n = 0, cap = 0;
};

// After a collapse that kept vertex a in a cycle with the angle test: the
// triangles around a changed (a new version), and the edge of each that
// faces a is measured again; the ones that could collapse at or after
// `length` join the cycle.
bool refresh_around(int a, float length, fresh_edges &f)
{
    int version = ++w.version;
    for (int node = w.head[a]; node >= 0; node = w.node_next[node]) {
        int r = w.node_tri[node];
        if (stamp_of(r) >= version) continue;  // dead, or done already
        stamp_of(r) = version;
        const int32_t *rv = w.tri + TRI_INTS * r;
        int e = rv[0] == a ? 1 : (rv[1] == a ? 2 : 0);
        int x = rv[e], y = rv[e == 2 ? 0 : e + 1];
        for (int nx = w.head[x]; nx >= 0; nx = w.node_next[nx]) {
            int s = w.node_tri[nx];
            if (s == r || stamp_of(s) > version || !holds(s, y)) continue;
            int first = f.edges.n;
            if (!add_candidate(f.edges, x, y, r, e, s)) return false;
            if (f.edges.n == first || f.edges.e[first].length < length) continue;
            if (f.n == f.cap) {
                long long cap = grown(f.cap, EDGE_STEP);
                if (cap > INT_MAX || !resize(f.heap, cap)) return false;
                f.cap = (int)cap;
            }
            f.heap[f.n++] = (uint64_t)length_bits(f.edges.e[first]) << 32 | (uint32_t)first;
            std::push_heap(f.heap, f.heap + f.n, std::greater<uint64_t>());
        }
    }
    return true;
}

// Loads, ahead of meeting edge c in a cycle, what the tests read: first its
// triangles, then (once t is in) its ends' marks, lists and points.
void ahead_triangles(const edge_cand &c)
{
    __builtin_prefetch(w.tri + TRI_INTS * (c.te >> 2));
    __builtin_prefetch(w.tri + TRI_INTS * c.s);
}

void ahead_ends(const edge_cand &c)
{
    const int32_t *tv = w.tri + TRI_INTS * (c.te >> 2);
    int e = (int)(c.te & 3), a = tv[e], b = tv[e == 2 ? 0 : e + 1];
    __builtin_prefetch(w.touched + a);
    __builtin_prefetch(w.touched + b);
    __builtin_prefetch(w.head + b);
    __builtin_prefetch(w.list_length + b);
    __builtin_prefetch(w.vtx + a);
    __builtin_prefetch(w.vtx + b);
}

// Then b's nodes (the list of a vertex no collapse of the cycle touched
// yet lies side by side), and last the triangles they name.
void ahead_nodes_of_end(const edge_cand &c)
{
    const int32_t *tv = w.tri + TRI_INTS * (c.te >> 2);
    int e = (int)(c.te & 3), b = tv[e == 2 ? 0 : e + 1];
    if (w.list_length[b] > 0) __builtin_prefetch(w.node_tri + w.head[b]);
}

void ahead_triangles_of_end(const edge_cand &c)
{
    const int32_t *tv = w.tri + TRI_INTS * (c.te >> 2);
    int e = (int)(c.te & 3), b = tv[e == 2 ? 0 : e + 1];
    int node = w.head[b], length = std::min(w.list_length[b], 8);
    for (int k = 0; k < length; k++) {
        int r = w.node_tri[node + k];
        __builtin_prefetch(w.tri + TRI_INTS * r);
    }
}

// One cycle over sorted l merged with sorted `longs` (ties: l's first) and,
// with the angle test, the edges measured again on the way; returns the
// number of edges collapsed.
int collapse(const cand_list &l, const dated_list &longs, bool angle_test, fresh_edges &f)
{
    f.edges.n = f.n = 0;
    int collapsed = 0;
    for (int q = 0, p = 0, tick = 0; !w.failed;) {
        if ((++tick & 4095) == 0 && stop_point()) break;  // a cycle is long: served and stopped within it
        dated_cand c;
        bool from_long = p < longs.n && (q == l.n || longs.e[p].length < l.e[q].length);
        bool listed = from_long || q < l.n;
        uint32_t next_bits = from_long ? length_bits(longs.e[p]) : listed ? length_bits(l.e[q]) : 0;
        if (f.n > 0 && (!listed || (uint32_t)(f.heap[0] >> 32) < next_bits)) {
            c = f.edges.e[(uint32_t)f.heap[0]];
            std::pop_heap(f.heap, f.heap + f.n--, std::greater<uint64_t>());
        } else if (from_long) {
            c = longs.e[p++];
        } else if (listed) {
            c = dated_cand{l.e[q].length, l.e[q].te, l.e[q].s, l.made};
            if (q + 16 < l.n) ahead_triangles(l.e[q + 16]);
            if (q + 8 < l.n) ahead_ends(l.e[q + 8]);
            if (q + 5 < l.n) ahead_nodes_of_end(l.e[q + 5]);
            if (q + 2 < l.n) ahead_triangles_of_end(l.e[q + 2]);
            q++;
        } else {
            break;
        }
        int t = (int)(c.te >> 2), e = (int)(c.te & 3);
        if (stamp_of(t) > c.made || stamp_of(c.s) > c.made) continue;
        const int32_t *tv = w.tri + TRI_INTS * t;
        int a = tv[e], b = tv[e == 2 ? 0 : e + 1];
        if (w.touched[a] || w.touched[b]) continue;
        if (!(c.length < w.e_min) && !angle_test) continue;  // long, so sharp: it waits for the angle test
        delete_edge(a, b, t, c.s);
        collapsed++;
        if (angle_test && !refresh_around(a, c.length, f)) break;
    }
    return collapsed;
}

void collapse_edges()
{
    int timer = note_time();
    w.touched = get_block<unsigned char>(w.nv);
    w.touched_list = get_block<int32_t>(w.nv);
    w.sharp_end = get_block<unsigned char>(w.nv);
    // This cycle's edges (and the block its sort left free), the sharp long
    // edges of the first gathering and of later ones.
    cand_list now, spare;
    dated_list waiting, late, dated_spare, none;
    fresh_edges fresh;
    bool angle_test = false, joined = false;
    int cycle = 0, total = 0;
    if (w.touched && w.touched_list && w.sharp_end) {
        std::memset(w.touched, 0, (size_t)w.nv);
        std::memset(w.sharp_end, 0, (size_t)w.nv);
        w.version = 0;
        w.n_touched = 0;
        met_batches = w.nt > COMPACT_TRIANGLES;
        if (gather_all(now) && sort_candidates(now, spare)) move_long(now, waiting);
    }
    for (cycle = 0; cycle < 12 && !w.failed; cycle++) {
        bool joining = false;
        if (cycle > 0) {
            now.n = 0;
            if (!regather(now, spare)) break;
            if (!sort_candidates(now, spare)) break;
            if (!angle_test) {
                if (!move_long(now, late)) break;
            } else if (!joined) {
                // The first cycle with the angle test: the sharp long edges join.
                joined = joining = true;
                if (!sort_candidates(late, dated_spare) || !merge_candidates(waiting, late)) break;
                free_candidates(late);
                free_candidates(dated_spare);
            }
        }
        if (stop_point()) break;  // a job's lead keeps the interface served between cycles
        int n = collapse(now, joining ? waiting : none, angle_test, fresh);
        if (joining) free_candidates(waiting);
        total += n;
        if (w.failed) break;
        if (n == 0) {
            if (angle_test) break;
            angle_test = true;
        } else if (cycle > 2) {
            angle_test = true;
        }
    }
    free_candidates(now);
    free_candidates(waiting);
    free_candidates(late);
    free_candidates(fresh.edges);
    free_candidates(spare);
    free_candidates(dated_spare);
    drop(fresh.heap);
    drop(w.touched);
    drop(w.touched_list);
    drop(w.sharp_end);
    drop(w.own_edges);
    w.cap_own = 0;
    if (!w.failed)
        qov_msg("Culled %d short edges in %d cycles in %.2lf seconds.\n", total, cycle, seconds_since(timer));
    else
        seconds_since(timer);
}

// ---- Segments ----------------------------------------------------------------------

// The traversal's view of a triangle: the triangles met across its edges
// (see find_partners), its segment (0 until it is taken) and the neighbours
// linked so far (-1: none yet). One record of 32 bytes, so that taking a
// triangle, or testing whether it was taken, reads one cache line: the
// walk goes all over the mesh.
struct walk_rec {
    int32_t partner[3];
    int32_t segment;
    int32_t nbr[3];
    int32_t unused;
};

// The records' segments, indexed as an array (walk_partners' marks).
struct rec_segments {
    const walk_rec *r;
    int32_t operator[](int t) const { return r[t].segment; }
};

// Each of t and s takes the other as its next neighbour, when it has room.
void link(walk_rec *r, int t, int s)
{
    for (int e = 0; e < 3; e++)
        if (r[t].nbr[e] < 0) {
            r[t].nbr[e] = s;
            break;
        }
    for (int e = 0; e < 3; e++)
        if (r[s].nbr[e] < 0) {
            r[s].nbr[e] = t;
            break;
        }
}

// Moves the live triangles to the front, in their order, and rewrites the
// incidence lists without the dead ones (see rewrite_lists), renumbered to
// match: the steps after the collapse then walk live triangles alone, in the
// same order, over arrays a fraction of the size. The node arrays the lists
// leave are not needed again: kept for the later steps.
bool drop_dead_triangles()
{
    int32_t *rank = get_block<int32_t>(w.nt);
    if (!rank) return false;
    int kept = 0;
    for (int t = 0; t < w.nt; t++) {
        if (!w.live[t]) {
            rank[t] = -1;
            continue;
        }
        rank[t] = kept;
        if (kept != t) std::memcpy(w.tri + TRI_INTS * kept, w.tri + TRI_INTS * t, TRI_INTS * sizeof *w.tri);
        kept++;
    }
    // The walks read only the nodes, so the records may move first.
    bool ok = rewrite_lists(kept, [rank](int t) { return rank[t]; });
    release(rank);
    drop(w.spare_tri);
    drop(w.spare_next);
    w.cap_spare = 0;
    if (!ok) return false;
    std::memset(w.live, 1, (size_t)kept);
    w.nt = kept;
    return true;
}

// The records past the live triangles lie idle once the dead are dropped
// (about a quarter stay live after a collapse): when the records are a
// mapping, its pages past the live ones, touched by the sweep, are cut off
// and kept, so that the later steps take them instead of fresh memory.
void give_idle_records()
{
    if (w.nt <= 0) return;
    const long long bytes = (long long)TRI_INTS * w.nt * (long long)sizeof *w.tri;
    void *rest = in_reserve(w.tri) ? qov_vm_split_pages(w.tri, (int)bytes) : qov_vm_split(w.tri, (int)bytes);
    if (!rest) return;
    pool_give(rest);
    w.cap_t = qov_vm_size(w.tri) / (TRI_INTS * (int)sizeof *w.tri);
}

// Notes in r[t].partner[e] the triangle met across edge e of triangle t
// (from its corner e to the next): -1 when none, -2 when more than one, and
// -2 on all three edges of a triangle that holds a vertex twice. These are
// the triangles walk_partners finds, one list for each edge: those on the
// list of the edge's first corner that hold its other end. So each list is
// read here once, for the edges of all its triangles that start at its
// vertex, and its triangles' records stay in the cache meanwhile.
void find_partners(walk_rec *r)
{
    const int32_t *tri = w.tri, *node_tri = w.node_tri;
    for (int v = 0; v < w.nv; v++) {
        const int from = w.head[v], end = from + w.list_length[v];
        for (int node = from; node < end; node++) {
            const int t = node_tri[node];
            const int32_t *tv = tri + TRI_INTS * t;
            int32_t *p = r[t].partner;
            if (tv[0] == tv[1] || tv[1] == tv[2] || tv[2] == tv[0]) {
                p[0] = p[1] = p[2] = -2;
                continue;
            }
            const int e = tv[0] == v ? 0 : tv[1] == v ? 1 : 2, b = tv[e == 2 ? 0 : e + 1];
            int found = -1;
            for (int other = from; other < end; other++) {
                const int s = node_tri[other];
                if ((s != t) & holds(s, b)) {
                    if (found >= 0) {
                        found = -2;
                        break;
                    }
                    found = s;
                }
            }
            p[e] = found;
        }
    }
}

// Numbers the connected segments (1, 2, ...; dead triangles -2) and records
// the neighbours met across edges. Returns the segment count. A triangle's
// partners that are still unnumbered when it is taken are those walk_partners
// would find, and in the same order: its noted partners, edge by edge, without
// the numbered ones, so the walk reads them off find_partners' notes, apart
// from the few triangles with an edge that meets more than one (which walk
// their lists).
int traverse(int32_t *segment, int32_t *nbr)
{
    // Records on a 32-byte boundary, each in one cache line.
    walk_rec *block = get_block<walk_rec>(w.nt + 1LL);
    if (!block) return 0;
    walk_rec *r = reinterpret_cast<walk_rec *>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t(31));
    for (int t = 0; t < w.nt; t++) {
        r[t].segment = 0;
        r[t].nbr[0] = r[t].nbr[1] = r[t].nbr[2] = -1;
    }
    find_partners(r);
    int count = 0, start = 0;
    for (;;) {
        int first = start;
        while (first < w.nt && r[first].segment != 0) first++;
        if (first == w.nt) break;
        start = first + 1;
        if (!w.live[first]) {
            r[first].segment = -2;
            continue;
        }
        count++;
        w.sp = 0;
        if (!push(first)) break;
        while (w.sp > 0) {
            int t = w.stack[--w.sp];
            if (r[t].segment != 0) continue;  // processed already: nothing left to find (see gather)
            const int32_t *p = r[t].partner;
            if ((p[0] == -2) | (p[1] == -2) | (p[2] == -2)) {
                if (!walk_partners(t, rec_segments{r}, [r, t](int, int, int s) { return link(r, t, s), push(s); }))
                    break;
            } else {
                bool pushed = true;
                for (int e = 0; e < 3 && pushed; e++) {
                    int s = p[e];
                    if (s < 0 || r[s].segment != 0) continue;
                    link(r, t, s);
                    pushed = push(s);
                    // s is taken next, or soon: the records it will test
                    // come in meanwhile (the walk is otherwise a chain of
                    // misses, a record at a time).
                    for (int q : r[s].partner)
                        if (q >= 0) __builtin_prefetch(r + q);
                }
                if (!pushed) break;
            }
            r[t].segment = count;
        }
        if (w.failed) break;
    }
    for (int t = 0; t < w.nt; t++) {
        segment[t] = r[t].segment;
        for (int e = 0; e < 3; e++) nbr[3 * t + e] = r[t].nbr[e];
    }
    release(block);
    return count;
}

// Area and volume of each segment; classes 1 (primary), 2 (cavity) or 0
// (culled, its triangles killed). Returns the surface count (1 or 2) and the
// number of culled segments. Notes each live triangle's unit normal in
// unit[t] on the way, as it faces once the cavities are turned: the cross
// product that gives its area gives its normal too, so the corners are read
// and the root taken once.
int classify(int count, int32_t *segment, qov_vector *unit, int *culled)
{
    double *area = get_block<double>(count + 1);
    double *volume = get_block<double>(count + 1);
    int16_t *cls = get_block<int16_t>(count + 1);
    if (!area || !volume || !cls) {
        release(area);
        release(volume);
        release(cls);
        return 0;
    }
    for (int s = 0; s <= count; s++) area[s] = volume[s] = 0.0;
    for (int t = 0; t < w.nt; t++) {
        if (!w.live[t]) continue;
        qov_point p1 = w.vtx[w.tri[TRI_INTS * t]], p2 = w.vtx[w.tri[TRI_INTS * t + 1]], p3 = w.vtx[w.tri[TRI_INTS * t + 2]];
        // Half the cross product's length: the area without the angle's acos and sin.
        qov_vector c = cross_product(v_ptpt(p1, p2), v_ptpt(p1, p3));
        double m = mag_vector(c);
        area[segment[t]] += 0.5 * m;
        volume[segment[t]] += det_vvv(v_pt(p2), v_pt(p3), v_pt(p1));
        unit[t] = m > 0.0 ? v_lambdav(1.0 / m, c) : v_zero();  // v_unit(c), its root shared
    }
    double primary_area = 0.0, primary_volume = 0.0, cavity_area = 0.0, cavity_volume = 0.0;
    bool cavity = false;
    *culled = 0;
    for (int s = 1; s <= count; s++) {
        volume[s] /= 6.0;
        if (area[s] > w.s_min && volume[s] > w.v_min) {
            cls[s] = 1;
            primary_area += area[s];
            primary_volume += volume[s];
        } else if (area[s] > w.s_min && volume[s] < -w.v_min) {
            cls[s] = 2;
            cavity = true;
            cavity_area += area[s];
            cavity_volume += volume[s];
        } else {
            cls[s] = 0;
            (*culled)++;
        }
    }
    for (int t = 0; t < w.nt; t++) {
        if (!w.live[t]) continue;
        segment[t] = cls[segment[t]];
        if (segment[t] == 0) w.live[t] = 0;
        if (segment[t] == 2) {
            int32_t *tv = w.tri + TRI_INTS * t, v = tv[0];
            tv[0] = tv[1];
            tv[1] = v;
            // Measured from the new first corner, as an unturned triangle is.
            unit[t] = v_unit(cross_product(v_ptpt(w.vtx[tv[0]], w.vtx[tv[1]]), v_ptpt(w.vtx[tv[0]], w.vtx[tv[2]])));
        }
    }
    qov_msg("Primary surface:   Area = %.2lf, Volume = %.2lf.\n", primary_area, primary_volume);
    if (cavity) qov_msg("Secondary surface: Area = %.2lf, Volume = %.2lf.\n", cavity_area, -cavity_volume);
    release(area);
    release(volume);
    release(cls);
    return cavity ? 2 : 1;
}

// ---- Results -------------------------------------------------------------------

struct results {
    int n_vertices, n_triangles, n_surfaces;
    float *vertices, *normals;
    int32_t *triangles, *neighbours;
    int16_t *surface_class;
};

void free_results(results &r)
{
    drop(r.vertices);
    drop(r.normals);
    drop(r.triangles);
    drop(r.neighbours);
    drop(r.surface_class);
    r.n_vertices = r.n_triangles = r.n_surfaces = 0;
}

// Vertex normals (means of the unit normals, unit[t] from classify, of the
// live triangles met in each incidence list) and the compacted, renumbered
// arrays.
bool compact(const int32_t *segment, const int32_t *nbr, const qov_vector *unit, results &r)
{
    int32_t *vmap = get_block<int32_t>(w.nv);
    int32_t *tmap = get_block<int32_t>(w.nt);
    bool ok = vmap && tmap;
    if (ok) {
        qov_vm_populate(vmap);
        qov_vm_populate(tmap);
        reset_long_m1(vmap, w.nv);
        int kt = 0;
        for (int t = 0; t < w.nt; t++) {
            tmap[t] = -1;
            if (!w.live[t]) continue;
            tmap[t] = kt++;
            const int32_t *tv = w.tri + TRI_INTS * t;
            for (int e = 0; e < 3; e++) vmap[tv[e]] = 0;
        }
        int kv = 0;
        for (int v = 0; v < w.nv; v++)
            if (vmap[v] == 0) vmap[v] = kv++;
        r.n_triangles = kt;
        r.n_vertices = kv;
        if (kt > 0) {
            // The caller's arrays take a kept block only when it fits them
            // closely (or is a mapping to cut).
            r.vertices = new_block<float>(3LL * kv);
            r.normals = new_block<float>(3LL * kv);
            r.triangles = new_block<int32_t>(3LL * kt);
            r.neighbours = new_block<int32_t>(3LL * kt);
            r.surface_class = new_block<int16_t>(kt);
            ok = !w.failed;
        }
        if (ok && kt > 0) {
            for (void *p : {(void *)r.vertices, (void *)r.normals, (void *)r.triangles,
                            (void *)r.neighbours, (void *)r.surface_class})
                qov_vm_populate(p);
            for (int t = 0; t < w.nt; t++) {
                int k = tmap[t];
                if (k < 0) continue;
                const int32_t *tv = w.tri + TRI_INTS * t;
                for (int e = 0; e < 3; e++) {
                    r.triangles[3 * k + e] = vmap[tv[e]];
                    int s = nbr[3 * t + e];
                    r.neighbours[3 * k + e] = s < 0 ? -1 : tmap[s];
                }
                r.surface_class[k] = (int16_t)segment[t];
            }
            for (int v = 0; v < w.nv; v++) {
                if (vmap[v] < 0) continue;
                qov_vector sum = v_zero();
                int n = 0;
                for (int node = w.head[v]; node >= 0; node = w.node_next[node]) {
                    int t = w.node_tri[node];
                    if (!w.live[t]) continue;
                    sum = v_add(sum, unit[t]);
                    n++;
                }
                if (n > 0) sum = v_lambdav(1.0 / n, sum);
                floatv_pt(w.vtx[v], r.vertices + 3 * vmap[v]);
                floatv_v(sum, r.normals + 3 * vmap[v]);
            }
        }
    }
    release(vmap);
    release(tmap);
    return ok;
}

bool check_input(int ni, int nj, int nk, const float *grid, double dg)
{
    if (!grid || ni < 2 || nj < 2 || nk < 2) {
        qov_err("Contouring needs a grid of at least 2 points along each axis (%d x %d x %d).\n", ni, nj, nk);
        return false;
    }
    if (!(dg > 0.0) || !std::isfinite(dg)) {
        qov_err("Contouring grid spacing %.2lf must be above 0.\n", dg);
        return false;
    }
    long long n = (long long)ni * nj * nk;
    if (n > INT_MAX) {
        qov_err("Contouring grid of %lld points is too large.\n", n);
        return false;
    }
    return true;  // non-finite values are found by the first pass over the grid (count_triangles)
}

// Contours grid; `taken` (the grid itself, or null) is a block that passes
// to the call: kept for the later steps once the sweep has read it.
void contour(int cull, int ni, int nj, int nk, qov_point origin, const float *grid, float *taken, double dg,
             float level, int *n_vertices, int *n_triangles, int *n_surfaces, float **vertices, int32_t **triangles,
             int32_t **neighbours, float **normals, int16_t **surface_class)
{
    struct pool_trimmer {
        ~pool_trimmer()
        {
            pool_any_size = false;
            pool_trim(POOL_KEEP);
        }
    } trimmer;  // on every way out
    static bool release_registered = false;
    if (!release_registered) release_registered = std::atexit(pool_release_at_exit) == 0;
    results r{};
    *n_vertices = *n_triangles = *n_surfaces = 0;
    *vertices = *normals = nullptr;
    *triangles = *neighbours = nullptr;
    *surface_class = nullptr;
    if (!check_input(ni, nj, nk, grid, dg)) {
        if (taken) qov_vm_free(taken);
        return;
    }
    if (!tables_ready) {
        setup_tables();
        setup_plans();
    }
    pool_reserve();

    int timer = note_time();
    w = work_mesh{};
    pool_any_size = false;
    w.grid = grid;
    w.ni = ni;
    w.nj = nj;
    w.nk = nk;
    w.origin = origin;
    w.dg = dg;
    w.level = level;
    w.e_min = 0.5 * dg * dg;
    w.a_min = deg2rad(20.0);
    w.cos_min = std::cos(w.a_min);
    w.cos_high2 = (w.cos_min + 1e-6) * (w.cos_min + 1e-6);
    w.cos_low2 = (w.cos_min - 1e-6) * (w.cos_min - 1e-6);
    w.s_min = 6.0 * dg * dg;
    w.v_min = dg * dg * dg;

    if (!stop_point()) contour_grid();  // a job asked to stop while its grid was sampled makes nothing of it
    if (taken) {
        // Read: its memory serves the later steps (and the next grid,
        // through qov_contour_grid).
        w.grid = nullptr;
        pool_give(taken);
    }
    if (!w.failed && w.nt > 0) build_lists();
    double t_contour = seconds_since(timer);
    if (w.failed || w.nt == 0) {
        free_work();
        if (!w.failed) {
            qov_wrn("Contouring produced ZERO triangles.\n");
            qov_msg("Total contouring time: %.2lf seconds.\n\n", t_contour);
        }
        return;
    }
    int made = w.nt;
    qov_msg("Contoured %d triangles (%d vertices) in %.2lf seconds.\n", w.nt, w.nv, t_contour);

    stop_point();
    timer = note_time();
    if (cull && !w.failed) collapse_edges();
    double t_collapse = seconds_since(timer);
    pool_any_size = true;  // the traversal, the culling and the compaction need less

    stop_point();
    timer = note_time();
    int32_t *segment = nullptr, *nbr = nullptr;
    if (!w.failed && drop_dead_triangles()) {
        give_idle_records();
        segment = get_block<int32_t>(w.nt);
        nbr = get_block<int32_t>(3LL * w.nt);
    }
    int count = 0;
    if (segment && nbr) {
        qov_vm_populate(segment);
        qov_vm_populate(nbr);
        count = traverse(segment, nbr);
    }
    double t_traverse = seconds_since(timer);
    if (!w.failed)
        qov_msg("Surface traversal done in %.2lf seconds - Found %d surface segments.\n", t_traverse, count);

    stop_point();
    timer = note_time();
    int culled = 0;
    // The triangles' normals, in the records past the live ones when they
    // are still there (records that are no mapping are not cut off), else
    // in a block of their own.
    qov_vector *unit = nullptr;
    bool unit_own = false;
    if (!w.failed) {
        const long long tail = ((long long)w.cap_t - w.nt) * TRI_INTS * (long long)sizeof *w.tri;
        if (tail >= (long long)w.nt * (long long)sizeof *unit) {
            unit = reinterpret_cast<qov_vector *>(w.tri + (long long)TRI_INTS * w.nt);
        } else if ((unit = get_block<qov_vector>(w.nt))) {
            unit_own = true;
            qov_vm_populate(unit);
        }
    }
    if (unit) r.n_surfaces = classify(count, segment, unit, &culled);
    bool ok = unit && !w.failed && compact(segment, nbr, unit, r);
    if (unit_own) release(unit);
    release(segment);
    release(nbr);
    free_work();
    double t_cull = seconds_since(timer);
    if (!ok) {
        free_results(r);
        return;
    }
    qov_msg("Culled %d small segments in %.2lf seconds.\n", culled, t_cull);
    qov_msg("Culling reduced surface complexity by %d per cent (%d triangles, %d vertices).\n",
            (int)(((long long)(made - r.n_triangles) * 100 + 1) / made), r.n_triangles, r.n_vertices);
    qov_msg("Total contouring time: %.2lf seconds.\n\n", t_contour + t_collapse + t_traverse + t_cull);
    *n_vertices = r.n_vertices;
    *n_triangles = r.n_triangles;
    *n_surfaces = r.n_surfaces;
    *vertices = r.vertices;
    *normals = r.normals;
    *triangles = r.triangles;
    *neighbours = r.neighbours;
    *surface_class = r.surface_class;
}

}  // namespace

void qov_contour_release(void) { pool_trim(0); }

float *qov_contour_grid(long long points)
{
    if (points < 0 || points > INT_MAX / (long long)sizeof(float)) return nullptr;
    const int bytes = (int)(std::max(points, 1LL) * (long long)sizeof(float));
    pool_reserve();
    void *p = pool_take(bytes, true);
    if (!p) return static_cast<float *>(qov_vm_get_0(bytes));
    // Cleared a slice at a time: a job's lead stays served (and hears a stop) while a large grid is.
    const size_t slice = (size_t)16 << 20;
    for (size_t at = 0; at < (size_t)bytes; at += slice) {
        std::memset(static_cast<char *>(p) + at, 0, std::min(slice, (size_t)bytes - at));
        qov_serve_point();
    }
    return static_cast<float *>(p);
}

void qov_contour(int cull, int ni, int nj, int nk, qov_point origin, const float *grid, double dg, float level,
                 int *n_vertices, int *n_triangles, int *n_surfaces, float **vertices, int32_t **triangles,
                 int32_t **neighbours, float **normals, int16_t **surface_class)
{
    contour(cull, ni, nj, nk, origin, grid, nullptr, dg, level, n_vertices, n_triangles, n_surfaces, vertices,
            triangles, neighbours, normals, surface_class);
}

void qov_contour_taking(int cull, int ni, int nj, int nk, qov_point origin, float *grid, double dg, float level,
                        int *n_vertices, int *n_triangles, int *n_surfaces, float **vertices, int32_t **triangles,
                        int32_t **neighbours, float **normals, int16_t **surface_class)
{
    contour(cull, ni, nj, nk, origin, grid, grid, dg, level, n_vertices, n_triangles, n_surfaces, vertices,
            triangles, neighbours, normals, surface_class);
}
