// Fixed point sets on the unit sphere: three solids as program tables and
// eighteen sets frozen once at start-up from the sphere meshes of orders 0,
// -1 and 1 to 7 (their poles and nodes with neighbour rows, areas, typical
// angles and the rows that tie each set to its dual). Also the rotational
// sample sets of a run and the cached faces and edges used for drawing.
// The frozen tables live for the whole run and belong to this module.
#include "surfaces/qov_platonic.h"

#include "geometry/qov_transform.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_mesh.h"

#include <algorithm>
#include <cmath>

// Answers lookups by point count from two sources: constant tables for 4, 6 and 8 points, and the
// nine entries of Sets for the larger counts. setup_platonic has to succeed before the second kind
// works; it opens each sphere mesh in turn, copies it and sets frozen, and until then find_set
// returns null. The sample and vertex builders turn the angle tables into new arrays for the
// caller. The drawing calls map a set number to a point count and keep corners, scaled by
// platonic_radius, in caches owned here. The state is static and unlocked, so calls that change it
// must not overlap.
static const double QOV_PI = 3.14159265358979323846;

// ---- The solids -----------------------------------------------------------------

static const double T_SOLID = 0.9553166181245093;  // acos(1 / sqrt 3)
static const float PI_F = static_cast<float>(QOV_PI);
// T_F is the polar angle of a cube corner above the equator, U_F its mirror image below; paired
// with the odd multiples of pi/4 they give the directions (±1, ±1, ±1) / sqrt 3.
static const float T_F = static_cast<float>(T_SOLID), U_F = static_cast<float>(QOV_PI - T_SOLID);
static const float Q1 = static_cast<float>(QOV_PI / 4.0), Q3 = static_cast<float>(3.0 * QOV_PI / 4.0),
                   Q5 = static_cast<float>(5.0 * QOV_PI / 4.0), Q7 = static_cast<float>(7.0 * QOV_PI / 4.0);
static const float H1 = static_cast<float>(QOV_PI / 2.0), H3 = static_cast<float>(3.0 * QOV_PI / 2.0);

// Alternate corners of the cube: (-,-,+), (+,+,+), (-,+,-), (+,-,-). The face, neighbour and edge
// tables index this order, so moving a vertex means renumbering all three.
static const float Tetrahedron_Vertex[8] = {T_F, Q5, T_F, Q1, U_F, Q3, U_F, Q7};
static const int Tetrahedron_Faces[12] = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
// Every vertex of a tetrahedron neighbours the other three.
static const int Tetrahedron_Neighbours[12] = {1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};
static const int Tetrahedron_Edges[12] = {0, 1, 0, 2, 0, 3, 1, 2, 1, 3, 2, 3};

// The order is +x, +y, +z, -z, -y, -x, so opposite vertices have indices that add up to 5. A
// neighbour row therefore omits the vertex itself and 5 minus its index: row 0 lacks 0 and 5.
static const float Octahedron_Vertex[12] = {H1, 0.0f, H1, H1, 0.0f, 0.0f, PI_F, 0.0f, H1, H3, H1, PI_F};
static const int Octahedron_Neighbours[24] = {1, 2, 3, 4, 0, 2, 3, 5, 0, 1, 4, 5, 0, 1, 4, 5, 0, 2, 3, 5, 1, 2, 3, 4};
static const int Octahedron_Faces[24] = {0, 1, 2, 0, 2, 4, 0, 3, 1, 0, 4, 3, 1, 3, 5, 1, 5, 2, 2, 5, 4, 3, 4, 5};
static const int Octahedron_Edges[24] = {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 1, 3, 1, 5, 2, 4, 2, 5, 3, 4, 3, 5, 4, 5};

