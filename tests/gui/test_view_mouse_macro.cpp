// The mouse in the view, learned and replayed: a session opens a protein, drags it with the three
// buttons and zooms with the zoom slider (xdotool), prints a PNG from the File menu and saves the
// lesson through Macros/Save; the program then replays the lesson in a fresh graphical run and
// prints again.  The two pictures differ in at most 0.5 % of their pixels.  A lesson begun with
// Macros/Learn on the 1AY7 pair, replayed by a batch run, ends in the window's last view: the
// molecules' pixels stand within a few pixels of the window's picture.
#include <gtest/gtest.h>

#include <FL/Fl_Slider.H>

#include <chrono>
#include <thread>

#include "gui/qov_selector.h"
#include "tests/gui/test_view_panels_driver.h"
#include "tests/gui/picture_footprint.h"
#include "tests/render/picture_files.h"

namespace {

// A drag in the view with button b, in a few steps.
void view_drag(int b, int x0, int y0, int x1, int y1)
{
  int x, y;
  screen_point(ogl_win, x0, y0, &x, &y);
  std::vector<std::string> words = {"mousemove", std::to_string(x), std::to_string(y),
                                    "sleep", "0.1", "mousedown", std::to_string(b)};
  for (int step = 1; step <= 4; step++) {
    screen_point(ogl_win, x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4, &x, &y);
    words.insert(words.end(), {"sleep", "0.05", "mousemove", std::to_string(x),
                               std::to_string(y)});
  }
  words.insert(words.end(), {"sleep", "0.1", "mouseup", std::to_string(b)});
  xdo(words);
}

// The selector the menu opened: a name typed into its "File" input, then Enter.
bool selector_type(const std::string &name)
{
  Fl_Window *fsb = gui_fsb_window();
  Fl_Input *file = fsb ? (Fl_Input *)find(fsb, "File") : nullptr;
  if (!file || !popup_waits::pump_until([fsb] { return popup_waits::viewable(fsb); })) return false;
  click(file);
  std::vector<std::string> words = {"key", "End"};
  for (int i = 0, n = file->size(); i < n; i++) words.insert(words.end(), {"key", "BackSpace"});
  words.insert(words.end(), {"type", "--delay", "20", name});  // type takes every word after it
  xdo(words);
  keys({"Return"});
  return true;
}

// Pixels that differ between two pictures of one size; -1 when they cannot be compared.
long differing_pixels(const std::string &a, const std::string &b)
{
  if (program_on_path("compare")) {
    child_result r = run_in_child([&] {
      const char *argv[] = {"compare", "-metric", "AE", a.c_str(), b.c_str(), "null:", nullptr};
      execvp("compare", (char **)argv);
      return 127;
    });
    if (r.status == 0 || r.status == 1) return atol(r.out.c_str());
  }
  decoded pa = read_png(a), pb = read_png(b);
  if (pa.width == 0 || pa.width != pb.width || pa.height != pb.height || pa.channels != pb.channels)
    return -1;
  long differ = 0;
  for (int y = 0; y < pa.height; y++)
    for (int x = 0; x < pa.width; x++)
      if (memcmp(pa.at(x, y), pb.at(x, y), pa.channels) != 0) differ++;
  return differ;
}

bool program_on_path_of(const char *name) { return program_on_path(name); }

}  // namespace

TEST(ViewMouseMacro, LearnedDragsAndZoomReplayToTheSamePicture)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  if (!program_on_path_of("xdotool")) GTEST_SKIP() << "no xdotool";
  char dir[] = "/tmp/qov_mouse_macro_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string folder = dir;

  // The session: everything from the start is learned, the opening of the protein included.
  RUN_GUI_CHILD({
    qov_update_state(OPEN_RECEPTOR, ubq);
    pump();
    view_drag(1, 300, 260, 360, 300);  // translation
    view_drag(2, 400, 250, 470, 200);  // rotation
    view_drag(3, 350, 300, 330, 380);  // rotation about the view axis
    Fl_Slider *zoom = gui_zoom_slider();
    const double f = (zoom->value() - zoom->minimum()) / (zoom->maximum() - zoom->minimum());
    int x, y, x1, y1;
    screen_point(zoom, zoom->w() / 2, 2 + (int)(f * (zoom->h() - 20)) + 8, &x, &y);
    screen_point(zoom, zoom->w() / 2, 2 + (int)(f * (zoom->h() - 20)) + 8 + 40, &x1, &y1);
    xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "mousedown",
         "1", "sleep", "0.1", "mousemove", std::to_string(x1), std::to_string(y1 - 20),
         "sleep", "0.1", "mousemove", std::to_string(x1), std::to_string(y1), "sleep",
         "0.1", "mouseup", "1"});
    std::printf("zoom %g|", gs.zoom);
    menu_path("File", "Print", "PNG");
    if (!selector_type(folder + "/session.png")) std::printf("no selector for the picture|");
    menu("Macros", "Save");
    if (!selector_type(folder + "/session.mac")) std::printf("no selector for the lesson|");
    pump();
  });
  EXPECT_EQ(r.out.find("no selector"), std::string::npos) << r.out;
  const std::string lesson = read_file_text(folder + "/session.mac");
  EXPECT_NE(lesson.find("open_receptor"), std::string::npos) << lesson << r.out;
  EXPECT_NE(lesson.find("translate "), std::string::npos) << lesson;
  EXPECT_NE(lesson.find("rotate "), std::string::npos) << lesson;
  EXPECT_NE(lesson.find("zoom_factor "), std::string::npos) << lesson;
  std::string files;
  for (const auto &e : std::filesystem::directory_iterator(folder)) files += e.path().filename().string() + " ";
  ASSERT_TRUE(std::filesystem::exists(folder + "/session.png")) << files << "\n" << lesson;

  // The fresh run: the lesson, then the picture, then the end.
  write_file_text(folder + "/replay.mac",
                  lesson + "print_png " + folder + "/replay.png\nexit\n");
  child_result run = run_in_child([&] {
    if (chdir(folder.c_str()) != 0) return 126;
    const char *argv[] = {QOV_TEST_BIN, "-gui", "-nomessages", "-e", "replay.mac", nullptr};
    execv(QOV_TEST_BIN, (char **)argv);
    return 127;
  });
  EXPECT_EQ(run.status, 0) << run.out;
  const long differ = differing_pixels(folder + "/session.png", folder + "/replay.png");
  decoded picture = read_png(folder + "/session.png");
  std::printf("%ld pixels differ\n", differ);
  EXPECT_EQ(picture.width, 732);
  EXPECT_EQ(picture.height, 532);
  EXPECT_GE(differ, 0);
  EXPECT_LE(differ, (long)picture.width * picture.height * 5 / 1000) << differ;
  // The picture shows the protein: not all background.
  long lit = 0;
  for (int y = 0; y < picture.height; y++)
    for (int x = 0; x < picture.width; x++) lit += picture.at(x, y)[0] + picture.at(x, y)[1] > 0;
  EXPECT_GT(lit, 1000);
  std::filesystem::remove_all(folder);
}

