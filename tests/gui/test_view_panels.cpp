// The lighting, projection, animation and orientation panels on a private X server, used as a user
// would: each panel opened from the main window's menu by xdotool, its sliders dragged by the knob,
// its buttons and toggles clicked, its choices picked from their pop-up menus and its inputs typed
// into (xdotool, run beside the event loop).  What a control sent is read back from the learned
// macro and compared with the learned-line formats of the commands; the learned lines are then
// replayed as a macro in a fresh interface and the records they set compared with the first run's.
#include <gtest/gtest.h>

#include "tests/gui/test_view_panels_driver.h"

// ---- Lighting -------------------------------------------------------------------------------------

// The panel is at least as large as it was laid out (it grows where its texts need room).
static bool size_at_least(const std::string &out, int w, int h)
{
  // The search result is tested before the scan, because adding npos to the text pointer would
  // point outside it. Both numbers must be read as well, so a child that stopped before printing
  // its size gives false rather than a comparison with zeros.
  const size_t at = out.find("size ");
  int pw = 0, ph = 0;
  return at != std::string::npos && std::sscanf(out.c_str() + at, "size %dx%d|", &pw, &ph) == 2 &&
         pw >= w && ph >= h;
}

// The child prints named sections such as lines{...} and the parent picks them out with part(), so
// the widgets are touched only in the child and all comparisons are made on text. Any new section
// needs a name of its own, since the sections are found by name.
TEST(ViewPanels, LightingSlidersLearnTheirLinesAndDefaultsRestoreTheLight)
{
  // A return inside the block ends the child early. The sections after it are then absent from
  // r.out and the expectations below fail, which is why they print r.out along with the mismatch.
  RUN_GUI_CHILD({
    if (!open_panel("Graphics", "Lighting", "Lighting Control")) return 4;
    std::printf("size %dx%d|", panel->w(), panel->h());
    // Each slider dragged to a place of its own: the line its command learns, with the values
    // the sliders then show.
    const char *labels[8] = {"X Position", "Y Position", "Z Position", "Red",
                             "Green",      "Blue",       "Specular",   "Exponent"};
    const double places[8] = {0.2, 0.9, 0.3, 0.5, 0.1, 0.7, 0.9, 0.25};
    std::string got, expected;
    for (int i = 0; i < 8; i++) {
      // The place is a fraction of the slider's range, 0 at the minimum and 1 at the maximum. The
      // values differ from each other so that two sliders wired to the wrong command would show up
      // in the lines.
      slide(slider(labels[i]), places[i]);
      // learned() gives the lines since the previous call, so it is called after every slide. The
      // later string comparison then demands exactly one line for each of the eight drags.
      got += joined(learned());
      // The expected numbers are read back from the sliders after the drag, since a knob dragged
      // by whole pixels need not land exactly on the fraction asked for.
      auto v = [](const char *label) { return slider(label)->value(); };
      // Position and colour commands carry all three components even when one slider moved. The
      // line for "Y Position" therefore holds the X left by the drag before it and a Z that has
      // not moved yet.
      if (i < 3)
        expected += line("light_position %.2f %.2f %.2f\n", v("X Position"), v("Y Position"),
                         v("Z Position"));
      else if (i < 6)
        expected += line("light_colour %.2f %.2f %.2f\n", v("Red"), v("Green"), v("Blue"));
      else if (i == 6)
        expected += line("light_specular %.2f\n", v("Specular"));
      else
        expected += line("light_exponent %.2f\n", v("Exponent"));
    }
    std::printf("lines{%s}expected{%s}fields{%s}", got.c_str(), expected.c_str(), fields().c_str());
    click(button("Defaults"));
    std::printf("defaults{%s}shown{", joined(learned()).c_str());
    for (const char *label : labels) std::printf("%g ", slider(label)->value());
    std::printf("}after{%s}", fields().c_str());
    click(button("Dismiss"));
    std::printf("dismissed %d|", panel->visible());
  });
  EXPECT_TRUE(size_at_least(r.out, 198, 322)) << r.out;
  EXPECT_EQ(part(r.out, "lines"), part(r.out, "expected")) << r.out;
  // Defaults sends four lines, one for each command and not one for each slider, in this fixed
  // order. The comparison is exact, so a changed order or an additional line fails here.
  EXPECT_EQ(part(r.out, "defaults"),
            "light_position 0.00 0.00 1.00\nlight_colour 0.95 0.95 0.95\nlight_specular 0.20\n"
            "light_exponent 60.00\n");
  // Each value is printed with %g and a blank after it, so 0.20 appears as 0.2 and the text ends
  // in a blank.
  EXPECT_EQ(part(r.out, "shown"), "0 0 1 0.95 0.95 0.95 0.2 60 ");
  // The record uses three decimals and bars, unlike the learned lines with two decimals. It is
  // searched for and not compared whole, because fields() may hold other settings around it.
  EXPECT_NE(part(r.out, "after").find("light 0.000 0.000 1.000|0.950 0.950 0.950|0.200|60.000"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("dismissed 0|"), std::string::npos) << r.out;
  // The fields section was printed before Defaults was clicked, so it holds the state that the
  // eight learned lines alone should lead to. Printing it later would compare the replay with the
  // restored light.
  EXPECT_EQ(replayed(part(r.out, "lines"), false), part(r.out, "fields"));
}

// ---- Projection -----------------------------------------------------------------------------------

namespace {

// A scene set-up as the state layer makes one: the view volume's width and planes set, then posted
// to the interface (the panel shows the settings in force, within the ranges the post offers).
void set_up_view(int width, double near_plane, double far_plane)
{
  // Both the state and the interface are given the numbers, and the call works before a panel
  // exists as well as after. The order matters to the slider ranges: a panel built later takes
  // them from these values, while one already open has its ranges reset by the post.
  gs.view_width = (float)width;
  gs.z_near = (float)near_plane;
  gs.z_far = (float)far_plane;
  gui_set_viewport(width, near_plane, far_plane);
}

}  // namespace

// With a width of 10 and planes at 5 and 20 set before the panel is built, Width runs from 5 to 40
// and both planes from 2.5 to 80. Near at 0.1 lands near 10 and far at 0.4 near 33, so neither
// drag pushes the other plane. That is why the first z_near_far line can expect a far plane of
// exactly 20.
TEST(ViewPanels, ProjectionControlsLearnTheirLinesAndDefaultsSequence)
{
  RUN_GUI_CHILD({
    set_up_view(10, 5.0, 20.0);
    if (!open_panel("Graphics", "Projection", "Projection Control")) return 4;
    std::printf("size %dx%d|", panel->w(), panel->h());
    std::string got, expected;
    const char *toggles[3][2] = {{"Perspective Projection", "projection_type 1\n"},
                                 {"Perspective Background", "display_background 1\n"},
                                 {"Stereo Parallax", "enable_parallax 1\n"}};
    for (auto &t : toggles) {
      // The three toggles start off, so a single click on each must learn the value 1. The table
      // pairs every label with the full line, newline included, as joined() ends each line with
      // one.
      click(button(t[0]));
      got += joined(learned());
      expected += t[1];
    }
    slide(slider("Parallax"), 0.2);
    got += joined(learned());
    expected += line("pixel_parallax %.2f\n", slider("Parallax")->value());
    slide(slider("Width"), 0.6);
    got += joined(learned());
    expected += line("ortho_width %.4f\n", slider("Width")->value());
    slide(slider("Near Plane"), 0.1);
    got += joined(learned());
    expected += line("z_near_far %.4f %.4f\n", slider("Near Plane")->value(), 20.0);
    slide(slider("Far Plane"), 0.4);
    got += joined(learned());
    expected += line("z_near_far %.4f %.4f\n", slider("Near Plane")->value(),
                     slider("Far Plane")->value());
    std::printf("lines{%s}expected{%s}fields{%s}", got.c_str(), expected.c_str(), fields().c_str());
    click(button("Defaults"));
    std::printf("defaults{%s}shown{%d%d%d %g %g %g %g}", joined(learned()).c_str(),
                button("Perspective Projection")->value(), button("Perspective Background")->value(),
                button("Stereo Parallax")->value(), slider("Parallax")->value(),
                slider("Near Plane")->value(), slider("Far Plane")->value(), slider("Width")->value());
    click(button("Dismiss"));
    std::printf("dismissed %d|", panel->visible());
  });
  EXPECT_TRUE(size_at_least(r.out, 210, 245)) << r.out;
  EXPECT_EQ(part(r.out, "lines"), part(r.out, "expected")) << r.out;
  // The toggles are reset first, then the parallax, the width and the planes. The width and planes
  // are those given to set_up_view at the start, not constants of the panel, so changing that call
  // means changing this text.
  EXPECT_EQ(part(r.out, "defaults"),
            "enable_parallax 0\nprojection_type 0\ndisplay_background 0\npixel_parallax 7.00\n"
            "ortho_width 10.0000\nz_near_far 5.0000 20.0000\n");
  // In order: the three toggles as digits without blanks, the parallax, the near plane, the far
  // plane and the width.
  EXPECT_EQ(part(r.out, "shown"), "000 7 5 20 10");
  EXPECT_NE(r.out.find("dismissed 0|"), std::string::npos) << r.out;
  EXPECT_EQ(replayed(part(r.out, "lines"), false), part(r.out, "fields"));
}

// A plane dragged into the other pushes it to 10 units beyond the new position: near at 20 sends
// far to 30, far at 10 sends near to 0, and far at 19 sends near to 9. The two directions differ
// at equality: near reaching far pushes it, while far may come down to the same value as near.
TEST(ViewPanels, NearAndFarPlanesNeverCross)
{
  // The view is set up after the panel is opened here, so each plane gets a range around its own
  // value. Built beforehand, the planes would share one range from 2.5 to 80 and the ends of the
  // sliders would no longer give 20 and 10.
  RUN_GUI_CHILD({
    if (!open_panel("Graphics", "Projection", "Projection Control")) return 4;
    set_up_view(10, 5.0, 20.0);  // near 2.5 to 20, far 10 to 80
    Fl_Valuator *near_plane = slider("Near Plane"), *far_plane = slider("Far Plane");
    slide(near_plane, 1.0);  // near 20 reaches far 20: far goes to 30
    std::printf("a{%s %g}", joined(learned()).c_str(), far_plane->value());
    slide(far_plane, 0.0);  // far 10 below near 20: near goes to 0
    std::printf("b{%s %g}", joined(learned()).c_str(), near_plane->value());
    slide(near_plane, 1.0);
    learned();
    // Far stepped down from 30 with the arrow keys: equal to near is accepted, below it is not.
    click(far_plane);
    learned();
    keys(std::vector<std::string>(10, "Left"));
    const std::vector<std::string> steps = learned();
    std::printf("c{%s}", steps.empty() ? "" : steps.back().c_str());
    keys({"Left"});
    std::printf("d{%s %g}", joined(learned()).c_str(), near_plane->value());
  });
  // The line comes through joined() and so ends in a newline; the blank and the number after it
  // are the value shown by the slider that was pushed, which proves that the panel follows the
  // line it sent.
  EXPECT_EQ(part(r.out, "a"), "z_near_far 20.0000 30.0000\n 30") << r.out;
  EXPECT_EQ(part(r.out, "b"), "z_near_far 0.0000 10.0000\n 0") << r.out;
  // Ten presses of Left take far from 30 to 20 in steps of 1. Only the last line is printed,
  // without joined(), so there is no newline. Near still reads 20, so equality pushed nothing.
  EXPECT_EQ(part(r.out, "c"), "z_near_far 20.0000 20.0000") << r.out;
  // The eleventh press gives 19, one below near, and near is moved to 19 - 10 = 9.
  EXPECT_EQ(part(r.out, "d"), "z_near_far 9.0000 19.0000\n 9") << r.out;
}

// Two rules for the ranges are checked: a panel built after the viewport was posted gives both
// planes a common range, while a post to an existing panel gives each slider a range from half its
// value to four times its value.
TEST(ViewPanels, ViewportGivesTheSlidersTheirValuesAndRanges)
{
  RUN_GUI_CHILD({
    set_up_view(12, 4.5, 30.0);  // before the panel exists: the ranges come from the values
    gui_create_projection();
    panel = window_titled("Projection Control");
    auto show = [](const char *tag) {
      // The tag opens a section of its own, so the same three sliders can be reported twice and
      // told apart by part(). Each entry reads minimum..maximum=value with a blank after it.
      std::printf("%s{", tag);
      for (const char *label : {"Width", "Near Plane", "Far Plane"})
        std::printf("%g..%g=%g ", slider(label)->minimum(), slider(label)->maximum(),
                    slider(label)->value());
      std::printf("}");
    };
    show("built");
    set_up_view(40, 8.0, 100.0);  // after: each slider around its own value
    show("set");
    click(button("Defaults"));
    std::printf("defaults{%s}", joined(learned()).c_str());
  });
  // Width 12 gives 12 / 2 = 6 to 12 * 4 = 48. The planes share half the near plane, 4.5 / 2 =
  // 2.25, to four times the far plane, 30 * 4 = 120.
  EXPECT_EQ(part(r.out, "built"), "6..48=12 2.25..120=4.5 2.25..120=30 ") << r.out;
  // Now every slider stands alone: 40 gives 20 to 160, 8 gives 4 to 32 and 100 gives 50 to 400.
  EXPECT_EQ(part(r.out, "set"), "20..160=40 4..32=8 50..400=100 ") << r.out;
  // Defaults returns to the viewport posted last, not to the one the panel was built with. Only
  // the end of the sequence is looked for, as the toggle and parallax lines come before it.
  EXPECT_NE(part(r.out, "defaults").find("ortho_width 40.0000\nz_near_far 8.0000 100.0000\n"),
            std::string::npos)
      << r.out;
}

// A key in the view and a button in the panel change the same setting, so each must show what the
// other did. The pointer is moved back over the view before each group of keys, since opening the
// panel or clicking in it leaves the pointer elsewhere.
TEST(ViewPanels, KeysReachTheProjectionToggles)
{
  RUN_GUI_CHILD({
    // P in the view before the panel exists, then B and S once it is open.
    int x, y;
    screen_point(ogl_win, 300, 300, &x, &y);
    xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "key", "p"});
    std::printf("gs %d|", gs.projection);
    if (!open_panel("Graphics", "Projection", "Projection Control")) return 4;
    std::printf("opened %d%d%d|", button("Perspective Projection")->value(),
                button("Perspective Background")->value(), button("Stereo Parallax")->value());
    xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "key", "b",
         "key", "s", "key", "p"});
    std::printf("keys %d%d%d|", button("Perspective Projection")->value(),
                button("Perspective Background")->value(), button("Stereo Parallax")->value());
    // The panel's toggle and the key agree on the state: the toggle off, P turns it on again.
    click(button("Perspective Background"));
    std::printf("clicked %d %d|", button("Perspective Background")->value(), gs.room);
    xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "key", "b"});
    std::printf("again %d %d|", button("Perspective Background")->value(), gs.room);
  });
  // P pressed before the panel existed shows as 100 when it opens. B and S then turn their toggles
  // on and the second P turns projection off, giving 011. A click clears the background in both
  // the button and gs.room, and B sets both again.
  EXPECT_NE(r.out.find("gs 1|opened 100|keys 011|clicked 0 0|again 1 1|"), std::string::npos)
      << r.out;
}

