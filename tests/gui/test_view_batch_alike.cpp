// The view commands act the same in the window and without one: one macro of view commands on the
// 1AY7 pair, run by the real program once in its window (bin/qov -gui on a private X server) and
// once as a batch run, prints two pictures whose molecules stand in the same place at the same size:
// the drawn pixels' centre and their bounding box agree within a few pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "tests/gui/picture_footprint.h"
#include "tests/gui/private_xvfb.h"
#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string receptor = QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb";
const std::string ligand = QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb";

// One run of the program on the pair and the macro; its picture's footprint.
footprint picture_of(const std::string &folder, const std::string &name, bool window, const std::string &view)
{
  write_file_text(folder + "/" + name + ".mac",
                  "display_score 0\ndisplay_axes 0\n" + view + "\nprint_png " + name + ".png\nexit\n");
  program_run run;
  run.args = {QOV_TEST_BIN, window ? "-gui" : "-noexec", "-nomessages", receptor, ligand, "-e", name + ".mac"};
  run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_STARTUP", "/dev/null"}};
  run.unset_env = {"QOV_LOG", "QOV_CACHE"};
  run.cwd = folder;
  run.stdout_path = folder + "/" + name + ".txt";
  run_program(run);
  return footprint_of(read_png(folder + "/" + name + ".png"));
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
}
