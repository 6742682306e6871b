// The control panels opened from the main window's menus and tool buttons, and the entry points
// through which the kept values of gui/qov_gui.cpp reach a panel once it exists.  Each panel is
// built on its first opening and kept for the run; every control sends a state code through the
// dispatcher.
#ifndef QOV_PANELS_H
#define QOV_PANELS_H

// Colour choosers and the colour-ramp panel (gui/qov_colour.cpp).  The choosers send `code` with the
// number of the named colour nearest to the one chosen.
void gui_simple_colour_chooser(int code);
void gui_fancy_colour_chooser(const char *title, int code);
void gui_create_ramp(void);
void gui_follow_ramp(void);  // the ramp or its units text were posted

// Lighting, projection and animation panels (gui/qov_view_panels.cpp).
void gui_create_lighting(void);
void gui_create_projection(void);
void gui_create_movie(void);
void gui_follow_projection(void);  // the projection toggles or the viewport were posted

// Orientation panel (gui/qov_orientation.cpp).
void gui_create_orientation(void);
void gui_follow_orientation(void);  // the moving thing, the centre or the rotation were posted

// Progress panel (gui/qov_progress.cpp): gui_progress is the callback installed at start-up.
int gui_progress(int stage, float percent);
void gui_create_progress(void);
void gui_follow_progress(void);  // the reporting or pop-up setting was posted

// Save-range panel (gui/qov_save_range.cpp).
void gui_create_save(void);

// The job and model panels show the settings in force: each opening and each pass of the event loop
// (gui/qov_gui.cpp) sets on them what a macro, a key or another panel changed.  A gui_follow_ entry
// also takes what the core posted.

// Docking panel (gui/qov_docking_panel.cpp), matching and clustering panels
// (gui/qov_matching_panel.cpp).
void gui_create_docking(void);
void gui_follow_docking(void);  // also: the solution count or the shown solution were posted
void gui_create_matching(void);
void gui_create_cluster(void);
void gui_follow_matching(void);
void gui_follow_cluster(void);
void post_matching_max(int count);

// Model and macro-sampling panels (gui/qov_model_panels.cpp).
void gui_create_model(void);
void gui_follow_model(void);
void gui_create_macrosampling(void);
void gui_follow_macrosampling(void);  // also: the sampling flags or the sample count were posted
// Replaces the model item table of a slot (0 receptor, 1 ligand): the old table and its texts are
// freed, the new one (guarded heap, closed by an empty item) holds `*length` model names.
struct Fl_Menu_Item;
void create_model_strings(int slot, Fl_Menu_Item **table, int *length);

// Harmonics panel (gui/qov_harmonics_panel.cpp).
void gui_create_harmonics(void);
void toggle_harmonic_display(void);

// Molecule and hetero panels (gui/qov_molecule_panels.cpp).
void gui_create_molecule(void);
void gui_create_hetero(void);
void toggle_sidechain_display(void);
void toggle_hydrogen_display(void);

// Solid-model and cartoon panels (gui/qov_solid_panels.cpp).
void gui_create_solid(void);
void gui_create_cartoon(void);
void toggle_model_display(void);
void toggle_cartoon_display(void);

// Dot, harmonic-surface and solid-surface panels (gui/qov_surface_panels.cpp).
void gui_create_dot(void);
void gui_create_gnome(void);
void gui_create_surfaces(void);
void toggle_dot_display(void);
void toggle_surface_display(void);

#endif
