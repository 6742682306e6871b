// Six user-placed clipping planes. They start as the faces of a cube (the
// clipping box) around the middle of the view; a picked face is detached as a
// free plane fixed in the scene, which can be enabled to clip, moved, rotated,
// shifted along its normal, resized, marked and reversed. Edits stay pending
// until committed or cancelled.
#ifndef QOV_CLIPPING_H
#define QOV_CLIPPING_H

#include "geometry/qov_transform.h"

enum { QOV_CLIP_PLANES = 6 };

// One plane as the module holds it. A box plane (status 0) is held in the box
// frame, a free plane (status 1) in scene coordinates. The normal of corners
// 0, 1 and 2 ((c1 - c0) x (c2 - c0)) points into the half-space the plane keeps.
struct qov_clip_plane {
    int status;                 // 0 box plane, 1 free plane
    int enabled;                // the plane clips (free planes only)
    int marked;
    int edits;                  // pending edits not yet committed
    qov_point centre;
    qov_point corners[4];       // in order around the face
    qov_vector shift;           // still to be added to centre and corners
    qov_transform rotation;     // pending rotation, about the plane's centre
    qov_transform translation;  // pending translation
};

// ---- Opening and closing ------------------------------------------------------

// Places the six planes on a cube of that half-size the first time after a
// close, then shows them.
void open_clipping_planes(double half_size);
// Stops showing them; every plane stays.
void hide_clipping_planes(void);
// Forgets the planes: none is defined, shown, enabled or current.
void close_clipping_planes(void);
// Places plane i (or all six for -1) on its face of the cube of that half-size.
void setup_clipping_planes(int plane, double half_size);

// ---- Queries --------------------------------------------------------------------

int any_active_planes(void);        // 1 when any plane is enabled
int enabled_clipping_planes(void);  // 1 while GL clip planes are in force
// Turns the six GL clip planes and two-sided lighting off; no plane is in force.
void disable_clipping_planes(void);
int current_clipping_plane(void);   // -1 for none
int clipping_planes_defined(void);
int clipping_planes_displayed(void);
// Copies plane i; 0 (and nothing copied) when i is not 0..5.
int clipping_plane_record(int plane, qov_clip_plane *out);
qov_transform clipping_box_rotation(void);
qov_transform clipping_box_translation(void);

// Where plane i stands with its pending edits applied, in the scene frame: for
// a free plane its points moved by the shift, rotated about the moved centre
// and translated; for a box plane also scaled by `scale` and carried by the
// box transforms and the inverse scene rotation, so the box keeps its place on
// the screen. 0 when i is not 0..5.
int clipping_plane_points(int plane, double scale, qov_transform scene, qov_point *centre, qov_point corners[4]);

// ---- Picks ----------------------------------------------------------------------

// Makes plane i current, detaching it from the box (with the scene rotation
// and the box scale 1/zoom) when it is a box plane.
void activate_clipping_plane(qov_transform scene, int plane, double scale);
void clear_current_plane(void);
// Flips the enabled flag of the current plane, or of every free plane.
void toggle_current_plane(void);
// Flips the mark of plane i, or of all six for -1.
void toggle_plane_marking(int plane);
// Flips the mark of every box plane.
void toggle_unmarked_planes(void);

// ---- Drawing and clipping ------------------------------------------------------

// Draws the box and the planes while they are defined and shown (colour numbers:
// the current plane, the other free planes, the box and the marked planes), box
// planes scaled by `scale` and turned back by the inverse scene rotation. While
// picking, each plane is drawn under one GL name, its index.
void draw_clipping_planes(double scale, qov_transform scene, int current_colour, int free_colour, int box_colour);
// Sets every enabled plane as a GL clip plane in the model-view frame in force,
// with two-sided lighting; nothing before the planes are defined.
void apply_clipping_planes(void);

// ---- Edits ------------------------------------------------------------------------

// Reverses the side the current plane keeps (or every box plane's).
void swap_clipping_sense(void);
// Scales the current plane (or every box plane) about its centre: by 1.05
// when up is non-zero, else by 0.95.
void scale_clipping_planes(int up);
// Moves the current plane along its normal and every marked free plane
// against its normal by the distance.
void shift_clipping_planes(double distance);
// Rotates the current plane about its centre by `rotation` (given in view
// axes), or the whole box without a current plane.
void rotate_clipping_planes(qov_transform scene, qov_transform rotation);
// Moves the current plane by a displacement in screen axes, or the box.
void translate_clipping_plane(qov_transform scene, double dx, double dy);
void translate_clipping_world(double dx, double dy, double dz);
void translate_clipping_scene(qov_transform scene, double dx, double dy, double dz);
// Makes every pending edit of the free planes permanent.
void commit_clipping_edits(void);
// Undoes the current plane's edit, disables it, or puts it back on the box;
// without a current plane puts every plane back on the box.
void cancel_clipping_edits(double half_size);

#endif
