// The orientation panel's entry beyond gui/qov_panels.h: a new rotation of the moving thing
// reaching the angle sliders.
#ifndef QOV_ORIENTATION_H
#define QOV_ORIENTATION_H

void gui_follow_rotation(void);  // the kept rotation was posted

#endif
