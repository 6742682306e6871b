// The "Solid Models" and "Cartoon Control" panels and the "Models" and "Cartoons" tool buttons on
// a private X server, used as a user would: toggles and buttons pressed and sliders dragged through
// the toolkit's event handling at the control's place, choices picked as the pulldown hands its
// item over.  Each control's learned line is compared with the command language's formats, then
// replayed as a macro over a spoiled record, which must come back to what the control set.  Each
// case runs the interface in a child of its own.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "gui/qov_view.h"
#include "gui/qov_widgets.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace {

std::string output;
void capture(const char *text) { output += text; }

int learn_from_start(void)
{
  qov_update_state(NO_LOGO);
  qov_update_state(LEARNING_ON);
  return 0;
}

void pump()
{
  for (int i = 0; i < 4; i++) gui_process_events(-1.0);
}

std::string work_dir;

bool start_interface()
{
  if (!shared_xvfb().ok()) return false;
  char dir[] = "/tmp/qov_gui_solid_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return false;
  work_dir = dir;
  gui_register_hooks();
  static char arg0[] = "qov";
  static char *argv[] = {arg0, nullptr};
  gui_start("qov", argv, learn_from_start);
  pump();
  qov_logger_callback(capture);
  return qov_display && ogl_win;
}

std::vector<std::string> macro_lines(const std::string &text)
{
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// The lines learned since the last call (learning goes on).
std::vector<std::string> learned()
{
  const std::string path = work_dir + "/learned.mac";
  qov_update_state(LEARNING_SAVE, path.c_str());
  const std::string text = read_file_text(path);
  unlink(path.c_str());
  qov_update_state(LEARNING_ON);
  return macro_lines(text);
}

std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &l : lines) text += l + "\n";
  return text;
}

// The lines run as a macro file.
void replay(const std::vector<std::string> &lines)
{
  const std::string path = work_dir + "/replay.mac";
  write_file_text(path, joined(lines));
  qov_update_state(RUN_MACRO_FILE, path.c_str());
  learned();  // the run's own line
}

Fl_Menu_Bar *menu_bar() { return (Fl_Menu_Bar *)gui_menu_bar(); }

void pick(const char *path)
{
  const Fl_Menu_Item *item = menu_bar()->find_item(path);
  if (item) menu_bar()->picked(item);
  pump();
}

// The program's window with this title (shown or not).
Fl_Window *window_titled(const char *title)
{
  for (int i = 0; gui_window_at(i); i++) {
    gui_win *w = gui_window_at(i);
    if (w->label() && strcmp(w->label(), title) == 0) return w;
  }
  return nullptr;
}

Fl_Widget *find(Fl_Group *g, const char *label)
{
  for (int i = 0; g && i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (w->label() && strcmp(w->label(), label) == 0) return w;
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w))
      if (Fl_Widget *found = find(inner, label)) return found;
  }
  return nullptr;
}

// Every control of a panel, in building order.
std::vector<Fl_Widget *> controls(Fl_Group *g)
{
  std::vector<Fl_Widget *> all;
  for (int i = 0; g && i < g->children(); i++) all.push_back(g->child(i));
  return all;
}

// A press and release at the widget's centre, handed to its window by the toolkit.
void click(Fl_Widget *w)
{
  Fl_Window *win = w->window();
  Fl::e_x = w->x() + w->w() / 2;
  Fl::e_y = w->y() + w->h() / 2;
  Fl::e_x_root = win->x() + Fl::e_x;
  Fl::e_y_root = win->y() + Fl::e_y;
  Fl::e_keysym = FL_Button + 1;
  Fl::e_state = FL_BUTTON1;
  Fl::handle(FL_PUSH, win);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, win);
  pump();
}

// The slider pressed in its track and dragged to the pixel x of its window, then released.
void slide(Fl_Widget *w, int x)
{
  Fl_Window *win = w->window();
  Fl::e_keysym = FL_Button + 1;
  Fl::e_state = FL_BUTTON1;
  Fl::e_x = w->x() + w->w() - 20;
  Fl::e_y = w->y() + w->h() / 2;
  Fl::handle(FL_PUSH, win);
  Fl::e_x = x;
  Fl::handle(FL_DRAG, win);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, win);
  pump();
}
void slide_to_start(Fl_Widget *w) { slide(w, w->x() - 100); }
void slide_to_end(Fl_Widget *w) { slide(w, w->x() + w->w() + 100); }

// One step of the arrow key on a slider that has the keyboard focus.
void step(Fl_Widget *w, int key)
{
  Fl::focus(w);
  Fl::e_keysym = key;
  Fl::e_state = 0;
  Fl::e_length = 0;
  Fl::e_text = (char *)"";
  Fl::handle(FL_KEYBOARD, w->window());
  pump();
}

// The item handed to the choice as its pulldown hands over the item clicked.
void choose(Fl_Widget *w, int item)
{
  Fl_Choice *c = (Fl_Choice *)w;
  c->picked(c->menu() + item);
  pump();
}

// A field that a control sets: of the receptor's record, or of the global state.
struct Field {
  const char *name;
  int32_t qov_molecule::*i;
  double qov_molecule::*d;
  int32_t *g;
  double get() const
  {
    if (g) return *g;
    return i ? molecule[MOL_RECEPTOR].*i : molecule[MOL_RECEPTOR].*d;
  }
  void spoil() const
  {
    if (g)
      *g = -77;
    else if (i)
      molecule[MOL_RECEPTOR].*i = -77;
    else
      molecule[MOL_RECEPTOR].*d = -77.0;
  }
};
Field F(const char *n, int32_t qov_molecule::*i) { return {n, i, nullptr, nullptr}; }
Field F(const char *n, double qov_molecule::*d) { return {n, nullptr, d, nullptr}; }
Field G(const char *n, int32_t *g) { return {n, nullptr, nullptr, g}; }

