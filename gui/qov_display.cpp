// The main window "Qov 4.5": the menu bar, the tool buttons, the zoom, separation and clipping-plane
// sliders around the OpenGL view, and the despatch of their action names into state codes, panels
// and file selections.  The window and its widgets are built once; the module keeps the widget
// pointers and the per-kind file-selection buffers; the switching tool buttons show the state of
// what they switch, read from the core.
#include "gui/qov_display.h"

#include <FL/Fl_Bitmap.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_draw.H>
#include <FL/filename.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_edits.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_bitmaps.h"
#include "gui/qov_gui.h"
#include "gui/qov_messages.h"
#include "gui/qov_panels.h"
#include "gui/qov_selector.h"
#include "gui/qov_view.h"
#include "gui/qov_visual.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_system.h"

gui_display *qov_display = nullptr;
gui_ogl *ogl_win = nullptr;

static const int win_border = 32;
static const int start_width = 800, start_height = 600;
// The window's size range: the width grows when the menu titles and the "Messages" button need more.
static int least_width = 470;
static const int least_height = 440;
static const int messages_width = 95;
static const int zoom_top = start_height - win_border - 200;  // the zoom slider's top at the start size

static Fl_Menu_Bar *menu_bar = nullptr;
static Fl_Slider *zoom_slider = nullptr;
static Fl_Value_Slider *r12_slider = nullptr;
static Fl_Slider *normal_slider = nullptr;
static Fl_Box *current_mode = nullptr;
static Fl_Group *messages_corner = nullptr;
static Fl_Bitmap *bmp_ptr, *bmp_id, *bmp_cc, *bmp_dag, *bmp_edo, *bmp_clip, *bmp_hammer, *bmp_rdag,
    *bmp_redo;
static double normal_home_value = 0.0;
static double normal_current_value = 0.0;

int gui_display::b() { return win_border; }
int gui_display::least_w() { return least_width; }
int gui_display::least_h() { return least_height; }
// Where the window opens: at its starting size, or as large as the screen where the screen is
// smaller (its right column, bottom row and "Messages" button then lie on it), centred.
static void opening_place(int *x, int *y, int *w, int *h)
{
  *w = std::min(start_width, Fl::w());
  *h = std::min(start_height, Fl::h());
  *x = (Fl::w() - *w) / 2;
  *y = (Fl::h() - *h) / 2;
}

int gui_display::top_row_end()
{
  int x, y, w, h;
  opening_place(&x, &y, &w, &h);
  return y + win_border;
}

// ---- Menu bar ---------------------------------------------------------------------------------

#define SUBMENU(label) {label, 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0}
#define BLOCKABLE(label) {label, 0, nullptr, (void *)1, FL_SUBMENU, 0, 0, 0, 0}
#define RADIO(label, action) {label, 0, button_cb, (void *)action, FL_MENU_RADIO, 0, 0, 0, 0}

