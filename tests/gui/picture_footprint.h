// Test helper: where a picture's molecules stand, for comparing two pictures of one view.
#ifndef QOV_TESTS_GUI_PICTURE_FOOTPRINT_H
#define QOV_TESTS_GUI_PICTURE_FOOTPRINT_H

#include <algorithm>

#include "tests/render/picture_files.h"

// Where a picture's molecules stand: the pixels that differ from the top left corner's colour.
struct footprint {
  int width = 0, height = 0;
  long n = 0;
  double cx = 0, cy = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
};

inline footprint footprint_of(const decoded &d)
{
  footprint f;
  f.width = d.width;
  f.height = d.height;
  if (d.width == 0) return f;
  f.left = d.width;
  f.top = d.height;
  f.right = f.bottom = -1;
  const unsigned char *bg = d.at(0, 0);
  for (int y = 0; y < d.height; y++)
    for (int x = 0; x < d.width; x++) {
      const unsigned char *p = d.at(x, y);
      if (p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]) continue;
      f.n++;
      f.cx += x;
      f.cy += y;
      f.left = std::min(f.left, x);
      f.right = std::max(f.right, x);
      f.top = std::min(f.top, y);
      f.bottom = std::max(f.bottom, y);
    }
  if (f.n) {
    f.cx /= f.n;
    f.cy /= f.n;
  }
  return f;
}

#endif
