// The header lines of pictures made by batch runs of the real program, at every view size: decoded
// from the PNG, each line of text is a band of inked rows no taller than one line of the 14-pixel
// font, with a blank row between it and the next and between the first and the top of the picture.
// A header wider than the view is folded into two lines; at the default size it stands where it
// always did, 0.03 of the view's larger side below the top (or above the axes, beside which it
// starts further right and so folds sooner).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/render/batch_run.h"
#include "tests/render/picture_files.h"

namespace {

const std::string examples = QOV_TEST_ROOT "/examples/";

// Runs of rows holding a pixel that is not black in the columns from `left` on, as [first, last]
// pairs from the top.
std::vector<std::pair<int, int>> inked_bands(const decoded &p, int left = 0)
{
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < p.height; y++) {
    bool inked = false;
    for (int x = left; x < p.width && !inked; x++) {
      const unsigned char *c = p.at(x, y);
      inked = c[0] > 40 || c[1] > 40 || c[2] > 40;
    }
    if (!inked) continue;
    if (!bands.empty() && bands.back().second == y - 1)
      bands.back().second = y;
    else
      bands.push_back({y, y});
  }
  return bands;
}

}  // namespace

TEST(HeaderRows, LinesNeverTouchAtAnyViewSize)
{
  if (access("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", R_OK) != 0)
    GTEST_SKIP() << "no DejaVuSansMono.ttf: batch pictures have no texts";
  // "Receptor: MOL1   Ligand: MOL2" is 29 characters of about 8.4 pixels: 244 pixels, folded in
  // a narrower view before "Ligand:".
  struct Case {
    int width, height;
    int header_lines, lines_beside_axes;
  } cases[] = {
      {732, 532, 1, 1}, {280, 280, 1, 2}, {200, 150, 2, 2}, {150, 400, 2, 2},
      {220, 600, 2, 2}, {100, 100, 2, 2}, {1200, 90, 1, 1},
  };
  std::string macro = "open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
                      "1AY7_ligand_unbound.pdb\nmolecule_display 0\n";
  for (const char *axes : {"0", "1"}) {
    macro += std::string("display_axes ") + axes + "\n";
    for (const Case &c : cases)
      macro += "resize_window " + std::to_string(c.width) + " " + std::to_string(c.height) + "\nprint_png " + axes +
               "_" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png\n";
  }
  batch_run b;
  b.run(macro);
  ASSERT_EQ(b.status, 0) << b.out;
  const int line_height = 16;  // the font's ink, top of the tallest character to the lowest tail
  for (const int axes : {0, 1})
  for (const Case &c : cases) {
    const std::string name = std::to_string(axes) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height);
    const decoded p = read_png(b.dir / (name + ".png"));
    ASSERT_EQ(p.width, c.width) << name;
    ASSERT_EQ(p.height, c.height) << name;
    // Beside the axes, only the columns right of the header's first character (0.075 W + 0.09 D in),
    // clear of the axes' letters.
    const int left = axes ? static_cast<int>(0.075 * c.width + 0.09 * std::max(c.width, c.height)) + 10 : 0;
    const std::vector<std::pair<int, int>> bands = inked_bands(p, left);
    std::string seen;
    for (const auto &band : bands) seen += " " + std::to_string(band.first) + ".." + std::to_string(band.second);
    // The header's lines in the upper half, the frame rate's at the bottom: each band one line of
    // text.
    const int lines = axes ? c.lines_beside_axes : c.header_lines;
    const auto upper = std::count_if(bands.begin(), bands.end(), [&](const auto &b) { return b.first < c.height / 2; });
    ASSERT_EQ(upper, lines) << name << ":" << seen;
    for (const auto &band : bands) EXPECT_LE(band.second - band.first + 1, line_height) << name << ":" << seen;
    // The first line whole, below a blank row: capitals are at least 9 rows high.
    EXPECT_GE(bands[0].first, 1) << name << ":" << seen;
    EXPECT_GE(bands[0].second - bands[0].first + 1, 9) << name << ":" << seen;
    if (c.width == 732) {
      // The default layout: the first baseline 0.03 x 732 = 22 rows down (beside the axes 0.1 x 532
      // - 22 = 31), capitals 10 rows above it and the tails of "g" 3 below.
      const int baseline = static_cast<int>(std::lround(axes ? 0.1 * 532 - 0.03 * 732 : 0.03 * 732));
      EXPECT_NEAR(bands[0].first, baseline - 10, 2) << seen;
      EXPECT_NEAR(bands[0].second, baseline + 3, 2) << seen;
    }
  }
}
