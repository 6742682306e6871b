// Vector pictures: PostScript and EPS files (one open at a time), and the conversion of a GL
// feedback buffer into such a file.  Needs no GL context: the feedback buffer is a plain array.
#ifndef QOV_POSTSCRIPT_H
#define QOV_POSTSCRIPT_H

#include "render/qov_image.h"

// GL pass-through marker codes that announce state in a feedback buffer (glPassThrough values).
enum {
  QOV_PASS_LINE_WIDTH = 4097,  // then the width
  QOV_PASS_POINT_SIZE = 4098,  // then the size
  QOV_PASS_COLOUR = 4099,      // then red, green, blue
  QOV_PASS_STRING = 4100,      // then the word count n and n words of text bytes
};

// ---- Writer ----

// Opens `file` (compressed when its name ends in .gz, .bz or .bz2) and writes the header, page
// set-up, prolog and the background bg (three values 0..1) of a width x height picture; EPS when
// eps is not 0.  1, or 0 after a message when the file cannot be created.
int qov_ps_open(const char *file, int eps, const double bg[3], int width, int height);
// Ends the page and closes the file, which takes its name only when every write succeeded.
// 1, or 0 after a message (any older file of the name stays as it was).
int qov_ps_close(void);
// Drawing operations on the open file; points are three doubles of which x and y are written.
void qov_ps_colour(const double rgb[3]);
void qov_ps_pointsize(double size);
void qov_ps_linewidth(double width);
void qov_ps_point(const double p[3]);
void qov_ps_line(const double a[3], const double b[3]);
void qov_ps_newline(const double a[3], const double b[3]);
void qov_ps_poly3(const double a[3], const double b[3], const double c[3]);
void qov_ps_polyn(int n, const double (*v)[3]);
void qov_ps_char(const double p[3], int c);
// One raster image with its lower-left corner at (x, y): bottom row first, one pixel a unit.
void qov_ps_image(const qov_image &image, int x, int y);

// ---- Feedback conversion ----

// Converts `count` feedback values of type GL_3D or GL_3D_COLOR into a picture of width x height
// pixels on background bg, drawn from the farthest primitive to the nearest.  1 when the file was
// written; 0 after a message when there was nothing to print or the file failed.
int qov_print(const char *file, int eps, const double bg[3], int width, int height, int type, int count,
              const float *buffer);

// Part of the conversion, exposed for its callers' tests: n floats from the buffer at *cursor
// into n doubles (cursor advanced by n; nothing for n below 1), and the mean red, green and blue
// of n colours held as four doubles each (alpha ignored).
void get_span(int n, const float *buffer, int *cursor, double *out);
void rgb_average(int n, const double *colours, double out[3]);

// The vector pass: a feedback block of feedback_size bytes is allocated (a block that cannot be
// had is reported and never reaches GL) and handed to `pass`, which renders the frame into it as
// GL_3D_COLOR feedback of at most `capacity` values and returns the number of values written, or
// -1 when they did not fit.  The values are then converted with qov_print.  1 when written, else 0.
typedef int (*qov_feedback_fn)(float *buffer, int capacity);
int qov_ps_feedback(const char *file, int eps, const double bg[3], int width, int height, int feedback_size,
                    qov_feedback_fn pass);

#endif
