// The solid-model and cartoon panels.
#include "gui/qov_panels.h"

void gui_create_solid(void) { gui_not_available("Solid Models"); }
void gui_create_cartoon(void) { gui_not_available("Cartoons"); }
void toggle_model_display(void) { gui_not_available("Models"); }
void toggle_cartoon_display(void) { gui_not_available("Cartoons"); }
