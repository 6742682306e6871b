// Paths and data-file search.  Paths are taken apart at '/' or '\' and joined with '/'; each routine
// that returns a path hands back its own module buffer of at most QOV_PATH_MAX characters, which its
// next call overwrites.  A result that would not fit is refused with a message (the empty text is
// returned), never cut into another name.  Also the line reader every text format is read with.
#include "runtime/qov_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/qov_logger.h"

static bool is_separator(char c) { return c == '/' || c == '\\'; }

// Copies a composed path into a routine's buffer; an over-long path is refused.
static const char *keep_path(char *buffer, const std::string &path)
{
  if (path.size() > QOV_PATH_MAX) {
    qov_err("Path name longer than %d characters refused: %s\n", (int)QOV_PATH_MAX, path.c_str());
    buffer[0] = '\0';
    return buffer;
  }
  memcpy(buffer, path.c_str(), path.size() + 1);
  return buffer;
}

long long qov_filesize(const char *path)
{
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  return (long long)st.st_size;
}

const char *qov_fileslash(void) { return "/"; }

const char *qov_cwdname(void)
{
  static char cwd[QOV_PATH_MAX + 1];
  if (!getcwd(cwd, sizeof cwd - 1)) cwd[0] = '\0';
  return cwd;
}

static std::string dirname_of(const std::string &path)
{
  if (path.empty() || path == ".") return qov_cwdname();
  for (size_t i = path.size(); i-- > 0;) {
    if (!is_separator(path[i])) continue;
    return i > 0 ? path.substr(0, i) : std::string("/");
  }
  return path;
}

const char *qov_dirname(const char *path)
{
  static char dir[QOV_PATH_MAX + 1];
  return keep_path(dir, dirname_of(path ? path : ""));
}

const char *qov_catpath(const char *directory, const char *name)
{
  static char joined[QOV_PATH_MAX + 1];
  std::string dir = directory ? directory : "";
  std::string leaf = name ? name : "";
  if (dir.size() >= 2 && is_separator(dir.back())) dir.pop_back();
  if (leaf == ".") return keep_path(joined, dir);
  if (leaf == ".." || leaf == "../" || leaf == "..\\") return keep_path(joined, dirname_of(dir));
  char last = dir.empty() ? '\0' : dir.back();
  if (!is_separator(last)) dir += '/';
  return keep_path(joined, dir + leaf);
}

const char *qov_basename(const char *path)
{
  if (!path) return "";
  size_t len = strlen(path);
  if (len <= 1) return path;
  for (size_t i = len - 1; i-- > 0;)
    if (is_separator(path[i])) return path + i + 1;
  return path;
}

const char *qov_make_path(const char *variable, const char *suffix)
{
  static char made[QOV_PATH_MAX + 1];
  const char *value = variable && *variable ? getenv(variable) : nullptr;
  if (value && *value) return keep_path(made, value);
  const char *root = getenv("QOV_ROOT");
  return keep_path(made, std::string(root ? root : "") + (suffix ? suffix : ""));
}

int qov_make_dir(const char *path, int mode) { return path ? mkdir(path, (mode_t)mode) : -1; }

const char *qov_extname(const char *path)
{
  if (!path) return "";
  const char *dot = strrchr(path, '.');
  return dot ? dot : path + strlen(path);
}

const char *qov_findfile(const char *name, int n, ...)
{
  static char found[QOV_PATH_MAX + 1];
  if (!name) return "";
  bool unchanged = strcmp(name, "-") == 0 || qov_basename(name) != name || qov_filesize(name) >= 0;
  if (!unchanged) {
    va_list dirs;
    va_start(dirs, n);
    for (int i = 0; i < n; i++) {
      const char *dir = va_arg(dirs, const char *);
      if (!dir || !*dir) continue;
      std::string path = std::string(dir) + "/" + name;
      if (path.size() > QOV_PATH_MAX || qov_filesize(path.c_str()) <= 0) continue;
      va_end(dirs);
      return keep_path(found, path);
    }
    va_end(dirs);
  }
  if (strlen(name) > QOV_PATH_MAX) return name;  // opened as given, never cut
  return keep_path(found, name);
}

int qov_freadln(qov_file *stream, int size, char *buffer)
{
  return qov_freadln_measured(stream, size, buffer, nullptr, nullptr);
}

int qov_freadln_numbered(qov_file *stream, int size, char *buffer, int *line_number)
{
  return qov_freadln_measured(stream, size, buffer, line_number, nullptr);
}

