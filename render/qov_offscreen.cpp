// Off-screen view: one EGL display (Mesa's surfaceless platform), one OpenGL compatibility
// context and one pbuffer surface of the current view size, made on first use and kept for the
// run; a new size replaces the pbuffer and keeps the context, so display lists survive. A failure
// to make the display or context is kept and given again to every later call.
#include "render/qov_offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "runtime/qov_string.h"

namespace {

// Provides a current OpenGL context without a window. qov_offscreen_use gets the context through
// ensure_context, fits the pbuffer to the requested size and makes both current;
// qov_offscreen_max_size shares that context but makes no surface. Errors travel as text, with
// null meaning success.
EGLDisplay display = EGL_NO_DISPLAY;
EGLConfig config = nullptr;
EGLContext context = EGL_NO_CONTEXT;
EGLSurface surface = EGL_NO_SURFACE;
int surface_width = 0, surface_height = 0;
int max_side = 0;
// Points to a literal or to failure_text. Once it is set, both entry points return before another
// fail call could overwrite the text.
const char *failure = nullptr;
char failure_text[120];

const char *fail(const char *what)
{
    // eglGetError reports on the latest EGL call only, so fail must directly follow the one that
    // failed. When no configuration matches, eglChooseConfig itself succeeds and the text shows
    // 0x3000.
    std::snprintf(failure_text, sizeof failure_text, "%s (EGL error 0x%04x)", what, eglGetError());
    return failure_text;
}

const char *make_context(void)
{
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!str_has_word(client, "EGL_MESA_platform_surfaceless")) return "no EGL with the surfaceless platform";
    auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return "no eglGetPlatformDisplayEXT";
    display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        display = EGL_NO_DISPLAY;
        return fail("no EGL display");
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &n) || n < 1) return fail("no RGB pbuffer configuration");
    // Must precede eglCreateContext, since EGL's default API is OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("no desktop OpenGL");
    const EGLint context_attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) return fail("no OpenGL compatibility context");
    EGLint pw = 0, ph = 0;
    eglGetConfigAttrib(display, config, EGL_MAX_PBUFFER_WIDTH, &pw);
    eglGetConfigAttrib(display, config, EGL_MAX_PBUFFER_HEIGHT, &ph);
    // One limit serves both sides: 16384 by 8192 gives 8192.
    max_side = pw < ph ? pw : ph;
    return nullptr;
}

const char *ensure_context(void)
{
    if (failure) return failure;
    if (context != EGL_NO_CONTEXT) return nullptr;
    failure = make_context();
    return failure;
}

}  // namespace

const char *qov_offscreen_use(int width, int height)
{
    if (const char *why = ensure_context()) return why;
    if (surface != EGL_NO_SURFACE && (width != surface_width || height != surface_height)) {
        // EGL delays destroying a surface that is still current, so it is released first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(display, surface);
        surface = EGL_NO_SURFACE;
    }
    if (surface == EGL_NO_SURFACE) {
        // Checked only when a surface has to be made. Going from 800 x 600 to 0 x 600 ends here
        // with the old pbuffer gone and nothing current until a later call succeeds.
        if (width < 1 || height < 1 || width > max_side || height > max_side) return "the view size is out of range";
        const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, size);
        if (surface == EGL_NO_SURFACE) return fail("no pbuffer of the view size");
        surface_width = width;
        surface_height = height;
    }
    // Done even for an unchanged size, in case another context became current since.
    if (!eglMakeCurrent(display, surface, surface, context)) return fail("cannot make the view current");
    return nullptr;
}

int qov_offscreen_max_size(const char **why)
{
    *why = ensure_context();
    if (*why) return 0;
    int side = max_side;
    // The viewport's own limit, read once a context is current.
    if (eglGetCurrentContext() == context) {
        // Without a current context the pbuffer limit alone is returned, so a later answer can be
        // smaller: 16384 with a viewport limit of 8192 becomes 8192.
        GLint dims[2] = {0, 0};
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        if (dims[0] > 0 && dims[0] < side) side = dims[0];
        if (dims[1] > 0 && dims[1] < side) side = dims[1];
    }
    return side;
}
