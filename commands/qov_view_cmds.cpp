// Handlers of the view commands: zoom and home view, projection and viewing
// volume, stereo parallax, fog, room, axes, score, colours, label font,
// quality, light, view and window size; and of the keys, rotation, motion
// fill, spin and movie settings that only change gs, the light values and the
// clipping planes. Each handler learns its line first and then acts; the
// only state kept here is a picture size the window could not give its view
// (gs is the state layer's, the light and planes the renderer's).
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_handlers.h"
#include "commands/qov_open.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "render/qov_axes.h"
#include "render/qov_clipping.h"
#include "render/qov_framebuffer.h"
#include "render/qov_light.h"
#include "render/qov_orient.h"
#include "render/qov_primitives.h"
#include "render/qov_print.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"

static void redraw(void) { qov_view().post_redraw(); }

// A toggle of a flag that a command may have stored as any number: what is
// on goes off.
static int flipped(int flag) { return flag ? 0 : 1; }

// Numbers read from a macro may be "nan" or "inf"; they would poison the view.
static bool finite_numbers(int code, const qov_args *a, int n)
{
    for (int k = 0; k < n; k++) {
        if (std::isfinite(a->d[k])) continue;
        qov_wrn("%s: %g is not a usable number - command ignored.\n", qov_command_name(code), a->d[k]);
        return false;
    }
    return true;
}

static void drop_atom_lists(int first_slot, int last_slot)
{
    if (!molecule) return;
    for (int k = first_slot; k <= last_slot; k++) delete_molecule_atoms(&molecule[k]);
}

// ---- What the view shows, zoom and home view ----------------------------------------------

static void no_logo(int, const qov_args *)
{
    if (gs.display_mode == 2) gs.display_mode = -2;
}

static void zoom_factor(int code, const qov_args *a)
{
    if (gs.display_mode == 2 || !finite_numbers(code, a, 1)) return;
    double z = a->d[0];
    if (z < 0.1) z = 0.1;
    if (z > 12.0) z = 12.0;
    qov_write_cmd("%s %.4lf", "zoom_factor", z);
    gs.zoom = z;
    gs.world_scale_valid = 0;
    redraw();
}

static void set_home_view(int, const qov_args *)
{
    qov_write_cmd("set_home_view");
    gs.scene_rotation = tf_identity();
    redraw();
}

static void lock_home_view(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "lock_home_view", a->i[0]);
    if (a->i[0]) {
        gs.home_rotation = gs.scene_rotation;
        gs.home_translation = gs.scene_translation;
    } else {
        gs.home_rotation = tf_identity();
        gs.home_translation = tf_identity();
    }
}

// ---- Projection and viewing volume -----------------------------------------------------------

// The molecules' volume is fitted again: perspective widens what stands nearer the viewer.
static void projection_type(int, const qov_args *a)
{
    gs.projection = a->i[0];
    gs.world_scale_valid = 0;
    qov_write_cmd("%s %d", "projection_type", a->i[0]);
    if (gs.display_mode == 1) setup_world();
    redraw();
}

// A width of zero or less would give the projection an empty or inverted volume.
static void ortho_width(int code, const qov_args *a)
{
    if (!finite_numbers(code, a, 1)) return;
    double w = a->d[0];
    if (!(w > 0.0)) {
        qov_wrn("ORTHO_WIDTH: the width must be positive (%g given) - command ignored.\n", w);
        return;
    }
    qov_write_cmd("%s %.4lf", "ortho_width", w);
    // A volume of no width has no aspect to keep (its ratio would be infinite).
    if (gs.view_height > 0.0f && gs.view_width > 0.0f) {
        double aspect = static_cast<double>(gs.view_width) / gs.view_height;
        gs.view_width = static_cast<float>(w);
        gs.view_height = static_cast<float>(w / aspect);
    } else if (gs.view_width > 0.0f) {
        double ratio = static_cast<double>(gs.view_height) / gs.view_width;
        gs.view_width = static_cast<float>(w);
        gs.view_height = static_cast<float>(w * ratio);
    } else {
        return;
    }
    // An explicit volume stands about the view's axis, the scene centre.
    gs.view_left = -0.5f * gs.view_width;
    gs.view_right = 0.5f * gs.view_width;
    gs.view_bottom = -0.5f * gs.view_height;
    gs.view_top = 0.5f * gs.view_height;
    gs.world_scale_valid = 0;
    redraw();
}

