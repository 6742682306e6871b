// The GL wrapper layer: line widths, point sizes, colours and scene texts go to GL through these
// functions, which in the feedback render mode first announce the new state with pass-through
// markers (the vector picture writer reads them back). Also the render-mode switch and the
// vertex, normal and matrix helpers.
#ifndef QOV_GL_H
#define QOV_GL_H

#include <GL/gl.h>

#include "geometry/qov_transform.h"
#include "render/qov_postscript.h"  // the marker codes (QOV_PASS_*)

int qov_gl_set_mode(int mode);  // glRenderMode's result: values written, -1 on overflow
int qov_gl_get_mode(void);

void qov_glVertex(const qov_point *p);
void qov_glVertexF(const float *p);
void qov_glNormal(const qov_vector *v);
void qov_glNormalF(const float *v);
void qov_gl_mult_tf(const qov_transform *t);

void qov_gl_linewidth(float width);
void qov_gl_pointsize(float size);
void qov_gl_colour3f(float r, float g, float b);
void qov_glColourF(const float *rgb);
void qov_glColour(const double *rgb);
void qov_gl_colour3fv(const float *rgb);
void qov_glColourL(int packed);
void qov_gl_colour3iv(const int *rgb);
void qov_gl_string(const char *text);
// The width in pixels that qov_gl_string moves the raster position by (the same font).
double qov_gl_string_width(const char *text);

// The GL colour of a colour number of the colour table.
void qov_rgb_setn(int n);

#endif
