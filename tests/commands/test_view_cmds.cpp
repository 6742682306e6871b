// View, light, key, rotation, spin and movie-setting commands, sent through the
// dispatcher as the interface and the macros send them: the records they
// change, the lines they learn, the values they limit and the arguments they
// refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "qov_core_test.h"
#include "render/qov_clipping.h"
#include "render/qov_light.h"
#include "view_recorder.h"

namespace {

// Radians in one degree. The rotation and spin commands take degrees, while tf_euler, tf_rotz and
// gs.spin_step work in radians, so expected values are multiplied by this: 20 degrees is compared
// as about 0.349.
const double deg = 0.017453292519943295;

// Fixture for commands sent straight to the dispatcher. State lives in globals such as gs, so
// SetUp has to put it back; three table tests also call SetUp by hand to start each row afresh.
class ViewCmds : public ::testing::Test {
protected:
    // Besides the normal call before each test, loops call this again between rows. Each call
    // replaces dir with a new directory, and a failed assertion here returns from SetUp only, not
    // from the test that called it.
    void SetUp() override
    {
        record_view();
        qov_init_state();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }

    // The lines learned while `send` runs, exactly as a saved lesson holds them;
    // the messages of `send` go to `said` when given.
    std::string learned(const std::function<void()> &send, std::string *said = nullptr)
    {
        // Runs `send` once, right away, so the state checks that follow a call to learned() see
        // its effect.
        return learned_lines(dir, lessons, send, said);
    }

    std::string dir;
    // Handed to learned_lines on every call. SetUp does not reset it, so it carries on across the
    // rows of a table test.
    int lessons = 0;
};

// Compares the twelve stored elements one by one. Pass a tolerance of 0.0 where a transform must
// be an unchanged copy, and keep a small one where it was computed through sines and cosines.
void expect_transform(const qov_transform &a, const qov_transform &b, double tol = 1e-12)
{
    for (int k = 0; k < 12; k++) EXPECT_NEAR(a.m[k], b.m[k], tol) << "element " << k;
}

}  // namespace