static void z_near_far(int code, const qov_args *a)
{
    if (!finite_numbers(code, a, 2)) return;
    gs.z_near = static_cast<float>(a->d[0]);
    gs.z_far = static_cast<float>(a->d[1]);
    gs.world_scale_valid = 0;
    qov_write_cmd("z_near_far %.4lf %.4lf", static_cast<double>(gs.z_near), static_cast<double>(gs.z_far));
    redraw();
}

// ---- Stereo parallax ---------------------------------------------------------------------------

static void enable_parallax(int, const qov_args *a)
{
    gs.parallax_on = a->i[0];
    qov_write_cmd("%s %d", "enable_parallax", a->i[0]);
    redraw();
}

static void pixel_parallax(int code, const qov_args *a)
{
    if (!finite_numbers(code, a, 1)) return;
    gs.parallax = static_cast<float>(a->d[0]);
    qov_write_cmd("%s %.2lf", "pixel_parallax", a->d[0]);
    redraw();
}

static void keyboard_s(int, const qov_args *)
{
    gs.parallax_on = flipped(gs.parallax_on);
    qov_write_cmd("keyboard_s");
    qov_view().gui_set_parallax(gs.parallax_on);
    redraw();
}

// ---- Decorations and colours -------------------------------------------------------------------

static void toggle_fog(int, const qov_args *)
{
    gs.fog = flipped(gs.fog);
    qov_write_cmd("toggle_fog");
    redraw();
}

static void display_background(int, const qov_args *a)
{
    gs.room = a->i[0] ? 1 : 0;
    qov_write_cmd("%s %d", "display_background", a->i[0]);
    redraw();
}

static void keyboard_b(int, const qov_args *)
{
    gs.room = flipped(gs.room);
    qov_write_cmd("keyboard_b");
    qov_view().gui_set_background(gs.room);
    redraw();
}

// DISPLAY_AXES, DISPLAY_SCORE, BACKGROUND_COLOUR and FOREGROUND_COLOUR store
// their value as received; a colour must be one of the colour table.
static void stored_value(int code, const qov_args *a)
{
    if ((code == BACKGROUND_COLOUR || code == FOREGROUND_COLOUR) && !colour_in_table(code, a->i[0], 0)) return;
    const char *word = nullptr;
    switch (code) {
    case DISPLAY_AXES: gs.axes = a->i[0]; word = "display_axes"; break;
    case DISPLAY_SCORE: gs.score = a->i[0]; word = "display_score"; break;
    case BACKGROUND_COLOUR: gs.background_colour = a->i[0]; word = "background_colour"; break;
    default: gs.foreground_colour = a->i[0]; word = "foreground_colour"; break;
    }
    qov_write_cmd("%s %d", word, a->i[0]);
    redraw();
}

// ---- Label font -----------------------------------------------------------------------------------

// Each text has 19 characters and the terminating zero; a longer one is
// refused rather than cut into another font.
static void font_text(int code, const qov_args *a)
{
    char *field = code == FONT_NAME ? gs.font_name : code == FONT_WEIGHT ? gs.font_weight : gs.font_size;
    const char *word = code == FONT_NAME ? "font_name" : code == FONT_WEIGHT ? "font_weight" : "font_size";
    const char *text = a->s[0];
    if (std::strlen(text) >= sizeof gs.font_name) {
        qov_wrn("%s: text longer than %d characters refused: %.60s\n", qov_command_name(code),
                static_cast<int>(sizeof gs.font_name) - 1, text);
        return;
    }
    std::strcpy(field, text);
    qov_write_cmd("%s %s", word, field);
    gs.labels_dirty = 1;
    drop_atom_lists(MOL_RECEPTOR, MOL_CLONE);
    if (code == FONT_NAME) qov_delete_axes();  // the labels are compiled into the arrows' list
    redraw();
}

// ---- Quality and light ---------------------------------------------------------------------------

// The unit primitives' lists exist only once the renderer has drawn them;
// the molecules' atom lists go here.
static void solid_resolution(int, const qov_args *a)
{
    gs.solid_resolution = a->i[0];
    qov_write_cmd("%s %d", "solid_resolution", a->i[0]);
    if (qov_render_has_context()) qov_delete_primitives();
    for (int slot = MOL_RECEPTOR; slot <= MOL_LIGAND; slot++) {
        drop_atom_lists(slot, slot);
        redraw();
    }
}

