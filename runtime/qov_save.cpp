// Saving a file whole or not at all.  The text goes to a new file beside the target, which takes the
// target's name by a rename only when every write and the close succeeded.  Where no new file can be
// made beside the target (a folder that takes no new file, a name too long for the temporary suffix)
// the text is staged whole in an anonymous file, then copied over the target once room for it is
// reserved.  Before that copy the target's old bytes are written, synced, to a named rescue file
// (beside the target, else in the temporary folder), from which they are put back when the copy
// fails or the run stops meanwhile; the rescue file goes once the copy or the put-back succeeded,
// and stays, named in an error, when the put-back failed too (or the run was killed).  Keeps the
// table of unfinished saves (one per process), so that a failed save, or a run that ends
// meanwhile, leaves the older file as it was and no temporary file behind.  The run's own output
// (/dev/stdout and the like) is written through its descriptor, never replaced, but only a
// descriptor the run was given at entry (noted then, also kept here); the session log is no target.
#include "runtime/qov_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"

namespace {

enum { PENDING_MAX = 16 };

struct pending_save {
  qov_file *stream = nullptr;  // the stream writing it, or null for a descriptor save
  pid_t owner = 0;             // the process that made the save; 0 for a free entry
  std::string temporary, name;  // the file beside the target (empty for a staged save); the target
  // A staged save: the descriptor handed to the caller and a second one of the same anonymous file
  // (the caller's may be closed by its stream), the target open for reading and writing, and while
  // the text is copied in, the rescue file holding the target's old bytes, and its name.
  int handed = -1, stage = -1, target = -1, old_bytes = -1;
  off_t old_size = 0;
  std::string rescue;
  bool created = false;              // the target did not exist: made by this save, removed on failure
  volatile sig_atomic_t named = 0;    // `rescue` names a file on disc (read by a stop's handler)
  volatile sig_atomic_t copying = 0;  // from the reservation on, until the copy or the put-back ends
  volatile sig_atomic_t kept = 0;     // the put-back failed: the rescue file stays, its report under way
};

pending_save pending[PENDING_MAX];
int cleanup_installed = 0;

// The folder part of a name: "." for a bare name, "/" for one in the root folder.
std::string folder_of(const std::string &name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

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
      p.handed = p.stage = p.target = p.old_bytes = -1;
      p.old_size = 0;
      p.rescue.clear();
      p.named = 0;
      p.created = false;
      p.copying = 0;
      p.kept = 0;
      return &p;
    }
  return nullptr;
}

pending_save *find_temporary(const std::string &temporary)
{
  for (pending_save &p : pending)
    if (p.owner == getpid() && p.stage < 0 && p.temporary == temporary) return &p;
  return nullptr;
}

pending_save *find_staged(int handed)
{
  for (pending_save &p : pending)
    if (p.owner == getpid() && p.stage >= 0 && p.handed == handed) return &p;
  return nullptr;
}

pending_save *find_stream(const qov_file *stream)
{
  if (!stream) return nullptr;
  for (pending_save &p : pending)
    if (p.owner == getpid() && p.stream == stream) return &p;
  return nullptr;
}

void close_if_open(int &fd)
{
  if (fd >= 0) close(fd);
  fd = -1;
}

void forget(pending_save *p)
{
  if (!p) return;
  close_if_open(p->stage);
  close_if_open(p->target);
  close_if_open(p->old_bytes);
  p->owner = 0;
  p->stream = nullptr;
  p->handed = -1;
  p->temporary.clear();
  p->name.clear();
}

// ---- The run's own output -------------------------------------------------------------------

// The reason of the latest save's refusal where the system's text for its errno would mislead (the
// session log as a target, a descriptor the run was not given, a folder that takes no new file):
// the errno and the text.  Cleared as each save starts.
int reason_errno = 0;
std::string reason_text;

int refuse(int why, const std::string &text)
{
  reason_errno = why;
  reason_text = text;
  errno = why;
  return -1;
}

// The descriptors the process was given, open at entry, with the file each reaches (device and
// inode).  Until they are noted, only standard input, output and error count as given.
struct given_descriptor {
  int fd;
  dev_t dev;
  ino_t ino;
};
std::vector<given_descriptor> given;
bool given_noted = false;

// A descriptor the run may write a save through: one it was given, still reaching a file it was given
// (standard error made a copy of standard output is one).  Not one the program opened itself: the
// message link, a lock file, the log.
bool was_given(int fd)
{
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!given_noted) return fd <= 2;
  bool number = false, file = false;
  for (const given_descriptor &g : given) {
    number = number || g.fd == fd;
    file = file || (g.dev == st.st_dev && g.ino == st.st_ino);
  }
  return number && file;
}

