// The room background: an open box around the scene whose ceiling, floor, side and back walls are
// chequered 12 x 12 in the background colour and "grey20", open towards the viewer, kept as one
// display list sized to the view volume.
#ifndef QOV_ROOM_H
#define QOV_ROOM_H

// Builds the list for a room width x height with its open side at z = front and its back wall at
// z = back (view coordinates), unless it was built with these four values already.
void qov_create_background(double width, double height, double front, double back);
// Draws the list, when there is one, with back faces culled: the walls show from inside only.
void qov_draw_background(void);
// Drops the list; the next qov_create_background builds it again.
void qov_delete_background(void);

#endif
