// Texts of the view as the real program draws them in its window (bin/qov -gui on a private X
// server), read from screenshots and from an EPS printed from the window: every character keeps its
// advance (the blank between "Receptor:" and the name included), the EPS holds every character of
// every text, and the docked header with its RMS against the reference stays inside the view; while
// a new docking runs, the header of the last one's solution is gone from the view.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/bm5_files.h"
#include "tests/common/count_of.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/gui/qov_process.h"
#include "tests/render/picture_files.h"
#include "tests/render/ps_text.h"
#include "tests/runtime/child_run.h"

namespace {

using gui_driver::sh;

const int W = 732, H = 532;

struct run_folder : gui_driver::run_folder {
  run_folder() : gui_driver::run_folder("/tmp/qov_view_text_XXXXXX") {}
};

bool have_tools()
{
  for (const char *tool : {"xdotool", "import"})
    if (sh(std::string("command -v ") + tool).empty()) return false;
  return true;
}

// One line of text in the EPS: its characters left to right with their x, at one height.
struct text_line {
  double y = 0;
  std::string text;
  std::vector<double> x;
  double pitch() const { return x.size() > 1 ? (x.back() - x.front()) / static_cast<double>(x.size() - 1) : 0; }
};

// The EPS's texts line by line (runs of one height, left to right); a run's characters after its
// first (shown on from the first glyph's place) add no position.
std::vector<text_line> eps_lines(const std::string &eps)
{
  std::map<double, std::vector<ps_run>> rows;
  for (const ps_run &r : ps_runs(eps)) rows[r.y].push_back(r);
  std::vector<text_line> lines;
  for (auto &row : rows) {
    std::sort(row.second.begin(), row.second.end(), [](const ps_run &a, const ps_run &b) { return a.x < b.x; });
    text_line line;
    line.y = row.first;
    for (const ps_run &r : row.second) {
      line.text += r.text;
      line.x.push_back(r.x);
    }
    lines.push_back(line);
  }
  return lines;
}

const text_line *line_with(const std::vector<text_line> &lines, const std::string &text)
{
  for (const text_line &l : lines)
    if (l.text.find(text) != std::string::npos) return &l;
  return nullptr;
}

// The view of a screenshot of the whole screen: the main window's place plus the view's offset.
struct view_shot {
  decoded shot;
  int x0 = 0, y0 = 0;  // the view's top left corner on the screen
  const unsigned char *at(int x, int y) const { return shot.at(x0 + x, y0 + y); }
  // Whether the view's pixel is drawn in the foreground colour (white).
  bool white(int x, int y) const
  {
    const unsigned char *p = at(x, y);
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
  }
};

view_shot screenshot(const std::string &window, const run_folder &dir)
{
  view_shot v;
  const std::string geometry = sh("xdotool getwindowgeometry " + window);
  std::smatch m;
  if (!std::regex_search(geometry, m, std::regex("Position: ([0-9]+),([0-9]+)"))) return v;
  v.x0 = std::stoi(m[1]) + 34;
  v.y0 = std::stoi(m[2]) + 34;
  sh("import -window root " + (dir / "shot.png"));
  v.shot = read_png(dir / "shot.png");
  return v;
}

// The program on the files with the macro, until the macro's EPS is written: the window's id.
std::string run_until_printed(qov_process &qov, const run_folder &dir, double seconds)
{
  const std::string window = gui_driver::mapped_window("Qov 4.5", 30, 500);
  if (window.empty() || !gui_driver::wait_for_text(dir / "out.txt", "Writing EPS file", seconds)) return "";
  gui_driver::pause(1500);  // the frames after the picture
  return qov.pid > 0 ? window : "";
}

}  // namespace

