// Picking: the scene drawn once more in GL selection mode through a small box around the pointer,
// the hit records reduced to one, and that record handed to the command layer's pick handler.
#ifndef QOV_PICK_H
#define QOV_PICK_H

#include <GL/gl.h>

// Picks at (x, y), window pixels with y counted from the top of the view, and applies the pick
// with the button through the registered handler: nothing hit (or a chosen record without names)
// as a count of 0. A selection buffer that overflows drops the pick.
void render_main_selection(int button, double x, double y);

// The pass itself: the frame's set-up and the scene of the eye in use drawn in GL_SELECT through
// a 6 x 6 pixel box at (x, y) into the buffer of `words` words; GL_RENDER again afterwards.
// Returns GL's hit count, -1 when the buffer overflowed.
int qov_pick_hits(double x, double y, GLuint *buffer, int words);

// The chosen record among `hits` records in GL's hit layout (name count, z1, z2, names): among
// atoms (five names) the lowest molecule slot wins and within a slot the nearest; a record with
// another name count nearer than the chosen atom wins over it; among such records before every
// atom the first stays. Null when hits < 1.
const GLuint *find_top_selection(int hits, const GLuint *buffer);

// Lists the records of a selection buffer, for diagnosis.
void print_gl_picks(int hits, const GLuint *buffer);

#endif
