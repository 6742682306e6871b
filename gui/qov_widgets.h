// The interface's widget classes: thin layers over the toolkit's windows and controls that fix the
// look (fonts, sizes, label places, callback timing) in one place, the automatic layout of control
// panels and their cascade on the screen, the window, blockable and draggable registries, the mouse
// cursor of all windows, the colour conversions and the view window's GL text.
#ifndef QOV_WIDGETS_H
#define QOV_WIDGETS_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

// A window of the program: registered for cursor changes and for closing at exit, with the icon.
class gui_win : public Fl_Window {
 public:
  gui_win(const char *title, int x, int y, int w, int h);
  virtual ~gui_win() {}
  void dismiss();  // iconizes the window
  // A press that no control takes goes to the toggle whose label it falls on.
  int handle(int event);
};

// A control panel: starts a new automatic layout; the (title, w, h) form opens at the next
// cascade position.
class gui_panel : public gui_win {
 public:
  gui_panel(const char *title, int w, int h);
  gui_panel(const char *title, int x, int y, int w, int h);
  virtual ~gui_panel() {}
  // Before its first showing the panel fits its controls (gui_fit_panel); every showing keeps it
  // on the screen, and a newly shown one its window manager's frame too.
  void show();
  void dismiss();  // iconizes, then hides the window
  static int dx();
  static int dy();
  static int xpos();
  static int ypos();
  static void xpos(int x);
  static void ypos(int y);
  static void tiny();
  static void little();
  static void normal();
  static void big();
  static void large();

 private:
  void start_layout(int w, int h);
  int fitted = 0;
};

// Measures every control of the window with the fonts it is drawn in (labels beside, above or
// inside their boxes, a choice's widest item) and makes room where one would be cut or cover
// another: a box too narrow for its text widens, a label or box that runs into its neighbour or
// out of the window moves right (or down) together with everything that starts at or past it, and
// the window grows by as much.  Answers the number of pixels added.
int gui_fit_panel(Fl_Window *window);
// Keeps the window on the screen: its corner moved so that as much of it as fits is shown.
void gui_keep_on_screen(Fl_Window *window);
// Whether a window manager runs on the screen (one holds the root's substructure redirect).
int gui_window_manager(void);
// The room a window manager's frame takes around a shown window: left, top, right and bottom (all 0
// without a window manager).
void gui_frame_margins(Fl_Window *window, int margins[4]);
// After a shown window was given the size w x h: waits (at most half a second) until its frame has
// taken that size, then moves the window until the frame, title bar included, is on the screen.
void gui_frame_onto_screen(Fl_Window *window, int w, int h, const int margins[4]);

// A toggle switches on a click anywhere on its box or its label (the window hands it the presses
// on the label, which lies outside its box).
class gui_toggle : public Fl_Button {
 public:
  gui_toggle(const char *label, int value, Fl_Callback *cb, long code = 0);
  gui_toggle(int x, int y, const char *label, int value, Fl_Callback *cb, long code = 0);
  virtual ~gui_toggle() {}
  static int w();
  static int h();
  static int dx();
  static int dy();
  int handle(int event);
  // Whether the point (window coordinates) lies on the box or on the label drawn beside it.
  bool hit(int x, int y) const;
  // Shows the setting in force (on when non-zero); nothing while the toggle is held down.
  void show_setting(int on);

 private:
  void init(int value, Fl_Callback *cb, long code);
  int pressed_from = 0;  // the value when the press began
};

class gui_action : public Fl_Button {
 public:
  gui_action(const char *label, Fl_Callback *cb);
  gui_action(int x, int y, const char *label, Fl_Callback *cb);
  gui_action(int x, int y, int w, int h, const char *label, Fl_Callback *cb);
  virtual ~gui_action() {}
  int dx() const;
  int dy() const;

 private:
  void init(Fl_Callback *cb);
};

// A tool button: an image, a tooltip and its action text as user data.
class gui_button : public Fl_Button {
 public:
  gui_button(int x, int y, int w, int h, const char *action, const char *tip, Fl_Image *image,
             Fl_Callback *cb);
  virtual ~gui_button() {}
};

