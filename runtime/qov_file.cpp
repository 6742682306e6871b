// File streams.  A `qov_file` handle hides whether a stream is a plain file, a gzip file (zlib's gz
// interface), a bzip2 file (libbzip2's high-level interface) or a pipe; the kind is chosen from the
// file name's extension.  Handles live on the guarded heap and are released by `qov_fclose`.
#include "runtime/qov_file.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "runtime/qov_vm.h"

static int bz_error = BZ_OK;

static const char *stdio_mode(unsigned char flags)
{
  static const char *modes[] = {"r", "w", "rb", "wb"};
  return modes[(flags & QOV_FILE_WRITE) + ((flags & QOV_FILE_BINARY) ? 2 : 0)];
}

static unsigned char mode_flags(const char *mode)
{
  unsigned char flags = 0;
  if (mode && strchr(mode, 'w')) flags |= QOV_FILE_WRITE;
  if (mode && strchr(mode, 'b')) flags |= QOV_FILE_BINARY;
  return flags;
}

static bool is_gzip(const qov_file *f) { return (f->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)) == QOV_FILE_GZIP; }
static bool is_bzip2(const qov_file *f) { return (f->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)) == QOV_FILE_BZIP2; }
static bool writing(const qov_file *f) { return f->flags & QOV_FILE_WRITE; }

static const char *extension_of(const char *path)
{
  const char *dot = strrchr(path, '.');
  return dot ? dot : "";
}

// Opens the bzip2 stream over an open stdio stream; closes the stream on failure.
static bool open_bz(qov_file *f)
{
  if (writing(f))
    f->bz = BZ2_bzWriteOpen(&bz_error, f->stream, 9, 0, 30);
  else
    f->bz = BZ2_bzReadOpen(&bz_error, f->stream, 0, 0, nullptr, 0);
  if (bz_error != BZ_OK || !f->bz) {
    fclose(f->stream);
    f->stream = nullptr;
    return false;
  }
  return true;
}

qov_file *qov_fopen(const char *path, const char *mode)
{
  if (!path) return nullptr;
  qov_file *f = static_cast<qov_file *>(qov_vm_get_0(sizeof(qov_file)));
  if (!f) return nullptr;
  f->flags = mode_flags(mode);
  std::string ext = extension_of(path);
  bool ok;
  if (ext == ".gz") {
    f->flags |= QOV_FILE_GZIP | QOV_FILE_BINARY;
    f->gz = gzopen(path, writing(f) ? "wb" : "rb");
    ok = f->gz != nullptr;
  } else if (ext == ".bz" || ext == ".bz2") {
    f->flags |= QOV_FILE_BZIP2 | QOV_FILE_BINARY;
    f->stream = fopen(path, writing(f) ? "wb" : "rb");
    ok = f->stream && open_bz(f);
  } else {
    f->stream = fopen(path, stdio_mode(f->flags));
    ok = f->stream != nullptr;
  }
  if (!ok) {
    qov_vm_free(f);
    return nullptr;
  }
  return f;
}

qov_file *qov_fdopen(int fd, const char *mode, int kind)
{
  qov_file *f = static_cast<qov_file *>(qov_vm_get_0(sizeof(qov_file)));
  if (!f) return nullptr;
  f->flags = mode_flags(mode);
  bool ok;
  if (kind == QOV_FILE_GZIP) {
    f->flags |= QOV_FILE_GZIP | QOV_FILE_BINARY;
    f->gz = gzdopen(fd, writing(f) ? "wb" : "rb");
    ok = f->gz != nullptr;
  } else if (kind == QOV_FILE_BZIP2) {
    f->flags |= QOV_FILE_BZIP2 | QOV_FILE_BINARY;
    f->stream = fdopen(fd, writing(f) ? "wb" : "rb");
    ok = f->stream && open_bz(f);
  } else {
    f->stream = fdopen(fd, stdio_mode(f->flags));
    ok = f->stream != nullptr;
  }
  if (!ok) {
    qov_vm_free(f);
    return nullptr;
  }
  return f;
}

