// The harmonics panel on a private X server, used as a user would: opened from the menu, its
// toggles clicked, its sliders dragged until they read the wanted value, its buttons pressed, and
// the "Harmonics" tool button of the main window.  The expected lines are the learned-line formats
// of the docking and display commands; each learned lesson is replayed in a fresh interface and
// must set the same record fields.
#include <gtest/gtest.h>

#include <cmath>

#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "tests/gui/molecule_panels_driver.h"

using namespace panel_driver;

namespace {

const char title[] = "Harmonics";

Fl_Widget *harmonics(const char *label) { return control(title, label); }

// The record fields the panel's codes set, as one line of text.
std::string harmonic_fields()
{
  char text[400];
  snprintf(text, sizeof text, "ys %d %d %d %.6f %.6f %.6f gs %d ds %d", ys.display, ys.order, ys.second_index,
           ys.angle_1, ys.angle_2, ys.angle_3, gs.harmonic_order, ds.envelope_order);
  std::string all = text;
  for (int slot = 0; slot < MOL_SLOTS; slot++) {
    const qov_molecule &m = molecule[slot];
    snprintf(text, sizeof text, " [%d %d %d %d %.6f %.6f %.6f]", m.harmonic_display, m.ellipsoid_arcs,
             m.ellipsoid_axes, m.ellipsoid_origin, m.harmonic_angles[0], m.harmonic_angles[1],
             m.harmonic_angles[2]);
    all += text;
  }
  return all;
}

}  // namespace

// Each slider released, the order and degree rule: the degree held within -order..order, the degree
// slider moved to it, and "harmonic_order l m" learned with the corrected pair.
TEST(HarmonicsPanel, OrderAndDegreeKeepTheDegreeWithinTheOrder)
{
  struct Case {
    const char *slider;
    int value;
    const char *line;
    int degree_shown;
  } cases[] = {
      {"Degree (m)", 7, "harmonic_order 12 7", 7},
      {"Order (l)", 4, "harmonic_order 4 4", 4},
      {"Order (l)", 3, "harmonic_order 3 3", 3},
      {"Degree (m)", -5, "harmonic_order 3 -3", -3},
      {"Order (l)", 0, "harmonic_order 0 0", 0},
  };
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    pick("Controls/Harmonics");
    CHECK(window_titled(title) && window_titled(title)->shown());
    learned();
    for (const Case &c : cases) {
      drag_to(harmonics(c.slider), c.value);  // the learned line says where it was released
      const std::string got = joined(learned());
      if (got != std::string(c.line) + "\n") {
        std::printf("%s to %d: learned [%s], wanted [%s]\n", c.slider, c.value, got.c_str(), c.line);
        failures++;
      }
      CHECK((int)((Fl_Valuator *)harmonics("Degree (m)"))->value() == c.degree_shown);
    }
    CHECK(ys.order == 0 && ys.second_index == 0 && gs.harmonic_order == 0);
    return failures;
  });
}