static void light_cmd(int code, const qov_args *a)
{
    int n = (code == LIGHT_POSITION || code == LIGHT_COLOUR) ? 3 : 1;
    if (!finite_numbers(code, a, n)) return;
    switch (code) {
    case LIGHT_POSITION:
        qov_write_cmd("%s %.2f %.2f %.2f", "light_position", a->d[0], a->d[1], a->d[2]);
        qov_light_position(a->d);
        break;
    case LIGHT_COLOUR:
        qov_write_cmd("%s %.2f %.2f %.2f", "light_colour", a->d[0], a->d[1], a->d[2]);
        qov_light_diffuse(a->d);
        break;
    case LIGHT_EXPONENT:
        qov_write_cmd("%s %.2f", "light_exponent", a->d[0]);
        qov_light_shininess(a->d[0]);
        break;
    default:
        qov_write_cmd("%s %.2f", "light_specular", a->d[0]);
        qov_light_specular(a->d[0]);
        break;
    }
    redraw();
}

// ---- View and window size -------------------------------------------------------------------------

// Learned as RESIZE_WINDOW, which replays it.
static void view_resized(int, const qov_args *a)
{
    gs.view_width_px = a->i[0];
    gs.view_height_px = a->i[1];
    gs.world_scale_valid = 0;
    qov_write_cmd("%s %d %d", "resize_window", a->i[0], a->i[1]);
    setup_space();
    redraw();
}

static void set_view_size(int, const qov_args *a)
{
    if (a->i[0] != gs.view_width_px || a->i[1] != gs.view_height_px) {
        gs.view_width_px = a->i[0];
        gs.view_height_px = a->i[1];
        gs.world_scale_valid = 0;
        setup_space();
    }
    redraw();
}

// A size the window could not give its view (larger than the screen): pictures are drawn off the
// screen at that size as long as the view keeps the size the window gave it instead.
static int asked_width, asked_height, given_width, given_height;

// Without a window the off-screen view takes the size (0 0: the default size), refusing sizes
// outside what GL can draw; the window's own resizing tells the state layer when it is done.
static void resize_window(int, const qov_args *a)
{
    if (qov_view().gui_enabled()) {
        qov_view().post_resize_window(a->i[0], a->i[1]);
        const int w = a->i[0], h = a->i[1];
        // A size refused (outside what the view can take) changes nothing; 0 asks for the screen.
        if (w < 0 || h < 0 || ((w > 0 || h > 0) && !qov_render_viewport_fits(w > 0 ? w : 1, h > 0 ? h : 1))) return;
        asked_width = asked_height = 0;
        if (w > 0 && h > 0 && (w != gs.view_width_px || h != gs.view_height_px)) {
            asked_width = w;
            asked_height = h;
            given_width = gs.view_width_px;
            given_height = gs.view_height_px;
        }
        return;
    }
    int w = a->i[0], h = a->i[1];
    if (w == 0 && h == 0) {
        w = QOV_VIEW_WIDTH;
        h = QOV_VIEW_HEIGHT;
    }
    if (qov_render_resize(w, h)) qov_update_state(VIEW_RESIZED, w, h);
}

// The picture at the size asked, drawn off the screen in the window's context with the view set up
// for that size as a run without a window would have it; or, when no frame buffer of that size can
// be had, at the view's size with a warning.
static void print_at_asked_size(const char *file, int type, int eps)
{
    const int w = gs.view_width_px, h = gs.view_height_px;
    if (const char *why = qov_framebuffer_begin(asked_width, asked_height)) {
        qov_wrn("The picture is %d x %d pixels, the view's size, not %d x %d: %s.\n", w, h, asked_width,
                asked_height, why);
        qov_print_scene(file, type, eps);
        return;
    }
    gs.view_width_px = asked_width;
    gs.view_height_px = asked_height;
    gs.world_scale_valid = 0;
    setup_space();
    qov_print_scene(file, type, eps);
    gs.view_width_px = w;
    gs.view_height_px = h;
    gs.world_scale_valid = 0;
    setup_space();
    qov_framebuffer_end();
}

// Pictures are learned, written, and the view redrawn. A size asked of the window that it could
// not give holds until the view is resized.
static void print_picture(int code, const qov_args *a)
{
    if (asked_width > 0 && (gs.view_width_px != given_width || gs.view_height_px != given_height))
        asked_width = asked_height = 0;
    const char *file = a->s[0];
    static const struct {
        int code;
        const char *word;
        int type, eps;
    } kinds[] = {{PRINT_PS, "print_ps", PICTURE_PS, 0},
                 {PRINT_EPS, "print_eps", PICTURE_PS, 1},
                 {PRINT_JPEG, "print_jpeg", PICTURE_JPEG, 0},
                 {PRINT_PNG, "print_png", PICTURE_PNG, 0}};
    for (const auto &k : kinds) {
        if (k.code != code) continue;
        qov_write_cmd("%s %s", k.word, file);
        if (asked_width > 0 && qov_view().gui_enabled())
            print_at_asked_size(file, k.type, k.eps);
        else
            qov_print_scene(file, k.type, k.eps);
        redraw();
    }
}

