// Test helper: a contoured mesh owned by the test, fields sampled on grids,
// and checks that do not trust the mesher: area and volume from the
// triangles, directed-edge pairing, Euler characteristic and connected parts.
#ifndef QOV_TESTS_SURFACES_CONTOUR_CHECKS_H
#define QOV_TESTS_SURFACES_CONTOUR_CHECKS_H

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geometry/qov_geom.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_contour.h"
#include "tests/common/message_capture.h"

struct ContourMesh {
    int nv = 0, nt = 0, ns = 0;
    float *v = nullptr, *n = nullptr;
    int32_t *t = nullptr, *nb = nullptr;
    int16_t *cls = nullptr;

    ContourMesh() = default;
    ContourMesh(const ContourMesh &) = delete;
    ContourMesh &operator=(const ContourMesh &) = delete;
    ~ContourMesh() { clear(); }
    void clear()
    {
        for (void *p : {(void *)v, (void *)n, (void *)t, (void *)nb, (void *)cls})
            if (p) qov_vm_free(p);
        v = n = nullptr;
        t = nb = nullptr;
        cls = nullptr;
        nv = nt = ns = 0;
    }
    qov_point vertex(int k) const { return pt_make(v[3 * k], v[3 * k + 1], v[3 * k + 2]); }
    qov_vector normal(int k) const { return v_make(n[3 * k], n[3 * k + 1], n[3 * k + 2]); }
    // (p2 - p1) x (p3 - p1) of triangle k.
    qov_vector face(int k) const
    {
        qov_point a = vertex(t[3 * k]), b = vertex(t[3 * k + 1]), c = vertex(t[3 * k + 2]);
        return cross_product(v_ptpt(a, b), v_ptpt(a, c));
    }
    double area(int only_class = 0) const
    {
        double s = 0.0;
        for (int k = 0; k < nt; k++)
            if (!only_class || cls[k] == only_class) s += 0.5 * mag_vector(face(k));
        return s;
    }
    // Signed volume enclosed (divergence theorem), with the triangles as wound.
    double volume(int only_class = 0) const
    {
        double s = 0.0;
        for (int k = 0; k < nt; k++)
            if (!only_class || cls[k] == only_class)
                s += det_vvv(v_pt(vertex(t[3 * k])), v_pt(vertex(t[3 * k + 1])), v_pt(vertex(t[3 * k + 2])));
        return s / 6.0;
    }
    // Every directed edge once and its reverse once: closed and consistently wound.
    bool closed_and_wound() const
    {
        std::vector<uint64_t> edges;
        edges.reserve(3 * (size_t)nt);
        for (int k = 0; k < nt; k++)
            for (int e = 0; e < 3; e++)
                edges.push_back((uint64_t)(uint32_t)t[3 * k + e] << 32 | (uint32_t)t[3 * k + (e + 1) % 3]);
        std::sort(edges.begin(), edges.end());
        for (size_t q = 0; q < edges.size(); q++) {
            if (q + 1 < edges.size() && edges[q + 1] == edges[q]) return false;
            uint64_t reverse = edges[q] << 32 | edges[q] >> 32;
            if (!std::binary_search(edges.begin(), edges.end(), reverse)) return false;
        }
        return true;
    }
    int euler() const
    {
        std::set<int> used(t, t + 3 * nt);
        std::set<std::pair<int, int>> edges;
        for (int k = 0; k < nt; k++)
            for (int e = 0; e < 3; e++) {
                int a = t[3 * k + e], b = t[3 * k + (e + 1) % 3];
                edges.insert({std::min(a, b), std::max(a, b)});
            }
        return (int)used.size() - (int)edges.size() + nt;
    }
    // Connected parts of the triangles through shared vertices.
    int parts() const
    {
        std::vector<int> up(nv);
        std::iota(up.begin(), up.end(), 0);
        std::function<int(int)> root = [&](int x) { return up[x] == x ? x : up[x] = root(up[x]); };
        for (int k = 0; k < nt; k++)
            for (int e = 1; e < 3; e++) up[root(t[3 * k + e])] = root(t[3 * k]);
        std::set<int> roots;
        for (int k = 0; k < nt; k++) roots.insert(root(t[3 * k]));
        return (int)roots.size();
    }
};

// A surface's vertex and triangle arrays seen as a ContourMesh without taking them over: the
// surface keeps and frees them.
struct SurfaceView : ContourMesh {
    explicit SurfaceView(const qov_solid_surface &s)
    {
        nv = s.n_vertices;
        nt = s.n_triangles;
        v = s.vertices;
        n = s.normals;
        t = s.triangles;
        nb = s.neighbours;
        cls = s.surface_class;
    }
    ~SurfaceView()
    {
        v = n = nullptr;
        t = nb = nullptr;
        cls = nullptr;
        nv = nt = 0;
    }
};

// FNV-1a over a mesh's arrays in their order (vertices, normals, triangles, neighbours, classes):
// equal hashes mean the same surface bit for bit.
inline uint64_t mesh_hash(const ContourMesh &m)
{
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](const void *data, size_t bytes) {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        for (size_t q = 0; q < bytes; q++) h = (h ^ p[q]) * 1099511628211ull;
    };
    add(m.v, 3 * sizeof(float) * m.nv);
    add(m.n, 3 * sizeof(float) * m.nv);
    add(m.t, 3 * sizeof(int32_t) * m.nt);
    add(m.nb, 3 * sizeof(int32_t) * m.nt);
    add(m.cls, sizeof(int16_t) * m.nt);
    return h;
}

// A field f(x, y, z) sampled on an n^3 grid (or ni x nj x nk) from origin with spacing dg.
struct SampledField {
    int ni, nj, nk;
    qov_point origin;
    double dg;
    std::vector<float> values;

    SampledField(int ni_, int nj_, int nk_, qov_point o, double g, const std::function<double(qov_point)> &f)
        : ni(ni_), nj(nj_), nk(nk_), origin(o), dg(g), values((size_t)ni_ * nj_ * nk_)
    {
        for (int k = 0; k < nk; k++)
            for (int j = 0; j < nj; j++)
                for (int i = 0; i < ni; i++)
                    values[i + (size_t)ni * (j + (size_t)nj * k)] =
                        (float)f(pt_make(o.x + g * i, o.y + g * j, o.z + g * k));
    }
    void contour(ContourMesh &m, int cull = 1, float level = 0.0f) const
    {
        m.clear();
        qov_contour(cull, ni, nj, nk, origin, values.data(), dg, level, &m.nv, &m.nt, &m.ns, &m.v, &m.t, &m.nb, &m.n,
                    &m.cls);
    }
};

// In a forked child: caps the address space at what the process maps now plus `extra` bytes, then
// contours the field into m and gives what the contouring said; false when the cap cannot be set.
inline bool contour_capped(const SampledField &f, long long extra, ContourMesh &m, std::string &said)
{
    long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    const bool read = statm && std::fscanf(statm, "%ld", &pages) == 1;
    if (statm) std::fclose(statm);
    if (!read) return false;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = (rlim_t)pages * sysconf(_SC_PAGESIZE) + (rlim_t)extra;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
    MessageCapture messages;
    f.contour(m);
    said = messages.str();
    return true;
}

// No surface at all: every count zero and every array null.
inline bool no_surface(const ContourMesh &m)
{
    return m.nv == 0 && m.nt == 0 && m.ns == 0 && !m.v && !m.t && !m.nb && !m.n && !m.cls;
}

#endif