TEST(ViewMouseMacro, LessonLearnedInTheWindowReplaysInBatchToTheSameView)
{
  const std::string receptor = QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb";
  const std::string ligand = QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb";
  if (access(receptor.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << receptor;
  if (!program_on_path_of("xdotool")) GTEST_SKIP() << "no xdotool";
  char dir[] = "/tmp/qov_mouse_batch_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string folder = dir;

  // The pair is opened before the lesson begins; the lesson holds the view alone.
  RUN_GUI_CHILD({
    qov_update_state(LEARNING_OFF);
    qov_update_state(OPEN_RECEPTOR, receptor.c_str());
    qov_update_state(OPEN_LIGAND, ligand.c_str());
    pump();
    menu("Macros", "Learn");
    qov_update_state(DISPLAY_SCORE, 0);  // the window's and the batch run's fonts differ
    qov_update_state(DISPLAY_AXES, 0);
    pump();
    view_drag(2, 400, 250, 470, 200);  // turns
    view_drag(3, 350, 300, 330, 380);
    view_drag(1, 300, 260, 360, 300);  // a move
    Fl_Slider *zoom = gui_zoom_slider();
    const double f = (zoom->value() - zoom->minimum()) / (zoom->maximum() - zoom->minimum());
    int x, y, x1, y1;
    screen_point(zoom, zoom->w() / 2, 2 + (int)(f * (zoom->h() - 20)) + 8, &x, &y);
    screen_point(zoom, zoom->w() / 2, 2 + (int)(f * (zoom->h() - 20)) + 8 + 30, &x1, &y1);
    xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "mousedown",
         "1", "sleep", "0.1", "mousemove", std::to_string(x1), std::to_string(y1), "sleep",
         "0.1", "mouseup", "1"});
    view_drag(1, 380, 240, 330, 280);  // a move after the zoom
    view_drag(2, 300, 300, 320, 250);  // and a last turn
    pump();
    std::printf("zoom %g|", gs.zoom);
    menu("Macros", "Save");
    if (!selector_type(folder + "/lesson.mac")) std::printf("no selector for the lesson|");
    pump();
    qov_update_state(PRINT_PNG, (folder + "/window.png").c_str());
    pump();
  });
  EXPECT_EQ(r.out.find("no selector"), std::string::npos) << r.out;
  const std::string lesson = read_file_text(folder + "/lesson.mac");
  EXPECT_EQ(lesson.find("open_"), std::string::npos) << lesson;
  for (const char *word : {"rotate ", "translate ", "zoom_factor "})
    EXPECT_NE(lesson.find(word), std::string::npos) << word << " in\n" << lesson << r.out;

  write_file_text(folder + "/replay.mac", lesson + "print_png " + folder + "/batch.png\nexit\n");
  child_result run = run_in_child([&] {
    if (chdir(folder.c_str()) != 0) return 126;
    const char *argv[] = {QOV_TEST_BIN, "-noexec", "-nomessages", receptor.c_str(), ligand.c_str(),
                          "-e", "replay.mac", nullptr};
    execv(QOV_TEST_BIN, (char **)argv);
    return 127;
  });
  EXPECT_EQ(run.status, 0) << run.out;
  const decoded window = read_png(folder + "/window.png"), batch = read_png(folder + "/batch.png");
  ASSERT_EQ(window.width, 732) << r.out;
  ASSERT_EQ(batch.width, window.width) << run.out;
  ASSERT_EQ(batch.height, window.height);
  const footprint w = footprint_of(window), b = footprint_of(batch);
  std::printf("window centre (%.1f, %.1f), batch (%.1f, %.1f)\n", w.cx, w.cy, b.cx, b.cy);
  ASSERT_GT(w.n, 2000);
  EXPECT_NEAR(b.n, w.n, 0.05 * w.n);
  EXPECT_NEAR(b.cx, w.cx, 3.0);
  EXPECT_NEAR(b.cy, w.cy, 3.0);
  for (auto edge : {&footprint::left, &footprint::right, &footprint::top, &footprint::bottom})
    EXPECT_NEAR(b.*edge, w.*edge, 3);
  std::filesystem::remove_all(folder);
}