// Each slider is dragged with the button kept down, and the lines are counted once before the
// release and once after it. The first round runs with solid motion off, the second with it on.
TEST(ViewPanels, LightAndProjectionSlidersActOnReleaseUnlessSolidMotionIsOn)
{
  RUN_GUI_CHILD({
    for (int motion = 0; motion < 2; motion++) {
      // The click comes only in the second round, because the button is a toggle and another click
      // would turn the mode off again.
      if (motion) click(gui_tool_button("SolidMotion"));
      // Drops whatever was learned so far, the line of the tool button included, so that the
      // counts below belong to the drag alone.
      learned();
      for (const char *p : {"Lighting", "Projection"}) {
        // open_panel also sets panel, the window in which slider() and button() search, so it has
        // to come before the lookup of the slider.
        if (!open_panel("Graphics", p, strcmp(p, "Lighting") == 0 ? "Lighting Control"
                                                                  : "Projection Control"))
          return 4;
        Fl_Valuator *s = slider(strcmp(p, "Lighting") == 0 ? "Red" : "Width");
        // The last argument false leaves the mouse button down, and the mouseup below must follow
        // before anything else is clicked. The second round goes to 0.2 since the first left the
        // knob at 0.8; the same place again would not move it.
        slide(s, motion ? 0.2 : 0.8, false);
        // Reading the lines also empties the list, so the second count holds only what the release
        // itself sent.
        const size_t held = learned().size();
        xdo({"mouseup", "1"});
        const size_t released = learned().size();
        std::printf("%s %d: %zu %zu|", p, motion, held, released);
      }
    }
  });
  // The figures are the counts before and after the release: nothing while the button is held,
  // then exactly one line.
  EXPECT_NE(r.out.find("Lighting 0: 0 1|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Projection 0: 0 1|"), std::string::npos) << r.out;
  // Dragged with the button held: lines while moving, none or one more at the release.
  size_t p = r.out.find("Lighting 1: ");
  // Checked with ASSERT because the offset is used next. The 12 is the length of "Lighting 1: ",
  // and atoi stops at the blank after the first count, so the number read is the one taken while
  // the button was held.
  ASSERT_NE(p, std::string::npos) << r.out;
  EXPECT_GE(atoi(r.out.c_str() + p + 12), 1) << r.out;
  p = r.out.find("Projection 1: ");
  ASSERT_NE(p, std::string::npos) << r.out;
  // The 14 is the length of "Projection 1: ". The number of lines sent during a drag depends on
  // how many moves the slider sees, so only a minimum of one is asked for.
  EXPECT_GE(atoi(r.out.c_str() + p + 14), 1) << r.out;
}