static Fl_Menu_Item main_menu[] = {
    SUBMENU("File"),
      BLOCKABLE("Open"),
        GUI_ITEM_CB("Receptor", button_cb, "Open Receptor"),
        GUI_ITEM_CB("Ligand", button_cb, "Open Ligand"),
        GUI_ITEM_CB("Complex", button_cb, "Open Complex"),
        GUI_ITEM_CB("Dataset", button_cb, "Open Data"),
        GUI_ITEM_CB("Test", button_cb, "Open Test"),
        GUI_ITEM_CB("Cube", button_cb, "Open Cube"),
        GUI_ITEMS_END,
      BLOCKABLE("Close"),
        GUI_ITEM_CB("Receptor", button_cb, "Close Receptor"),
        GUI_ITEM_CB("Ligand", button_cb, "Close Ligand"),
        GUI_ITEM_CB("Complex", button_cb, "Close Complex"),
        GUI_ITEM_CB("All", button_cb, "Close All"),
        GUI_ITEMS_END,
      BLOCKABLE("Save"),
        GUI_ITEM_CB("Receptor", button_cb, "Save Receptor"),
        GUI_ITEM_CB("Ligand", button_cb, "Save Ligand"),
        GUI_ITEM_CB("Both", button_cb, "Save Both"),
        GUI_ITEM_CB("Complex", button_cb, "Save Complex"),
        GUI_ITEM_CB("Range", button_cb, "Save Range"),
        GUI_ITEM_CB("Summary", button_cb, "Save Summary"),
        GUI_ITEM_CB("Matrix", button_cb, "Save Matrix"),
        GUI_ITEM_CB("Transform", button_cb, "Save Transform"),
        SUBMENU("Symmetry"),
          RADIO("None", "Symmetry None"),
          RADIO("Crystal", "Symmetry Crystal"),
          RADIO("Biological", "Symmetry Biological"),
          GUI_ITEMS_END,
        GUI_ITEMS_END,
      BLOCKABLE("Print"),
        GUI_ITEM_CB("JPEG", button_cb, "Print JPEG"),
        GUI_ITEM_CB("PNG", button_cb, "Print PNG"),
        GUI_ITEM_CB("Postscript", button_cb, "Print PS"),
        GUI_ITEM_CB("EPS", button_cb, "Print EPS"),
        GUI_ITEM_CB("Pipe", button_cb, "Pipe"),
        GUI_ITEMS_END,
      SUBMENU("Memory"),
        GUI_ITEM_CB("Status", button_cb, "Memory Status"),
        GUI_ITEM_CB("Debug On", button_cb, "Memory On"),
        GUI_ITEM_CB("Debug Off", button_cb, "Memory Off"),
        GUI_ITEM_CB("Debug Full", button_cb, "Memory Debug"),
        GUI_ITEMS_END,
      SUBMENU("Cache"),
        GUI_ITEM_CB("Status", button_cb, "Cache Status"),
        GUI_ITEM_CB("Cache On", button_cb, "Cache On"),
        GUI_ITEM_CB("Cache Off", button_cb, "Cache Off"),
        GUI_ITEMS_END,
      SUBMENU("Logging"),
        GUI_ITEM_CB("Status", button_cb, "Log Status"),
        GUI_ITEM_CB("Logging On", button_cb, "Logging On"),
        GUI_ITEM_CB("Logging Off", button_cb, "Logging Off"),
        GUI_ITEMS_END,
      GUI_ITEM_CB("Progress", button_cb, "Progress"),
      GUI_ITEM_CB("Status", button_cb, "Status"),
      // The "Messages" button's entry, there at every width of the window (shown only while the log
      // goes to the message window).
      {"Messages", FL_ALT + 'm', button_cb, (void *)"Messages", FL_MENU_INVISIBLE, 0, 0, 0, 0},
      GUI_ITEM_CB("Exit", button_cb, "Exit"),
      GUI_ITEMS_END,
    SUBMENU("Controls"),
      GUI_ITEM_CB("Molecule", panel_cb, "Molecule"),
      GUI_ITEM_CB("Hetero", panel_cb, "Hetero"),
      GUI_ITEM_CB("Docking", panel_cb, "Docking"),
      GUI_ITEM_CB("Matching", panel_cb, "Matching"),
      GUI_ITEM_CB("Clustering", panel_cb, "Clustering"),
      GUI_ITEM_CB("Orientation", panel_cb, "Orientation"),
      GUI_ITEM_CB("Harmonics", panel_cb, "Harmonics"),
      GUI_ITEM_CB("Models", panel_cb, "Models"),
      GUI_ITEM_CB("Macro-Sampling", panel_cb, "Macro-Sampling"),
      GUI_ITEMS_END,
    SUBMENU("Graphics"),
      GUI_ITEM_CB("Solid Models", panel_cb, "Solid Models"),
      GUI_ITEM_CB("Solid Surfaces", panel_cb, "Solid Surfaces"),
      GUI_ITEM_CB("Dot Surfaces", panel_cb, "Dot Surfaces"),
      GUI_ITEM_CB("Harmonic Surfaces", panel_cb, "Sampling"),
      GUI_ITEM_CB("Cartoons", panel_cb, "Cartoons"),
      GUI_ITEM_CB("Projection", panel_cb, "Projection"),
      GUI_ITEM_CB("Animation", panel_cb, "Animation"),
      GUI_ITEM_CB("Lighting", panel_cb, "Lighting"),
      {"Fog", 0, button_cb, (void *)"Fog", FL_MENU_TOGGLE, 0, 0, 0, 0},
      SUBMENU("Window"),
        GUI_ITEM_CB("Foreground", button_cb, "Foreground"),
        GUI_ITEM_CB("Background", button_cb, "Background"),
        GUI_ITEM_CB("Full", button_cb, "XL Window"),
        GUI_ITEM_CB("A3", button_cb, "A3 Window"),
        GUI_ITEM_CB("A4", button_cb, "A4 Window"),
        GUI_ITEM_CB("A5", button_cb, "A5 Window"),
        GUI_ITEM_CB("Letter", button_cb, "AL Window"),
        GUI_ITEMS_END,
      SUBMENU("Mouse"),
        RADIO("3-Button", "Unix Mouse"),
        RADIO("2-Button", "Windows Mouse"),
        GUI_ITEMS_END,
      GUI_ITEMS_END,
    BLOCKABLE("Macros"),
      GUI_ITEM_CB("Run", button_cb, "Run Macro"),
      {"Learn", 0, button_cb, (void *)"Learn Macro", FL_MENU_TOGGLE, 0, 0, 0, 0},
      GUI_ITEM_CB("Save", button_cb, "Save Macro"),
      GUI_ITEM_CB("Forget", button_cb, "Forget Macro"),
      GUI_ITEMS_END,
    SUBMENU("Help"),
      GUI_ITEM_CB("Manual", button_cb, "Help"),
      GUI_ITEM_CB("About", button_cb, "About"),
      GUI_ITEMS_END,
    GUI_ITEMS_END,
};

#undef SUBMENU
#undef BLOCKABLE
#undef RADIO

Fl_Menu_Item *gui_main_menu(void) { return main_menu; }

