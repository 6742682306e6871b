// Raster pictures: PNG and JPEG files decoded here with libpng and libjpeg directly (top row first
// in the file, the image's bottom row first in memory), JPEG reading as RGB whatever the file's
// colour space (CMYK refused), damaged files read safely, and failed writes that leave no file and
// an older picture untouched.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render/qov_image.h"
#include "render/qov_postscript.h"
#include "runtime/qov_vm.h"
#include "tests/common/dir_names.h"
#include "tests/common/message_capture.h"
#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

namespace {

// Decodes in the file's own layout (components as stored, or greyscale when asked).
decoded read_jpeg(const std::string &path, bool as_grey = false)
{
  decoded d;
  FILE *in = fopen(path.c_str(), "rb");
  // A file that cannot be opened gives back the untouched struct, so callers assert the width or
  // the channel count before they index into rows.
  if (!in) return d;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The standard error manager ends the process on a fatal libjpeg error, so this decoder is for
  // files expected to be whole; the cut ones go through qov_jpeg_read instead.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in);
  jpeg_read_header(&cinfo, TRUE);
  // The output colour space has to be changed between jpeg_read_header, which sets its default,
  // and jpeg_start_decompress, which fixes it. For a file stored as YCbCr, grey is simply the
  // luminance channel, untouched by chroma sharing.
  if (as_grey) cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  // The output sizes are settled by jpeg_start_decompress, so they are read after it.
  d.width = (int)cinfo.output_width;
  d.height = (int)cinfo.output_height;
  d.channels = cinfo.output_components;
  d.rows.resize((size_t)d.width * d.height * d.channels);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the target row is worked out afresh on each
    // pass. Rows are packed without padding, the file's top row first.
    JSAMPROW row = d.rows.data() + (size_t)cinfo.output_scanline * d.width * d.channels;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(in);
  return d;
}

// A JPEG made here with `components` samples a pixel in `space`; sample value v(x, y, c).
template <class F>
void make_jpeg(const std::string &path, int w, int h, int components, J_COLOR_SPACE space, F v)
{
  FILE *out = fopen(path.c_str(), "wb");
  // ASSERT_TRUE returns from the function on failure, which compiles only in a function returning
  // void; the path is therefore passed in and nothing is handed back.
  ASSERT_TRUE(out);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first, and they fill in the quantisation
  // tables, so the quality comes after. RGB input is stored as YCbCr, while greyscale and CMYK are
  // stored as they are.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row((size_t)w * components);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++)
      for (int c = 0; c < components; c++) row[(size_t)x * components + c] = (unsigned char)v(x, y, c);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(out);
}

// A frame as read back from GL: the bottom row red, the top row blue.
qov_image blue_over_red(int w, int h)
{
  // The caller owns the returned image and releases it with qov_image_free.
  qov_image image = qov_image_alloc(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char *p = image.pixels + 3 * ((size_t)y * w + x);
      // Row 0 in memory is the bottom, so the upper half has the larger y: with h = 2, row 0 is
      // red and row 1 blue. An odd height gives the extra row to blue.
      bool top = y >= h / 2;
      p[0] = top ? 0 : 255;
      p[1] = 0;
      p[2] = top ? 255 : 0;
    }
  return image;
}

const unsigned char kBlue[3] = {0, 0, 255}, kRed[3] = {255, 0, 0};

}  // namespace

TEST(Image, AllocatesPixelsOnlyForAPositiveSize)
{
  struct Case {
    int w, h;
    bool pixels;
  } cases[] = {{0, 10, false}, {10, 0, false}, {-3, 4, false}, {3, 2, true}};
  for (const Case &c : cases) {
    qov_image image = qov_image_alloc(c.w, c.h);
    // The requested size is kept even when no pixels are allocated, -3 included, so a null pixel
    // pointer and not the size tells that there is no image.
    EXPECT_EQ(image.width, c.w);
    EXPECT_EQ(image.height, c.h);
    EXPECT_EQ(image.pixels != nullptr, c.pixels) << c.w << " x " << c.h;
    if (image.pixels) {
      for (int i = 0; i < c.w * c.h * 3; i++) ASSERT_EQ(image.pixels[i], 0);  // zeroed, never garbage
    }
    qov_image_free(&image);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixels, nullptr);
    qov_image_free(&image);  // twice is harmless
  }
}