// ---- Animation ------------------------------------------------------------------------------------

TEST(ViewPanels, AnimationControlsLearnTheirLinesAndOnlyDismissWorksDuringAJob)
{
  // Frame Rate and Spin Angle may send many lines in one drag. The held count covers the first,
  // whose final line is built from the slider and put into both strings; for the second only the
  // last line is kept. The replay thus gets one line for each setting. Later the panel is raised
  // again after two others are created, because xdotool clicks whatever window is on top.
  RUN_GUI_CHILD({
    if (!open_panel("Graphics", "Animation", "Animation Control")) return 4;
    std::printf("size %dx%d|", panel->w(), panel->h());
    std::string got;
    choose(choice("Movie Type"), 2);
    choose(choice("Cycle Movie"), 1);
    got += joined(learned());
    slide(slider("Frame Rate"), 0.5, false);  // lines while dragged
    std::printf("held %zu|", learned().size());
    xdo({"mouseup", "1"});
    learned();
    std::string rate = line("movie_rate %.2f\n", slider("Frame Rate")->value());
    click(button("Enable Spinning"));
    got += rate + joined(learned());
    slide(slider("Spin Angle"), 0.3);
    std::vector<std::string> spin = learned();
    got += spin.empty() ? "" : spin.back() + "\n";
    std::string expected = "movie_type 2\nmovie_cycle 1\n" + rate + "enable_spin 1\n" +
                           line("spin_angle %.2f\n", slider("Spin Angle")->value());
    click(button("Start Movie"));
    click(button("Stop"));
    got += joined(learned());
    expected += "activate_movie 1\nactivate_movie 0\n";
    std::printf("lines{%s}expected{%s}fields{%s}", got.c_str(), expected.c_str(), fields().c_str());

    // A job: everything but "Dismiss" greyed here; the lighting and projection panels stay usable.
    gui_create_lighting();
    gui_create_projection();
    gui_create_movie();  // on top again
    pump();
    post_block_mode(1);
    int active = 0, controls = 0;
    for (const char *label : {"Movie Type", "Cycle Movie", "Frame Rate", "Enable Spinning",
                              "Spin Angle", "Start Movie", "Stop"}) {
      // Counting the controls as well as the active ones gives 0/7 in the output, so a label added
      // to the list changes the expected text too. active_r() also takes the parents into account,
      // so greying a whole group counts.
      controls++;
      active += find(panel, label)->active_r();
    }
    std::printf("blocked %d/%d dismiss %d light %d width %d|", active, controls,
                button("Dismiss")->active_r(),
                find(window_titled("Lighting Control"), "Red")->active_r(),
                find(window_titled("Projection Control"), "Width")->active_r());
    click(button("Start Movie"));
    std::printf("start{%s}", joined(learned()).c_str());
    click(button("Dismiss"));
    std::printf("dismissed %d|", panel->visible());
    post_block_mode(0);
  });
  EXPECT_TRUE(size_at_least(r.out, 220, 222)) << r.out;
  EXPECT_EQ(part(r.out, "lines"), part(r.out, "expected")) << r.out;
  // The count of lines sent during the Frame Rate drag is read from behind "held ", five
  // characters long. This slider sends lines while it moves without the solid motion button having
  // been clicked.
  size_t held = r.out.find("held ");
  ASSERT_NE(held, std::string::npos);
  EXPECT_GE(atoi(r.out.c_str() + held + 5), 1) << r.out;
  // Dismiss stays active, and so do Red and Width in the other two panels: a job greys the
  // animation controls without touching light and projection.
  EXPECT_NE(r.out.find("blocked 0/7 dismiss 1 light 1 width 1|"), std::string::npos) << r.out;
  // Start Movie was clicked while greyed, so nothing may have been learned.
  EXPECT_EQ(part(r.out, "start"), "");
  EXPECT_NE(r.out.find("dismissed 0|"), std::string::npos) << r.out;
  EXPECT_EQ(replayed(part(r.out, "lines"), false), part(r.out, "fields"));
}

