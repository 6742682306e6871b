// PostScript and EPS pictures.  The writer keeps the one open file: its stream (saved through a
// temporary name), the output line being packed to 80 columns, the current colour and the EPS flag.
// The feedback conversion parses GL feedback tokens with the pass-through markers that announce
// line widths, point sizes, colours and texts, sorts the primitives by depth and draws them from
// the farthest to the nearest through the writer.  Its tables live for one call.
#include "render/qov_postscript.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_socket.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

// ---- Writer state ----------------------------------------------------------------------------

enum { LINE_MAX_CHARS = 80 };

static qov_file *fp = nullptr;
static std::string fp_name;
static int write_errno = 0;  // the first failed write of the open file, else 0
static char pending_buf[LINE_MAX_CHARS + 1];
static int pending_chars = 0;
static double colour[3] = {-1, -1, -1};
static int eps_output = 0;

static void put_text(const char *text, size_t len)
{
  if (!fp || write_errno || len == 0) return;
  errno = 0;
  if (qov_fwrite(fp, text, (int)len) <= 0) write_errno = errno ? errno : EIO;
}

static void put_line(const char *text)
{
  put_text(text, strlen(text));
  put_text("\n", 1);
}

static void flush_pending(void)
{
  if (pending_chars == 0) return;
  put_line(pending_buf);
  pending_chars = 0;
  pending_buf[0] = '\0';
}

// Packs one item: appended after a blank while the line stays within 80 characters, else the
// line is written and the item starts the next; an item of 80 characters or more has a line of
// its own.
static void write_ps(const char *item)
{
  int len = (int)strlen(item);
  if (len == 0) return;
  if (pending_chars > 0 && pending_chars + 1 + len > LINE_MAX_CHARS) flush_pending();
  if (pending_chars == 0) {
    if (len < LINE_MAX_CHARS) {
      memcpy(pending_buf, item, (size_t)len + 1);
      pending_chars = len;
    } else {
      put_line(item);
    }
    return;
  }
  pending_buf[pending_chars++] = ' ';
  memcpy(pending_buf + pending_chars, item, (size_t)len + 1);
  pending_chars += len;
}

// Packs the item at the start of a new line.
static void write_ps_nl(const char *item)
{
  flush_pending();
  write_ps(item);
}

// "%15.3f" without leading blanks, trailing zeros and a trailing point: 12.5, 3, 0.25, -0.
static void fmt_double(double v, char *out, size_t size)
{
  char text[64];
  snprintf(text, sizeof text, "%15.3f", v);
  const char *start = text;
  while (*start == ' ') start++;
  size_t len = strlen(start);
  if (strchr(start, '.')) {
    while (len > 0 && start[len - 1] == '0') len--;
    if (len > 0 && start[len - 1] == '.') len--;
  }
  if (len >= size) len = size - 1;
  memcpy(out, start, len);
  out[len] = '\0';
}

static void write_double(double v)
{
  char text[64];
  fmt_double(v, text, sizeof text);
  write_ps(text);
}

static void write_long(long v)
{
  char text[32];
  snprintf(text, sizeof text, "%ld", v);
  write_ps(text);
}

static void write_lines(const char *const *lines, size_t n)
{
  for (size_t i = 0; i < n; i++) write_ps_nl(lines[i]);
}

// A comment line with its text, kept whole on one line; control characters become '?'.
static void write_comment(const char *key, const char *text)
{
  std::string line = std::string(key) + " " + (text ? text : "");
  for (char &c : line)
    if ((unsigned char)c < 32 || c == 127) c = '?';
  write_ps_nl(line.c_str());
}

// ---- Header ------------------------------------------------------------------------------------

// X0, Y0, X1 and Y1 as the picture's own frame, in its pixels: what the background fills.
static void write_picture_frame(int width, int height)
{
  write_ps_nl("/X0 0 def");
  write_ps_nl("/X1");
  write_long(width);
  write_ps("def");
  write_ps_nl("/Y0 0 def");
  write_ps_nl("/Y1");
  write_long(height);
  write_ps("def");
}

