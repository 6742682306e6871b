// The save-range panel.
#include "gui/qov_panels.h"

void gui_create_save(void) { gui_not_available("Save Range"); }
