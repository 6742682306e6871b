// Analytic dot surface. Each atom carries the directions of one fixed point
// set; a status pass over the accessible pairs (nearest first) marks each
// direction contact, toroidal, re-entrant or buried, singular points (probe
// positions touching three atoms) catch the re-entrant directions, and a
// traversal of each separate piece (atoms linked by overlapping expanded
// spheres) keeps what is connected to the outside. The walk starts only at
// probe positions that see out along +x, so the cavities closed inside a
// piece drop out, even behind a wall one atom thick, and so does a piece that
// lies in a cavity of another; rays are followed in columns of atoms along x,
// at a cost that does not grow with the number of pieces. The working data
// lives in module state for one call and is freed before returning; only the
// three dot arrays go to the caller.
#include "surfaces/qov_dots.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "expansion/qov_special.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_cell.h"
#include "surfaces/qov_pairs.h"
#include "surfaces/qov_platonic.h"

enum { GONE = 0, TOROIDAL = 1, REENTRANT = 2, CONTACT = 3, UNREACHED = 4 };

// A block of records on the guarded heap that grows by a fixed step; a growth
// that fails is reported once and leaves `failed` set.
template <typename T>
struct grow_list {
    T *data = nullptr;
    int count = 0, capacity = 0, step = 1000;
    bool failed = false;
    bool push(const T &v)
    {
        if (failed) return false;
        if (count == capacity) {
            const long long want = ((long long)capacity + step) * (long long)sizeof(T);
            if (want > INT_MAX) {
                qov_err("Dot surface list of %d entries cannot grow.\n", capacity);
                failed = true;
                return false;
            }
            T *grown = static_cast<T *>(qov_vm_mod(data, (int)want));
            if (!grown || qov_vm_size(grown) < want) {
                failed = true;
                return false;
            }
            data = grown;
            capacity += step;
        }
        data[count++] = v;
        return true;
    }
    void release()
    {
        if (data) qov_vm_free(data);
        data = nullptr;
        count = capacity = 0;
    }
};

struct singular_point {
    int atom[3];
    qov_fpoint p;
};
struct torus_entry {
    int sample, partner;
};
struct reentrant_entry {
    int sample, point;  // point: singular point, -1 none
    float hit;
};
struct bridge {
    int atom, sample, other;  // sample m: singular bridge to point `other`
};
// An atom in the columns along x that rays are followed in: its column (y
// cell i, z cell j) and its x.
struct ray_atom {
    qov_cell2 cell;
    float x;
    int atom;
};

// ---- Module state for one call ----------------------------------------------------------------

static double last_probe = 0.0;

static struct {
    int n, m, w;
    double p;
    const qov_fpoint *c;
    const float *r;
    float *R;
    const float *dir;  // m unit vectors
    double *dx, *dy, *dz, *projection;  // the directions by axis, and m projections
    const int *nbr;    // m rows of w
    unsigned char *state;
    int *partner;  // toroidal partner, then (re-entrant samples) singular point;
                   // of a buried sample the partner that buried it (-1 none)
    int *free_count;
    int *unvisited;
    qov_pair *pairs;
    float *dist2;
    int npairs;
    int *partner_start, *partner_count, *partner_list;
    grow_list<singular_point> singular;
    int *torus_start, *torus_count;
    torus_entry *torus;
    int *reentrant_start, *reentrant_count;
    reentrant_entry *reentrant;
    grow_list<bridge> bridges;
    grow_list<bridge> crossings;  // from the rim of a buried cap to the partner that buries it
    double cross_cos;             // cosine of the widest angle a crossing lands within
    int *piece;                   // the piece (a root atom) of each atom
    unsigned char *taking;        // atoms that take part (enabled, finite)
    ray_atom *column_atom;        // atoms taking part, by column along x, then by x
    int column_atoms;
    double column_y, column_z, column_edge;
} S;

template <typename T>
static T *take(long long count, bool zero = false)
{
    const long long bytes = (count > 0 ? count : 1) * (long long)sizeof(T);
    if (bytes > INT_MAX) {
        qov_err("Dot surface working data of %lld bytes is too large.\n", bytes);
        return nullptr;
    }
    return static_cast<T *>(zero ? qov_vm_get_0((int)bytes) : qov_vm_get((int)bytes));
}

template <typename T>
static void give_back(T *&p)
{
    if (p) qov_vm_free(p);
    p = nullptr;
}

static void release_state()
{
    give_back(S.R);
    give_back(S.dx);
    give_back(S.dy);
    give_back(S.dz);
    give_back(S.projection);
    give_back(S.state);
    give_back(S.partner);
    give_back(S.free_count);
    give_back(S.unvisited);
    give_back(S.pairs);
    give_back(S.dist2);
    give_back(S.partner_start);
    give_back(S.partner_count);
    give_back(S.partner_list);
    S.singular.release();
    give_back(S.torus_start);
    give_back(S.torus_count);
    give_back(S.torus);
    give_back(S.reentrant_start);
    give_back(S.reentrant_count);
    give_back(S.reentrant);
    S.bridges.release();
    S.crossings.release();
    give_back(S.piece);
    give_back(S.taking);
    give_back(S.column_atom);
    void *dir = const_cast<float *>(S.dir);
    if (dir) qov_vm_free(dir);
    S.dir = nullptr;
}

static unsigned char &state_of(int atom, int s) { return S.state[(size_t)atom * S.m + s]; }
static int &partner_of(int atom, int s) { return S.partner[(size_t)atom * S.m + s]; }
static const float *direction(int s) { return S.dir + 3 * s; }

// c + x s in single precision.
static qov_fpoint make_pt(qov_fpoint c, const float *s, double x)
{
    const float f = (float)x;
    return qov_fpoint{c.x + f * s[0], c.y + f * s[1], c.z + f * s[2]};
}

static qov_vector between(int i, int j)
{
    return qov_vector{(double)S.c[j].x - S.c[i].x, (double)S.c[j].y - S.c[i].y, (double)S.c[j].z - S.c[i].z};
}

