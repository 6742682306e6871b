// Raster pictures: the image record with its PNG and JPEG files (libpng, libjpeg), and the reading
// of JPEG files.  Files are written through a temporary name that takes the target's name only
// when the whole picture was written.  The codecs' errors come back here through a return point
// and are reported through the logger.  No state outlives a call.
#include "render/qov_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>

#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_vm.h"

qov_image qov_image_alloc(int width, int height)
{
  qov_image image = {width, height, nullptr};
  if (width < 1 || height < 1) return image;
  if ((long long)width * height * 3 > INT_MAX) {
    qov_err("An image of %d x %d pixels is too large.\n", width, height);
    return image;
  }
  image.pixels = static_cast<unsigned char *>(qov_vm_get_0(width * height * 3));
  return image;
}

void qov_image_free(qov_image *image)
{
  if (!image) return;
  if (image->pixels) qov_vm_free(image->pixels);
  image->pixels = nullptr;
  image->width = image->height = 0;
}

static bool has_pixels(const char *kind, const char *file, const qov_image &image)
{
  if (image.pixels && image.width > 0 && image.height > 0) return true;
  qov_err("No picture to write to the %s file %s.\n", kind, file);
  return false;
}

// ---- Saving through a temporary file ------------------------------------------------------------

namespace {

// A picture file being written: the stream over a temporary file beside the target.
struct picture_file {
  std::string path, temporary;
  int fd = -1;
  FILE *stream = nullptr;
  int saved_errno = 0;

  // 0 with errno set when the file cannot be made.
  bool open(const char *file)
  {
    path = file;
    errno = 0;
    fd = qov_save_temporary(path, temporary);
    if (fd < 0) return false;
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    stream = copy < 0 ? nullptr : fdopen(copy, "wb");
    if (!stream) {
      int saved = errno;
      if (copy >= 0) close(copy);
      qov_save_abandon(fd, temporary);
      fd = -1;
      errno = saved ? saved : ENOMEM;
      return false;
    }
    return true;
  }

  // Closes the stream and gives the file its name when `ok`; else removes it.  Whether it took the
  // name (errno of the failure in saved_errno).
  bool finish(bool ok)
  {
    errno = 0;
    if (ok && fflush(stream) != 0) ok = false;
    if (!ok && !saved_errno) saved_errno = errno ? errno : EIO;
    errno = 0;
    if (fclose(stream) != 0 && ok) {
      ok = false;
      saved_errno = errno ? errno : EIO;
    }
    stream = nullptr;
    if (!ok) {
      qov_save_abandon(fd, temporary);
      fd = -1;
      return false;
    }
    errno = 0;
    int status = qov_save_commit(fd, temporary, path);
    fd = -1;
    if (status != 0) saved_errno = errno ? errno : EIO;
    return status == 0;
  }
};

}  // namespace

// ---- PNG --------------------------------------------------------------------------------------

namespace {

struct png_output {
  FILE *stream;
  int write_errno;  // the failed write's errno, else 0
  char message[200];
};

void png_error_exit(png_structp png, png_const_charp text)
{
  auto *out = static_cast<png_output *>(png_get_error_ptr(png));
  snprintf(out->message, sizeof out->message, "%s", text ? text : "");
  png_longjmp(png, 1);
}

void png_warning_out(png_structp, png_const_charp text) { qov_wrn("PNG: %s\n", text ? text : ""); }

void png_write_data(png_structp png, png_bytep data, png_size_t length)
{
  auto *out = static_cast<png_output *>(png_get_io_ptr(png));
  errno = 0;
  if (fwrite(data, 1, length, out->stream) != length) {
    out->write_errno = errno ? errno : EIO;
    png_error(png, "Write Error");
  }
}

void png_flush_data(png_structp png)
{
  auto *out = static_cast<png_output *>(png_get_io_ptr(png));
  errno = 0;
  if (fflush(out->stream) != 0) {
    out->write_errno = errno ? errno : EIO;
    png_error(png, "Flush Error");
  }
}

// Rows from the image's last to its first, so the file holds the top of the picture first.
// 1 on success; 0 when the structure could not be made; -1 when libpng failed.
int png_encode(png_output *out, const qov_image &image)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, out, png_error_exit, png_warning_out);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return -1;
  }
  png_set_write_fn(png, out, png_write_data, png_flush_data);
  png_set_IHDR(png, info, (png_uint_32)image.width, (png_uint_32)image.height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  size_t stride = (size_t)image.width * 3;
  for (int row = image.height - 1; row >= 0; row--) {
    png_bytep line = image.pixels + stride * (size_t)row;
    png_write_rows(png, &line, 1);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 1;
}

}  // namespace