static void full_screen(int code, const qov_args *a)
{
    gs.full_screen = code == KEYBOARD_F ? flipped(gs.full_screen) : (a->i[0] ? 1 : 0);
    qov_write_cmd("full_screen %d", gs.full_screen);
    qov_view().gui_set_screenmode(gs.full_screen);
}

// ---- Rotation, motion fill, buttons ----------------------------------------------------------------

// The angles in degrees are turned into the rotation as given: reducing beta
// modulo 180 degrees would change the rotation (a half turn would become none).
static void set_rotation(int code, const qov_args *a)
{
    if (!finite_numbers(code, a, 3)) return;
    qov_write_cmd("%s %.6lf %.6lf %.6lf", "set_rotation", a->d[0], a->d[1], a->d[2]);
    qov_transform r = tf_euler(deg2rad(a->d[0]), deg2rad(a->d[1]), deg2rad(a->d[2]));
    if (gs.moving_thing < 0) {
        gs.scene_rotation = r;
    } else if (gs.moving_thing < MOL_SLOTS) {
        gs.mol_rotation[gs.moving_thing] = r;
        gs.edits_pending = 1;
    } else {
        qov_wrn("SET_ROTATION: no molecule slot %d to rotate - command ignored.\n", gs.moving_thing);
        return;
    }
    redraw();
}

static void motion_fill(int, const qov_args *a)
{
    gs.motion_fill = a->i[0];
    qov_write_cmd("%s %d", "motion_fill", a->i[0]);
    qov_msg("%s", a->i[0] ? "Mouse moves surface shapes.\n" : "Mouse moves molecular skeleton.\n");
    redraw();
}

static void button_active(int, const qov_args *a)
{
    gs.button_held = a->i[0];
    if (gs.button_held > 0) gs.spin_on = 0;
    qov_write_cmd("%s %d", "button_active", gs.button_held);
    redraw();
}

static void windows_mouse(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "windows_mouse", a->i[0]);
    qov_view().post_windows_mouse(a->i[0]);
}

static void molecular_axis(int, const qov_args *a)
{
    gs.molecular_axis = a->i[0];
    qov_write_cmd("%s %d", "molecular_axis", a->i[0]);
    redraw();
}

// ---- Keys of the clipping mode and the projection key ------------------------------------------------

static void clipping_key(int code, const qov_args *)
{
    qov_write_cmd("%s", code == KEYBOARD_SPACE       ? "keyboard_space"
                        : code == KEYBOARD_BACKSPACE ? "keyboard_backspace"
                                                     : "keyboard_equal");
    if (gs.pointer_mode != 2) return;
    if (code == KEYBOARD_SPACE) {
        if (gs.space_flag == 2)
            gs.space_flag = 1;
        else if (gs.space_flag == 1)
            gs.space_flag = 2;
    } else if (code == KEYBOARD_BACKSPACE) {
        swap_clipping_sense();
    } else {
        gs.clipping_scope = flipped(gs.clipping_scope);
    }
    redraw();
}

static void keyboard_p(int, const qov_args *)
{
    qov_write_cmd("keyboard_p");
    gs.projection = flipped(gs.projection);
    gs.world_scale_valid = 0;
    if (gs.display_mode == 1) setup_world();
    qov_view().gui_set_projection(gs.projection);
    redraw();
}

// The distance comes in units of drag; the world scales turn it into world
// units (both stay 0 until the renderer has measured the view).
static void move_normal(int code, const qov_args *a)
{
    if (!finite_numbers(code, a, 1)) return;
    qov_write_cmd("%s %.4lf", "move_normal", a->d[0]);
    refresh_world_scale();
    double area = gs.world_scale_x * gs.world_scale_y;
    shift_clipping_planes(a->d[0] * (area > 0.0 ? std::sqrt(area) : 0.0));
    redraw();
}

// ---- Movie and spin settings ----------------------------------------------------------------------------

static void movie_type(int, const qov_args *a)
{
    int t = a->i[0];
    if (t < 0 || t > 2) {
        qov_wrn("MOVIE_TYPE: no movie type %d (0 docking solutions, 1 receptor models, 2 ligand models) - command "
                "ignored.\n",
                t);
        return;
    }
    qov_write_cmd("%s %d", "movie_type", t);
    if (gs.movie_on && t != gs.movie_type) {
        gs.movie_type = t;
        qov_update_state(ACTIVATE_MOVIE, 1);
    } else {
        gs.movie_type = t;
    }
}

