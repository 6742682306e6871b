// Surface hand-over through a flat block: a real contoured surface comes back with every value of
// its record and every byte of its five arrays, in blocks of its own that the molecule's deleter
// frees; an unset surface comes back unset; a block too small by one byte, or a surface holding an
// array that is not handed over, is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_surface.h"
#include "surfaces/qov_surface_share.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

// A short alanine-lysine stretch, enough for a surface of a few hundred triangles.
const char *kPeptide =
    "ATOM      1  N   ALA A   1      -4.000   0.000   0.000  1.00 20.00           N\n"
    "ATOM      2  CA  ALA A   1      -3.000   1.000   0.000  1.00 20.00           C\n"
    "ATOM      3  C   ALA A   1      -2.000   0.000   0.500  1.00 20.00           C\n"
    "ATOM      4  O   ALA A   1      -2.000  -1.000   1.000  1.00 20.00           O\n"
    "ATOM      5  CB  ALA A   1      -3.000   2.000   1.000  1.00 20.00           C\n"
    "ATOM      6  N   LYS A   2      -1.000   0.500   0.000  1.00 20.00           N\n"
    "ATOM      7  CA  LYS A   2       0.000   0.000   0.000  1.00 20.00           C\n"
    "ATOM      8  NZ  LYS A   2       2.000   4.000  -4.000  1.00 20.00           N\n";

struct Block {
    std::vector<uint64_t> words;
    explicit Block(size_t bytes) : words(bytes / 8 + 1, 0xa5a5a5a5a5a5a5a5ull) {}
    void *data() { return words.data(); }
};

// Every value of the record but its array pointers, as text (no padding bytes compared).
std::string values_of(const qov_solid_surface &s)
{
    char text[640];
    std::snprintf(text, sizeof text, "%d %d %d %d %a %a %a %a %a %d %d %d %p %p %p %p %p %p %a %a %a %a %a %a %a %a %a %a",
                  s.model, s.kind, s.hydrogens, s.order, s.grid_spacing, s.softness, s.probe, s.radius, s.z_shift,
                  s.n_vertices, s.n_triangles, s.n_surfaces, (void *)s.vertex_colours, (void *)s.potential,
                  (void *)s.charge_density, (void *)s.probe1_energy, (void *)s.probe2_energy,
                  (void *)s.probe3_energy, s.potential_min, s.potential_max, s.charge_min,
                  s.charge_max, s.probe1_min, s.probe1_max, s.probe2_min, s.probe2_max, s.probe3_min, s.probe3_max);
    return text;
}

template <typename T>
bool same_bytes(const T *a, const T *b, long long count)
{
    if (!a || !b) return a == b;
    return std::memcmp(a, b, (size_t)count * sizeof(T)) == 0;
}

class SurfaceShare : public MoleculeSlotsTest {
protected:
    qov_solid_surface *contoured()
    {
        qov_molecule *m = &molecule[0];
        EXPECT_EQ(open_molecule(m, 0, 1, file("peptide.pdb", kPeptide).c_str()), 1);
        qov_model_setup_one(m);
        qov_gaussian_surface(m, 1, 0, &m->docking_surface, 1.4, 0.6, 1.0);
        return &m->docking_surface;
    }
};

}  // namespace

TEST_F(SurfaceShare, AContouredSurfaceComesBackWithEveryValueAndByte)
{
    const qov_solid_surface *s = contoured();
    ASSERT_GT(s->n_triangles, 100);
    ASSERT_NE(s->neighbours, nullptr);  // the driver drops it only later: handed over too
    const size_t bytes = qov_surface_share_size(s->n_vertices, s->n_triangles);
    Block block(bytes);
    ASSERT_EQ(qov_surface_share_put(s, block.data(), bytes), 1);

    qov_solid_surface back{};
    ASSERT_EQ(qov_surface_share_take(block.data(), &back), 1);
    EXPECT_EQ(values_of(back), values_of(*s));
    const long long nv = s->n_vertices, nt = s->n_triangles;
    EXPECT_TRUE(same_bytes(s->vertices, back.vertices, 3 * nv));
    EXPECT_TRUE(same_bytes(s->normals, back.normals, 3 * nv));
    EXPECT_TRUE(same_bytes(s->triangles, back.triangles, 3 * nt));
    EXPECT_TRUE(same_bytes(s->neighbours, back.neighbours, 3 * nt));
    EXPECT_TRUE(same_bytes(s->surface_class, back.surface_class, nt));
    // Blocks of their own on the guarded heap, whole and freed as the molecule frees a surface.
    for (void *p : {(void *)back.vertices, (void *)back.normals, (void *)back.triangles, (void *)back.neighbours,
                    (void *)back.surface_class}) {
        EXPECT_NE(p, (void *)s->vertices);
        EXPECT_EQ(qov_vm_check(p, "handed surface"), 1);
    }
    const int before = qov_vm_total();
    delete_msurf(&back);
    EXPECT_LT(qov_vm_total(), before);
    EXPECT_EQ(back.vertices, nullptr);
}

TEST_F(SurfaceShare, AnUnsetSurfaceComesBackUnset)
{
    qov_solid_surface s{}, back{};
    delete_msurf(&s);
    Block block(qov_surface_share_size(-1, 0));
    ASSERT_EQ(qov_surface_share_put(&s, block.data(), qov_surface_share_size(-1, 0)), 1);
    back.n_vertices = 7;
    ASSERT_EQ(qov_surface_share_take(block.data(), &back), 1);
    EXPECT_EQ(back.n_vertices, -1);
    EXPECT_EQ(back.kind, -1);
    EXPECT_EQ(back.vertices, nullptr);
    EXPECT_EQ(back.triangles, nullptr);
    EXPECT_EQ(back.surface_class, nullptr);
}

TEST_F(SurfaceShare, ARefusedSurfaceLeavesTheBlockUntouched)
{
    qov_solid_surface *s = contoured();
    ASSERT_GT(s->n_triangles, 0);
    const size_t bytes = qov_surface_share_size(s->n_vertices, s->n_triangles);
    int32_t colours[1] = {0};
    struct Case {
        const char *what;
        size_t room;
        bool coloured;
    } cases[] = {
        {"one byte short", bytes - 1, false},
        {"an array that is not handed over", bytes, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Block block(bytes);
        const Block fresh(bytes);
        s->vertex_colours = c.coloured ? colours : nullptr;
        EXPECT_EQ(qov_surface_share_put(s, block.data(), c.room), 0);
        EXPECT_EQ(block.words, fresh.words);
    }
    s->vertex_colours = nullptr;
}