int failures = 0;
#define CHECK(cond, ...)                                   \
  do {                                                     \
    if (!(cond)) {                                         \
      std::printf("failed: %s (line %d): ", #cond, __LINE__); \
      std::printf(__VA_ARGS__);                            \
      std::printf("\n");                                   \
      failures++;                                          \
    }                                                      \
  } while (0)

// What one use of a control must learn, and the fields its lines set.
struct Use {
  const char *what;
  std::function<void()> act;
  std::vector<std::string> lines;
  std::vector<Field> fields;
};

// Each use: its lines as expected; then the fields spoiled, the lines replayed, the fields back.
void check_uses(const std::vector<Use> &uses)
{
  learned();
  for (const Use &u : uses) {
    u.act();
    const std::vector<std::string> got = learned();
    CHECK(got == u.lines, "%s: learned\n%swanted\n%s", u.what, joined(got).c_str(),
          joined(u.lines).c_str());
    std::vector<double> set;
    for (const Field &f : u.fields) set.push_back(f.get());
    for (const Field &f : u.fields) f.spoil();
    replay(got);
    for (size_t k = 0; k < u.fields.size(); k++)
      CHECK(u.fields[k].get() == set[k], "%s: %s replayed %g, set %g", u.what, u.fields[k].name,
            u.fields[k].get(), set[k]);
  }
}

#define RUN_GUI_CHILD(...)                                      \
  ASSERT_TRUE(shared_xvfb().ok());                              \
  child_result r = run_in_child([&]() -> int {                  \
    if (!start_interface()) return 3;                           \
    const int code = [&]() -> int {                             \
      __VA_ARGS__;                                              \
      return 0;                                                 \
    }();                                                        \
    std::printf("messages:\n%s", output.c_str());               \
    if (chdir("/") == 0) std::filesystem::remove_all(work_dir); \
    return code ? code : failures ? 1 : 0;                      \
  });                                                           \
  EXPECT_EQ(r.status, 0) << r.out

}  // namespace

