// Clipping planes: the geometry and state of the six planes of the clipping
// box and of the free planes detached from it (placement on the cube, picks,
// marks, pending rotations, translations and shifts, commit and cancel).
// Owns every plane record, the box transforms, the current plane and the
// defined / displayed / active flags for the whole run. Draws the box and the
// planes (each under its own name while picking) and sets the enabled planes as
// GL clip planes for the frame.
#include "render/qov_clipping.h"

#include <GL/gl.h>

#include "render/qov_gl.h"
#include "runtime/qov_logger.h"

static const double half_pi = 1.5707963267948966;

// The unit cube (half-size 1): face centres, vertices, and each face's
// corners as vertex numbers, ordered so that every face's normal points out.
static const qov_point cube_face_points[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
static const qov_point cube_vertex_points[8] = {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1},
                                                {1, -1, -1},  {1, -1, 1},  {1, 1, 1},  {1, 1, -1}};
static const int cube_face_vertices[6][4] = {{7, 6, 5, 4}, {0, 1, 2, 3}, {6, 7, 3, 2},
                                             {0, 4, 5, 1}, {5, 6, 2, 1}, {3, 7, 4, 0}};

static qov_clip_plane planes[QOV_CLIP_PLANES];
static qov_transform clp_rot_matrix = tf_identity();
static qov_transform clp_trn_matrix = tf_identity();
static int current_plane = -1;
static int planes_defined = 0;
static int plane_display = 0;
static int planes_active = 0;

static bool valid_plane(int i) { return i >= 0 && i < QOV_CLIP_PLANES; }

// The matrix product a.b as GL builds it on its stack: b acts first.
static qov_transform gl_mul(const qov_transform &a, const qov_transform &b) { return tf_tftf(b, a); }

static qov_point scaled(qov_point p, double s) { return pt_make(s * p.x, s * p.y, s * p.z); }

static qov_vector plane_normal(const qov_clip_plane &p)
{
    return pl_ptptpt(p.corners[0], p.corners[1], p.corners[2]).normal;
}

// ---- Placement --------------------------------------------------------------------------

static void place_plane(int i, double h)
{
    qov_clip_plane &p = planes[i];
    p.status = 0;
    p.enabled = 0;
    p.marked = 0;
    p.edits = 0;
    p.rotation = tf_identity();
    p.translation = tf_identity();
    for (int k = 0; k < 4; k++) p.corners[k] = scaled(cube_vertex_points[cube_face_vertices[i][k]], h);
    p.centre = scaled(cube_face_points[i], h);
    // 40 per cent of the way from the face towards the middle of the cube.
    p.shift = v_lambdav(-0.4, v_pt(p.centre));
}

void setup_clipping_planes(int plane, double half_size)
{
    if (plane == -1) {
        for (int i = 0; i < QOV_CLIP_PLANES; i++) place_plane(i, half_size);
        clp_rot_matrix = tf_identity();
        clp_trn_matrix = tf_identity();
        current_plane = -1;
    } else if (valid_plane(plane)) {
        place_plane(plane, half_size);
    }
}

void open_clipping_planes(double half_size)
{
    if (!planes_defined) {
        setup_clipping_planes(-1, half_size);
        planes_defined = 1;
    }
    plane_display = 1;
}

void hide_clipping_planes(void) { plane_display = 0; }

// Closed planes cut nothing: the flags go too, so that no query reports an
// active plane until the next opening places them afresh.
void close_clipping_planes(void)
{
    planes_active = 0;
    plane_display = 0;
    planes_defined = 0;
    current_plane = -1;
    for (qov_clip_plane &p : planes) p.enabled = 0;
}

// ---- Queries ----------------------------------------------------------------------------

int any_active_planes(void)
{
    for (const qov_clip_plane &p : planes)
        if (p.enabled) return 1;
    return 0;
}

int enabled_clipping_planes(void) { return planes_active; }

void disable_clipping_planes(void)
{
    for (int i = 0; i < QOV_CLIP_PLANES; i++) glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + i));
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    planes_active = 0;
}

