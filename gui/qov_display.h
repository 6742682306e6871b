// The main window: the menu bar, the pointer-mode and display tool buttons, the zoom, separation
// and clipping-plane sliders around the OpenGL view, and the despatch of their actions.
#ifndef QOV_DISPLAY_H
#define QOV_DISPLAY_H

#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Slider.H>

#include "gui/qov_widgets.h"

class gui_ogl;

class gui_display : public gui_win {
 public:
  gui_display();
  virtual ~gui_display() {}
  static int b();  // border width: the side columns' width, the top and bottom rows' height
  static int least_w();  // the smallest width and height of the window's size range
  static int least_h();
  // The screen row just below the top row (menu titles and "Messages") of the window as it opens,
  // centred on the screen: a window placed from there down leaves them uncovered.
  static int top_row_end();
  void resize(int x, int y, int w, int h);  // keeps the "Messages" button at the right edge
};

extern gui_display *qov_display;  // the main window, null until built
extern gui_ogl *ogl_win;          // the view inside it

// Greys (flag non-zero) or restores the blockable submenus of the menu bar.
void gui_menu_block(int flag);
// Sets the marks of the toggle entries (Fog, Learn) from the state they show.
void gui_menu_marks(void);
// Shows each switching tool button (Score, Axes, Axis, Models, Surface, Harmonics, Cartoons,
// Sidechains, SolidMotion) pressed and lit while what it switches is on.
void gui_tool_marks(void);

// Callbacks of the menu entries, tool buttons and sliders; the data is the action name.
void button_cb(Fl_Widget *w, void *action);
void panel_cb(Fl_Widget *w, void *action);
// The file selector's answer: the action that opened it and the chosen file name.
void open_file_cb(const char *action, const char *filename);
char *set_pdb_path(char *buffer);

// The widgets a test or a panel reaches.
Fl_Menu_Item *gui_main_menu(void);
Fl_Slider *gui_zoom_slider(void);
Fl_Slider *gui_r12_slider(void);
Fl_Slider *gui_normal_slider(void);
Fl_Widget *gui_tool_button(const char *action);
Fl_Widget *gui_current_mode(void);
Fl_Widget *gui_menu_bar(void);

#endif