// ---- Orientation ----------------------------------------------------------------------------------

TEST(OrientationPanel, ControlsLearnTheirLinesAndReplay)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  // Some actions may learn more than one line. The comparison takes the first line of each action,
  // or the last one for the Alpha drag, while "all" collects every line for the replay. For Scene
  // Centre, Move and Normalise the number sent is the item's index less one, so item 2 sends 1;
  // Docking Motion sends the index itself. The expected Beta and Gamma come from the kept
  // rotation, as the sliders show whole degrees only.
  RUN_GUI_CHILD({
    open_molecules();
    if (!open_panel("Controls", "Orientation", "Orientation Control")) return 4;
    std::printf("size %dx%d|", panel->w(), panel->h());
    std::string got, expected, all;
    auto take = [&](const std::string &line) {
      // Taken once into a variable, because a second call to learned() would find the list already
      // emptied.
      const std::vector<std::string> lines = learned();
      all += joined(lines);
      // An action that learned nothing leaves "(none)" in its place, so the comparison shows which
      // control was silent and the lines after it stay aligned.
      got += (lines.empty() ? std::string("(none)") : lines.front()) + "\n";
      expected += line;
    };
    click(button("Fit Ligand"));
    take("fit_ligand\n");
    click(button("UnNormalise"));
    take("reset_normalisation 0\n");
    click(button("Auto Positioning"));
    take("auto_positioning 0\n");
    click(button("Snap Origin To Bond"));
    take("snap_origins 0\n");
    click(input("Receptor Origin Atom"));
    xdo({"type", "--delay", "30", "ile3-cd1"});
    keys({"Return"});
    take("receptor_origin ILE3-CD1\n");
    click(input("Ligand Origin Atom"));
    xdo({"type", "--delay", "30", "Lys6-nz"});
    keys({"Return"});
    take("ligand_origin LYS6-NZ\n");
    std::printf("typed [%s]|", input("Ligand Origin Atom")->value());
    choose(choice("Scene Centre"), 2);
    take("centre_molecule 1\n");
    choose(choice("Docking Motion"), 0);
    take("docking_motion 0\n");
    choose(choice("Move"), 2);
    take("moving_thing 1\n");
    choose(choice("Normalise"), 1);
    take("normalise_molecule 0\n");
    slide(slider("Alpha"), 0.25);
    const std::vector<std::string> alpha = learned();
    all += joined(alpha);
    got += alpha.empty() ? "(none)\n" : alpha.back() + "\n";
    double a, b, g;
    get_molecule_rotation(&a, &b, &g);
    expected += line("set_rotation %.6f ", slider("Alpha")->value()) +
                line("%.6f %.6f\n", gui_kept()->rotation[1], gui_kept()->rotation[2]);
    std::printf("lines{%s}expected{%s}all{%s}", got.c_str(), expected.c_str(), all.c_str());
    std::printf("fields{%s}", fields().c_str());
    click(button("Commit"));
    std::printf("commit{%s}", joined(learned()).c_str());
    click(button("Dismiss"));
    std::printf("dismissed %d|", panel->visible());
  });
  EXPECT_TRUE(size_at_least(r.out, 264, 408)) << r.out;
  EXPECT_EQ(part(r.out, "lines"), part(r.out, "expected")) << r.out;
  // The line carried LYS6-NZ, but the input still shows the text as it was typed: the upper-casing
  // applies to what is sent, not to the field.
  EXPECT_NE(r.out.find("typed [Lys6-nz]|"), std::string::npos) << r.out;
  // Searched for and not compared whole, so the commit may learn further lines beside its own.
  EXPECT_NE(part(r.out, "commit").find("commit_edits\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dismissed 0|"), std::string::npos) << r.out;
  // The replay needs "all" and not the shortened "lines", since a line left out could change a
  // record. The flag is true here, where the session had opened molecules, and false for the
  // panels that worked without any.
  EXPECT_EQ(replayed(part(r.out, "all"), true), part(r.out, "fields")) << part(r.out, "all");
}

