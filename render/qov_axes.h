// Axis arrows: three labelled, lit, flat arrows along x, y and z, compiled into one display list
// and replayed while their size, style and colours stay the same.
#ifndef QOV_AXES_H
#define QOV_AXES_H

// Draws the arrows at the origin of the current modelview: style 2 solid arrows, 1 lines, others
// only the labels "X", "Y", "Z"; fore colours the arrows and labels, back the outlines drawn when
// lighting is off at the time the list is built.
void qov_draw_axes(float size, int style, int fore, int back);
// Drops the list (the label font changed, or all lists go).
void qov_delete_axes(void);

#endif
