// Test helper: the characters a PostScript text draws with its "x y M (c) S" runs, ordered by x
// (texts of equal depth are written in reverse order).
#ifndef QOV_TESTS_RENDER_PS_TEXT_H
#define QOV_TESTS_RENDER_PS_TEXT_H

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

inline std::string text_by_x(const std::string &ps)
{
  std::vector<std::pair<double, char>> chars;
  std::string flat = ps;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  for (size_t at = flat.find(" M ("); at != std::string::npos; at = flat.find(" M (", at + 1)) {
    size_t p = at + 4;
    char c = flat[p];
    if (c == '\\') c = flat[++p];
    if (flat.compare(p + 1, 3, ") S") != 0) continue;
    const size_t y_start = flat.rfind(' ', at - 1), x_start = flat.rfind(' ', y_start - 1);
    chars.emplace_back(std::stod(flat.substr(x_start + 1, y_start - x_start - 1)), c);
  }
  std::stable_sort(chars.begin(), chars.end(), [](auto &a, auto &b) { return a.first < b.first; });
  std::string text;
  for (auto &c : chars) text += c.second;
  return text;
}

#endif