// The submenu titles whose user data is 1 (Open, Close, Save, Print, Macros) are the blockable ones.
void gui_menu_block(int flag)
{
  const int n = (int)(sizeof main_menu / sizeof main_menu[0]);
  for (int i = 0; i < n; i++) {
    Fl_Menu_Item &item = main_menu[i];
    if (!item.text || item.user_data() != (void *)1) continue;
    if (flag)
      item.deactivate();
    else
      item.activate();
  }
  if (menu_bar) menu_bar->redraw();
}

// The toggle and radio entries' marks follow the state they show, however it changed (the entry, a
// macro, a key): they are set again when the menu bar opens, after each action and at each drawing
// of the view.
static void set_mark(const char *action, int on)
{
  for (Fl_Menu_Item &item : main_menu)
    if (item.text && item.callback() == button_cb && item.user_data() &&
        strcmp((const char *)item.user_data(), action) == 0) {
      if (on)
        item.set();
      else
        item.clear();
    }
}

void gui_menu_marks(void)
{
  set_mark("Fog", gs.fog != 0);
  set_mark("Learn Macro", qov_query_cmd() != 0);
  const int two_buttons = gui_kept()->windows_mouse != 0;
  set_mark("Unix Mouse", !two_buttons);
  set_mark("Windows Mouse", two_buttons);
  set_mark("Symmetry None", gs.symmetry == 0);
  set_mark("Symmetry Crystal", gs.symmetry == 1);
  set_mark("Symmetry Biological", gs.symmetry == 2);
}

namespace {
class marked_menu_bar : public Fl_Menu_Bar {
 public:
  marked_menu_bar(int x, int y, int w, int h) : Fl_Menu_Bar(x, y, w, h) {}
  // A menu opened by a press may close over the view: the quit keys wait for the pointer to move.
  int handle(int event)
  {
    if (event == FL_PUSH || event == FL_SHORTCUT) gui_menu_marks();
    const int used = Fl_Menu_Bar::handle(event);
    if (event == FL_PUSH) gui_hold_quit_keys();
    return used;
  }
};
}  // namespace

// ---- Tool buttons -----------------------------------------------------------------------------

struct tool {
  const char *action, *tip;
  const unsigned char *bits, *inactive_bits;
};

static const tool pointer_tools[] = {
    {"Point3Der", "pointer mode", left_ptr_bits, nullptr},
    {"ID", "atom picking", id_bits, nullptr},
    {"EditCentre", "edit scene centre", cc_bits, nullptr},
    {"EditMolecule", "edit molecular orientations", dag_bits, rdag_bits},
    {"EditOrigin", "edit molecular origins", edo_bits, redo_bits},
    {"Clip", "scene clipping", clip_bits, nullptr},
    {"Hammer", "hammer (undo)", hammer_bits, nullptr},
};

static const tool display_tools[] = {
    {"Home", "home view", home_bits, nullptr},
    {"Lock", "set home view", lock_bits, nullptr},
    {"Unlock", "reset home view", ulock_bits, nullptr},
    {"Score", "graphics text", six_bits, nullptr},
    {"Axes", "graphical axes", axes_bits, nullptr},
    {"Axis", "intermolecular axis", axis_bits, nullptr},
    {"Models", "solid models", vdw_bits, nullptr},
    {"Surface", "solid surfaces", surf_bits, rsurf_bits},
    {"Harmonics", "harmonic surfaces", harm_bits, nullptr},
    {"Cartoons", "cartoons", cart_bits, nullptr},
    {"Sidechains", "sidechains", schain_bits, nullptr},
    {"SolidMotion", "solid motion", fill_bits, nullptr},
};

enum { n_tools = 21 };
static Fl_Widget *tool_buttons[n_tools];  // the 19 tool buttons and the two reset buttons
static int n_tool_buttons = 0;

// The display buttons that switch something on and off, and the state code of what they switch.
struct tool_switch {
  const char *action;
  int code;
};

static const tool_switch tool_switches[] = {
    {"Score", DISPLAY_SCORE},     {"Axes", DISPLAY_AXES},          {"Axis", MOLECULAR_AXIS},
    {"Models", MODEL_DISPLAY},    {"Surface", MESH_DISPLAY},       {"Harmonics", HARMONIC_DISPLAY},
    {"Cartoons", DISPLAY_CARTOON}, {"Sidechains", DISPLAY_SIDECHAIN}, {"SolidMotion", MOTION_FILL},
};

static const tool_switch *find_switch(const char *action)
{
  for (const tool_switch &t : tool_switches)
    if (strcmp(t.action, action) == 0) return &t;
  return nullptr;
}

static Fl_Bitmap *bitmap(const unsigned char *bits) { return new Fl_Bitmap(bits, 16, 16); }

static gui_button *make_tool(int x, int y, const tool &t)
{
  gui_button *b = new gui_button(x, y, 22, 22, t.action, t.tip, bitmap(t.bits), button_cb);
  if (find_switch(t.action)) {
    // Shown on as the panels' toggles are: a lit (yellow) sunken box.
    b->down_box(FL_DOWN_BOX);
    b->selection_color(FL_YELLOW);
  }
  if (t.inactive_bits) {
    b->deimage(bitmap(t.inactive_bits));
    gui_register_block(b);
  }
  tool_buttons[n_tool_buttons++] = b;
  return b;
}