// The descriptor `path` names when it is one of this process's own (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N, also through symbolic links to them): 1 with *fd set (open or not),
// else 0.  Each folder on the way is resolved, so that /dev/fd and /proc/self name this process.
int names_own_descriptor(const std::string &path, int *fd)
{
  char self[PATH_MAX];
  const std::string own = realpath("/proc/self", self) ? self : "/proc/" + std::to_string(getpid());
  std::string name = path;
  for (int hop = 0; hop < 40 && !name.empty(); hop++) {
    const size_t slash = name.rfind('/');
    const std::string dir = folder_of(name);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    char resolved[PATH_MAX];
    if (base.empty() || !realpath(dir.c_str(), resolved)) return 0;
    const std::string folder = resolved;
    // This process's descriptor table, or one of its threads'.
    const bool table = folder == own + "/fd" ||
                       (folder.compare(0, own.size() + 6, own + "/task/") == 0 && folder.size() > own.size() + 9 &&
                        folder.compare(folder.size() - 3, 3, "/fd") == 0);
    if (table) {
      if (base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos) return 0;
      *fd = std::atoi(base.c_str());
      return 1;
    }
    const std::string full = (folder == "/" ? "" : folder) + "/" + base;
    char link[PATH_MAX];
    const ssize_t n = readlink(full.c_str(), link, sizeof link - 1);
    if (n <= 0) return 0;
    link[n] = '\0';
    name = link[0] == '/' ? std::string(link) : (folder == "/" ? "" : folder) + "/" + link;
  }
  return 0;
}

// The session log that another process of the run writes (the lead of a message window), once
// known: its device and inode.
int other_log_known = 0;
dev_t other_log_dev = 0;
ino_t other_log_ino = 0;

// A save onto the session log would replace or break the file the run logs to: refused (EBUSY).
bool is_session_log(const struct stat &st)
{
  const bool other = other_log_known && st.st_dev == other_log_dev && st.st_ino == other_log_ino;
  if (!other && !qov_logger_is_file(st.st_dev, st.st_ino)) return false;
  refuse(EBUSY, "it is the session log file");
  return true;
}