// Every control of "Solid Models" in the order of the panel: its line, and the line replayed.
TEST(SolidPanel, EveryControlLearnsItsLineAndTheLineReplays)
{
  RUN_GUI_CHILD({
    pick("Graphics/Solid Models");
    Fl_Window *p = window_titled("Solid Models");
    CHECK(p && p->shown() && p->w() >= 252 && p->h() >= 444, "panel");
    if (!p) return 4;  // no panel
    auto w = [&](const char *label) { return find(p, label); };
    typedef qov_molecule M;
    const Field style = F("solid_style", &M::solid_style);
    const std::vector<Use> uses = {
        {"Enable Solid Models", [&] { click(w("Enable Solid Models")); }, {"model_Display 1"},
         {F("model_display", &M::model_display)}},
        {"Enable Solid Models off", [&] { click(w("Enable Solid Models")); }, {"model_Display 0"},
         {F("model_display", &M::model_display)}},
        {"Model Type", [&] { choose(w("Model Type"), 1); }, {"solid_style 2"}, {style}},
        {"Model Type", [&] { choose(w("Model Type"), 2); }, {"solid_style 3"}, {style}},
        {"Model Type", [&] { choose(w("Model Type"), 0); }, {"solid_style 1"}, {style}},
        {"Colour By", [&] { choose(w("Colour By"), 2); }, {"solid_colour_scheme 2"},
         {F("solid_colour_scheme", &M::solid_colour_scheme)}},
        {"Resolution", [&] { choose(w("Resolution"), 3); }, {"solid_resolution 3"},
         {G("gs.solid_resolution", &gs.solid_resolution)}},
        {"Atom Radius Scale at 0", [&] { slide_to_start(w("Atom Radius Scale")); },
         {"solid_sphere_size 0.020000"}, {F("sphere_size", &M::sphere_size)}},
        {"Atom Radius Scale at 3", [&] { slide_to_end(w("Atom Radius Scale")); },
         {"solid_sphere_size 3.000000"}, {F("sphere_size", &M::sphere_size)}},
        {"Cylinder Thickness at 0", [&] { slide_to_start(w("Cylinder Thickness")); },
         {"solid_cylinder_size 0.020000"}, {F("cylinder_size", &M::cylinder_size)}},
        {"Cylinder Thickness at 1", [&] { slide_to_end(w("Cylinder Thickness")); },
         {"solid_cylinder_size 1.000000"}, {F("cylinder_size", &M::cylinder_size)}},
        {"Aromatic Ring Polygons", [&] { click(w("Aromatic Ring Polygons")); },
         {"display_solid_aromatics 1"}, {F("show_aromatics", &M::show_aromatics)}},
        {"Aromatic Facet Lighting", [&] { click(w("Aromatic Facet Lighting")); },
         {"solid_aromatic_facets 0"}, {F("aromatic_facets", &M::aromatic_facets)}},
        {"Peptide Plane Polygons", [&] { click(w("Peptide Plane Polygons")); },
         {"display_solid_peptides 1"}, {F("show_peptides", &M::show_peptides)}},
        {"Ring Colours Atom Colours", [&] { choose(w("Ring Colours"), 2); },
         {"solid_aromatic_colour -1"}, {F("aromatic_colour", &M::aromatic_colour)}},
        {"Ring Colours Atom Colours again", [&] { choose(w("Ring Colours"), 2); },
         {"solid_aromatic_colour -1"}, {F("aromatic_colour", &M::aromatic_colour)}},
        {"Ring Colours DNA Colours", [&] { choose(w("Ring Colours"), 3); },
         {"solid_aromatic_colour -2"}, {F("aromatic_colour", &M::aromatic_colour)}},
        {"Ring Colours DNA Colours again", [&] { choose(w("Ring Colours"), 3); },
         {"solid_aromatic_colour -2"}, {F("aromatic_colour", &M::aromatic_colour)}},
        // Ring slabs may be as thin as 0.
        {"Ring Thickness at 0", [&] { slide_to_start(w("Ring Thickness")); },
         {"solid_aromatic_thickness 0.000000"}, {F("aromatic_thickness", &M::aromatic_thickness)}},
        {"Ring Thickness at 0.6", [&] { slide_to_end(w("Ring Thickness")); },
         {"solid_aromatic_thickness 0.600000"}, {F("aromatic_thickness", &M::aromatic_thickness)}},
        {"Peptide Colours Atom Colours", [&] { choose(w("Peptide Colours"), 2); },
         {"solid_peptide_colour -1"}, {F("peptide_colour", &M::peptide_colour)}},
        {"Peptide Colours Atom Colours again", [&] { choose(w("Peptide Colours"), 2); },
         {"solid_peptide_colour -1"}, {F("peptide_colour", &M::peptide_colour)}},
        {"Peptide Thickness at 0", [&] { slide_to_start(w("Peptide Thickness")); },
         {"solid_peptide_thickness 0.020000"}, {F("peptide_thickness", &M::peptide_thickness)}},
        {"Peptide Thickness at 0.6", [&] { slide_to_end(w("Peptide Thickness")); },
         {"solid_peptide_thickness 0.600000"}, {F("peptide_thickness", &M::peptide_thickness)}},
        {"Apply To Ligand", [&] { choose(w("Apply To"), 2); }, {"solid_scope 1"},
         {G("gs.solid_scope", &gs.solid_scope)}},
        {"Apply To Receptor", [&] { choose(w("Apply To"), 1); }, {"solid_scope 0"},
         {G("gs.solid_scope", &gs.solid_scope)}},
        {"Apply To Both", [&] { choose(w("Apply To"), 0); }, {"solid_scope -1"},
         {G("gs.solid_scope", &gs.solid_scope)}},
        // The same choice again sends nothing where it is not a colour picker.
        {"Apply To Both again", [&] { choose(w("Apply To"), 0); }, {}, {}},
        {"Model Type again", [&] { choose(w("Model Type"), 0); }, {}, {}},
    };
    check_uses(uses);
    // Below the colourings that the slabs know, a colour number is refused.
    const int ring = molecule[MOL_RECEPTOR].aromatic_colour, plane = molecule[MOL_RECEPTOR].peptide_colour;
    output.clear();
    replay({"solid_aromatic_colour -3", "solid_peptide_colour -2"});
    CHECK(molecule[MOL_RECEPTOR].aromatic_colour == ring && molecule[MOL_RECEPTOR].peptide_colour == plane,
          "refused colours stored");
    CHECK(output.find("SOLID_AROMATIC_COLOUR: colour -3 is not in the colour table") != std::string::npos &&
              output.find("SOLID_PEPTIDE_COLOUR: colour -2 is not in the colour table") != std::string::npos,
          "refusals");
    // "Dismiss" hides the panel; the menu shows it again with the values left in it.
    click(w("Dismiss"));
    CHECK(!p->shown(), "dismissed");
    pick("Graphics/Solid Models");
    CHECK(p->shown(), "shown again");
    CHECK(((Fl_Button *)w("Peptide Plane Polygons"))->value() == 1, "toggle kept");
    CHECK(((Fl_Valuator *)w("Peptide Thickness"))->value() == 0.6, "slider kept");
    CHECK(((Fl_Choice *)w("Ring Colours"))->value() == 3, "choice kept");
    CHECK(window_titled("Solid Models") == p, "one panel");
  });
}