// "Receptor: 1HPV" in the window: the glyphs stand one advance apart, with an empty cell for the
// blank, measured on the screenshot; the EPS printed from the window has every character of each
// text, each at its own advance.
TEST(ViewTexts, BlanksKeepTheirAdvanceInTheWindowAndTheEps)
{
  const std::string pdb = "/usr/share/pymol/data/tut/1hpv.pdb";
  if (access(pdb.c_str(), R_OK) != 0) GTEST_SKIP() << pdb << " is not installed";
  if (!have_tools()) GTEST_SKIP() << "xdotool or ImageMagick missing";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  run_folder dir;
  write_file_text(dir / "job.mac", "print_eps view.eps\n");
  qov_process qov(dir, {"-gui", "-nomessages", pdb, "-e", "job.mac"});
  const std::string window = run_until_printed(qov, dir, 60);
  ASSERT_FALSE(window.empty()) << read_file_text(dir / "out.txt");
  const view_shot view = screenshot(window, dir);
  ASSERT_EQ(view.shot.width, 1024);

  const std::vector<text_line> lines = eps_lines(read_file_text(dir / "view.eps"));
  const text_line *name = line_with(lines, "Receptor:"), *rate = line_with(lines, "Frame Rate:");
  ASSERT_TRUE(name && rate) << read_file_text(dir / "view.eps");
  EXPECT_EQ(name->text, "Receptor: 1HPV");
  EXPECT_TRUE(std::regex_match(rate->text, std::regex("Frame Rate: [0-9]+/s"))) << rate->text;
  for (const text_line *l : {name, rate}) {
    EXPECT_EQ(l->x.size(), l->text.size()) << l->text << ": one glyph position a character";
    for (size_t k = 1; k < l->x.size(); k++) EXPECT_NEAR(l->x[k] - l->x[k - 1], l->pitch(), 0.01) << l->text;
  }
  const double pitch = name->pitch();
  ASSERT_GT(pitch, 4);

  // The screenshot: the columns of white pixels on the name's line, from its baseline up.
  const int baseline = H - static_cast<int>(std::lround(name->y));
  std::vector<bool> inked(W, false);
  for (int x = 0; x < W; x++)
    for (int y = std::max(0, baseline - 16); y <= std::min(H - 1, baseline + 4); y++)
      if (view.white(x, y)) inked[x] = true;
  const int from = std::max(0, static_cast<int>(name->x.front()) - 2);
  int first = -1, last = -1, widest_gap = 0, gap = 0;
  for (int x = from; x < std::min(W, static_cast<int>(name->x.back() + 2 * pitch)); x++) {
    if (!inked[x]) {
      gap++;
      continue;
    }
    if (first < 0) first = x;
    if (last >= 0) widest_gap = std::max(widest_gap, gap);
    last = x;
    gap = 0;
  }
  ASSERT_GE(first, 0) << "no text drawn on the name's line";
  // Fourteen cells, the last glyph ending inside the fourteenth; the blank's cell is empty.
  EXPECT_GE(last - first + 1, 13 * pitch) << "the text is a cell short";
  EXPECT_LE(last - first + 1, 14 * pitch);
  EXPECT_GE(widest_gap, pitch) << "no empty cell between \"Receptor:\" and the name";
  const int blank = static_cast<int>(std::lround(name->x[9]));
  int inked_in_blank = 0;
  for (int x = blank + 1; x < blank + pitch - 1; x++) inked_in_blank += inked[x];
  EXPECT_EQ(inked_in_blank, 0) << "columns drawn in the blank's cell from x " << blank;
}

