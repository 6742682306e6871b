// Named colours (rgb_colours.dat): colour numbers index the table in the order of the file's valid
// lines, from 0. Also the packing and blending of RGB values.
#ifndef QOV_RGB_H
#define QOV_RGB_H

enum { QOV_COLOUR_NAME = 23 };   // longest colour name

struct qov_colour {
  char name[QOV_COLOUR_NAME + 1];
  unsigned char r, g, b;
};

// Reads the table from file_name, or from rgb_colours.dat along QOV_DATA, QOV_ROOT/data when the
// name is empty, replacing what was held. Returns the number of colours.
int qov_rgb_open(const char *file_name);

// Colour n as floats 0..1 (bytes / 255); red (0.9, 0, 0) for an n outside the table.
void qov_rgb_n2f(int n, float *rgb);
// Colour n as bytes; for an n outside the table the float red converted without scaling (0, 0, 0).
void qov_rgb_n2b(int n, unsigned char *rgb);
// Number of the nearest colour (least sum of squared byte differences, first on ties); 1 when the
// table is empty.
int qov_rgb_b2n(const unsigned char *rgb);
// Number of the colour with exactly that name; 1 and a warning when there is none.
int qov_rgb_s2n(const char *name);
// Name of colour n; null when n is out of range.
const char *qov_rgb_n2s(int n);
// Number of colours in the table.
int qov_rgb_dim(void);

// Packing r + 256 g + 65536 b: from floats 0..1 (x 255 + 0.5, truncated), from doubles (x 255,
// truncated), from bytes; and unpacking to bytes.
int qov_rgb_f2i(const float *rgb);
int qov_rgb_d2i(const double *rgb);
int qov_rgb_b2i(const unsigned char *rgb);
void qov_rgb_i2b(int packed, unsigned char *rgb);

// out = a t + b (1 - t) per component, clamped to 0..1.
void qov_rgb_blend_f(const float *a, const float *b, float *out, float t);
void qov_rgb_blend_d(const double *a, const double *b, double *out, double t);

#endif
