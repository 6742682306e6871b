// Raster pictures: the one image record (three bytes a pixel, the bottom row first, as a frame is
// read back from GL), its PNG and JPEG files, and the reading of JPEG files into it.
#ifndef QOV_IMAGE_H
#define QOV_IMAGE_H

// Red, green, blue for each pixel, rows packed with no gap, the bottom row first; pixels is null when
// the image is empty.  The pixels come from the guarded heap and belong to the holder.
struct qov_image {
  int width;
  int height;
  unsigned char *pixels;
};

// An image of that size, its pixels zeroed; pixels are allocated only when both sides are above 0
// (the size is kept either way).  A size whose pixels the heap cannot give is reported.
qov_image qov_image_alloc(int width, int height);
// Frees the pixels (if any) and sets the size to 0; harmless on an empty image.
void qov_image_free(qov_image *image);

// Pictures are saved whole or not at all: a failed write leaves no file and any older file of the
// name as it was.  Each gives 1 when the file was written, else 0 after a message.  Names are
// taken literally (no compression).
int qov_png_write(const char *file, const qov_image &image);
int qov_jpeg_write(const char *file, const qov_image &image);

// The image decoded from a JPEG file, always as RGB (greyscale is widened; CMYK and YCCK are
// refused), the bottom row first.  A file that cannot be opened or is refused gives an empty image;
// a damaged one gives the image as far as it was decoded, the rest zero.
qov_image qov_jpeg_read(const char *file);

// ---- Reading the frame from GL (needs the view's GL context current) ----

// Reads the rectangle of the image's size with lower-left corner (x, y) from the current GL read
// buffer into the image's pixels, bottom row first.
void qov_image_load(int x, int y, qov_image *image);

// Draws one frame (eye 0) into the current GL draw buffer; buffers are not swapped.
typedef void (*qov_frame_fn)(void);

// Raster pictures of the GL viewport: allocate an image of its size, draw the frame, read it back
// and write it.  1 when the file was written, else 0.
int qov_png_pixmap(const char *file, qov_frame_fn draw_frame);
int qov_jpeg_pixmap(const char *file, qov_frame_fn draw_frame);
// PostScript or EPS (eps not 0) holding one raster image of the viewport on background bg (0..1).
// The frame is not drawn when the file cannot be created.
int qov_ps_pixmap(const char *file, int eps, const double bg[3], qov_frame_fn draw_frame);

#endif