// A toggle's, choice's or slider's `code` is its callback's user data: the state code the shared
// callbacks below send.

// Items of a choice's menu, every field given: a label, optionally with a callback and its data,
// and the closing empty item.
#define GUI_ITEM(label) {label, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
#define GUI_ITEM_CB(label, cb, data) {label, 0, cb, (void *)(data), 0, 0, 0, 0, 0}
#define GUI_ITEMS_END GUI_ITEM(nullptr)

// A choice shows the setting in force: its own item when one stands for it, else the value itself
// as an extra item after them (choosing that item sends nothing: it is what is in force already).
class gui_choice : public Fl_Choice {
 public:
  gui_choice(const char *label, int value, Fl_Menu_Item *items, Fl_Callback *cb, long code = 0);
  gui_choice(int x, int y, const char *label, int value, Fl_Menu_Item *items, Fl_Callback *cb,
             long code = 0);
  virtual ~gui_choice() {}
  static int w();
  static int h();
  static int dx();
  static int dy();
  // Replaces the items (the extra item goes with the old ones); the first item shows.
  void items(Fl_Menu_Item *items);
  // A setting that is an item's index: that item, or the number as the extra item.
  void show_index(int index);
  // A setting that an item's label reads as: that item, or the number as the extra item.
  void show_number(double value);
  // A setting named by a text (a colour's name): the item of that label, or the text as the extra
  // item.
  void show_label(const char *text);
  // A colour setting: the item that stands for it when it is a colouring (a negative number; the
  // i-th of the n `colourings` is item i's, a number from 0 up for an item that stands for none),
  // else a colour of the table by its name, else the number.
  void show_colour(int colour, const int *colourings, int n);
  // A scope, its items standing for -1, 0, 1 ...: that item, or the scope's number as the extra item.
  void show_scope(int scope);

 private:
  void init(int value, Fl_Menu_Item *items, Fl_Callback *cb, long code);
  int own_count() const;
  void show_own(int index);
  void show_extra(const std::string &label);
  Fl_Menu_Item *own = nullptr;             // the choice's items
  std::vector<Fl_Menu_Item> with_extra;     // those and the extra item, while it shows
  std::string extra_label;
};

class gui_slider : public Fl_Value_Slider {
 public:
  gui_slider(const char *label, double value, double minimum, double maximum, int precision,
             Fl_Callback *cb, long code = 0);
  gui_slider(int x, int y, const char *label, double value, double minimum, double maximum,
             int precision, Fl_Callback *cb, long code = 0);
  virtual ~gui_slider() {}
  static int w();
  static int h();
  static int dx();
  static int dy();
  // Shows the setting in force, the range widened to hold it when it lies outside the one the
  // slider offers; nothing while the slider is held, nor for a setting that is not a number.
  void show_setting(double value);
  // Offers another range (the value shown is kept, the range widened to hold it).
  void offer(double minimum, double maximum);

 private:
  void init(double value, double minimum, double maximum, int precision, Fl_Callback *cb,
            long code);
  double lowest = 0.0, highest = 0.0;  // the range offered
};

class gui_vscale : public Fl_Slider {
 public:
  gui_vscale(int x, int y, int w, int h, const char *label, double value, double minimum,
             double maximum, Fl_Callback *cb);
  virtual ~gui_vscale() {}
};

class gui_input : public Fl_Input {
 public:
  gui_input(const char *label, Fl_Callback *cb);
  gui_input(int x, int y, const char *label, Fl_Callback *cb);
  gui_input(int x, int y, int w, int h, const char *label, Fl_Callback *cb);
  virtual ~gui_input() {}
  static int w();
  static int h();
  static int dx();
  static int dy();

 private:
  void init(Fl_Callback *cb);
};

class gui_box : public Fl_Box {
 public:
  gui_box(int x, int y, int w, int h, const char *label);
  virtual ~gui_box() {}
};

