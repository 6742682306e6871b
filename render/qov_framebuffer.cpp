// Off-screen frame buffer in the window's GL context: one frame buffer object with a colour and a
// depth render buffer, made for one picture and freed after it. Needs OpenGL 3.0 or the
// ARB_framebuffer_object extension; keeps the names of the buffer while it is bound.
#define GL_GLEXT_PROTOTYPES 1
#include "render/qov_framebuffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#include "core/qov_hooks.h"
#include "runtime/qov_string.h"

namespace {

// Zero in these names means not made; qov_framebuffer_end tests them to see whether there is
// anything to free.
GLuint frame = 0;
GLuint buffers[2] = {0, 0};  // colour, depth
// Static, so the pointer say returns outlives the call, but the next say overwrites its text.
char reason[160];

bool have_frame_buffers(void)
{
    // A version text starting "3.1" scans as major 3 and passes; a null or lower one leaves the
    // answer to the extension list.
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    int major = 0;
    if (version && std::sscanf(version, "%d", &major) == 1 && major >= 3) return true;
    return str_has_word(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)), "GL_ARB_framebuffer_object");
}

// The smaller of the render buffer and viewport limits.
int largest_side(void)
{
    GLint side = 0, dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &side);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    // A viewport limit of 0 or less is ignored; limits of 16384 for the buffer and 8192 x 8192 for
    // the viewport give 8192.
    if (dims[0] > 0 && dims[0] < side) side = dims[0];
    if (dims[1] > 0 && dims[1] < side) side = dims[1];
    return side;
}

const char *say(const char *format, int a, int b, int c)
{
    std::snprintf(reason, sizeof reason, format, a, b, c);
    return reason;
}

}  // namespace

const char *qov_framebuffer_begin(int width, int height)
{
    // Frees a buffer still held from an earlier begin, whose names would otherwise be overwritten
    // below and lost.
    qov_framebuffer_end();
    if (!qov_view().gui_gl_context()) return "there is no window view to draw it in";
    if (!have_frame_buffers()) return "this OpenGL has no off-screen frame buffers";
    const int side = largest_side();
    if (width < 1 || height < 1 || width > side || height > side)
        return say("%d x %d is outside 1 to %d pixels off the screen", width, height, side);
    // Drops errors left by earlier drawing, so that the check below sees those of this set-up; the
    // bound of 16 ends the loop if GL keeps reporting one.
    for (int k = 0; k < 16 && glGetError() != GL_NO_ERROR; k++) {
    }
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &frame);
    glBindFramebuffer(GL_FRAMEBUFFER, frame);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    // Read before the status query, and kept in a local because the clean-up below makes further
    // GL calls before the message is chosen.
    const GLenum error = glGetError();
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (error != GL_NO_ERROR || status != GL_FRAMEBUFFER_COMPLETE) {
        qov_framebuffer_end();
        return error == GL_OUT_OF_MEMORY ? say("there is no memory for %d x %d pixels off the screen", width, height, 0)
                                         : say("no off-screen frame buffer of %d x %d pixels can be made here", width,
                                               height, 0);
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // The viewport belongs to the context, not the frame buffer, so qov_framebuffer_end leaves it
    // at this size.
    glViewport(0, 0, width, height);
    return nullptr;
}

void qov_framebuffer_end(void)
{
    // With nothing made, no GL call happens, so begin can call this before it asks for the
    // context.
    if (!frame && !buffers[0] && !buffers[1]) return;
    // Unbinding comes first because GL_BACK below names a buffer of the window, not of a frame
    // buffer object.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (frame) glDeleteFramebuffers(1, &frame);
    glDeleteRenderbuffers(2, buffers);
    frame = 0;
    buffers[0] = buffers[1] = 0;
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}