static void write_page_fit(int width, int height)
{
  if (eps_output) {
    write_picture_frame(width, height);
    return;
  }
  static const char *const clip[] = {"newpath clippath pathbbox", "/Y1 exch def", "/X1 exch def",
                                     "/Y0 exch def",              "/X0 exch def", "/PW X1 X0 sub def",
                                     "/PH Y1 Y0 sub def"};
  write_lines(clip, sizeof clip / sizeof clip[0]);
  write_ps_nl("/UW");
  write_long((long)width + 1);
  write_ps("def");
  write_ps_nl("/UH");
  write_long((long)height + 1);
  write_ps("def");
  // Each shift is in page units (it comes before the scale): the picture centred on the page.
  static const char *const fit[] = {
      "0 0 translate",
      "UH UW lt {",
      "   90 rotate",
      "   UH PW div UW PH div lt {",
      "      /SC PH UW div def",
      "      0 UH SC mul PW add 2 div neg translate",
      "   } {",
      "      /SC PW UH div def",
      "      UW SC mul PH sub 2 div neg UH SC mul neg translate",
      "   } ifelse",
      "} {",
      "   UH PH div UW PW div lt {",
      "      /SC PW UW div def",
      "      0 PH UH SC mul sub 2 div translate",
      "   } {",
      "      /SC PH UH div def",
      "      PW UW SC mul sub 2 div 0 translate",
      "   } ifelse",
      "} ifelse",
      "SC SC scale",
  };
  write_lines(fit, sizeof fit / sizeof fit[0]);
  // The page's clip box served the fit; from here on the frame is the picture's, so that the
  // background covers the picture turned and scaled with it, not the page's box in picture units.
  write_picture_frame(width, height);
}

static void write_prolog(void)
{
  static const char *const prolog[] = {
      "/M { moveto } bind def",
      "/L { lineto } bind def",
      "/S { show } bind def",
      "/NL { newpath } bind def",
      "/NP { newpath } bind def",
      "/NT { newpath } bind def",
      "/NC { newpath } bind def",
      "/EL { stroke } bind def",
      "/EP { closepath fill } bind def",
      "/ET { closepath fill } bind def",
      "/EC { CR 0 360 arc fill } def",
      "/LW { 0.5 mul setlinewidth } bind def",
      "/CR 1.0 def",
      "/FR { 1.0 mul /CR exch def } def",
      "/RGB { setrgbcolor } bind def",
      "/BLK { 0 setgray } bind def",
      "/WHT { 1 setgray } bind def",
      // Grey fallback for interpreters without colorimage: each RGB triple becomes its mean.
      "/bwproc {",
      "   rgbproc",
      "   dup length 3 idiv string 0 3 0",
      "   5 -1 roll {",
      "      add 2 1 roll 1 sub dup 0 eq",
      "      { pop 3 idiv 3 -1 roll dup 4 -1 roll dup",
      "         3 1 roll 5 -1 roll put 1 add 3 0 }",
      "      { 2 1 roll } ifelse",
      "   } forall",
      "   pop pop pop",
      "} def",
      "systemdict /colorimage known not {",
      "   /colorimage {",
      "      pop pop /rgbproc exch def",
      "      { bwproc } image",
      "   } def",
      "} if",
      "/Times-Roman findfont 15 scalefont setfont",
      "1 setlinecap",
      "1 setlinejoin",
      "1 LW",
  };
  write_lines(prolog, sizeof prolog / sizeof prolog[0]);
}

static void write_background(const double bg[3])
{
  qov_ps_colour(bg);
  static const char *const rect[] = {"newpath", "X0 Y0 M", "X0 Y1 L", "X1 Y1 L", "X1 Y0 L",
                                     "X0 Y0 L", "closepath", "fill"};
  for (const char *item : rect) write_ps(item);
}

