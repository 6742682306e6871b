// The "Orientation Control" panel of the Controls menu: fits, randomises and (un)normalises the
// molecules, chooses what the mouse moves and what the scene is centred on, sets the molecular
// origins from atom names and shows and sets the moving thing's rotation as Euler angles.  The
// module owns the panel, its choices and the angles it sends; what the mouse moves, the centre and
// the rotation come from the values gui/qov_gui.cpp keeps for it (posted by the state layer also
// while the panel does not exist), so that a panel built later opens on the current ones; the
// positioning and snapping switches and the docking motion show the settings in force.
#include "gui/qov_orientation.h"

#include <FL/Fl_Group.H>

#include <cmath>
#include <string>

#include "commands/qov_dispatch.h"
#include "commands/qov_edits.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"

static const int panel_width = 264, panel_height = 408;

static int normalise_value = -1;  // last "Normalise": -1 scene, 0 receptor, 1 ligand
static double angles[3] = {0.0, 0.0, 0.0};  // alpha, beta, gamma in degrees

static gui_panel *panel = nullptr;
static gui_choice *centre_choice, *move_choice, *motion_choice;
static gui_toggle *auto_toggle, *snap_toggle;
static gui_slider *angle_sliders[3];

// The scene centre's items and the CENTRE_MOLECULE code of each.
static const int centre_codes[4] = {-1, 0, 1, -2};

// Whole degrees, truncated toward zero (a value that is not a number shows 0).
static void show_angles(double alpha, double beta, double gamma)
{
  const double shown[3] = {alpha, beta, gamma};
  for (int i = 0; i < 3; i++) {
    const double whole = std::isfinite(shown[i]) ? std::trunc(shown[i]) : 0.0;
    if (angle_sliders[i]) angle_sliders[i]->value(whole);
  }
}

static void refresh_angles(void)
{
  double alpha, beta, gamma;
  get_molecule_rotation(&alpha, &beta, &gamma);
  show_angles(alpha, beta, gamma);
}

static void fit_ligand_cb(Fl_Widget *, void *) { qov_update_state(FIT_LIGAND); }
static void unnormalise_cb(Fl_Widget *, void *) { qov_update_state(RESET_NORMALISATION, 0); }

static void randomise_cb(Fl_Widget *, void *)
{
  qov_update_state(RANDOMISE_MOLECULE);
  refresh_angles();
}

static void auto_positioning_cb(Fl_Widget *w, void *)
{
  qov_update_state(AUTO_POSITIONING, ((Fl_Button *)w)->value());
}

static void snap_cb(Fl_Widget *w, void *) { qov_update_state(SNAP_ORIGINS, ((Fl_Button *)w)->value()); }

// An empty text, or one holding a character outside space to "~", is not sent; the input keeps
// the text as typed and the command gets an upper-cased copy.
static void origin_cb(Fl_Widget *w, void *code)
{
  std::string text = ((Fl_Input *)w)->value();
  if (text.empty()) return;
  for (char &c : text) {
    if (c < ' ' || c > '~') return;
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  }
  qov_update_state((int)(long)code, text.c_str());
}

static void centre_cb(Fl_Widget *w, void *)
{
  const int item = ((Fl_Choice *)w)->value();
  if (item < 0 || item > 3) return;
  qov_update_state(CENTRE_MOLECULE, centre_codes[item]);
}

static void motion_cb(Fl_Widget *w, void *) { qov_update_state(DOCKING_MOTION, ((Fl_Choice *)w)->value()); }

static void normalise_cb(Fl_Widget *w, void *)
{
  normalise_value = ((Fl_Choice *)w)->value() - 1;
  qov_update_state(NORMALISE_MOLECULE, normalise_value);
  if (normalise_value >= 0 && normalise_value == gui_kept()->moving_value) refresh_angles();
}

static void move_cb(Fl_Widget *w, void *)
{
  qov_update_state(MOVING_THING, ((Fl_Choice *)w)->value() - 1);
  refresh_angles();
}

// Each angle slider's user data is its index; all three stored angles are sent.
static void angle_cb(Fl_Widget *w, void *index)
{
  angles[(long)index] = ((Fl_Valuator *)w)->value();
  qov_update_state(SET_ROTATION, angles[0], angles[1], angles[2]);
}

static void commit_cb(Fl_Widget *, void *)
{
  qov_update_state(COMMIT_EDITS);
  refresh_angles();
}

static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