Fl_Widget *gui_tool_button(const char *action)
{
  for (int i = 0; i < n_tool_buttons; i++)
    if (strcmp((const char *)tool_buttons[i]->user_data(), action) == 0) return tool_buttons[i];
  return nullptr;
}

// A switching button shows pressed and lit while what it switches is on, however it was switched
// (the button, its panel, a macro): set again after each action and at each drawing of the view.
void gui_tool_marks(void)
{
  for (const tool_switch &t : tool_switches)
    if (Fl_Button *b = (Fl_Button *)gui_tool_button(t.action)) b->value(qov_display_switch_on(t.code));
}

Fl_Slider *gui_zoom_slider(void) { return zoom_slider; }
Fl_Slider *gui_r12_slider(void) { return r12_slider; }
Fl_Slider *gui_normal_slider(void) { return normal_slider; }
Fl_Widget *gui_current_mode(void) { return current_mode; }
Fl_Widget *gui_menu_bar(void) { return menu_bar; }

// ---- The window -------------------------------------------------------------------------------

// Where the menu bar's titles end: it draws them from 6 pixels in, 16 apart.
static int menu_titles_end(void)
{
  int end = menu_bar->x() + 6;
  for (const Fl_Menu_Item *m = menu_bar->menu(); m && m->text; m = m->next()) end += m->measure(nullptr, menu_bar) + 16;
  return end;
}

static void messages_cb(Fl_Widget *, void *) { gui_raise_messages(); }

// Alt+m over any other window of the program (a panel, the progress panel during a job, a
// selector): the toolkit offers a shortcut only to the widgets of the window under the pointer,
// which do not hold the main window's "Messages".
static int messages_shortcut(int event)
{
  if (event != FL_SHORTCUT || !Fl::test_shortcut(FL_ALT + 'm')) return 0;
  gui_raise_messages();
  return 1;
}