// Geometry of a pair: unit axis from i to j, plane distances and e = a - p.
struct pair_geometry {
    qov_vector u;
    double D, hi, hj, e;
};

static bool pair_geometry_of(int i, int j, pair_geometry *g)
{
    const qov_vector d = between(i, j);
    g->D = mag_vector(d);
    if (!(g->D > 0.0)) return false;
    g->u = v_lambdav(1.0 / g->D, d);
    const float Ri2 = S.R[i] * S.R[i], Rj2 = S.R[j] * S.R[j];
    g->hi = (g->D * g->D + Ri2 - Rj2) / (2.0 * g->D);
    g->hj = g->D - g->hi;
    const double a = Ri2 > g->hi * g->hi ? std::sqrt(Ri2 - g->hi * g->hi) : 0.0;
    g->e = a - S.p;
    return true;
}

// ---- Checks -----------------------------------------------------------------------------------

bool qov_dot_density_accepted(int m)
{
    int w = 0;
    if (m > 0 && platonic_neighbours(m, &w) && w > 0 && (platonic_poles(m) == m || platonic_nodes(m) == m))
        return true;
    qov_wrn("Dot density %d is not a point-set size - dot surface not made.\n", m);
    return false;
}

bool qov_dot_probe_accepted(double p)
{
    if (p >= 0.0 && p <= 10.0) return true;
    char value[STR_EXACT_MAX];
    qov_wrn("Probe radius %s A is outside 0..10 A - dot surface not made.\n", str_exact_decimal(p, value));
    return false;
}

// ---- 1. Set-up --------------------------------------------------------------------------------

static bool finite_point(qov_fpoint q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z); }

// Leaves out the atom of each coincident pair with the smaller expanded
// radius (the later on a tie): it carries no sample.
static void leave_out_coincident()
{
    int left_out = 0;
    for (int k = 0; k < S.npairs; k++) {
        const int i = S.pairs[k].first, j = S.pairs[k].second;
        if (mag_vector(between(i, j)) > 0.0) continue;
        const int out = S.R[i] > S.R[j] ? j : (S.R[j] > S.R[i] ? i : std::max(i, j));
        if (S.free_count[out] == 0) continue;
        std::memset(&state_of(out, 0), GONE, S.m);
        S.free_count[out] = 0;
        left_out++;
    }
    if (left_out > 0)
        qov_wrn("%d atom(s) at the position of another atom left out of the dot surface.\n", left_out);
}

// ---- 2. Status pass ---------------------------------------------------------------------------

static void bury_atom(int atom)
{
    std::memset(&state_of(atom, 0), GONE, S.m);
    S.free_count[atom] = 0;
}

static void status_pass()
{
    std::vector<int> order(S.npairs > 0 ? S.npairs : 1);
    if (S.npairs > 0) qov_sortf(S.dist2, S.npairs, order.data());
    for (int k = 0; k < S.npairs; k++) {
        const int i = S.pairs[order[k]].first, j = S.pairs[order[k]].second;
        if (S.free_count[i] == 0 && S.free_count[j] == 0) continue;
        pair_geometry g;
        if (!pair_geometry_of(i, j, &g)) continue;
        for (int side = 0; side < 2; side++) {
            const int atom = side == 0 ? i : j, other = side == 0 ? j : i;
            if (S.free_count[atom] == 0) continue;
            const qov_vector w = side == 0 ? g.u : v_neg(g.u);
            const double h = side == 0 ? g.hi : g.hj;
            const double outer = h / S.R[atom];
            const double inner = g.e > 0.0 ? h / std::sqrt(g.e * g.e + h * h) : 1.0;
            // All m projections first (a loop that vectorises), then the
            // few samples at or beyond the outer limit.
            double *__restrict ws = S.projection;
            const double *__restrict dx = S.dx, *__restrict dy = S.dy, *__restrict dz = S.dz;
            const int m = S.m;
            for (int s = 0; s < m; s++) ws[s] = w.x * dx[s] + w.y * dy[s] + w.z * dz[s];
            unsigned char *st = &state_of(atom, 0);
            for (int s = 0; s < S.m; s++) {
                if (ws[s] < outer || st[s] == GONE) continue;
                if (ws[s] > inner) {
                    if (st[s] == CONTACT) S.free_count[atom]--;
                    st[s] = GONE;
                    partner_of(atom, s) = other;
                } else if (st[s] == CONTACT) {
                    st[s] = TOROIDAL;
                    partner_of(atom, s) = other;
                    S.free_count[atom]--;
                } else {
                    st[s] = REENTRANT;
                }
            }
            if (S.free_count[atom] == 0) bury_atom(atom);
        }
    }
}

// ---- 3. Partner lists -------------------------------------------------------------------------

// Each atom's partners of higher index, ascending (pairs ordered on one
// 64-bit key: first index, then second).
static bool partner_lists()
{
    S.partner_start = take<int>(S.n, true);
    S.partner_count = take<int>(S.n, true);
    S.partner_list = take<int>(S.npairs);
    if (!S.partner_start || !S.partner_count || !S.partner_list) return false;
    std::vector<long long> key(S.npairs);
    for (int k = 0; k < S.npairs; k++)
        key[k] = ((long long)S.pairs[k].first << 32) | (unsigned int)S.pairs[k].second;
    std::sort(key.begin(), key.end());
    for (int k = 0; k < S.npairs; k++) {
        const int first = (int)(key[k] >> 32);
        S.partner_list[k] = (int)(key[k] & 0xffffffffLL);
        if (S.partner_count[first]++ == 0) S.partner_start[first] = k;
    }
    return true;
}

// ---- 4. Singular points -----------------------------------------------------------------------

// Whether P lies inside the atom sphere (R - p) of a higher-index partner of
// `atom` other than x1 and x2.
static bool occluded_point(qov_point P, int atom, int x1, int x2)
{
    const int *list = S.partner_list + S.partner_start[atom];
    for (int k = 0; k < S.partner_count[atom]; k++) {
        const int q = list[k];
        if (q == x1 || q == x2) continue;
        const double dx = P.x - S.c[q].x, dy = P.y - S.c[q].y, dz = P.z - S.c[q].z;
        const double limit = (double)S.R[q] - S.p;
        if (dx * dx + dy * dy + dz * dz < limit * limit) return true;
    }
    return false;
}

