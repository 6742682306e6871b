// The model and macro-sampling panels.
#include "gui/qov_panels.h"

void gui_create_model(void) { gui_not_available("Models"); }
void gui_create_macrosampling(void) { gui_not_available("Macro-Sampling"); }
void gui_follow_macrosampling(void) {}
