// The docking panel.
#include "gui/qov_panels.h"

void gui_create_docking(void) { gui_not_available("Docking"); }
void gui_follow_docking(void) {}