static qov_sphere expanded_sphere(int atom)
{
    return qov_sphere{pt_make(S.c[atom].x, S.c[atom].y, S.c[atom].z), (double)S.R[atom]};
}

static bool singular_points()
{
    for (int i = 0; i < S.n; i++) {
        if (S.free_count[i] == 0 || S.partner_count[i] == 0) continue;
        const int *li = S.partner_list + S.partner_start[i];
        const int ni = S.partner_count[i], last_i = li[ni - 1];
        for (int a = 0; a < ni; a++) {
            const int j = li[a];
            if (S.free_count[j] == 0) continue;
            const int *lj = S.partner_list + S.partner_start[j];
            int b = a + 1;  // merge pointer into i's list after j
            for (int c = 0; c < S.partner_count[j]; c++) {
                const int k = lj[c];
                if (k > last_i) break;
                while (b < ni && li[b] < k) b++;
                if (b >= ni || li[b] != k || S.free_count[k] == 0) continue;
                const qov_circle circle = c_i_ss(expanded_sphere(i), expanded_sphere(j));
                if (circle.radius == 0.0) continue;
                qov_point P[2];
                if (!i_sc_ptpt(expanded_sphere(k), circle, &P[0], &P[1])) continue;
                for (const qov_point &q : P) {
                    if (occluded_point(q, i, j, k) || occluded_point(q, j, i, k) || occluded_point(q, k, i, j))
                        continue;
                    if (!S.singular.push(singular_point{{i, j, k}, fpt_pt(q)})) return false;
                }
            }
        }
    }
    return true;
}

// ---- 5. Sample lists --------------------------------------------------------------------------

static bool sample_lists()
{
    S.torus_start = take<int>(S.n, true);
    S.torus_count = take<int>(S.n, true);
    S.reentrant_start = take<int>(S.n, true);
    S.reentrant_count = take<int>(S.n, true);
    if (!S.torus_start || !S.torus_count || !S.reentrant_start || !S.reentrant_count) return false;
    long long nt = 0, nr = 0;
    for (int a = 0; a < S.n; a++) {
        if (S.free_count[a] == 0) continue;
        S.torus_start[a] = (int)nt;
        S.reentrant_start[a] = (int)nr;
        for (int s = 0; s < S.m; s++) {
            if (state_of(a, s) == TOROIDAL) S.torus_count[a]++;
            if (state_of(a, s) == REENTRANT) S.reentrant_count[a]++;
        }
        nt += S.torus_count[a];
        nr += S.reentrant_count[a];
    }
    S.torus = take<torus_entry>(nt);
    S.reentrant = take<reentrant_entry>(nr);
    if (!S.torus || !S.reentrant) return false;
    for (int a = 0; a < S.n; a++) {
        if (S.free_count[a] == 0) continue;
        torus_entry *t = S.torus + S.torus_start[a];
        reentrant_entry *e = S.reentrant + S.reentrant_start[a];
        for (int s = 0; s < S.m; s++) {
            if (state_of(a, s) == TOROIDAL) *t++ = torus_entry{s, partner_of(a, s)};
            if (state_of(a, s) == REENTRANT) *e++ = reentrant_entry{s, -1, S.r[a]};
        }
    }
    return true;
}

// ---- 6. Re-entrant assignment -----------------------------------------------------------------

static void reentrant_assignment()
{
    for (int k = 0; k < S.singular.count; k++) {
        const singular_point &sp = S.singular.data[k];
        for (int a : sp.atom) {
            const qov_vector v{(double)sp.p.x - S.c[a].x, (double)sp.p.y - S.c[a].y, (double)sp.p.z - S.c[a].z};
            const double L = mag_vector(v);
            if (!(L > 0.0)) continue;
            const double q2 = L * L - S.p * S.p > 0.0 ? L * L - S.p * S.p : 0.0;
            const double cone = std::sqrt(q2) / L;
            const qov_vector vl = v_lambdav(1.0 / L, v);
            reentrant_entry *e = S.reentrant + S.reentrant_start[a];
            for (int t = 0; t < S.reentrant_count[a]; t++) {
                const float *s = direction(e[t].sample);
                const double cs = vl.x * s[0] + vl.y * s[1] + vl.z * s[2];
                if (cs < cone) continue;
                double x1 = 0.0, x2 = 0.0;
                const int roots = quad_roots(1.0, -2.0 * L * cs, q2, x1, x2);
                if (roots == 0) continue;
                const double x = roots == 2 ? std::min(x1, x2) : x1;
                const double limit = e[t].point < 0 ? 1.2 * e[t].hit : e[t].hit;
                if (x < limit) {
                    e[t].point = k;
                    e[t].hit = (float)x;
                }
            }
        }
    }
    // The traversal reaches singular points through their samples.
    for (int a = 0; a < S.n; a++) {
        if (S.free_count[a] == 0) continue;
        const reentrant_entry *e = S.reentrant + S.reentrant_start[a];
        for (int t = 0; t < S.reentrant_count[a]; t++) partner_of(a, e[t].sample) = e[t].point;
    }
}

// ---- 7. Traversal -----------------------------------------------------------------------------

static void push_bridge(int atom, int sample, int other) { S.bridges.push(bridge{atom, sample, other}); }

