// Contouring of a structure made of several copies of ubiquitin in a row,
// against the vertex and triangle counts, area and volume that the
// contouring gave when every collapse cycle gathered and sorted all edges
// again: the edge collapse that works on the changed triangles only must
// make the same surface. A longer row is held to the exact arrays the
// contouring made before its working buffers and list walks were reworked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "bench/tiled_pdb.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "surfaces/qov_solvent.h"
#include "surfaces/qov_surface.h"
#include "tests/molecules/molecule_fixture.h"
#include "tests/surfaces/contour_checks.h"

namespace {

const char ubiquitin[] = "/usr/share/freesasa/test-data/1ubq.pdb";

class TiledContour : public MoleculeSlotsTest {
protected:
    // Ubiquitin tiled to about `atoms` atoms, opened into slot 0 as a receptor opens (waters off).
    qov_molecule *open_tiled(int atoms)
    {
        const std::string path = tiled_file(ubiquitin, atoms, dir + "/tiled.pdb");
        qov_molecule *m = &molecule[0];
        if (path.empty() || open_molecule(m, 0, 1, path.c_str()) != 1) return nullptr;
        qov_model_setup_one(m);
        qov_enable_solvent(m, 0);
        return m;
    }
};

TEST_F(TiledContour, CopiesOfUbiquitinGiveTheSameSurfaceAsBefore)
{
    if (access(ubiquitin, R_OK) != 0) GTEST_SKIP() << ubiquitin << " is not installed";
    qov_molecule *m = open_tiled(2000);
    ASSERT_NE(m, nullptr);
    struct Case {
        double probe, spacing;
        int vertices, triangles, surfaces;
        double area, volume;
    } cases[] = {
        {1.4, 0.75, 26583, 53150, 1, 17154.84, 73443.91},  // the docking surface
        {0.0, 0.75, 35090, 71020, 2, 23239.66, 37139.28},  // with cavity surfaces
    };
    for (const Case &c : cases) {
        qov_gaussian_surface(m, 0, 0, &m->docking_surface, c.probe, c.spacing, 1.0);
        const qov_solid_surface &s = m->docking_surface;
        const SurfaceView view(s);
        double area = view.area(), volume = view.volume();
        EXPECT_EQ(s.n_vertices, c.vertices) << c.probe << " " << c.spacing;
        EXPECT_EQ(s.n_triangles, c.triangles) << c.probe << " " << c.spacing;
        EXPECT_EQ(s.n_surfaces, c.surfaces) << c.probe << " " << c.spacing;
        EXPECT_NEAR(area, c.area, 1e-3 * c.area) << c.probe << " " << c.spacing;
        EXPECT_NEAR(volume, c.volume, 1e-3 * c.volume) << c.probe << " " << c.spacing;
    }
}

TEST_F(TiledContour, EighteenCopiesGiveTheSameArraysAsBefore)
{
    if (access(ubiquitin, R_OK) != 0) GTEST_SKIP() << ubiquitin << " is not installed";
    qov_molecule *m = open_tiled(11500);
    ASSERT_NE(m, nullptr);
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 1.4, 0.75, 1.0);
    const qov_solid_surface &s = m->docking_surface;
    ASSERT_GT(s.n_triangles, 0);
    const SurfaceView view(s);
    double area = view.area(), volume = view.volume();
    const uint64_t h = mesh_hash(view);
    EXPECT_EQ(s.n_vertices, 119767);
    EXPECT_EQ(s.n_triangles, 239462);
    EXPECT_EQ(s.n_surfaces, 1);
    EXPECT_NEAR(area, 77195.0438, 1e-4);
    EXPECT_NEAR(volume, 330505.0614, 1e-4);
    EXPECT_EQ(h, 8748625228273288863ull);
}

}  // namespace
