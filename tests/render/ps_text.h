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

// The items of PostScript text: names and numbers split at blanks; a string is one item, "(" and
// its characters with the escapes undone.
inline std::vector<std::string> ps_items(const std::string &text)
{
  std::vector<std::string> items;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '\n' || text[i] == '\t') {
      i++;
    } else if (text[i] == '(') {
      std::string item = "(";
      for (i++; i < text.size() && text[i] != ')'; i++) item += text[i] == '\\' ? text[++i] : text[i];
      items.push_back(item);
      i++;
    } else {
      const size_t end = text.find_first_of(" \n\t(", i);
      items.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? text.size() : end;
    }
  }
  return items;
}

// One text run: the characters shown from an "x y M" on ("(c) S" items, one or more).
struct ps_run {
  double x, y;
  std::string text;
};

inline std::vector<ps_run> ps_runs(const std::string &ps)
{
  const std::vector<std::string> words = ps_items(ps);
  std::vector<ps_run> runs;
  for (size_t i = 2; i + 2 < words.size(); i++) {
    if (words[i] != "M" || words[i + 1].front() != '(' || words[i + 2] != "S") continue;
    ps_run run{std::stod(words[i - 2]), std::stod(words[i - 1]), ""};
    for (size_t j = i + 1; j + 1 < words.size() && words[j].front() == '(' && words[j + 1] == "S"; j += 2)
      run.text += words[j].substr(1);
    runs.push_back(run);
  }
  return runs;
}

#endif