static const float cube_Vertex[16] = {U_F, Q5, T_F, Q5, T_F, Q3, U_F, Q3, U_F, Q7, T_F, Q7, T_F, Q1, U_F, Q1};
static const int cube_Neighbours[24] = {1, 3, 4, 0, 5, 2, 1, 6, 3, 0, 2, 7, 0, 7, 5, 1, 4, 6, 2, 5, 7, 3, 6, 4};
// Each square side is split into two triangles, hence 12 rows for 6 sides. The diagonals this adds
// are left out of cube_Edges, which lists the 12 true edges.
static const int cube_Faces[36] = {0, 1, 2, 0, 2, 3, 0, 5, 1, 0, 4, 5, 0, 3, 4, 3, 7, 4,
                                   1, 5, 6, 1, 6, 2, 2, 6, 3, 3, 6, 7, 4, 7, 5, 5, 7, 6};
static const int cube_Edges[24] = {0, 1, 0, 3, 0, 4, 1, 2, 1, 5, 2, 3, 2, 6, 3, 7, 4, 5, 4, 7, 5, 6, 6, 7};

// Eight entries cover the largest solid, so an index below n stays inside for 4, 6 and 8 points
// alike.
static const float Solid_Area[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
// Stand as the answer for an unknown count, so a caller gets a readable pointer rather than null;
// just one vertex, or one area, may be read from it.
static const float One_Vertex[2] = {0.0f, 0.0f};
static const float One_Area[1] = {0.0f};

// ---- The frozen sets -------------------------------------------------------------

// One mesh order frozen into its pole set and its node set.
struct frozen_pair {
    // The counts fix each other: three poles meet at a node and two at an edge, so nodes = 2 *
    // poles - 4 and edges = 3 * poles - 6. For 42 poles that is 80 nodes and 120 edges.
    int order, poles, nodes, edges;
    float *pole_vertex, *node_vertex;   // (theta, phi) pairs
    // The first twelve poles have five neighbours, and their sixth entry is -1.
    int *pole_neighbours;               // rows of 6
    int *node_neighbours;               // rows of 3
    float *pole_area, *node_area;
    // Filled by qov_mesh_angles while the mesh of this order is open.
    double pole_angle, node_angle;
    int *pole_nodes;                    // rows of 6: the nodes around each pole
    int *node_poles;                    // rows of 3: the poles of each node
    int *pole_edges;                    // pairs
};

// No count occurs twice among the eighteen poles and nodes values, and none is 4, 6 or 8. Lookups
// depend on this, since the point count alone selects both the entry and its side. The counts also
// size the tables before any mesh is opened.
static frozen_pair Sets[9] = {
    {0, 12, 20, 30, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {-1, 32, 60, 90, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {1, 42, 80, 120, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {2, 92, 180, 270, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {3, 162, 320, 480, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {4, 252, 500, 750, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {5, 362, 720, 1080, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {6, 492, 980, 1470, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {7, 642, 1280, 1920, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
};
// Becomes true only after all nine orders are copied, so a half-filled Sets is never handed out.
static bool frozen = false;

// Indexed by set number from 1; entry 0 is a filler. Beyond the solids these are pole counts only,
// because faces and edges are drawn between poles.
static const int Set_Counts[13] = {0, 4, 6, 8, 12, 32, 42, 92, 162, 252, 362, 492, 642};

// Drawing caches.
static double platonic_radius = 1.0;
// Serves as the key of the face cache as well as its length. That works because each drawable set
// has its own triangle count: 4, 8, 12, 20, 60, 80 and so on.
static int face_cache_count = 0;
static qov_point *face_cache[3] = {nullptr, nullptr, nullptr};
// Edges are keyed by vertex count instead, since the octahedron and the cube both have 12 edges
// and would be taken for each other.
static int edge_cache_vertices = 0, edge_cache_count = 0;
static qov_point *edge_cache[2] = {nullptr, nullptr};

// The frozen pair holding a set of n points and whether n is its pole set.
static frozen_pair *find_set(int n, bool *is_pole) {
    // On a null result is_pole is left unwritten, so callers must test the pointer before they
    // read the flag.
    if (!frozen) return nullptr;
    for (frozen_pair &s : Sets) {
        if (s.poles == n || s.nodes == n) {
            *is_pole = s.poles == n;
            return &s;
        }
    }
    return nullptr;
}

// The solids are compiled in, so they are available even before setup_platonic has run.
static bool is_solid(int n) { return n == 4 || n == 6 || n == 8; }

// Whether n names a table of vertices: a solid or a frozen set.
static bool is_set(int n) {
    bool pole;
    return is_solid(n) || find_set(n, &pole) != nullptr;
}

static void *table(int count, int size) { return qov_vm_get_0(count * size); }

// Sizes each table from the counts in Sets, not from a mesh; setup_platonic compares the two
// before anything is copied in.
static bool allocate_pair(frozen_pair &s) {
    const int fs = static_cast<int>(sizeof(float)), is = static_cast<int>(sizeof(int));
    s.pole_vertex = static_cast<float *>(table(2 * s.poles, fs));
    s.node_vertex = static_cast<float *>(table(2 * s.nodes, fs));
    s.pole_neighbours = static_cast<int *>(table(6 * s.poles, is));
    s.node_neighbours = static_cast<int *>(table(3 * s.nodes, is));
    s.pole_area = static_cast<float *>(table(s.poles, fs));
    s.node_area = static_cast<float *>(table(s.nodes, fs));
    s.pole_nodes = static_cast<int *>(table(6 * s.poles, is));
    s.node_poles = static_cast<int *>(table(3 * s.nodes, is));
    s.pole_edges = static_cast<int *>(table(2 * s.edges, is));
    return s.pole_vertex && s.node_vertex && s.pole_neighbours && s.node_neighbours && s.pole_area &&
           s.node_area && s.pole_nodes && s.node_poles && s.pole_edges;
}

// Drops the radius and narrows the angles to single precision, the form shared by all vertex
// tables.
static void copy_angles(float *out, qov_point p) {
    qov_polar_point pp = pp_pt(p);
    out[0] = static_cast<float>(pp.theta);
    out[1] = static_cast<float>(pp.phi);
}

static void copy_poles(frozen_pair &s) {
    for (int i = 0; i < s.poles; i++) copy_angles(s.pole_vertex + 2 * i, qov_pole(i));
}

static void copy_nodes(frozen_pair &s) {
    for (int i = 0; i < s.nodes; i++) copy_angles(s.node_vertex + 2 * i, qov_node(i));
}

static void copy_pole_poles(frozen_pair &s) {
    for (int i = 0; i < s.poles; i++) {
        int *row = s.pole_neighbours + 6 * i;
        // Preset to -1 so that a slot qov_pole_poles does not write reads as no neighbour.
        for (int k = 0; k < 6; k++) row[k] = -1;
        qov_pole_poles(i, row);
        // Twelve poles of degree 5 and the rest of degree 6 make 6 * poles - 12 edge ends, twice
        // the edge count: 240 for 42 poles. The sixth slot is reset after the call, whatever the
        // call left there.
        if (i < 12) row[5] = -1;
    }
}

static void copy_node_nodes(frozen_pair &s) {
    for (int i = 0; i < s.nodes; i++) {
        int *row = s.node_neighbours + 3 * i;
        row[0] = row[1] = row[2] = -1;
        qov_node_nodes(i, row);
    }
}

static void copy_pole_nodes(frozen_pair &s) {
    for (int i = 0; i < s.poles; i++) qov_pole_nodes(i, s.pole_nodes + 6 * i);
}

static void copy_pole_edges(frozen_pair &s) {
    // Each edge is stored once, as its two pole indices side by side.
    for (int e = 0; e < s.edges; e++) qov_edge_poles(e, s.pole_edges + 2 * e, s.pole_edges + 2 * e + 1);
}

static void copy_node_poles(frozen_pair &s) {
    for (int i = 0; i < s.nodes; i++) {
        int *row = s.node_poles + 3 * i;
        qov_node_poles(i, row, row + 1, row + 2);
    }
}

static void copy_pole_areas(frozen_pair &s) {
    for (int i = 0; i < s.poles; i++) s.pole_area[i] = static_cast<float>(qov_pole_area(i));
}

static void copy_node_areas(frozen_pair &s) {
    for (int i = 0; i < s.nodes; i++) s.node_area[i] = static_cast<float>(qov_node_area(i));
}

// Builds the sets once; a call after success returns at once. If a table cannot be allocated or a
// mesh has unexpected counts, frozen stays false, and the larger sets remain unknown to the
// lookups while the solids still work.
void setup_platonic(void) {
    if (frozen) return;
    for (frozen_pair &s : Sets)
        if (!allocate_pair(s)) return;
    // A mesh left open at another radius would not be reopened at radius 1.
    qov_close_mesh();
    for (frozen_pair &s : Sets) {
        // The qov_ accessors used by the copy functions take no mesh argument and read the mesh
        // that is open, so each entry must be copied in full before the next order is opened.
        qov_open_mesh(s.order, 0.0, 1.0);
        // The copy loops run to the counts in Sets and write into tables of that size, so a mesh
        // with other counts must be refused here.
        if (qov_npoles() != s.poles || qov_nnodes() != s.nodes || qov_nedges() != s.edges) {
            qov_err("Failed to build the point sets of mesh order %d.\n", s.order);
            return;
        }
        qov_mesh_angles(&s.pole_angle, &s.node_angle);
        copy_poles(s);
        copy_nodes(s);
        copy_pole_poles(s);
        copy_node_nodes(s);
        copy_pole_nodes(s);
        copy_pole_edges(s);
        copy_node_poles(s);
        copy_pole_areas(s);
        copy_node_areas(s);
    }
    frozen = true;
}

// ---- Lookups ----------------------------------------------------------------------

const float *platonic_vertices(int n) {
    if (n == 4) return Tetrahedron_Vertex;
    if (n == 6) return Octahedron_Vertex;
    if (n == 8) return cube_Vertex;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    if (!s) return One_Vertex;
    return pole ? s->pole_vertex : s->node_vertex;
}

const int *platonic_neighbours(int n, int *width) {
    *width = 0;
    // The comma stores the width first and then returns the table. Row i starts at i * width, and
    // a pole row may end in -1.
    if (n == 4) return *width = 3, Tetrahedron_Neighbours;
    if (n == 6) return *width = 4, Octahedron_Neighbours;
    if (n == 8) return *width = 3, cube_Neighbours;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    if (!s) return nullptr;
    *width = pole ? 6 : 3;
    return pole ? s->pole_neighbours : s->node_neighbours;
}

// The solids are not in Sets, so they give 0 just as an unknown count does. The stored double is
// rounded to single precision before it is returned.
double platonic_angle(int n) {
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    if (!s) return 0.0;
    return static_cast<float>(pole ? s->pole_angle : s->node_angle);
}

// The tetrahedron is its own dual, and octahedron and cube swap. In a frozen entry the two sides
// swap, so 42 gives 80 and 80 gives 42; applying it twice returns to n.
int platonic_dual(int n) {
    if (n == 4) return 4;
    if (n == 6) return 8;
    if (n == 8) return 6;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    if (!s) return 0;
    return pole ? s->nodes : s->poles;
}

const int *platonic_node_poles(int n) {
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    // Only a node count has this table: 80 gives rows of three pole indices, 42 gives null.
    // platonic_pole_nodes is the mirror case.
    return s && !pole ? s->node_poles : nullptr;
}

const float *platonic_areas(int n) {
    if (is_solid(n)) return Solid_Area;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    if (!s) return One_Area;
    return pole ? s->pole_area : s->node_area;
}

// Either side of a dual pair gives the same answer: 6 and 8 both yield 6, 42 and 80 both yield 42.
// platonic_nodes works alike with 8 and 80.
int platonic_poles(int n) {
    if (n == 4) return 4;
    if (n == 6 || n == 8) return 6;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    return s ? s->poles : 0;
}

int platonic_nodes(int n) {
    if (n == 4) return 4;
    if (n == 6 || n == 8) return 8;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    return s ? s->nodes : 0;
}

const int *platonic_pole_nodes(int n) {
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    return s && pole ? s->pole_nodes : nullptr;
}

// The entries index the dual set, not set n. For 42 the rows hold six node indices in 0..79, for
// 80 three pole indices in 0..41. The solids have no such table and give null with width 0.
const int *platonic_dual_mesh(int n, int *width) {
    *width = 0;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    if (!s) return nullptr;
    *width = pole ? 6 : 3;
    return pole ? s->pole_nodes : s->node_poles;
}

// ---- New arrays ---------------------------------------------------------------------

static qov_point unit_point(const float *v) { return pt_pp(pp_make(1.0, v[0], v[1])); }

// Writes x, y, z per point in table order, so index i agrees with platonic_vertices and the
// neighbour rows.
float *unit_sphere_points(int n) {
    if (!is_set(n)) {
        qov_err("There is no point set of %d points.\n", n);
        return nullptr;
    }
    const float *v = platonic_vertices(n);
    float *out = static_cast<float *>(qov_vm_get(3 * n * static_cast<int>(sizeof(float))));
    if (!out) return nullptr;
    for (int i = 0; i < n; i++) floatv_pt(unit_point(v + 2 * i), out + 3 * i);
    return out;
}

// Works on the mesh open at the time of the call, not on a frozen set, and returns null when that
// has no poles. Each entry is the distance from the centre to the surface of a cube of this edge
// length, along the pole's direction.
float *unit_cube_poles(double edge_length) {
    int np = qov_npoles();
    if (np < 1) return nullptr;
    float *out = static_cast<float *>(qov_vm_get(np * static_cast<int>(sizeof(float))));
    if (!out) return nullptr;
    for (int i = 0; i < np; i++) {
        qov_vector u = v_unit(v_pt(qov_pole(i)));
        // The ray leaves the cube through the side its largest component points at, at distance
        // half the edge over that component. With edge 2, a direction along x gives 1, and the
        // corner direction has m = 0.577 and gives 1.732.
        double m = std::max(std::fabs(u.x), std::max(std::fabs(u.y), std::fabs(u.z)));
        out[i] = m > 0.0 ? static_cast<float>(0.5 * edge_length / m) : 0.0f;
    }
    return out;
}

// The rotation that brings the direction (theta0, phi0) onto +z.
static qov_transform north_turn(const float *first) { return tf_euler(0.0, -first[0], -first[1]); }

int platonic_samples(int n, float **samples, int **flags) {
    *samples = nullptr;
    *flags = nullptr;
    const int fs = static_cast<int>(sizeof(float));
    if (n == 0 || n == 1) {
        // One sample at +z; the block holds the two entries the count names.
        *samples = static_cast<float *>(qov_vm_get_0(4 * fs));
        *flags = static_cast<int *>(qov_vm_get_0(2 * 8));
        if (!*samples || !*flags) return 0;
        return 2;
    }
    if (!is_set(n)) {
        qov_err("There is no sample set of %d orientations.\n", n);
        return 0;
    }
    int d = platonic_dual(n);
    // The dual's vertices follow the set's own: 12 gives 12 + 20 = 32 samples, 4 gives 4 + 4 = 8.
    int total = n + d;
    *samples = static_cast<float *>(qov_vm_get(2 * total * fs));
    *flags = static_cast<int *>(qov_vm_get_0(8 * total));
    if (!*samples || !*flags) return 0;
    const float *v = platonic_vertices(n), *w = platonic_vertices(d);
    // One rotation serves both sets, which keeps the dual's points in their place between the
    // set's own.
    qov_transform turn = north_turn(v);
    for (int i = 0; i < total; i++) {
        const float *src = i < n ? v + 2 * i : w + 2 * (i - n);
        qov_polar_point pp = pp_pt(pt_tfpt(turn, unit_point(src)));
        (*samples)[2 * i] = static_cast<float>(std::min(pp.theta, QOV_PI));
        (*samples)[2 * i + 1] = static_cast<float>(pp.phi);
    }
    // The turn takes the first vertex onto +z; keep it there exactly rather
    // than at a rounding residue with an arbitrary azimuth.
    (*samples)[0] = (*samples)[1] = 0.0f;
    return total;
}

// Collects the vertices within the given angle of vertex 0, turned so that vertex 0 lies on +z and
// comes first. The array has room for n points but only the returned count is filled; the caller
// owns it.
int near_north_points(int n, qov_point **points, double angle) {
    *points = nullptr;
    if (!is_set(n)) return 0;
    const float *v = platonic_vertices(n);
    qov_point first = unit_point(v);
    qov_transform turn = north_turn(v);
    *points = static_cast<qov_point *>(qov_vm_get(n * static_cast<int>(sizeof(qov_point))));
    if (!*points) return 0;
    int count = 0;
    for (int i = 0; i < n; i++) {
        qov_point p = unit_point(v + 2 * i);
        // Vertex 0 is taken without the test, as rounding could make its angle to itself exceed a
        // limit of zero. The angles are measured before the turn, which does not alter them.
        if (i == 0 || a_vv(v_pt(first), v_pt(p)) <= angle) (*points)[count++] = pt_tfpt(turn, p);
    }
    return count;
}

// Returns a copy of the vertex table that starts exactly at (0, 0). The new order can differ from
// the set's, so neighbour, face and edge indices need not fit the result.
int guess_vertices(int n, float **vertices) {
    *vertices = nullptr;
    if (!is_set(n)) return 0;
    const float *v = platonic_vertices(n);
    // Room for one extra vertex, in case none lies at the north pole.
    float *out = static_cast<float *>(qov_vm_get(2 * (n + 1) * static_cast<int>(sizeof(float))));
    if (!out) return 0;
    int north = -1;
    for (int i = 0; i < n && north < 0; i++)
        if (std::fabs(v[2 * i]) < 0.01f && std::fabs(v[2 * i + 1]) < 0.01f) north = i;
    if (north >= 0) {
        std::copy(v, v + 2 * n, out);
        // Swaps the north vertex into slot 0. The octahedron has it at index 2, so slot 2 receives
        // (pi/2, 0), slot 0 becomes (0, 0) and 6 is returned. If it already is vertex 0, the zeros
        // written last still win.
        out[2 * north] = v[0];
        out[2 * north + 1] = v[1];
        out[0] = out[1] = 0.0f;
        *vertices = out;
        return n;
    }
    // No vertex at the pole: one is put in front and the set moves up by one. The tetrahedron
    // returns 5 this way and the cube 9.
    out[0] = out[1] = 0.0f;
    std::copy(v, v + 2 * n, out + 2);
    *vertices = out;
    return n + 1;
}

// ---- Faces and edges for drawing ---------------------------------------------------

double platonic_set_radius(double radius) {
    double previous = platonic_radius;
    if (radius != platonic_radius) {
        platonic_radius = radius;
        for (qov_point *&p : face_cache) {
            if (p) qov_vm_free(p);
            p = nullptr;
        }
        for (qov_point *&p : edge_cache) {
            if (p) qov_vm_free(p);
            p = nullptr;
        }
        face_cache_count = edge_cache_vertices = edge_cache_count = 0;
    }
    return previous;
}

int platonic_get_nvertex(int k) { return k >= 1 && k <= 12 ? Set_Counts[k] : 0; }

const int *platonic_pole_edges(int k) {
    int n = platonic_get_nvertex(k);
    if (n == 4) return Tetrahedron_Edges;
    if (n == 6) return Octahedron_Edges;
    if (n == 8) return cube_Edges;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    return s && pole ? s->pole_edges : nullptr;
}

int platonic_get_nedges(int k) {
    int n = platonic_get_nvertex(k);
    if (n == 4) return 6;
    if (n == 6 || n == 8) return 12;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    return s && pole ? s->edges : 0;
}

// Corner table of set k's triangles and their count.
static const int *face_table(int k, int *count) {
    int n = platonic_get_nvertex(k);
    *count = 0;
    if (n == 4) return *count = 4, Tetrahedron_Faces;
    if (n == 6) return *count = 8, Octahedron_Faces;
    if (n == 8) return *count = 12, cube_Faces;
    bool pole;
    frozen_pair *s = find_set(n, &pole);
    if (!s || !pole) return nullptr;
    *count = s->nodes;
    return s->node_poles;
}

static qov_point *point_block(int n) {
    return static_cast<qov_point *>(qov_vm_get(n * static_cast<int>(sizeof(qov_point))));
}

static qov_point corner(const float *v, int i) {
    // The radius is built in here, which is why platonic_set_radius has to empty the caches.
    return pt_pp(pp_make(platonic_radius, v[2 * i], v[2 * i + 1]));
}

int platonic_get_faces(int k, qov_point **p1, qov_point **p2, qov_point **p3) {
    int f = 0;
    const int *faces = face_table(k, &f);
    // A matching count means the same set at the same radius, so the cached corners are reused.
    // Otherwise the old blocks are freed first, which ends the life of the arrays returned for the
    // previous set.
    if (f != face_cache_count || !face_cache[0]) {
        for (qov_point *&p : face_cache) {
            if (p) qov_vm_free(p);
            p = nullptr;
        }
        face_cache_count = 0;
        if (f > 0 && faces) {
            for (qov_point *&p : face_cache) p = point_block(f);
            if (face_cache[0] && face_cache[1] && face_cache[2]) {
                const float *v = platonic_vertices(platonic_get_nvertex(k));
                for (int i = 0; i < f; i++)
                    for (int c = 0; c < 3; c++) face_cache[c][i] = corner(v, faces[3 * i + c]);
                // Set last, once all three blocks exist. If one allocation fails the count stays
                // 0, the caller gets null arrays, and the next valid request frees what remains
                // and tries again.
                face_cache_count = f;
            }
        }
    }
    *p1 = face_cache_count ? face_cache[0] : nullptr;
    *p2 = face_cache_count ? face_cache[1] : nullptr;
    *p3 = face_cache_count ? face_cache[2] : nullptr;
    return face_cache_count;
}

int platonic_get_edges(int k, qov_point **p1, qov_point **p2) {
    int n = platonic_get_nvertex(k);
    int e = platonic_get_nedges(k);
    const int *edges = platonic_pole_edges(k);
    // Asking for the cube after the octahedron changes n from 6 to 8 and rebuilds, though both
    // have 12 edges. An invalid set number gives n = 0, empties the cache and returns 0.
    if (n != edge_cache_vertices || !edge_cache[0]) {
        for (qov_point *&p : edge_cache) {
            if (p) qov_vm_free(p);
            p = nullptr;
        }
        edge_cache_vertices = edge_cache_count = 0;
        if (e > 0 && edges) {
            for (qov_point *&p : edge_cache) p = point_block(e);
            if (edge_cache[0] && edge_cache[1]) {
                const float *v = platonic_vertices(n);
                for (int i = 0; i < e; i++) {
                    edge_cache[0][i] = corner(v, edges[2 * i]);
                    edge_cache[1][i] = corner(v, edges[2 * i + 1]);
                }
                edge_cache_vertices = n;
                edge_cache_count = e;
            }
        }
    }
    *p1 = edge_cache_count ? edge_cache[0] : nullptr;
    *p2 = edge_cache_count ? edge_cache[1] : nullptr;
    return edge_cache_count;
}

void platonic_print_check(void) {
    struct Solid {
        const char *name;
        const float *vertex;
        const int *faces;
        int count;
    } solids[3] = {{"Tetrahedron", Tetrahedron_Vertex, Tetrahedron_Faces, 4},
                   {"Octahedron", Octahedron_Vertex, Octahedron_Faces, 8},
                   {"cube", cube_Vertex, cube_Faces, 12}};
    for (const Solid &s : solids) {
        for (int i = 0; i < s.count; i++) {
            const int *f = s.faces + 3 * i;
            qov_point a = unit_point(s.vertex + 2 * f[0]), b = unit_point(s.vertex + 2 * f[1]),
                      c = unit_point(s.vertex + 2 * f[2]);
            qov_vector n = cross_product(v_ptpt(a, b), v_ptpt(a, c));
            // The solids surround the origin, so a corner's position vector points outward. A
            // normal on the same side means the corners run counter-clockwise seen from outside:
            // octahedron face 0, 1, 2 is +x, +y, +z, its normal is along (1, 1, 1), and the
            // product is positive.
            bool ccw = dot_product(n, v_pt(a)) > 0.0;
            qov_msg("%s face %d = %d,%d,%d: %s.\n", s.name, i, f[0], f[1], f[2],
                    ccw ? "counter-clockwise" : "clockwise");
        }
    }
}