// Each row sends a command, then checks both the learned line and the stored value. The rows with
// limits show that the line holds the limited value, not the one sent: a zoom of 50 is stored and
// learned as 12, and a movie rate of 0 as 0.1. SET_ROTATION differs, since its line keeps the 370
// degrees as given.
TEST_F(ViewCmds, CommandsStoreTheirValuesAndLearnTheirLines)
{
    struct Case {
        // These functions capture nothing and work on the globals, so a row can be built before
        // SetUp resets the state and still act on the fresh state when called.
        std::function<void()> send;
        // The text must match whole, including the number of decimals, because it is what a saved
        // lesson would hold. An empty string also picks the display mode used in the loop below.
        std::string line;  // "" when the command learns nothing
        std::function<bool()> stored;
    } cases[] = {
        {[] { qov_update_state(ZOOM_FACTOR, 50.0); }, "zoom_factor 12.0000\n", [] { return gs.zoom == 12.0; }},
        {[] { qov_update_state(ZOOM_FACTOR, 0.01); }, "zoom_factor 0.1000\n", [] { return gs.zoom == 0.1; }},
        {[] { qov_update_state(ZOOM_FACTOR, 2.5); }, "zoom_factor 2.5000\n",
         [] { return gs.zoom == 2.5 && gs.world_scale_valid == 0; }},
        {[] { qov_update_state(PROJECTION_TYPE, 1); }, "projection_type 1\n", [] { return gs.projection == 1; }},
        {[] { qov_update_state(Z_NEAR_FAR, 30.0, 3.25); }, "z_near_far 30.0000 3.2500\n",
         [] { return gs.z_near == 30.0f && gs.z_far == 3.25f; }},
        {[] { qov_update_state(ENABLE_PARALLAX, 3); }, "enable_parallax 3\n", [] { return gs.parallax_on == 3; }},
        {[] { qov_update_state(PIXEL_PARALLAX, 7.25); }, "pixel_parallax 7.25\n",
         [] { return gs.parallax == 7.25f; }},
        {[] { qov_update_state(TOGGLE_FOG); }, "toggle_fog\n", [] { return gs.fog == 1; }},
        {[] { qov_update_state(DISPLAY_BACKGROUND, 7); }, "display_background 7\n", [] { return gs.room == 1; }},
        {[] { qov_update_state(DISPLAY_AXES, 0); }, "display_axes 0\n", [] { return gs.axes == 0; }},
        {[] { qov_update_state(DISPLAY_SCORE, 0); }, "display_score 0\n", [] { return gs.score == 0; }},
        {[] { qov_update_state(BACKGROUND_COLOUR, 12); }, "background_colour 12\n",
         [] { return gs.background_colour == 12; }},
        {[] { qov_update_state(FOREGROUND_COLOUR, 3); }, "foreground_colour 3\n",
         [] { return gs.foreground_colour == 3; }},
        {[] { qov_update_state(SOLID_RESOLUTION, 3); }, "solid_resolution 3\n",
         [] { return gs.solid_resolution == 3; }},
        {[] { qov_update_state(FULL_SCREEN, 7); }, "full_screen 1\n", [] { return gs.full_screen == 1; }},
        {[] { qov_update_state(KEYBOARD_F); qov_update_state(KEYBOARD_F); }, "full_screen 1\nfull_screen 0\n",
         [] { return gs.full_screen == 0; }},
        {[] { qov_update_state(VIEW_RESIZED, 640, 480); }, "resize_window 640 480\n",
         [] { return gs.view_width_px == 640 && gs.view_height_px == 480; }},
        {[] { qov_update_state(SET_VIEW_SIZE, 300, 200); }, "",
         [] { return gs.view_width_px == 300 && gs.view_height_px == 200; }},
        // Without a window the off-screen view takes the size and the state learns it.
        {[] { qov_update_state(RESIZE_WINDOW, 300, 200); }, "resize_window 300 200\n",
         [] { return gs.view_width_px == 300 && gs.view_height_px == 200; }},
        {[] { qov_update_state(RESIZE_WINDOW, 0, 0); }, "resize_window 732 532\n",
         [] { return gs.view_width_px == 732 && gs.view_height_px == 532; }},
        {[] { qov_update_state(MOTION_FILL, 1); }, "motion_fill 1\n", [] { return gs.motion_fill == 1; }},
        {[] { qov_update_state(MOLECULAR_AXIS, 1); }, "molecular_axis 1\n", [] { return gs.molecular_axis == 1; }},
        {[] { qov_update_state(BUTTON_ACTIVE, 2); }, "button_active 2\n", [] { return gs.button_held == 2; }},
        {[] { qov_update_state(WINDOWS_MOUSE, 1); }, "windows_mouse 1\n",
         [] { return posted().windows_mouse == 1; }},
        {[] { qov_update_state(MOVIE_RATE, 500.0); }, "movie_rate 100.00\n",
         [] { return gs.movie_rate == 100.0 && posted().frame_rate == 100.0; }},
        {[] { qov_update_state(MOVIE_RATE, 0.0); }, "movie_rate 0.10\n", [] { return gs.movie_rate == 0.1; }},
        {[] { qov_update_state(MOVIE_CYCLE, 5); }, "movie_cycle 1\n", [] { return gs.movie_cycle == 1; }},
        {[] { qov_update_state(MOVIE_TYPE, 2); }, "movie_type 2\n", [] { return gs.movie_type == 2; }},
        {[] { qov_update_state(ENABLE_SPIN, 7); }, "enable_spin 1\n", [] { return gs.spin_enabled == 1; }},
        {[] { qov_update_state(SPIN_ANGLE, 20.0); }, "spin_angle 20.00\n",
         [] { return std::fabs(gs.spin_step - 20.0 * deg) < 1e-15; }},
        {[] { qov_update_state(SET_ROTATION, 370.0, -10.0, 0.0); }, "set_rotation 370.000000 -10.000000 0.000000\n",
         [] { return true; }},
        {[] { qov_update_state(NO_LOGO); }, "", [] { return gs.display_mode == -2; }},
    };
    for (const Case &c : cases) {
        // Rows must not see each other's values: several set the same field, such as zoom or the
        // view size, and the key row expects full_screen to start at 0.
        SetUp();
        // Zoom is ignored while the logo is shown (mode 2), so rows run in mode 1 unless the next
        // line changes it.
        gs.display_mode = 1;
        // The SET_VIEW_SIZE row learns nothing either, so it also runs in mode 2; it checks only
        // the size in pixels.
        if (c.line.empty()) gs.display_mode = 2;  // NO_LOGO acts on the logo only
        // This check sends the command, so it has to come before the check of the stored value.
        EXPECT_EQ(learned(c.send), c.line);
        EXPECT_TRUE(c.stored()) << c.line;
    }
}