static void traverse_atom(int b, int t)
{
    if (t < 0) return;
    unsigned char &st = state_of(b, t);
    if (st < UNREACHED) return;
    st -= UNREACHED;
    if (st == TOROIDAL) push_bridge(b, t, partner_of(b, t));
    if (st == REENTRANT && partner_of(b, t) >= 0) push_bridge(b, S.m, partner_of(b, t));
    S.unvisited[b]--;
    // A neighbour buried by a partner: t lies at the rim of that partner's
    // cap, and the walk may cross over to the partner there. Where the probe
    // is small the toroidal band holds few samples or none, and these
    // crossings are the only way from atom to atom.
    const int *row = S.nbr + (size_t)t * S.w;
    for (int k = 0; k < S.w; k++) {
        if (row[k] < 0 || state_of(b, row[k]) != GONE) continue;
        const int j = partner_of(b, row[k]);
        if (j < 0 || S.unvisited[j] == 0) continue;
        bool seen = false;
        for (int q = 0; q < k && !seen; q++)
            seen = row[q] >= 0 && state_of(b, row[q]) == GONE && partner_of(b, row[q]) == j;
        if (!seen) S.crossings.push(bridge{b, t, j});
    }
    for (int k = 0; k < S.w; k++) traverse_atom(b, row[k]);
}

// Rz(-phi_d) then Ry(-theta_d): turns d to +z.
struct axis_turn {
    double ct, st, cp, sp;
};

static axis_turn turn_of(qov_vector d)
{
    const qov_polar_point pd = pp_pt(pt_v(d));
    return axis_turn{std::cos(pd.theta), std::sin(pd.theta), std::cos(pd.phi), std::sin(pd.phi)};
}

static qov_point turn(const axis_turn &q, const float *s)
{
    const double x = s[0] * q.cp + s[1] * q.sp, y = -s[0] * q.sp + s[1] * q.cp, z = s[2];
    return pt_make(x * q.ct - z * q.st, y, x * q.st + z * q.ct);
}

static qov_vector turn_back(const axis_turn &q, qov_vector v)
{
    const double x = v.x * q.ct + v.z * q.st, z = -v.x * q.st + v.z * q.ct, y = v.y;
    return qov_vector{x * q.cp - y * q.sp, x * q.sp + y * q.cp, z};
}

// The sample nearest to the unit direction g among those `keep` accepts; -1
// when it accepts none. *cosine receives g . s.
template <class Keep>
static int nearest_kept_sample(qov_vector g, Keep keep, double *cosine)
{
    int best = -1;
    double best_dot = -2.0;
    for (int s = 0; s < S.m; s++) {
        if (!keep(s)) continue;
        const float *q = direction(s);
        const double gs = g.x * q[0] + g.y * q[1] + g.z * q[2];
        if (gs > best_dot) {
            best_dot = gs;
            best = s;
        }
    }
    *cosine = best_dot;
    return best;
}

// The sample of atom a, in a state other than 0 (with `unreached`: not yet
// reached), nearest to the unit direction g; -1 when there is none. *cosine
// receives g . s.
static int nearest_sample(int a, qov_vector g, bool unreached, double *cosine)
{
    return nearest_kept_sample(
        g,
        [a, unreached](int s) {
            const unsigned char st = state_of(a, s);
            return !(st == GONE || (unreached && st < UNREACHED));
        },
        cosine);
}

static void singular_bridge(const bridge &br)
{
    const singular_point &sp = S.singular.data[br.other];
    for (int a : sp.atom) {
        if (a == br.atom || S.unvisited[a] == 0) continue;
        const qov_vector g = v_unit(qov_vector{(double)sp.p.x - S.c[a].x, (double)sp.p.y - S.c[a].y,
                                               (double)sp.p.z - S.c[a].z});
        double best_dot = -2.0;
        const int best = nearest_sample(a, g, false, &best_dot);
        if (best >= 0 && best_dot > 0.9) traverse_atom(a, best);
    }
}

static void toroidal_bridge(const bridge &br)
{
    const int j = br.other;
    if (S.unvisited[j] == 0) return;
    const axis_turn q = turn_of(between(br.atom, j));
    const double phi_t = pp_pt(turn(q, direction(br.sample))).phi;
    int best = -1;
    double best_diff = 0.0;
    for (int s = 0; s < S.m; s++) {
        if (state_of(j, s) < UNREACHED) continue;
        const double diff = std::fabs(pp_pt(turn(q, direction(s))).phi - phi_t);
        if (best < 0 || diff < best_diff) {
            best = s;
            best_diff = diff;
        }
    }
    if (best >= 0 && best_diff < M_PI / 2) traverse_atom(j, best);
}

// A crossing from sample t of atom b, at the rim of the cap that partner j
// buries, lands on j's sample nearest the point of the circle where the two
// expanded spheres meet, at t's azimuth about the pair's axis, when that
// sample lies within about one spacing of the directions of it and is not yet
// reached. Only the nearest sample will do: where the nearest is reached
// already, the next unreached one may lie on the far side of j, which in a
// wall one atom thick faces a cavity.
static void crossing_bridge(const bridge &br)
{
    const int b = br.atom, j = br.other;
    if (S.unvisited[j] == 0) return;
    pair_geometry g;
    if (!pair_geometry_of(b, j, &g)) return;
    const double a2 = (double)S.R[b] * S.R[b] - g.hi * g.hi;
    if (!(a2 > 0.0)) return;
    const float *t = direction(br.sample);
    const double tu = g.u.x * t[0] + g.u.y * t[1] + g.u.z * t[2];
    const qov_vector across{t[0] - tu * g.u.x, t[1] - tu * g.u.y, t[2] - tu * g.u.z};
    const double len = mag_vector(across);
    if (!(len > 1e-9)) return;
    // The circle point seen from c_j: -h_j u + a (across / |across|), of length R_j.
    const qov_vector to_circle = v_add(v_lambdav(-g.hj, g.u), v_lambdav(std::sqrt(a2) / len, across));
    const double length = mag_vector(to_circle);
    if (!(length > 0.0)) return;
    double cosine = -2.0;
    const int s = nearest_sample(j, v_lambdav(1.0 / length, to_circle), false, &cosine);
    if (s >= 0 && cosine >= S.cross_cos) traverse_atom(j, s);
}

