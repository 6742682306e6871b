// Test shapes in pictures of batch runs: the harmonic test shape of order 0 is a sphere of radius
// Y00 = 1 / (2 sqrt(pi)) in a view 1.5 units high, a disc of diameter 0.37613 H pixels round to
// a pixel and a half in every direction; the sampled cube seen along an axis is a square of side
// H / 1.5.  open_test shows the harmonic shape at once, and close_all leaves an empty view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/render/batch_run.h"

namespace {

bool background(const unsigned char *p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// The last shape pixel walking out from the centre in the direction of angle a.
double radius_along(const decoded &d, double a)
{
  const double cx = d.width / 2.0, cy = d.height / 2.0;
  double last = 0.0;
  for (double r = 0.0; r < d.height / 2.0; r += 0.25) {
    const int x = static_cast<int>(std::floor(cx + r * std::cos(a)));
    const int y = static_cast<int>(std::floor(cy - r * std::sin(a)));
    if (!background(d.at(x, y))) last = r;
  }
  return last;
}

}  // namespace

TEST(TestShapePictures, OrderZeroHarmonicIsARoundDisc)
{
  batch_run b;
  // A first picture at another order and angle: the order and the angle drop the shape drawn.
  b.run("open_test\nharmonic_display 1\nsurface_style 1\ndisplay_score 0\nharmonic_order 3 2\nprint_png a.png\n"
        "harmonic_order 0 0\nharmonic_angle 2 40\nprint_png s.png\n");
  const decoded d = read_png(b.dir / "s.png");
  ASSERT_EQ(d.height, 532) << b.out;
  const double want = 0.37613 * d.height / 2.0;
  for (int k = 0; k < 36; k++) {
    const double a = 2.0 * M_PI * k / 36.0;
    EXPECT_NEAR(radius_along(d, a), want, 1.5) << "direction " << 10 * k << " degrees";
  }
}

TEST(TestShapePictures, SampledCubeIsASquareOfSideHOverOnePointFive)
{
  batch_run b;
  b.run("open_cube\nsurface_style 1\ndisplay_score 0\nprint_png c.png\n");
  const decoded d = read_png(b.dir / "c.png");
  ASSERT_EQ(d.height, 532) << b.out;
  int x0 = d.width, x1 = -1, y0 = d.height, y1 = -1;
  long filled = 0;
  for (int y = 0; y < d.height; y++)
    for (int x = 0; x < d.width; x++)
      if (!background(d.at(x, y))) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        filled++;
      }
  const double side = d.height / 1.5;
  EXPECT_NEAR(x1 - x0 + 1, side, 0.02 * side);
  EXPECT_NEAR(y1 - y0 + 1, side, 0.02 * side);
  EXPECT_NEAR(static_cast<double>(filled), side * side, 0.04 * side * side) << "a filled square";
}

TEST(TestShapePictures, OpenTestShowsTheHarmonicShapeAndCloseAllClearsIt)
{
  batch_run b;
  b.run("harmonic_order 3 2\nopen_test\nsurface_style 1\ndisplay_score 0\nprint_png opened.png\n"
        "harmonic_display 1\nprint_png harmonic.png\nharmonic_display 0\nprint_png sphere.png\n"
        "harmonic_display 1\nclose_all\nprint_png closed.png\n");
  const decoded opened = read_png(b.dir / "opened.png"), harmonic = read_png(b.dir / "harmonic.png"),
                sphere = read_png(b.dir / "sphere.png"), closed = read_png(b.dir / "closed.png");
  ASSERT_EQ(opened.height, 532) << b.out;
  ASSERT_EQ(closed.rows.size(), opened.rows.size()) << b.out;
  EXPECT_TRUE(opened.rows == harmonic.rows) << "open_test shows the harmonic shape";
  EXPECT_FALSE(opened.rows == sphere.rows) << "harmonic_display 0 shows the bare sphere";
  long shape = 0, left = 0;
  for (int y = 0; y < opened.height; y++)
    for (int x = 0; x < opened.width; x++) {
      shape += !background(opened.at(x, y));
      left += !background(closed.at(x, y));
    }
  EXPECT_GT(shape, 1000);
  EXPECT_EQ(left, 0) << "close_all leaves the test shape drawn";
}
