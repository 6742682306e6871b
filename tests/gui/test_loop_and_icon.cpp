// The event loop's bookkeeping (frame rate, the animation timer's delay, the busy cursor at the
// next loop pass), the window icon chosen by the sizes the X server asks for, and the X errors that
// reach the output once the display is open.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_visual.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

TEST(EventLoop, FrameRateCountsTheDrawingsOfTheLastSecond)
{
  child_result r = run_in_child([]() -> int {
    // Three drawings at once, then one more after a pause of over a second: 3, then 1 (the
    // earlier three have left the second; the drawing itself counts).
    for (int i = 0; i < 3; i++) update_frame_rate();
    std::printf("%g ", gui_frame_rate());
    usleep(1100000);
    update_frame_rate();
    std::printf("%g ", gui_frame_rate());
    return 0;
  });
  EXPECT_EQ(r.out, "3 1 ");
  ASSERT_EQ(r.status, 0);
}

namespace {

std::string messages;
void capture(const char *text) { messages += text; }

// A QOV_ROOT of the test's own holding the named icon files of the program.
std::string icon_root(const std::vector<std::string> &names)
{
  char dir[] = "/tmp/qov_gui_icon_XXXXXX";
  if (!mkdtemp(dir)) return "";
  std::filesystem::create_directory(std::string(dir) + "/data");
  for (const std::string &n : names)
    std::filesystem::copy_file(std::string(QOV_TEST_ROOT) + "/data/" + n,
                               std::string(dir) + "/data/" + n);
  return dir;
}

}  // namespace

TEST(WindowIcon, ChosenBySizesTheServerAsksFor)
{
  ASSERT_TRUE(shared_xvfb().ok());
  struct Case {
    const char *name;
    std::vector<std::string> files;
    int min, max;  // the server's one range; 0: no list
    const char *expected;
  } cases[] = {
      {"48 to 64, both files", {"qov48x48.xpm", "qov64x64.xpm"}, 48, 64, "64x64"},
      {"48 to 64, only 48", {"qov48x48.xpm"}, 48, 64, "48x48"},
      {"no list", {"qov48x48.xpm", "qov64x64.xpm", "qov16x16.xpm"}, 0, 0, "48x48"},
      {"only a small file", {"qov16x16.xpm"}, 48, 64, "none *Error* XpmReadFileToPixmap: XpmOpenFailed"},
      {"85 x 67 fits", {"qov85x67.xpm", "qov64x64.xpm"}, 16, 100, "85x67"},
  };
  for (const Case &c : cases) {
    std::string root = icon_root(c.files);
    child_result r = run_in_child([&]() -> int {
      setenv("QOV_ROOT", root.c_str(), 1);
      fl_open_display();
      Window rootw = RootWindow(fl_display, fl_screen);
      if (c.max) {
        XIconSize size = {c.min, c.min, c.max, c.max, 1, 1};
        XSetIconSizes(fl_display, rootw, &size, 1);
      } else {
        XDeleteProperty(fl_display, rootw, XA_WM_ICON_SIZE);
      }
      XSync(fl_display, False);
      qov_logger_callback(capture);
      unsigned long pixmap = gui_icon();
      if (gui_icon() != pixmap) return 4;  // looked for once
      qov_logger_callback(nullptr);
      if (!pixmap) {
        std::printf("none %s", messages.c_str());
        return 0;
      }
      Window r;
      int x, y;
      unsigned w, h, b, d;
      XGetGeometry(fl_display, pixmap, &r, &x, &y, &w, &h, &b, &d);
      std::printf("%ux%u", w, h);
      return 0;
    });
    std::filesystem::remove_all(root);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out.rfind(c.expected, 0), 0u) << c.name << ": " << r.out;
  }
}

// A window that another client destroyed, still named in a request (its cursor set, as the toolkit
// does when the window is unmapped), gives no line; any other error (a pixmap that is not there)
// is still reported as the toolkit reports it.
TEST(XErrors, AWindowGoneIsQuietOtherErrorsAreReported)
{
  ASSERT_TRUE(shared_xvfb().ok());
  child_result r = run_in_child([]() -> int {
    gui_open_visual(0);
    Window w = XCreateSimpleWindow(fl_display, RootWindow(fl_display, fl_screen), 0, 0, 10, 10, 0, 0, 0);
    XSync(fl_display, False);
    Display *other = XOpenDisplay(nullptr);
    if (!other) return 3;
    XDestroyWindow(other, w);
    XSync(other, False);
    XCloseDisplay(other);
    XDefineCursor(fl_display, w, XCreateFontCursor(fl_display, XC_xterm));
    XSelectInput(fl_display, w, ExposureMask);
    XSync(fl_display, False);
    std::printf("[after the window]\n");
    std::fflush(stdout);
    XFreePixmap(fl_display, w + 1000);
    XSync(fl_display, False);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("BadWindow"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BadPixmap"), std::string::npos) << r.out;
  EXPECT_LT(r.out.find("[after the window]"), r.out.find("BadPixmap")) << r.out;
}
