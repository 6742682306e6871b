// The toolkit calls that would change with FLTK 1.3: in 1.1 an Fl_Cursor value is turned into the X
// cursor-font glyph (value - 1) * 2, so 26 is XC_exchange, and the cursor takes its colours; a
// window's icon is an X pixmap set before it is shown; gl_font and gl_draw use glXUseXFont.
#include "gui/qov_fltk.h"

#include <FL/Enumerations.H>
#include <FL/gl.h>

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

void fltk_gl_font(void) { gl_font(FL_COURIER, 14); }

void fltk_gl_draw(const char *text) { gl_draw(text); }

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
