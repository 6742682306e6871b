// The real program in graphical mode (bin/qov -gui -nomessages) on a private X server of its own
// per case, driven from outside with xdotool and ImageMagick's import: where the window opens, the
// command-line macro run before the first event, keys, screenshots, and every ending (Escape, the
// macro's exit, a lost X server, a server without GLX).  Each case works in a temporary folder.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/gui/qov_process.h"
#include "tests/gui/window_manager.h"
#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

namespace {

const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";

struct run_folder : gui_driver::run_folder {
  run_folder() : gui_driver::run_folder("/tmp/qov_gui_e2e_XXXXXX") {}
};

using gui_driver::sh;

// The main window's X id once it is mapped (and first drawn), or "".
std::string main_window(double seconds = 20.0)
{
  return gui_driver::mapped_window("Qov 4.5", seconds, 500);
}

// Waits until the run's output holds the text (then a second more for the drawing).
bool wait_for_output(const std::string &file, const std::string &text, double seconds = 30.0)
{
  if (!gui_driver::wait_for_text(file, text, seconds)) return false;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return true;
}

// The window's geometry as xdotool tells it, asked again (for at most 20 seconds) until it holds
// every text.
std::string geometry_with(const std::string &w, const std::vector<std::string> &texts)
{
  std::string geometry;
  for (int i = 0; i < 200; i++) {
    geometry = sh("xdotool getwindowgeometry " + w);
    bool all = true;
    for (const std::string &t : texts) all = all && geometry.find(t) != std::string::npos;
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return geometry;
}

bool have_tools()
{
  for (const char *tool : {"xdotool", "import", "convert", "xwininfo"})
    if (sh(std::string("command -v ") + tool).empty()) return false;
  return true;
}

}  // namespace

TEST(GuiRun, CommandLineMacroRunsBeforeTheFirstEventAndItsExitStops)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  run_folder dir;
  write_file_text(dir / "job.mac", "save_receptor r.pdb\nexit\n");
  qov_process qov(dir, {"-gui", "-nomessages", ubq, "-e", "job.mac"});
  EXPECT_EQ(qov.wait(60), 0);
  std::string out = read_file_text(dir / "out.txt");
  EXPECT_GT(std::filesystem::file_size(dir / "r.pdb"), 10000u) << out;
  EXPECT_NE(out.find("Loaded PDB file: /usr/share/freesasa/test-data/1ubq.pdb"), std::string::npos);
  EXPECT_NE(out.find("\nMax application memory used: "), std::string::npos) << out;
}

// The desktop program meets the commands that find nothing to act on with the batch run's messages,
// and goes on to the next line.
TEST(GuiRun, NothingToActOnIsReportedAndTheRunGoesOn)
{
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  run_folder dir;
  write_file_text(dir / "empty.pdb", "");
  write_file_text(dir / "job.mac",
                  "save_receptor r.pdb\nactivate_docking\nopen_ligand empty.pdb\nmemory_status\nexit\n");
  qov_process qov(dir, {"-gui", "-nomessages", "-e", "job.mac"});
  EXPECT_EQ(qov.wait(60), 0);
  const std::string out = read_file_text(dir / "out.txt");
  for (const char *said : {"*Error* There is no receptor to save - no file written.\n",
                           "*Error* Docking needs both a Receptor and a Ligand to be open: neither is.\n",
                           "*Error* No ligand was opened from PDB file: empty.pdb\n", "\nMemory high water mark:"})
    EXPECT_NE(out.find(said), std::string::npos) << said << out;
  EXPECT_FALSE(std::filesystem::exists(dir / "r.pdb"));
}

