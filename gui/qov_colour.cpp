// Colour choosers and the colour-ramp panel.  Both choosers hand the state layer the number of the
// named colour nearest to the one picked, with the state code their caller names.  The module keeps
// the chooser state shared by both (the last toolkit colour, the full chooser's target code and its
// panel) and the ramp panel with its own copy of the current ramp, the units text and the stop
// labels.  Panels are built on first use and kept for the run.
#include "gui/qov_colour.h"

#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>
#include <FL/fl_show_colormap.H>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/qov_dispatch.h"
#include "commands/qov_info.h"
#include "core/qov_codes.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

// ---- Chooser state ---------------------------------------------------------------------------

// Kept as a plain number: an RGB colour of the toolkit lies outside its colour enumeration.
static unsigned last_colour = FL_GRAY;  // 49, the toolkit's grey
static int target_code = 0;
static gui_panel *fancy_panel = nullptr;
static Fl_Color_Chooser *fancy_chooser = nullptr;
static gui_colbox *fancy_preview = nullptr;

unsigned gui_last_colour(void) { return last_colour; }

// Reports the bytes and the nearest named colour, then sends it with the code.
static void send_colour(int code, const unsigned char rgb[3])
{
  const int n = qov_rgb_b2n(rgb);
  const char *name = qov_rgb_n2s(n);
  qov_msg("[%u,%u,%u] = %s\n", rgb[0], rgb[1], rgb[2], name ? name : "(no colour table)");
  qov_update_state(code, n);
}

// The toolkit's colour-map pop-up has no title of its own (a window manager calls it "Untitled"):
// it is named after the setting it chooses as soon as it is up, before it waits for the pick.
static const char *palette_title = "Colour";

static const char *title_of(int code)
{
  static const struct {
    int code;
    const char *title;
  } titles[] = {{BACKGROUND_COLOUR, "Background Colour"}, {FOREGROUND_COLOUR, "Foreground Colour"},
                {MOLECULE_COLOUR_ID, "Molecule Colours"}, {DOT_COLOUR_ID, "Dot Colours"},
                {SOLID_AROMATIC_COLOUR, "Aromatic Colours"}, {SOLID_PEPTIDE_COLOUR, "Peptide Colours"}};
  for (const auto &t : titles)
    if (t.code == code) return t.title;
  return "Colour";
}

static void title_palette(void *)
{
  Fl_Window *palette = Fl::grab();
  if (palette && !palette->label()) palette->label(palette_title);
}

