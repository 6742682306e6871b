// The harmonics panel.
#include "gui/qov_panels.h"

void gui_create_harmonics(void) { gui_not_available("Harmonics"); }
void toggle_harmonic_display(void) { gui_not_available("Harmonics"); }
