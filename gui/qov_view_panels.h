// The view panels' entry beyond gui/qov_panels.h: the viewport set-up reaching the projection
// panel (its sliders' values, ranges and the values that "Defaults" puts back).
#ifndef QOV_VIEW_PANELS_H
#define QOV_VIEW_PANELS_H

void gui_follow_viewport(void);  // the kept viewport was posted

#endif