// The widgets are laid out for the starting size; a smaller screen then resizes the window as a
// user would, so the window's layout rules place them.
gui_display::gui_display() : gui_win("Qov 4.5", 0, 0, start_width, start_height)
{
  const int W = start_width, H = start_height, b = win_border;
  bmp_ptr = bitmap(left_ptr_bits);
  bmp_id = bitmap(id_bits);
  bmp_cc = bitmap(cc_bits);
  bmp_dag = bitmap(dag_bits);
  bmp_edo = bitmap(edo_bits);
  bmp_clip = bitmap(clip_bits);
  bmp_hammer = bitmap(hammer_bits);
  bmp_rdag = bitmap(rdag_bits);
  bmp_redo = bitmap(redo_bits);

  Fl_Group *all = new Fl_Group(0, 0, Fl::w() > W ? Fl::w() : W, Fl::h() > H ? Fl::h() : H);

  // Top row: the menu bar, which never resizes.
  Fl_Group *top = new Fl_Group(b, 1, 300, 30);
  menu_bar = new marked_menu_bar(b, 1, 300, 30);
  menu_bar->menu(main_menu);
  menu_bar->down_box(FL_BORDER_BOX);
  menu_bar->textsize(13);
  menu_bar->labelsize(13);
  top->resizable(nullptr);
  top->end();
  // The least width holds the menu titles and, beside them, the whole "Messages" button.
  least_width = std::max(least_width, menu_titles_end() + messages_width + b + 2);
  size_range(std::min(least_width, Fl::w()), std::min(least_height, Fl::h()), 0, 0);
  // The "Messages" button at the top right, in a group of its own that holds it (a click reaches
  // only the widgets inside their group's box) and keeps it at the right edge.
  if (gui_redirect_messages()) {
    for (Fl_Menu_Item &item : main_menu)
      if (item.text && item.user_data() && item.callback() == button_cb &&
          strcmp((const char *)item.user_data(), "Messages") == 0)
        item.show();
    Fl_Group *corner = messages_corner = new Fl_Group(W - messages_width - b - 2, 1, messages_width, 30);
    gui_action *messages = new gui_action(W - messages_width - b - 2, 1, messages_width, 30, "Messages", messages_cb);
    messages->labelsize(13);
    messages->shortcut(FL_ALT + 'm');
    messages->tooltip("show message window (Alt/m)");
    Fl::add_handler(messages_shortcut);
    corner->resizable(nullptr);
    corner->end();
  }

  // Left column: the current mode, the pointer-mode buttons, the zoom slider and its reset.
  Fl_Group *left = new Fl_Group(0, 0, b, H);
  current_mode = new Fl_Box(5, 5, 22, 22);
  current_mode->box(FL_PLASTIC_UP_BOX);
  current_mode->tooltip("current mode");
  current_mode->image(bmp_ptr);
  for (int i = 0; i < 7; i++) make_tool(5, 32 * (i + 1), pointer_tools[i]);
  zoom_slider = new gui_vscale(2, zoom_top, 28, H - b - zoom_top, nullptr, 0.0, -80.0, 120.0, button_cb);
  zoom_slider->tooltip("zoom (scale)");
  zoom_slider->user_data((void *)"Zoom");
  Fl_Button *zoom_home = new Fl_Button(10, H - 22, 12, 12);
  zoom_home->tooltip("default zoom factor");
  zoom_home->callback(button_cb, (void *)"DefaultZoom");
  tool_buttons[n_tool_buttons++] = zoom_home;
  left->resizable(zoom_slider);
  left->end();

  // Right column: the program's picture and the display buttons.
  Fl_Group *right = new Fl_Group(W - b, 0, b, H);
  Fl_Box *picture = new Fl_Box(W - b, 0, b, b);
  std::string jpeg = std::string(qov_getenv("QOV_ROOT")) + "/data/qov22x22.jpg";
  if (qov_filesize(jpeg.c_str()) > 0) picture->image(new Fl_JPEG_Image(jpeg.c_str()));
  for (int i = 0; i < 12; i++) make_tool(W - b + 5, 32 * (i + 1), display_tools[i]);
  right->resizable(nullptr);
  right->end();

  // Bottom row: the separation slider and its reset, in a group where only the slider stretches, so
  // that the reset button keeps its size in a narrow window; the clipping-plane slider.
  Fl_Group *separation = new Fl_Group(32, H - b, 454, b);
  Fl_Box *r_label = new Fl_Box(32, H - b, 32, 32, "R:");
  r_label->labelsize(14);
  r12_slider = new Fl_Value_Slider(64, H - b + 2, 400, 28);
  r12_slider->type(FL_HOR_NICE_SLIDER);
  r12_slider->bounds(0.0, 100.0);
  r12_slider->value(0.0);
  r12_slider->precision(1);
  r12_slider->textsize(13);
  r12_slider->labelsize(13);
  r12_slider->tooltip("intermolecular separation");
  r12_slider->when(FL_WHEN_CHANGED);
  r12_slider->callback(button_cb, (void *)"R12");
  Fl_Button *r12_home = new Fl_Button(474, H - b + 10, 12, 12);
  r12_home->tooltip("default intermolecular separation");
  r12_home->callback(button_cb, (void *)"Default R12");
  tool_buttons[n_tool_buttons++] = r12_home;
  separation->resizable(r12_slider);
  separation->end();
  normal_slider = new Fl_Slider(W - b - 100, H - b + 2, 100, 28);
  normal_slider->type(FL_HOR_NICE_SLIDER);
  normal_slider->bounds(-100.0, 100.0);
  normal_slider->step(1.0);
  normal_slider->value(normal_home_value);
  normal_slider->when(FL_WHEN_CHANGED);
  normal_slider->callback(button_cb, (void *)"MoveNormal");
  normal_slider->hide();

  // Centre: the framed view.
  Fl_Box *frame = new Fl_Box(FL_DOWN_FRAME, b, b, W - 2 * b, H - 2 * b, nullptr);
  (void)frame;
  ogl_win = new gui_ogl(b + 2, b + 2, W - 2 * b - 4, H - 2 * b - 4);
  ogl_win->mode(FL_DOUBLE | FL_DEPTH | (gui_have_stereo() ? FL_STEREO : 0));
  all->resizable(ogl_win);
  all->end();
  resizable(all);
  end();
  int x, y, w, h;
  opening_place(&x, &y, &w, &h);
  resize(x, y, w, h);
}

// In a window less tall than at the start, the zoom slider's top moves up as far as the pointer-mode
// buttons let it (its bottom follows the window's), so that it keeps a usable length.
static void place_zoom_slider(int H)
{
  if (!zoom_slider) return;
  const int under_tools = 32 * 8, top = std::min(zoom_top, std::max(under_tools, H - win_border - 200));
  zoom_slider->resize(zoom_slider->x(), top, zoom_slider->w(), H - win_border - top);
}

// The "Messages" button stays whole at the right edge beside the picture box (the window's layout
// alone would move it in proportion, under the picture).  Where the window is too narrow for the
// whole button beside the menu titles it is hidden, never cut or covered: File/Messages (Alt+m)
// does the same at every width.
static void place_messages_button(int W)
{
  if (!messages_corner || !menu_bar || messages_corner->children() < 1) return;
  Fl_Widget *button = messages_corner->child(0);
  const int b = win_border, right = W - b - 2, width = messages_width;
  const int menu_end = menu_titles_end();
  messages_corner->resize(right - width, 1, width, 30);
  button->resize(right - width, 1, width, 30);
  if (right - width >= menu_end) {
    messages_corner->show();
    messages_corner->redraw();
  } else {
    messages_corner->hide();
  }
}

