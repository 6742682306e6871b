// Colour choosers and the colour-ramp panel.  Both choosers hand the state layer the number of the
// named colour nearest to the one picked, with the state code their caller names.  The module keeps
// the chooser state shared by both (the last toolkit colour, the full chooser's target code and its
// panel).  Panels are built on first use and kept for the run.
#include "gui/qov_colour.h"

#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>
#include <FL/fl_show_colormap.H>

#include <cstdio>
#include <cstring>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

// ---- Chooser state ---------------------------------------------------------------------------

static Fl_Color last_colour = FL_GRAY;  // 49, the toolkit's grey
static int target_code = 0;
static gui_panel *fancy_panel = nullptr;
static Fl_Color_Chooser *fancy_chooser = nullptr;
static gui_colbox *fancy_preview = nullptr;

Fl_Color gui_last_colour(void) { return last_colour; }

// Reports the bytes and the nearest named colour, then sends it with the code.
static void send_colour(int code, const unsigned char rgb[3])
{
  const int n = qov_rgb_b2n(rgb);
  const char *name = qov_rgb_n2s(n);
  qov_msg("[%u,%u,%u] = %s\n", rgb[0], rgb[1], rgb[2], name ? name : "(no colour table)");
  qov_update_state(code, n);
}

void gui_simple_colour_chooser(int code)
{
  last_colour = fl_show_colormap(last_colour);
  unsigned char rgb[3];
  gui_rgb_c2b(last_colour, rgb);
  send_colour(code, rgb);
}

// ---- Full chooser ----------------------------------------------------------------------------

static void chooser_bytes(unsigned char rgb[3])
{
  gui_rgb_d2b(fancy_chooser->r(), fancy_chooser->g(), fancy_chooser->b(), rgb);
}

static void chooser_moved_cb(Fl_Widget *, void *)
{
  unsigned char rgb[3];
  chooser_bytes(rgb);
  fancy_preview->rgb(rgb);
  fancy_preview->damage(FL_DAMAGE_EXPOSE);
}

static void fancy_apply_cb(Fl_Widget *, void *)
{
  unsigned char rgb[3];
  chooser_bytes(rgb);
  last_colour = gui_rgb_b2c(rgb);
  send_colour(target_code, rgb);
}

static void fancy_dismiss_cb(Fl_Widget *, void *) { fancy_panel->dismiss(); }

static void build_fancy(const char *title)
{
  fancy_panel = new gui_panel(title, 220, 195);
  Fl_Group *picker = new Fl_Group(0, 0, 220, 110);
  fancy_chooser = new Fl_Color_Chooser(10, 10, 200, 95);
  fancy_chooser->callback(chooser_moved_cb);
  fancy_preview = new gui_colbox(10, 115, 200, 40);
  fancy_preview->box(FL_ENGRAVED_FRAME);
  picker->end();
  Fl_Group *buttons = new Fl_Group(0, 110, 220, 85);
  gui_panel::little();
  new gui_action(10, 165, "Apply", fancy_apply_cb);
  new gui_action(140, 165, "Dismiss", fancy_dismiss_cb);
  buttons->end();
  fancy_panel->resizable(fancy_chooser);
  fancy_panel->end();
  gui_panel::normal();  // the presets are shared by every panel built later
}

void gui_fancy_colour_chooser(const char *title, int code)
{
  target_code = code;
  if (!fancy_panel) build_fancy(title);
  fancy_panel->copy_label(title);
  unsigned char rgb[3];
  gui_rgb_c2b(last_colour, rgb);
  fancy_chooser->rgb(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
  fancy_preview->rgb(rgb);
  fancy_preview->redraw();
  fancy_panel->show();
}

// ---- Colour-ramp panel -----------------------------------------------------------------------

void gui_create_ramp(void) { gui_not_available("Colour Ramp"); }
void gui_follow_ramp(void) {}