int current_clipping_plane(void) { return current_plane; }
int clipping_planes_defined(void) { return planes_defined; }
int clipping_planes_displayed(void) { return plane_display; }
qov_transform clipping_box_rotation(void) { return clp_rot_matrix; }
qov_transform clipping_box_translation(void) { return clp_trn_matrix; }

int clipping_plane_record(int plane, qov_clip_plane *out)
{
    if (!valid_plane(plane) || !out) return 0;
    *out = planes[plane];
    return 1;
}

// A point of plane i moved by its pending edits: shifted, turned about the
// shifted centre c and translated. Box planes are first scaled by s and then
// carried into the scene by the box transforms and the inverse scene rotation.
static qov_point shown_point(int i, qov_point q, double s, const qov_transform &scene)
{
    const qov_clip_plane &p = planes[i];
    qov_point c = pt_ptv(p.centre, p.shift);
    qov_point x = pt_ptv(q, p.shift);
    if (p.status == 0) {
        c = scaled(c, s);
        x = scaled(x, s);
    }
    x = pt_tfpt(p.translation, pt_ptv(c, v_tfv(p.rotation, v_ptpt(c, x))));
    if (p.status == 0) x = pt_tfpt(tf_transpose(scene), pt_tfpt(clp_trn_matrix, pt_tfpt(clp_rot_matrix, x)));
    return x;
}

int clipping_plane_points(int plane, double scale, qov_transform scene, qov_point *centre, qov_point corners[4])
{
    if (!valid_plane(plane)) return 0;
    if (centre) *centre = shown_point(plane, planes[plane].centre, scale, scene);
    if (corners)
        for (int k = 0; k < 4; k++) corners[k] = shown_point(plane, planes[plane].corners[k], scale, scene);
    return 1;
}

// ---- Picks ------------------------------------------------------------------------------

// A detached box plane keeps the place it was shown at, now in scene coordinates.
static void detach_plane(int i, const qov_transform &scene, double s)
{
    qov_clip_plane &p = planes[i];
    qov_point centre = shown_point(i, p.centre, s, scene);
    qov_point corners[4];
    for (int k = 0; k < 4; k++) corners[k] = shown_point(i, p.corners[k], s, scene);
    p.centre = centre;
    for (int k = 0; k < 4; k++) p.corners[k] = corners[k];
    p.shift = v_zero();
    p.status = 1;
}

void activate_clipping_plane(qov_transform scene, int plane, double scale)
{
    if (!valid_plane(plane)) {
        qov_wrn("There is no clipping plane %d.\n", plane);
        return;
    }
    current_plane = plane;
    if (planes[plane].status == 0) detach_plane(plane, scene, scale);
}

void clear_current_plane(void) { current_plane = -1; }

void toggle_current_plane(void)
{
    if (current_plane >= 0) {
        qov_clip_plane &p = planes[current_plane];
        if (p.status == 1) p.enabled = !p.enabled;
        return;
    }
    for (qov_clip_plane &p : planes)
        if (p.status == 1) p.enabled = !p.enabled;
}

void toggle_plane_marking(int plane)
{
    if (plane == -1) {
        for (qov_clip_plane &p : planes) p.marked = !p.marked;
    } else if (valid_plane(plane)) {
        planes[plane].marked = !planes[plane].marked;
    } else {
        qov_wrn("There is no clipping plane %d.\n", plane);
    }
}

void toggle_unmarked_planes(void)
{
    for (qov_clip_plane &p : planes)
        if (p.status == 0) p.marked = !p.marked;
}

// ---- Edits ------------------------------------------------------------------------------

// The planes an edit of the shape acts on: the current plane, or every box plane.
static bool shape_target(int i)
{
    return current_plane >= 0 ? i == current_plane : planes[i].status == 0;
}

void swap_clipping_sense(void)
{
    for (int i = 0; i < QOV_CLIP_PLANES; i++) {
        if (!shape_target(i)) continue;
        qov_point t = planes[i].corners[1];
        planes[i].corners[1] = planes[i].corners[3];
        planes[i].corners[3] = t;
    }
}