// The widest angle between neighbouring samples, which sets how far a
// crossing may land from its circle point.
static double widest_spacing()
{
    double low = 1.0;
    for (int s = 0; s < S.m; s++) {
        const float *a = direction(s);
        const int *row = S.nbr + (size_t)s * S.w;
        for (int k = 0; k < S.w; k++) {
            if (row[k] < 0) continue;
            const float *b = direction(row[k]);
            low = std::min(low, (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2]);
        }
    }
    return std::acos(std::max(-1.0, std::min(1.0, low)));
}

static int find_piece(int a)
{
    while (S.piece[a] != a) {
        S.piece[a] = S.piece[S.piece[a]];
        a = S.piece[a];
    }
    return a;
}

// The pieces: atoms joined, directly or through others, by overlapping
// expanded spheres. Each piece is named by one of its atoms.
static bool make_pieces()
{
    S.piece = take<int>(S.n);
    if (!S.piece) return false;
    for (int a = 0; a < S.n; a++) S.piece[a] = a;
    for (int k = 0; k < S.npairs; k++) {
        const int x = find_piece(S.pairs[k].first), y = find_piece(S.pairs[k].second);
        if (x != y) S.piece[std::max(x, y)] = std::min(x, y);
    }
    for (int a = 0; a < S.n; a++) find_piece(a);
    return true;
}

// Carries a walk on from the samples reached so far: bridges, last in first
// out; a crossing is taken only when no bridge is left, so that crossings add
// only what the bridges cannot reach.
static bool drain_bridges()
{
    while (!S.bridges.failed && !S.crossings.failed) {
        if (S.bridges.count > 0) {
            const bridge br = S.bridges.data[--S.bridges.count];
            if (br.sample == S.m)
                singular_bridge(br);
            else
                toroidal_bridge(br);
        } else if (S.crossings.count > 0) {
            crossing_bridge(S.crossings.data[--S.crossings.count]);
        } else {
            break;
        }
    }
    return !S.bridges.failed && !S.crossings.failed;
}

// ---- Rays along +x ----------------------------------------------------------------------------
//
// A probe that stands where a ray along +x leaves every expanded sphere
// behind is outside: it can roll away along the ray. The atoms taking part
// are kept in columns along x, square in y and z with an edge no shorter than
// the largest expanded radius, each column sorted by x, so that a ray meets
// only the spheres of its own column and the eight around it, in the order of
// their centres along it. A ray then costs the atoms near its line ahead of
// its start, not all the atoms.

static bool column_before(const ray_atom &a, const ray_atom &b)
{
    if (a.cell.j != b.cell.j) return a.cell.j < b.cell.j;
    if (a.cell.i != b.cell.i) return a.cell.i < b.cell.i;
    return a.x < b.x;
}

// The column cell of a coordinate measured from the grid's low corner; -1
// beyond the grid on the low side, and at most 2^30 + 2 (the grid holds no
// more than 2^30 + 1 cells a side) on the high side.
static int32_t column_cell(double v)
{
    const double t = std::floor(v / S.column_edge), last = (double)(1 << 30) + 2.0;
    if (!(t >= 0.0)) return -1;
    return t > last ? (int32_t)last : (int32_t)t;
}

static bool make_columns()
{
    int count = 0;
    double low_y = 0.0, high_y = 0.0, low_z = 0.0, high_z = 0.0, edge = 0.0;
    for (int a = 0; a < S.n; a++) {
        if (!S.taking[a]) continue;
        const double y = S.c[a].y, z = S.c[a].z;
        if (count++ == 0) {
            low_y = high_y = y;
            low_z = high_z = z;
        }
        low_y = std::min(low_y, y);
        high_y = std::max(high_y, y);
        low_z = std::min(low_z, z);
        high_z = std::max(high_z, z);
        edge = std::max(edge, (double)S.R[a]);
    }
    // No more than 2^30 columns a side, whatever the spread of the atoms.
    const double widest = (double)(1 << 30);
    edge = std::max(edge, std::max(high_y - low_y, high_z - low_z) / widest);
    S.column_edge = edge > 0.0 ? edge : 1.0;
    S.column_y = low_y;
    S.column_z = low_z;
    S.column_atom = take<ray_atom>(count);
    if (!S.column_atom) return false;
    S.column_atoms = 0;
    for (int a = 0; a < S.n; a++) {
        if (!S.taking[a]) continue;
        S.column_atom[S.column_atoms++] =
            ray_atom{c2_make(column_cell(S.c[a].y - low_y), column_cell(S.c[a].z - low_z)), S.c[a].x, a};
    }
    std::sort(S.column_atom, S.column_atom + S.column_atoms, column_before);
    return true;
}

// The first sphere that the ray from P along +x passes through, among the
// atoms `counts` accepts, with *entry the distance along the ray to where it
// enters (0 when P lies inside); -1 when it meets none. With `any` the search
// ends at the first sphere met, whichever it is.
template <class Counts>
static int ray_hit(qov_point P, bool any, Counts counts, double *entry)
{
    const double edge = S.column_edge;
    const int32_t ci = column_cell(P.y - S.column_y + edge), cj = column_cell(P.z - S.column_z + edge);
    int hit = -1;
    double nearest = 0.0;
    const ray_atom *begin = S.column_atom, *end = S.column_atom + S.column_atoms;
    // Cells ci - 1 .. ci + 1 of the grid are ci - 2 .. ci here (shifted by
    // one edge, so that a ray just below the grid still sees its first cells).
    for (int32_t j = cj - 2; j <= cj && cj >= 0; j++) {
        for (int32_t i = ci - 2; i <= ci && ci >= 0; i++) {
            if (i < 0 || j < 0) continue;
            // Only centres beyond P.x less the largest radius can be met;
            // a whole edge more leaves room for rounding to single precision.
            const ray_atom from{c2_make(i, j), (float)(P.x - 2.0 * edge), 0};
            for (const ray_atom *q = std::lower_bound(begin, end, from, column_before);
                 q < end && q->cell.i == i && q->cell.j == j; q++) {
                // Spheres further on enter no sooner than their centre less
                // the largest radius.
                if (hit >= 0 && q->x - edge - P.x >= nearest) break;
                const int a = q->atom;
                if (!counts(a)) continue;
                const double dy = P.y - S.c[a].y, dz = P.z - S.c[a].z, R = S.R[a];
                const double off2 = dy * dy + dz * dz;
                if (off2 >= R * R) continue;
                const double half = std::sqrt(R * R - off2);
                if (!(S.c[a].x - P.x + half > 0.0)) continue;
                const double t = std::max(0.0, S.c[a].x - P.x - half);
                if (hit < 0 || t < nearest) {
                    hit = a;
                    nearest = t;
                }
                if (any) {
                    *entry = nearest;
                    return hit;
                }
            }
        }
    }
    *entry = nearest;
    return hit;
}

