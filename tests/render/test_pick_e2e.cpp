// Picks and clipping planes in batch runs of the real program, drawn in the off-screen view (no X
// server): the pixels to pick are found in a first PNG by their colours (the atom colours of
// atom_colours.dat), and what the pick did is read from the run's messages, the EPS text and a
// second PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/render/batch_run.h"
#include "tests/render/picture_files.h"
#include "tests/render/ps_text.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";

struct rgb {
  int r, g, b;
};
const rgb black = {0, 0, 0}, yellow = {255, 255, 0}, red = {255, 0, 0}, grey70 = {179, 179, 179};

bool is(const unsigned char *p, rgb c, int tol = 2)
{
  return std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
}

struct batch : batch_run {
  decoded png(const std::string &name) const { return read_png(dir / name); }
};

struct pixel {
  int x = -1, y = -1;
};

// The pixel of colour c farthest from every pixel that is neither c nor the background (the
// distance capped at 40); (-1, -1) when no pixel has the colour.
pixel farthest_of(const decoded &p, rgb c)
{
  std::vector<pixel> others;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (!is(p.at(x, y), c) && !is(p.at(x, y), black)) others.push_back({x, y});
  pixel best;
  int best_d2 = -1;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      if (!is(p.at(x, y), c)) continue;
      int d2 = 1600;
      for (const pixel &o : others) d2 = std::min(d2, (o.x - x) * (o.x - x) + (o.y - y) * (o.y - y));
      if (d2 > best_d2) {
        best_d2 = d2;
        best = {x, y};
      }
    }
  return best;
}