void scale_clipping_planes(int up)
{
    double f = up ? 1.05 : 0.95;
    for (int i = 0; i < QOV_CLIP_PLANES; i++) {
        if (!shape_target(i)) continue;
        qov_clip_plane &p = planes[i];
        for (qov_point &c : p.corners) c = pt_ptv(p.centre, v_lambdav(f, v_ptpt(p.centre, c)));
    }
}

// The current plane moves along its normal; a marked free plane (the current
// one included when it is marked) against its own, so an unmarked current
// plane and a marked opposite face move the same way, as one slab. The move
// is pending: it is turned with the plane's pending rotation.
void shift_clipping_planes(double distance)
{
    for (int i = 0; i < QOV_CLIP_PLANES; i++) {
        qov_clip_plane &p = planes[i];
        bool marked_free = p.status == 1 && p.marked;
        if (i != current_plane && !marked_free) continue;
        qov_vector n = plane_normal(p);
        if (marked_free) n = v_neg(n);
        qov_vector d = v_magv(distance, n);
        p.shift = v_add(p.shift, v_tfv(p.rotation, d));
        p.edits = 1;
    }
}

void rotate_clipping_planes(qov_transform scene, qov_transform rotation)
{
    if (current_plane < 0) {
        clp_rot_matrix = tf_tftf(clp_rot_matrix, rotation);
        return;
    }
    qov_clip_plane &p = planes[current_plane];
    p.edits = 1;
    qov_axis_angle q = axis_tf(rotation);
    qov_vector axis = v_tfv(tf_transpose(scene), q.axis);
    p.rotation = tf_tftf(p.rotation, tf_rotv(axis, q.angle));
}

// A displacement in screen axes, as the scene frame sees it: a quarter turn
// about y takes screen x to scene z.
static qov_transform screen_move(qov_vector d)
{
    return gl_mul(gl_mul(tf_roty(-half_pi), tf_translate(d)), tf_roty(half_pi));
}

void translate_clipping_world(double dx, double dy, double dz)
{
    // Single precision, as the GL stack takes this move.
    qov_vector d = v_make(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dz));
    clp_trn_matrix = gl_mul(clp_trn_matrix, screen_move(d));
}

void translate_clipping_plane(qov_transform scene, double dx, double dy)
{
    if (current_plane < 0) {
        translate_clipping_world(dx, dy, 0.0);
        return;
    }
    qov_clip_plane &p = planes[current_plane];
    p.edits = 1;
    qov_transform m = gl_mul(gl_mul(tf_transpose(scene), screen_move(v_make(dx, dy, 0.0))), scene);
    p.translation = gl_mul(p.translation, m);
}

void translate_clipping_scene(qov_transform scene, double dx, double dy, double dz)
{
    qov_transform m = gl_mul(tf_roty(half_pi), scene);
    m = gl_mul(m, tf_translate(v_make(dx, dy, dz)));
    m = gl_mul(m, tf_transpose(scene));
    m = gl_mul(m, tf_roty(-half_pi));
    clp_trn_matrix = gl_mul(clp_trn_matrix, m);
}

void commit_clipping_edits(void)
{
    for (int i = 0; i < QOV_CLIP_PLANES; i++) {
        qov_clip_plane &p = planes[i];
        if (p.status != 1 || !p.edits) continue;
        qov_point centre = shown_point(i, p.centre, 1.0, tf_identity());
        qov_point corners[4];
        for (int k = 0; k < 4; k++) corners[k] = shown_point(i, p.corners[k], 1.0, tf_identity());
        p.centre = centre;
        for (int k = 0; k < 4; k++) p.corners[k] = corners[k];
        p.shift = v_zero();
        p.rotation = tf_identity();
        p.translation = tf_identity();
        p.edits = 0;
    }
}