// A colour preview: fills its inside with its RGB colour.
class gui_colbox : public Fl_Widget {
 public:
  gui_colbox(int x, int y, int w, int h);
  virtual ~gui_colbox() {}
  void rgb(const unsigned char rgb[3]);
  const unsigned char *rgb() const { return colour; }

 protected:
  void draw();

 private:
  unsigned char colour[3];
};

class gui_browser : public Fl_File_Browser {
 public:
  gui_browser(int x, int y, int w, int h, Fl_Callback *cb);
  virtual ~gui_browser() {}
};

// One choice of a pair row: its label, first item, items, callback and the state code it sends.
struct gui_choice_spec {
  const char *label;
  int item;
  Fl_Menu_Item *items;
  Fl_Callback *cb;
  int code;
};
// A row of two choices at the x places x[0] and x[1]; the layout's row moves below them.  The two
// made are left in `made` when given.
void gui_choice_pair(const int x[2], const gui_choice_spec &left, const gui_choice_spec &right,
                     gui_choice *made[2] = nullptr);

// The steric-scan toggle and the order sliders of a search panel. The scan order never goes above
// the final order, nor the final order below the scan order; with the scan off, order 0 is sent
// for it.
struct gui_search_orders {
  int scan_code, final_code;  // the state codes sent for the scan and the final orders
  int scan_set, scan_value;   // the toggle's state and the scan order
  int top;                    // the highest final order
  gui_slider *scan_slider, *final_slider;
  gui_toggle *scan_toggle;
};
// Builds the toggle beside the scan slider and the final slider below it, the sliders at x.
void gui_search_orders_build(gui_search_orders *o, int x, const char *toggle_label, int scan_lo,
                             int scan_hi, int final_value, int final_lo);
// Shows the orders in force: a scan order of 0 turns the toggle off and leaves the scan slider at
// the last order chosen; another turns it on and moves the slider there.
void gui_search_orders_show(gui_search_orders *o, int scan, int final_order);

// The molecule slot whose settings a panel shows for a scope of its commands: the slot a scope of
// 0 to 3 names when the commands reach it (`pair`: they reach the receptor and the ligand only);
// for a negative scope (all the slots they reach) the first of those that holds a molecule, else
// the receptor.  Null for a scope that selects no slot, or before the records exist.
struct qov_molecule;
const qov_molecule *gui_scope_record(int scope, bool pair);

// Shared callbacks sending the state code in their user data (nothing when no item is chosen):
// a choice's chosen item index; the whole number its chosen label shows; that number as a double;
// a toggle's state, 0 or 1; a slider's value, a double.
void gui_item_cb(Fl_Widget *w, void *code);
void gui_label_int_cb(Fl_Widget *w, void *code);
void gui_label_double_cb(Fl_Widget *w, void *code);
void gui_state_cb(Fl_Widget *w, void *code);
void gui_value_cb(Fl_Widget *w, void *code);

// Registries and the cursor.
void gui_register_window(gui_win *window);
void gui_close_windows(void);
void gui_register_block(Fl_Widget *w);
void post_block_mode(int block);
void gui_register_drag(Fl_Widget *w);
void post_drag_mode(int on);
// kind: 0 normal, 1-3 the view's mouse buttons, 4 busy; a negative kind ends the busy cursor.
void gui_set_cursor(int kind);

// What the registries hold, for the windows and panels that read them.
struct gui_registry_counts {
  int windows, blockables, draggables;
  int blocking, drag_motion;
  int cursor_kind;
};
gui_registry_counts gui_registries(void);
gui_win *gui_window_at(int i);  // the i-th registered window, or null

// Colour conversions.
void gui_rgb_b2d(const unsigned char rgb[3], double *r, double *g, double *b);
void gui_rgb_d2b(double r, double g, double b, unsigned char rgb[3]);
void gui_rgb_c2b(Fl_Color c, unsigned char rgb[3]);
Fl_Color gui_rgb_b2c(const unsigned char rgb[3]);
int gui_rgb_c2n(Fl_Color c);
int gui_rgb_c2i(Fl_Color c);

// GL text in the view window's font at the current raster position; the font lives with the view.
int gui_make_glfont(void);
int gui_delete_glfont(void);

#endif
