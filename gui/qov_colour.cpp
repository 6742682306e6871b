// Colour choosers and the colour-ramp panel.
#include "gui/qov_panels.h"

void gui_simple_colour_chooser(int code) { (void)code; gui_not_available("Colour"); }
void gui_fancy_colour_chooser(const char *title, int code) { (void)code; gui_not_available(title); }
void gui_create_ramp(void) { gui_not_available("Colour Ramp"); }
void gui_follow_ramp(void) {}