// The size range is only a request to a window manager, which may be absent or pay it no heed; the
// window made smaller than the range by the server is given its least size back, where every menu
// title, tool button and slider is whole and reachable (a smaller screen bounds it).  A manager that
// answers with the same small size again is left its way, so that the two never take turns.
void gui_display::resize(int x, int y, int w, int h)
{
  static int kept_w = 0, kept_h = 0;  // the small size last given back
  gui_win::resize(x, y, w, h);
  const int least_w = std::min(least_width, Fl::w()), least_h = std::min(least_height, Fl::h());
  const bool small = w < least_w || h < least_h;
  if (shown() && small && !(w == kept_w && h == kept_h)) {
    kept_w = w;
    kept_h = h;
    gui_win::resize(x, y, std::max(w, least_w), std::max(h, least_h));
  } else if (!small && w > least_w && h > least_h) {
    kept_w = kept_h = 0;  // a size the user chose: a later small one is given back again
  }
  place_messages_button(this->w());
  place_zoom_slider(this->h());
}

// ---- Pointer modes and the entry points the core calls ----------------------------------------

static void show_mode(Fl_Bitmap *icon)
{
  if (!current_mode) return;
  current_mode->image(icon);
  current_mode->redraw();
}

// Sends the mode; the icon changes only when the dispatcher took it.
static void pointer_mode(int mode, Fl_Bitmap *icon)
{
  qov_update_state(POINTER_MODE, mode);
  if (qov_get_pointer_mode() == mode) show_mode(icon);
}

void gui_pointer_mode(void) { pointer_mode(1, bmp_ptr); }
void gui_edit_mode(void) { pointer_mode(4, bmp_dag); }
void gui_origin_mode(void) { pointer_mode(6, bmp_cc); }
void install_pointer_icon(void) { show_mode(bmp_ptr); }

void activate_normal(void)
{
  if (normal_slider) normal_slider->show();
}

void deactivate_normal(void)
{
  if (normal_slider) normal_slider->hide();
}

void post_distance_value(double separation)
{
  if (!r12_slider) return;
  if (separation < 0.0) separation = 0.0;
  if (separation > 100.0) separation = 100.0;
  r12_slider->value(separation);
}

char *set_pdb_path(char *buffer)
{
  snprintf(buffer, 257, "%s", qov_make_path("QOV_PDB", "/examples"));
  return buffer;
}

// ---- File selections --------------------------------------------------------------------------

enum { buffer_size = 257 };

struct file_kind {
  char directory[buffer_size];
  char pattern[buffer_size];
};

static file_kind pdb_files = {"", "*.pdb"}, data_files = {"", "*.dat"}, save_files = {"", "*.pdb"},
                 summary_files = {"", "*.sum"}, dock_files = {"", "*.qov"},
                 macro_files = {"", "*.mac"}, learned_files = {"", "*.mac"},
                 pipe_files = {"", "*"};
static char prt_dir[buffer_size] = "";
static char ps_pattern[buffer_size] = "*.ps", eps_pattern[buffer_size] = "*.eps",
            jpg_pattern[buffer_size] = "*.jpg", png_pattern[buffer_size] = "*.png";

struct file_action {
  const char *action;
  int code;
  char *directory;
  char *pattern;
  const char *variable, *suffix;  // the first directory, when the buffer is empty (null: none)
};

static const file_action file_actions[] = {
    {"Open Receptor", OPEN_RECEPTOR, pdb_files.directory, pdb_files.pattern, "QOV_PDB", "/examples"},
    {"Open Ligand", OPEN_LIGAND, pdb_files.directory, pdb_files.pattern, "QOV_PDB", "/examples"},
    {"Open Complex", OPEN_COMPLEX, pdb_files.directory, pdb_files.pattern, "QOV_PDB", "/examples"},
    {"Open Data", OPEN_DATA, data_files.directory, data_files.pattern, "QOV_DATA", "/examples"},
    {"Save Receptor", SAVE_RECEPTOR, save_files.directory, save_files.pattern, nullptr, nullptr},
    {"Save Ligand", SAVE_LIGAND, save_files.directory, save_files.pattern, nullptr, nullptr},
    {"Save Complex", SAVE_COMPLEX, save_files.directory, save_files.pattern, nullptr, nullptr},
    {"Save Both", SAVE_BOTH, save_files.directory, save_files.pattern, nullptr, nullptr},
    {"Save Summary", SAVE_SUMMARY, summary_files.directory, summary_files.pattern, nullptr, nullptr},
    {"Save Matrix", SAVE_MATRIX, dock_files.directory, dock_files.pattern, nullptr, nullptr},
    {"Save Transform", SAVE_TRANSFORM, dock_files.directory, dock_files.pattern, nullptr, nullptr},
    {"Run Macro", RUN_MACRO_FILE, macro_files.directory, macro_files.pattern, "QOV_MACROS",
     "/examples"},
    {"Save Macro", LEARNING_SAVE, learned_files.directory, learned_files.pattern, nullptr, nullptr},
    {"Pipe", PIPE_BOTH, pipe_files.directory, pipe_files.pattern, "QOV_PIPES", "/pipes"},
    {"Print PS", PRINT_PS, prt_dir, ps_pattern, nullptr, nullptr},
    {"Print EPS", PRINT_EPS, prt_dir, eps_pattern, nullptr, nullptr},
    {"Print JPEG", PRINT_JPEG, prt_dir, jpg_pattern, nullptr, nullptr},
    {"Print PNG", PRINT_PNG, prt_dir, png_pattern, nullptr, nullptr},
};