// The light values are not in gs, so this test reads them back through qov_light_get. One
// learned() call sends four commands, and the expected text therefore also fixes the order of
// their lines.
TEST_F(ViewCmds, LightCommandsReachTheRenderersValues)
{
    EXPECT_EQ(learned([] {
                  qov_update_state(LIGHT_POSITION, 1.0, -2.0, 0.5);
                  qov_update_state(LIGHT_COLOUR, 0.9, 0.1, 0.0);
                  qov_update_state(LIGHT_EXPONENT, 30.0);
                  qov_update_state(LIGHT_SPECULAR, 0.55);
              }),
              "light_position 1.00 -2.00 0.50\nlight_colour 0.90 0.10 0.00\nlight_exponent 30.00\n"
              "light_specular 0.55\n");
    // The pointer is kept while more commands are sent, and the last check reads through it
    // without asking again. The test thus relies on qov_light_get returning the live values rather
    // than a snapshot.
    const qov_light_values *l = qov_light_get();
    EXPECT_FLOAT_EQ(l->light_position[1], -2.0f);
    // The command takes three coordinates; the fourth component has to stay 0.
    EXPECT_FLOAT_EQ(l->light_position[3], 0.0f);
    EXPECT_FLOAT_EQ(l->diffuse_light[0], 0.9f);
    EXPECT_FLOAT_EQ(l->mat_shininess, 30.0f);
    // LIGHT_SPECULAR takes a single number, so checking the third component shows that it reaches
    // further than the first.
    EXPECT_FLOAT_EQ(l->specular_light[2], 0.55f);
    qov_update_state(LIGHT_POSITION, 0.0, 0.0, 1.0);
    qov_update_state(LIGHT_COLOUR, 0.95, 0.95, 0.95);
    qov_update_state(LIGHT_EXPONENT, 60.0);
    qov_update_state(LIGHT_SPECULAR, 0.2);
    EXPECT_FLOAT_EQ(l->light_position[2], 1.0f);
}

TEST_F(ViewCmds, ZoomAndNoLogoDoNothingOutsideTheirView)
{
    // In this mode a zoom is dropped without a learned line, and the zoom keeps its starting value
    // of 1.
    gs.display_mode = 2;  // the start-up logo
    EXPECT_EQ(learned([] { qov_update_state(ZOOM_FACTOR, 3.0); }), "");
    EXPECT_EQ(gs.zoom, 1.0);
    gs.display_mode = 1;
    // Outside the logo the command must leave the mode alone; from mode 2 it would have set -2, as
    // the table of stored values shows.
    qov_update_state(NO_LOGO);
    EXPECT_EQ(gs.display_mode, 1);
}

// The new height is the old one times new width over old width: 10 by 5 set to a width of 20 gives
// 20 by 10, with edges at -10, 10, -5 and 5. A height of 0 stays 0, but a width of 0 has no ratio
// to keep, so the command changes nothing.
TEST_F(ViewCmds, OrthoWidthKeepsTheShapeOfTheVolume)
{
    struct Case {
        float width, height;  // before
        double w;
        float new_width, new_height;
        bool changes;
    } cases[] = {{10, 10, 20.0, 20, 20, true}, {10, 5, 20.0, 20, 10, true}, {6, 0, 8.0, 8, 0, true},
                 {0, 4, 8.0, 0, 4, false},  // no width: no shape to keep
                 {0, 0, 8.0, 0, 0, false}};
    for (const Case &c : cases) {
        gs.view_width = c.width;
        gs.view_height = c.height;
        // A marker that no row would produce as an edge. If it survives, the edges were not
        // recomputed; otherwise it must have become minus half the new width.
        gs.view_left = 123.0f;
        qov_update_state(ORTHO_WIDTH, c.w);
        EXPECT_FLOAT_EQ(gs.view_width, c.new_width) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(gs.view_height, c.new_height) << c.width << "x" << c.height;
        if (c.changes) {
            EXPECT_FLOAT_EQ(gs.view_left, -0.5f * c.new_width);
            EXPECT_FLOAT_EQ(gs.view_right, 0.5f * c.new_width);
            EXPECT_FLOAT_EQ(gs.view_bottom, -0.5f * c.new_height);
            EXPECT_FLOAT_EQ(gs.view_top, 0.5f * c.new_height);
        } else {
            EXPECT_FLOAT_EQ(gs.view_left, 123.0f);  // no positive extent: nothing more happens
        }
    }
}

