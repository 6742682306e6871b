// The OpenGL visual, the window icon and the about window.  The visual is chosen once, before any
// window is built, and made the toolkit's visual and colormap for every window; whether it has
// stereo buffers is kept here.  The icon is read once from the XPM file whose size suits the X
// server.  The about window is built on first use and shown again afterwards.  The display's opening
// also sets the toolkit's handling of an Escape chord and of the X errors about windows that are
// gone, once per process.
#include "gui/qov_visual.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <GL/glx.h>
#include <X11/xpm.h>

#include <cstdio>

#include "gui/qov_gui.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_system.h"

static int have_stereo = 0;
static int have_visual = 0;
static int visual_chosen = 0;

// glXChooseVisual asks the server for GLX: an X server without the extension is found out first,
// so that no GLX request is ever sent to it.
static XVisualInfo *choose(int *attributes)
{
  int error_base = 0, event_base = 0;
  if (!glXQueryExtension(fl_display, &error_base, &event_base)) return nullptr;
  return glXChooseVisual(fl_display, fl_screen, attributes);
}

// Stereo when wanted and offered, else the plain list; null when neither gives a visual.
static XVisualInfo *X11CheckVisual(int want_stereo)
{
  static int stereo_list[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_STEREO, GLX_DEPTH_SIZE, 1,
                              GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
  static int plain_list[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 1, GLX_RED_SIZE, 1,
                             GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
  if (want_stereo) {
    have_stereo = 1;
    if (XVisualInfo *vi = choose(stereo_list)) return vi;
  }
  have_stereo = 0;
  return choose(plain_list);
}

// An Escape that no widget took closes the window it came to (the toolkit's last resort, whatever
// the modifiers): the main window's close ends the program.  With Alt or Ctrl held it is taken here
// instead and does nothing, wherever the keyboard focus is (a button that a shortcut gave the focus,
// such as Messages after Alt+m, the menu bar, a panel, the message window).  A plain Escape keeps its
// meaning.
static int escape_chord(int event)
{
  return event == FL_SHORTCUT && Fl::event_key() == FL_Escape && (Fl::event_state() & (FL_ALT | FL_CTRL)) ? 1 : 0;
}

// A window destroyed by another program (the message window closed from outside, which a new one
// then replaces) may still be named in requests the toolkit made before it heard of the destruction
// (its cursor set back as the window was unmapped): the server's BadWindow answers say nothing the
// user could act on and are dropped.  Every other error goes to the toolkit's handler as before.
static XErrorHandler toolkit_errors = nullptr;

static int window_gone_errors(Display *display, XErrorEvent *error)
{
  if (error->error_code == BadWindow) return 0;
  return toolkit_errors ? toolkit_errors(display, error) : 0;
}

int gui_open_visual(int stereo_allowed)
{
  if (visual_chosen) return have_visual;
  visual_chosen = 1;
  if (!stereo_allowed) gui_request_stereo(0);
  fl_open_display();
  Fl::add_handler(escape_chord);
  toolkit_errors = XSetErrorHandler(window_gone_errors);
  XVisualInfo *vi = X11CheckVisual(gui_kept()->stereo_requested);
  if (!vi) {
    qov_wrn("The X server does not have the GL features that Qov needs.");
    qov_msg("Continuing, but with graphics disabled.\n\n");
    return 0;
  }
  fl_visual = vi;
  fl_colormap = XCreateColormap(fl_display, RootWindow(fl_display, fl_screen), vi->visual, AllocNone);
  have_visual = 1;
  return 1;
}

int gui_have_gl_visual(void) { return have_visual; }
int gui_have_stereo(void) { return have_stereo > 0; }

// ---- Icon ---------------------------------------------------------------------------------------

static const int icon_sizes[][2] = {{16, 16}, {32, 32}, {48, 48}, {64, 64}, {72, 72}, {85, 67}};
enum { n_icon_sizes = 6 };

const char *gui_icon_name(int width, int height)
{
  static char name[QOV_PATH_MAX + 32];
  snprintf(name, sizeof name, "%s/data/qov%2dx%2d.xpm", qov_getenv("QOV_ROOT"), width, height);
  return name;
}

// The first size of the server's ranges, largest first within each range, whose file exists.
static const char *icon_file(void)
{
  XIconSize *ranges = nullptr;
  int n = 0;
  const char *chosen = nullptr;
  if (XGetIconSizes(fl_display, RootWindow(fl_display, fl_screen), &ranges, &n) && ranges) {
    for (int r = 0; r < n && !chosen; r++) {
      for (int k = n_icon_sizes - 1; k >= 0 && !chosen; k--) {
        const int w = icon_sizes[k][0], h = icon_sizes[k][1];
        if (w < ranges[r].min_width || w > ranges[r].max_width) continue;
        if (h < ranges[r].min_height || h > ranges[r].max_height) continue;
        if (qov_filesize(gui_icon_name(w, h)) != -1) chosen = gui_icon_name(w, h);
      }
    }
    XFree(ranges);
  }
  return chosen ? chosen : gui_icon_name(48, 48);
}

unsigned long gui_icon(void)
{
  static unsigned long icon_pixmap = 0;
  static int done = 0;
  if (done || !fl_display) return icon_pixmap;
  done = 1;
  XpmAttributes attributes;
  attributes.valuemask = XpmExactColors | XpmCloseness;
  attributes.exactColors = False;
  attributes.closeness = 40000;
  Pixmap pixmap = 0;
  char *name = (char *)icon_file();
  int status = XpmReadFileToPixmap(fl_display, RootWindow(fl_display, fl_screen), name, &pixmap,
                                   nullptr, &attributes);
  if (status != XpmSuccess) {
    qov_err("XpmReadFileToPixmap: %s\n", XpmGetErrorString(status));
    pixmap = 0;
  } else {
    XpmFreeAttributes(&attributes);
  }
  icon_pixmap = pixmap;
  return icon_pixmap;
}

// ---- About window -------------------------------------------------------------------------------

static const char about_text[] =
    "Qov version 4.5\n"
    "\n"
    "Protein docking by spherical polar Fourier correlations,\n"
    "molecular superposition and a 3-D viewer for their results.\n"
    "\n"
    "Docking searches rotate and translate expansion coefficients\n"
    "of the molecules' shapes and charges; matching compares\n"
    "their surfaces.  Solutions can be clustered, refined,\n"
    "displayed and written as PDB files.\n"
    "\n"
    "Written for this release by the qov developers.\n"
    "Graphics by OpenGL, the interface by the Fast Light Toolkit,\n"
    "pictures through libpng and libjpeg, exact arithmetic by GMP,\n"
    "compressed files through zlib and libbz2.\n"
    "\n"
    "This program comes with no warranty of any kind.\n"
    "See the manual (Help / Manual) for how to use it.";

static void dismiss_cb(Fl_Widget *, void *data) { ((gui_panel *)data)->dismiss(); }

void gui_create_about(void)
{
  static gui_panel *panel = nullptr;
  if (!panel) {
    panel = new gui_panel("About Qov", 500, 360);
    gui_box *text = new gui_box(5, 5, 495, 320, about_text);
    text->labelfont(0);
    text->labelsize(13);
    gui_action *ok = new gui_action(230, 325, 40, 20, "OK", dismiss_cb);
    ok->user_data(panel);
    panel->end();
  }
  panel->show();
}