// ---- Pieces and where their walks start ------------------------------------------------------

struct piece_walk {
    int root, top;  // top: the atom whose expanded sphere reaches furthest in x
    double reach;   // that sphere's largest x
    bool walked, outside;
};

// The samples that start the walks: on each atom, its contact sample of
// largest x (the first on ties) when a ray along +x from its probe position
// meets no other sphere. Such a probe is outside, so a walk started there
// never enters a cavity, not even through the wall of a cage one atom thick,
// whose atoms face the cavity with one side and the outside with the other.
static std::vector<bridge> open_seeds()
{
    std::vector<int> upward;  // samples pointing to +x, largest x first
    for (int s = 0; s < S.m; s++)
        if (direction(s)[0] > 0.0f) upward.push_back(s);
    std::stable_sort(upward.begin(), upward.end(), [](int x, int y) { return direction(x)[0] > direction(y)[0]; });
    std::vector<bridge> seeds;
    for (int a = 0; a < S.n; a++) {
        if (S.free_count[a] == 0) continue;
        for (int s : upward) {
            if (state_of(a, s) != CONTACT) continue;
            const float *d = direction(s);
            const double R = S.R[a];
            const qov_point P = pt_make(S.c[a].x + R * d[0], S.c[a].y + R * d[1], S.c[a].z + R * d[2]);
            double entry;
            if (ray_hit(P, true, [a](int q) { return q != a; }, &entry) < 0) seeds.push_back(bridge{a, s, 0});
            break;
        }
    }
    return seeds;
}

// Whether a piece none of whose contact samples sees out along +x lies
// outside every other piece: the ray from its point of largest x meets no
// other piece, or first meets one (already walked, as it reaches further)
// that lies outside, on a part of its surface that its walk reached (or where
// no sample lies near to tell). Otherwise the piece sits in a cavity of
// another.
static bool outside_others(const piece_walk &w, const std::vector<piece_walk> &walks, const std::vector<int> &walk_of)
{
    const qov_point P = pt_make(w.reach, S.c[w.top].y, S.c[w.top].z);
    double entry = 0.0;
    const int hit = ray_hit(P, false, [&w](int q) { return S.free_count[q] > 0 && S.piece[q] != w.root; }, &entry);
    if (hit < 0) return true;
    const piece_walk &other = walks[walk_of[S.piece[hit]]];
    if (!other.walked || !other.outside) return false;
    const qov_vector g = v_unit(qov_vector{P.x + entry - S.c[hit].x, P.y - S.c[hit].y, P.z - S.c[hit].z});
    double cosine = -2.0;
    const int s = nearest_sample(hit, g, false, &cosine);
    return s < 0 || cosine < S.cross_cos || state_of(hit, s) < UNREACHED;
}

// The sample direction nearest the unit direction g.
static int nearest_direction(qov_vector g)
{
    double cosine;
    return nearest_kept_sample(g, [](int) { return true; }, &cosine);
}

// Atom j, which no walk reached, barely touches partner b, which one did:
// the cap between them holds no sample, so no crossing leads over. Points of
// their circle that lie outside every other sphere of j's partners join them
// when the samples nearest such a point are open on both atoms, reached on
// b; the walk then goes on from j's sample.
static bool joined_over_circle(int j, int b, const std::vector<int> &others)
{
    pair_geometry g;
    if (!pair_geometry_of(b, j, &g)) return false;
    const double a2 = (double)S.R[b] * S.R[b] - g.hi * g.hi;
    if (!(a2 > 0.0)) return false;
    const double a = std::sqrt(a2);
    const qov_vector side = std::fabs(g.u.x) < 0.9 ? qov_vector{1, 0, 0} : qov_vector{0, 1, 0};
    const qov_vector e1 = v_unit(v_cross(g.u, side));
    const qov_vector e2 = v_cross(g.u, e1);
    for (int k = 0; k < 12; k++) {
        const double w = k * M_PI / 6.0;
        const qov_vector ring = v_add(v_lambdav(a * std::cos(w), e1), v_lambdav(a * std::sin(w), e2));
        const qov_vector off = v_add(v_lambdav(g.hi, g.u), ring);
        const double X[3] = {S.c[b].x + off.x, S.c[b].y + off.y, S.c[b].z + off.z};
        bool inside = false;
        for (int q : others) {
            if (q == b) continue;
            const double dx = X[0] - S.c[q].x, dy = X[1] - S.c[q].y, dz = X[2] - S.c[q].z;
            if (dx * dx + dy * dy + dz * dz < (double)S.R[q] * S.R[q]) {
                inside = true;
                break;
            }
        }
        if (inside) continue;
        const int sb = nearest_direction(v_unit(off));
        const int sj = nearest_direction(v_unit(qov_vector{X[0] - S.c[j].x, X[1] - S.c[j].y, X[2] - S.c[j].z}));
        if (state_of(b, sb) == GONE || state_of(b, sb) >= UNREACHED || state_of(j, sj) < UNREACHED) continue;
        traverse_atom(j, sj);
        return true;
    }
    return false;
}

static bool reached_any(int a)
{
    for (int s = 0; s < S.m; s++)
        if (state_of(a, s) != GONE && state_of(a, s) < UNREACHED) return true;
    return false;
}

