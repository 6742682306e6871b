// The toolkit calls that would change with FLTK 1.3: in 1.1 an Fl_Cursor value is turned into the X
// cursor-font glyph (value - 1) * 2, so 26 is XC_exchange, and the cursor takes its colours; a
// window's icon is an X pixmap set before it is shown; gl_font makes the GL text lists of an X
// core font with glXUseXFont.
#include "gui/qov_fltk.h"

#include <FL/Enumerations.H>
#include <FL/gl.h>
#include <FL/x.H>

int fltk_cursor_of_kind(int kind)
{
  switch (kind) {
  case 1: return FL_CURSOR_MOVE;
  case 2: return 26;  // the exchange glyph: no named constant in the toolkit
  case 3: return FL_CURSOR_NS;
  case 4: return FL_CURSOR_WAIT;
  default: return FL_CURSOR_DEFAULT;
  }
}

void fltk_window_cursor(Fl_Window *window, int cursor)
{
  window->cursor((Fl_Cursor)cursor, FL_BLACK, FL_WHITE);
}

void fltk_window_icon(Fl_Window *window, unsigned long pixmap)
{
  window->icon((const void *)pixmap);
}

void fltk_fullscreen(Fl_Window *window) { window->fullscreen(); }

void fltk_fullscreen_off(Fl_Window *window, int x, int y, int w, int h)
{
  window->fullscreen_off(x, y, w, h);
}

// The GL font's characters: the advance of each, and whether its GL list draws a bitmap. The
// lists glXUseXFont makes for characters without pixels (the space, above all) draw nothing and
// do not advance the raster position under Mesa, so such characters are drawn here as empty
// bitmaps with their advance: every character then moves the text on, and gives one bitmap to
// the feedback buffer as the vector pictures expect.
namespace {

struct gl_char {
  float advance = 0;
  bool listed = false;  // drawn through the font's GL list
};
gl_char gl_chars[256];
bool gl_metrics = false;

void read_gl_metrics(const XFontStruct *font)
{
  gl_metrics = font != nullptr;
  if (!font) return;
  const int fallback = font->max_bounds.width > 0 ? font->max_bounds.width : 1;
  for (int c = 0; c < 256; c++) {
    const XCharStruct *m = nullptr;
    if (font->min_byte1 == 0 && font->max_byte1 == 0 && c >= (int)font->min_char_or_byte2 &&
        c <= (int)font->max_char_or_byte2)
      m = font->per_char ? &font->per_char[c - font->min_char_or_byte2] : &font->max_bounds;
    const bool inked = m && m->rbearing > m->lbearing && m->ascent + m->descent > 0;
    gl_chars[c].listed = inked;
    gl_chars[c].advance = (float)(m && m->width > 0 ? m->width : fallback);
  }
}

}  // namespace

void fltk_gl_font(void)
{
  gl_font(FL_COURIER, 14);
  // The X core font whose lists gl_font uses (the current toolkit font is the GL font now).
  read_gl_metrics(fl_xxfont());
}

void fltk_gl_draw(const char *text)
{
  if (!gl_metrics) {
    gl_draw(text);
    return;
  }
  for (const char *p = text; *p; p++) {
    const gl_char &c = gl_chars[(unsigned char)*p];
    if (c.listed)
      gl_draw(p, 1);
    else
      glBitmap(0, 0, 0.0f, 0.0f, c.advance, 0.0f, nullptr);
  }
}

double fltk_gl_width(const char *text)
{
  double width = 0;
  for (const char *p = text; *p; p++)
    width += gl_metrics ? gl_chars[(unsigned char)*p].advance : gl_width((uchar)*p);
  return width;
}

#if defined(__SANITIZE_ADDRESS__)
// Leak checking in sanitizer builds: what the libraries under the toolkit keep until the process
// ends (the GL driver's context state, the font configuration, the chosen visual) is not ours.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:swrast_dri.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libfontconfig.so\n"
         "leak:XGetVisualInfo\n";
}
#endif
