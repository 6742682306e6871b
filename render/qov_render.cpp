// Frame pipeline: one frame for one eye is setup_main_scene, the eye's projection, the scene
// (render_main_scene) and the foreground (logo, axis arrows, texts). Keeps the command layer's
// read table and makes the GL context current for pictures: the window's through the view hooks,
// or the off-screen view sized by gs.
#include "render/qov_render.h"

#include <GL/gl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "render/qov_axes.h"
#include "render/qov_clipping.h"
#include "render/qov_compose.h"
#include "render/qov_gl.h"
#include "render/qov_light.h"
#include "render/qov_logo.h"
#include "render/qov_offscreen.h"
#include "render/qov_primitives.h"
#include "render/qov_room.h"
#include "runtime/qov_logger.h"

namespace {

qov_render_reads reads = {
    []() { return qov_vector{0.0, 0.0, 0.0}; },
    []() { return qov_point{0.0, 0.0, 0.0}; },
    []() { return 0; },
    []() { return ""; },
    []() { return ""; },
    []() { return ""; },
    []() { return 0; },
    []() {},
    []() { return 0; },
    [](int, int, const unsigned int *) {},
    []() {},
};

// A list is freed only in a context that holds it: the window's or the off-screen view's.
void free_list(int32_t list)
{
    if (list > 0 && qov_render_has_context()) glDeleteLists(static_cast<GLuint>(list), 1);
}

}  // namespace

void qov_register_render_reads(const qov_render_reads &r)
{
    if (r.scene_shift) reads.scene_shift = r.scene_shift;
    if (r.scene_centre) reads.scene_centre = r.scene_centre;
    if (r.docking_motion) reads.docking_motion = r.docking_motion;
    if (r.frame_rate_text) reads.frame_rate_text = r.frame_rate_text;
    if (r.solution_text1) reads.solution_text1 = r.solution_text1;
    if (r.solution_text2) reads.solution_text2 = r.solution_text2;
    if (r.n_molecules) reads.n_molecules = r.n_molecules;
    if (r.remove_all_lists) reads.remove_all_lists = r.remove_all_lists;
    if (r.using_stereo) reads.using_stereo = r.using_stereo;
    if (r.apply_pick) reads.apply_pick = r.apply_pick;
    if (r.update_current_ramp) reads.update_current_ramp = r.update_current_ramp;
    qov_molecule_hooks hooks = {nullptr, free_list};
    qov_register_molecule_hooks(hooks);
}

const qov_render_reads &qov_render_read(void) { return reads; }

// ---- GL context ---------------------------------------------------------------------------------

static int context_made = 0;

int qov_render_has_context(void) { return context_made; }

// The viewport is the view's size as the state has it: a picture taken right after a resize has
// the new size, before any frame of it was drawn.
int qov_render_context(void)
{
    if (qov_view().gui_gl_context()) {
        glViewport(0, 0, gs.view_width_px, gs.view_height_px);
        return context_made = 1;
    }
    const char *why = qov_offscreen_use(gs.view_width_px, gs.view_height_px);
    if (why) {
        qov_err("Failed to make an off-screen OpenGL view: %s.\n", why);
        return 0;
    }
    glViewport(0, 0, gs.view_width_px, gs.view_height_px);
    return context_made = 1;
}

int qov_render_viewport_fits(int width, int height)
{
    int side = 32767;  // the largest X window
    if (qov_view().gui_gl_context()) {
        GLint dims[2] = {0, 0};
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        side = dims[0] < dims[1] ? dims[0] : dims[1];
    }
    return width >= 1 && height >= 1 && width <= side && height <= side;
}

int qov_render_resize(int width, int height)
{
    const char *why = nullptr;
    const int max = qov_offscreen_max_size(&why);
    if (why) {
        qov_err("Failed to make an off-screen OpenGL view: %s.\n", why);
        return 0;
    }
    if (width < 1 || height < 1 || width > max || height > max) {
        qov_err("View size %d x %d is outside 1 to %d pixels.\n", width, height, max);
        return 0;
    }
    return 1;
}