// Every control of "Cartoon Control": its line (two where the ribbon width and the loop radius
// hold each other), and the lines replayed.
TEST(CartoonPanel, EveryControlLearnsItsLineAndTheLineReplays)
{
  RUN_GUI_CHILD({
    pick("Graphics/Cartoons");
    Fl_Window *p = window_titled("Cartoon Control");
    CHECK(p && p->shown() && p->w() >= 236 && p->h() >= 312, "panel");
    if (!p) return 4;  // no panel
    auto w = [&](const char *label) { return find(p, label); };
    auto value = [&](const char *label) { return ((Fl_Valuator *)w(label))->value(); };
    typedef qov_molecule M;
    const Field width = F("cartoon_width", &M::cartoon_width);
    const Field radius = F("cartoon_radius", &M::cartoon_radius);
    const std::vector<Use> uses = {
        {"Display Cartoons", [&] { click(w("Display Cartoons")); }, {"display_cartoon 1"},
         {F("cartoon_display", &M::cartoon_display)}},
        {"Display Cartoons off", [&] { click(w("Display Cartoons")); }, {"display_cartoon 0"},
         {F("cartoon_display", &M::cartoon_display)}},
        {"Style Tube", [&] { choose(w("Style"), 2); }, {"cartoon_style 2"},
         {F("cartoon_style", &M::cartoon_style)}},
        {"Style Solid Ribbon", [&] { choose(w("Style"), 1); }, {"cartoon_style 1"},
         {F("cartoon_style", &M::cartoon_style)}},
        {"Resolution Ultra", [&] { choose(w("Resolution"), 3); }, {"cartoon_resolution 3"},
         {F("cartoon_resolution", &M::cartoon_resolution)}},
        {"Resolution Low", [&] { choose(w("Resolution"), 0); }, {"cartoon_resolution 0"},
         {F("cartoon_resolution", &M::cartoon_resolution)}},
        // The narrowest ribbon is 0.04 and takes the tube down to half of it.
        {"Ribbon Width at 0", [&] { slide_to_start(w("Ribbon Width")); },
         {"cartoon_width 0.04", "cartoon_radius 0.02"}, {width, radius}},
        {"Loop Radius at 0", [&] { slide_to_start(w("Loop Radius")); }, {"cartoon_radius 0.02"},
         {radius}},
        // The thickest tube widens the ribbon to twice its radius.
        {"Loop Radius at 0.5", [&] { slide_to_end(w("Loop Radius")); },
         {"cartoon_radius 0.50", "cartoon_width 1.00"}, {radius, width}},
        {"Ribbon Width at 3", [&] { slide_to_end(w("Ribbon Width")); }, {"cartoon_width 3.00"},
         {width}},
        {"Colour Mode Chains", [&] { choose(w("Colour Mode"), 1); }, {"cartoon_colour_scheme 1"},
         {F("cartoon_colour_scheme", &M::cartoon_colour_scheme)}},
        {"Colour Mode Structure", [&] { choose(w("Colour Mode"), 0); },
         {"cartoon_colour_scheme 0"}, {F("cartoon_colour_scheme", &M::cartoon_colour_scheme)}},
        {"Apply To Ligand", [&] { choose(w("Apply To"), 2); }, {"cartoon_scope 1"},
         {G("gs.cartoon_scope", &gs.cartoon_scope)}},
        {"Apply To Receptor", [&] { choose(w("Apply To"), 1); }, {"cartoon_scope 0"},
         {G("gs.cartoon_scope", &gs.cartoon_scope)}},
        {"Apply To Both", [&] { choose(w("Apply To"), 0); }, {"cartoon_scope -1"},
         {G("gs.cartoon_scope", &gs.cartoon_scope)}},
        {"Style again", [&] { choose(w("Style"), 1); }, {}, {}},
    };
    check_uses(uses);
    CHECK(value("Ribbon Width") == 3.0 && value("Loop Radius") == 0.5, "sliders %g %g",
          value("Ribbon Width"), value("Loop Radius"));
    click(w("Dismiss"));
    CHECK(!p->shown(), "dismissed");
    pick("Graphics/Cartoons");
    CHECK(p->shown() && ((Fl_Choice *)w("Style"))->value() == 1, "shown again with its values");
  });
}

// The ribbon width and loop radius rules: each slider moves the other when the tube would be wider
// than the ribbon, the moved value's line first.
TEST(CartoonPanel, WidthAndRadiusKeepTheRibbonAtLeastAsWideAsTheTube)
{
  RUN_GUI_CHILD({
    pick("Graphics/Cartoons");
    Fl_Window *p = window_titled("Cartoon Control");
    if (!p) return 4;  // no panel
    Fl_Valuator *width = (Fl_Valuator *)find(p, "Ribbon Width");
    Fl_Valuator *radius = (Fl_Valuator *)find(p, "Loop Radius");
    learned();
    // The knob one step away from the value wanted, then the arrow key onto it.
    width->value(0.21);
    step(width, FL_Left);
    CHECK(joined(learned()) == "cartoon_width 0.20\ncartoon_radius 0.10\n", "0.2 with 0.16");
    CHECK(radius->value() == 0.1, "radius slider %g", radius->value());
    width->value(0.79);
    step(width, FL_Right);
    CHECK(joined(learned()) == "cartoon_width 0.80\n", "0.8 with 0.1");
    slide_to_end(radius);
    CHECK(joined(learned()) == "cartoon_radius 0.50\ncartoon_width 1.00\n", "0.5 with 0.8");
    CHECK(width->value() == 1.0, "width slider %g", width->value());
    // Equal is wide enough.
    radius->value(0.51);
    step(radius, FL_Left);
    CHECK(joined(learned()) == "cartoon_radius 0.50\n", "0.5 with 1.0");
  });
}

// The number of each colour name in the named-colour table (its rows counted from 0).
int colour_number(const std::string &name)
{
  std::istringstream in(read_file_text(QOV_TEST_ROOT "/data/rgb_colours.dat"));
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int r, g, b;
    std::string word;
    if (!(row >> r >> g >> b >> word)) continue;
    if (word == name) return n;
    n++;
  }
  return -1;
}