TEST(Image, TwoByTwoFrameIsWrittenTopRowFirstAndReadBackBottomRowFirst)
{
  temp_dir dir;
  qov_image frame = blue_over_red(2, 2);
  ASSERT_EQ(qov_png_write((dir / "f.png").c_str(), frame), 1);
  ASSERT_EQ(qov_jpeg_write((dir / "f.jpg").c_str(), frame), 1);

  decoded png = read_png(dir / "f.png");
  ASSERT_EQ(png.width, 2);
  ASSERT_EQ(png.height, 2);
  // Six bytes of blue, which is row 1 in memory, then six bytes of red, which is row 0.
  const unsigned char want[12] = {0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0};
  // Comparing whole vectors checks the length too: 2 x 2 x 3 = 12 bytes, so an added alpha channel
  // would fail.
  EXPECT_EQ(std::vector<unsigned char>(png.rows.begin(), png.rows.end()), std::vector<unsigned char>(want, want + 12));

  // A 2 x 2 JPEG shares one chroma sample among its four pixels, so the rows are told apart by
  // their luminance: blue 0.114 x 255 = 29, red 0.299 x 255 = 76.
  decoded grey = read_jpeg(dir / "f.jpg", true);
  ASSERT_EQ(grey.width, 2);
  ASSERT_EQ(grey.height, 2);
  for (int x = 0; x < 2; x++) {
    EXPECT_NEAR(grey.rows[x], 29, 6) << "first row in the file is the blue one";
    EXPECT_NEAR(grey.rows[2 + x], 76, 6);
  }
  qov_image back = qov_jpeg_read((dir / "f.jpg").c_str());
  ASSERT_EQ(back.width, 2);
  ASSERT_EQ(back.height, 2);
  // Luminance scaled by 1000: pure red gives 255 x 299 = 76245 and pure blue 255 x 114 = 29070.
  // Shared chroma shifts the colours but not this order. Bytes 0 to 2 are the first pixel of the
  // bottom row, bytes 6 to 8 the first of the row above.
  int lum_bottom = back.pixels[0] * 299 + back.pixels[1] * 587 + back.pixels[2] * 114;
  int lum_top = back.pixels[6] * 299 + back.pixels[7] * 587 + back.pixels[8] * 114;
  EXPECT_GT(lum_bottom, lum_top) << "the red row comes back at the bottom";
  qov_image_free(&back);
  qov_image_free(&frame);
}

TEST(Image, JpegKeepsColoursAndRowOrderOnALargerFrame)
{
  temp_dir dir;
  qov_image frame = blue_over_red(32, 32);  // two whole rows of 16 x 16 blocks each
  ASSERT_EQ(qov_jpeg_write((dir / "f.jpg").c_str(), frame), 1);
  decoded file = read_jpeg(dir / "f.jpg");
  ASSERT_EQ(file.channels, 3);
  qov_image back = qov_jpeg_read((dir / "f.jpg").c_str());
  ASSERT_EQ(back.width, 32);
  ASSERT_EQ(back.height, 32);
  for (int y : {0, 4, 8, 23, 27, 31}) {  // away from the seam, where chroma is blended
    const unsigned char *want = y < 16 ? kBlue : kRed;  // file rows: top first
    const unsigned char *got = &file.rows[((size_t)y * 32 + 5) * 3];
    // File row y is image row 31 - y, so file row 4 is compared with image row 27. Column 5 stands
    // for the whole row, as colours do not vary along x.
    const unsigned char *mem = back.pixels + ((size_t)(31 - y) * 32 + 5) * 3;  // image: bottom first
    for (int c = 0; c < 3; c++) {
      EXPECT_NEAR(got[c], want[c], 12) << "file row " << y << " component " << c;
      // The tolerance above is for JPEG loss against the ideal colour; here both sides decode the
      // same file, so the bytes must agree exactly.
      EXPECT_EQ(mem[c], got[c]) << "image row " << 31 - y;
    }
  }
  qov_image_free(&back);
  qov_image_free(&frame);
}