static void movie_cycle(int, const qov_args *a)
{
    gs.movie_cycle = a->i[0] ? 1 : 0;
    qov_write_cmd("%s %d", "movie_cycle", gs.movie_cycle);
}

static void movie_rate(int code, const qov_args *a)
{
    if (!finite_numbers(code, a, 1)) return;
    double rate = a->d[0];
    if (rate < 0.1) rate = 0.1;
    if (rate > 100.0) rate = 100.0;
    gs.movie_rate = rate;
    qov_write_cmd("%s %.2lf", "movie_rate", rate);
    qov_view().post_frame_rate(rate);
}

// A drag of no length has no direction to spin about, so it starts nothing.
static void activate_spin(int code, const qov_args *a)
{
    if (!finite_numbers(code, a, 2)) return;
    qov_write_cmd("%s %d %.2lf %.2lf", "activate_spin", a->i[0], a->d[0], a->d[1]);
    if (!gs.spin_enabled || gs.pointer_mode > 1 || gs.display_mode == 2) return;
    if (std::sqrt(a->d[0] * a->d[0] + a->d[1] * a->d[1]) < 1e-9) return;
    gs.spin_button = a->i[0];
    gs.spin_dx = a->d[0];
    gs.spin_dy = a->d[1];
    gs.spin_on = 1;
    qov_view().post_animation_mode(1);
}

static void spin_angle(int code, const qov_args *a)
{
    if (!finite_numbers(code, a, 1)) return;
    qov_write_cmd("%s %.2lf", "spin_angle", a->d[0]);
    gs.spin_step = deg2rad(a->d[0]);
}

static void enable_spin(int, const qov_args *a)
{
    gs.spin_enabled = a->i[0] ? 1 : 0;
    qov_write_cmd("%s %d", "enable_spin", gs.spin_enabled);
}

void qov_view_handlers(qov_handler *table)
{
    table[NO_LOGO] = no_logo;
    table[ZOOM_FACTOR] = zoom_factor;
    table[SET_HOME_VIEW] = set_home_view;
    table[LOCK_HOME_VIEW] = lock_home_view;
    table[PROJECTION_TYPE] = projection_type;
    table[ORTHO_WIDTH] = ortho_width;
    table[Z_NEAR_FAR] = z_near_far;
    table[ENABLE_PARALLAX] = enable_parallax;
    table[PIXEL_PARALLAX] = pixel_parallax;
    table[KEYBOARD_S] = keyboard_s;
    table[TOGGLE_FOG] = toggle_fog;
    table[DISPLAY_BACKGROUND] = display_background;
    table[KEYBOARD_B] = keyboard_b;
    table[DISPLAY_AXES] = stored_value;
    table[DISPLAY_SCORE] = stored_value;
    table[BACKGROUND_COLOUR] = stored_value;
    table[FOREGROUND_COLOUR] = stored_value;
    table[FONT_NAME] = font_text;
    table[FONT_WEIGHT] = font_text;
    table[FONT_SIZE] = font_text;
    table[SOLID_RESOLUTION] = solid_resolution;
    table[LIGHT_POSITION] = light_cmd;
    table[LIGHT_COLOUR] = light_cmd;
    table[LIGHT_EXPONENT] = light_cmd;
    table[LIGHT_SPECULAR] = light_cmd;
    table[VIEW_RESIZED] = view_resized;
    table[SET_VIEW_SIZE] = set_view_size;
    table[RESIZE_WINDOW] = resize_window;
    for (int code : {PRINT_PS, PRINT_EPS, PRINT_JPEG, PRINT_PNG}) table[code] = print_picture;
    table[FULL_SCREEN] = full_screen;
    table[KEYBOARD_F] = full_screen;
    table[SET_ROTATION] = set_rotation;
    table[MOTION_FILL] = motion_fill;
    table[BUTTON_ACTIVE] = button_active;
    table[WINDOWS_MOUSE] = windows_mouse;
    table[MOLECULAR_AXIS] = molecular_axis;
    table[KEYBOARD_SPACE] = clipping_key;
    table[KEYBOARD_BACKSPACE] = clipping_key;
    table[KEYBOARD_EQUAL] = clipping_key;
    table[KEYBOARD_P] = keyboard_p;
    table[MOVE_NORMAL] = move_normal;
    table[MOVIE_TYPE] = movie_type;
    table[MOVIE_CYCLE] = movie_cycle;
    table[MOVIE_RATE] = movie_rate;
    table[ACTIVATE_SPIN] = activate_spin;
    table[SPIN_ANGLE] = spin_angle;
    table[ENABLE_SPIN] = enable_spin;
}
