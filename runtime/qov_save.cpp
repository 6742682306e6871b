// Saving a file whole or not at all.  Keeps the table of temporary files not yet renamed into place
// (with the stream writing each, when there is one, and the process that made it), so that a save
// that fails, or a run that ends meanwhile, removes them; one table per process.
#include "runtime/qov_save.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/qov_path.h"

namespace {

enum { PENDING_MAX = 16 };

struct pending_save {
  qov_file *stream = nullptr;  // the stream writing it, or null for a descriptor save
  pid_t owner = 0;             // the process that made the temporary file; 0 for a free entry
  std::string temporary, name;
};

pending_save pending[PENDING_MAX];
int cleanup_installed = 0;

// At exit (orderly or fatal stop) no temporary file of this process stays behind.
void remove_pending(void) { qov_save_remove_pending(); }

pending_save *remember(const std::string &temporary, const std::string &name)
{
  if (!cleanup_installed) {
    cleanup_installed = 1;
    atexit(remove_pending);
  }
  for (pending_save &p : pending)
    if (p.owner == 0) {
      p.owner = getpid();
      p.stream = nullptr;
      p.temporary = temporary;
      p.name = name;
      return &p;
    }
  return nullptr;
}

pending_save *find_temporary(const std::string &temporary)
{
  for (pending_save &p : pending)
    if (p.owner == getpid() && p.temporary == temporary) return &p;
  return nullptr;
}

pending_save *find_stream(const qov_file *stream)
{
  if (!stream) return nullptr;
  for (pending_save &p : pending)
    if (p.owner == getpid() && p.stream == stream) return &p;
  return nullptr;
}

void forget(pending_save *p)
{
  if (!p) return;
  p->owner = 0;
  p->stream = nullptr;
  p->temporary.clear();
  p->name.clear();
}

// The file a save replaces: a symbolic link is followed, so the file it names is the one replaced.
std::string save_target(const std::string &path)
{
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
  }
  return path;
}

// Makes and opens the temporary file; -1 with errno set.
int make_temporary(const std::string &target, std::string &temporary)
{
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && access(target.c_str(), W_OK) != 0) return -1;  // errno from access
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(022);
    umask(mask);
    mode = 0666 & ~mask;
  }
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  int fd = mkostemp(text.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (fchmod(fd, mode) != 0) {
    int saved = errno;
    close(fd);
    unlink(text.data());
    errno = saved;
    return -1;
  }
  temporary = text.data();
  return fd;
}

// fsync of a closed file, by name.
int sync_file(const std::string &path)
{
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int status = fsync(fd);
  int saved = errno;
  close(fd);
  errno = saved;
  return status;
}

// After a rename: the folder's entry is made durable too (a folder that cannot be synced leaves the
// file whole in place all the same).
void sync_folder(const std::string &name)
{
  size_t slash = name.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// The last step of a save: the temporary file synced once (by name, unless the caller synced its
// descriptor already), renamed into place and its folder synced; on failure removed.
int finish(pending_save *p, bool ok, int saved, bool synced)
{
  if (ok && !synced && sync_file(p->temporary) != 0) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(p->temporary.c_str(), p->name.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (ok) sync_folder(p->name);
  if (!ok) unlink(p->temporary.c_str());
  forget(p);
  errno = saved;
  return ok ? 0 : -1;
}

}  // namespace

void qov_save_remove_pending(void)
{
  pid_t self = getpid();
  for (pending_save &p : pending)
    if (p.owner == self) unlink(p.temporary.c_str());
}

int qov_save_temporary(const std::string &path, std::string &temporary)
{
  temporary.clear();
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    return open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);  // a device or a pipe: written directly
  }
  std::string target = save_target(path);
  int fd = make_temporary(target, temporary);
  if (fd < 0 && (errno == EACCES || errno == EPERM) && access(target.c_str(), W_OK) == 0) {
    // A file that may be written in a folder where no new file may be made: written in place, as
    // the only way it can be saved at all.
    temporary.clear();
    return open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0 && errno == ENAMETOOLONG) {  // a name too long to take the temporary suffix
    temporary.clear();
    return open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd >= 0 && !remember(temporary, target)) {
    close(fd);
    unlink(temporary.c_str());
    errno = EMFILE;
    return -1;
  }
  return fd;
}

int qov_save_commit(int fd, const std::string &temporary, const std::string &path)
{
  if (temporary.empty()) return close(fd);  // written directly
  pending_save *p = find_temporary(temporary);
  pending_save local;
  if (!p) {
    local.temporary = temporary;
    local.name = save_target(path);
    p = &local;
  }
  bool ok = fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  return finish(p, ok, saved, true);
}

void qov_save_abandon(int fd, const std::string &temporary)
{
  int saved = errno;
  if (fd >= 0) close(fd);
  if (!temporary.empty()) {
    unlink(temporary.c_str());
    forget(find_temporary(temporary));
  }
  errno = saved;
}

qov_file *qov_save_open(const char *path)
{
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    return qov_fopen(path, "w");  // a device or a pipe: nothing to replace
  }
  std::string temporary;
  int fd = qov_save_temporary(path, temporary);
  if (fd < 0) return nullptr;
  const char *ext = qov_extname(path);
  int kind = !strcmp(ext, ".gz") ? QOV_FILE_GZIP : !strcmp(ext, ".bz") || !strcmp(ext, ".bz2") ? QOV_FILE_BZIP2 : 0;
  qov_file *f = qov_fdopen(fd, "w", kind);
  pending_save *p = find_temporary(temporary);
  if (!f) {
    int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    forget(p);
    errno = saved ? saved : ENOMEM;
    return nullptr;
  }
  if (p) p->stream = f;
  return f;
}

int qov_save_close(qov_file *file)
{
  if (!file) return 0;
  pending_save *p = find_stream(file);
  errno = 0;
  bool ok = qov_fflush(file) == 0;
  int saved = errno;
  if (qov_fclose(file) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!saved) saved = EIO;
  if (!p) {
    errno = saved;
    return ok ? 0 : -1;
  }
  return finish(p, ok, saved, false);
}

void qov_save_discard(qov_file *file)
{
  if (!file) return;
  pending_save *p = find_stream(file);
  qov_fclose(file);
  if (p) finish(p, false, ECANCELED, false);
}