static bool traverse_surface()
{
    if (!make_pieces() || !make_columns()) return false;
    S.cross_cos = std::cos(1.5 * widest_spacing());
    const std::vector<bridge> seeds = open_seeds();
    std::vector<piece_walk> walks;
    std::vector<int> walk_of(S.n, -1);  // by piece root
    for (int a = 0; a < S.n; a++) {
        if (S.free_count[a] == 0) continue;
        for (int s = 0; s < S.m; s++) {
            if (state_of(a, s) == GONE) continue;
            state_of(a, s) += UNREACHED;
            S.unvisited[a]++;
        }
        const int root = S.piece[a];
        if (walk_of[root] < 0) {
            walk_of[root] = (int)walks.size();
            walks.push_back(piece_walk{root, a, S.c[a].x + S.R[a], false, false});
        }
        piece_walk &w = walks[walk_of[root]];
        if (S.c[a].x + S.R[a] > w.reach) {
            w.top = a;
            w.reach = S.c[a].x + S.R[a];
        }
    }
    S.bridges.step = 2000;
    S.crossings.step = 2000;
    // Each piece is walked from the samples of its atoms that see out; a
    // piece without one is judged by the ray from its outermost point, in
    // the order of their reach along x, so that the piece such a ray meets
    // has been walked before.
    std::vector<std::vector<int>> seeds_of(walks.size());
    for (size_t k = 0; k < seeds.size(); k++) seeds_of[walk_of[S.piece[seeds[k].atom]]].push_back((int)k);
    std::vector<int> order(walks.size());
    for (size_t k = 0; k < walks.size(); k++) order[k] = (int)k;
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return walks[x].reach > walks[y].reach; });
    for (int k : order) {
        piece_walk &w = walks[k];
        if (!seeds_of[k].empty()) {
            w.outside = true;
            for (int q : seeds_of[k]) traverse_atom(seeds[q].atom, seeds[q].sample);
        } else if ((w.outside = outside_others(w, walks, walk_of))) {
            // Its outermost point sees out: start at the sample nearest it.
            double cosine;
            traverse_atom(w.top, nearest_sample(w.top, qov_vector{1.0, 0.0, 0.0}, false, &cosine));
        }
        if (!drain_bridges()) return false;
        w.walked = true;
    }
    // Atoms of outside pieces that no walk reached, until none is joined.
    std::vector<int> missed(S.n, 0);
    std::vector<std::vector<int>> partners(S.n);
    for (int a = 0; a < S.n; a++)
        missed[a] = S.free_count[a] > 0 && walks[walk_of[S.piece[a]]].outside && !reached_any(a);
    for (int k = 0; k < S.npairs; k++) {
        const int i = S.pairs[k].first, j = S.pairs[k].second;
        if (missed[i]) partners[i].push_back(j);
        if (missed[j]) partners[j].push_back(i);
    }
    for (bool walked = true; walked;) {
        walked = false;
        for (int j = 0; j < S.n; j++) {
            if (!missed[j]) continue;
            if (reached_any(j)) {
                missed[j] = 0;
                continue;
            }
            for (int b : partners[j]) {
                if (!reached_any(b) || !joined_over_circle(j, b, partners[j])) continue;
                if (!drain_bridges()) return false;
                missed[j] = 0;
                walked = true;
                break;
            }
        }
    }
    for (int a = 0; a < S.n; a++) {
        if (S.free_count[a] == 0) continue;
        const bool outside = walks[walk_of[S.piece[a]]].outside;
        int kept = 0;
        for (int s = 0; s < S.m; s++) {
            unsigned char &st = state_of(a, s);
            if (st >= UNREACHED || !outside) st = GONE;
            if (st != GONE) kept++;
        }
        S.free_count[a] = kept;
    }
    return true;
}

// ---- 8-10. Dots -------------------------------------------------------------------------------

struct dot_output {
    int count = 0, capacity = 0;
    int32_t *atom = nullptr;
    qov_fpoint *point = nullptr, *centre = nullptr;
};

static void add_buf(dot_output *out, int id, qov_fpoint point, qov_fpoint centre)
{
    if (out->count >= out->capacity) return;  // the counts bound every kind
    out->atom[out->count] = id;
    out->point[out->count] = point;
    out->centre[out->count] = centre;
    out->count++;
}

static void toroidal_samples(dot_output *out, const int *id, int a, int b)
{
    pair_geometry g;
    if (!pair_geometry_of(a, b, &g)) return;
    const double Ra = S.R[a];
    const double theta0 = std::acos(std::max(-1.0, std::min(1.0, g.hi / Ra)));
    const axis_turn q = turn_of(between(a, b));
    const torus_entry *t = S.torus + S.torus_start[a];
    for (int k = 0; k < S.torus_count[a]; k++) {
        if (t[k].partner != b || state_of(a, t[k].sample) != TOROIDAL) continue;
        const float *s = direction(t[k].sample);
        const qov_polar_point ps = pp_pt(turn(q, s));
        double x1 = 0.0, x2 = 0.0;
        const int roots = quad_roots(1.0, -2.0 * Ra * std::cos(theta0 - ps.theta), Ra * Ra - S.p * S.p, x1, x2);
        if (roots == 0) {
            state_of(a, t[k].sample) = GONE;
            continue;
        }
        const double x = roots == 2 ? std::min(x1, x2) : x1;
        const qov_vector gz{std::sin(theta0) * std::cos(ps.phi), std::sin(theta0) * std::sin(ps.phi),
                            std::cos(theta0)};
        const qov_vector gv = turn_back(q, gz);
        const float gf[3] = {(float)gv.x, (float)gv.y, (float)gv.z};
        add_buf(out, id[a], make_pt(S.c[a], s, x), make_pt(S.c[a], gf, Ra));
    }
}

static void contact_and_reentrant(dot_output *out, const int *id)
{
    for (int a = 0; a < S.n; a++) {
        if (S.free_count[a] == 0) continue;
        for (int s = 0; s < S.m; s++)
            if (state_of(a, s) == CONTACT)
                add_buf(out, id[a], make_pt(S.c[a], direction(s), S.r[a]), make_pt(S.c[a], direction(s), S.R[a]));
        const reentrant_entry *e = S.reentrant + S.reentrant_start[a];
        for (int t = 0; t < S.reentrant_count[a]; t++) {
            if (e[t].point < 0 || state_of(a, e[t].sample) == GONE) continue;
            add_buf(out, id[a], make_pt(S.c[a], direction(e[t].sample), e[t].hit), S.singular.data[e[t].point].p);
        }
    }
}

