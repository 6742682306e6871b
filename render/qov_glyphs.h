// Scene texts, in the window and in pictures made without one: the characters of a monospace
// font (DejaVu Sans Mono, 14 px, rendered once with FreeType), drawn with one glBitmap per
// character at the current raster position.
#ifndef QOV_GLYPHS_H
#define QOV_GLYPHS_H

// Draws the text; a character the font lacks (or every character, when no font file is found)
// is an empty bitmap that still advances the raster position.
void qov_glyphs_draw(const char *text);

// The width in pixels that drawing the text moves the raster position by.
double qov_glyphs_width(const char *text);

// 1 when the font was found and loaded; the first call that finds no font file warns once.
int qov_glyphs_ready(void);

#endif
