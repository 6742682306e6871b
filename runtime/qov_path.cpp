// Paths and data-file search.  Paths are taken apart at '/' or '\' and joined with '/'; each routine
// that returns a path hands back its own module buffer of at most QOV_PATH_MAX characters, which its
// next call overwrites.  A result that would not fit is refused with a message (the empty text is
// returned), never cut into another name.  Also the line reader every text format is read with.
#include "runtime/qov_path.h"

#include <sys/stat.h>
#include <unistd.h>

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

// A line ends at a line feed, or at a carriage return and line feed (Windows line ends), or at the
// end of the stream, where a carriage return of its own also ends it.  Any other carriage return is
// a byte of the line.
int qov_freadln_measured(qov_file *stream, int size, char *buffer, int *line_number, long *length)
{
  if (!stream || !buffer || size < 1) return -1;
  int len = 0;
  long seen = 0;       // bytes of this line, stored or dropped
  bool begun = false;  // the line's first byte (or its end) has been read
  bool cr = false;     // a carriage return read and not yet known to be a byte of the line
  auto keep = [&](int c) {
    seen++;
    if (len < size - 1) buffer[len++] = (char)c;
  };
  for (;;) {
    int c = qov_fgetc(stream);
    if (c < 0) {
      if (seen == 0) return -1;
      break;
    }
    if (!begun && line_number) ++*line_number;
    begun = true;
    if (c == '\n') {
      cr = false;
      if (seen == 0) {
        begun = false;
        continue;
      }
      break;
    }
    if (cr) keep('\r');
    cr = c == '\r';
    if (!cr) keep(c);
  }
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
