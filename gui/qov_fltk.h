// The few toolkit calls that differ between FLTK 1.1, which qov is built against, and later
// versions: the cursor glyphs and their colours, the window icon, full screen and the GL font.
// Everything else in gui/ uses the toolkit's calls that behave the same in both.
#ifndef QOV_FLTK_H
#define QOV_FLTK_H

#include <FL/Fl_Window.H>

// The toolkit cursor for a cursor kind (0 normal, 1-3 the mouse buttons, 4 busy).
int fltk_cursor_of_kind(int kind);
// Sets that cursor on a window, black on white.
void fltk_window_cursor(Fl_Window *window, int cursor);
// Gives a window (before it is shown) the X pixmap as its icon.
void fltk_window_icon(Fl_Window *window, unsigned long pixmap);
// Full screen on, and off to the given rectangle.
void fltk_fullscreen(Fl_Window *window);
void fltk_fullscreen_off(Fl_Window *window, int x, int y, int w, int h);
// The GL text font of the view (Courier 14), drawing text at the raster position (every
// character, blanks included, moves the raster position on by its advance and is one bitmap),
// and the width in pixels that drawing gives a text.
void fltk_gl_font(void);
void fltk_gl_draw(const char *text);
double fltk_gl_width(const char *text);

#endif
