// The header texts of the view folded to its width: lines cut only before a "Label:" field, the
// blanks at a cut dropped, every character kept, and no line wider than the room unless one field
// alone is. Widths here are ten pixels a character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/qov_render.h"

namespace {

double ten_per_character(const std::string &s) { return 10.0 * static_cast<double>(s.size()); }

std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &line : lines) text += (text.empty() ? "" : "|") + line;
  return text;
}

}  // namespace

TEST(HeaderText, LinesAreCutBeforeFieldsOnly)
{
  const std::string solution = "Cluster: 1 Solution: 1 Models: 1:3 H-Bonds: -1 Bumps: 2 RMS: 4.56";
  struct Case {
    std::string text;
    double room;
    std::string lines;
  } cases[] = {
      {solution, 650, solution},
      {solution, 649, "Cluster: 1 Solution: 1 Models: 1:3 H-Bonds: -1 Bumps: 2|RMS: 4.56"},
      {solution, 400, "Cluster: 1 Solution: 1 Models: 1:3|H-Bonds: -1 Bumps: 2 RMS: 4.56"},
      {solution, 100, "Cluster: 1|Solution: 1|Models: 1:3|H-Bonds: -1|Bumps: 2|RMS: 4.56"},
      {solution, 10, "Cluster: 1|Solution: 1|Models: 1:3|H-Bonds: -1|Bumps: 2|RMS: 4.56"},
      {"Receptor: 1HPV   Ligand: 1ABC", 290, "Receptor: 1HPV   Ligand: 1ABC"},
      {"Receptor: 1HPV   Ligand: 1ABC", 200, "Receptor: 1HPV|Ligand: 1ABC"},
      {"Receptor: 1HPV ", 100, "Receptor: 1HPV"},  // the trailing blank goes, the name stays
      {"Models: 0:0", 50, "Models: 0:0"},           // "0:0" starts no field
      {"no fields at all here", 50, "no fields at all here"},
      {"", 100, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(joined(qov_fold_fields(c.text, c.room, ten_per_character)), c.lines) << c.text << " in " << c.room;
}

TEST(HeaderText, EveryLineFitsUnlessOneFieldIsWiderThanTheRoom)
{
  const std::string text = "Etotal: -1234.56 Eshape: -987.65 Eforce: -246.91 Vshape: 1234.56 Vclash: 12.34";
  for (double room = 20; room <= 900; room += 7) {
    const std::vector<std::string> lines = qov_fold_fields(text, room, ten_per_character);
    std::string again;
    for (const std::string &line : lines) {
      again += (again.empty() ? "" : " ") + line;
      if (ten_per_character(line) > room) {
        EXPECT_EQ(line.find(": ", line.find(": ") + 1), std::string::npos) << "more than one field: " << line;
      }
    }
    EXPECT_EQ(again, text) << room;
  }
}