TEST(Image, JpegReadGivesRgbForGreyscaleAndRefusesCmyk)
{
  temp_dir dir;
  make_jpeg(dir / "grey.jpg", 100, 50, 1, JCS_GRAYSCALE, [](int, int y, int) { return y * 5; });
  make_jpeg(dir / "cmyk.jpg", 16, 16, 4, JCS_CMYK, [](int, int, int c) { return 60 * c; });
  MessageCapture messages;

  qov_image grey = qov_jpeg_read((dir / "grey.jpg").c_str());
  ASSERT_EQ(grey.width, 100);
  ASSERT_EQ(grey.height, 50);
  ASSERT_TRUE(grey.pixels);
  // 100 x 50 x 3 = 15000: the buffer has to hold three components a pixel although the file stores
  // one.
  EXPECT_EQ(qov_vm_size(grey.pixels) >= 15000, true);
  for (int row : {0, 25, 49}) {  // image row 0 is the file's last row (value 49 x 5)
    const unsigned char *p = grey.pixels + (size_t)row * 100 * 3 + 3 * 50;
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    // Row 0 expects 49 x 5 = 245, row 25 expects 24 x 5 = 120 and row 49 expects 0, so a picture
    // read upside down fails at both ends.
    EXPECT_NEAR(p[0], (49 - row) * 5, 3) << "row " << row;
  }
  qov_image_free(&grey);

  qov_image cmyk = qov_jpeg_read((dir / "cmyk.jpg").c_str());
  EXPECT_EQ(cmyk.pixels, nullptr);
  // A refused file gives zero sizes as well as null pixels, unlike qov_image_alloc, which keeps
  // the size it was asked for.
  EXPECT_EQ(cmyk.width, 0);
  EXPECT_NE(messages.str().find("Unsupported JPEG colour space: CMYK.\n"), std::string::npos) << messages.str();

  qov_image none = qov_jpeg_read((dir / "missing.jpg").c_str());
  EXPECT_EQ(none.pixels, nullptr);
  EXPECT_EQ(none.width, 0);
  EXPECT_NE(messages.str().find("Failed to read JPEG file: " + (dir / "missing.jpg") +
                                ".\n** [No such file or directory]\n"),
            std::string::npos);
}

TEST(Image, DamagedJpegFilesAreReadWithoutOverrunningTheImage)
{
  temp_dir dir;
  make_jpeg(dir / "whole.jpg", 64, 48, 3, JCS_RGB, [](int x, int y, int c) { return (x * 3 + y * 5 + c * 70) & 255; });
  std::string whole = read_file_text(dir / "whole.jpg");
  struct Case {
    const char *name;
    // FF DA marks the start of scan. With three components that marker and its header take 14
    // bytes, so keeping 30 from there leaves 16 bytes of coded picture data. Keeping 2 bytes
    // leaves just the start-of-image marker, with no size to allocate from.
    size_t keep;        // bytes kept from the start
    bool has_pixels;    // the header survives
  } cases[] = {
      {"half", whole.size() / 2, true},
      {"header and a little", whole.find("\xFF\xDA") + 30, true},
      {"signature only", 2, false},
      {"empty", 0, false},
  };
  MessageCapture messages;
  for (const Case &c : cases) {
    write_file_text(dir / "cut.jpg", whole.substr(0, c.keep));
    qov_image image = qov_jpeg_read((dir / "cut.jpg").c_str());
    EXPECT_EQ(image.pixels != nullptr, c.has_pixels) << c.name;
    if (image.pixels) {
      // The size comes from the header, so a cut file still yields the full 64 x 48 image.
      EXPECT_EQ(image.width, 64);
      EXPECT_EQ(image.height, 48);
    }
    qov_image_free(&image);
  }
  // The capture spans the four cases, so one complaint among them is enough.
  EXPECT_NE(messages.str().find("JPEG: "), std::string::npos) << "libjpeg's complaint is shown";
}

