// Pictures of the current view: PostScript and EPS as vectors through the GL feedback buffer (or
// one raster image when a slot shows solid models, cartoons or contoured surfaces), PNG and JPEG
// as raster images read back from the frame.
#ifndef QOV_PRINT_H
#define QOV_PRINT_H

enum { PICTURE_PS = 0, PICTURE_JPEG = 1, PICTURE_PNG = 2 };

// Writes the picture; nothing is written (after a message) when no GL view can be had.
void qov_print_scene(const char *file, int type, int eps);

// 1 when a PostScript picture of the current settings is raster.
int qov_print_is_raster(void);

#endif