// Perspective shows what stands nearer the viewer larger, so switching the projection fits the
// molecules' volume again, by the command and by the P key alike; the logo's volume stays.
TEST_F(ViewCmds, ProjectionFitsTheMoleculesVolumeAgain)
{
    qov_allocate_molecules();
    ASSERT_NE(molecule, nullptr);
    // The slots are global and may hold molecules from elsewhere. Closing them all first leaves
    // slot 0 alone to decide the fitted volume.
    for (int k = 0; k < MOL_SLOTS; k++) molecule[k].open = 0;
    molecule[0].open = 1;
    molecule[0].box = qov_box{pt_make(-6, -8, -3), pt_make(6, 4, 1)};
    molecule[0].centre = pt_zero();
    molecule[0].origin_offset = pt_zero();
    // A 600 by 400 view has a ratio of 1.5, which the fitted volume must show in its width over
    // height.
    gs.view_width_px = 600;
    gs.view_height_px = 400;
    gs.display_mode = 1;
    qov_update_state(PROJECTION_TYPE, 0);
    // The orthographic extent is the baseline: perspective must give a wider volume, and going
    // back must give these same numbers.
    const float ortho_width = gs.view_width, ortho_top = gs.view_top;
    ASSERT_GT(ortho_width, 0.0f);
    // The command sets a projection while the key toggles it, so each pass has to end in
    // orthographic for the next one to start from the same place.
    for (int code : {PROJECTION_TYPE, KEYBOARD_P}) {
        if (code == PROJECTION_TYPE)
            qov_update_state(PROJECTION_TYPE, 1);
        else
            qov_update_state(KEYBOARD_P);  // from orthographic to perspective
        // The margin of 0.1 asks for a real change of the fit, beyond float rounding.
        EXPECT_GT(gs.view_width, ortho_width + 0.1f) << qov_state_name(code);
        EXPECT_NEAR(gs.view_width / gs.view_height, 1.5, 1e-5);
        if (code == PROJECTION_TYPE)
            qov_update_state(PROJECTION_TYPE, 0);
        else
            qov_update_state(KEYBOARD_P);
        EXPECT_FLOAT_EQ(gs.view_width, ortho_width) << qov_state_name(code);
        EXPECT_FLOAT_EQ(gs.view_top, ortho_top) << qov_state_name(code);
    }
    gs.display_mode = 2;
    // A planted edge: had the switch fitted the volume again in logo mode, this value would be
    // gone.
    gs.view_left = -300.0f;
    qov_update_state(PROJECTION_TYPE, 1);
    EXPECT_FLOAT_EQ(gs.view_left, -300.0f);
    // The slot outlives this test, so it is closed again for those that follow.
    molecule[0].open = 0;
}

// Locking copies the scene's rotation and translation into the home records, and unlocking sets
// those records to the identity. SET_HOME_VIEW does not read the locked rotation back: it sets the
// scene rotation to the identity and leaves the home records as they were.
TEST_F(ViewCmds, HomeViewLockAndReset)
{
    const qov_transform turned = tf_euler(0.4, 1.0, 2.0), moved = tf_v(v_make(1.0, 2.0, 3.0));
    gs.scene_rotation = turned;
    gs.scene_translation = moved;
    EXPECT_EQ(learned([] { qov_update_state(LOCK_HOME_VIEW, 1); }), "lock_home_view 1\n");
    // Turning the scene after the lock shows that the home records are copies and do not follow
    // the scene.
    gs.scene_rotation = tf_rotx(0.3);
    expect_transform(gs.home_rotation, turned, 0.0);
    expect_transform(gs.home_translation, moved, 0.0);
    // SET_HOME_VIEW resets the scene rotation only: a translated scene stays translated.
    EXPECT_EQ(learned([] { qov_update_state(SET_HOME_VIEW); }), "set_home_view\n");
    expect_transform(gs.scene_rotation, tf_identity(), 0.0);
    expect_transform(gs.scene_translation, moved, 0.0);
    expect_transform(gs.home_rotation, turned, 0.0);
    qov_update_state(LOCK_HOME_VIEW, 0);
    expect_transform(gs.home_rotation, tf_identity(), 0.0);
    expect_transform(gs.home_translation, tf_identity(), 0.0);
}

// The angles are in degrees, and gs.moving_thing decides what turns. In the starting state it is
// the scene, which leaves no edit pending; with a slot number it is that molecule's rotation,
// which does.
TEST_F(ViewCmds, SetRotationTurnsTheSceneOrTheMovingMolecule)
{
    // 370, -10, 0 degrees is the rotation of 10, -10, 0; a beta of 180 stays a half turn.
    qov_update_state(SET_ROTATION, 370.0, -10.0, 0.0);
    expect_transform(gs.scene_rotation, tf_euler(10.0 * deg, -10.0 * deg, 0.0), 1e-12);
    qov_update_state(SET_ROTATION, 0.0, 180.0, 0.0);
    // A half turn about y sends the x axis to -x and leaves y in place. Checking the images of the
    // axes tests the rotation itself, whichever angles could describe it; the tolerance covers the
    // sine of pi not being exactly 0 in floating point.
    qov_vector x = v_tfv(gs.scene_rotation, v_make(1, 0, 0)), y = v_tfv(gs.scene_rotation, v_make(0, 1, 0));
    EXPECT_NEAR(x.x, -1.0, 1e-12);
    EXPECT_NEAR(y.y, 1.0, 1e-12);
    EXPECT_EQ(gs.edits_pending, 0);

    const qov_transform scene = gs.scene_rotation;
    // Slot 1 now takes the rotation. With only the first angle given, the result must be a plain
    // turn of 90 degrees about z, and the scene must keep the half turn saved above.
    gs.moving_thing = 1;
    qov_update_state(SET_ROTATION, 90.0, 0.0, 0.0);
    expect_transform(gs.mol_rotation[1], tf_rotz(90.0 * deg), 1e-12);
    expect_transform(gs.scene_rotation, scene, 0.0);
    EXPECT_EQ(gs.edits_pending, 1);
}