void cancel_clipping_edits(double half_size)
{
    if (current_plane < 0) {
        setup_clipping_planes(-1, half_size);
        return;
    }
    qov_clip_plane &p = planes[current_plane];
    if (p.edits) {
        p.rotation = tf_identity();
        p.translation = tf_identity();
        p.shift = v_zero();
        p.marked = 0;
        p.edits = 0;
    } else if (p.enabled) {
        p.enabled = 0;
        p.marked = 0;
    } else {
        setup_clipping_planes(current_plane, half_size);
        current_plane = -1;
    }
}

// ---- Drawing and clipping ---------------------------------------------------------------

// Puts plane i's pending edits on the model-view matrix: the pending translation,
// then the pending rotation about the moved centre c.
static void mult_pending(const qov_clip_plane &p, qov_point c)
{
    qov_gl_mult_tf(&p.translation);
    glTranslated(c.x, c.y, c.z);
    qov_gl_mult_tf(&p.rotation);
    glTranslated(-c.x, -c.y, -c.z);
}

// The current plane (unless marked) and the marked free planes are filled on
// their front, which shows the side they keep; the others are outlines, the box
// stippled. A marked box plane is not drawn.
void draw_clipping_planes(double scale, qov_transform scene, int current_colour, int free_colour, int box_colour)
{
    if (!planes_defined || !plane_display) return;
    GLfloat width = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    glPushAttrib(GL_POLYGON_BIT | GL_LINE_BIT);
    glDisable(GL_CULL_FACE);
    const bool select = qov_gl_get_mode() == GL_SELECT;
    const qov_transform inverse_scene = tf_transpose(scene);
    for (int i = 0; i < QOV_CLIP_PLANES; i++) {
        const qov_clip_plane &p = planes[i];
        const bool box = p.status == 0;
        if (box && p.marked) continue;
        const bool bold = (i == current_plane && !p.marked) || (!box && p.marked);
        qov_rgb_setn(i == current_plane && !p.marked ? current_colour : (box || p.marked ? box_colour : free_colour));
        qov_gl_linewidth(bold ? 2.0f : 1.0f);
        // A plane is picked anywhere on its face, as GL's selection rule has it whatever the
        // polygon mode; some drivers select outlined polygons by their edges only.
        glPolygonMode(GL_FRONT, bold || select ? GL_FILL : GL_LINE);
        glPolygonMode(GL_BACK, select ? GL_FILL : GL_LINE);
        if (box) {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, 0x1c47);
        } else {
            glDisable(GL_LINE_STIPPLE);
        }
        const double s = box ? scale : 1.0;
        const qov_point c = scaled(pt_ptv(p.centre, p.shift), s);
        glPushMatrix();
        if (box) {
            qov_gl_mult_tf(&inverse_scene);
            qov_gl_mult_tf(&clp_trn_matrix);
            qov_gl_mult_tf(&clp_rot_matrix);
        }
        mult_pending(p, c);
        if (select) glPushName(static_cast<GLuint>(i));
        glBegin(GL_POLYGON);
        for (const qov_point &corner : p.corners) {
            const qov_point q = scaled(pt_ptv(corner, p.shift), s);
            qov_glVertex(&q);
        }
        glEnd();
        if (select) glPopName();
        glPopMatrix();
    }
    glPopAttrib();
    qov_gl_linewidth(width);
}

// Each enabled plane keeps the half-space its normal points into, taken in the
// model-view frame in force (the scene's), so a free plane turns with the scene.
void apply_clipping_planes(void)
{
    if (!planes_defined) return;
    planes_active = 1;
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    for (int i = 0; i < QOV_CLIP_PLANES; i++) {
        const qov_clip_plane &p = planes[i];
        if (!p.enabled) continue;
        const GLenum id = static_cast<GLenum>(GL_CLIP_PLANE0 + i);
        glEnable(id);
        glPushMatrix();
        mult_pending(p, pt_ptv(p.centre, p.shift));
        const qov_plane pl =
            pl_ptptpt(pt_ptv(p.corners[0], p.shift), pt_ptv(p.corners[1], p.shift), pt_ptv(p.corners[2], p.shift));
        const GLdouble equation[4] = {pl.normal.x, pl.normal.y, pl.normal.z, pl.d};
        glClipPlane(id, equation);
        glPopMatrix();
    }
}
