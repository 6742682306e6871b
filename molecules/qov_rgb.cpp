// Named-colour table read from rgb_colours.dat ("red green blue name" lines): colour numbers are
// row indices. The table lives on the guarded heap for the run; every named lookup loads it when
// it is empty, so a missing file is tried again. Packing and blending need no table.
#include "molecules/qov_rgb.h"

#include <cstring>

#include "molecules/qov_data_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// Maps between colour numbers, names and RGB bytes by way of one shared table. The named lookups
// first make sure the table is filled, then check the number against the row count or scan the
// rows. Packing into an int and blending work on the caller's arrays alone.
static qov_colour *Colours;
static int Ncolours, Colours_capacity;
static const float Default_red[3] = {0.9f, 0.0f, 0.0f};

int qov_rgb_open(const char *file_name)
{
  static const qov_data_source source = {"rgb_colours.dat", QOV_DATA_PLAIN, qov_err,
                                         "Failed to read RGB colour data file", "#", "Bad RGB colour: line ignored",
                                         700};
  qov_data_read_rows(source, file_name, Colours, &Ncolours, &Colours_capacity,
                     [](const qov_data_line &line, qov_colour *c) {
                       int v[3];
                       bool ok = line.n_fields >= 4 && qov_data_name(line.field[3], c->name, QOV_COLOUR_NAME);
                       // The range is checked on the int before the narrowing below, where 256
                       // would wrap to 0. The first bad component ends the loop and rejects the
                       // line.
                       for (int i = 0; ok && i < 3; i++)
                         ok = qov_data_int(line.field[i], &v[i]) && v[i] >= 0 && v[i] <= 255;
                       if (!ok) return false;
                       c->r = (unsigned char)v[0];
                       c->g = (unsigned char)v[1];
                       c->b = (unsigned char)v[2];
                       return true;
                     });
  qov_data_fit(Colours, Ncolours, &Colours_capacity);
  return Ncolours;
}

static void ensure_loaded(void)
{
  if (Ncolours == 0) qov_rgb_open("");
}

void qov_rgb_n2f(int n, float *rgb)
{
  ensure_loaded();
  if (n < 0 || n >= Ncolours) {
    memcpy(rgb, Default_red, sizeof Default_red);
    return;
  }
  rgb[0] = Colours[n].r / 255.0f;
  rgb[1] = Colours[n].g / 255.0f;
  rgb[2] = Colours[n].b / 255.0f;
}

void qov_rgb_n2b(int n, unsigned char *rgb)
{
  ensure_loaded();
  if (n < 0 || n >= Ncolours) {
    for (int i = 0; i < 3; i++) rgb[i] = (unsigned char)Default_red[i];
    return;
  }
  rgb[0] = Colours[n].r;
  rgb[1] = Colours[n].g;
  rgb[2] = Colours[n].b;
}

int qov_rgb_b2n(const unsigned char *rgb)
{
  ensure_loaded();
  // The starting distance lies above the largest possible one, 3 * 255 * 255 = 195075, so the
  // first row always replaces it.
  int best = 1, best_d = 1 << 30;
  for (int i = 0; i < Ncolours; i++) {
    int dr = rgb[0] - Colours[i].r, dg = rgb[1] - Colours[i].g, db = rgb[2] - Colours[i].b;
    int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

int qov_rgb_s2n(const char *name)
{
  ensure_loaded();
  // A null name skips the scan and ends in the same warning and fallback as an unknown one.
  for (int i = 0; name && i < Ncolours; i++)
    if (strcmp(Colours[i].name, name) == 0) return i;
  qov_wrn("Failed to find colour number for: %s\n", name ? name : "");
  return 1;
}

const char *qov_rgb_n2s(int n)
{
  ensure_loaded();
  // The pointer leads into the table itself, so it must not be kept across another qov_rgb_open.
  return n >= 0 && n < Ncolours ? Colours[n].name : nullptr;
}

int qov_rgb_dim(void)
{
  ensure_loaded();
  return Ncolours;
}

int qov_rgb_f2i(const float *rgb)
{
  int b[3];
  // Adding 0.5 rounds to the nearest byte: 0.5 gives 128 here but 127 in the double version.
  // Components must already lie in 0..1, since nothing clamps them and an excess would carry into
  // the next colour.
  for (int i = 0; i < 3; i++) b[i] = (int)(rgb[i] * 255.0f + 0.5f);
  return b[0] + 256 * b[1] + 65536 * b[2];
}

int qov_rgb_d2i(const double *rgb)
{
  int b[3];
  for (int i = 0; i < 3; i++) b[i] = (int)(rgb[i] * 255.0);
  return b[0] + 256 * b[1] + 65536 * b[2];
}

int qov_rgb_b2i(const unsigned char *rgb) { return rgb[0] + 256 * rgb[1] + 65536 * rgb[2]; }

void qov_rgb_i2b(int packed, unsigned char *rgb)
{
  // Undoes the packing: 197121 = 1 + 256 * 2 + 65536 * 3 comes back as 1, 2, 3.
  rgb[0] = (unsigned char)(packed & 255);
  rgb[1] = (unsigned char)((packed >> 8) & 255);
  rgb[2] = (unsigned char)((packed >> 16) & 255);
}

template <typename T>
static void blend(const T *a, const T *b, T *out, T t)
{
  for (int i = 0; i < 3; i++) {
    // Both inputs are read before the slot is written, so out may be the same array as a or b.
    // With t = 0.25, a = 1 and b = 0 give 0.25.
    T v = a[i] * t + b[i] * (T(1) - t);
    out[i] = v < T(0) ? T(0) : (v > T(1) ? T(1) : v);
  }
}

void qov_rgb_blend_f(const float *a, const float *b, float *out, float t) { blend(a, b, out, t); }
void qov_rgb_blend_d(const double *a, const double *b, double *out, double t) { blend(a, b, out, t); }
