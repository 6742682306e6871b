// The lighting, projection and animation panels.
#include "gui/qov_panels.h"

void gui_create_lighting(void) { gui_not_available("Lighting"); }
void gui_create_projection(void) { gui_not_available("Projection"); }
void gui_create_movie(void) { gui_not_available("Animation"); }
void gui_follow_projection(void) {}