// ---- Frame --------------------------------------------------------------------------------------

void draw_main_scene(int eye)
{
    setup_main_scene();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    setup_main_projection(eye);
    render_main_scene(eye);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    render_foreground();
}

static void middle_plane(double *n, double *f, double *mid)
{
    *n = gs.zoom * gs.z_near;
    *f = gs.zoom * gs.z_far;
    *mid = *n + (*f - *n) / 2.0;
}

void setup_main_scene(void)
{
    const qov_light_values *l = qov_light_get();
    glViewport(0, 0, gs.view_width_px, gs.view_height_px);
    qov_gl_linewidth(gs.line_width);
    float bg[3];
    qov_rgb_n2f(gs.background_colour, bg);
    glClearColor(bg[0], bg[1], bg[2], 0.0f);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPolygonOffset(1.0f, 0.5f);
    glLightfv(GL_LIGHT0, GL_AMBIENT, l->ambient_light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, l->diffuse_light);
    glLightfv(GL_LIGHT0, GL_SPECULAR, l->specular_light);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, l->mat_shininess);
    glMaterialfv(GL_FRONT, GL_SPECULAR, l->mat_specular);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, l->mat_diffuse);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glShadeModel(GL_SMOOTH);
    glHint(GL_FOG_HINT, GL_FASTEST);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    // Far atoms fade into the background, whatever its colour.
    const float fog[4] = {bg[0], bg[1], bg[2], 1.0f};
    glFogfv(GL_FOG_COLOR, fog);
    static const GLenum on[] = {GL_DEPTH_TEST, GL_COLOR_MATERIAL, GL_LIGHT0, GL_LIGHTING, GL_POLYGON_OFFSET_FILL,
                                GL_RESCALE_NORMAL};
    static const GLenum off[] = {GL_AUTO_NORMAL, GL_NORMALIZE, GL_FOG, GL_CULL_FACE};
    for (GLenum cap : on) glEnable(cap);
    for (GLenum cap : off) glDisable(cap);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    disable_clipping_planes();
    qov_create_primitives(gs.solid_resolution);
    // The room's walls stand at 99 % of the half depth in front of and behind the middle plane.
    double n, f, mid;
    middle_plane(&n, &f, &mid);
    qov_create_background(gs.view_width, gs.view_height, 0.99 * (mid - n), 0.99 * (mid - f));
}

void setup_main_projection(int eye)
{
    const double L = gs.view_left, R = gs.view_right, B = gs.view_bottom, T = gs.view_top;
    double n, f, mid;
    middle_plane(&n, &f, &mid);
    const double hw = (R - L) / 2.0, hh = (T - B) / 2.0;
    const double s = hw * static_cast<double>(gs.parallax / static_cast<float>(gs.view_width_px));
    const bool stereo = eye != 0 && gs.parallax_on;
    gs.eye_shift = 0.0f;
    // The volume's centre is a shift of the scene (camera); the projection is symmetric about the
    // view's axis.
    if (gs.display_mode == 2) {
        glOrtho(L, R, B, T, n, f);
        return;
    }
    if (gs.projection == 0) {
        glOrtho(-hw, hw, -hh, hh, n, f);
        if (stereo) gs.eye_shift = static_cast<float>(s);
        return;
    }
    const double k = n / mid;
    if (!stereo) {
        glFrustum(-k * hw, k * hw, -k * hh, k * hh, n, f);
    } else if (eye < 0) {
        glFrustum(k * (s - hw), k * (s + hw), -k * hh, k * hh, n, f);
        gs.eye_shift = static_cast<float>(s);
    } else {
        glFrustum(-k * (hw + s), k * (hw - s), -k * hh, k * hh, n, f);
        gs.eye_shift = static_cast<float>(s);
    }
}

