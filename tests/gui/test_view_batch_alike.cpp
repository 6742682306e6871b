// The view commands act the same in the window and without one: one macro of view commands on the
// 1AY7 pair, run by the real program once in its window (bin/qov -gui on a private X server) and
// once as a batch run, prints two pictures whose molecules stand in the same place at the same size:
// the drawn pixels' centre and their bounding box agree within a few pixels. Pictures asked larger
// than the screen have the size asked in the window too, and texts are drawn in the same font.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tests/gui/picture_footprint.h"
#include "tests/gui/private_xvfb.h"
#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string receptor = QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb";
const std::string ligand = QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb";

// One run of the program on the pair and the macro (which ends the run).
void run_on_pair(const std::string &folder, const std::string &name, bool window, const std::string &macro)
{
  write_file_text(folder + "/" + name + ".mac", macro);
  program_run run;
  run.args = {QOV_TEST_BIN, window ? "-gui" : "-noexec", "-nomessages", receptor, ligand, "-e", name + ".mac"};
  run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_STARTUP", "/dev/null"}};
  run.unset_env = {"QOV_LOG", "QOV_CACHE"};
  run.cwd = folder;
  run.stdout_path = folder + "/" + name + ".txt";
  run_program(run);
}

// One run of the program on the pair and the view commands; its picture's footprint.
footprint picture_of(const std::string &folder, const std::string &name, bool window, const std::string &view)
{
  run_on_pair(folder, name, window,
              "display_score 0\ndisplay_axes 0\n" + view + "\nprint_png " + name + ".png\nexit\n");
  return footprint_of(read_png(folder + "/" + name + ".png"));
}

// The pixels of two pictures of one size that differ.
long differing_pixels(const decoded &a, const decoded &b)
{
  long n = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) n += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
  return n;
}

// The texts of a picture: the pixels that differ from the same view drawn without them, in the
// top half (the header; the frame rate stands at the bottom). Their bounding box.
struct box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

box header_text(const decoded &with, const decoded &without)
{
  box b;
  for (int y = 0; y < with.height / 2; y++)
    for (int x = 0; x < with.width; x++) {
      if (std::memcmp(with.at(x, y), without.at(x, y), 3) == 0) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  return b;
}

}  // namespace