TEST(GuiRun, OpensCentredAndAnswersKeysAndScreenshots)
{
  if (!have_tools()) GTEST_SKIP() << "xdotool or ImageMagick missing";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  run_folder dir;
  write_file_text(dir / "job.mac", "print_info\n");
  qov_process qov(dir, {"-gui", "-nomessages", "-stereo", "-e", "job.mac"});
  std::string w = main_window();
  ASSERT_FALSE(w.empty()) << read_file_text(dir / "out.txt");
  // The macro runs in the first drawing; the screenshots wait for it.
  ASSERT_TRUE(wait_for_output(dir / "out.txt", "Stereo:")) << read_file_text(dir / "out.txt");
  std::string geometry = sh("xdotool getwindowgeometry " + w);
  EXPECT_NE(geometry.find("Position: 112,84"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 800x600"), std::string::npos) << geometry;
  EXPECT_NE(sh("xwininfo -tree -id " + w).find("732x532+34+34"), std::string::npos);

  // The picture box at the top right shows the program's picture; the view's corners show the
  // background (black).
  // (A slow build draws its first frames late: the screenshot is taken again until the view has
  // been drawn over the toolkit's grey.)
  decoded shot;
  for (int tries = 0; tries < 40; tries++) {
    sh("import -window root " + (dir / "shot.png"));
    shot = read_png(dir / "shot.png");
    if (shot.width == 1024 && shot.at(146, 118)[0] != 192) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  sh("convert " + std::string(QOV_TEST_ROOT) + "/data/qov22x22.jpg " + (dir / "picture.png"));
  decoded picture = read_png(dir / "picture.png");
  ASSERT_EQ(shot.width, 1024);
  ASSERT_EQ(picture.width, 22);
  int worst = 0;
  for (int y = 0; y < 22; y++)
    for (int x = 0; x < 22; x++)
      for (int c = 0; c < 3; c++)
        worst = std::max(worst, std::abs(shot.at(112 + 768 + 5 + x, 84 + 5 + y)[c] -
                                         picture.at(x, y)[c]));
  EXPECT_LE(worst, 2);
  const int corners[4][2] = {{146, 118}, {146 + 731, 118}, {146, 118 + 531}, {146 + 731, 118 + 531}};
  for (const auto &p : corners)
    for (int c = 0; c < 3; c++) EXPECT_EQ(shot.at(p[0], p[1])[c], 0) << p[0] << "," << p[1];

  // f: full screen; f again: the old place; Escape: the orderly stop.
  sh("xdotool mousemove 500 400");
  sh("xdotool key f");
  geometry = geometry_with(w, {"Geometry: 1024x768"});
  EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;
  sh("xdotool key f");
  geometry = geometry_with(w, {"Position: 112,84", "Geometry: 800x600"});
  EXPECT_NE(geometry.find("Position: 112,84"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 800x600"), std::string::npos) << geometry;
  sh("xdotool key Escape");
  EXPECT_EQ(qov.wait(20), 0);
  std::string out = read_file_text(dir / "out.txt");
  EXPECT_NE(out.find("Stereo:          False\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Double buffer:   True\n"), std::string::npos) << out;
}

// RESIZE_WINDOW in the window holds the bounds of a view without a window: a size outside 1 to the
// GL maximum is refused in the same words and the window stays where and as it was; a small size
// gives the smallest window of its size range, and a fitting one the view asked for (the window
// keeping its centre).
TEST(GuiRun, ResizeWindowKeepsTheViewSizeBoundsAndTheWindowsSizeRange)
{
  if (!have_tools()) GTEST_SKIP() << "xdotool or ImageMagick missing";
  struct Case {
    const char *macro;
    int refused;           // "View size ... is outside" lines
    const char *position;  // of the main window afterwards
    const char *size;
  } cases[] = {
      {"resize_window -500 -500\nresize_window 0 -3\nresize_window 100000 100000\n", 3, "112,84", "800x600"},
      {"resize_window 10 10\n", 0, "277,164", "470x440"},
      {"resize_window 500 400\n", 0, "228,150", "568x468"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.macro);
    private_xvfb server;
    ASSERT_TRUE(server.ok());
    run_folder dir;
    write_file_text(dir / "job.mac", std::string(c.macro) + "print_info\n");
    qov_process qov(dir, {"-gui", "-nomessages", "-e", "job.mac"});
    std::string w = main_window();
    ASSERT_FALSE(w.empty()) << read_file_text(dir / "out.txt");
    ASSERT_TRUE(wait_for_output(dir / "out.txt", "Stereo:")) << read_file_text(dir / "out.txt");
    const std::string geometry = geometry_with(w, {std::string("Position: ") + c.position});
    EXPECT_NE(geometry.find(std::string("Position: ") + c.position), std::string::npos) << geometry;
    EXPECT_NE(geometry.find(std::string("Geometry: ") + c.size), std::string::npos) << geometry;
    const std::string out = read_file_text(dir / "out.txt");
    EXPECT_EQ(count_of(out, " is outside 1 to "), c.refused) << out;
    if (c.refused) {
      const size_t at = out.find("*Error* View size -500 x -500 is outside 1 to ");
      ASSERT_NE(at, std::string::npos) << out;
      const int max = atoi(out.c_str() + at + 46);
      EXPECT_GE(max, 1024) << out;
      EXPECT_NE(out.find("*Error* View size 0 x -3 is outside 1 to " + std::to_string(max) + " pixels.\n"),
                std::string::npos);
      EXPECT_NE(out.find("*Error* View size 100000 x 100000 is outside 1 to " + std::to_string(max) + " pixels.\n"),
                std::string::npos);
    }
    sh("xdotool mousemove --window " + w + " 200 200");
    sh("xdotool key Escape");
    EXPECT_EQ(qov.wait(20), 0);
  }
}

namespace {

// The frame a window manager put around the window, as x0, y0, x1, y1 on the screen; all 0 when
// the server does not answer.
std::vector<int> frame_box(const std::string &id)
{
  std::vector<int> box(4, 0);
  Display *d = XOpenDisplay(nullptr);
  if (!d) return box;
  const std::array<int, 4> f = wm_frame(d, (Window)std::stoul(id));
  XCloseDisplay(d);
  return std::vector<int>(f.begin(), f.end());
}

}  // namespace

// Under a window manager that puts a title bar above each window, a resized main window keeps its
// whole frame, title bar included, on the screen: at the screen's size, taller than the screen, and
// wider than the room right of its centre.
TEST(GuiRun, ResizedWindowKeepsItsTitleBarOnTheScreenUnderAWindowManager)
{
  if (!have_tools() || sh("command -v twm").empty()) GTEST_SKIP() << "xdotool, ImageMagick or twm missing";
  struct Case {
    const char *macro;
    int least_w, least_h;  // the window grew at least to this size
  } cases[] = {{"resize_window 0 0\n", 900, 650}, {"resize_window 600 900\n", 600, 650},
               {"resize_window 980 500\n", 900, 500}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.macro);
    private_xvfb server;
    ASSERT_TRUE(server.ok());
    run_folder dir;
    const twm_running twm(dir.path);
    ASSERT_TRUE(popup_waits::window_manager_up()) << "twm did not start";
    write_file_text(dir / "job.mac", std::string(c.macro) + "print_info\n");
    qov_process qov(dir, {"-gui", "-nomessages", "-e", "job.mac"});
    const std::string w = main_window();
    ASSERT_FALSE(w.empty()) << read_file_text(dir / "out.txt");
    ASSERT_TRUE(wait_for_output(dir / "out.txt", "Stereo:")) << read_file_text(dir / "out.txt");
    std::vector<int> f;
    for (int i = 0; i < 100; i++) {
      f = frame_box(w);
      if (f[2] - f[0] >= c.least_w && f[3] - f[1] >= c.least_h && f[0] >= 0 && f[1] >= 0 && f[2] <= 1024 &&
          f[3] <= 768)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(f[0], 0);
    EXPECT_GE(f[1], 0);
    EXPECT_LE(f[2], 1024);
    EXPECT_LE(f[3], 768);
    EXPECT_GE(f[2] - f[0], c.least_w);
    EXPECT_GE(f[3] - f[1], c.least_h);
    // The frame holds a title bar: it reaches above the window itself.
    const std::string geometry = sh("xdotool getwindowgeometry " + w);
    const size_t at = geometry.find("Position: ");
    ASSERT_NE(at, std::string::npos) << geometry;
    const int client_y = atoi(geometry.c_str() + geometry.find(',', at) + 1);
    EXPECT_GT(client_y - f[1], 10) << geometry;
    sh("xdotool mousemove --window " + w + " 200 200");
    sh("xdotool key Escape");
    EXPECT_EQ(qov.wait(20), 0);
  }
}

// With -nomessages and the output in a file, each message is in the file as soon as it is given,
// not when a buffer fills or the run ends, and in the -log file too: the macro comes from a FIFO
// that the test holds open while it waits for the reader's report of its lines, so no end of the
// stream flushes the output.
TEST(GuiRun, OutputInAFileHoldsEachMessageAtOnce)
{
  if (!have_tools()) GTEST_SKIP() << "xdotool or ImageMagick missing";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  run_folder dir;
  const std::string fifo = dir / "job.mac";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  qov_process qov(dir, {"-gui", "-nomessages", "-log", "run.log", "-e", "job.mac"});
  // The program opens the macro in its first drawing; until then there is no reader.
  int macro = -1;
  for (int i = 0; i < 400 && macro < 0; i++) {
    macro = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (macro < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(macro, 0) << read_file_text(dir / "out.txt");
  const char line[] = "memory_status\n";
  ASSERT_EQ(write(macro, line, sizeof line - 1), (ssize_t)(sizeof line - 1));
  EXPECT_TRUE(gui_driver::wait_for_text(dir / "out.txt", "\nRunning macro: job.mac\n>> memory_status\n", 20))
      << read_file_text(dir / "out.txt");
  EXPECT_TRUE(gui_driver::wait_for_text(dir / "run.log", "\nRunning macro: job.mac\n>> memory_status\n", 5))
      << read_file_text(dir / "run.log");
  close(macro);
  std::string w = main_window();
  ASSERT_FALSE(w.empty());
  sh("xdotool mousemove --window " + w + " 200 200");
  sh("xdotool key Escape");
  EXPECT_EQ(qov.wait(20), 0);
}

TEST(GuiRun, LostDisplayTakesTheFatalStop)
{
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  run_folder dir;
  qov_process qov(dir, {"-gui", "-nomessages", "-log", "run.log"});
  ASSERT_FALSE(main_window().empty()) << read_file_text(dir / "out.txt");
  server.stop();
  EXPECT_EQ(qov.wait(10), 1);
  std::string out = read_file_text(dir / "out.txt");
  EXPECT_NE(out.find("The X display has gone away: stopping.\n"), std::string::npos) << out;
  std::string log = read_file_text(dir / "run.log");
  EXPECT_NE(log.find("log stopping at"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(dir / "core"));
}

TEST(GuiRun, WithoutGlxTheMacroStillRuns)
{
  private_xvfb server("-extension", "GLX");
  ASSERT_TRUE(server.ok());
  run_folder dir;
  write_file_text(dir / "job.mac", "open_test\nexit\n");
  qov_process qov(dir, {"-gui", "-nomessages", "-e", "job.mac"});
  EXPECT_EQ(qov.wait(30), 0);
  std::string out = read_file_text(dir / "out.txt");
  EXPECT_NE(out.find("The X server does not have the GL features that Qov needs."), std::string::npos)
      << out;
  EXPECT_NE(out.find("Continuing, but with graphics disabled.\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find(">> open_test"), std::string::npos) << out;
  EXPECT_NE(out.find("\nMax application memory used: "), std::string::npos) << out;
}
