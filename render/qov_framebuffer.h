// Pictures of another size than the window's view: drawn off the screen in the window's own GL
// context (its display lists serve), into a frame buffer object of the picture's size.
#ifndef QOV_FRAMEBUFFER_H
#define QOV_FRAMEBUFFER_H

// Makes the window's GL context current and binds a frame buffer of width x height pixels (colour
// and depth) for drawing and reading back; it stays bound until qov_framebuffer_end. Returns
// null, or why no such frame buffer can be had here (nothing is then left bound).
const char *qov_framebuffer_begin(int width, int height);

// Returns drawing to the window and frees the frame buffer; nothing when none is bound.
void qov_framebuffer_end(void);

#endif