int qov_fflush(qov_file *f)
{
  if (!f) return fflush(nullptr);
  if (is_gzip(f)) return gzflush(static_cast<gzFile>(f->gz), Z_SYNC_FLUSH);
  if (is_bzip2(f)) return writing(f) ? BZ2_bzflush(f->bz) : 0;
  return f->stream ? fflush(f->stream) : -1;
}

int qov_fclose(qov_file *f)
{
  if (!f) return -1;
  int status = 0;
  if (is_gzip(f)) {
    status = gzclose(static_cast<gzFile>(f->gz));
  } else if (is_bzip2(f)) {
    if (writing(f))
      BZ2_bzWriteClose(&bz_error, f->bz, 0, nullptr, nullptr);
    else
      BZ2_bzReadClose(&bz_error, f->bz);
    status = fclose(f->stream);
    if (bz_error != BZ_OK && status == 0) status = -1;
  } else if (f->stream) {
    status = fclose(f->stream);
  }
  qov_vm_free(f);
  return status;
}

int qov_rewind(qov_file *f)
{
  if (!f) return -1;
  if (is_gzip(f)) return gzrewind(static_cast<gzFile>(f->gz));
  if (is_bzip2(f)) {
    if (writing(f)) return -1;
    BZ2_bzReadClose(&bz_error, f->bz);
    rewind(f->stream);
    f->bz = BZ2_bzReadOpen(&bz_error, f->stream, 0, 0, nullptr, 0);
    return bz_error == BZ_OK ? 0 : -1;
  }
  rewind(f->stream);
  return 0;
}

int qov_fgetc(qov_file *f)
{
  if (is_gzip(f)) return gzgetc(static_cast<gzFile>(f->gz));
  if (is_bzip2(f)) {
    unsigned char c;
    int n = BZ2_bzRead(&bz_error, f->bz, &c, 1);
    return n == 1 ? c : -1;
  }
  return fgetc(f->stream);
}

int qov_fputc(int c, qov_file *f)
{
  if (is_gzip(f)) return gzputc(static_cast<gzFile>(f->gz), c);
  if (is_bzip2(f)) {
    unsigned char b = (unsigned char)c;
    BZ2_bzWrite(&bz_error, f->bz, &b, 1);
    return bz_error == BZ_OK ? 1 : -1;
  }
  return fputc(c, f->stream);
}

int qov_fwrite(qov_file *f, const void *buffer, int n)
{
  if (n <= 0) return 0;
  if (is_gzip(f)) return gzwrite(static_cast<gzFile>(f->gz), buffer, (unsigned)n);
  if (is_bzip2(f)) {
    BZ2_bzWrite(&bz_error, f->bz, const_cast<void *>(buffer), n);
    return bz_error == BZ_OK ? n : -1;
  }
  return fwrite(buffer, (size_t)n, 1, f->stream) == 1 ? 1 : 0;
}

int qov_fread(qov_file *f, void *buffer, int n)
{
  if (n <= 0) return 0;
  if (is_gzip(f)) return gzread(static_cast<gzFile>(f->gz), buffer, (unsigned)n);
  if (is_bzip2(f)) {
    int got = BZ2_bzRead(&bz_error, f->bz, buffer, n);
    return (bz_error == BZ_OK || bz_error == BZ_STREAM_END) ? got : -1;
  }
  return fread(buffer, (size_t)n, 1, f->stream) == 1 ? 1 : 0;
}

int qov_fprintf(qov_file *f, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  if (!is_gzip(f) && !is_bzip2(f)) {
    int r = vfprintf(f->stream, format, args);
    va_end(args);
    return r;
  }
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int len = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  int r;
  if (len < 0) {
    r = -1;
  } else if ((size_t)len < sizeof small) {
    r = qov_fwrite(f, small, len);
  } else {
    std::string big((size_t)len + 1, '\0');
    vsnprintf(&big[0], big.size(), format, copy);
    r = qov_fwrite(f, big.data(), len);
  }
  va_end(copy);
  return r;
}
