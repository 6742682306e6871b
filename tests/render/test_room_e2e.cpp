// The room and the axis arrows in pictures of batch runs on a real protein: the room's back wall,
// which fills an orthographic view, is a 12 x 12 chequer of grey20 and the background colour in
// the PNG; the EPS text holds the arrows' labels; a PNG before the EPS does not keep them out; fog
// fades the molecule into the background colour and leaves the arrows as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "molecules/qov_rgb.h"

#include "tests/render/batch_run.h"
#include "tests/render/ps_text.h"

namespace {

const char pdb[] = "/usr/share/freesasa/test-data/1ubq.pdb";

}  // namespace

TEST(RoomPictures, BackWallIsATwelveByTwelveChequer)
{
  if (!std::ifstream(pdb).good()) GTEST_SKIP() << pdb << " missing";
  batch_run b;
  b.run(std::string("open_receptor ") + pdb + "\ndisplay_background 1\nprint_png r.png\n");
  const decoded d = read_png(b.dir / "r.png");
  ASSERT_EQ(d.width, 732) << b.out;
  int right = 0, wrong = 0;
  for (int i = 0; i < 12; i++)
    for (int j = 0; j < 12; j++) {
      const int x = static_cast<int>((i + 0.5) * d.width / 12), y = static_cast<int>((j + 0.5) * d.height / 12);
      const unsigned char *p = d.at(x, y);
      const bool grey = p[0] == 51 && p[1] == 51 && p[2] == 51, black = !p[0] && !p[1] && !p[2];
      const bool want_grey = (i + j) % 2 == 1;
      right += (grey && want_grey) || (black && !want_grey);
      wrong += (grey && !want_grey) || (black && want_grey);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(right, 120) << "tiles the molecule and the texts leave free";
}

// Each label is one more of its letter in the text than without the arrows, also when a PNG was
// made first (its list then holds no text markers and is built again for the vector picture).
TEST(RoomPictures, EpsTextHoldsTheAxisLabels)
{
  if (!std::ifstream(pdb).good()) GTEST_SKIP() << pdb << " missing";
  batch_run b;
  b.run(std::string("open_receptor ") + pdb +
        "\nprint_png a.png\nprint_eps a.eps\nprint_eps b.eps\ndisplay_axes 0\nprint_eps none.eps\n");
  const std::string none = text_by_x(b.text("none.eps"));
  for (const char *name : {"a.eps", "b.eps"}) {
    const std::string text = text_by_x(b.text(name));
    for (char label : {'X', 'Y', 'Z'})
      EXPECT_EQ(std::count(text.begin(), text.end(), label), std::count(none.begin(), none.end(), label) + 1)
          << name << ": " << text;
  }
}

// On a blue background fog carries every atom's colour towards blue: red and green fall, blue
// never does (a fade to black lowers all three), and the farther pixels lose a good part of
// theirs. The corner with the axis arrows is the same pixel for pixel with and without fog.
TEST(RoomPictures, FogFadesToTheBackgroundAndLeavesTheArrows)
{
  if (!std::ifstream(pdb).good()) GTEST_SKIP() << pdb << " missing";
  const int blue = qov_rgb_s2n("blue");
  ASSERT_GE(blue, 0);
  batch_run b;
  b.run(std::string("open_receptor ") + pdb + "\nbackground_colour " + std::to_string(blue) +
        "\ndisplay_score 0\nprint_png clear.png\ntoggle_fog\nprint_png fog.png\n");
  const decoded clear = read_png(b.dir / "clear.png"), fog = read_png(b.dir / "fog.png");
  ASSERT_EQ(clear.width, 732) << b.out;
  ASSERT_EQ(fog.width, clear.width);
  auto background = [](const unsigned char *p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; };
  long atoms = 0, blue_fell = 0, near_background = 0;
  double red_green_clear = 0.0, red_green_fog = 0.0;
  for (int y = 0; y < clear.height; y++)
    for (int x = clear.width / 5; x < clear.width; x++) {  // right of the arrows
      const unsigned char *c = clear.at(x, y), *f = fog.at(x, y);
      if (background(c)) continue;
      atoms++;
      red_green_clear += c[0] + c[1];
      red_green_fog += f[0] + f[1];
      blue_fell += f[2] + 2 < c[2];
      // How far along the way to the background: red and green kept (0) or gone (1).
      near_background += c[0] + c[1] > 60 && f[0] + f[1] < 0.7 * (c[0] + c[1]);
    }
  ASSERT_GT(atoms, 2000);
  EXPECT_EQ(blue_fell, 0) << "of " << atoms << " atom pixels";
  EXPECT_LT(red_green_fog, 0.8 * red_green_clear);
  EXPECT_GT(near_background, atoms / 50) << "of " << atoms;
  long arrows = 0, changed = 0;
  for (int y = 0; y < clear.height / 5; y++)
    for (int x = 0; x < clear.width / 6; x++) {
      arrows += !background(clear.at(x, y));
      changed += std::memcmp(clear.at(x, y), fog.at(x, y), 3) != 0;
    }
  EXPECT_GT(arrows, 300) << "three arrows, not their labels alone";
  EXPECT_EQ(changed, 0);
}
