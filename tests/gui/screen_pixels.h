// Test helper: what the X server shows of a widget, read back from its window once the drawing
// asked for has been done, as RGB pixels; and the luminance contrast of two colours as the
// web's accessibility guidelines define it (WCAG 2: relative luminances of the sRGB colours,
// (L1 + 0.05) / (L2 + 0.05), 1 for equal colours, 21 for black on white).
#ifndef QOV_TESTS_GUI_SCREEN_PIXELS_H
#define QOV_TESTS_GUI_SCREEN_PIXELS_H

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <vector>

namespace screen_pixels {

struct rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const rgb &o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const rgb &o) const { return !(*this == o); }
};

struct image {
  int w = 0, h = 0;
  std::vector<rgb> pixels;
  const rgb &at(int x, int y) const { return pixels[(size_t)y * w + x]; }
  bool operator==(const image &o) const { return w == o.w && h == o.h && pixels == o.pixels; }
  bool operator!=(const image &o) const { return !(*this == o); }
};

// The widget's rectangle less `inset` pixels on each side, as shown; empty when it cannot be read.
inline image of(Fl_Widget *widget, int inset = 0)
{
  image out;
  Fl_Window *win = widget->window();
  if (!win || !win->shown()) return out;
  Fl::flush();
  XSync(fl_display, False);
  const int w = widget->w() - 2 * inset, h = widget->h() - 2 * inset;
  if (w <= 0 || h <= 0) return out;
  XImage *x = XGetImage(fl_display, fl_xid(win), widget->x() + inset, widget->y() + inset, w, h, AllPlanes,
                        ZPixmap);
  if (!x) return out;
  out.w = w;
  out.h = h;
  out.pixels.resize((size_t)w * h);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      const unsigned long p = XGetPixel(x, i, j);
      out.pixels[(size_t)j * w + i] = {(int)((p >> 16) & 255), (int)((p >> 8) & 255), (int)(p & 255)};
    }
  XDestroyImage(x);
  return out;
}

inline double relative_luminance(const rgb &c)
{
  auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

inline double contrast(const rgb &a, const rgb &b)
{
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace screen_pixels

#endif
