// The frame pipeline of the OpenGL view: per-frame GL state, the projection of each eye, the
// screen-space foreground, and the GL context that pictures draw in (the window's, or the
// off-screen view of runs without a window). What the frame reads from the command layer comes
// through a table that layer registers at start-up.
#ifndef QOV_RENDER_H
#define QOV_RENDER_H

#include <functional>
#include <string>
#include <vector>

#include "geometry/qov_geom.h"

// The view's size without a window.
enum { QOV_VIEW_WIDTH = 732, QOV_VIEW_HEIGHT = 532 };

// Reads from the command layer (scene place, docking motion, texts, open molecules, list
// dropping, stereo) and its pick handler. Until registered, every entry answers 0, a zero vector
// or an empty text, and a pick is applied nowhere.
struct qov_render_reads {
    qov_vector (*scene_shift)(void);   // from the scene centre to the origin
    qov_point (*scene_centre)(void);
    int (*docking_motion)(void);       // 0 the receptor moves, 1 the ligand
    const char *(*frame_rate_text)(void);
    const char *(*solution_text1)(void);
    const char *(*solution_text2)(void);
    int (*n_molecules)(void);
    void (*remove_all_lists)(void);    // every molecule's lists and the test shape's
    int (*using_stereo)(void);         // 1 when the view draws both eyes
    // Applies a pick: the names of the chosen hit record (count 0: nothing hit).
    void (*apply_pick)(int button, int count, const unsigned int *names);
    // Refits the current colour ramp to the values on the molecules of the mesh scope (and drops
    // the lists coloured by it).
    void (*update_current_ramp)(void);
};

// Registers the table (a null entry keeps the one in force) and the renderer's GL-list freeing
// with the molecule layer.
void qov_register_render_reads(const qov_render_reads &reads);
const qov_render_reads &qov_render_read(void);

// Makes a GL context current for drawing outside the window's own redraw: the window's when the
// interface has one, else the off-screen view at the size of gs. Returns 1, or 0 after reporting
// "Failed to make an off-screen OpenGL view: ...".
int qov_render_context(void);
int qov_render_has_context(void);  // 1 once a context has been made current

// 1 when the window's GL view can take a viewport of width x height pixels (without its context,
// when an X window can be that large).
int qov_render_viewport_fits(int width, int height);
// Resizes the off-screen view (runs without a window): refuses sizes outside 1 to the GL maximum
// with a message and returns 0; 1 when the size is taken.
int qov_render_resize(int width, int height);

void draw_main_scene(int eye);
void setup_main_scene(void);
void setup_main_projection(int eye);
void render_foreground(void);

// The lines of a header text of "Label: value" fields (a field starts at a word ending in ':'
// after a blank) when no line may be wider than max_width by the given measure: a line that does
// not fit is cut before a field onto the next line, the blanks at the cut dropped. A field wider
// than max_width alone keeps a line of its own. Always at least one line.
std::vector<std::string> qov_fold_fields(const std::string &text, double max_width,
                                         const std::function<double(const std::string &)> &width);
void remove_test_lists(void);

#endif
