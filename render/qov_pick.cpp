// Picking: the pick pass in GL selection mode (the frame's set-up, a pick box around the pointer,
// the scene of the eye in use: right eye in stereo), the choice of one hit record among those GL
// returns, and the hand-over of its names to the command layer, which applies the pick. Keeps no
// state.
#include "render/qov_pick.h"

#include <GL/glu.h>

#include "render/qov_compose.h"
#include "render/qov_gl.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"

namespace {

enum { SELECT_WORDS = 512, PICK_BOX = 6, ATOM_NAMES = 5 };

}  // namespace

int qov_pick_hits(double x, double y, GLuint *buffer, int words)
{
    setup_main_scene();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glSelectBuffer(words, buffer);
    qov_gl_set_mode(GL_SELECT);
    glInitNames();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPickMatrix(x, viewport[3] - y, PICK_BOX, PICK_BOX, viewport);
    const int eye = qov_render_read().using_stereo() ? 1 : 0;
    setup_main_projection(eye);
    render_main_scene(eye);
    return qov_gl_set_mode(GL_RENDER);
}

void render_main_selection(int button, double x, double y)
{
    if (!qov_render_context()) return;
    GLuint buffer[SELECT_WORDS];
    const int hits = qov_pick_hits(x, y, buffer, SELECT_WORDS);
    if (hits < 0) return;
    if (hits == 0) {
        qov_render_read().apply_pick(button, 0, buffer);
        return;
    }
    const GLuint *top = find_top_selection(hits, buffer);
    qov_render_read().apply_pick(button, static_cast<int>(top[0]), top + 3);
}

// Depths compare as unsigned numbers, molecule slots as signed ones. A record that is not an atom
// and wins leaves the best atom slot as it was.
const GLuint *find_top_selection(int hits, const GLuint *buffer)
{
    if (hits < 1 || !buffer) return nullptr;
    const GLuint *best = buffer;
    GLuint best_z = buffer[1];
    int best_slot = buffer[0] == ATOM_NAMES ? static_cast<int>(buffer[3]) : -1;
    const GLuint *record = buffer + 3 + buffer[0];
    for (int h = 1; h < hits; h++, record += 3 + record[0]) {
        const GLuint z1 = record[1];
        if (record[0] == ATOM_NAMES) {
            const int slot = static_cast<int>(record[3]);
            if (best_slot == -1 || best_slot > slot) {
                best = record;
                best_z = z1;
                best_slot = slot;
            } else if (slot == best_slot && z1 < best_z) {
                best = record;
                best_z = z1;
            }
        } else if (best_slot != -1 && z1 < best_z) {
            best = record;
            best_z = z1;
        }
    }
    return best;
}

void print_gl_picks(int hits, const GLuint *buffer)
{
    qov_msg("Hits = %d\n", hits);
    const GLuint *record = buffer;
    for (int h = 0; h < hits; h++, record += 3 + record[0]) {
        qov_msg("No. names = %d, z1 = %u, z2 = %u  ", static_cast<int>(record[0]), record[1], record[2]);
        for (GLuint k = 0; k < record[0]; k++) qov_msg(" %d", static_cast<int>(record[3 + k]));
        qov_msg("\n");
    }
}
