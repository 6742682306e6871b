// The two colour choosers on a private X server, used as a user would: the quick chooser opened from
// the main window's menu and a cell of its colour map clicked (or Escape pressed) by xdotool; the
// full chooser's value bar, "Apply" and "Dismiss" clicked through XTest.  What they sent is read
// back from the learned macro and from the view's pixels in a screenshot; the expected colours are
// the toolkit's colour map and the named-colour table's lines.
#include <gtest/gtest.h>

#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <X11/XKBlib.h>

#include "core/qov_state.h"
#include "gui/qov_colour.h"
#include "gui/qov_panels.h"
#include "gui/qov_selector.h"
#include "molecules/qov_rgb.h"
#include "tests/gui/test_colour_harness.h"
#include "tests/render/picture_files.h"

namespace {

using namespace colour_test;

// Where the colour-map pop-up opened and what to do in it: click a cell, or press Escape.
struct colormap_plan {
  int cell = -1;  // -1: Escape
  int x = -1, y = -1;
  std::string title;  // the pop-up's name as the server holds it for a window manager
};
colormap_plan plan;

// Runs inside the pop-up's own event loop: once the pop-up is up, and the server has mapped it (the
// pick comes from another client), the pick.
void pick_in_colormap_cb(void *)
{
  Fl_Window *popup = Fl::grab();
  if (!popup || !popup->shown()) {
    Fl::repeat_timeout(0.05, pick_in_colormap_cb);
    return;
  }
  XSync(fl_display, False);
  plan.x = popup->x();
  plan.y = popup->y();
  char *name = nullptr;
  plan.title = XFetchName(fl_display, fl_xid(popup), &name) && name ? name : "(none)";
  if (name) XFree(name);
  if (plan.cell < 0)
    xdotool({"key", "Escape"});
  else
    xdotool_click(plan.x + 4 + (plan.cell % 8) * 14 + 7, plan.y + 4 + (plan.cell / 8) * 14 + 7);
}

// A menu entry of the main window picked with the pointer at (500, 300) of the screen, the
// colour-map pop-up answered as planned.
void pick_colour(const char *path, int cell)
{
  XTestFakeMotionEvent(fl_display, fl_screen, 500, 300, 0);
  pump();
  Fl::e_x_root = 500;
  Fl::e_y_root = 300;
  plan = colormap_plan();
  plan.cell = cell;
  Fl::add_timeout(0.1, pick_in_colormap_cb);
  Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
  bar->picked(bar->find_item(path));
  pump();
}

// The pop-up is placed so that the cell of the colour it starts from lies under the pointer.
int start_cell_of_plan()
{
  const int col = (500 - plan.x - 4 - 7) / 14, row = (300 - plan.y - 4 - 7) / 14;
  return (500 - plan.x - 4 - 7) % 14 == 0 && (300 - plan.y - 4 - 7) % 14 == 0 ? row * 8 + col : -1;
}

std::string table_line(const char *name)
{
  unsigned char rgb[3];
  const int n = qov_rgb_s2n(name);
  qov_rgb_n2b(n, rgb);
  char text[80];
  snprintf(text, sizeof text, "%d [%u,%u,%u]", n, rgb[0], rgb[1], rgb[2]);
  return text;
}

// Pixels of the screenshot at the view's four corners, as "r,g,b" each.
std::string view_corners(const decoded &shot)
{
  int vx = 0, vy = 0;
  screen_place(ogl_win, &vx, &vy);
  std::string text;
  const int corners[4][2] = {{0, 0}, {731, 0}, {0, 531}, {731, 531}};
  for (const auto &c : corners) {
    const unsigned char *p = shot.at(vx + c[0], vy + c[1]);
    text += std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + " ";
  }
  return text;
}

void type_key(KeySym sym)
{
  const KeyCode shift = XKeysymToKeycode(fl_display, XK_Shift_L);
  const KeyCode code = XKeysymToKeycode(fl_display, sym);
  const bool shifted = XkbKeycodeToKeysym(fl_display, code, 0, 0) != sym;
  if (shifted) XTestFakeKeyEvent(fl_display, shift, True, 0);
  XTestFakeKeyEvent(fl_display, code, True, 0);
  XTestFakeKeyEvent(fl_display, code, False, 0);
  if (shifted) XTestFakeKeyEvent(fl_display, shift, False, 0);
  pump();
}

// A name typed into the file selector's "File" input over what it held, then Enter.
bool selector_type_file(const std::string &name)
{
  Fl_Window *selector = gui_fsb_window();
  Fl_Input *in = selector ? (Fl_Input *)find_widget(selector, "File") : nullptr;
  if (!in || !click_label(selector, "File") || Fl::focus() != in) return false;
  type_key(XK_End);
  for (int i = 0, n = in->size(); i < n; i++) type_key(XK_BackSpace);
  for (char c : name) type_key((KeySym)(unsigned char)c);
  type_key(XK_Return);
  return true;
}

Fl_Color_Chooser *color_chooser_in(Fl_Group *g)
{
  for (int i = 0; i < g->children(); i++) {
    if (Fl_Color_Chooser *c = dynamic_cast<Fl_Color_Chooser *>(g->child(i))) return c;
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(g->child(i)))
      if (Fl_Color_Chooser *c = color_chooser_in(inner)) return c;
  }
  return nullptr;
}

}  // namespace

