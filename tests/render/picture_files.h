// Test helper: a PNG file decoded with libpng into RGB rows, the top row first as stored.
#ifndef QOV_TESTS_RENDER_PICTURE_FILES_H
#define QOV_TESTS_RENDER_PICTURE_FILES_H

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

struct decoded {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> rows;  // as stored in the file: the top row first

  const unsigned char *at(int x, int y) const { return &rows[((size_t)y * width + x) * channels]; }
};

inline decoded read_png(const std::string &path)
{
  decoded d;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  image.format = PNG_FORMAT_RGB;
  d.rows.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rows.data(), 0, nullptr)) return d;
  d.width = (int)image.width;
  d.height = (int)image.height;
  d.channels = 3;
  return d;
}

#endif