// A text is sent only if it is not empty and holds nothing but printable ASCII. The tilde, code
// 126, passes; 127, a tab and a byte above 127 make the whole text be refused. In every case the
// field keeps what it held.
TEST(OrientationPanel, OriginTextsAreUpperCasedAndOddOnesNotSent)
{
  RUN_GUI_CHILD({
    gui_create_orientation();
    panel = window_titled("Orientation Control");
    pump();
    Fl_Input *in = input("Receptor Origin Atom");
    struct {
      const char *text;
      // The complete learned text expected for this input, newline included; an empty string means
      // that nothing may be learned.
      const char *sent;
    } cases[] = {
        {"a12-ca", "receptor_origin A12-CA\n"},
        {"x_9.(z)~", "receptor_origin X_9.(Z)~\n"},
        {"", ""},
        {"ca\t12", ""},
        {"c\xe9", ""},
        {"gly\x7f", ""},
    };
    for (auto &c : cases) {
      // The text is placed in the input directly, as a tab or a control byte could not be typed
      // like an ordinary letter.
      in->value(c.text);
      // Setting the value clears the input's changed flag, so it is set again here to make the
      // text count as an edit when Enter arrives.
      in->set_changed();
      in->take_focus();
      click(in);
      keys({"End", "Return"});
      // Kept in a variable since reading the list empties it, and the text is needed both for the
      // comparison and for the message.
      const std::string sent = joined(learned());
      // A mismatch prints the text that was sent, in brackets. That string is a temporary, but it
      // lives until the printf call has finished, so its c_str() stays valid there.
      std::printf("%s|%s|", sent == c.sent ? "ok" : ("[" + sent + "]").c_str(),
                  strcmp(in->value(), c.text) == 0 ? "kept" : "changed");
    }
    std::printf("tip %s|", in->tooltip());
  });
  // One "ok|kept|" pair for each of the six cases; a case added to the table needs another pair
  // here.
  EXPECT_NE(r.out.find("ok|kept|ok|kept|ok|kept|ok|kept|ok|kept|ok|kept|"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("tip Enter residue-atom ID|"), std::string::npos) << r.out;
}

// Values posted before the panel exists must be there when it opens, and values posted afterwards
// must show at once. The sliders show the angles cut to whole degrees, while the exact angles are
// kept beside them for the next command.
TEST(OrientationPanel, PostedMovingThingCentreAndAnglesShow)
{
  RUN_GUI_CHILD({
    // Before the panel exists: the core makes the receptor the moving thing.
    post_moving_molecule(0);
    post_molecule_rotation(359.7, 12.2, 0.5);
    if (!open_panel("Controls", "Orientation", "Orientation Control")) return 4;
    std::printf("move %s|angles %g %g %g|", choice("Move")->text(), slider("Alpha")->value(),
                slider("Beta")->value(), slider("Gamma")->value());
    post_molecule_rotation(10.9, 179.99, 0.0);
    std::printf("posted %g %g %g|", slider("Alpha")->value(), slider("Beta")->value(),
                slider("Gamma")->value());
    post_molecule_rotation(359.7, 12.2, 0.5);
    // Moving one slider keeps the other two angles as posted.
    learned();
    slide(slider("Beta"), 0.5);
    std::vector<std::string> beta = learned();
    std::printf("beta{%s}value %g|", beta.empty() ? "" : beta.back().c_str(), slider("Beta")->value());
    // The pointer mode that sets a user centre: "Scene Centre" shows "User"; the scene back.
    qov_update_state(POINTER_MODE, 6);
    std::printf("centre %s|", choice("Scene Centre")->text());
    post_moving_molecule(-1);
    std::printf("move %s|", choice("Move")->text());
    post_moving_molecule(3);  // the clone has no item: the choice stays
    post_centre_thing(7);
    std::printf("odd %s %s|", choice("Move")->text(), choice("Scene Centre")->text());
  });
  // The angles are cut, not rounded: 359.7 shows as 359, 0.5 as 0 and 179.99 as 179.
  EXPECT_NE(r.out.find("move Receptor|angles 359 12 0|posted 10 179 0|"), std::string::npos)
      << r.out;
  // Half of Beta's range is 180. Alpha and Gamma go out as 359.7 and 0.5, the posted values,
  // although their sliders show 359 and 0; sending the shown values would turn the molecule
  // slightly whenever another slider moved.
  EXPECT_NE(r.out.find("beta{set_rotation 359.700000 180.000000 0.500000}value 180|"),
            std::string::npos)
      << r.out;
  // Posting -1 selects "Scene". The numbers 3 and 7 have no item in their menus, so both choices
  // keep the texts they had.
  EXPECT_NE(r.out.find("centre User|move Scene|odd Scene User|"), std::string::npos) << r.out;
}

// Normalising changes the angles shown only if the chosen molecule is the moving one, here number
// 1, which is item 2 of the menu. The angles read from the state are cut with (int) before
// comparing, as the sliders show whole degrees. Randomise learns a line without angles, so the new
// rotation is fetched again to check the sliders.
TEST(OrientationPanel, NormalisingTheMovingMoleculeRefreshesTheAngles)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  RUN_GUI_CHILD({
    open_molecules();
    qov_update_state(MOVING_THING, 1);
    qov_update_state(SET_ROTATION, 100.0, 50.0, 200.0);
    if (!open_panel("Controls", "Orientation", "Orientation Control")) return 4;
    post_molecule_rotation(100.0, 50.0, 200.0);
    choose(choice("Normalise"), 1);  // the receptor: not the moving thing; the angles as posted
    const double *k = gui_kept()->rotation;
    std::printf("other %d|", slider("Alpha")->value() == (int)k[0] &&
                                 slider("Beta")->value() == (int)k[1] &&
                                 slider("Gamma")->value() == (int)k[2]);
    choose(choice("Normalise"), 2);  // the ligand: the moving thing
    double a, b, g;
    get_molecule_rotation(&a, &b, &g);
    std::printf("moving %d %d|", slider("Alpha")->value() == (int)a && slider("Beta")->value() == (int)b &&
                                     slider("Gamma")->value() == (int)g,
                slider("Alpha")->value() != 100.0 || slider("Beta")->value() != 50.0);
    learned();
    click(button("Randomise"));
    get_molecule_rotation(&a, &b, &g);
    std::printf("randomise{%s}%d|", joined(learned()).c_str(),
                slider("Alpha")->value() == (int)a && slider("Beta")->value() == (int)b &&
                    slider("Gamma")->value() == (int)g);
  });
  // After "moving", the first 1 says that the sliders match the state and the second that Alpha or
  // Beta left its old value. Without the second, a normalisation that did nothing would pass.
  EXPECT_NE(r.out.find("other 1|moving 1 1|randomise{randomise_molecule\n}1|"),
            std::string::npos)
      << r.out;
}

