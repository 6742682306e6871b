// Test helper: how often a piece of text occurs in a text, overlapping occurrences included.
#ifndef QOV_TESTS_COMMON_COUNT_OF_H
#define QOV_TESTS_COMMON_COUNT_OF_H

#include <string>

inline int count_of(const std::string &text, const std::string &piece)
{
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

#endif