int qov_ps_open(const char *file, int eps, const double bg[3], int width, int height)
{
  if (fp) qov_ps_close();  // one file at a time
  const char *name = file ? file : "";
  errno = 0;
  fp = qov_save_open(name);
  if (!fp) {
    qov_err("Failed to open Postscript file: %s.\n** [%s]\n", name, qov_save_strerror(errno ? errno : ENOENT));
    return 0;
  }
  fp_name = name;
  write_errno = 0;
  pending_chars = 0;
  pending_buf[0] = '\0';
  colour[0] = colour[1] = colour[2] = -1;
  eps_output = eps != 0;
  qov_msg(eps_output ? "Writing EPS file: %s\n" : "Writing Display Postscript file: %s\n", name);

  write_ps_nl("%!PS-Adobe-2.0");
  if (eps_output) write_ps("EPSF-1.2");
  write_comment("%%Creator:", qov_version());
  write_comment("%%For:", qov_username());
  write_comment("%%Title:", name);
  write_comment("%%CreationDate:", qov_datetime());
  write_ps_nl("%%BoundingBox: 0 0");
  write_long(width);
  write_long(height);
  write_ps_nl("%%EndComments");
  write_ps_nl("40 dict begin");
  write_ps_nl("gsave");
  write_page_fit(width, height);
  write_prolog();
  write_background(bg);
  return 1;
}

int qov_ps_close(void)
{
  if (!fp) return 0;
  write_ps_nl("grestore");
  write_ps_nl("end");
  if (!eps_output) write_ps_nl("showpage");
  flush_pending();
  put_line("%%EOF");
  int status;
  int saved = write_errno;
  if (saved) {
    qov_save_discard(fp);
    status = -1;
  } else {
    errno = 0;
    status = qov_save_close(fp);
    saved = errno ? errno : EIO;
  }
  fp = nullptr;
  if (status != 0) {
    qov_err("Failed to write Postscript file: %s.\n** [%s]\n", fp_name.c_str(), strerror(saved));
    return 0;
  }
  return 1;
}

// ---- Drawing operations ------------------------------------------------------------------------

void qov_ps_colour(const double rgb[3])
{
  bool same = true;
  for (int k = 0; k < 3; k++) {
    double d = rgb[k] - colour[k];
    if (d * d > 1e-8) same = false;
  }
  if (same) return;
  if (rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) {
    write_ps("BLK");
  } else if (rgb[0] == 1 && rgb[1] == 1 && rgb[2] == 1) {
    write_ps("WHT");
  } else {
    for (int k = 0; k < 3; k++) write_double(rgb[k]);
    write_ps("RGB");
  }
  for (int k = 0; k < 3; k++) colour[k] = rgb[k];
}

void qov_ps_pointsize(double size)
{
  write_double(size);
  write_ps("FR");
}

void qov_ps_linewidth(double width)
{
  write_double(width);
  write_ps("LW");
}

static void write_xy(const double p[3])
{
  write_double(p[0]);
  write_double(p[1]);
}

void qov_ps_point(const double p[3])
{
  write_ps("NC");
  write_xy(p);
  write_ps("EC");
}

void qov_ps_line(const double a[3], const double b[3])
{
  write_ps("NL");
  write_xy(a);
  write_ps("M");
  write_xy(b);
  write_ps("L");
  write_ps("EL");
}

void qov_ps_newline(const double a[3], const double b[3]) { qov_ps_line(a, b); }

void qov_ps_poly3(const double a[3], const double b[3], const double c[3])
{
  write_ps("NT");
  write_xy(a);
  write_ps("M");
  write_xy(b);
  write_ps("L");
  write_xy(c);
  write_ps("L");
  write_ps("ET");
}

void qov_ps_polyn(int n, const double (*v)[3])
{
  if (n < 1) return;
  write_ps("NP");
  write_xy(v[0]);
  write_ps("M");
  for (int i = 1; i < n; i++) {
    write_xy(v[i]);
    write_ps("L");
  }
  write_ps("EP");
}

// One character shown as a PostScript string at the current point: "(", ")" and backslash
// escaped, bytes outside printable ASCII as octal escapes, so the string never holds a line end.
static void show_char(int c)
{
  char text[8];
  if (c == '(' || c == ')' || c == '\\')
    snprintf(text, sizeof text, "(\\%c)", c);
  else if (c < 32 || c > 126)
    snprintf(text, sizeof text, "(\\%03o)", c);
  else
    snprintf(text, sizeof text, "(%c)", c);
  write_ps(text);
  write_ps("S");
}

void qov_ps_char(const double p[3], int c)
{
  c &= 0xff;
  if (c == 0) return;
  write_xy(p);
  write_ps("M");
  show_char(c);
}