// A save onto one of this process's open descriptors: written through a copy of it, appended where
// the run's output stands (as into a pipe), never replaced.  What the run has buffered for that
// output goes out first.  The copy, or -1 with errno set (EBADF: not open for writing, or not one
// the run was given).
int through_descriptor(int own)
{
  const int flags = fcntl(own, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  if (!was_given(own)) return refuse(EBADF, "descriptor " + std::to_string(own) + " was not given to the run");
  struct stat st;
  if (fstat(own, &st) == 0 && S_ISREG(st.st_mode) && is_session_log(st)) return -1;
  qov_logger_flush();
  return fcntl(own, F_DUPFD_CLOEXEC, 0);
}

// Descriptors of saves written directly into a FIFO or a socket (a target of that kind, or the
// run's own output into a pipe): SIGPIPE is held off from the open to the save's end, so that a
// reader that stops early fails the save's write (EPIPE, the save's own error) and the run goes on.
int held_pipe_fds[PENDING_MAX];
int held_pipe_count = 0;

int hold_if_pipe(int fd)
{
  struct stat st;
  if (fd < 0 || held_pipe_count >= PENDING_MAX || fstat(fd, &st) != 0 ||
      !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    return fd;
  held_pipe_fds[held_pipe_count++] = fd;
  qov_sigpipe_hold(1);
  return fd;
}

void release_if_held(int fd)
{
  for (int i = 0; i < held_pipe_count; i++)
    if (held_pipe_fds[i] == fd) {
      held_pipe_fds[i] = held_pipe_fds[--held_pipe_count];
      qov_sigpipe_hold(0);
      return;
    }
}

// A target that is the session log file itself: refused (EBUSY).
bool targets_session_log(const char *path)
{
  struct stat st;
  return stat(path, &st) == 0 && is_session_log(st);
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
  int fd = open(folder_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// The last step of a save beside the target: the temporary file synced once (by name, unless the
// caller synced its descriptor already), renamed into place and its folder synced; on failure removed.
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

// ---- Staged saves ----------------------------------------------------------------------------

// Copies the first `size` bytes of `from` to the start of `to`, by position (neither file offset
// moves); system calls only, so that a signal handler may put old bytes back with it.  0, or -1 with
// errno set (EIO when `from` is shorter than `size`).
int copy_bytes(int from, int to, off_t size)
{
  char buffer[4096];
  off_t at = 0;
  while (at < size) {
    size_t want = size - at < (off_t)sizeof buffer ? (size_t)(size - at) : sizeof buffer;
    ssize_t got = pread(from, buffer, want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) {
      errno = EIO;
      return -1;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = pwrite(to, buffer + done, (size_t)(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return -1;
      done += put;
    }
    at += got;
  }
  return 0;
}

// The target as it was before the copy began: its old bytes written back from the rescue file, its
// length restored and synced.  System calls only (also called from a signal handler).  0, or -1
// with errno set by the call that failed.
int put_back(pending_save &p)
{
  if (p.old_size > 0 && (p.old_bytes < 0 || copy_bytes(p.old_bytes, p.target, p.old_size) != 0)) return -1;
  if (ftruncate(p.target, p.old_size) != 0) return -1;
  return fsync(p.target);
}

// A stop whose put-back failed: where the old bytes are, on standard error (system calls only).
void say_kept(const pending_save &p)
{
  const char *parts[] = {"\n** Failed to put back the old text of ", p.name.c_str(),
                         p.named ? ".\n** The old text is kept in " : " (it was empty).",
                         p.named ? p.rescue.c_str() : "", "\n"};
  for (const char *part : parts) {
    ssize_t w = write(2, part, strlen(part));
    (void)w;
  }
}

// A save that cannot make its file beside the target: the target opened (made when it does not
// exist) and an anonymous file handed out for the text.  The handed descriptor, or -1 with errno set.
int open_staged(const std::string &target, bool exists)
{
  int target_fd = open(target.c_str(), O_RDWR | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL), 0666);
  if (target_fd < 0) return -1;
  int handed = qov_nameless_file("qov-save");
  int stage = handed < 0 ? -1 : fcntl(handed, F_DUPFD_CLOEXEC, 0);
  pending_save *p = stage < 0 ? nullptr : remember("", target);
  if (!p) {
    int saved = handed >= 0 && stage >= 0 ? EMFILE : errno;
    if (handed >= 0) close(handed);
    if (stage >= 0) close(stage);
    close(target_fd);
    if (!exists) unlink(target.c_str());
    errno = saved;
    return -1;
  }
  p->handed = handed;
  p->stage = stage;
  p->target = target_fd;
  p->created = !exists;
  return handed;
}

// The folder and name of the rescue file beside `target` (or in `folder` when one is given): the
// target's name, cut so that it fits a folder entry, followed by ".old-".
std::string rescue_stem(const std::string &target, const std::string &folder)
{
  static const char suffix[] = ".old-";
  const size_t slash = target.rfind('/');
  const std::string dir = folder.empty() ? folder_of(target) : folder;
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const size_t room = NAME_MAX - (sizeof suffix - 1) - 6;
  if (base.size() > room) base.resize(room);
  return (dir == "/" ? "" : dir) + "/" + base + suffix;
}

// Six characters of a name not yet taken, from the clock, the process and a counter.
std::string name_tail(unsigned attempt)
{
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long v = (unsigned long long)now.tv_nsec * 2654435761ull ^ (unsigned long long)getpid() << 20 ^
                         (unsigned long long)attempt * 40503ull;
  std::string tail;
  for (int i = 0; i < 6; i++, v /= 62) tail += letters[v % 62];
  return tail;
}

// Signals held while a rescue file takes its name and the save records it, so that no stop finds it
// named but unrecorded.
struct signals_held {
  sigset_t old;
  signals_held()
  {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// The rescue file in the folder of `stem`: the target's old bytes written to a file of no name,
// synced, then linked under the stem and six more characters, and the folder synced, so that the
// name never holds less than the whole old text.  Where the system makes no unnamed file, the file
// is made under its name and recorded before it is filled (a stop then removes it).  0, or -1 with
// errno set and nothing left behind.
int keep_in(pending_save *p, const std::string &stem)
{
  const std::string folder = stem.substr(0, stem.rfind('/') + 1);
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (copy_bytes(p->target, fd, p->old_size) != 0 || fsync(fd) != 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0; attempt < 100; attempt++) {
      std::string name = stem + name_tail(attempt);
      bool linked;
      {
        signals_held held;
        linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (linked) {
          p->rescue = name;
          p->old_bytes = fd;
          p->named = 1;
        }
      }
      if (linked) {
        sync_folder(name);  // a stop meanwhile finds the file recorded and removes it
        return 0;
      }
      if (errno != EEXIST) break;
    }
    close(fd);  // no link to it: made the other way
  }
  std::string pattern = stem + "XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  {
    signals_held held;
    fd = mkostemp(text.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    p->rescue = text.data();
    p->old_bytes = fd;
    p->named = 1;
  }
  if (fchmod(fd, 0600) == 0 && copy_bytes(p->target, fd, p->old_size) == 0 && fsync(fd) == 0) {
    sync_folder(p->rescue);
    return 0;
  }
  int saved = errno;
  p->named = 0;
  unlink(p->rescue.c_str());
  close_if_open(p->old_bytes);
  errno = saved;
  return -1;
}

// The target's old bytes kept on disc, beside it or else in the temporary folder; 0, or -1 with the
// temporary folder's reason in errno.
int keep_old_bytes(pending_save *p)
{
  if (keep_in(p, rescue_stem(p->name, "")) == 0) return 0;
  const char *dir = getenv("TMPDIR");
  return keep_in(p, rescue_stem(p->name, dir && *dir ? dir : "/tmp"));
}

// The rescue file is no longer needed: the copy or the put-back succeeded.
void drop_rescue(pending_save *p)
{
  if (!p->named) return;
  p->named = 0;
  unlink(p->rescue.c_str());
  close_if_open(p->old_bytes);
}

// The put-back failed: the rescue file stays, and the error says where (on a line of its own, which
// no length limit of a message cuts).  The save is marked `kept` before it leaves the copy, so that a
// stop during the report leaves the rescue file and names it itself.
void report_kept(pending_save *p, int why)
{
  if (p->named) {
    qov_err("Failed to put back the old text of %s [%s].\n", p->name.c_str(), strerror(why));
    qov_logger_msg(("The old text is kept in " + p->rescue + "\n").c_str());
  } else {
    qov_err("Failed to put back the old length of %s [%s]: it was empty.\n", p->name.c_str(), strerror(why));
  }
  p->named = 0;
  p->kept = 0;
  close_if_open(p->old_bytes);
}

// Copies the staged text over the target: the old bytes kept in the rescue file first, room for the
// new length reserved, then the text written, the length set and synced.  A failure from the
// reservation on puts the old bytes back.  0, or -1 with errno set (the copy's reason) and the target
// as it was, or, when the put-back failed too, its old bytes in the rescue file that an error names.
int copy_in(pending_save *p)
{
  struct stat st;
  if (fstat(p->stage, &st) != 0) return -1;
  const off_t new_size = st.st_size;
  if (fstat(p->target, &st) != 0) return -1;
  p->old_size = st.st_size;
  if (p->old_size > 0 && keep_old_bytes(p) != 0) return -1;
  p->copying = 1;  // from here on a stop puts the old bytes back
  bool ok = true;
  int why = 0;
  if (new_size > p->old_size) {
    // Where the file system cannot reserve, the copy itself finds out, and the old bytes go back.
    int status = posix_fallocate(p->target, 0, new_size);
    if (status != 0 && status != EOPNOTSUPP && status != EINVAL) {
      ok = false;
      why = status;
    }
  }
  if (ok && (copy_bytes(p->stage, p->target, new_size) != 0 || ftruncate(p->target, new_size) != 0 ||
             fsync(p->target) != 0)) {
    ok = false;
    why = errno;
  }
  const bool restored = ok || put_back(*p) == 0;
  const int lost = errno;
  if (!restored) p->kept = 1;  // from here on a stop leaves the rescue file and says where it is
  p->copying = 0;  // before the rescue file is dropped, so that a stop does not put back over the copy
  if (restored)
    drop_rescue(p);
  else
    report_kept(p, lost);
  errno = why;
  return ok ? 0 : -1;
}

// The last step of a staged save: the text copied in when `ok`; a target this save made is removed
// when it failed.
int finish_staged(pending_save *p, bool ok, int saved)
{
  if (ok && copy_in(p) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok && p->created) unlink(p->name.c_str());
  forget(p);
  errno = saved;
  return ok ? 0 : -1;
}

}  // namespace

void qov_save_remove_pending(void)
{
  pid_t self = getpid();
  for (pending_save &p : pending) {
    if (p.owner != self) continue;
    if (p.stage < 0)
      unlink(p.temporary.c_str());
    else if (p.created)
      unlink(p.name.c_str());
    else if (p.kept)
      say_kept(p);  // the put-back failed before the stop: the rescue file stays
    else if (p.copying && put_back(p) != 0)
      say_kept(p);  // the rescue file stays
    else if (p.named)
      unlink(p.rescue.c_str());
  }
}

void qov_save_refuse_log(dev_t dev, ino_t ino)
{
  other_log_dev = dev;
  other_log_ino = ino;
  other_log_known = 1;
}

const char *qov_save_strerror(int why)
{
  return why == reason_errno && !reason_text.empty() ? reason_text.c_str() : strerror(why);
}

void qov_save_note_given_descriptors(void)
{
  given.clear();
  given_noted = true;
  auto note = [](int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0) given.push_back({fd, st.st_dev, st.st_ino});
  };
  // The table of this process's descriptors, less the one that reads it; where there is none to
  // read, every number up to the limit is tried.
  if (DIR *table = opendir("/proc/self/fd")) {
    const int own = dirfd(table);
    while (const struct dirent *e = readdir(table)) {
      char *end = nullptr;
      const long fd = strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == '\0' && fd != own && fd >= 0 && fd <= INT_MAX) note((int)fd);
    }
    closedir(table);
    return;
  }
  const long limit = sysconf(_SC_OPEN_MAX);
  for (int fd = 0; fd < (limit > 0 && limit < 65536 ? limit : 65536); fd++) note(fd);
}

int qov_save_temporary(const std::string &path, std::string &temporary)
{
  temporary.clear();
  reason_errno = 0;
  reason_text.clear();
  int own = -1;
  if (names_own_descriptor(path, &own)) return hold_if_pipe(through_descriptor(own));
  if (targets_session_log(path.c_str())) return -1;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    // a device or a pipe: written directly
    return hold_if_pipe(qov_open_name(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0));
  }
  std::string target = save_target(path);
  int fd = make_temporary(target, temporary);
  if (fd >= 0) {
    if (remember(temporary, target)) return fd;
    close(fd);
    unlink(temporary.c_str());
    temporary.clear();
    errno = EMFILE;
    return -1;
  }
  // The reason the temporary file could not be made is the one reported, unless the save can go on.
  const int why = errno;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (why == ENAMETOOLONG || ((why == EACCES || why == EPERM) && exists && access(target.c_str(), W_OK) == 0))
    return open_staged(target, exists);
  // A folder that is there but takes no new file (/proc) says the new file is not there: the reason
  // met is the folder's.
  const std::string folder = folder_of(target);
  if (why == ENOENT && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return refuse(why, "the folder " + folder + " takes no new file");
  errno = why;
  return -1;
}

int qov_save_commit(int fd, const std::string &temporary, const std::string &path)
{
  if (temporary.empty()) {
    pending_save *staged = find_staged(fd);
    if (!staged) {  // written directly
      release_if_held(fd);
      return close(fd);
    }
    bool ok = close(fd) == 0;
    return finish_staged(staged, ok, errno);
  }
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
  pending_save *staged = temporary.empty() ? find_staged(fd) : nullptr;
  if (temporary.empty()) release_if_held(fd);
  if (fd >= 0) close(fd);
  if (staged) finish_staged(staged, false, saved);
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
  reason_errno = 0;
  reason_text.clear();
  int own = -1;
  if (names_own_descriptor(path, &own)) {
    const int fd = through_descriptor(own);
    qov_file *f = fd < 0 ? nullptr : qov_fdopen(fd, "w", 0);
    if (fd >= 0 && !f) {
      const int saved = errno ? errno : ENOMEM;
      close(fd);
      errno = saved;
    }
    return f;
  }
  if (targets_session_log(path)) return nullptr;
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
  pending_save *p = temporary.empty() ? find_staged(fd) : find_temporary(temporary);
  errno = 0;
  qov_file *f = qov_fdopen(fd, "w", kind);
  if (!f) {
    int saved = errno ? errno : ENOMEM;
    qov_save_abandon(fd, temporary);
    errno = saved;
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
  if (file->write_errno) {  // a write failed earlier, though the stream may flush and close cleanly now
    ok = false;
    saved = file->write_errno;
  }
  if (qov_fclose(file) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!saved) saved = EIO;
  if (!p) {
    errno = saved;
    return ok ? 0 : -1;
  }
  return p->stage >= 0 ? finish_staged(p, ok, saved) : finish(p, ok, saved, false);
}

void qov_save_discard(qov_file *file)
{
  if (!file) return;
  pending_save *p = find_stream(file);
  qov_fclose(file);
  if (!p) return;
  if (p->stage >= 0)
    finish_staged(p, false, ECANCELED);
  else
    finish(p, false, ECANCELED, false);
}
