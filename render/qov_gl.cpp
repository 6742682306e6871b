// GL wrapper layer: the one place where line widths, point sizes, colours and scene texts reach
// GL. In GL_FEEDBACK each such call is preceded by a pass-through marker (a code, then its values)
// so that the feedback converter can give every primitive its width, size and colour and recover
// the characters of texts. Keeps the process's render mode (GL_RENDER at start).
#include "render/qov_gl.h"

#include <cstring>

#include "core/qov_hooks.h"
#include "molecules/qov_rgb.h"
#include "render/qov_glyphs.h"

static int render_mode = GL_RENDER;

int qov_gl_set_mode(int mode)
{
    render_mode = mode;
    return glRenderMode(static_cast<GLenum>(mode));
}

int qov_gl_get_mode(void) { return render_mode; }

void qov_glVertex(const qov_point *p) { glVertex3d(p->x, p->y, p->z); }
void qov_glVertexF(const float *p) { glVertex3f(p[0], p[1], p[2]); }
void qov_glNormal(const qov_vector *v) { glNormal3d(v->x, v->y, v->z); }
void qov_glNormalF(const float *v) { glNormal3f(v[0], v[1], v[2]); }

void qov_gl_mult_tf(const qov_transform *t)
{
    double m[16];
    gl_tf(*t, m);
    glMultMatrixd(m);
}

static bool feedback(void) { return render_mode == GL_FEEDBACK; }

static void pass_colour(float r, float g, float b)
{
    glPassThrough(QOV_PASS_COLOUR);
    glPassThrough(r);
    glPassThrough(g);
    glPassThrough(b);
}

void qov_gl_linewidth(float width)
{
    if (feedback()) {
        glPassThrough(QOV_PASS_LINE_WIDTH);
        glPassThrough(width);
    }
    glLineWidth(width);
}

void qov_gl_pointsize(float size)
{
    if (feedback()) {
        glPassThrough(QOV_PASS_POINT_SIZE);
        glPassThrough(size);
    }
    glPointSize(size);
}

void qov_gl_colour3f(float r, float g, float b)
{
    if (feedback()) pass_colour(r, g, b);
    glColor3f(r, g, b);
}

void qov_glColourF(const float *rgb) { qov_gl_colour3f(rgb[0], rgb[1], rgb[2]); }

void qov_glColour(const double *rgb)
{
    qov_gl_colour3f(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
}

void qov_gl_colour3fv(const float *rgb)
{
    if (feedback()) pass_colour(rgb[0], rgb[1], rgb[2]);
    glColor3fv(rgb);
}

void qov_glColourL(int packed)
{
    unsigned char b[3];
    qov_rgb_i2b(packed, b);
    if (feedback()) pass_colour(b[0], b[1], b[2]);
    glColor3ubv(b);
}

void qov_gl_colour3iv(const int *rgb)
{
    if (feedback()) pass_colour(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
    const GLubyte b[3] = {static_cast<GLubyte>(rgb[0] & 0xff), static_cast<GLubyte>(rgb[1] & 0xff),
                          static_cast<GLubyte>(rgb[2] & 0xff)};
    glColor3ubv(b);
}

// The text's bytes four to a word, as raw float bit patterns; the words past the end hold zero
// bytes, so the text always ends with at least one.
static void pass_string(const char *text)
{
    const size_t len = std::strlen(text);
    const size_t n = len / 4 + 1;
    glPassThrough(QOV_PASS_STRING);
    glPassThrough(static_cast<GLfloat>(n));
    for (size_t k = 0; k < n; k++) {
        unsigned char bytes[4] = {0, 0, 0, 0};
        for (size_t j = 0; j < 4 && 4 * k + j < len; j++) bytes[j] = static_cast<unsigned char>(text[4 * k + j]);
        GLfloat word;
        std::memcpy(&word, bytes, sizeof word);
        glPassThrough(word);
    }
}

// Texts are drawn in the program's own glyphs in the window and without one alike, so a picture
// has the same texts wherever it is made; the window's font stands in only when the glyphs' font
// file is missing.
void qov_gl_string(const char *text)
{
    if (!text) text = "";
    if (feedback()) pass_string(text);
    if (qov_glyphs_ready() || !qov_view().gui_write_glfont(text)) qov_glyphs_draw(text);
}

double qov_gl_string_width(const char *text)
{
    if (!text) return 0;
    double width;
    if (!qov_glyphs_ready() && qov_view().gui_glfont_width(text, &width)) return width;
    return qov_glyphs_width(text);
}

void qov_rgb_setn(int n)
{
    float rgb[3];
    qov_rgb_n2f(n, rgb);
    qov_gl_colour3fv(rgb);
}