// The centroid of the pixels of colour c; (-1, -1) when none.
pixel centroid_of(const decoded &p, rgb c)
{
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (is(p.at(x, y), c)) sx += x, sy += y, n++;
  if (!n) return {};
  return {static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

// The background pixel nearest the middle whose nearest drawn pixel is at least `clear` away.
pixel clear_background(const decoded &p, int clear)
{
  pixel best;
  long best_d2 = -1;
  for (int y = clear; y < p.height - clear; y++)
    for (int x = clear; x < p.width - clear; x++) {
      bool empty = true;
      for (int dy = -clear; dy <= clear && empty; dy++)
        for (int dx = -clear; dx <= clear && empty; dx++) empty = is(p.at(x + dx, y + dy), black);
      if (!empty) continue;
      const long d2 = (long)(x - p.width / 2) * (x - p.width / 2) + (long)(y - p.height / 2) * (y - p.height / 2);
      if (best_d2 < 0 || d2 < best_d2) {
        best_d2 = d2;
        best = {x, y};
      }
    }
  return best;
}

int count_of(const decoded &p, rgb c)
{
  int n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) n += is(p.at(x, y), c);
  return n;
}

std::string pick_line(int button, pixel at)
{
  return "button_pick " + std::to_string(button) + " " + std::to_string(at.x) + " " + std::to_string(at.y) + "\n";
}

size_t occurrences(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

// Mode 3 on the sulfur of Met 1 (1ubq's only sulfur): the report, the label in the EPS text, and
// a second pick hides it. Empty space prints nothing.
TEST(PicksInBatchRuns, TheSulfurOfUbiquitinIsReportedAndLabelled)
{
  if (access(ubq.c_str(), R_OK) != 0) GTEST_SKIP() << ubq << " is not installed";
  batch first;
  first.run("open_receptor " + ubq + "\nprint_png a.png\n");
  const decoded a = first.png("a.png");
  ASSERT_GT(a.width, 0) << first.out;
  const pixel s = farthest_of(a, yellow);
  ASSERT_GE(s.x, 0) << "no pixel of sulfur's colour";
  const pixel empty = clear_background(a, 12);
  ASSERT_GE(empty.x, 0);

  batch b;
  b.run("open_receptor " + ubq + "\nprint_png a.png\ndisplay_score 0\npointer_mode 3\n" + pick_line(1, empty) + pick_line(1, s) +
        "print_eps l.eps\n" + pick_line(1, s) + "print_eps n.eps\n");
  EXPECT_EQ(b.status, 0) << b.out;
  EXPECT_EQ(occurrences(b.out, "Receptor:"), 2u) << b.out;  // the empty-space pick said nothing
  // The wireframe names the file's only model 1, whose MODEL serial is 0.
  EXPECT_NE(b.out.find("Receptor: [0]A-1:MET-SD      Q="), std::string::npos) << b.out;
  EXPECT_NE(b.out.find("X=[23.93,23.96,5.90]\n"), std::string::npos) << "the file's coordinates\n" << b.out;
  const std::string labelled = b.text("l.eps"), plain = b.text("n.eps");
  ASSERT_FALSE(labelled.empty());
  ASSERT_FALSE(plain.empty());
  EXPECT_NE(text_by_x(labelled).find("[0]A-1:MET-SD"), std::string::npos) << "the label is shown";
  EXPECT_EQ(text_by_x(plain).find("MET"), std::string::npos) << "and hidden again";
}

// Ions far apart, each in its own colour: a pick at the middle of each colour's pixels reports
// that ion.
TEST(PicksInBatchRuns, EachMetalIonIsPickedAtItsPixel)
{
  struct ion {
    const char *name;
    rgb colour;
    double x, y, z;
  } ions[] = {{"ZN", {112, 128, 144}, 0, 0, 0},
              {"FE", {255, 140, 0}, 0, 8, 3},
              {"MG", {34, 139, 34}, 0, -7, 6},
              {"CU", {160, 82, 45}, 0, 2, -8}};
  batch b;
  std::string pdb;
  int serial = 1;
  for (const ion &i : ions) {
    char line[96];
    std::snprintf(line, sizeof line, "HETATM%5d %-4s %-3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n", serial,
                  i.name, i.name, serial, i.x, i.y, i.z, i.name);
    pdb += line;
    serial++;
  }
  pdb += "END\n";
  write_file_text(b.dir / "ions.pdb", pdb);
  b.run("open_receptor ions.pdb\nprint_png a.png\n");
  const decoded a = b.png("a.png");
  ASSERT_GT(a.width, 0) << b.out;
  std::string picks;
  for (const ion &i : ions) {
    const pixel at = centroid_of(a, i.colour);
    ASSERT_GE(at.x, 0) << i.name << " not drawn";
    picks += pick_line(1, at);
  }
  batch c;
  write_file_text(c.dir / "ions.pdb", pdb);
  c.run("open_receptor ions.pdb\nprint_png a.png\npointer_mode 2\n" + picks);
  size_t from = 0;
  for (const ion &i : ions) {
    const std::string want = std::string(":") + i.name + "-" + i.name;
    const size_t at = c.out.find(want, from);
    EXPECT_NE(at, std::string::npos) << i.name << "\n" << c.out;
    if (at != std::string::npos) from = at;
  }
  EXPECT_EQ(occurrences(c.out, "Receptor:"), 4u) << c.out;
}

// Mode 4 with scope 1 on the base model of an ensemble: the warning, and nothing edited.
TEST(PicksInBatchRuns, TheBaseModelOfAnEnsembleIsNotEditedAlone)
{
  if (access(nmr.c_str(), R_OK) != 0) GTEST_SKIP() << nmr << " is not installed";
  batch first;
  first.run("open_receptor " + nmr + "\ndisplay_receptor_model 1\nprint_png a.png\n");
  const decoded a = first.png("a.png");
  ASSERT_GT(a.width, 0) << first.out;
  const pixel at = farthest_of(a, grey70);
  ASSERT_GE(at.x, 0);
  batch b;
  b.run("open_receptor " + nmr + "\ndisplay_receptor_model 1\nprint_png a.png\nedit_model_scope 1\npointer_mode 4\n" +
        pick_line(1, at) + "print_png b.png\n");
  EXPECT_NE(b.out.find("Please select \"Edit Ensemble\" to edit the first (base) model.\n"), std::string::npos)
      << b.out;
  const decoded after = b.png("b.png");
  ASSERT_EQ(after.rows.size(), a.rows.size());
  EXPECT_TRUE(after.rows == a.rows) << "nothing moved or was added";
}

// Two sheets of lone atoms 20 A apart in depth, carbon in front of the box's front face and oxygen
// behind it, their crosses side by side on the screen. The back face, first in the
// selection buffer, is marked first (so it is neither drawn nor picked), the front face picked
// where no atom lies and enabled: only the carbon sheet is left. With clip scope 0 the planes cut
// no molecule: both. The centre line is never cut.
TEST(ClippingInBatchRuns, AnEnabledFaceCutsTheSheetBehindIt)
{
  batch b;
  std::string pdb;
  int serial = 1;
  for (int sheet = 0; sheet < 2; sheet++)
    for (int i = -2; i <= 2; i++)
      for (int j = -2; j <= 2; j++) {
        const char *e = sheet == 0 ? "C" : "O";
        char line[96];
        std::snprintf(line, sizeof line, "HETATM%5d  %-3s %-3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n",
                      serial, e, sheet == 0 ? "CCC" : "OOO", serial, sheet == 0 ? -10.0 : 10.0, 5.0 * i + 2.5 * sheet,
                      5.0 * j + 2.5 * sheet, e);
        pdb += line;
        serial++;
      }
  pdb += "END\n";
  write_file_text(b.dir / "sheets.pdb", pdb);
  b.run("open_receptor sheets.pdb\ndisplay_score 0\nmolecular_axis 1\nprint_png a.png\n");
  const decoded a = b.png("a.png");
  ASSERT_GT(a.width, 0) << b.out;
  ASSERT_GT(count_of(a, grey70), 0) << "carbon sheet drawn";
  ASSERT_GT(count_of(a, red), 0) << "oxygen sheet drawn";
  const pixel at = clear_background(a, 10);
  ASSERT_GE(at.x, 0);
  batch c;
  write_file_text(c.dir / "sheets.pdb", pdb);
  c.run("open_receptor sheets.pdb\ndisplay_score 0\nmolecular_axis 1\nprint_png a.png\npointer_mode 2\n" + pick_line(3, at) +
        pick_line(1, at) + pick_line(2, at) + "pointer_mode 1\nprint_png cut.png\npointer_mode 2\nkeyboard_equal\n" +
        "pointer_mode 1\nprint_png whole.png\n");
  const decoded cut = c.png("cut.png"), whole = c.png("whole.png");
  ASSERT_GT(cut.width, 0) << c.out;
  EXPECT_GT(count_of(cut, grey70), 0) << "the front sheet stays";
  EXPECT_EQ(count_of(cut, red), 0) << "the back sheet is cut";
  EXPECT_GT(count_of(whole, grey70), 0);
  EXPECT_GT(count_of(whole, red), 0) << "scope 0 cuts no molecule";
  const rgb white = {255, 255, 255};
  EXPECT_EQ(count_of(cut, white), count_of(a, white)) << "the centre line is never cut";
}
