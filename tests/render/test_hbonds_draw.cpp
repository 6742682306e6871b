// Hydrogen bonds drawn: ubiquitin's own bonds as grey50 lines joining their two ends (read back
// from feedback in Angstrom), the complex set in white, stippling off afterwards, an empty or
// uncomputed set drawing nothing and leaving stippling alone.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include "molecules/qov_rgb.h"
#include "render/qov_draw_mol.h"
#include "surfaces/qov_hbonds.h"
#include "tests/render/test_surface_draw_feedback.h"

namespace {

class HbondDrawing : public DrawerTest {
protected:
  void TearDown() override
  {
    qov_delete_hbonds(-1);
    DrawerTest::TearDown();
  }
};

TEST_F(HbondDrawing, GreyLinesJoinEachBondsEndsAndComplexBondsAreWhite)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *rec = open(ubiquitin_file(), 0);
  qov_molecule *lig = open(ubiquitin_file(), 1);
  rec->show_hbonds = 1;
  molecule[2].show_hbonds = 1;
  qov_delete_hbonds(-1);
  qov_create_hbonds(&docking, rec, lig, &molecule[2], -1);
  struct {
    int slot;
    float grey;
  } cases[] = {{0, 127.0f / 255.0f}, {2, 1.0f}};
  for (auto c : cases) {
    const qov_point *d = nullptr, *a = nullptr;
    const int n = qov_get_hbonds(c.slot, &d, &a);
    ASSERT_GT(n, 10) << "slot " << c.slot;
    glEnable(GL_LINE_STIPPLE);
    const fb_record r = feedback_of([&] { qov_draw_hbonds(c.slot); });
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE)) << "stippling is off afterwards";
    ASSERT_EQ(r.count(GL_LINE_TOKEN), n) << "slot " << c.slot;
    for (int i = 0; i < n; i++) {
      const fb_prim &p = r.prims[i];
      EXPECT_LT(d_ptpt(view.back(p.v[0]), d[i]), 0.01) << "bond " << i;
      EXPECT_LT(d_ptpt(view.back(p.v[1]), a[i]), 0.01) << "bond " << i;
      for (int k = 0; k < 3; k++) EXPECT_NEAR(p.v[0][3 + k], c.grey, 0.5 / 255) << "slot " << c.slot;
    }
  }
}

TEST_F(HbondDrawing, NoSetDrawsNothingAndLeavesStippling)
{
  NEED_VIEW();
  qov_delete_hbonds(-1);
  for (int slot : {0, 1, 2}) {
    glEnable(GL_LINE_STIPPLE);
    const fb_record r = feedback_of([&] { qov_draw_hbonds(slot); });
    EXPECT_TRUE(r.prims.empty() && r.passes.empty());
    EXPECT_TRUE(glIsEnabled(GL_LINE_STIPPLE));
  }
  glDisable(GL_LINE_STIPPLE);
}

}  // namespace