static const file_action *find_file_action(const char *action)
{
  for (const file_action &f : file_actions)
    if (strcmp(f.action, action) == 0) return &f;
  return nullptr;
}

static void select_file(const file_action &f)
{
  if (f.code == PIPE_BOTH)
    gui_create_program_fsb(f.action, f.directory, f.pattern, open_file_cb);
  else
    gui_create_fsb(f.action, f.directory, f.pattern, open_file_cb);
}

// A kind's first directory is its variable's folder where that folder exists; otherwise the
// selector starts in the working directory.
static void open_file_selection(const file_action &f)
{
  if (!f.directory[0] && f.variable) {
    if (f.directory == pdb_files.directory)
      set_pdb_path(f.directory);
    else
      snprintf(f.directory, buffer_size, "%s", qov_make_path(f.variable, f.suffix));
    if (!fl_filename_isdir(f.directory)) f.directory[0] = '\0';
  }
  select_file(f);
}

void open_file_cb(const char *action, const char *filename)
{
  const file_action *f = action ? find_file_action(action) : nullptr;
  if (!f) {
    qov_msg("Unhandled action in open_file_cb(): %s\n", action ? action : "");
    return;
  }
  gui_echo_line(f->code, filename);
  qov_update_state(f->code, filename);
}

// ---- Action despatch --------------------------------------------------------------------------

// Actions that send one code with fixed whole-number arguments (nargs of them).
struct simple_action {
  const char *action;
  int code, nargs, a, b;
};

static const simple_action simple_actions[] = {
    {"Open Test", OPEN_TEST, 0, 0, 0},
    {"Open Cube", OPEN_CUBE, 0, 0, 0},
    {"Close Receptor", CLOSE_RECEPTOR, 0, 0, 0},
    {"Close Ligand", CLOSE_LIGAND, 0, 0, 0},
    {"Close Complex", CLOSE_COMPLEX, 0, 0, 0},
    {"Close All", CLOSE_ALL, 0, 0, 0},
    {"Symmetry None", SAVE_SYMMETRY, 1, 0, 0},
    {"Symmetry Crystal", SAVE_SYMMETRY, 1, 1, 0},
    {"Symmetry Biological", SAVE_SYMMETRY, 1, 2, 0},
    {"Memory Status", MEMORY_STATUS, 0, 0, 0},
    {"Memory On", MEMORY_REPORTS, 1, 1, 0},
    {"Memory Off", MEMORY_REPORTS, 1, 0, 0},
    {"Memory Debug", MEMORY_REPORTS, 1, 2, 0},
    {"Cache Status", DISC_CACHE, 1, -1, 0},
    {"Cache On", DISC_CACHE, 1, 1, 0},
    {"Cache Off", DISC_CACHE, 1, 0, 0},
    {"Log Status", SESSION_LOG, 1, -1, 0},
    {"Logging On", SESSION_LOG, 1, 1, 0},
    {"Logging Off", SESSION_LOG, 1, 0, 0},
    {"Status", PRINT_INFO, 0, 0, 0},
    {"Exit", EXIT, 0, 0, 0},
    {"Fog", TOGGLE_FOG, 0, 0, 0},
    {"XL Window", RESIZE_WINDOW, 2, 0, 0},
    {"A3 Window", RESIZE_WINDOW, 2, 1190, 841},
    {"A4 Window", RESIZE_WINDOW, 2, 841, 595},
    {"A5 Window", RESIZE_WINDOW, 2, 595, 420},
    {"AL Window", RESIZE_WINDOW, 2, 792, 612},
    {"Unix Mouse", WINDOWS_MOUSE, 1, 0, 0},
    {"Windows Mouse", WINDOWS_MOUSE, 1, 1, 0},
    {"Learn Macro", LEARNING_ON, 0, 0, 0},
    {"Forget Macro", LEARNING_OFF, 0, 0, 0},
    {"Help", LAUNCH_BROWSER, 0, 0, 0},
    {"Home", SELECT_HOME_VIEW, 0, 0, 0},
    {"Lock", LOCK_HOME_VIEW, 1, 1, 0},
    {"Unlock", LOCK_HOME_VIEW, 1, 0, 0},
    {"Hammer", HAMMER_POINTER_MODE, 0, 0, 0},
    {"Default R12", DEFAULT_SEPARATION, 0, 0, 0},
};

// Actions that open a panel or a chooser, or flip a display through its panel's entry point.
struct window_action {
  const char *action;
  void (*open)(void);
};

static void choose_foreground(void) { gui_simple_colour_chooser(FOREGROUND_COLOUR); }
static void choose_background(void) { gui_simple_colour_chooser(BACKGROUND_COLOUR); }

