// The orientation panel.
#include "gui/qov_panels.h"

void gui_create_orientation(void) { gui_not_available("Orientation"); }
void gui_follow_orientation(void) {}