// Every control and the line it learns; "Rotate Coefficients" sends a code without effect and
// learns nothing; the lesson replayed in a fresh interface sets the same fields.
TEST(HarmonicsPanel, EveryControlLearnsItsLineAndTheLessonReplays)
{
  struct Case {
    const char *label;
    int value;         // a slider's target; -1 for a click
    const char *line;  // a slider's line takes the value it was released at
  } cases[] = {
      {"Enable Harmonics", -1, "harmonic_display 1"},
      {"Order (l)", 9, "harmonic_order %d 0"},
      {"Degree (m)", -2, "harmonic_order 9 %d"},
      {"Alpha", 30, "harmonic_angle 1 %d"},
      {"Beta", 200, "harmonic_angle 2 %d"},
      {"Gamma", 90, "harmonic_angle 3 %d"},
      {"Rotate Coefficients", -1, ""},
      {"Show Ellipsoid", -1, "ellipsoid_arcs 1"},
      {"Show Ellipsoid Axes", -1, "ellipsoid_axes 1"},
      {"Show Harmonic Centroid", -1, "ellipsoid_origin 1"},
      {"Show Ellipsoid", -1, "ellipsoid_arcs 0"},
      {"Test", -1, "harmonic_integral"},
  };
  std::string lesson, fields;
  int angles[3] = {0, 0, 0};
  {
    RUN_PANEL_CHILD([&] {
      int failures = 0;
      pick("Controls/Harmonics");
      learned();
      for (const Case &c : cases) {
        Fl_Widget *w = harmonics(c.label);
        CHECK(w != nullptr);
        if (!w) continue;
        char line[64];
        snprintf(line, sizeof line, "%s", c.line);
        if (c.value != -1) {
          const int reached = (int)drag_to(w, c.value);
          CHECK(std::abs(reached - c.value) <= 2);
          snprintf(line, sizeof line, c.line, reached);
          if (strncmp(c.line, "harmonic_angle ", 15) == 0) angles[c.line[15] - '1'] = reached;
        } else {
          click(w);
        }
        const std::string got = joined(learned());
        const std::string want = *line ? std::string(line) + "\n" : "";
        if (got != want) {
          std::printf("%s: learned [%s], wanted [%s]\n", c.label, got.c_str(), line);
          failures++;
        }
        lesson += got;
      }
      CHECK(output().find("A receptor must be open for this test.") != std::string::npos);
      std::printf("%s--\n%s--\n%d %d %d\n", lesson.c_str(), harmonic_fields().c_str(), angles[0], angles[1],
                  angles[2]);
      return failures;
    });
    lesson = r.out.substr(0, r.out.find("--\n"));
    fields = r.out.substr(lesson.size() + 3);
    sscanf(fields.substr(fields.find("--\n") + 3).c_str(), "%d %d %d", &angles[0], &angles[1], &angles[2]);
    fields = fields.substr(0, fields.find("--\n"));
  }
  // The integral test only reports: it is left out of the replay.
  lesson = lesson.substr(0, lesson.find("harmonic_integral"));
  RUN_PANEL_CHILD([&] {
    replay(lesson);
    std::printf("%s--\n", harmonic_fields().c_str());
    return 0;
  });
  EXPECT_EQ(r.out.substr(0, r.out.find("--\n")), fields);
  char want[128];
  snprintf(want, sizeof want, "ys 1 9 -2 %.6f %.6f %.6f gs 9 ds 9", angles[0] * M_PI / 180, angles[1] * M_PI / 180,
           angles[2] * M_PI / 180);
  EXPECT_NE(fields.find(want), std::string::npos) << fields;
}

// The tool button flips the display before the panel exists (the panel then starts from it) and
// after (the panel's toggle follows); the panel's toggle and the button share one flag.
TEST(HarmonicsPanel, ToolButtonAndToggleShareTheDisplayFlag)
{
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    Fl_Widget *tool = gui_tool_button("Harmonics");
    learned();
    click(tool);
    CHECK(joined(learned()) == "harmonic_display 1\n");
    pick("Controls/Harmonics");
    Fl_Widget *enable = harmonics("Enable Harmonics");
    CHECK(state(enable) == 1);
    click(tool);
    CHECK(joined(learned()) == "harmonic_display 0\n");
    CHECK(state(enable) == 0);
    click(enable);
    click(tool);
    CHECK(joined(learned()) == "harmonic_display 1\nharmonic_display 0\n");
    CHECK(state(enable) == 0 && ys.display == 0);
    return failures;
  });
}

// While a job runs the order, angle and marker controls are inactive; "Enable Harmonics", "Test"
// and "Dismiss" stay usable; all come back after.  "Dismiss" hides the panel, which reopens as left.
TEST(HarmonicsPanel, JobsGreyTheBlockableControlsAndDismissKeepsTheValues)
{
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    pick("Controls/Harmonics");
    const char *blocked[] = {"Order (l)", "Degree (m)", "Alpha", "Beta", "Gamma", "Rotate Coefficients",
                             "Show Ellipsoid", "Show Ellipsoid Axes", "Show Harmonic Centroid"};
    const char *free[] = {"Enable Harmonics", "Test", "Dismiss"};
    post_block_mode(1);
    for (const char *l : blocked) CHECK(!harmonics(l)->active_r());
    for (const char *l : free) CHECK(harmonics(l)->active_r());
    learned();
    click(harmonics("Show Ellipsoid"));
    CHECK(learned().empty());
    post_block_mode(0);
    for (const char *l : blocked) CHECK(harmonics(l)->active_r());
    const double beta = drag_to(harmonics("Beta"), 45);
    click(harmonics("Dismiss"));
    CHECK(!window_titled(title)->visible());
    pick("Controls/Harmonics");
    CHECK(window_titled(title)->visible());
    CHECK(beta > 40 && beta < 50 && ((Fl_Valuator *)harmonics("Beta"))->value() == beta);
    return failures;
  });
}