TEST(OrientationPanel, OnlyDismissWorksDuringAJob)
{
  // The two clicks on greyed controls are real pointer clicks and must learn nothing. Dismiss is
  // clicked while the job still runs, so the end of the job reaches a panel that is already
  // hidden.
  RUN_GUI_CHILD({
    if (!open_panel("Controls", "Orientation", "Orientation Control")) return 4;
    post_block_mode(1);
    int active = 0, controls = 0;
    for (const char *label :
         {"Fit Ligand", "UnNormalise", "Randomise", "Auto Positioning", "Snap Origin To Bond",
          "Receptor Origin Atom", "Ligand Origin Atom", "Scene Centre", "Docking Motion",
          "Normalise", "Move", "Alpha", "Beta", "Gamma", "Commit"}) {
      // The total is counted along with the active ones, so the expected 0/15 also guards the
      // length of the list.
      controls++;
      active += find(panel, label)->active_r();
    }
    click(button("Fit Ligand"));
    click(button("Snap Origin To Bond"));
    std::printf("blocked %d/%d dismiss %d learned{%s}", active, controls,
                button("Dismiss")->active_r(), joined(learned()).c_str());
    click(button("Dismiss"));
    std::printf("dismissed %d|", panel->visible());
    post_block_mode(0);
    std::printf("unblocked %d|", button("Fit Ligand")->active_r());
  });
  // The final 1 shows that the controls are enabled again although the panel was dismissed
  // meanwhile; otherwise it would come back greyed when opened next.
  EXPECT_NE(r.out.find("blocked 0/15 dismiss 1 learned{}dismissed 0|unblocked 1|"),
            std::string::npos)
      << r.out;
}
