// The dot, harmonic-surface and solid-surface panels.
#include "gui/qov_panels.h"

void gui_create_dot(void) { gui_not_available("Dot Surfaces"); }
void gui_create_gnome(void) { gui_not_available("Sampling"); }
void gui_create_surfaces(void) { gui_not_available("Solid Surfaces"); }
void toggle_dot_display(void) { gui_not_available("Dots"); }
void toggle_surface_display(void) { gui_not_available("Surface"); }