TEST(Image, WritersRefuseUnwritablePathsAndEmptyImages)
{
  temp_dir dir;
  // A regular file used as a folder in a path fails with "Not a directory" for every user, root
  // included, which permission bits would not ensure.
  write_file_text(dir / "plain", "not a folder\n");
  qov_image frame = blue_over_red(4, 4);
  struct Case {
    std::string path;
    const char *reason;
  } cases[] = {
      {"/nonexistent/d/a", "No such file or directory"},
      {dir / "plain/a", "Not a directory"},
  };
  for (const Case &c : cases) {
    // A fresh capture for each case lets the text be compared whole, so any extra message fails
    // too.
    MessageCapture messages;
    EXPECT_EQ(qov_png_write((c.path + ".png").c_str(), frame), 0);
    EXPECT_EQ(qov_jpeg_write((c.path + ".jpg").c_str(), frame), 0);
    EXPECT_EQ(messages.str(), "*Error* Failed to create PNG file: " + c.path + ".png.\n** [" + c.reason + "]\n" +
                                  "*Error* Failed to create JPEG file: " + c.path + ".jpg.\n** [" + c.reason + "]\n");
  }
  MessageCapture messages;
  qov_image empty = qov_image_alloc(0, 3);
  EXPECT_EQ(qov_png_write((dir / "e.png").c_str(), empty), 0);
  EXPECT_EQ(qov_jpeg_write((dir / "e.jpg").c_str(), empty), 0);
  // The empty images must be refused without leaving a file behind: only the file written at the
  // start remains.
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"plain"});
  qov_image_free(&frame);
}

// A write that fails part way (the file size limit, with SIGXFSZ ignored) leaves the older picture
// as it was and no temporary file; the message names the file.
TEST(Image, FailedWritesKeepTheOlderPictureAndLeaveNoTemporaryFile)
{
  temp_dir dir;
  // Noise does not compress: each picture is far above the 8 KB limit.
  qov_image noise = qov_image_alloc(200, 200);
  unsigned int seed = 7;
  // The fixed seed gives the same bytes on every run, and unsigned overflow wraps by definition.
  // The byte is taken from bit 16 up because the low bits of such a generator repeat after short
  // periods.
  for (int i = 0; i < 200 * 200 * 3; i++) noise.pixels[i] = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
  double bg[3] = {0, 0, 0};
  struct Case {
    const char *name;
    std::function<int(const char *)> write;
    const char *message;
  } cases[] = {
      {"old.png", [&](const char *f) { return qov_png_write(f, noise); }, "Failed to write PNG file: "},
      {"old.jpg", [&](const char *f) { return qov_jpeg_write(f, noise); }, "JPEG: "},
      {"old.eps",
       [&](const char *f) {
         // An EPS takes three calls, and the result of qov_ps_image is not looked at here, so a
         // failure while writing has to show in what qov_ps_close returns.
         if (!qov_ps_open(f, 1, bg, 200, 200)) return 0;
         qov_ps_image(noise, 0, 0);
         return qov_ps_close();
       },
       "Failed to write Postscript file: "},
  };
  for (const Case &c : cases) {
    write_file_text(dir / c.name, "older picture\n");
    // The limit and the ignored signal last as long as the process, and a lowered hard limit
    // cannot be raised again without privilege. In a child they end with the case, leaving the
    // parent free to write the next older picture.
    child_result r = run_in_child([&] {
      // By default SIGXFSZ kills the process; once ignored, the write beyond 8192 bytes fails with
      // an error that the writer can handle and clean up after.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {8192, 8192};
      setrlimit(RLIMIT_FSIZE, &limit);
      start_capture();
      int written = c.write((dir / c.name).c_str());
      stop_capture();
      printf("%s", captured.c_str());
      // The status is turned round: a write that claims success exits with 1, so 0 means it failed
      // as expected.
      return written ? 1 : 0;
    });
    EXPECT_EQ(r.status, 0) << c.name << ": the write must fail";
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(read_file_text(dir / c.name), "older picture\n") << c.name;
  }
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"old.eps", "old.jpg", "old.png"}));
  std::vector<std::string> all;
  // directory_iterator skips just the dot and dot-dot entries, so a leftover whose name starts
  // with a dot would be counted here.
  for (const auto &e : std::filesystem::directory_iterator(dir.path)) all.push_back(e.path().filename());
  EXPECT_EQ(all.size(), 3u) << "no hidden temporary file is left";
  qov_image_free(&noise);
}
