// Contouring of a structure made of several copies of ubiquitin in a row,
// against the vertex and triangle counts, area and volume that the
// contouring gave when every collapse cycle gathered and sorted all edges
// again: the edge collapse that works on the changed triangles only must
// make the same surface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "bench/tiled_pdb.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "surfaces/qov_solvent.h"
#include "surfaces/qov_surface.h"
#include "tests/molecules/molecule_fixture.h"
#include "tests/surfaces/contour_checks.h"

namespace {

class TiledContour : public MoleculeSlotsTest {};

TEST_F(TiledContour, CopiesOfUbiquitinGiveTheSameSurfaceAsBefore)
{
    const char *ubiquitin = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (access(ubiquitin, R_OK) != 0) GTEST_SKIP() << ubiquitin << " is not installed";
    const std::string path = tiled_file(ubiquitin, 2000, dir + "/tiled.pdb");
    ASSERT_FALSE(path.empty());
    qov_molecule *m = &molecule[0];
    ASSERT_EQ(open_molecule(m, 0, 1, path.c_str()), 1);
    qov_model_setup_one(m);
    qov_enable_solvent(m, 0);  // as a receptor opens: waters off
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
        ContourMesh view;
        view.nv = s.n_vertices;
        view.nt = s.n_triangles;
        view.v = s.vertices;
        view.t = s.triangles;
        double area = view.area(), volume = view.volume();
        view.v = nullptr;
        view.t = nullptr;
        view.nv = view.nt = 0;
        EXPECT_EQ(s.n_vertices, c.vertices) << c.probe << " " << c.spacing;
        EXPECT_EQ(s.n_triangles, c.triangles) << c.probe << " " << c.spacing;
        EXPECT_EQ(s.n_surfaces, c.surfaces) << c.probe << " " << c.spacing;
        EXPECT_NEAR(area, c.area, 1e-3 * c.area) << c.probe << " " << c.spacing;
        EXPECT_NEAR(volume, c.volume, 1e-3 * c.volume) << c.probe << " " << c.spacing;
    }
}

}  // namespace