// A cell of the colour map picked for the background: the report names the table colour nearest
// to the cell's RGB, "background_colour N" is learned, and the view's corners take the table's RGB
// of that colour; the foreground entry sends its own code.  The pop-up opens on the last colour
// chosen (first the toolkit's grey, 49) and is titled for the setting it chooses (a window manager
// showed it as "Untitled").  The learned lines replayed as a macro set the same colours.
TEST(ColourChoosers, QuickChooserCellSetsTheBackgroundSeenInTheView)
{
  if (!program_on_path("xdotool")) GTEST_SKIP() << "no xdotool";
  RUN_COLOUR_CHILD({
    learned();
    pick_colour("Graphics/Window/Background", FL_RED);
    std::printf("start %d last %d title %s|", start_cell_of_plan(), (int)gui_last_colour(), plan.title.c_str());
    std::printf("red %s|", table_line("red").c_str());
    const std::vector<std::string> learned_lines = learned();
    std::printf("%s--\n", joined(learned_lines).c_str());
    for (int i = 0; i < 10; i++) pump();
    const std::string shot = screenshot("shot.png");
    if (!shot.empty()) std::printf("corners %s|", view_corners(read_png(shot)).c_str());
    pick_colour("Graphics/Window/Foreground", FL_BLUE);
    std::printf("title %s|start %d blue %s|", plan.title.c_str(), start_cell_of_plan(), table_line("blue").c_str());
    const std::vector<std::string> lines = learned();
    std::printf("%s--\n", joined(lines).c_str());
    // The learned lines replayed as a macro after both colours were set back.
    qov_update_state(BACKGROUND_COLOUR, 0);
    qov_update_state(FOREGROUND_COLOUR, 0);
    write_file_text(work_dir + "/replay.mac", joined(learned_lines) + joined(lines));
    qov_update_state(RUN_MACRO_FILE, (work_dir + "/replay.mac").c_str());
    pump();
    std::printf("replayed %d %d|", gs.background_colour, gs.foreground_colour);
  });
  int red_n = -1, blue_n = -1;
  const size_t red_at = r.out.find("red "), blue_at = r.out.find("blue ");
  ASSERT_NE(red_at, std::string::npos) << r.out;
  ASSERT_NE(blue_at, std::string::npos) << r.out;
  ASSERT_EQ(sscanf(r.out.c_str() + red_at, "red %d [255,0,0]", &red_n), 1) << r.out;
  ASSERT_EQ(sscanf(r.out.c_str() + blue_at, "blue %d [0,0,255]", &blue_n), 1) << r.out;
  EXPECT_NE(r.out.find("start 49 last " + std::to_string(FL_RED) + " title Background Colour|"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("title Foreground Colour|"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("background_colour " + std::to_string(red_n) + "\n--\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[255,0,0] = red\n"), std::string::npos) << r.out;
  // The second opening starts on the red cell.
  EXPECT_NE(r.out.find("start " + std::to_string(FL_RED) + " blue"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("foreground_colour " + std::to_string(blue_n) + "\n--\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[0,0,255] = blue\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("replayed " + std::to_string(red_n) + " " + std::to_string(blue_n) + "|"), std::string::npos)
      << r.out;
  if (can_screenshot()) {
    EXPECT_NE(r.out.find("corners 255,0,0 255,0,0 255,0,0 255,0,0 |"), std::string::npos) << r.out;
  }
}

// File -> Print -> PNG through the selector writes the pixels the screen shows in the view's place
// (here after a background picked in the colour map, with ubiquitin in the view when installed and
// the frame-rate text hidden).
TEST(ColourChoosers, PrintedPngHoldsTheViewsScreenPixels)
{
  if (!program_on_path("xdotool")) GTEST_SKIP() << "no xdotool";
  if (!can_screenshot()) GTEST_SKIP() << "neither import nor xwd and convert";
  RUN_COLOUR_CHILD({
    const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (access(ubq, R_OK) == 0) qov_update_state(OPEN_RECEPTOR, ubq);
    qov_update_state(DISPLAY_SCORE, 0);  // the frame-rate text changes between two drawings
    pick_colour("Graphics/Window/Background", 44);  // a cell of the grey ramp
    for (int i = 0; i < 10; i++) pump();
    const std::string shot = screenshot("shot.png");
    Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
    bar->picked(bar->find_item("File/Print/PNG"));
    pump();
    if (!selector_type_file("view.png")) std::printf("no File input|");
    for (int i = 0; i < 10; i++) pump();
    const decoded screen = read_png(shot), printed = read_png(work_dir + "/view.png");
    int vx = 0, vy = 0;
    screen_place(ogl_win, &vx, &vy);
    long differ = 0, coloured = 0;
    for (int y = 0; y < printed.height; y++)
      for (int x = 0; x < printed.width; x++) {
        const unsigned char *a = printed.at(x, y), *b = screen.at(vx + x, vy + y);
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
          if (differ < 12) std::printf("(%d,%d %d,%d,%d vs %d,%d,%d)", x, y, a[0], a[1], a[2], b[0], b[1], b[2]);
          differ++;
        }
        if (a[0] != a[1] || a[1] != a[2]) coloured++;
      }
    std::printf("printed %dx%d view %dx%d differ %ld coloured %s|", printed.width, printed.height,
                ogl_win->w(), ogl_win->h(), differ, coloured > 0 ? "yes" : "no");
  });
  EXPECT_NE(r.out.find("printed 732x532 view 732x532 differ 0 "), std::string::npos) << r.out;
  if (access("/usr/share/freesasa/test-data/1ubq.pdb", R_OK) == 0) {
    EXPECT_NE(r.out.find("coloured yes|"), std::string::npos) << r.out;  // the molecule is in it
  }
}

// The full chooser starts from the quick chooser's last colour; its value bar pulled to the bottom
// gives black, which "Apply" sends to its caller's code and keeps as FL_BLACK; opened again for
// another setting it is the same window, retitled, sending the new code; "Dismiss" hides it; the
// quick chooser then opens on the black cell and Escape keeps black.
TEST(ColourChoosers, FullChooserIsSharedRetitledRetargetedAndKeepsBlack)
{
  if (!program_on_path("xdotool")) GTEST_SKIP() << "no xdotool";
  RUN_COLOUR_CHILD({
    pick_colour("Graphics/Window/Background", FL_GREEN);
    learned();
    gui_fancy_colour_chooser("Ramp Min Colour", MESH_RAMP_MINCOL);
    pump();
    const int windows = gui_registries().windows;
    Fl_Window *panel = window_titled("Ramp Min Colour");
    Fl_Color_Chooser *chooser = panel ? color_chooser_in(panel) : nullptr;
    if (!chooser) {
      std::printf("no chooser|");
      return 0;
    }
    std::printf("start %.3f %.3f %.3f|", chooser->r(), chooser->g(), chooser->b());
    // The value bar is the chooser's second child: pressed at its bottom edge.
    Fl_Widget *bar = chooser->child(1);
    press_at(panel, bar->x() + bar->w() / 2, bar->y() + bar->h() - 1);
    click_label(panel, "Apply");
    std::printf("black %s last %d|", table_line("black").c_str(), (int)gui_last_colour());
    std::printf("%s--\n", joined(learned()).c_str());
    gui_fancy_colour_chooser("Ramp Max Colour", MESH_RAMP_MAXCOL);
    pump();
    std::printf("windows +%d title %s shown %d|", gui_registries().windows - windows, panel->label(),
                panel->shown());
    click_label(panel, "Apply");
    std::printf("%s--\n", joined(learned()).c_str());
    click_label(panel, "Dismiss");
    std::printf("dismissed %d|", panel->visible());
    pick_colour("Graphics/Window/Foreground", -1);
    std::printf("start %d last %d title %s|", start_cell_of_plan(), (int)gui_last_colour(), plan.title.c_str());
    std::printf("%s--\n", joined(learned()).c_str());
  });
  int black_n = -1;
  const size_t at = r.out.find("black ");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(sscanf(r.out.c_str() + at, "black %d [0,0,0]", &black_n), 1) << r.out;
  const std::string n = std::to_string(black_n);
  EXPECT_NE(r.out.find("start 0.000 1.000 0.000|"), std::string::npos) << r.out;  // FL_GREEN
  EXPECT_NE(r.out.find("last 56|mesh_ramp_mincol " + n + "\n--\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("windows +0 title Ramp Max Colour shown 1|mesh_ramp_maxcol " + n + "\n--\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("dismissed 0|start 56 last 56 title Foreground Colour|foreground_colour " + n + "\n--\n"), std::string::npos)
      << r.out;
  size_t reports = 0;
  for (size_t p = r.out.find("[0,0,0] = black\n"); p != std::string::npos; p = r.out.find("[0,0,0] = black\n", p + 1))
    reports++;
  EXPECT_EQ(reports, 3u) << r.out;
}
