// The start-up logo drawn in the off-screen view from a JPEG file: a picture 401 pixels wide (rows
// not a multiple of four bytes long) comes back pixel for pixel, centred; after the logo is
// released nothing is drawn. Also the batch start screen against the shipped pictures decoded by
// ImageMagick: the centred logo, and the small-view picture of a 400 x 400 view on its top-right
// colour, announced once.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "render/qov_image.h"
#include "render/qov_logo.h"
#include "render/qov_render.h"
#include "tests/render/batch_run.h"

namespace {

// The view as the foreground sets it: one unit a pixel, centred.
void pixel_projection(int w, int h)
{
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-w / 2.0, w / 2.0, -h / 2.0, h / 2.0, 1.0, 5.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslated(0.0, 0.0, -2.0);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<unsigned char> read_view(int w, int h)
{
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

int channel_gap(const unsigned char *a, const unsigned char *b)
{
  int gap = 0;
  for (int k = 0; k < 3; k++) gap = std::max(gap, std::abs(a[k] - b[k]));
  return gap;
}

}  // namespace

TEST(Logo, OddWidthLogoDrawsCentredPixelForPixelAndGoesWhenReleased)
{
  temp_dir dir;
  const int lw = 401, lh = 37, W = 600, H = 400;
  qov_image made = qov_image_alloc(lw, lh);
  ASSERT_NE(made.pixels, nullptr);
  for (int y = 0; y < lh; y++)
    for (int x = 0; x < lw; x++) {
      unsigned char *p = made.pixels + 3 * (static_cast<size_t>(y) * lw + x);
      p[0] = static_cast<unsigned char>(x < 200 ? 40 : 220);
      p[1] = static_cast<unsigned char>(y < 18 ? 60 : 200);
      p[2] = static_cast<unsigned char>((x / 50 + y / 10) % 2 ? 30 : 230);
    }
  ASSERT_TRUE(qov_jpeg_write((dir / "qov_logo1.jpg").c_str(), made));
  qov_image_free(&made);
  const qov_image want = qov_jpeg_read((dir / "qov_logo1.jpg").c_str());
  ASSERT_EQ(want.width, lw);
  setenv("QOV_DATA", dir.path.c_str(), 1);
  setenv("QOV_ROOT", dir.path.c_str(), 1);  // holds no small-view picture
  qov_init_state();
  gs.view_width_px = W, gs.view_height_px = H;
  if (!qov_render_context()) GTEST_SKIP() << "no off-screen OpenGL view";
  glViewport(0, 0, W, H);
  qov_setup_logo();
  pixel_projection(W, H);
  qov_draw_logo(W, H);
  GLint row_length = -1;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  EXPECT_EQ(row_length, 0) << "the unpack state is put back";
  const std::vector<unsigned char> view = read_view(W, H);
  // Lower-left corner at (-(401 div 2), -(37 div 2)) from the centre: view pixel (100, 182).
  const int x0 = W / 2 - lw / 2, y0 = H / 2 - lh / 2;
  int worst = 0;
  for (int y = 0; y < lh; y++)
    for (int x = 0; x < lw; x++)
      worst = std::max(worst, channel_gap(&view[3 * ((static_cast<size_t>(y0 + y)) * W + x0 + x)],
                                          want.pixels + 3 * (static_cast<size_t>(y) * lw + x)));
  EXPECT_EQ(worst, 0);
  EXPECT_EQ(view[3 * (static_cast<size_t>(y0) * W + x0 - 1)], 0) << "nothing left of the logo";
  qov_close_logo();
  pixel_projection(W, H);
  qov_draw_logo(W, H);
  const std::vector<unsigned char> empty = read_view(W, H);
  EXPECT_EQ(std::count(empty.begin(), empty.end(), 0), static_cast<long>(empty.size()));
  qov_image w2 = want;
  qov_image_free(&w2);
}

TEST(LogoPictures, StartScreenShowsTheShippedLogoCentred)
{
  if (!have_convert()) GTEST_SKIP() << "ImageMagick missing";
  batch_run b;
  b.run("print_png s.png\n");
  const decoded view = read_png(b.dir / "s.png");
  const decoded logo = decode_with_imagemagick(std::string(QOV_TEST_ROOT) + "/data/qov_logo1.jpg", b.dir.path);
  ASSERT_EQ(view.width, 732) << b.out;
  ASSERT_GT(logo.width, 0);
  ASSERT_LE(logo.width, view.width);
  // The logo's pixel at offset (dx, dy) from its centre is the view's at the same offset from the
  // view's centre (both sides even: the halves are exact).
  const int x0 = view.width / 2 - logo.width / 2, y0 = view.height / 2 - logo.height / 2;
  int worst = 0;
  for (int y = 0; y < logo.height; y++)
    for (int x = 0; x < logo.width; x++) worst = std::max(worst, channel_gap(view.at(x0 + x, y0 + y), logo.at(x, y)));
  EXPECT_LE(worst, 2);
}

TEST(LogoPictures, SmallViewShowsThePlanetFromTheLowerLeftOnItsTopRightColour)
{
  if (!have_convert()) GTEST_SKIP() << "ImageMagick missing";
  batch_run b;
  b.run("resize_window 400 400\nprint_png a.png\nprint_png b.png\n");
  EXPECT_EQ(count_of_text(b.out, "Planet Qov.\n"), 1) << b.out;
  const decoded view = read_png(b.dir / "b.png");
  const decoded small = decode_with_imagemagick(std::string(QOV_TEST_ROOT) + "/data/qov_logo2.jpg", b.dir.path);
  ASSERT_EQ(view.width, 400) << b.out;
  ASSERT_GT(small.width, 0);
  ASSERT_LE(small.width, 400);
  ASSERT_LE(small.height, 400);
  const unsigned char *corner = small.at(small.width - 1, 0);
  int worst = 0, worst_outside = 0;
  for (int y = 0; y < 400; y++)
    for (int x = 0; x < 400; x++) {
      // Picture row r from the bottom is view row r from the bottom.
      const int ry = y - (400 - small.height);
      if (399 - y < 32) continue;  // the key list is written over the bottom rows
      if (x < small.width && ry >= 0)
        worst = std::max(worst, channel_gap(view.at(x, y), small.at(x, ry)));
      else
        worst_outside = std::max(worst_outside, channel_gap(view.at(x, y), corner));
    }
  EXPECT_LE(worst, 2);
  EXPECT_LE(worst_outside, 2);
}