// Each row must give exactly its warning and leave the zoom, view width, font name, rotations and
// light as they were. The font name refused here has 23 characters, past the limit of 19.
TEST_F(ViewCmds, UnusableArgumentsAreRefusedWithAWarning)
{
    struct Case {
        std::function<void()> send;
        std::string warning;
    } cases[] = {
        {[] { qov_update_state(ZOOM_FACTOR, NAN); }, "*Warning* ZOOM_FACTOR: nan is not a usable number - command ignored.\n"},
        {[] { qov_update_state(SET_ROTATION, 0.0, INFINITY, 0.0); },
         "*Warning* SET_ROTATION: inf is not a usable number - command ignored.\n"},
        {[] { qov_update_state(LIGHT_COLOUR, 0.5, NAN, 0.5); },
         "*Warning* LIGHT_COLOUR: nan is not a usable number - command ignored.\n"},
        {[] { qov_update_state(ORTHO_WIDTH, 0.0); },
         "*Warning* ORTHO_WIDTH: the width must be positive (0 given) - command ignored.\n"},
        {[] { qov_update_state(ORTHO_WIDTH, -4.0); },
         "*Warning* ORTHO_WIDTH: the width must be positive (-4 given) - command ignored.\n"},
        {[] { qov_update_state(FONT_NAME, "-adobe-helvetica-bold-r"); },
         "*Warning* FONT_NAME: text longer than 19 characters refused: -adobe-helvetica-bold-r\n"},
        {[] { gs.moving_thing = 9; qov_update_state(SET_ROTATION, 10.0, 20.0, 30.0); },
         "*Warning* SET_ROTATION: no molecule slot 9 to rotate - command ignored.\n"},
    };
    for (const Case &c : cases) {
        SetUp();
        gs.display_mode = 1;
        // Whole copy of the state, taken after SetUp but before the row is sent, as the last row
        // changes gs.moving_thing itself.
        const qov_global_state before = gs;
        // Copied by value, since the pointer leads to the live values and would show a change on
        // both sides of the comparison.
        const qov_light_values light = *qov_light_get();
        std::string said;
        std::string line = learned(c.send, &said);
        EXPECT_EQ(said, c.warning);
        // Only SET_ROTATION learns before it finds that it cannot act.
        if (c.warning.find("SET_ROTATION: no molecule") == std::string::npos) {
            EXPECT_EQ(line, "");
        } else {
            EXPECT_EQ(line, "set_rotation 10.000000 20.000000 30.000000\n");
        }
        EXPECT_EQ(gs.zoom, before.zoom);
        EXPECT_EQ(gs.view_width, before.view_width);
        EXPECT_STREQ(gs.font_name, before.font_name);
        expect_transform(gs.scene_rotation, before.scene_rotation, 0.0);
        for (int k = 0; k < 4; k++) expect_transform(gs.mol_rotation[k], before.mol_rotation[k], 0.0);
        EXPECT_EQ(gs.edits_pending, 0);
        // A stored NaN would fail here too, because NaN is not equal to anything, itself included.
        EXPECT_EQ(qov_light_get()->diffuse_light[1], light.diffuse_light[1]);
    }
}

// A key turns any value other than 0 into 0, and 0 into 1. A parallax of 7 therefore goes to 0 and
// then to 1, not back to 7. Each change must also be posted to the panel. No SetUp is needed
// between rows, as each sets its own starting value.
TEST_F(ViewCmds, KeyTogglesTurnAnyStoredValueOffAndTellThePanel)
{
    struct Case {
        int set_code, set_value, key;
        const char *line;
        std::function<int()> value;
        std::function<int()> panel;
    } cases[] = {
        {ENABLE_PARALLAX, 1, KEYBOARD_S, "keyboard_s\n", [] { return gs.parallax_on; },
         [] { return posted().parallax; }},
        {ENABLE_PARALLAX, 7, KEYBOARD_S, "keyboard_s\n", [] { return gs.parallax_on; },
         [] { return posted().parallax; }},
        {DISPLAY_BACKGROUND, 1, KEYBOARD_B, "keyboard_b\n", [] { return gs.room; },
         [] { return posted().background; }},
        {PROJECTION_TYPE, 2, KEYBOARD_P, "keyboard_p\n", [] { return gs.projection; },
         [] { return posted().projection; }},
    };
    for (const Case &c : cases) {
        // Values such as 7 and 2 are used because a toggle that only tested for 1 would handle
        // them differently.
        qov_update_state(c.set_code, c.set_value);
        EXPECT_EQ(learned([&] { qov_update_state(c.key); }), c.line);
        EXPECT_EQ(c.value(), 0) << c.line << c.set_value;
        EXPECT_EQ(c.panel(), 0) << c.line;
        qov_update_state(c.key);
        EXPECT_EQ(c.value(), 1) << c.line;
        EXPECT_EQ(c.panel(), 1) << c.line;
    }
}