// "Defaults" sends the starting style, sizes and colours and sets the widgets to them; the cartoons
// stay shown.
TEST(CartoonPanel, DefaultsSendTheStartingStyleAndKeepTheDisplay)
{
  char colours[400];
  snprintf(colours, sizeof colours,
           "cartoon_helix_colour_id %d\ncartoon_sheet_colour_id %d\ncartoon_loop_colour_id %d\n"
           "cartoon_turn_colour_id %d\ncartoon_310_colour_id %d\ncartoon_helix_edge_colour_id %d\n"
           "cartoon_sheet_edge_colour_id %d\ncartoon_turn_edge_colour_id %d\n"
           "cartoon_310_edge_colour_id %d\n",
           colour_number("blue"), colour_number("green"), colour_number("red"),
           colour_number("orange"), colour_number("magenta"), colour_number("white"),
           colour_number("white"), colour_number("white"), colour_number("white"));
  ASSERT_GT(colour_number("white"), 0);
  const std::string expected = std::string(
                                   "cartoon_scope -1\ncartoon_style 0\ncartoon_colour_scheme 0\n"
                                   "cartoon_resolution 1\ncartoon_radius 0.16\ncartoon_width 1.80\n") +
                               colours;
  RUN_GUI_CHILD({
    pick("Graphics/Cartoons");
    Fl_Window *p = window_titled("Cartoon Control");
    if (!p) return 4;  // no panel
    auto w = [&](const char *label) { return find(p, label); };
    auto choice = [&](const char *label) { return ((Fl_Choice *)w(label))->value(); };
    auto value = [&](const char *label) { return ((Fl_Valuator *)w(label))->value(); };
    click(w("Display Cartoons"));
    choose(w("Style"), 2);
    choose(w("Resolution"), 3);
    choose(w("Colour Mode"), 1);
    slide_to_end(w("Loop Radius"));
    choose(w("Apply To"), 1);
    learned();
    click(w("Defaults"));
    const std::vector<std::string> lines = learned();
    CHECK(joined(lines) == expected, "learned\n%s", joined(lines).c_str());
    CHECK(((Fl_Button *)w("Display Cartoons"))->value() == 1, "display toggle");
    CHECK(molecule[MOL_RECEPTOR].cartoon_display == 1, "still shown");
    CHECK(choice("Style") == 0 && choice("Resolution") == 1 && choice("Colour Mode") == 0 &&
              choice("Apply To") == 0,
          "choices %d %d %d %d", choice("Style"), choice("Resolution"), choice("Colour Mode"),
          choice("Apply To"));
    CHECK(value("Loop Radius") == 0.16 && value("Ribbon Width") == 1.8, "sliders %g %g",
          value("Loop Radius"), value("Ribbon Width"));
    // The lines replayed over spoiled fields (the scope among them).
    typedef qov_molecule M;
    const Field fields[] = {
        {"cartoon_style", &M::cartoon_style, nullptr, nullptr},
        {"cartoon_colour_scheme", &M::cartoon_colour_scheme, nullptr, nullptr},
        {"cartoon_resolution", &M::cartoon_resolution, nullptr, nullptr},
        {"cartoon_helix_colour", &M::cartoon_helix_colour, nullptr, nullptr},
        {"cartoon_sheet_colour", &M::cartoon_sheet_colour, nullptr, nullptr},
        {"cartoon_loop_colour", &M::cartoon_loop_colour, nullptr, nullptr},
        {"cartoon_turn_colour", &M::cartoon_turn_colour, nullptr, nullptr},
        {"cartoon_310_colour", &M::cartoon_310_colour, nullptr, nullptr},
        {"cartoon_helix_edge_colour", &M::cartoon_helix_edge_colour, nullptr, nullptr},
        {"cartoon_sheet_edge_colour", &M::cartoon_sheet_edge_colour, nullptr, nullptr},
        {"cartoon_turn_edge_colour", &M::cartoon_turn_edge_colour, nullptr, nullptr},
        {"cartoon_310_edge_colour", &M::cartoon_310_edge_colour, nullptr, nullptr},
        {"cartoon_radius", nullptr, &M::cartoon_radius, nullptr},
        {"cartoon_width", nullptr, &M::cartoon_width, nullptr},
        {"gs.cartoon_scope", nullptr, nullptr, &gs.cartoon_scope}};
    std::vector<double> set;
    for (const Field &f : fields) set.push_back(f.get());
    for (const Field &f : fields) f.spoil();
    replay(lines);
    for (size_t k = 0; k < sizeof fields / sizeof fields[0]; k++)
      CHECK(fields[k].get() == set[k], "%s replayed %g, set %g", fields[k].name, fields[k].get(),
            set[k]);
  });
}

// Neither panel has a control that a running job greys out.
TEST(SolidPanels, NoControlIsGreyedDuringAJob)
{
  RUN_GUI_CHILD({
    pick("Graphics/Solid Models");
    pick("Graphics/Cartoons");
    for (const char *title : {"Solid Models", "Cartoon Control"}) {
      Fl_Window *p = window_titled(title);
      CHECK(p, "%s", title);
      if (!p) continue;
      for (int block : {1, 0}) {
        post_block_mode(block);
        int active = 0;
        for (Fl_Widget *c : controls(p)) active += c->active_r() ? 1 : 0;
        CHECK(active == (int)controls(p).size(), "%s under block %d: %d of %d active", title,
              block, active, (int)controls(p).size());
      }
    }
  });
}

const char ubq_file[] = "/usr/share/freesasa/test-data/1ubq.pdb";

