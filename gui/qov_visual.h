// The OpenGL visual of the X display (stereo when wanted and offered), the program's window icon
// chosen by the icon sizes the X server prefers, and the about window.
#ifndef QOV_VISUAL_H
#define QOV_VISUAL_H

// Opens the display and chooses the visual once; stereo_allowed 0 never asks for stereo.
// Answers 1 when a GL visual was found.  From then on an Escape with Alt or Ctrl held closes no
// window of the process, and the X server's BadWindow errors (a window another program destroyed,
// still named in a request) are dropped; other X errors are reported as the toolkit reports them.
int gui_open_visual(int stereo_allowed);
int gui_have_gl_visual(void);
// The icon pixmap of every window (0 when none); looked for once per process.
unsigned long gui_icon(void);
// The icon file for a size (QOV_ROOT/data/qovWWxHH.xpm).
const char *gui_icon_name(int width, int height);
void gui_create_about(void);

#endif