// A short docking of 1AY7 with its complex as reference: the two header lines are folded at field
// boundaries so that every character, the RMS value included, lies inside the 732 x 532 view; the
// RMS digits are white on the screenshot where the EPS places them.
TEST(ViewTexts, DockedHeaderShowsTheRmsInsideTheView)
{
  const std::string rec = bm5_file("1AY7_r_u.pdb"), lig = bm5_file("1AY7_l_u.pdb"), ref = bm5_file("1AY7_target.pdb");
  ASSERT_FALSE(rec.empty() || lig.empty() || ref.empty()) << "the 1AY7 files are missing from examples/";
  if (!have_tools()) GTEST_SKIP() << "xdotool or ImageMagick missing";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  run_folder dir;
  write_file_text(dir / "job.mac",
                  "disc_cache 1\ndocking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
                  "docking_ligand_samples 12\ndocking_r12_range 2\nactivate_docking\nprint_eps docked.eps\n");
  sh("mkdir " + (dir / "cache"));
  setenv("QOV_CACHE", (dir / "cache").c_str(), 1);
  qov_process qov(dir, {"-gui", "-nomessages", rec, lig, ref, "-e", "job.mac"});
  unsetenv("QOV_CACHE");
  const std::string window = run_until_printed(qov, dir, 240);
  ASSERT_FALSE(window.empty()) << read_file_text(dir / "out.txt");
  const view_shot view = screenshot(window, dir);
  ASSERT_EQ(view.shot.width, 1024);

  const std::vector<text_line> lines = eps_lines(read_file_text(dir / "docked.eps"));
  std::string header;
  for (const char *field : {"Cluster: ", "Solution: ", "Models: ", "H-Bonds: ", "Bumps: ", "RMS: ", "Etotal: ",
                            "Eshape: ", "Eforce: ", "Vshape: ", "Vclash: "}) {
    const text_line *l = line_with(lines, field);
    ASSERT_TRUE(l) << field << " missing from the EPS";
    ASSERT_EQ(l->x.size(), l->text.size()) << l->text;
    EXPECT_LE(l->x.back() + l->pitch(), W) << "past the right edge: " << l->text;
    EXPECT_GE(l->y, H / 2) << l->text;
  }
  const text_line *rms = line_with(lines, "RMS: ");
  std::smatch value;
  const std::string rms_text = rms->text;
  ASSERT_TRUE(std::regex_search(rms_text, value, std::regex("RMS: ([0-9]+\\.[0-9][0-9])"))) << rms->text;
  const size_t at = static_cast<size_t>(value.position(1));
  const int baseline = H - static_cast<int>(std::lround(rms->y));
  for (size_t k = at; k < at + value.length(1); k++) {
    if (rms->text[k] == '.') continue;
    int white = 0;
    for (int x = static_cast<int>(rms->x[k]); x < rms->x[k] + rms->pitch(); x++)
      for (int y = baseline - 16; y <= baseline + 2; y++) white += view.white(x, y);
    EXPECT_GE(white, 6) << "RMS digit " << rms->text[k] << " at x " << rms->x[k];
  }
}

namespace {

// The runs of rows in the view's top quarter that hold white pixels (the texts: the atoms are never
// white) right of the axes and their labels: the lines of the header.
std::vector<std::pair<int, int>> header_rows(const view_shot &view)
{
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < H / 4; y++) {
    bool white = false;
    for (int x = W / 5; x < W && !white; x++) white = view.white(x, y);
    if (!white) continue;
    if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
    else runs.push_back({y, y});
  }
  return runs;
}

// The white pixels right of the axes in the rows first..last of the view.
int white_in_rows(const view_shot &view, std::pair<int, int> rows)
{
  int white = 0;
  for (int y = rows.first; y <= rows.second; y++)
    for (int x = W / 5; x < W; x++) white += view.white(x, y);
  return white;
}

void click_in(const std::string &window, int x, int y)
{
  sh("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
  gui_driver::pause(150);
  sh("xdotool click 1");
}

}  // namespace