TEST(ViewBatchAlike, ViewCommandsGiveTheSamePictureInTheWindowAndInBatch)
{
  if (access(receptor.c_str(), R_OK) != 0) GTEST_SKIP() << receptor << " is not readable";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  temp_dir dir;
  const struct {
    const char *name, *view;
  } cases[] = {
      {"rotate", "resize_window 732 532\nrotate 0 1.0 0"},
      {"move", "rotate 0.4 0.8 -0.3\ntranslate 0.12 -0.07"},
      {"zoom", "zoom_factor 1.6\ntranslate -0.1 0.05\nrotate 0 0.5 0"},
      {"separation", "molecule_separation 45\nrotate 0 0.6 0\ntranslate 0.05 0.1"},
      {"centre", "centre_molecule 1\nrotate 0.2 0.7 0"},
      {"home", "rotate 0.3 0.4 0\ntranslate 0.1 0\nlock_home_view 1\nrotate 1 1 1\nselect_home_view"},
      {"projection", "projection_type 1\nzoom_factor 1.3\nrotate 0 0.8 0\ntranslate 0 0.1"},
      {"resize", "resize_window 600 400\nrotate 0.2 0.5 0\ntranslate 0.1 0.1"},
  };
  for (const auto &c : cases) {
    const footprint b = picture_of(dir.path, std::string(c.name) + "_batch", false, c.view);
    const footprint w = picture_of(dir.path, std::string(c.name) + "_window", true, c.view);
    ASSERT_GT(b.n, 2000) << c.name << ": " << read_file_text(dir / (std::string(c.name) + "_batch.txt"));
    ASSERT_GT(w.n, 2000) << c.name << ": " << read_file_text(dir / (std::string(c.name) + "_window.txt"));
    EXPECT_EQ(w.width, b.width) << c.name;
    EXPECT_EQ(w.height, b.height) << c.name;
    EXPECT_NEAR(w.cx, b.cx, 3.0) << c.name;
    EXPECT_NEAR(w.cy, b.cy, 3.0) << c.name;
    for (auto edge : {&footprint::left, &footprint::right, &footprint::top, &footprint::bottom})
      EXPECT_NEAR(w.*edge, b.*edge, 3) << c.name;
  }

  // One macro in the window and in batch: the header text with and without the score shown, then a
  // view asked at 3000 x 2500 (larger than the 1024 x 768 screen), a size refused (which leaves the
  // size asked in force) and a size the window gives. Every picture has the batch picture's size,
  // and its pixels are the batch picture's but for a few: the molecules and the texts alike. The
  // header is DejaVu Sans Mono at 14 px in both: an advance of 1233 / 2048 of 14 px (8.43 px), whole
  // pixels in a hinted face, so 8 px a character.
  const struct {
    const char *name;
    int width, height;
  } pictures[] = {{"score", 732, 532}, {"plain", 732, 532}, {"big", 3000, 2500}, {"refused", 3000, 2500},
                  {"small", 600, 400}};
  for (const bool window : {true, false}) {
    const std::string side = window ? "w_" : "b_";
    run_on_pair(dir.path, side + "sizes", window,
                "display_axes 0\nprint_png " + side + "score.png\ndisplay_score 0\nprint_png " + side +
                    "plain.png\nresize_window 3000 2500\nrotate 0 0.6 0\nprint_png " + side +
                    "big.png\nresize_window 40000 40000\nprint_png " + side +
                    "refused.png\nresize_window 600 400\nprint_png " + side + "small.png\nexit\n");
  }
  const std::string log = read_file_text(dir / "w_sizes.txt");
  for (const auto &p : pictures) {
    SCOPED_TRACE(p.name);
    const decoded w = read_png(dir / (std::string("w_") + p.name + ".png"));
    const decoded b = read_png(dir / (std::string("b_") + p.name + ".png"));
    ASSERT_EQ(b.width, p.width) << read_file_text(dir / "b_sizes.txt");
    ASSERT_EQ(b.height, p.height);
    ASSERT_EQ(w.width, p.width) << log;
    ASSERT_EQ(w.height, p.height) << log;
    const footprint fw = footprint_of(w), fb = footprint_of(b);
    ASSERT_GT(fb.n, 2000);
    EXPECT_NEAR(fw.cx, fb.cx, 1.0);
    EXPECT_NEAR(fw.cy, fb.cy, 1.0);
    EXPECT_LE(differing_pixels(w, b), fb.n / 100) << "of " << fb.n << " drawn";
  }
  EXPECT_EQ(log.find("*Warning*"), std::string::npos) << log;

  const box tw = header_text(read_png(dir / "w_score.png"), read_png(dir / "w_plain.png"));
  const box tb = header_text(read_png(dir / "b_score.png"), read_png(dir / "b_plain.png"));
  ASSERT_GT(tb.right, tb.left);
  EXPECT_EQ(tw.width(), tb.width());
  EXPECT_EQ(tw.height(), tb.height());
  EXPECT_EQ(tw.left, tb.left);
  EXPECT_EQ(tw.top, tb.top);
  // "Receptor: MOL1   Ligand: MOL2": 28 advances from the first glyph to the last, and the last.
  const int advance = static_cast<int>(std::lround(1233.0 / 2048.0 * 14.0));
  EXPECT_GT(tb.width(), 28 * advance);
  EXPECT_LE(tb.width(), 29 * advance);
  EXPECT_GE(tb.height(), 11);  // capitals and descenders of a 14 px face
  EXPECT_LE(tb.height(), 15);
}