// ---- The call -----------------------------------------------------------------------------------

static bool set_up(int n, int m, const qov_fpoint *position, const float *radius, const unsigned char *enabled,
                   qov_box box, double p)
{
    S.n = n;
    S.m = m;
    S.p = p;
    S.c = position;
    S.r = radius;
    S.nbr = platonic_neighbours(m, &S.w);
    S.dir = unit_sphere_points(m);
    S.R = take<float>(n);
    S.dx = take<double>(m);
    S.dy = take<double>(m);
    S.dz = take<double>(m);
    S.projection = take<double>(m);
    S.state = take<unsigned char>((long long)n * m);
    S.partner = take<int>((long long)n * m);
    S.free_count = take<int>(n, true);
    S.unvisited = take<int>(n, true);
    S.taking = take<unsigned char>(n);
    unsigned char *flag = S.taking;
    if (!flag || !S.dir || !S.dx || !S.dy || !S.dz || !S.projection || !S.R || !S.state || !S.partner ||
        !S.free_count || !S.unvisited)
        return false;
    std::memset(S.partner, 0xff, (size_t)n * m * sizeof(int));  // -1: no partner
    for (int s = 0; s < m; s++) {
        S.dx[s] = S.dir[3 * s];
        S.dy[s] = S.dir[3 * s + 1];
        S.dz[s] = S.dir[3 * s + 2];
    }
    int not_finite = 0;
    for (int i = 0; i < n; i++) {
        S.R[i] = radius[i] + (float)p;
        flag[i] = enabled[i] && finite_point(position[i]) && std::isfinite(radius[i]) ? 1 : 0;
        if (enabled[i] && !flag[i]) not_finite++;
    }
    if (not_finite > 0)
        qov_wrn("%d atom(s) without a finite position or radius left out of the dot surface.\n", not_finite);
    const int timer = note_time();
    S.npairs = qov_accessible_pairs(n, position, S.R, box, flag, &S.pairs, &S.dist2);
    qov_msg("Found %d atom pairs in %.2lf seconds.\n", S.npairs, delta_time(timer));
    for (int i = 0; i < n; i++) {
        std::memset(&state_of(i, 0), flag[i] ? CONTACT : GONE, m);
        S.free_count[i] = flag[i] ? m : 0;
    }
    S.singular.step = 5000;
    leave_out_coincident();
    return true;
}

static bool make_dots(const int *id, dot_output *out, int *surface_atoms)
{
    int timer = note_time();
    status_pass();
    qov_msg("Vertex status bits done in %.2lf seconds.\n", delta_time(timer));
    if (!partner_lists()) return false;
    timer = note_time();
    if (!singular_points()) return false;
    qov_msg("Found %d singular points in %.2lf seconds.\n", S.singular.count, delta_time(timer));
    if (!sample_lists()) return false;
    timer = note_time();
    reentrant_assignment();
    qov_msg("Singular samples done in %.2lf seconds.\n", delta_time(timer));
    timer = note_time();
    if (!traverse_surface()) return false;
    qov_msg("Surface traversal done in %.2lf seconds.\n", delta_time(timer));

    int atoms = 0;
    long long contact = 0, toroidal = 0, reentrant = 0;
    for (int a = 0; a < S.n; a++) {
        if (S.free_count[a] == 0) continue;
        atoms++;
        for (int s = 0; s < S.m; s++) {
            const unsigned char st = state_of(a, s);
            contact += st == CONTACT;
            toroidal += st == TOROIDAL;
            reentrant += st == REENTRANT;
        }
    }
    const long long total = contact + toroidal + reentrant;
    if (total > 0) {
        out->atom = take<int32_t>(total);
        out->point = take<qov_fpoint>(total);
        out->centre = take<qov_fpoint>(total);
        if (!out->atom || !out->point || !out->centre) return false;
        out->capacity = (int)total;
    }
    timer = note_time();
    for (int k = 0; k < S.npairs; k++) {
        const int i = S.pairs[k].first, j = S.pairs[k].second;
        if (S.free_count[i] > 0) toroidal_samples(out, id, i, j);
        if (S.free_count[j] > 0) toroidal_samples(out, id, j, i);
    }
    qov_msg("Toroidal samples done in %.2lf seconds.\n", delta_time(timer));
    contact_and_reentrant(out, id);
    qov_msg("Surface atoms: %d, Surface points: %lld\n", atoms, total);
    qov_msg("Contact points: %lld, Toroidal points: %lld, Singular points: %lld\n", contact, toroidal, reentrant);
    *surface_atoms = atoms;
    return true;
}

int qov_dots(int n, const int *id, int m, qov_box box, const qov_fpoint *position, const float *radius,
             const unsigned char *enabled, double p, int *surface_atoms, int32_t **dot_atom, qov_fpoint **points,
             qov_fpoint **probe_centres)
{
    *surface_atoms = 0;
    *dot_atom = nullptr;
    *points = *probe_centres = nullptr;
    if (!qov_dot_probe_accepted(p) || !qov_dot_density_accepted(m)) return -1;
    if (n < 1) return 0;
    last_probe = p;
    S = {};
    dot_output out;
    const bool made = set_up(n, m, position, radius, enabled, box, p) && make_dots(id, &out, surface_atoms);
    release_state();
    if (!made) {
        qov_err("The dot surface could not be made.\n");
        give_back(out.atom);
        give_back(out.point);
        give_back(out.centre);
        *surface_atoms = 0;
        return -1;
    }
    if (out.count == 0) {
        give_back(out.atom);
        give_back(out.point);
        give_back(out.centre);
    }
    *dot_atom = out.atom;
    *points = out.point;
    *probe_centres = out.centre;
    return out.count;
}
