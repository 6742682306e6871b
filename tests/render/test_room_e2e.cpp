// The room and the axis arrows in pictures of batch runs on a real protein: the room's back wall,
// which fills an orthographic view, is a 12 x 12 chequer of grey20 and the background colour in
// the PNG; the EPS text holds the arrows' labels; a PNG before the EPS does not keep them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