// Font changes and solid_resolution make drawn atom lists stale, but with different reach: the
// font weight drops the lists of all slots and marks the labels dirty, while the resolution drops
// them for slots 0 and 1 and leaves 2 and 3.
TEST_F(ViewCmds, FontAndQualityDropTheAtomLists)
{
    qov_allocate_molecules();
    ASSERT_NE(molecule, nullptr);
    // Gives every slot a list number other than 0 (10, 11, 12 and so on), so a 0 found later can
    // only come from a drop.
    auto give_lists = [] {
        for (int k = 0; k < MOL_SLOTS; k++) molecule[k].wire_dlist = molecule[k].solid_dlist = 10 + k;
    };
    give_lists();
    gs.labels_dirty = 0;
    EXPECT_EQ(learned([] { qov_update_state(FONT_WEIGHT, "bold"); }), "font_weight bold\n");
    EXPECT_STREQ(gs.font_weight, "bold");
    EXPECT_EQ(gs.labels_dirty, 1);
    for (int k = 0; k < MOL_SLOTS; k++) EXPECT_EQ(molecule[k].wire_dlist + molecule[k].solid_dlist, 0) << k;
    qov_update_state(FONT_SIZE, "1234567890123456789");  // 19 characters fit
    EXPECT_STREQ(gs.font_size, "1234567890123456789");
    // The font commands have emptied the lists, so they are filled again before the resolution is
    // tested.
    give_lists();
    qov_update_state(SOLID_RESOLUTION, 2);
    for (int k = 0; k < 2; k++) EXPECT_EQ(molecule[k].wire_dlist, 0) << k;
    for (int k = 2; k < 4; k++) EXPECT_EQ(molecule[k].wire_dlist, 10 + k) << k;
}

// In the logo view the edges are half the pixel size: 640 by 480 gives a left edge of -320 and a
// top of 240.
TEST_F(ViewCmds, ViewSizeRecomputesTheExtentOnlyWhenItChanges)
{
    // The start-up logo's volume is the view in pixels.
    qov_update_state(VIEW_RESIZED, 640, 480);
    EXPECT_FLOAT_EQ(gs.view_left, -320.0f);
    EXPECT_FLOAT_EQ(gs.view_top, 240.0f);
    // Another marker: sending the same size again must leave it, and a change of the width alone
    // must replace it with -100, half of 200.
    gs.view_left = -1.0f;
    qov_update_state(SET_VIEW_SIZE, 640, 480);
    EXPECT_FLOAT_EQ(gs.view_left, -1.0f);
    qov_update_state(SET_VIEW_SIZE, 200, 480);
    EXPECT_FLOAT_EQ(gs.view_left, -100.0f);
    EXPECT_EQ(posted().viewport_width, 200);
}