static void draw_text_at(double x, double y, const char *text)
{
    glRasterPos3d(x, y, 0.0);
    qov_gl_string(text);
}

// Where a field of a header text starts: a word ending in ':' after a blank.
static bool field_starts_at(const std::string &text, size_t i)
{
    if (i == 0 || text[i] == ' ' || text[i - 1] != ' ') return false;
    const size_t end = text.find(' ', i);
    const size_t last = (end == std::string::npos ? text.size() : end) - 1;
    return text[last] == ':';
}

std::vector<std::string> qov_fold_fields(const std::string &text, double max_width,
                                         const std::function<double(const std::string &)> &width)
{
    // The fields, each with the blanks that end it.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size(); i++) {
        if (field_starts_at(text, i)) fields.emplace_back();
        fields.back() += text[i];
    }
    auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
    std::vector<std::string> lines;
    std::string line;
    for (const std::string &field : fields) {
        if (!line.empty() && width(trimmed(line + field)) > max_width) {
            lines.push_back(trimmed(line));
            line.clear();
        }
        line += field;
    }
    lines.push_back(trimmed(line));
    return lines;
}

// The header texts from the current origin down, one line each 0.03 D lower; a line wider than
// max_width is folded at its field boundaries.
static void draw_header(const char *const texts[2], double max_width, double D)
{
    double y = 0.0;
    for (int k = 0; k < 2; k++)
        for (const std::string &line : qov_fold_fields(texts[k] ? texts[k] : "", max_width, [](const std::string &s) {
                 return qov_gl_string_width(s.c_str());
             })) {
            draw_text_at(0.0, y, line.c_str());
            y -= 0.03 * D;
        }
}

void render_foreground(void)
{
    const double W = gs.view_width_px, H = gs.view_height_px, D = std::max(W, H);
    glOrtho(-W / 2.0, W / 2.0, -H / 2.0, H / 2.0, D, 5.0 * D);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, qov_light_get()->light_position);
    glEnable(GL_LIGHTING);
    // The overlay stands in front of the scene's depth: the scene's fog would wash it out.
    glDisable(GL_FOG);
    glTranslated(0.0, 0.0, -1.06 * D);
    const bool selecting = qov_gl_get_mode() == GL_SELECT;
    if (gs.display_mode == 2) {
        qov_draw_logo(gs.view_width_px, gs.view_height_px);
        qov_rgb_setn(gs.foreground_colour);
        draw_text_at(-0.475 * W, -0.475 * H, reads.frame_rate_text());
    } else {
        qov_close_logo();
    }
    if (gs.axes > 0 && reads.n_molecules() > 0 && !selecting) {
        glPushMatrix();
        glTranslated(-0.425 * W, 0.4 * H, 0.0);
        const qov_transform quarter = tf_roty(M_PI / 2.0);
        qov_gl_mult_tf(&quarter);
        qov_gl_mult_tf(&gs.scene_rotation);
        qov_draw_axes(static_cast<float>(0.03 * D), 2, gs.foreground_colour, gs.background_colour);
        glPopMatrix();
    }
    glDisable(GL_LIGHTING);
    if (gs.score && !selecting) {
        qov_rgb_setn(gs.foreground_colour);
        draw_text_at(-0.475 * W, -0.475 * H, reads.frame_rate_text());
        if (reads.n_molecules() > 0) {
            glPushMatrix();
            qov_rgb_setn(gs.foreground_colour);
            // The header ends where the frame-rate text starts on the other side: 0.025 W in.
            const double x = gs.axes ? -0.425 * W + 0.09 * D : -0.5 * W + 0.03 * D;
            glTranslated(x, gs.axes ? 0.4 * H + 0.03 * D : 0.5 * H - 0.03 * D, 0.0);
            const char *const texts[2] = {reads.solution_text1(), reads.solution_text2()};
            draw_header(texts, 0.475 * W - x, D);
            glPopMatrix();
        }
    }
}
