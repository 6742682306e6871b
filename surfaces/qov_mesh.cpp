// The icosahedral sphere mesh: an icosahedron whose edges are cut into n+1
// equal arcs and whose faces are filled row by row (order n >= 1), the bare
// icosahedron (order 0) or the icosahedron with its face centres (order -1).
// Poles, nodes and edges are numbered in creation order; every sample array,
// frozen point set and drawing depends on that numbering. The one current
// mesh and its band index are file state owned by this module.
#include "surfaces/qov_mesh.h"

#include "geometry/qov_transform.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

#include <algorithm>
#include <cmath>

static const double QOV_PI = 3.14159265358979323846;
static const double TWO_PI = 2.0 * QOV_PI;
// This caps each of the three ring buffers. On a fine enough mesh the ring at distance d from an
// icosahedron corner holds 5d poles, so 200 entries last up to d = 40.
static const int Max_Pole_Ring_Length = 200;

// Module state: one current mesh.
struct qov_sphere_mesh {
    // The value -9 means that no mesh is open. It differs from every order qov_open_mesh can
    // settle on, so the first open is not mistaken for a repeat.
    int Order = -9;
    int N_Poles = 0, N_Nodes = 0, N_Edges = 0;
    int Max_Poles = 0, Max_Nodes = 0, Max_Edges = 0;
    qov_point *Poles = nullptr;
    qov_point *Nodes = nullptr;
    int *Pole_Poles = nullptr;  // [N_Poles][6]
    int *Pole_Nodes = nullptr;  // [N_Poles][6]
    int *Pole_Edges = nullptr;  // [N_Poles][6], construction only
    int *Node_Poles = nullptr;  // [N_Nodes][3]
    int *Edge_Poles = nullptr;  // [N_Edges][2]
    int *Edge_Nodes = nullptr;  // [N_Edges][2]
    // The corners are in ascending pole number, as find_faces leaves them. face_seed depends on
    // that order when it looks a face up.
    int Face_Poles[20][3];
    // Filled by fill_faces, so meaningful for orders of 1 and up. The second entry is one past the
    // last pole made inside the face.
    int Face_Range[20][2];
    int N_Triples = 0;
    // The lower pole number comes first. A pair's index also fixes where the poles along that
    // icosahedral edge are numbered.
    int Pole_Pairs[30][2];
    int N_Pairs = 0;
    // The square is kept because the dot product of two points on the sphere divided by it is the
    // cosine of the angle between them.
    double R_Sphere = 1.0, R_Sphere2 = 1.0;
    // Alpha is the angle between neighbouring icosahedron corners. The other two are set by
    // set_spacing: along an edge the first pole lies at P_Beta + H_Beta from the corner, and later
    // ones follow at steps of 2 * H_Beta.
    double Alpha = 0.0, P_Beta = 0.0, H_Beta = 0.0;
    qov_point O = {0.0, 0.0, 0.0};
    // The rotation is applied to the points qov_pole and qov_node hand out. The stored points, the
    // areas and the nearest-pole search stay unrotated.
    int output_rotation = 0;
    qov_transform t_rotation;
    // Band index.
    int N_Bands = 0;
    // The largest polar angle of each band. A band starts where the previous one ends, and the
    // limit itself belongs to the band it closes.
    double *Band_Theta = nullptr;
    int *Band_Size = nullptr;
    // Running cell count up to and including the band, so the entry of the previous band is the
    // number of a band's first cell.
    int *Band_Total = nullptr;
    int N_Cells = 0;
    // One starting pole per cell, or -1 where no pole could be assigned.
    int *Grid_Index = nullptr;
};

// qov_open_mesh fills this, qov_enable_grid may then add the band index, and qov_close_mesh
// releases both. With no mesh open the counts are 0, so the range checks below reject every number
// before a null table is read.
static qov_sphere_mesh M;

// Ring walker buffers: previous, current and next ring.
static int *ring_buf[3] = {nullptr, nullptr, nullptr};
// Entries in use in the buffer of the same position; the two arrays are rotated together by
// qov_pole_ring_next.
static int ring_len[3] = {0, 0, 0};