// The view's pixels as the X server holds them, once the loop has drawn what was asked.
std::vector<unsigned long> view_pixels()
{
  for (int i = 0; i < 10; i++) gui_process_events(0.02);
  XSync(fl_display, False);
  const int w = ogl_win->w(), h = ogl_win->h();
  XImage *image = XGetImage(fl_display, fl_xid(ogl_win), 0, 0, w, h, AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (!image) return pixels;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// On ubiquitin with its secondary structure: each tool button learns its line, the view changes
// at the first press and comes back at the second; a panel opened afterwards shows the state.
TEST(SolidPanels, ToolButtonsFlipTheDisplaysSeenInTheView)
{
  const std::string bin = QOV_TEST_BIN;
  const std::string stride = bin.substr(0, bin.rfind('/')) + "/stride";
  if (access(ubq_file, R_OK) != 0) GTEST_SKIP() << "no " << ubq_file;
  if (access(stride.c_str(), X_OK) != 0 || system("command -v mkdssp >/dev/null") != 0)
    GTEST_SKIP() << "no stride or mkdssp";
  setenv("QOV_STRIDE", stride.c_str(), 1);
  RUN_GUI_CHILD({
    qov_update_state(OPEN_RECEPTOR, ubq_file);
    qov_update_state(DISPLAY_SCORE, 0);  // no timing text in the picture
    struct Button {
      const char *action, *on, *off;
    } buttons[] = {{"Models", "model_Display 1", "model_Display 0"},
                   {"Cartoons", "display_cartoon 1", "display_cartoon 0"}};
    for (const Button &b : buttons) {
      const std::vector<unsigned long> start = view_pixels();
      CHECK(!start.empty(), "no picture");
      learned();
      click(gui_tool_button(b.action));
      CHECK(joined(learned()) == std::string(b.on) + "\n", "%s first press", b.action);
      CHECK(view_pixels() != start, "%s: the view did not change", b.action);
      click(gui_tool_button(b.action));
      CHECK(joined(learned()) == std::string(b.off) + "\n", "%s second press", b.action);
      CHECK(view_pixels() == start, "%s: the view did not come back", b.action);
    }
    for (const Button &b : buttons) click(gui_tool_button(b.action));  // on again, for the panels
    CHECK(output.find("Failed to run stride") == std::string::npos, "stride");
    CHECK(output.find("not available yet") == std::string::npos, "not available");
    pick("Graphics/Solid Models");
    pick("Graphics/Cartoons");
    Fl_Button *models = (Fl_Button *)find(window_titled("Solid Models"), "Enable Solid Models");
    Fl_Button *cartoons = (Fl_Button *)find(window_titled("Cartoon Control"), "Display Cartoons");
    CHECK(models && models->value() == 1, "models toggle after the button");
    CHECK(cartoons && cartoons->value() == 1, "cartoons toggle after the button");
    // With the panels open the toggles follow the buttons, and the toggles flip what the
    // buttons set.
    click(gui_tool_button("Models"));
    click(gui_tool_button("Cartoons"));
    CHECK(models && models->value() == 0 && cartoons && cartoons->value() == 0, "toggles follow");
    learned();
    if (models) click(models);
    if (cartoons) click(cartoons);
    CHECK(joined(learned()) == "model_Display 1\ndisplay_cartoon 1\n", "toggles after buttons");
  });
}

// ---- Through the X server: real input (XTest), xdotool to move a window, a window manager -------

// xdotool run with these words while the loop goes on.
bool xdo(const std::vector<std::string> &words)
{
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv = {(char *)"xdotool"};
    for (const std::string &w : words) argv.push_back((char *)w.c_str());
    argv.push_back(nullptr);
    execvp("xdotool", argv.data());
    _exit(127);
  }
  for (int i = 0; i < 1000; i++) {
    gui_process_events(0.01);
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      for (int k = 0; k < 20; k++) gui_process_events(0.01);
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

std::string xid(Fl_Window *w) { return std::to_string((unsigned long)fl_xid(w)); }

// Whether the server shows the window, asked once the requests sent so far are handled.
bool viewable(Fl_Window *w)
{
  XSync(fl_display, False);
  XWindowAttributes a;
  return w && w->shown() && XGetWindowAttributes(fl_display, fl_xid(w), &a) && a.map_state == IsViewable;
}

// The n-th entry (from 0) under a title of the menu bar: the title clicked, the entry reached with
// the keys once the menu is up; true once the window the entry opens is shown (at most 20 s).
bool menu_entry(const char *title, int n, const char *opens)
{
  Fl_Menu_Bar *bar = menu_bar();
  int x = bar->x() + 6;
  for (const Fl_Menu_Item *m = bar->menu(); m && m->text; m = m->next()) {
    const int w = m->measure(nullptr, bar) + 16;
    if (strcmp(m->text, title) == 0) {
      int sx, sy;
      popup_waits::screen_point(bar, x + w / 2 - bar->x(), bar->h() / 2, &sx, &sy);
      std::vector<KeySym> keys(n + 1, XK_Down);
      keys.push_back(XK_Return);
      // Under twm a click on the title just after a panel was dismissed is now and then lost (no
      // pop-up comes): it is given again, three times at most.
      bool picked = false;
      for (int attempt = 0; attempt < 3 && !picked; attempt++) picked = popup_waits::click_then_keys(sx, sy, keys, 7.0);
      if (!picked) return false;
      return popup_waits::pump_until([opens] { return viewable(window_titled(opens)); });
    }
    x += w;
  }
  return false;
}

// A click at the widget's centre, its events handled.
bool server_click(Fl_Widget *w)
{
  int x, y;
  popup_waits::screen_point(w, w->w() / 2, w->h() / 2, &x, &y);
  popup_waits::click_at(x, y);
  return true;
}

// A choice opened with a click; the item after the shown one chosen with the keys once its menu is
// up.
bool server_next_item(Fl_Widget *w)
{
  int x, y;
  popup_waits::screen_point(w, w->w() / 2, w->h() / 2, &x, &y);
  return popup_waits::click_then_keys(x, y, {XK_Down, XK_Return});
}

// A slider's knob dragged past one end of its track, each step handled before the next.
bool server_drag_past(Fl_Widget *w, bool to_end)
{
  const Fl_Valuator *v = (Fl_Valuator *)w;
  const double f = (v->value() - v->minimum()) / (v->maximum() - v->minimum());
  const int track = 35, track_w = w->w() - 35;
  const int knob = track + 8 + (int)(f * (track_w - 20));
  const int beyond = to_end ? w->w() + 60 : -60;
  int x, y;
  popup_waits::screen_point(w, knob, w->h() / 2, &x, &y);
  XTestFakeMotionEvent(fl_display, fl_screen, x, y, 0);
  popup_waits::pump();
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  popup_waits::pump();
  for (int step = 1; step <= 2; step++) {
    XTestFakeMotionEvent(fl_display, fl_screen, x + (beyond - knob) * step / 2, y, 0);
    popup_waits::pump();
  }
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  popup_waits::pump();
  return true;
}

// The panel moved down as a user would, so that it never hides the main window's menu bar (the
// window manager raises a panel opened again); awaited until the window manager has moved it.
void below_the_menu_bar(Fl_Window *w)
{
  int x0, y0;
  popup_waits::window_origin(w, &x0, &y0);
  xdo({"windowmove", xid(w), std::to_string(w->x()), "150"});
  popup_waits::pump_until([w, y0] {
    int x, y;
    popup_waits::window_origin(w, &x, &y);
    return y != y0 || w->y() == 150;
  });
}

// A window manager's close request, sent as another X client would.
void close_request(Fl_Window *w)
{
  if (!w || !w->shown()) return;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = fl_xid(w);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, fl_xid(w), False, NoEventMask, &e);
  XCloseDisplay(d);
  popup_waits::pump_until([w] { return !viewable(w); });
}

// twm on the test's server for the life of the object: it places windows where they ask and
// iconizes on request (by unmapping).
struct window_manager {
  pid_t pid = -1;
  std::string rc;
  window_manager()
  {
    char name[] = "/tmp/qov_twmrc_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    close(fd);
    rc = name;
    // Iconified windows are only unmapped: no icon lies over the main window's menu bar.
    write_file_text(rc, "NoTitle\nRandomPlacement\nUsePPosition \"on\"\nIconifyByUnmapping\n");
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      const int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      execlp("twm", "twm", "-f", rc.c_str(), (char *)nullptr);
      _exit(127);
    }
    if (!popup_waits::window_manager_up()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~window_manager()
  {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!rc.empty()) unlink(rc.c_str());
  }
};

// The interface in a child, under a window manager on the test's server.
child_result with_window_manager(const std::function<int()> &body)
{
  window_manager twm;
  if (twm.pid <= 0) return {77, "no window manager"};
  return run_in_child([&]() -> int {
    if (!start_interface()) return 3;
    const int code = body();
    std::printf("messages:\n%s", output.c_str());
    if (chdir("/") == 0) std::filesystem::remove_all(work_dir);
    return code ? code : failures ? 1 : 0;
  });
}

bool have_xdotool_and_twm()
{
  return system("command -v xdotool >/dev/null && command -v twm >/dev/null") == 0;
}

// "Solid Models" opened from the menu, one control of each kind used ("Dismiss" the
// one button), opened again, closed by a close request and opened with what was left in it.
TEST(SolidPanel, UsedThroughTheMenuClosedAndOpenedAgain)
{
  if (!have_xdotool_and_twm()) GTEST_SKIP() << "no xdotool or twm";
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = with_window_manager([]() -> int {
    learned();
    CHECK(menu_entry("Graphics", 0, "Solid Models"), "menu");
    Fl_Window *solid = window_titled("Solid Models");
    if (!solid || !viewable(solid)) return 4;
    below_the_menu_bar(solid);
    auto s = [&](const char *label) { return find(solid, label); };
    CHECK(server_click(s("Enable Solid Models")), "toggle");
    CHECK(server_next_item(s("Model Type")), "choice");
    CHECK(server_drag_past(s("Atom Radius Scale"), false), "slider");
    CHECK(joined(learned()) == "model_Display 1\nsolid_style 2\nsolid_sphere_size 0.020000\n",
          "solid panel learned");
    CHECK(server_click(s("Dismiss")), "action");
    CHECK(!viewable(solid), "dismissed");
    CHECK(menu_entry("Graphics", 0, "Solid Models"), "menu");
    CHECK(viewable(solid), "opened again");
    close_request(solid);
    CHECK(!viewable(solid), "still shown after the close request");
    CHECK(menu_entry("Graphics", 0, "Solid Models"), "menu");
    CHECK(viewable(solid), "opened after the close");
    CHECK(((Fl_Button *)s("Enable Solid Models"))->value() == 1, "toggle");
    CHECK(((Fl_Choice *)s("Model Type"))->value() == 1, "choice");
    // Released at 0, the slider sent the floor of 0.02: it shows that size, the one in force.
    CHECK(((Fl_Valuator *)s("Atom Radius Scale"))->value() == 0.02, "slider");
    const std::string more = joined(learned());
    CHECK(more.empty(), "learned at the end\n%s", more.c_str());
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

// "Cartoon Control" likewise, with "Defaults" for its buttons.
TEST(CartoonPanel, UsedThroughTheMenuClosedAndOpenedAgain)
{
  if (!have_xdotool_and_twm()) GTEST_SKIP() << "no xdotool or twm";
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = with_window_manager([]() -> int {
    learned();
    CHECK(menu_entry("Graphics", 4, "Cartoon Control"), "menu");
    Fl_Window *cartoon = window_titled("Cartoon Control");
    if (!cartoon || !viewable(cartoon)) return 5;
    below_the_menu_bar(cartoon);
    auto c = [&](const char *label) { return find(cartoon, label); };
    CHECK(server_click(c("Display Cartoons")), "toggle");
    CHECK(server_next_item(c("Style")), "choice");
    CHECK(server_drag_past(c("Loop Radius"), true), "slider");
    const std::string lines = joined(learned());
    CHECK(lines == "display_cartoon 1\ncartoon_style 1\ncartoon_radius 0.50\n",
          "cartoon panel learned\n%s", lines.c_str());
    CHECK(server_click(c("Defaults")), "action");
    CHECK(learned().size() == 15, "defaults");
    CHECK(server_next_item(c("Style")), "choice");
    CHECK(joined(learned()) == "cartoon_style 1\n", "style after defaults");
    close_request(cartoon);
    CHECK(!viewable(cartoon), "still shown after the close request");
    CHECK(menu_entry("Graphics", 4, "Cartoon Control"), "menu");
    CHECK(viewable(cartoon), "opened after the close");
    CHECK(((Fl_Button *)c("Display Cartoons"))->value() == 1, "toggle");
    CHECK(((Fl_Choice *)c("Style"))->value() == 1, "choice");
    CHECK(((Fl_Valuator *)c("Loop Radius"))->value() == 0.16, "slider");
    const std::string more = joined(learned());
    CHECK(more.empty(), "learned at the end\n%s", more.c_str());
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

// ---- Colour choices ----------------------------------------------------------------------------

// The full chooser's "Apply" pressed; the word of the line it learned.
std::string apply_word(Fl_Window *chooser)
{
  learned();
  Fl_Widget *apply = chooser ? find(chooser, "Apply") : nullptr;
  if (!apply) return "no Apply";
  click(apply);
  const std::vector<std::string> lines = learned();
  if (lines.size() != 1) return "lines: " + joined(lines);
  int n = -1;
  char word[64] = "";
  if (sscanf(lines[0].c_str(), "%63s %d", word, &n) != 2 || n < 0) return "bad line " + lines[0];
  return word;
}

// Each colour choice opens the chooser under its title, whose "Apply" sends the item's code; the
// shown item chosen again opens it again.
TEST(SolidPanels, ColourChoicesOpenTheChooserForTheirCodes)
{
  RUN_GUI_CHILD({
    pick("Graphics/Solid Models");
    pick("Graphics/Cartoons");
    Fl_Window *solid = window_titled("Solid Models"), *cartoon = window_titled("Cartoon Control");
    if (!solid || !cartoon) return 4;  // no panel
    struct Case {
      Fl_Window *panel;
      const char *choice;
      int item;
      const char *title, *word;
    } cases[] = {
        {solid, "Ring Colours", 1, "Aromatic Colours", "solid_aromatic_colour"},
        {solid, "Peptide Colours", 1, "Peptide COlours", "solid_peptide_colour"},
        {cartoon, "Face Colour", 0, "Cartoon Helix Faces", "cartoon_helix_colour_id"},
        {cartoon, "Face Colour", 1, "Cartoon Sheet Faces", "cartoon_sheet_colour_id"},
        {cartoon, "Face Colour", 2, "Cartoon Turn Faces", "cartoon_turn_colour_id"},
        {cartoon, "Face Colour", 3, "Cartoon 310/Pi Faces", "cartoon_310_colour_id"},
        {cartoon, "Face Colour", 4, "Cartoon Loops", "cartoon_loop_colour_id"},
        {cartoon, "Edge Colour", 0, "Cartoon Helix Edges", "cartoon_helix_edge_colour_id"},
        {cartoon, "Edge Colour", 1, "Cartoon Sheet Edges", "cartoon_sheet_edge_colour_id"},
        {cartoon, "Edge Colour", 2, "Cartoon Turn Edges", "cartoon_turn_edge_colour_id"},
        {cartoon, "Edge Colour", 3, "Cartoon 310/Pi Edges", "cartoon_310_edge_colour_id"},
    };
    for (const Case &c : cases) {
      // Chosen twice: the second time the item is the one shown.
      for (int time = 0; time < 2; time++) {
        Fl_Window *chooser = window_titled(c.title);
        if (chooser) chooser->hide();
        choose(find(c.panel, c.choice), c.item);
        chooser = window_titled(c.title);
        CHECK(chooser && chooser->shown(), "%s item %d (%d): no chooser titled %s", c.choice,
              c.item, time, c.title);
        const std::string word = apply_word(chooser);
        CHECK(word == c.word, "%s item %d: %s", c.choice, c.item, word.c_str());
      }
    }
    // The quick chooser (item 0, the one shown at first) pops up over the panel; Escape keeps the
    // colour it started from, which is sent.
    struct Quick {
      const char *choice, *word;
    } quick[] = {{"Ring Colours", "solid_aromatic_colour"}, {"Peptide Colours", "solid_peptide_colour"}};
    for (const Quick &q : quick) {
      for (int time = 0; time < 2; time++) {
        learned();
        popup_waits::popup_keys escape({XK_Escape});
        choose(find(solid, q.choice), 0);
        CHECK(escape.finish(), "%s quick chooser (%d): no pop-up", q.choice, time);
        const std::vector<std::string> lines = learned();
        int n = -1;
        char word[64] = "";
        CHECK(lines.size() == 1 && sscanf(lines[0].c_str(), "%63s %d", word, &n) == 2 &&
                  q.word == std::string(word) && n >= 0,
              "%s quick chooser (%d): %s", q.choice, time, joined(lines).c_str());
      }
    }
  });
}