static Fl_Menu_Item centre_items[] = {
    GUI_ITEM("Scene"),    GUI_ITEM("Receptor"),
    GUI_ITEM("Ligand"),   GUI_ITEM("User"),
    GUI_ITEMS_END,
};
static Fl_Menu_Item motion_items[] = {
    GUI_ITEM("Receptor"),
    GUI_ITEM("Ligand"),
    GUI_ITEMS_END,
};
static Fl_Menu_Item normalise_items[] = {
    GUI_ITEM("Scene"),
    GUI_ITEM("Receptor"),
    GUI_ITEM("Ligand"),
    GUI_ITEMS_END,
};
static Fl_Menu_Item move_items[] = {
    GUI_ITEM("Scene"),
    GUI_ITEM("Receptor"),
    GUI_ITEM("Ligand"),
    GUI_ITEMS_END,
};

static gui_input *origin_input(const char *label, int code)
{
  gui_input *in = new gui_input(label, origin_cb);
  in->user_data((void *)(long)code);
  in->tooltip("Enter residue-atom ID");
  return in;
}

static gui_slider *angle_slider(const char *label, long index)
{
  gui_slider *s = new gui_slider(label, 0.0, 0.0, 360.0, 0, angle_cb);
  s->user_data((void *)index);
  s->when(FL_WHEN_CHANGED);
  return s;
}

static void build_panel(void)
{
  const gui_kept_values *k = gui_kept();
  angles[0] = k->rotation[0];
  angles[1] = k->rotation[1];
  angles[2] = k->rotation[2];
  panel = new gui_panel("Orientation Control", panel_width, panel_height);
  Fl_Group *controls = new Fl_Group(0, 0, panel_width, panel_height);

  gui_panel::little();
  new gui_action(10, 10, "Fit Ligand", fit_ligand_cb);
  gui_action *unnormalise = new gui_action(0, 10, "UnNormalise", unnormalise_cb);
  unnormalise->position((panel_width - unnormalise->w()) / 2, 10);
  gui_action *randomise = new gui_action(0, 10, "Randomise", randomise_cb);
  randomise->position(panel_width - randomise->w() - gui_panel::dx(), 10);

  gui_panel::normal();
  auto_toggle = new gui_toggle("Auto Positioning", gs.auto_position, auto_positioning_cb);
  snap_toggle = new gui_toggle("Snap Origin To Bond", gs.snap_origins, snap_cb);
  origin_input("Receptor Origin Atom", RECEPTOR_ORIGIN);
  origin_input("Ligand Origin Atom", LIGAND_ORIGIN);
  centre_choice = new gui_choice("Scene Centre", k->centre_item, centre_items, centre_cb);
  motion_choice = new gui_choice("Docking Motion", qov_get_docking_motion(), motion_items, motion_cb);
  new gui_choice("Normalise", normalise_value + 1, normalise_items, normalise_cb);
  move_choice = new gui_choice("Move", k->moving_value + 1, move_items, move_cb);

  gui_panel::large();
  angle_sliders[0] = angle_slider("Alpha", 0);
  angle_sliders[1] = angle_slider("Beta", 1);
  angle_sliders[2] = angle_slider("Gamma", 2);
  show_angles(angles[0], angles[1], angles[2]);

  gui_panel::normal();
  const int row = gui_panel::ypos();
  new gui_action(10, row, "Commit", commit_cb);
  controls->end();
  gui_register_block(controls);
  gui_action *dismiss = new gui_action(0, row, "Dismiss", dismiss_cb);
  dismiss->position(panel_width - dismiss->w() - gui_panel::dx(), row);
  panel->end();
}

void gui_create_orientation(void)
{
  if (!panel) build_panel();
  gui_follow_orientation();
  panel->show();
}

// A moving thing or centre without an item on the panel (a clone, an unknown code) leaves the
// choice as it is.
void gui_follow_orientation(void)
{
  if (!panel) return;
  const gui_kept_values *k = gui_kept();
  if (k->moving_value >= -1 && k->moving_value <= 1 && move_choice->value() != k->moving_value + 1)
    move_choice->value(k->moving_value + 1);
  if (k->centre_item >= 0 && k->centre_item <= 3 && centre_choice->value() != k->centre_item)
    centre_choice->value(k->centre_item);
  auto_toggle->show_setting(gs.auto_position);
  snap_toggle->show_setting(gs.snap_origins);
  motion_choice->show_index(qov_get_docking_motion());
}

void gui_follow_rotation(void)
{
  const gui_kept_values *k = gui_kept();
  angles[0] = k->rotation[0];
  angles[1] = k->rotation[1];
  angles[2] = k->rotation[2];
  if (panel) show_angles(angles[0], angles[1], angles[2]);
}