void qov_ps_image(const qov_image &image, int x, int y)
{
  int w = image.width, h = image.height;
  if (!image.pixels || w < 1 || h < 1) return;  // nothing to draw: no hex block to read
  write_ps_nl("gsave\n");
  write_long(x);
  write_long(y);
  write_ps("translate");
  write_ps_nl("/row {");
  write_long(w);
  write_ps("string} def\n");
  write_ps_nl("");
  write_long(w);
  write_long(h);
  write_ps("scale");
  write_ps_nl("");
  write_long(w);
  write_long(h);
  write_long(8);
  write_ps("[");
  write_long(w);
  write_long(0);
  write_long(0);
  write_long(h);
  write_long(0);
  write_long(0);
  write_ps("]");
  write_ps("{currentfile row readhexstring pop} false 3 colorimage");
  flush_pending();
  {
    static const char digits[] = "0123456789abcdef";
    char line[LINE_MAX_CHARS + 1];
    int used = 0;
    size_t bytes = (size_t)w * (size_t)h * 3;
    for (size_t i = 0; i < bytes; i++) {
      line[used++] = digits[image.pixels[i] >> 4];
      line[used++] = digits[image.pixels[i] & 15];
      if (used == LINE_MAX_CHARS) {
        line[used] = '\0';
        put_line(line);
        used = 0;
      }
    }
    if (used > 0) {
      line[used] = '\0';
      put_line(line);
    }
  }
  write_ps_nl("grestore\n");
}

// ---- Feedback conversion -------------------------------------------------------------------------