// The next byte for the line reader: a byte put back first, else the stream's.  The UTF-8
// byte-order mark at the start of the stream is passed over; the bytes of a start that only looks
// like one are put back and read as they are.  The first QOV_TEXT_START bytes are counted.
static int text_byte(qov_file *f)
{
  int c;
  if (f->text_nback > 0) {
    c = f->text_back[--f->text_nback];
  } else {
    c = qov_fgetc(f);
    if (c == 0xEF && f->text_taken == 0) {
      int c2 = qov_fgetc(f);
      int c3 = c2 == 0xBB ? qov_fgetc(f) : -1;
      if (c3 == 0xBF) {
        f->text_taken = 3;
        return text_byte(f);
      }
      if (c3 >= 0) f->text_back[f->text_nback++] = (unsigned char)c3;
      if (c2 >= 0) f->text_back[f->text_nback++] = (unsigned char)c2;
    }
  }
  if (c >= 0 && f->text_taken <= QOV_TEXT_START) f->text_taken++;
  return c;
}

// Whether control byte c (not a line end) makes the stream binary: any but the blanks among the
// first bytes, and a NUL before the first line end (later NULs are damage the readers report).
static bool binary_byte(const qov_file *f, int c)
{
  if (c == '\t' || c == '\v' || c == '\f') return false;
  return c != 0 || !f->text_line_ended;
}

// A line ends at a line feed, a carriage return, or a carriage return and line feed (one end, not
// two), or at the end of the stream.  A stream that is not text (binary bytes at its start, no line
// end within the first QOV_TEXT_LINE_LIMIT bytes, or a later line longer than
// QOV_TEXT_LONG_LINE_LIMIT) ends where that is seen, with the reason kept for qov_ferror, so that a
// device or pipe that never ends a line is refused instead of read forever, while a long line in a
// text file is read (what does not fit the buffer dropped).  Past its first bytes a stream is read
// without the checks of its start (large files are read here, so the loop keeps its state in locals).
int qov_freadln_measured(qov_file *stream, int size, char *buffer, int *line_number, long *length)
{
  if (!stream || !buffer || size < 1 || stream->text_fault || stream->copy_errno) return -1;
  int len = 0;
  long seen = 0;  // bytes of this line, stored or dropped
  bool start = stream->text_taken <= QOV_TEXT_START || stream->text_nback > 0;
  bool cr = stream->text_cr;  // a line feed right after a carriage return ends no further line
  stream->text_cr = 0;
  long limit = stream->text_line_ended ? QOV_TEXT_LONG_LINE_LIMIT : QOV_TEXT_LINE_LIMIT;
  for (;;) {
    int c;
    if (start) {
      c = text_byte(stream);
      start = stream->text_taken <= QOV_TEXT_START || stream->text_nback > 0;
    } else {
      c = qov_fgetc(stream);
    }
    if (c < 0) {
      if (seen == 0) return -1;
      break;
    }
    if (cr) {
      cr = false;
      if (c == '\n') continue;
    }
    if (c < 0x20 || c == 0x7F) {
      if (c == '\n' || c == '\r') {
        cr = c == '\r';
        stream->text_line_ended = 1;
        if (seen == 0) {  // an empty line
          if (line_number) ++*line_number;
          limit = QOV_TEXT_LONG_LINE_LIMIT;
          continue;
        }
        break;
      }
      if (stream->text_taken <= QOV_TEXT_START && binary_byte(stream, c)) {
        stream->text_fault = QOV_TEXT_BINARY;
        stream->text_fault_byte = c;
        buffer[len] = '\0';
        return -1;
      }
    }
    if (seen == 0 && line_number) ++*line_number;
    if (++seen > limit) {
      stream->text_fault = QOV_TEXT_NO_LINE_END;
      buffer[len] = '\0';
      return -1;
    }
    if (len < size - 1) buffer[len++] = (char)c;
  }
  stream->text_cr = cr;
  buffer[len] = '\0';
  if (length) *length = seen;
  return len;
}

int qov_ffindln(qov_file *stream, const char *prefix, int size, char *buffer)
{
  size_t plen = prefix ? strlen(prefix) : 0;
  while (strncmp(buffer, prefix ? prefix : "", plen) != 0)
    if (qov_freadln(stream, size, buffer) < 0) return -1;
  return 1;
}
