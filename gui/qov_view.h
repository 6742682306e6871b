// The OpenGL view inside the main window: its drawing (the first one runs the start-up commands),
// the mouse and key mapping into state codes, full screen and the main window's size.
#ifndef QOV_VIEW_H
#define QOV_VIEW_H

#include <FL/Fl_Gl_Window.H>

class gui_ogl : public Fl_Gl_Window {
 public:
  gui_ogl(int x, int y, int w, int h);
  virtual ~gui_ogl() {}
  void draw();
  int handle(int event);
};

int gui_ogl_handler(int event);
void gui_ogl_resize(void);
int gui_key_down(int key);
int gui_key_up(int key);
int map_mouse_event(int button);
void gui_toggle_gui(void);
void gui_toggle_bordermode(void);

// The start-up commands, run by the view's first drawing (handed over by the entry point).
void gui_view_setup(int (*final_setup)(void));
// Width and height of the view as the last resize reported them.
void gui_view_size(int *width, int *height);
// Holds the keys that end the program (Escape, q) until the pointer moves in the view or a button
// is pressed there: called on each pointer event in another window of the program, and after a
// menu of the main window's menu bar closes.
void gui_hold_quit_keys(void);
// Holds them as well where a top-level window of any process (the message window among them) goes
// from under the pointer onto the main window: called once the display is open.
void gui_watch_withdrawals(void);
// 1 while the view is in full-screen mode.
int gui_full_screen(void);

#endif