namespace {

enum { TEXT_MAX = 100, TEXT_WORDS = TEXT_MAX / 4 };

struct attributes {
  double point_size;
  double line_width;
  int colour_at;  // buffer position of the red of the PASS_COLOUR marker in force, or -1
};

struct primitive {
  int at;         // position of the token
  int attr;       // attribute record in force
  int character;  // for a bitmap, 0 when none
  // For the last bitmap of a text that has characters left when its bitmaps end (a font that
  // draws no bitmap for some characters): the text marker's position and the first character
  // left, shown after the bitmap's own; text_at -1 when none.
  int text_at;
  int tail_from;
};

// A token or marker code held in a float, or -1 when the value is no small whole number.
int code_of(float v)
{
  if (!(v >= 0.0f && v < 65536.0f)) return -1;
  int c = (int)v;
  return (float)c == v ? c : -1;
}

unsigned int bits_of(float v)
{
  uint32_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

// Size in values of the token at i (the token included), or 0 when it does not fit in the count
// (a cut buffer: the scan ends there).  For a pass-through token: the whole marker when it is a
// text, else the token and its value.
int token_size(const float *buffer, int count, int i, int vs)
{
  int left = count - i;
  int size;
  switch (code_of(buffer[i])) {
    case GL_PASS_THROUGH_TOKEN:
      if (left < 2) return 0;
      if (code_of(buffer[i + 1]) != QOV_PASS_STRING) return 2;
      if (left < 4) return 0;
      {
        float n = buffer[i + 3];
        if (!(n >= 0.0f && n <= (float)((left - 4) / 2))) return 0;
        size = 4 + 2 * (int)n;
      }
      break;
    case GL_POINT_TOKEN:
    case GL_BITMAP_TOKEN:
    case GL_DRAW_PIXEL_TOKEN:
    case GL_COPY_PIXEL_TOKEN:
      size = 1 + vs;
      break;
    case GL_LINE_TOKEN:
    case GL_LINE_RESET_TOKEN:
      size = 1 + 2 * vs;
      break;
    case GL_POLYGON_TOKEN: {
      if (left < 2) return 0;
      float n = buffer[i + 1];
      if (!(n >= 0.0f && n <= (float)((left - 2) / vs))) return 0;
      size = 2 + (int)n * vs;
      break;
    }
    default:
      return 1;
  }
  return size <= left ? size : 0;
}

bool is_primitive(int code)
{
  return code == GL_POINT_TOKEN || code == GL_LINE_TOKEN || code == GL_LINE_RESET_TOKEN ||
         code == GL_POLYGON_TOKEN || code == GL_BITMAP_TOKEN;
}

struct first_scan {
  int primitives = 0;
  int markers = 0;  // width, size and colour markers
  int max_vertices = 3;
  double point_size = 1.0, line_width = 1.0;
};

first_scan scan_counts(const float *buffer, int count, int vs)
{
  first_scan s;
  bool have_size = false, have_width = false;
  int i = 0;
  while (i < count) {
    int size = token_size(buffer, count, i, vs);
    if (size == 0) break;
    int code = code_of(buffer[i]);
    if (code == GL_PASS_THROUGH_TOKEN) {
      int marker = code_of(buffer[i + 1]);
      if (marker == QOV_PASS_LINE_WIDTH || marker == QOV_PASS_POINT_SIZE || marker == QOV_PASS_COLOUR) {
        s.markers++;
        if (i + 3 < count && marker == QOV_PASS_LINE_WIDTH && !have_width) {
          s.line_width = buffer[i + 3];
          have_width = true;
        }
        if (i + 3 < count && marker == QOV_PASS_POINT_SIZE && !have_size) {
          s.point_size = buffer[i + 3];
          have_size = true;
        }
      }
    } else if (is_primitive(code)) {
      s.primitives++;
      if (code == GL_POLYGON_TOKEN && (int)buffer[i + 1] > s.max_vertices) s.max_vertices = (int)buffer[i + 1];
    } else if (code != GL_DRAW_PIXEL_TOKEN && code != GL_COPY_PIXEL_TOKEN) {
      qov_wrn("Feedback code.f 0X%X not recognised.\n", bits_of(buffer[i]));
    }
    i += size;
  }
  return s;
}

// The working tables of one conversion, from the guarded heap.
struct tables {
  primitive *prims = nullptr;
  float *keys = nullptr;
  int *order = nullptr;
  attributes *records = nullptr;
  double (*vertices)[3] = nullptr;
  double *colours = nullptr;
  int max_vertices = 0;

  bool get(const first_scan &s)
  {
    max_vertices = s.max_vertices;
    int n = s.primitives;
    prims = static_cast<primitive *>(qov_vm_get(n * (int)sizeof(primitive)));
    keys = static_cast<float *>(qov_vm_get(n * (int)sizeof(float)));
    order = static_cast<int *>(qov_vm_get(n * (int)sizeof(int)));
    records = static_cast<attributes *>(qov_vm_get((s.markers + 1) * (int)sizeof(attributes)));
    vertices = static_cast<double(*)[3]>(qov_vm_get(s.max_vertices * 3 * (int)sizeof(double)));
    colours = static_cast<double *>(qov_vm_get(s.max_vertices * 4 * (int)sizeof(double)));
    return prims && keys && order && records && vertices && colours;
  }
  ~tables()
  {
    for (void *p : {(void *)prims, (void *)keys, (void *)order, (void *)records, (void *)vertices, (void *)colours})
      if (p) qov_vm_free(p);
  }
};

// Whether the marker at i carries its `values` values, each after a pass-through token.
bool marker_fits(const float *buffer, int count, int i, int values)
{
  if (i + 1 + 2 * values >= count) return false;
  for (int k = 1; k <= values; k++)
    if (code_of(buffer[i + 2 * k]) != GL_PASS_THROUGH_TOKEN) return false;
  return true;
}

// Second scan: the attribute records, texts and each primitive with its depth key.
void scan_primitives(const float *buffer, int count, int vs, const first_scan &s, tables &t)
{
  int n_records = 1, current = 0, n = 0;
  t.records[0] = attributes{s.point_size, s.line_width, -1};
  unsigned char text[TEXT_MAX] = {0};
  int cursor = 0;
  int text_at = -1, last_bitmap = -1;  // the text marker in force and the last bitmap it named
  // The characters of the text in force that no bitmap took go with its last bitmap, so the
  // picture keeps the whole text whatever bitmaps the font drew.
  auto keep_tail = [&]() {
    if (last_bitmap >= 0 && cursor < TEXT_MAX && text[cursor]) {
      t.prims[last_bitmap].text_at = text_at;
      t.prims[last_bitmap].tail_from = cursor;
    }
  };
  int i = 0;
  while (i < count) {
    int size = token_size(buffer, count, i, vs);
    if (size == 0) break;
    int code = code_of(buffer[i]);
    if (code == GL_PASS_THROUGH_TOKEN) {
      int marker = code_of(buffer[i + 1]);
      if (marker == QOV_PASS_STRING) {
        keep_tail();
        text_at = i;
        last_bitmap = -1;
        int words = (size - 4) / 2;
        memset(text, 0, sizeof text);
        for (int k = 0; k < words && k < TEXT_WORDS; k++) memcpy(text + 4 * k, &buffer[i + 5 + 2 * k], 4);
        cursor = 0;
      } else if ((marker == QOV_PASS_LINE_WIDTH || marker == QOV_PASS_POINT_SIZE) && marker_fits(buffer, count, i, 1) &&
                 n_records <= s.markers) {
        attributes a = t.records[current];
        (marker == QOV_PASS_LINE_WIDTH ? a.line_width : a.point_size) = buffer[i + 3];
        t.records[n_records] = a;
        current = n_records++;
        size = 4;
      } else if (marker == QOV_PASS_COLOUR && marker_fits(buffer, count, i, 3) && n_records <= s.markers) {
        attributes a = t.records[current];
        a.colour_at = i + 3;
        t.records[n_records] = a;
        current = n_records++;
        size = 8;
      } else if (marker != QOV_PASS_LINE_WIDTH && marker != QOV_PASS_POINT_SIZE && marker != QOV_PASS_COLOUR) {
        qov_wrn("Print token.f 0X%X not recognised. **\n", bits_of(buffer[i + 1]));
      }
    } else if (is_primitive(code) && n < s.primitives) {
      primitive &p = t.prims[n];
      p.at = i;
      p.attr = current;
      p.character = 0;
      p.text_at = -1;
      float key;
      if (code == GL_LINE_TOKEN || code == GL_LINE_RESET_TOKEN) {
        float za = buffer[i + 3], zb = buffer[i + 3 + vs];
        key = 0.99f * (za < zb ? za : zb);
      } else if (code == GL_POLYGON_TOKEN) {
        key = 1e10f;
        for (int k = 0; k < (int)buffer[i + 1]; k++) {
          float z = buffer[i + 4 + k * vs];
          if (z < key) key = z;
        }
      } else {
        key = buffer[i + 3];
        if (code == GL_BITMAP_TOKEN && cursor < TEXT_MAX) {
          p.character = text[cursor++];
          last_bitmap = n;
        }
      }
      t.keys[n++] = key;
    }
    i += size;
  }
  keep_tail();
}

// The characters of a text marker from the given one to its end (at most the first 100).
void show_tail(const float *buffer, const primitive &p)
{
  const int words = (int)buffer[p.text_at + 3];
  for (int k = p.tail_from; k < TEXT_MAX && k / 4 < words; k++) {
    unsigned char bytes[4];
    memcpy(bytes, &buffer[p.text_at + 5 + 2 * (k / 4)], 4);
    if (!bytes[k % 4]) break;
    show_char(bytes[k % 4]);
  }
}

// Draws one primitive at its token, in its own colour when the buffer carries vertex colours.
void draw_primitive(const float *buffer, int vs, const primitive &p, tables &t)
{
  int cursor = p.at;
  int code = code_of(buffer[cursor++]);
  int n = 1;
  if (code == GL_LINE_TOKEN || code == GL_LINE_RESET_TOKEN) n = 2;
  if (code == GL_POLYGON_TOKEN) n = (int)buffer[cursor++];
  if (n > t.max_vertices) return;  // cannot happen with a well-formed buffer
  for (int k = 0; k < n; k++) {
    get_span(3, buffer, &cursor, t.vertices[k]);
    if (vs == 7) get_span(4, buffer, &cursor, t.colours + 4 * k);
  }
  if (vs == 7 && n > 0) {
    double rgb[3];
    rgb_average(n, t.colours, rgb);
    qov_ps_colour(rgb);
  }
  switch (code) {
    case GL_POINT_TOKEN:
      qov_ps_point(t.vertices[0]);
      break;
    case GL_LINE_TOKEN:
      if (vs == 3)
        qov_ps_line(t.vertices[0], t.vertices[1]);
      else
        qov_ps_newline(t.vertices[0], t.vertices[1]);
      break;
    case GL_LINE_RESET_TOKEN:
      qov_ps_newline(t.vertices[0], t.vertices[1]);
      break;
    case GL_POLYGON_TOKEN:
      if (n == 3)
        qov_ps_poly3(t.vertices[0], t.vertices[1], t.vertices[2]);
      else
        qov_ps_polyn(n, t.vertices);
      break;
    case GL_BITMAP_TOKEN:
      qov_ps_char(t.vertices[0], p.character);
      if (p.text_at >= 0) show_tail(buffer, p);
      break;
  }
}

// Painter's order: the farthest first; among equal keys the one emitted later first.
void draw_all(const float *buffer, int vs, int n, tables &t)
{
  double point_size = -1, line_width = -1;
  int last_attr = -1, last_colour = -1;
  for (int j = n - 1; j >= 0; j--) {
    const primitive &p = t.prims[t.order[j]];
    if (p.attr != last_attr) {
      last_attr = p.attr;
      const attributes &a = t.records[p.attr];
      if (a.point_size != point_size) {
        point_size = a.point_size;
        qov_ps_pointsize(point_size);
      }
      if (a.line_width != line_width) {
        line_width = a.line_width;
        qov_ps_linewidth(line_width);
      }
      if (a.colour_at != last_colour) {
        last_colour = a.colour_at;
        if (last_colour >= 0) {
          double rgb[3] = {buffer[last_colour], buffer[last_colour + 2], buffer[last_colour + 4]};
          qov_ps_colour(rgb);
        }
      }
    }
    draw_primitive(buffer, vs, p, t);
  }
}

}  // namespace

void get_span(int n, const float *buffer, int *cursor, double *out)
{
  if (n < 1) return;
  for (int k = 0; k < n; k++) out[k] = buffer[*cursor + k];
  *cursor += n;
}

void rgb_average(int n, const double *colours, double out[3])
{
  out[0] = out[1] = out[2] = 0;
  if (n < 1) return;
  for (int i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) out[k] += colours[4 * i + k];
  for (int k = 0; k < 3; k++) out[k] /= n;
}

int qov_print(const char *file, int eps, const double bg[3], int width, int height, int type, int count,
              const float *buffer)
{
  if (type != GL_3D && type != GL_3D_COLOR) {
    qov_wrn("Requested feedback mode not supported in qov_print\n");
    return 0;
  }
  int vs = type == GL_3D ? 3 : 7;
  if (!buffer || count < 0) count = 0;
  first_scan s = scan_counts(buffer, count, vs);
  if (s.primitives == 0) {
    qov_wrn("Nothing to print.\n");
    return 0;
  }
  tables t;
  if (!t.get(s)) return 0;  // the heap has reported it; no file made
  scan_primitives(buffer, count, vs, s, t);
  if (!qov_ps_open(file, eps, bg, width, height)) return 0;
  qov_sortf(t.keys, s.primitives, t.order);
  draw_all(buffer, vs, s.primitives, t);
  return qov_ps_close();
}

int qov_ps_feedback(const char *file, int eps, const double bg[3], int width, int height, int feedback_size,
                    qov_feedback_fn pass)
{
  if (!pass) return 0;
  if (feedback_size < (int)sizeof(float)) {
    qov_err("The feedback buffer of %d bytes is too small to print.\n", feedback_size);
    return 0;
  }
  float *buffer = static_cast<float *>(qov_vm_get(feedback_size));
  if (!buffer) {
    qov_err("No feedback buffer for the picture %s: nothing printed.\n", file ? file : "");
    return 0;
  }
  int n = pass(buffer, feedback_size / (int)sizeof(float));
  int done = 0;
  if (n < 0) {
    qov_err("Sorry, the scene is too complicated to print (16MB max).\n");
  } else {
    if (n > 0 && n < feedback_size / (int)sizeof(float))
      buffer = static_cast<float *>(qov_vm_mod(buffer, n * (int)sizeof(float)));
    done = qov_print(file, eps, bg, width, height, GL_3D_COLOR, n, buffer);
  }
  qov_vm_free(buffer);
  return done;
}