// Poles 0 to 11 are the icosahedron corners, where five triangles meet. Six meet at any pole added
// later, so a corner's sixth table entry stays -1.
static inline int row_width(int pole) { return pole < 12 ? 5 : 6; }
static inline bool valid_pole(int p) { return p >= 0 && p < M.N_Poles; }
static inline bool valid_node(int n) { return n >= 0 && n < M.N_Nodes; }
static inline double dotp(qov_point a, qov_point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

static void free_block(void *p) {
    if (p) qov_vm_free(p);
}

// p rotated right-handedly by angle about the unit axis through the origin.
static qov_point rotate_about(qov_point p, qov_vector k, double angle) {
    // This is the Rodrigues formula: the part across the axis is turned, and the part along it is
    // restored by the (1 - cos) term. The axis must have unit length.
    double c = std::cos(angle), s = std::sin(angle);
    qov_vector v = v_pt(p);
    qov_vector kxv = cross_product(k, v);
    double kv = dot_product(k, v) * (1.0 - c);
    return pt_make(v.x * c + kxv.x * s + k.x * kv, v.y * c + kxv.y * s + k.y * kv, v.z * c + kxv.z * s + k.z * kv);
}

// p rotated towards q (about the axis p x q) by angle.
static qov_point rotate_towards(qov_point p, qov_point q, double angle) {
    // p and q must not be parallel or opposite, since their cross product then gives no axis.
    return rotate_about(p, v_unit(cross_product(v_pt(p), v_pt(q))), angle);
}

// The direction of p at distance r from the origin (scaled along the ray, which
// keeps the full precision of a round trip through polar angles).
static qov_point on_sphere(qov_point p, double r) { return pt_v(v_magv(r, v_pt(p))); }

// ---- Construction steps ---------------------------------------------------------

static int make_pole(qov_point p) {
    // A full table is refused before anything is written. The return value is the pole's permanent
    // number, so the order of the calls is part of the result.
    if (M.N_Poles >= M.Max_Poles) return -1;
    int i = M.N_Poles++;
    M.Poles[i] = p;
    // The -1 marks are what get_polygon_slot takes for free places, so they must be set before an
    // edge is added to the pole.
    for (int k = 0; k < 6; k++) {
        M.Pole_Poles[6 * i + k] = -1;
        M.Pole_Nodes[6 * i + k] = -1;
        M.Pole_Edges[6 * i + k] = -1;
    }
    return i;
}

static void connect_pentagon_poles(int a, int b) {
    if (M.N_Pairs >= 30) return;
    // Storing the lower number first lets pentagon_edge find a pair with one comparison, whichever
    // way round it is asked for.
    M.Pole_Pairs[M.N_Pairs][0] = std::min(a, b);
    M.Pole_Pairs[M.N_Pairs][1] = std::max(a, b);
    M.N_Pairs++;
}

static int pentagon_edge(int a, int b) {
    int lo = std::min(a, b), hi = std::max(a, b);
    for (int i = 0; i < M.N_Pairs; i++)
        if (M.Pole_Pairs[i][0] == lo && M.Pole_Pairs[i][1] == hi) return i;
    return -1;
}

static bool list_member(int value, const int *list, int n) {
    for (int i = 0; i < n; i++)
        if (list[i] == value) return true;
    return false;
}

// First slot of the pole's row holding the other pole or -1; -2 when none.
static int get_polygon_slot(int pole, int other) {
    // Rows fill from the front without gaps, so reaching a -1 proves that the other pole is not in
    // the row. The caller must look at the slot to tell a match from a free place.
    const int *row = M.Pole_Poles + 6 * pole;
    for (int k = 0; k < 6; k++)
        if (row[k] == other || row[k] == -1) return k;
    return -2;
}

// Slot of an edge's node pair holding the value; -2 when none.
static int get_edge_slot(int edge, int value) {
    // Asked for -1, this finds a side of the edge that has no triangle yet.
    for (int k = 0; k < 2; k++)
        if (M.Edge_Nodes[2 * edge + k] == value) return k;
    return -2;
}

// The edge joining two poles, made when new; -1 when a row is full.
static int make_edge(int a, int b) {
    int lo = std::min(a, b), hi = std::max(a, b);
    // Both rows are checked before either is written, so a refusal leaves no edge known to one of
    // its poles and unknown to the other.
    int sl = get_polygon_slot(lo, hi), sh = get_polygon_slot(hi, lo);
    if (sl < 0 || sh < 0) return -1;
    // Two triangles share an edge: the second one to ask arrives here and gets the number given to
    // the first.
    if (M.Pole_Poles[6 * lo + sl] != -1) return M.Pole_Edges[6 * lo + sl];
    if (M.Pole_Poles[6 * hi + sh] != -1 || M.N_Edges >= M.Max_Edges) return -1;
    int e = M.N_Edges++;
    M.Pole_Poles[6 * lo + sl] = hi;
    M.Pole_Edges[6 * lo + sl] = e;
    M.Pole_Poles[6 * hi + sh] = lo;
    M.Pole_Edges[6 * hi + sh] = e;
    M.Edge_Poles[2 * e] = lo;
    M.Edge_Poles[2 * e + 1] = hi;
    M.Edge_Nodes[2 * e] = -1;
    M.Edge_Nodes[2 * e + 1] = -1;
    return e;
}

// Whether the triangle (a, b, c) turns anticlockwise seen from outside.
static bool wound_outward(qov_point a, qov_point b, qov_point c) {
    // The sides are reduced to unit length because just the sign of the product matters, which
    // keeps the test independent of the mesh's spacing. Three points in line give false.
    qov_vector n = cross_product(v_unit(v_ptpt(a, b)), v_unit(v_ptpt(a, c)));
    return dot_product(n, v_pt(a)) > 0.0;
}

static int make_triangle(int a, int b, int c) {
    // A braced list is evaluated left to right, so new edges are numbered in the order a-b, a-c,
    // b-c.
    int e[3] = {make_edge(a, b), make_edge(a, c), make_edge(b, c)};
    int s[3];
    for (int k = 0; k < 3; k++) {
        if (e[k] < 0) return -1;
        // An edge has room for two nodes. A third triangle on the same edge finds no free side and
        // is refused before a node is made.
        s[k] = get_edge_slot(e[k], -1);
        if (s[k] < 0) return -1;
    }
    if (M.N_Nodes >= M.Max_Nodes) return -1;
    int node = M.N_Nodes++;
    for (int k = 0; k < 3; k++) M.Edge_Nodes[2 * e[k] + s[k]] = node;
    int *np = M.Node_Poles + 3 * node;
    np[0] = a;
    // Pole a stays first and the other two are swapped when needed, so callers may pass the
    // corners in either sense and the stored triple still runs anticlockwise.
    if (wound_outward(M.Poles[a], M.Poles[b], M.Poles[c])) {
        np[1] = b;
        np[2] = c;
    } else {
        np[1] = c;
        np[2] = b;
    }
    qov_point pa = M.Poles[a], pb = M.Poles[b], pc = M.Poles[c];
    const double third = 0.3333333333333333;
    qov_point centroid = pt_make((pa.x + pb.x + pc.x) * third, (pa.y + pb.y + pc.y) * third,
                                 (pa.z + pb.z + pc.z) * third);
    // The flat triangle's centroid lies inside the sphere, so it is pushed out along its ray to
    // the mesh radius.
    M.Nodes[node] = on_sphere(centroid, M.R_Sphere);
    return node;
}

// Orders the nodes around every pole into a closed ring, anticlockwise seen
// from outside, starting from the nodes beside the pole's first edge.
static void resolve_pole_nodes(void) {
    // The two nodes of an edge are the triangles on its two sides. Walking from one edge to
    // another that shares the current node therefore visits the triangles around the pole in turn.
    // This needs Pole_Edges and both node slots of the edges, so it runs after the last triangle
    // is made.
    for (int p = 0; p < M.N_Poles; p++) {
        int k = row_width(p);
        const int *edges = M.Pole_Edges + 6 * p;
        if (edges[0] < 0) continue;
        int ring[6];
        int n = 0;
        ring[n++] = M.Edge_Nodes[2 * edges[0]];
        ring[n++] = M.Edge_Nodes[2 * edges[0] + 1];
        int previous = ring[0], current = ring[1];
        while (n < k) {
            int next = -1;
            // The search starts at slot 1 because edge 0 supplied the first two nodes. Excluding
            // the previous node stops the walk from turning back.
            for (int s = 1; s < k && next < 0; s++) {
                if (edges[s] < 0) continue;
                int x = M.Edge_Nodes[2 * edges[s]], y = M.Edge_Nodes[2 * edges[s] + 1];
                if (x != previous && y == current)
                    next = x;
                else if (y != previous && x == current)
                    next = y;
            }
            if (next < 0) break;  // an open ring: leave the rest empty
            ring[n++] = next;
            previous = current;
            current = next;
        }
        int *row = M.Pole_Nodes + 6 * p;
        // The first three nodes are enough to tell the sense of the whole ring. A clockwise ring
        // is written backwards, so its row begins with the last node found.
        bool ok = n >= 3 && valid_node(ring[0]) && valid_node(ring[1]) && valid_node(ring[2]);
        if (ok && wound_outward(M.Nodes[ring[0]], M.Nodes[ring[1]], M.Nodes[ring[2]])) {
            for (int i = 0; i < n; i++) row[i] = ring[i];
        } else {
            for (int i = 0; i < n; i++) row[i] = ring[n - 1 - i];
        }
    }
}

static void make_icosahedron(double R) {
    // The step is 72 degrees, a fifth of a turn.
    const double A = M.Alpha, step = 1.2566370614359172;
    // Pole 0 is at the top, 1 to 5 form the upper ring, 6 is at the bottom and 7 to 11 form the
    // lower ring. Other functions rely on the first twelve numbers being these corners.
    make_pole(pt_pp(pp_make(R, 0.0, 0.0)));
    double phi = 0.0;
    for (int i = 1; i <= 5; i++) {
        int p = make_pole(pt_pp(pp_make(R, A, phi)));
        connect_pentagon_poles(0, p);
        phi += step;
    }
    make_pole(pt_pp(pp_make(R, QOV_PI, phi)));
    // The lower ring is shifted by 36 degrees, so each of its poles lies midway between two upper
    // ones: pole 7 at 36 degrees is between pole 1 at 0 and pole 2 at 72.
    phi = 0.6283185307179586;
    for (int i = 7; i <= 11; i++) {
        int p = make_pole(pt_pp(pp_make(R, QOV_PI - A, phi)));
        connect_pentagon_poles(6, p);
        phi += step;
    }
    const int U[5] = {1, 2, 3, 4, 5}, L[5] = {7, 8, 9, 10, 11};
    // Each round adds one upper, one lower and two slanting edges, 20 in all. With the ten already
    // joined to poles 0 and 6 this makes the 30 pairs the table holds.
    for (int i = 1; i <= 5; i++) {
        connect_pentagon_poles(U[i - 1], U[i % 5]);
        connect_pentagon_poles(L[i - 1], L[i % 5]);
        connect_pentagon_poles(U[i % 5], L[i - 1]);
        connect_pentagon_poles(U[i - 1], L[i - 1]);
    }
}

static void find_faces(void) {
    M.N_Triples = 0;
    // A face is three poles joined pairwise. Taking c above b, which is above a, finds each face
    // once: pair (0, 1) yields (0, 1, 2) and (0, 1, 5), and the pairs together yield 20.
    for (int i = 0; i < M.N_Pairs; i++) {
        int a = M.Pole_Pairs[i][0], b = M.Pole_Pairs[i][1];
        for (int c = b + 1; c < 12; c++) {
            int joins = 0;
            for (int j = 0; j < M.N_Pairs; j++) {
                int u = M.Pole_Pairs[j][0], v = M.Pole_Pairs[j][1];
                if ((u == c || v == c) && (u == a || v == a || u == b || v == b)) joins++;
            }
            // The pairs are distinct, so two joins can only be a-c and b-c.
            if (joins == 2 && M.N_Triples < 20) {
                M.Face_Poles[M.N_Triples][0] = a;
                M.Face_Poles[M.N_Triples][1] = b;
                M.Face_Poles[M.N_Triples][2] = c;
                M.N_Triples++;
            }
        }
    }
}

// Order -1: the twenty face centres become poles, and each icosahedron pole
// gets a fan of five triangles to its face centres.
static void fill_face_centres(double R) {
    for (int f = 0; f < M.N_Triples; f++) {
        int a = M.Face_Poles[f][0], b = M.Face_Poles[f][1], c = M.Face_Poles[f][2];
        qov_point pa = M.Poles[a], pb = M.Poles[b], pc = M.Poles[c];
        const double third = 0.3333333333333333;
        qov_point centroid = pt_make((pa.x + pb.x + pc.x) * third, (pa.y + pb.y + pc.y) * third,
                                     (pa.z + pb.z + pc.z) * third);
        int q = make_pole(on_sphere(centroid, R));
        // These edges must come before the fans. They give each corner a row holding nothing but
        // face centres, from which the fan takes its starting point, and they receive the first 60
        // edge numbers.
        make_edge(a, q);
        make_edge(b, q);
        make_edge(c, q);
    }
    for (int p = 0; p < 12; p++) {
        int f0 = M.Pole_Poles[6 * p];
        if (!valid_pole(f0)) continue;
        qov_vector axis = v_unit(v_pt(M.Poles[p]));
        int previous = f0;
        for (int k = 1; k <= 4; k++) {
            // The five centres around a corner are 72 degrees apart. The turned point differs from
            // a real centre by rounding, so the nearest centre is looked up instead of compared
            // for equality.
            qov_point target = rotate_about(M.Poles[f0], axis, k * TWO_PI / 5.0);
            int found = 0;
            double best = d_ptpt(target, M.Poles[0]);
            for (int q = 12; q < M.N_Poles; q++) {
                double d = d_ptpt(target, M.Poles[q]);
                if (d < best) {
                    best = d;
                    found = q;
                }
            }
            make_triangle(p, previous, found);
            previous = found;
        }
        // The fifth triangle closes the fan back to its start. Twelve fans of five give the 60
        // nodes that allocate_tables provides for.
        make_triangle(p, previous, f0);
    }
}

// Order n >= 1: n poles along each icosahedral edge, then each face filled
// row by row from its lowest corner.
static void fill_faces(int n) {
    // All edge poles are made before any face, n per pair in pair order, which is what lets EP
    // compute their numbers. For n = 2 they lie at one and two thirds of the edge, and pair 3 owns
    // poles 18 and 19.
    for (int i = 0; i < M.N_Pairs; i++) {
        qov_point pa = M.Poles[M.Pole_Pairs[i][0]], pb = M.Poles[M.Pole_Pairs[i][1]];
        for (int k = 0; k < n; k++) make_pole(rotate_towards(pa, pb, M.P_Beta + M.H_Beta + 2.0 * k * M.H_Beta));
    }
    // EP(pair of x and y, k): the k-th edge pole counted from the lower pole.
    auto EP = [n](int x, int y, int k) { return 12 + pentagon_edge(x, y) * n + k; };
    // A row r holds r + 1 poles, so the longest kept here, row n, fits with one place to spare.
    int *prev = static_cast<int *>(qov_vm_get((n + 2) * static_cast<int>(sizeof(int))));
    int *cur = static_cast<int *>(qov_vm_get((n + 2) * static_cast<int>(sizeof(int))));
    if (!prev || !cur) {
        free_block(prev);
        free_block(cur);
        return;
    }
    for (int f = 0; f < M.N_Triples; f++) {
        int a = M.Face_Poles[f][0], b = M.Face_Poles[f][1], c = M.Face_Poles[f][2];
        M.Face_Range[f][0] = M.N_Poles + 1;
        int np = 0;
        prev[np++] = EP(a, b, 0);
        prev[np++] = EP(a, c, 0);
        make_triangle(a, prev[0], prev[1]);
        // Row r runs from the edge a-b to the edge a-c and has r - 1 new poles between them. Row
        // 3, for example, places two, at one and two thirds of the angle across.
        for (int r = 2; r <= n; r++) {
            int Lp = EP(a, b, r - 1), Rp = EP(a, c, r - 1);
            double angle = a_vv(v_pt(M.Poles[Lp]), v_pt(M.Poles[Rp]));
            int nc = 0, left = Lp;
            cur[nc++] = Lp;
            for (int j = 1; j <= r - 1; j++) {
                int q = make_pole(rotate_towards(M.Poles[Lp], M.Poles[Rp], angle * j / r));
                // Each new pole closes one triangle pointing at the row above and one hanging from
                // it. With the closing triangle after the loop, row r adds 2r - 1 triangles.
                make_triangle(left, q, prev[j - 1]);
                make_triangle(q, prev[j - 1], prev[j]);
                left = q;
                cur[nc++] = q;
            }
            cur[nc++] = Rp;
            make_triangle(left, Rp, prev[r - 1]);
            std::swap(prev, cur);
        }
        // The last row is the edge b-c itself, whose poles already exist, so no pole is made here.
        // It adds 2n + 1 triangles, bringing the face to (n + 1) squared.
        int left = b;
        for (int k = 0; k < n; k++) {
            int q = EP(b, c, k);
            make_triangle(left, q, prev[k]);
            make_triangle(q, prev[k], prev[k + 1]);
            left = q;
        }
        make_triangle(left, c, prev[n]);
        M.Face_Range[f][1] = M.N_Poles;
    }
    // The swaps exchange the two pointers but lose neither, so both blocks are released whichever
    // row each holds.
    qov_vm_free(prev);
    qov_vm_free(cur);
}

// Spacing constants of the order and the radius they give an edge length.
static double set_spacing(int order, double edge_length, double radius) {
    // Besides returning the radius, this sets the angles fill_faces and face_seed use, so it must
    // run before them.
    const double A = M.Alpha;
    const double c5 = std::cos(QOV_PI / 5.0), s5 = std::sin(QOV_PI / 5.0), c6 = std::cos(QOV_PI / 6.0);
    double from_edge;
    // Here the edge is a chord across Alpha: an edge length of 1 gives a radius of about 0.951.
    if (order == 0) {
        M.P_Beta = std::atan(c5 * (std::tan(A / 2.0) / c5));
        M.H_Beta = 0.0;
        from_edge = edge_length / (2.0 * std::sin(A / 2.0));
    } else if (order < 0) {
        double t = std::sin(A / 2.0) / (s5 + std::cos(A / 2.0));
        M.P_Beta = std::atan(t * c5);
        M.H_Beta = std::atan(2.0 * s5 * t * c6);
        from_edge = edge_length / (std::sin(M.P_Beta) + std::sin(M.H_Beta));
    } else if (order == 1) {
        double t = std::sin(A / 2.0) / (c5 * std::cos(A / 2.0) + 2.0 * s5 * c6);
        M.P_Beta = std::atan(c5 * t);
        M.H_Beta = std::atan(2.0 * c6 * s5 * t);
        from_edge = edge_length / (std::sin(M.P_Beta) + std::sin(M.H_Beta));
    } else {
        // An edge is split into order + 1 equal arcs of 2 * H_Beta. For order 2 an arc is about
        // 21.1 degrees and H_Beta about 10.6.
        M.P_Beta = M.H_Beta = A / (order + 1) / 2.0;
        from_edge = edge_length / (2.0 * std::sin(M.H_Beta));
    }
    // A positive edge length takes precedence over the radius; with neither positive the sphere
    // has radius 1.
    if (edge_length > 0.0) return from_edge;
    if (radius > 0.0) return radius;
    return 1.0;
}

static bool allocate_tables(int order) {
    if (order == 0) {
        M.Max_Poles = 12;
        M.Max_Nodes = 20;
    } else if (order < 0) {
        M.Max_Poles = 32;
        M.Max_Nodes = 60;
    } else {
        // These are exact totals, not estimates: order 2 has 12 corners, 60 edge poles and 20
        // inner poles, which is 10 * 9 + 2 = 92, and 180 nodes.
        M.Max_Poles = 10 * (order + 1) * (order + 1) + 2;
        M.Max_Nodes = 20 * (order + 1) * (order + 1);
    }
    // Euler's relation for a closed surface gives the edges from the other two counts: 180 + 92 -
    // 2 = 270 for order 2.
    M.Max_Edges = M.Max_Nodes + M.Max_Poles - 2;
    const int ip = static_cast<int>(sizeof(int)), qp = static_cast<int>(sizeof(qov_point));
    M.Poles = static_cast<qov_point *>(qov_vm_get(M.Max_Poles * qp));
    M.Nodes = static_cast<qov_point *>(qov_vm_get(M.Max_Nodes * qp));
    M.Pole_Poles = static_cast<int *>(qov_vm_get(M.Max_Poles * 6 * ip));
    M.Pole_Nodes = static_cast<int *>(qov_vm_get(M.Max_Poles * 6 * ip));
    M.Pole_Edges = static_cast<int *>(qov_vm_get(M.Max_Poles * 6 * ip));
    M.Node_Poles = static_cast<int *>(qov_vm_get(M.Max_Nodes * 3 * ip));
    M.Edge_Poles = static_cast<int *>(qov_vm_get(M.Max_Edges * 2 * ip));
    M.Edge_Nodes = static_cast<int *>(qov_vm_get(M.Max_Edges * 2 * ip));
    // On false some blocks may have been obtained. The caller closes the mesh, which releases
    // those and skips the null ones.
    return M.Poles && M.Nodes && M.Pole_Poles && M.Pole_Nodes && M.Pole_Edges && M.Node_Poles && M.Edge_Poles &&
           M.Edge_Nodes;
}

static void free_band_index(void) {
    free_block(M.Band_Theta);
    free_block(M.Band_Size);
    free_block(M.Band_Total);
    free_block(M.Grid_Index);
    M.Band_Theta = nullptr;
    M.Band_Size = M.Band_Total = M.Grid_Index = nullptr;
    // Zero cells sends qov_nearest_pole back to the walk and lets qov_enable_grid build a new
    // index.
    M.N_Bands = M.N_Cells = 0;
}

// ---- Opening and closing -----------------------------------------------------------

void qov_close_mesh(void) {
    // The index holds pole numbers of this mesh, so it must go with it. The ring walker's buffers
    // are separate and are released by qov_pole_ring_end.
    free_band_index();
    qov_point **pts[2] = {&M.Poles, &M.Nodes};
    for (qov_point **p : pts) {
        free_block(*p);
        *p = nullptr;
    }
    int **tabs[6] = {&M.Pole_Poles, &M.Pole_Nodes, &M.Pole_Edges, &M.Node_Poles, &M.Edge_Poles, &M.Edge_Nodes};
    for (int **t : tabs) {
        free_block(*t);
        *t = nullptr;
    }
    M.N_Poles = M.N_Nodes = M.N_Edges = 0;
    M.Max_Poles = M.Max_Nodes = M.Max_Edges = 0;
    M.N_Triples = M.N_Pairs = 0;
    // Without this reset, opening the same order again would return early with empty tables.
    M.Order = -9;
}

void qov_open_mesh(int order, double edge_length, double radius) {
    if (order < 0) order = -1;
    if (order > QOV_MESH_MAX_ORDER) {
        qov_wrn("Mesh order %d is above the highest order %d; using %d.\n", order, QOV_MESH_MAX_ORDER,
                QOV_MESH_MAX_ORDER);
        order = QOV_MESH_MAX_ORDER;
    }
    // An open mesh of the same order is kept as it is, along with its rotation and band index, and
    // the size arguments are ignored. qov_set_radius resizes an open mesh.
    if (order == M.Order) return;
    qov_close_mesh();
    M.Order = order;
    M.output_rotation = 0;
    // The argument is 1 / sqrt(5), the cosine of the angle between neighbouring icosahedron
    // corners, about 63.4 degrees.
    M.Alpha = std::acos(0.4472135954999579);
    double R = set_spacing(order, edge_length, radius);
    M.R_Sphere = R;
    M.R_Sphere2 = R * R;
    if (!allocate_tables(order)) {
        qov_close_mesh();
        return;
    }
    // The steps build on each other: corners give the pairs, pairs give the faces, faces are
    // filled with poles and triangles, and the node rings are sorted last from the finished edges.
    make_icosahedron(R);
    find_faces();
    if (order == 0) {
        for (int f = 0; f < M.N_Triples; f++) make_triangle(M.Face_Poles[f][0], M.Face_Poles[f][1], M.Face_Poles[f][2]);
    } else if (order < 0) {
        fill_face_centres(R);
    } else {
        fill_faces(order);
    }
    resolve_pole_nodes();
    // Edge numbers per pole serve make_edge and resolve_pole_nodes and nothing after them.
    // Face_Poles stays because face_seed still searches it.
    qov_vm_free(M.Pole_Edges);
    M.Pole_Edges = nullptr;
    M.N_Pairs = 0;
}

// ---- Queries ---------------------------------------------------------------------------

int qov_order(void) { return M.Order; }
int qov_npoles(void) { return M.N_Poles; }
int qov_nnodes(void) { return M.N_Nodes; }
int qov_nedges(void) { return M.N_Edges; }

// A number out of range gives the origin, which is on no sphere of positive radius and can be told
// from a real pole.
qov_point qov_pole(int pole) {
    if (!valid_pole(pole)) return M.O;
    return M.output_rotation ? pt_tfpt(M.t_rotation, M.Poles[pole]) : M.Poles[pole];
}

qov_point qov_node(int node) {
    if (!valid_node(node)) return M.O;
    return M.output_rotation ? pt_tfpt(M.t_rotation, M.Nodes[node]) : M.Nodes[node];
}

// Neighbours come in the order their edges were made, not in order around the pole. The caller's
// array receives five or six entries at most, and the rest is left untouched.
int qov_pole_poles(int pole, int out[6]) {
    if (!valid_pole(pole)) return 0;
    const int *row = M.Pole_Poles + 6 * pole;
    int n = 0;
    for (int k = 0; k < row_width(pole); k++)
        if (row[k] >= 0) out[n++] = row[k];
    return n;
}

void qov_pole_nodes(int pole, int out[6]) {
    for (int k = 0; k < 6; k++) out[k] = valid_pole(pole) ? M.Pole_Nodes[6 * pole + k] : -1;
}

void qov_node_poles(int node, int *a, int *b, int *c) {
    bool ok = valid_node(node);
    *a = ok ? M.Node_Poles[3 * node] : -1;
    *b = ok ? M.Node_Poles[3 * node + 1] : -1;
    *c = ok ? M.Node_Poles[3 * node + 2] : -1;
}

void qov_edge_poles(int edge, int *a, int *b) {
    bool ok = edge >= 0 && edge < M.N_Edges;
    *a = ok ? M.Edge_Poles[2 * edge] : -1;
    *b = ok ? M.Edge_Poles[2 * edge + 1] : -1;
}

void qov_edge_nodes(int edge, int *a, int *b) {
    bool ok = edge >= 0 && edge < M.N_Edges;
    *a = ok ? M.Edge_Nodes[2 * edge] : -1;
    *b = ok ? M.Edge_Nodes[2 * edge + 1] : -1;
}

int qov_node_nodes(int node, int out[3]) {
    if (!valid_node(node)) return 0;
    const int *np = M.Node_Poles + 3 * node;
    int n = 0;
    // The poles p and q are the ends of one side of the triangle. Just two nodes lie in both their
    // rings, this one and the one across that side, so three sides give three neighbours.
    for (int k = 0; k < 3; k++) {
        int p = np[k], q = np[(k + 1) % 3];
        const int *ring = M.Pole_Nodes + 6 * p;
        for (int i = 0; i < row_width(p); i++) {
            int m = ring[i];
            if (m < 0 || m == node) continue;
            if (list_member(m, M.Pole_Nodes + 6 * q, row_width(q)) && n < 3) out[n++] = m;
        }
    }
    return n;
}

double qov_pole_area(int pole) {
    if (!valid_pole(pole)) return 0.0;
    int k = row_width(pole);
    const int *ring = M.Pole_Nodes + 6 * pole;
    double area = 0.0;
    // The cell is summed as a fan of flat triangles from the pole to successive ring nodes, so it
    // is slightly less than the area on the sphere. The remainder joins the last node to the
    // first.
    for (int i = 0; i < k; i++) {
        int a = ring[i], b = ring[(i + 1) % k];
        if (valid_node(a) && valid_node(b)) area += triangle_area(M.Nodes[a], M.Nodes[b], M.Poles[pole]);
    }
    return area;
}

double qov_node_area(int node) {
    if (!valid_node(node)) return 0.0;
    const int *np = M.Node_Poles + 3 * node;
    return triangle_area(M.Poles[np[0]], M.Poles[np[1]], M.Poles[np[2]]);
}

// Both results are averages over the edges, in radians: the angle between the two poles, and
// between the two nodes, of an edge. With no mesh open both are 0.
void qov_mesh_angles(double *pole_angle, double *node_angle) {
    double sp = 0.0, sn = 0.0;
    for (int e = 0; e < M.N_Edges; e++) {
        int a = M.Edge_Poles[2 * e], b = M.Edge_Poles[2 * e + 1];
        int c = M.Edge_Nodes[2 * e], d = M.Edge_Nodes[2 * e + 1];
        sp += a_vv(v_pt(M.Poles[a]), v_pt(M.Poles[b]));
        if (valid_node(c) && valid_node(d)) sn += a_vv(v_pt(M.Nodes[c]), v_pt(M.Nodes[d]));
    }
    *pole_angle = M.N_Edges > 0 ? sp / M.N_Edges : 0.0;
    *node_angle = M.N_Edges > 0 ? sn / M.N_Edges : 0.0;
}

// ---- Further operations -------------------------------------------------------------------

void qov_set_radius(double radius) {
    // The negated test also turns away a radius that is not a number.
    if (!(radius > 0.0)) {
        qov_wrn("Mesh radius %g is not positive; radius left at %g.\n", radius, M.R_Sphere);
        return;
    }
    // Points move along their rays, so directions do not change and an existing band index stays
    // valid.
    for (int i = 0; i < M.N_Poles; i++) M.Poles[i] = on_sphere(M.Poles[i], radius);
    for (int i = 0; i < M.N_Nodes; i++) M.Nodes[i] = on_sphere(M.Nodes[i], radius);
    M.R_Sphere = radius;
    M.R_Sphere2 = radius * radius;
}

void qov_set_rotation(double alpha, double beta, double gamma) {
    M.output_rotation = 1;
    M.t_rotation = tf_euler(alpha, beta, gamma);
}

void qov_clear_rotation(void) { M.output_rotation = 0; }

// This works from the order alone, with no mesh open. For order 2 it gives 10 * 2 * 4 + 12 = 92,
// the same as the number of poles.
int qov_nfaces(int order) { return order < 0 ? 12 : 10 * order * (order + 2) + 12; }

int qov_pole_poles_old(int pole, int out[6]) {
    if (!valid_pole(pole)) return 0;
    int n = 0;
    const int *ring = M.Pole_Nodes + 6 * pole;
    // This reaches the neighbours through the nodes around the pole, so they follow the node ring.
    // A neighbour is a corner of two of those triangles, hence the duplicate test.
    for (int i = 0; i < 6; i++) {
        if (!valid_node(ring[i])) continue;
        for (int k = 0; k < 3; k++) {
            int q = M.Node_Poles[3 * ring[i] + k];
            if (q != pole && !list_member(q, out, n) && n < 6) out[n++] = q;
        }
    }
    return n;
}

// ---- Ring walker ---------------------------------------------------------------------------

void qov_pole_ring_end(void) {
    for (int i = 0; i < 3; i++) {
        free_block(ring_buf[i]);
        ring_buf[i] = nullptr;
        ring_len[i] = 0;
    }
}

void qov_pole_ring_start(int pole) {
    // An earlier walk is dropped, so one walk can be active at a time.
    qov_pole_ring_end();
    for (int i = 0; i < 3; i++) {
        ring_buf[i] = static_cast<int *>(qov_vm_get(Max_Pole_Ring_Length * static_cast<int>(sizeof(int))));
        if (!ring_buf[i]) {
            qov_pole_ring_end();
            return;
        }
    }
    // The start pole is the current ring and the previous ring is empty. An invalid pole leaves
    // both empty, and the walk then yields rings of length 0.
    if (valid_pole(pole)) ring_buf[1][ring_len[1]++] = pole;
}

int *qov_pole_ring_next(int *length) {
    *length = 0;
    // Null means that no walk or no mesh is set up. A walk that has run out of poles returns a
    // pointer with a length of 0 instead.
    if (!ring_buf[0] || !M.Pole_Nodes) return nullptr;
    int *next = ring_buf[2];
    int nn = 0;
    for (int i = 0; i < ring_len[1]; i++) {
        int p = ring_buf[1][i];
        const int *ring = M.Pole_Nodes + 6 * p;
        for (int s = 0; s < 6; s++) {
            if (!valid_node(ring[s])) continue;
            for (int k = 0; k < 3; k++) {
                int q = M.Node_Poles[3 * ring[s] + k];
                // Neighbours of a ring lie in the ring before it, in itself or in the next one.
                // Comparing with those three is enough to keep poles from appearing twice.
                if (list_member(q, ring_buf[0], ring_len[0]) || list_member(q, ring_buf[1], ring_len[1]) ||
                    list_member(q, next, nn))
                    continue;
                if (nn >= Max_Pole_Ring_Length) {
                    qov_msg("Warning: Increase MAX_POLE_RING_LENGTH.\n");
                    continue;
                }
                next[nn++] = q;
            }
        }
    }
    // The buffers change roles instead of being copied. The returned array belongs to the walker:
    // the third call after this one writes over it, and a new start or an end frees it.
    int *old = ring_buf[0];
    ring_buf[0] = ring_buf[1];
    ring_len[0] = ring_len[1];
    ring_buf[1] = next;
    ring_len[1] = nn;
    ring_buf[2] = old;
    ring_len[2] = 0;
    *length = nn;
    return next;
}

// ---- Nearest pole ---------------------------------------------------------------------------

// A starting pole inside the icosahedral face (a, b, c) for a direction X at
// the given angle from pole a, from the row and column the angles fall in.
static int face_seed(int a, int b, int c, qov_point X, double angle) {
    int f = -1;
    for (int i = 0; i < M.N_Triples; i++)
        if (M.Face_Poles[i][0] == a && M.Face_Poles[i][1] == b && M.Face_Poles[i][2] == c) f = i;
    if (f < 0) return a;
    int n = M.Order;
    // H_Beta is half a step, so adding it rounds to the nearest row. At order 30 a step is about
    // 2.05 degrees, and an angle of 20 degrees gives row 10.
    int i = static_cast<int>((M.H_Beta + angle) / M.Alpha * (n + 1));
    if (i < 2) return a;
    qov_point Y = rotate_towards(M.Poles[a], M.Poles[b], 2.0 * i * M.H_Beta);
    int j = static_cast<int>((M.H_Beta + a_vv(v_pt(Y), v_pt(X))) / M.Alpha * (n + 1));
    // Beyond the last inner row the direction is near the edge b-c, where either end is a good
    // enough start.
    if (n <= i - 1) {
        if (j < 2) return b;
        if (n <= j) return c;
    }
    // Row i has i - 1 inner poles, so r is the length of the row and r * (r - 1) / 2 counts those
    // in the rows above: 36 for row 10. Row and column are clamped because rounding can carry them
    // past the face. The result need not be the nearest pole, since the climb follows.
    int r = std::min(std::max(i - 1, 1), n - 1);
    int idx = M.Face_Range[f][0] + r * (r - 1) / 2 + std::min(r - 1, std::max(j, 0));
    if (idx < M.Face_Range[f][1] && valid_pole(idx)) return idx;
    return c;
}

// The last step of every nearest-pole answer, from whatever start: move to a neighbouring pole while
// one lies nearer, or as near with a lower index.  The order is strict, so the climb ends, and where
// it ends does not depend on where it started, so the band index and the walk give the same poles.
static int climb_to_nearest(const qov_point &X, int best) {
    if (M.N_Poles <= 12 && best >= 0) {
        for (int p = 0; p < M.N_Poles; p++) {
            // The poles share one radius, so a larger dot product means a smaller angle and no arc
            // cosine is needed.
            double v = dotp(X, M.Poles[p]), b = dotp(X, M.Poles[best]);
            if (v > b || (v == b && p < best)) best = p;
        }
        return best;
    }
    double best_value = dotp(X, M.Poles[best]);
    bool changed = true;
    while (changed) {
        changed = false;
        int row[6];
        int k = qov_pole_poles(best, row);
        // The row stays that of the pole the pass began with, even when best moves during the
        // pass. The next pass then loads the neighbours of the new best pole, and the loop ends
        // after a pass without a move.
        for (int i = 0; i < k; i++) {
            double v = dotp(X, M.Poles[row[i]]);
            if (v > best_value || (v == best_value && row[i] < best)) {
                best = row[i];
                best_value = v;
                changed = true;
            }
        }
    }
    return best;
}

static int nearest_pole_walk(double theta, double phi) {
    qov_point X = pt_pp(pp_make(M.R_Sphere, theta, phi));
    // The three nearest corners are within 64 degrees of any direction, so their products are
    // positive and exceed -2 at any radius.
    double top[3] = {-2.0, -2.0, -2.0};
    int rank[3] = {0, 0, 0};
    for (int p = 0; p < 12; p++) {
        double d = dotp(X, M.Poles[p]);
        if (d > top[0]) {
            top[2] = top[1], rank[2] = rank[1];
            top[1] = top[0], rank[1] = rank[0];
            top[0] = d, rank[0] = p;
        } else if (d > top[1]) {
            top[2] = top[1], rank[2] = rank[1];
            top[1] = d, rank[1] = p;
        } else if (d > top[2]) {
            top[2] = d, rank[2] = p;
        }
    }
    int best = rank[0];
    double best_value = top[0];
    // From order 30 an icosahedral edge has more than 30 steps, so a start inside the face spares
    // the climb a long way. Below that the nearest corner is used.
    if (M.Order > 29) {
        int f[3] = {rank[0], rank[1], rank[2]};
        // Face_Poles lists corners in ascending order, so the three must be sorted to match a
        // face.
        std::sort(f, f + 3);
        // Dividing by the squared radius gives the cosine. The clamp on the next line keeps
        // rounding from pushing it outside the range of acos.
        double c = dotp(X, M.Poles[f[0]]) / M.R_Sphere2;
        int s = face_seed(f[0], f[1], f[2], X, std::acos(std::max(-1.0, std::min(1.0, c))));
        double v = dotp(X, M.Poles[s]);
        if (v > best_value) {
            best = s;
            best_value = v;
        }
    }
    return climb_to_nearest(X, best);
}

int qov_nearest_pole(double theta, double phi) {
    if (M.N_Poles < 1) return -1;
    if (!std::isfinite(theta) || !std::isfinite(phi)) return 0;  // no direction at all
    if (M.N_Cells > 0) {
        int s = M.Grid_Index[qov_grid_cell(theta, phi)];
        // A cell the index left empty has no starting pole: walk instead.
        if (s >= 0) return climb_to_nearest(pt_pp(pp_make(M.R_Sphere, theta, phi)), s);
    }
    return nearest_pole_walk(theta, phi);
}

// ---- Band index ----------------------------------------------------------------------------

int qov_grid_cell(double theta, double phi) {
    if (M.N_Bands < 2) return -1;
    // Written as a negation so that a theta that is not a number also lands in cell 0.
    if (!(theta > M.Band_Theta[0])) return 0;
    const double *first = M.Band_Theta + 1, *last = M.Band_Theta + M.N_Bands;
    // This finds the first band whose limit is not below theta, so a theta exactly on a limit
    // belongs to the band that ends there.
    int band = static_cast<int>(std::lower_bound(first, last, theta) - M.Band_Theta);
    // The last band is a single cell around the bottom, and angles past pi fall into it too.
    if (band >= M.N_Bands - 1) return M.N_Cells - 1;
    if (!(phi >= 0.0 && phi < TWO_PI)) phi = std::isfinite(phi) ? mod_angle(phi, TWO_PI) : 0.0;
    int size = M.Band_Size[band];
    // The small subtraction puts a phi on a border into the lower cell: with 8 cells, pi / 2 gives
    // just under 2 and so cell 1. At phi = 0 it gives -1, which the clamp brings back to 0.
    int k = static_cast<int>(std::floor(size * phi / TWO_PI - 1e-12));
    k = std::max(0, std::min(size - 1, k));
    return M.Band_Total[band - 1] + k;
}

void qov_grid_region(int cell, double *theta_low, double *theta_high, double *phi_low, double *phi_high) {
    // With no index the outputs are left untouched, so callers need to set them beforehand.
    if (M.N_Bands < 2) return;
    if (cell <= 0) {
        *theta_low = 0.0, *theta_high = M.Band_Theta[0], *phi_low = 0.0, *phi_high = TWO_PI;
        return;
    }
    if (cell >= M.N_Cells - 1) {
        *theta_low = M.Band_Theta[M.N_Bands - 2], *theta_high = QOV_PI, *phi_low = 0.0, *phi_high = TWO_PI;
        return;
    }
    // The band is the first whose running total exceeds the cell number. With totals starting 1,
    // 7, cell 3 is in band 1 and is its third cell.
    int i = 1;
    while (i < M.N_Bands - 1 && cell >= M.Band_Total[i]) i++;
    double w = TWO_PI / M.Band_Size[i];
    *theta_low = M.Band_Theta[i - 1];
    *theta_high = M.Band_Theta[i];
    *phi_low = w * (cell - M.Band_Total[i - 1]);
    *phi_high = *phi_low + w;
}

double qov_grid_theta(int band) {
    if (band < 0 || band >= M.N_Bands) return 0.0;
    return M.Band_Theta[band];
}

int qov_ncells(void) { return M.N_Cells; }
int qov_nbands(void) { return M.N_Bands; }

// The unit point at the middle of a cell's region.
static qov_point cell_centre(int cell) {
    double t0 = 0.0, t1 = 0.0, f0 = 0.0, f1 = 0.0;
    qov_grid_region(cell, &t0, &t1, &f0, &f1);
    return pt_pp(pp_make(1.0, 0.5 * (t0 + t1), 0.5 * (f0 + f1)));
}

// Band count of the index: half the number of bands, with the area per pole
// c and the polar angle theta0 of a cap of that area.
static int band_sizing(double *c, double *theta0) {
    // A cap of polar angle t has area 2 pi (1 - cos t), which the acos inverts. For 92 poles the
    // cap angle is about 0.209, giving a half count of 5 and ten bands.
    int N = M.N_Poles;
    if (N > 0) {
        *c = 4.0 * QOV_PI / (N < 4 ? 4 : N);
        *theta0 = std::acos(1.0 - *c / TWO_PI);
        return std::max(3, static_cast<int>(1.0 / *theta0 + 1.001));
    }
    *theta0 = std::asin(static_cast<double>(1.0f / 3.0f));
    *c = (1.0 - std::cos(*theta0)) * 4.0 * QOV_PI;
    return 3;
}

static void size_bands(void) {
    double c = 0.0, theta0 = 0.0;
    int half = band_sizing(&c, &theta0);
    M.N_Bands = 2 * half;
    M.Band_Theta[0] = theta0;
    // Band 0 is the cap at the top and counts as one cell.
    M.Band_Size[0] = M.Band_Total[0] = 1;
    // Extra narrow bands near the top appear once half reaches about 30. They are evenly spaced in
    // the sine up to 0.1, and the other bands evenly in angle to the equator.
    int k = std::max(1, static_cast<int>(0.1 * half) - 1);
    int m = std::max(1, half - k);
    double s0 = std::sin(theta0), T = theta0;
    if (k > 1) T = std::asin(0.1);
    for (int i = 1; i < half; i++) {
        double t;
        if (k > 1 && i < k)
            t = std::asin(s0 + i * (0.1 - s0) / (k - 1));
        else
            t = T + (i + 1 - k) * (QOV_PI / 2.0 - T) / m;
        M.Band_Theta[i] = std::min(t, QOV_PI / 2.0);
        // The band's area over the area per pole, plus one and truncated, gives at least one cell,
        // each smaller than a pole's share. For 92 poles band 1 comes to 5.77 + 1, so 6 cells.
        M.Band_Size[i] =
            static_cast<int>((std::cos(M.Band_Theta[i - 1]) - std::cos(M.Band_Theta[i])) * TWO_PI / c + 1.0);
        M.Band_Total[i] = M.Band_Total[i - 1] + M.Band_Size[i];
    }
    // The lower half mirrors the upper one, with limits measured back from pi, so the last band is
    // again a one-cell cap.
    for (int j = 0; j < half; j++) {
        int b = half + j;
        M.Band_Theta[b] = j < half - 1 ? QOV_PI - M.Band_Theta[half - 2 - j] : QOV_PI;
        M.Band_Size[b] = M.Band_Size[half - 1 - j];
        M.Band_Total[b] = M.Band_Total[b - 1] + M.Band_Size[b];
    }
    M.N_Cells = M.Band_Total[M.N_Bands - 1];
}

static void place_poles(void) {
    for (int c = 0; c < M.N_Cells; c++) M.Grid_Index[c] = -1;
    for (int p = 0; p < M.N_Poles; p++) {
        qov_polar_point pp = pp_pt(M.Poles[p]);
        int cell = qov_grid_cell(pp.theta, pp.phi);
        int q = M.Grid_Index[cell];
        if (q < 0) {
            M.Grid_Index[cell] = p;
            continue;
        }
        // When several poles share a cell, the one nearest its centre is kept and a tie keeps the
        // lower number. Both are scaled to radius 1 because the centre lies on the unit sphere.
        qov_point centre = cell_centre(cell);
        qov_point up = on_sphere(M.Poles[p], 1.0), uq = on_sphere(M.Poles[q], 1.0);
        if (d_ptpt(up, centre) < d_ptpt(uq, centre)) M.Grid_Index[cell] = p;
    }
}

static double wrap_theta(double t) {
    if (t < 0.0) return t + QOV_PI;
    if (t >= QOV_PI) return t - QOV_PI;
    return t;
}

// Empty cells take the pole of a neighbouring cell, probed just outside
// their four corners; up to three passes.
static void fill_empty_cells(void) {
    bool empty = false;
    for (int pass = 0; pass < 3; pass++) {
        empty = false;
        // Cells are filled in place, so one filled earlier in a pass can serve as a source for
        // later ones. Cells still empty after the third pass keep -1, and qov_nearest_pole walks
        // for them.
        for (int cell = 0; cell < M.N_Cells; cell++) {
            if (M.Grid_Index[cell] >= 0) continue;
            double t0 = 0.0, t1 = 0.0, f0 = 0.0, f1 = 0.0;
            qov_grid_region(cell, &t0, &t1, &f0, &f1);
            double dt = (t1 - t0) / 3.0, df = (f1 - f0) / 3.0;
            const double probe[4][2] = {
                {t0 - dt, f0 - df}, {t0 - dt, f1 + df}, {t1 + dt, f1 + df}, {t1 + dt, f0 - df}};
            qov_point centre = cell_centre(cell);
            int best = -1;
            double best_d = 0.0;
            for (const auto &pr : probe) {
                int q = M.Grid_Index[qov_grid_cell(wrap_theta(pr[0]), mod_angle(pr[1], TWO_PI))];
                if (q < 0) continue;
                double d = d_ptpt(on_sphere(M.Poles[q], 1.0), centre);
                if (best < 0 || d < best_d) {
                    best = q;
                    best_d = d;
                }
            }
            if (best >= 0)
                M.Grid_Index[cell] = best;
            else
                empty = true;
        }
        if (!empty) break;
    }
    if (empty) qov_wrn("Warning: did not map all grid cells to mesh.\n");
}

void qov_enable_grid(void) {
    // Without a mesh, or with an index already built, nothing is done.
    if (M.Order < -1 || M.N_Cells > 0) return;
    double c = 0.0, theta0 = 0.0;
    // size_bands computes the same count from the unchanged number of poles, so these arrays have
    // the length it writes.
    const int nb = 2 * band_sizing(&c, &theta0);
    const int ib = static_cast<int>(sizeof(int));
    M.Band_Theta = static_cast<double *>(qov_vm_get(nb * static_cast<int>(sizeof(double))));
    M.Band_Size = static_cast<int *>(qov_vm_get(nb * ib));
    M.Band_Total = static_cast<int *>(qov_vm_get(nb * ib));
    if (!M.Band_Theta || !M.Band_Size || !M.Band_Total) {
        free_band_index();
        return;
    }
    size_bands();
    // The cell count is known only after size_bands. If this fails, clearing the index sets the
    // count back to 0, so lookups do not read a null table.
    M.Grid_Index = static_cast<int *>(qov_vm_get(M.N_Cells * ib));
    if (!M.Grid_Index) {
        free_band_index();
        return;
    }
    // Poles are placed before gaps are filled, since empty cells borrow from cells that already
    // have one.
    place_poles();
    fill_empty_cells();
}
