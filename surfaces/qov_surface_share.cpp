// Surface hand-over between processes: a flat layout (the record, then each mesh array's length and
// bytes at 16-byte offsets) written by the process that contoured and read back by the one that
// keeps the surface.  The two are forks of one program, so the record is copied as it is and only
// its array pointers are remade.  No state of its own.
#include "surfaces/qov_surface_share.h"

#include <cstdint>
#include <cstring>

#include "runtime/qov_vm.h"

namespace {

enum { ARRAYS = 5 };

struct share_head {
    qov_solid_surface record;
    int64_t bytes[ARRAYS];  // -1 for an unset array
};

size_t round16(size_t n) { return (n + 15) & ~size_t(15); }

size_t head_bytes(void) { return round16(sizeof(share_head)); }

// The record's array pointers in one order for writing and reading.
void **array_slot(qov_solid_surface *s, int a)
{
    switch (a) {
    case 0: return reinterpret_cast<void **>(&s->vertices);
    case 1: return reinterpret_cast<void **>(&s->normals);
    case 2: return reinterpret_cast<void **>(&s->triangles);
    case 3: return reinterpret_cast<void **>(&s->neighbours);
    default: return reinterpret_cast<void **>(&s->surface_class);
    }
}

// Bytes of array a for the surface's counts.
int64_t array_bytes(const qov_solid_surface *s, int a)
{
    const int64_t nv = s->n_vertices > 0 ? s->n_vertices : 0, nt = s->n_triangles > 0 ? s->n_triangles : 0;
    switch (a) {
    case 0:
    case 1: return 3 * nv * (int64_t)sizeof(float);
    case 2:
    case 3: return 3 * nt * (int64_t)sizeof(int32_t);
    default: return nt * (int64_t)sizeof(int16_t);
    }
}

bool only_mesh_arrays(const qov_solid_surface *s)
{
    return !s->vertex_colours && !s->potential && !s->charge_density && !s->probe1_energy && !s->probe2_energy &&
           !s->probe3_energy;
}

}  // namespace

size_t qov_surface_share_size(int n_vertices, int n_triangles)
{
    const size_t nv = n_vertices > 0 ? (size_t)n_vertices : 0, nt = n_triangles > 0 ? (size_t)n_triangles : 0;
    return head_bytes() + 2 * round16(3 * nv * sizeof(float)) + 2 * round16(3 * nt * sizeof(int32_t)) +
           round16(nt * sizeof(int16_t));
}

int qov_surface_share_put(const qov_solid_surface *surface, void *block, size_t room)
{
    if (!surface || !block || !only_mesh_arrays(surface)) return 0;
    if (qov_surface_share_size(surface->n_vertices, surface->n_triangles) > room) return 0;
    share_head head;
    std::memcpy(&head.record, surface, sizeof head.record);
    char *at = static_cast<char *>(block) + head_bytes();
    for (int a = 0; a < ARRAYS; a++) {
        const void *p = *array_slot(&head.record, a);
        head.bytes[a] = p ? array_bytes(surface, a) : -1;
        if (p && head.bytes[a] > 0) std::memcpy(at, p, (size_t)head.bytes[a]);
        at += round16(head.bytes[a] > 0 ? (size_t)head.bytes[a] : 0);
        *array_slot(&head.record, a) = nullptr;
    }
    std::memcpy(block, &head, sizeof head);
    return 1;
}

int qov_surface_share_take(const void *block, qov_solid_surface *surface)
{
    if (!block || !surface) return 0;
    share_head head;
    std::memcpy(&head, block, sizeof head);
    const char *at = static_cast<const char *>(block) + head_bytes();
    void *made[ARRAYS] = {};
    for (int a = 0; a < ARRAYS; a++) {
        const int64_t bytes = head.bytes[a];
        if (bytes >= 0) {
            // As the contouring asks: at least one element for an empty array.
            const int64_t asked = bytes > 0 ? bytes : (a == 4 ? (int64_t)sizeof(int16_t) : 4);
            made[a] = asked <= INT32_MAX ? qov_vm_try_get((int)asked) : nullptr;
            if (!made[a]) {
                for (void *p : made) qov_vm_free(p);
                return 0;
            }
            if (bytes > 0) std::memcpy(made[a], at, (size_t)bytes);
        }
        at += round16(bytes > 0 ? (size_t)bytes : 0);
    }
    for (int a = 0; a < ARRAYS; a++) *array_slot(&head.record, a) = made[a];
    *surface = head.record;
    return 1;
}