int qov_png_write(const char *file, const qov_image &image)
{
  if (!file) file = "";
  if (!has_pixels("PNG", file, image)) return 0;
  picture_file out;
  if (!out.open(file)) {
    qov_err("Failed to create PNG file: %s.\n** [%s]\n", file, qov_save_strerror(errno ? errno : ENOENT));
    return 0;
  }
  qov_msg("Writing PNG file: %s\n", file);  // logged as the PostScript writer logs its files
  png_output state = {out.stream, 0, ""};
  int status = png_encode(&state, image);
  out.saved_errno = state.write_errno;
  bool written = out.finish(status == 1);
  if (status == 0) {
    qov_err("Failed to create PNG output structure.\n");
  } else if (status < 0 && !state.write_errno) {
    qov_err("Error during PNG output.\n** [%s]\n", state.message);
  } else if (!written) {
    qov_err("Failed to write PNG file: %s.\n** [%s]\n", file, strerror(out.saved_errno));
  }
  return written;
}

// ---- JPEG -------------------------------------------------------------------------------------

namespace {

// libjpeg's standard error manager with its exit jumping back to the call in progress, and its
// messages sent to the log.
struct jpeg_error {
  jpeg_error_mgr mgr;
  jmp_buf back;
};

void jpeg_error_handler(j_common_ptr cinfo)
{
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<jpeg_error *>(cinfo->err)->back, 1);
}

void jpeg_output_message(j_common_ptr cinfo)
{
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  qov_err("JPEG: %s\n", text);
}

// Warnings (a damaged or cut file) are reported once a picture, as libjpeg's own manager does.
void jpeg_emit_message(j_common_ptr cinfo, int level)
{
  if (level >= 0) return;  // trace messages
  if (cinfo->err->num_warnings++ == 0) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    qov_wrn("JPEG: %s\n", text);
  }
}

void jpeg_set_errors(jpeg_error *err)
{
  jpeg_std_error(&err->mgr);
  err->mgr.error_exit = jpeg_error_handler;
  err->mgr.output_message = jpeg_output_message;
  err->mgr.emit_message = jpeg_emit_message;
}

// 1 when the picture was compressed, 0 when libjpeg failed (it has reported why).
int jpeg_encode(FILE *stream, const qov_image &image)
{
  jpeg_compress_struct cinfo;
  jpeg_error err;
  jpeg_set_errors(&err);
  cinfo.err = &err.mgr;
  if (setjmp(err.back)) {
    jpeg_destroy_compress(&cinfo);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, stream);
  cinfo.image_width = (JDIMENSION)image.width;
  cinfo.image_height = (JDIMENSION)image.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  size_t stride = (size_t)image.width * 3;
  for (int row = image.height - 1; row >= 0; row--) {
    JSAMPROW line = image.pixels + stride * (size_t)row;
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 1;
}

const char *colour_space_name(J_COLOR_SPACE space)
{
  switch (space) {
    case JCS_CMYK:
      return "CMYK";
    case JCS_YCCK:
      return "YCCK";
    case JCS_GRAYSCALE:
      return "greyscale";
    case JCS_RGB:
      return "RGB";
    case JCS_YCbCr:
      return "YCbCr";
    default:
      return "unknown";
  }
}

// Decodes into *image (allocated here), the k-th scanline to row height - 1 - k.  On a libjpeg
// error the image stays as far as it was filled (the rest zero).
void jpeg_decode(FILE *stream, qov_image *image)
{
  jpeg_decompress_struct cinfo;
  jpeg_error err;
  jpeg_set_errors(&err);
  cinfo.err = &err.mgr;
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, stream);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK ||
      (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.num_components != 3)) {
    qov_err("Unsupported JPEG colour space: %s.\n", colour_space_name(cinfo.jpeg_color_space));
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3) {  // libjpeg gives RGB for every space it converts
    qov_err("Unsupported JPEG colour space: %s.\n", colour_space_name(cinfo.jpeg_color_space));
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  *image = qov_image_alloc((int)cinfo.output_width, (int)cinfo.output_height);
  if (!image->pixels) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  size_t stride = (size_t)cinfo.output_width * 3;
  JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               (JDIMENSION)stride, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    int k = (int)cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, line, 1) != 1) break;
    memcpy(image->pixels + stride * (size_t)(image->height - 1 - k), line[0], stride);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace

int qov_jpeg_write(const char *file, const qov_image &image)
{
  if (!file) file = "";
  if (!has_pixels("JPEG", file, image)) return 0;
  picture_file out;
  if (!out.open(file)) {
    qov_err("Failed to create JPEG file: %s.\n** [%s]\n", file, qov_save_strerror(errno ? errno : ENOENT));
    return 0;
  }
  qov_msg("Writing JPEG file: %s\n", file);  // logged as the PostScript writer logs its files
  errno = 0;
  int status = jpeg_encode(out.stream, image);
  if (!status) out.saved_errno = errno;
  bool written = out.finish(status == 1);
  if (!written && status == 1)
    qov_err("Failed to write JPEG file: %s.\n** [%s]\n", file, strerror(out.saved_errno));
  return written;
}

qov_image qov_jpeg_read(const char *file)
{
  qov_image image = {0, 0, nullptr};
  if (!file) file = "";
  FILE *stream = fopen(file, "rbe");
  if (!stream) {
    qov_err("Failed to read JPEG file: %s.\n** [%s]\n", file, strerror(errno));
    return image;
  }
  jpeg_decode(stream, &image);
  fclose(stream);
  return image;
}
