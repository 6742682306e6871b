// What the colour choosers share beyond their entry points (declared with the other panels in
// gui/qov_panels.h).
#ifndef QOV_COLOUR_H
#define QOV_COLOUR_H

#include <FL/Fl.H>

#include "gui/qov_widgets.h"

// The last toolkit colour chosen by either chooser (both start from it).
Fl_Color gui_last_colour(void);

#endif
