// The start-up logo: read once from "qov_logo1.jpg", drawn as pixels centred in the view on the
// start-up screen; a small view (at most 400 x 400) shows "qov_logo2.jpg" from its lower-left
// corner instead. Both pictures are released once the view shows anything else.
#ifndef QOV_LOGO_H
#define QOV_LOGO_H

// On the first call only: reads "qov_logo1.jpg" as named, else from QOV_DATA, else from
// QOV_ROOT/data. A missing file leaves no logo.
void qov_setup_logo(void);
// Draws the picture for a view of width x height pixels under a pixel projection centred on it.
void qov_draw_logo(int width, int height);
// Frees both pictures; they are not read again during the run.
void qov_close_logo(void);

#endif