// Ubiquitin docked on itself at a low order by the start-up macro: the view's header shows the
// solution on two lines ("Cluster: 1 ..." and "Etotal: ..."). A larger docking is then started from
// the docking panel: while it runs, the view shows no solution of the last job, whose results are
// gone (the header's second line is empty).
TEST(ViewTexts, TheLastSolutionsHeaderGoesWhileANewDockingRuns)
{
  const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
  if (access(ubq.c_str(), R_OK) != 0) GTEST_SKIP() << ubq << " is not installed";
  if (!have_tools()) GTEST_SKIP() << "xdotool or ImageMagick missing";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  const popup_waits::x_connection watcher;
  ASSERT_TRUE(watcher.d);
  run_folder dir;
  // The first docking in moments; the second of some seconds, its matrices made in the run's cache.
  write_file_text(dir / "job.mac",
                  "disc_cache 1\ndocking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\n"
                  "docking_ligand_samples 12\ndocking_r12_range 2\nactivate_docking\n"
                  "docking_main_search 20\ndocking_receptor_samples 362\ndocking_ligand_samples 362\n"
                  "docking_r12_range 16\n");
  sh("mkdir " + (dir / "cache"));
  setenv("QOV_CACHE", (dir / "cache").c_str(), 1);
  qov_process qov(dir, {"-gui", "-nomessages", ubq, ubq, "-e", "job.mac"});
  unsetenv("QOV_CACHE");
  const std::string window = gui_driver::mapped_window("Qov 4.5", 30, 500);
  ASSERT_FALSE(window.empty()) << read_file_text(dir / "out.txt");
  ASSERT_TRUE(gui_driver::wait_for_text(dir / "out.txt", ">> docking_r12_range 16", 240))
      << read_file_text(dir / "out.txt");
  // The docked view drawn after the macro: two header lines.
  std::vector<std::pair<int, int>> docked;
  for (int k = 0; k < 200 && docked.size() < 2; k++, gui_driver::pause(100)) {
    const view_shot view = screenshot(window, dir);
    if (view.shot.width == 1024) docked = header_rows(view);
  }
  ASSERT_GE(docked.size(), 2u) << "the docked header never showed";
  const std::pair<int, int> energies = docked[1];

  // Controls -> Docking; the panel moved off the view's header, then its Activate button.
  const int popups = popup_waits::popups_shown(watcher.d);
  click_in(window, 105, 15);
  ASSERT_TRUE(popup_waits::popups_change_from(watcher.d, popups));
  click_in(window, 115, 42 + 21 * 2);
  const std::string panel = gui_driver::mapped_window("Docking Control", 20, 400);
  ASSERT_FALSE(panel.empty()) << read_file_text(dir / "out.txt");
  sh("xdotool windowmove " + panel + " 700 300");
  gui_driver::pause(300);
  click_in(panel, 50, 425);

  // While the second docking runs (its start logged, its end not yet), the energies' line is empty.
  const std::string started = "Check threefold = ", ended = "Docking done in a total of ";
  bool gone = false, running = true;
  int seen = 0;  // views taken while the docking ran
  for (int k = 0; k < 3000 && running && !gone; k++, gui_driver::pause(100)) {
    if (count_of(read_file_text(dir / "out.txt"), started) < 2) continue;
    const view_shot view = screenshot(window, dir);
    running = count_of(read_file_text(dir / "out.txt"), ended) < 2;
    if (!running || view.shot.width != 1024) continue;
    seen++;
    gone = white_in_rows(view, energies) == 0;
  }
  EXPECT_TRUE(gone) << (seen > 0 ? "the last solution's header stayed in all " + std::to_string(seen) +
                                       " views taken while the docking ran"
                                 : std::string("the docking ended before its view was seen"))
                    << "\n" << read_file_text(dir / "out.txt");
  // A docking still running (minutes under the sanitizers on a busy machine) is stopped by the
  // progress panel's Abort; Escape in the view then ends the program.
  const auto finished = [&dir, &ended] {
    const std::string out = read_file_text(dir / "out.txt");
    return count_of(out, ended) >= 2 || out.find("\nDocking aborted.\n") != std::string::npos;
  };
  if (!finished()) {
    const std::string progress = gui_driver::mapped_window("Qov Progress", 20, 400);
    if (!progress.empty() && !finished()) {
      sh("xdotool windowraise " + progress);
      click_in(progress, 30, 232);
    }
  }
  bool done = false;
  for (int k = 0; k < 3000 && !done; k++, gui_driver::pause(100)) done = finished();
  EXPECT_TRUE(done) << read_file_text(dir / "out.txt");
  sh("xdotool mousemove --window " + window + " 400 300 key Escape");
  EXPECT_EQ(qov.wait(60), 0) << read_file_text(dir / "out.txt");
}