static const window_action button_windows[] = {
    {"Save Range", gui_create_save},
    {"Progress", gui_create_progress},
    {"Foreground", choose_foreground},
    {"Background", choose_background},
};

static const window_action panel_windows[] = {
    {"Molecule", gui_create_molecule},
    {"Hetero", gui_create_hetero},
    {"Docking", gui_create_docking},
    {"Matching", gui_create_matching},
    {"Clustering", gui_create_cluster},
    {"Orientation", gui_create_orientation},
    {"Harmonics", gui_create_harmonics},
    {"Models", gui_create_model},
    {"Macro-Sampling", gui_create_macrosampling},
    {"Solid Models", gui_create_solid},
    {"Solid Surfaces", gui_create_surfaces},
    {"Dot Surfaces", gui_create_dot},
    {"Sampling", gui_create_gnome},
    {"Cartoons", gui_create_cartoon},
    {"Projection", gui_create_projection},
    {"Animation", gui_create_movie},
    {"Lighting", gui_create_lighting},
};

// The entries that open, show or close molecules and shapes leave their macro line in the log.
static void send_simple(const simple_action &s)
{
  if (s.code == OPEN_TEST || s.code == OPEN_CUBE || s.code == CLOSE_ALL) gui_echo_line(s.code, nullptr);
  if (s.nargs == 0)
    qov_update_state(s.code);
  else if (s.nargs == 1)
    qov_update_state(s.code, s.a);
  else
    qov_update_state(s.code, s.a, s.b);
}

static void move_normal(void)
{
  const double v = normal_slider->value();
  qov_update_state(MOVE_NORMAL, (v - normal_current_value) * 0.01);
  if (v >= -99.0 && v <= 99.0) {
    normal_current_value = v;
  } else {
    normal_slider->value(normal_home_value);
    normal_current_value = normal_home_value;
  }
}

// A switching button turns off what shows and on what does not, then shows the new state.
static void switch_tool(const char *action)
{
  const tool_switch *t = find_switch(action);
  const int value = !qov_display_switch_on(t->code);
  switch (t->code) {
  case MOTION_FILL:
    post_drag_mode(value);
    qov_update_state(MOTION_FILL, value);
    break;
  case DISPLAY_SCORE:
  case DISPLAY_AXES:
  case MOLECULAR_AXIS: qov_update_state(t->code, value); break;
  case MODEL_DISPLAY: toggle_model_display(); break;
  case MESH_DISPLAY: toggle_surface_display(); break;
  case HARMONIC_DISPLAY: toggle_harmonic_display(); break;
  case DISPLAY_CARTOON: toggle_cartoon_display(); break;
  default: toggle_sidechain_display(); break;
  }
  gui_tool_marks();
}

void button_cb(Fl_Widget *w, void *data)
{
  (void)w;
  const char *action = (const char *)data;
  if (!action) return;
  if (find_switch(action)) return switch_tool(action);
  for (const simple_action &s : simple_actions)
    if (strcmp(s.action, action) == 0) {
      send_simple(s);
      return gui_menu_marks();
    }

  if (strcmp(action, "Point3Der") == 0) return gui_pointer_mode();
  if (strcmp(action, "ID") == 0) return pointer_mode(3, bmp_id);
  if (strcmp(action, "EditCentre") == 0) return gui_origin_mode();
  if (strcmp(action, "EditMolecule") == 0) return gui_edit_mode();
  if (strcmp(action, "EditOrigin") == 0) return pointer_mode(5, bmp_edo);
  if (strcmp(action, "Clip") == 0) return pointer_mode(2, bmp_clip);
  if (strcmp(action, "Zoom") == 0 && zoom_slider)
    return qov_update_state(ZOOM_FACTOR, pow(10.0, zoom_slider->value() * 0.01));
  if (strcmp(action, "DefaultZoom") == 0) {
    if (zoom_slider) zoom_slider->value(0.0);
    return qov_update_state(ZOOM_FACTOR, 1.0);
  }
  if (strcmp(action, "R12") == 0 && r12_slider)
    return qov_update_state(MOLECULE_SEPARATION, r12_slider->value());
  if (strcmp(action, "MoveNormal") == 0 && normal_slider) return move_normal();
  if (strcmp(action, "About") == 0) return gui_create_about();
  if (strcmp(action, "Messages") == 0) return gui_raise_messages();
  if (strcmp(action, "Save Macro") == 0 && !qov_query_cmd()) {
    qov_wrn("You need to select \"Learn\" before you can \"Save\".\n");
    return;
  }
  if (const file_action *f = find_file_action(action)) return open_file_selection(*f);
  for (const window_action &a : button_windows)
    if (strcmp(a.action, action) == 0) return a.open();
  qov_err("Unimplemented action in despatch_button():\n");
  qov_err("%s\n", action);
}

void panel_cb(Fl_Widget *w, void *data)
{
  (void)w;
  const char *action = (const char *)data;
  if (!action) return;
  for (const window_action &a : panel_windows)
    if (strcmp(a.action, action) == 0) return a.open();
  qov_err("Unimplemented action in despatch_panel():\n");
  qov_err("%s\n", action);
}