TEST_F(ViewCmds, ClippingKeysActInTheClippingModeOnly)
{
    // The clipping planes are kept outside gs, so SetUp is not relied on to clear them; the test
    // closes them before it starts and again at its end.
    close_clipping_planes();
    open_clipping_planes(10.0);
    activate_clipping_plane(tf_identity(), 0, 1.0);
    // Pointer mode 1: the keys only learn their words.
    EXPECT_EQ(learned([] {
                  qov_update_state(KEYBOARD_SPACE);
                  qov_update_state(KEYBOARD_BACKSPACE);
                  qov_update_state(KEYBOARD_EQUAL);
              }),
              "keyboard_space\nkeyboard_backspace\nkeyboard_equal\n");
    // The words were learned, yet the flag, the scope and the plane's direction are still those of
    // the start.
    EXPECT_EQ(gs.space_flag, 1);
    EXPECT_EQ(gs.clipping_scope, 1);
    qov_clip_plane p;
    clipping_plane_record(0, &p);
    // The direction is worked out from the order of three corners, so turning the plane round
    // shows as a change of sign in x.
    EXPECT_GT(pl_ptptpt(p.corners[0], p.corners[1], p.corners[2]).normal.x, 0.0);

    // From here on the keys act: space switches the flag between 1 and 2, equal takes the scope
    // from 1 to 0, and backspace turns the normal from +x to -x.
    gs.pointer_mode = 2;
    qov_update_state(KEYBOARD_SPACE);
    EXPECT_EQ(gs.space_flag, 2);
    qov_update_state(KEYBOARD_SPACE);
    EXPECT_EQ(gs.space_flag, 1);
    qov_update_state(KEYBOARD_EQUAL);
    EXPECT_EQ(gs.clipping_scope, 0);
    qov_update_state(KEYBOARD_BACKSPACE);
    clipping_plane_record(0, &p);
    EXPECT_LT(pl_ptptpt(p.corners[0], p.corners[1], p.corners[2]).normal.x, 0.0);

    // MOVE_NORMAL moves the current plane by the distance in world units:
    // d times the square root of the two world scales, along its (now -x) normal.
    gs.world_scale_x = 4.0;
    gs.world_scale_y = 1.0;
    // Marks the scales as current, so that the command uses the numbers set here instead of
    // working them out from the view.
    gs.world_scale_valid = 1;
    EXPECT_EQ(learned([] { qov_update_state(MOVE_NORMAL, 1.5); }), "move_normal 1.5000\n");
    qov_point centre;
    clipping_plane_points(0, 1.0, tf_identity(), &centre, nullptr);
    // The root of 4 times 1 is 2, so a distance of 1.5 becomes 3 world units; along -x that takes
    // the centre from 6 to 3.
    EXPECT_NEAR(centre.x, 6.0 - 3.0, 1e-12);
    // A view of no size has no world scales: nothing moves.
    gs.world_scale_x = gs.world_scale_y = 0.0;
    // Without this mark the zeros could be replaced by computed scales, and the case of an empty
    // view would not be reached.
    gs.world_scale_valid = 1;
    qov_update_state(MOVE_NORMAL, 1.5);
    clipping_plane_points(0, 1.0, tf_identity(), &centre, nullptr);
    EXPECT_NEAR(centre.x, 3.0, 1e-12);
    close_clipping_planes();
}

// The first row meets every condition; each of the others breaks just one: spin disabled, another
// pointer mode, the logo view, or a drag of zero. The line is learned in all of them, but the
// button and the drag are stored only when the spin starts.
TEST_F(ViewCmds, SpinStartsOnlyWhenEnabledInSceneModeWithADrag)
{
    gs.display_mode = 1;
    struct Case {
        int enabled, pointer_mode, display_mode;
        double dx, dy;
        int spins;
    } cases[] = {
        {1, 1, 1, 0.2, -0.1, 1}, {0, 1, 1, 0.2, -0.1, 0}, {1, 2, 1, 0.2, -0.1, 0},
        {1, 1, 2, 0.2, -0.1, 0}, {1, 1, 1, 0.0, 0.0, 0},
    };
    for (const Case &c : cases) {
        // Must come before the three settings below, which it would otherwise reset.
        SetUp();
        gs.spin_enabled = c.enabled;
        gs.pointer_mode = c.pointer_mode;
        gs.display_mode = c.display_mode;
        EXPECT_EQ(learned([&] { qov_update_state(ACTIVATE_SPIN, 3, c.dx, c.dy); }),
                  "activate_spin 3 " + std::string(c.dx == 0.0 ? "0.00 0.00" : "0.20 -0.10") + "\n");
        EXPECT_EQ(gs.spin_on, c.spins);
        EXPECT_EQ(gs.spin_button, c.spins ? 3 : 0);
        EXPECT_EQ(gs.spin_dx, c.spins ? c.dx : 0.0);
        if (c.spins) {
            EXPECT_EQ(posted().animation_mode, 1);
        }
    }
    // A button press stops the spin.
    qov_update_state(BUTTON_ACTIVE, 1);
    EXPECT_EQ(gs.spin_on, 0);
    qov_view().post_animation_mode(0);
}

TEST_F(ViewCmds, MovieTypeRestartsARunningMovie)
{
    // The capture lasts for the whole test and its text builds up, so each check for an empty log
    // also covers the commands before it.
    message_capture log;
    qov_update_state(MOVIE_TYPE, 1);  // no movie: the type is stored only
    EXPECT_EQ(gs.movie_type, 1);
    EXPECT_EQ(log.text(), "");
    // Set by hand, so MOVIE_TYPE sees a running movie without one having been started.
    gs.movie_on = 1;
    qov_update_state(MOVIE_TYPE, 1);  // the same type: nothing restarts
    EXPECT_EQ(log.text(), "");
    // Only a different type during a running movie causes a restart, and the messages of that
    // restart are the evidence for it.
    qov_update_state(MOVIE_TYPE, 2);
    EXPECT_EQ(gs.movie_type, 2);
    // The restart goes through the dispatcher as ACTIVATE_MOVIE 1.
    if (qov_state_unbuilt(ACTIVATE_MOVIE))
        EXPECT_EQ(log.text(), "*Warning* ACTIVATE_MOVIE: not available yet.\n");
    else
        EXPECT_NE(log.text(), "");
}