void gui_simple_colour_chooser(int code)
{
  palette_title = title_of(code);
  Fl::add_timeout(0.0, title_palette);
  last_colour = fl_show_colormap((Fl_Color)last_colour);
  Fl::remove_timeout(title_palette);
  unsigned char rgb[3];
  gui_rgb_c2b((Fl_Color)last_colour, rgb);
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

// Opens the full chooser on the given colour.
static void open_fancy(const char *title, int code, const unsigned char rgb[3])
{
  if (!title) title = "Colour";
  target_code = code;
  if (!fancy_panel) build_fancy(title);
  fancy_panel->copy_label(title);
  fancy_chooser->rgb(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
  fancy_preview->rgb(rgb);
  fancy_preview->redraw();
  fancy_panel->show();
}

void gui_fancy_colour_chooser(const char *title, int code)
{
  unsigned char rgb[3];
  gui_rgb_c2b((Fl_Color)last_colour, rgb);
  open_fancy(title, code, rgb);
}

// ---- Colour-ramp panel -----------------------------------------------------------------------

enum { label_size = 32 };  // the label texts hold at most 31 characters

static qov_ramp ramp;
static double range = 0.0;
static int digits = 4;
static char units[label_size] = "Potential (mV)";
static char min_text[label_size], max_text[label_size];

static gui_panel *ramp_panel = nullptr;
static gui_box *min_label = nullptr, *units_label = nullptr, *max_label = nullptr;
static gui_vscale *lower_scale = nullptr, *upper_scale = nullptr;
static gui_gradient *gradient = nullptr;

const char *gui_ramp_units(void) { return units; }

int gui_ramp_digits(double span)
{
  if (span == 0.0) return 4;
  if (!(span > 0.0)) return 0;  // negative, or not a number
  const double d = 4.0 - std::log10(span);
  if (!(d < 4.0)) return 4;
  if (!(d > 0.0)) return 0;
  return (int)d;
}

// Range, digits and the two stop labels from the panel's ramp.
static void measure_ramp(void)
{
  range = ramp.top - ramp.bottom;
  digits = gui_ramp_digits(range);
  char format[label_size];
  snprintf(format, sizeof format, "Min %s%dlf", "%7.", digits);
  snprintf(min_text, sizeof min_text, format, ramp.bottom);
  snprintf(format, sizeof format, "Max %s%dlf", "%7.", digits);
  snprintf(max_text, sizeof max_text, format, ramp.top);
}

static int text_width(Fl_Widget *w, const char *text)
{
  fl_font(w->labelfont(), w->labelsize());
  return (int)(fl_width(text) + 0.999);
}

// The minimum at the left, the maximum at the right and the units between them, each box as wide
// as its text: the panel widens (the gradient with it) when the three do not fit side by side.
static void place_ramp_labels(void)
{
  const int gap = 10;
  const int wmin = text_width(min_label, min_text), wmax = text_width(max_label, max_text);
  const int wunits = text_width(units_label, units);
  const int need = gap + wmin + gap + wunits + gap + wmax + gap;
  if (need > ramp_panel->w()) ramp_panel->size(need, ramp_panel->h());
  const int width = ramp_panel->w();
  min_label->resize(gap, 10, wmin, 12);
  max_label->resize(width - gap - wmax, 10, wmax, 12);
  int x = (width - wunits) / 2;
  if (x < 2 * gap + wmin) x = 2 * gap + wmin;
  if (x > width - 2 * gap - wmax - wunits) x = width - 2 * gap - wmax - wunits;
  units_label->resize(x, 10, wunits, 12);
}

// Each scale runs from top (its upper end) to bottom and shows its stop.
static void refresh_ramp_panel(void)
{
  if (!ramp_panel) return;
  lower_scale->bounds(ramp.top, ramp.bottom);
  lower_scale->value(ramp.lower);
  upper_scale->bounds(ramp.top, ramp.bottom);
  upper_scale->value(ramp.upper);
  min_label->label(min_text);
  units_label->label(units);
  max_label->label(max_text);
  place_ramp_labels();
  ramp_panel->redraw();
}

static void lower_moved_cb(Fl_Widget *, void *)
{
  const double v = lower_scale->value();
  if (v == ramp.lower) return;
  ramp.lower = v;
  if (v > ramp.upper) {
    ramp.upper = v;
    upper_scale->value(v);
  }
  gradient->redraw();
}

static void upper_moved_cb(Fl_Widget *, void *)
{
  const double v = upper_scale->value();
  if (v == ramp.upper) return;
  ramp.upper = v;
  if (v < ramp.lower) {
    ramp.lower = v;
    lower_scale->value(v);
  }
  gradient->redraw();
}

// The ramp's colour buttons open the chooser on the colour they change.
static void open_on_ramp_colour(const char *title, int code, qov_vector colour)
{
  unsigned char rgb[3];
  gui_rgb_d2b(colour.x, colour.y, colour.z, rgb);
  open_fancy(title, code, rgb);
}

static void min_colour_cb(Fl_Widget *, void *) { open_on_ramp_colour("Ramp Min Colour", MESH_RAMP_MINCOL, ramp.mincol); }
static void mid_colour_cb(Fl_Widget *, void *) { open_on_ramp_colour("Ramp Mid Colour", MESH_RAMP_MIDCOL, ramp.midcol); }
static void max_colour_cb(Fl_Widget *, void *) { open_on_ramp_colour("Ramp Max Colour", MESH_RAMP_MAXCOL, ramp.maxcol); }

static void ramp_reset_cb(Fl_Widget *, void *)
{
  get_current_ramp(&ramp);
  ramp.lower = ramp.upper = (ramp.top + ramp.bottom) / 2.0;
  measure_ramp();
  refresh_ramp_panel();
}

static void ramp_apply_cb(Fl_Widget *, void *)
{
  qov_update_state(MESH_RAMP_VALUES, ramp.bottom, ramp.lower, ramp.upper, ramp.top);
}

// The ramp panel goes with the chooser open on one of its colours.
static void ramp_dismiss_cb(Fl_Widget *, void *)
{
  const bool ramp_colour = target_code == MESH_RAMP_MINCOL || target_code == MESH_RAMP_MIDCOL || target_code == MESH_RAMP_MAXCOL;
  if (fancy_panel && fancy_panel->shown() && ramp_colour) fancy_panel->dismiss();
  ramp_panel->dismiss();
}

static void build_ramp_panel(void)
{
  get_current_ramp(&ramp);
  measure_ramp();
  ramp_panel = new gui_panel("Colour Ramp", 316, 262);
  min_label = new gui_box(10, 10, 90, 12, min_text);
  min_label->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
  units_label = new gui_box(103, 10, 110, 12, units);
  units_label->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
  max_label = new gui_box(216, 10, 90, 12, max_text);
  max_label->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);

  new gui_action(10, 32, 60, 20, "Min Col", min_colour_cb);
  new gui_action(128, 32, 60, 20, "Mid Col", mid_colour_cb);
  new gui_action(246, 32, 60, 20, "Max Col", max_colour_cb);

  lower_scale = new gui_vscale(10, 62, 28, 160, nullptr, ramp.lower, ramp.top, ramp.bottom, lower_moved_cb);
  lower_scale->value(ramp.lower);
  gradient = new gui_gradient(48, 62, 220, 160, &ramp);
  upper_scale = new gui_vscale(278, 62, 28, 160, nullptr, ramp.upper, ramp.top, ramp.bottom, upper_moved_cb);
  upper_scale->value(ramp.upper);

  new gui_action(10, 232, 60, 20, "Reset", ramp_reset_cb);
  new gui_action(128, 232, 60, 20, "Apply", ramp_apply_cb);
  new gui_action(246, 232, 60, 20, "Dismiss", ramp_dismiss_cb);
  ramp_panel->resizable(gradient);
  ramp_panel->end();
  ramp_panel->callback(ramp_dismiss_cb);
  place_ramp_labels();
}

void gui_create_ramp(void)
{
  if (!ramp_panel) build_ramp_panel();
  ramp_panel->show();
}

// The state layer posted the ramp and its units text (kept by gui/qov_gui.cpp).  A units text too
// long for the label is refused and the one shown stays.
void gui_follow_ramp(void)
{
  const gui_kept_values *kept = gui_kept();
  const size_t length = strnlen(kept->ramp_units, sizeof kept->ramp_units);
  if (length >= label_size)
    qov_wrn("Ramp units \"%s\" are longer than %d characters: \"%s\" stays.\n", kept->ramp_units,
            label_size - 1, units);
  else
    memcpy(units, kept->ramp_units, length + 1);
  ramp = kept->ramp;
  measure_ramp();
  refresh_ramp_panel();
}

// ---- Gradient strip --------------------------------------------------------------------------

gui_gradient::gui_gradient(int x, int y, int w, int h, const qov_ramp *ramp)
    : gui_box(x, y, w, h, nullptr), ramp_(ramp)
{
  box(FL_DOWN_FRAME);
}

void gui_gradient::draw()
{
  if (damage() & FL_DAMAGE_ALL) draw_box();
  const int x0 = x() + Fl::box_dx(box());
  const int y0 = y() + Fl::box_dy(box());
  const int width = w() - Fl::box_dw(box());
  int height = h() - Fl::box_dh(box());
  if (height < 1) height = 1;
  const double span = ramp_->top - ramp_->bottom;
  for (int i = 0; i <= height; i++) {
    const qov_vector c = qov_ramp_value(*ramp_, ramp_->bottom + i * span / height);
    unsigned char rgb[3];
    gui_rgb_d2b(c.x, c.y, c.z, rgb);
    fl_color(rgb[0], rgb[1], rgb[2]);
    fl_line(x0, y0 + height - i, x0 + width, y0 + height - i);
  }
}