// A code that is not built is answered with a "not available yet" warning instead of being carried
// out. This list catches a command that has lost its handler.
TEST(ViewCmdsBuilt, TheViewCommandsAreBuilt)
{
    for (int code : {NO_LOGO, ZOOM_FACTOR, SET_HOME_VIEW, LOCK_HOME_VIEW, PROJECTION_TYPE, ORTHO_WIDTH, Z_NEAR_FAR,
                     ENABLE_PARALLAX, PIXEL_PARALLAX, KEYBOARD_S, TOGGLE_FOG, DISPLAY_BACKGROUND, KEYBOARD_B,
                     DISPLAY_AXES, DISPLAY_SCORE, BACKGROUND_COLOUR, FOREGROUND_COLOUR, FONT_NAME, FONT_WEIGHT,
                     FONT_SIZE, SOLID_RESOLUTION, LIGHT_POSITION, LIGHT_COLOUR, LIGHT_EXPONENT, LIGHT_SPECULAR,
                     VIEW_RESIZED, SET_VIEW_SIZE, RESIZE_WINDOW, FULL_SCREEN, KEYBOARD_F, SET_ROTATION, MOTION_FILL,
                     BUTTON_ACTIVE, WINDOWS_MOUSE, MOLECULAR_AXIS, KEYBOARD_SPACE, KEYBOARD_BACKSPACE,
                     KEYBOARD_EQUAL, KEYBOARD_P, MOVE_NORMAL, MOVIE_TYPE, MOVIE_CYCLE, MOVIE_RATE, ACTIVATE_SPIN,
                     SPIN_ANGLE, ENABLE_SPIN})
        EXPECT_FALSE(qov_state_unbuilt(code)) << qov_state_name(code);
}

// Every keyword of these commands, read from a macro file by the real program:
// each reaches its handler with its own words, and the bad ones are refused.
TEST(ViewCmdsRun, MacroKeywordsReachTheirHandlers)
{
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/cache").c_str(), 0755);  // the cache the run is pointed at
    // no_logo comes first because zoom_factor does nothing in the logo view. The faulty lines
    // stand near the end, and memory_status comes last so that its heading marks where the checked
    // output stops.
    write_text(dir + "/view.mac",
               "no_logo\nzoom_factor 2\nset_home_view\nlock_home_view 1\nprojection_type 1\northo_width 12\n"
               "z_near_far 4 30\nenable_parallax 1\npixel_parallax 5\nkeyboard_s\ntoggle_fog\n"
               "display_background 1\ndisplay_axes 1\ndisplay_score 0\nbackground_colour 2\nforeground_colour 3\n"
               "font_name helvetica\nfont_weight bold\nfont_size 140\nsolid_resolution 2\nlight_position 0 1 1\n"
               "light_colour 1 1 1\nlight_exponent 40\nlight_specular 0.3\nresize_window 800 600\nfull_screen 0\n"
               "keyboard_f\nset_rotation 10 20 30\nmotion_fill 0\nbutton_active 0\nwindows_mouse 0\n"
               "molecular_axis 1\nkeyboard_space\nkeyboard_backspace\nkeyboard_equal\nmove_normal 0.5\n"
               "movie_type 1\nmovie_cycle 1\nmovie_rate 20\nenable_spin 1\nactivate_spin 1 0.1 0.1\nspin_angle 5\n"
               "ortho_width -1\nfont_size 12345678901234567890\nzoom_factor inf\nmemory_status\n");
    // The empty startup file and the separate cache keep the user's own settings out of the
    // output, which is compared as a whole below.
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "view.mac"},
                               {"QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache", "QOV_LOG=qov.log"}, dir);
    EXPECT_EQ(r.status, 2) << r.out;  // "inf" is not a number: the one error of the run
    // Drops everything up to and including the marker, which is five characters long with its line
    // break.
    std::string body = r.out.substr(r.out.find(">> .\n") + 5);
    EXPECT_EQ(body.find("not available"), std::string::npos) << body;
    EXPECT_EQ(body.find("not recognised"), std::string::npos) << body;
    // The memory figures are not fixed, so the tail from their heading on is taken from the output
    // itself and compared with itself; everything before it must match exactly. Any extra message
    // from a keyword therefore fails the test. The infinite zoom is reported as an error here,
    // since the word is refused as text, whereas the same value sent straight to the dispatcher
    // gives a warning.
    EXPECT_EQ(body,
              "Mouse moves molecular skeleton.\n"
              "*Warning* ORTHO_WIDTH: the width must be positive (-1 given) - command ignored.\n"
              "*Warning* FONT_SIZE: text longer than 19 characters refused: 12345678901234567890\n"
              "*Error* ZOOM_FACTOR: inf is not a number - command ignored.\n" +
                  body.substr(body.find("\nCurrent memory allocation:")))
        << body;
}
