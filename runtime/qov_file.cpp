// File streams and child programs.  A `qov_file` handle hides whether a stream is a plain file, a
// gzip file (zlib's gz interface), a bzip2 file (libbzip2's high-level interface) or a pipe; the kind
// is chosen from the file name's extension.  Handles live on the guarded heap and are released by
// `qov_fclose`.  Module state: the last bzip2 error, the last stream status, the table of pipe
// programs still running, whose end the SIGCHLD handler records, and whether an open may wait for
// the program at a FIFO's other end.  Children start by fork + execvp.
#include "runtime/qov_file.h"

#include <bzlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_vm.h"

static int bz_error = BZ_OK;
static int last_status = 0;
static int open_write_pipes = 0;  // writing handles into pipes, FIFOs and sockets

// Pipe programs still attached to a handle; the SIGCHLD handler fills in `ended` and `status`.
enum { PIPE_CHILDREN = 32 };
static struct {
  volatile pid_t pid;
  volatile sig_atomic_t ended;
  volatile int status;
} pipe_children[PIPE_CHILDREN];

static bool is_gzip(const qov_file *f) { return (f->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)) == QOV_FILE_GZIP; }
static bool is_bzip2(const qov_file *f) { return (f->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)) == QOV_FILE_BZIP2; }
static bool is_pipe(const qov_file *f) { return f->flags & QOV_FILE_PIPE; }
static bool writing(const qov_file *f) { return f->flags & QOV_FILE_WRITE; }

static const char *stdio_mode(unsigned char flags)
{
  static const char *modes[] = {"r", "w", "rb", "wb"};
  return modes[(flags & QOV_FILE_WRITE) + ((flags & QOV_FILE_BINARY) ? 2 : 0)];
}

// The same modes with glibc's 'e': the descriptor is closed in executed children.
static const char *stdio_mode_cloexec(unsigned char flags)
{
  static const char *modes[] = {"re", "we", "rbe", "wbe"};
  return modes[(flags & QOV_FILE_WRITE) + ((flags & QOV_FILE_BINARY) ? 2 : 0)];
}

static unsigned char mode_flags(const char *mode)
{
  unsigned char flags = 0;
  if (mode && strchr(mode, 'w')) flags |= QOV_FILE_WRITE;
  if (mode && strchr(mode, 'b')) flags |= QOV_FILE_BINARY;
  return flags;
}

// Writes to a pipe whose reader has gone must give EPIPE, not kill the process: SIGPIPE is ignored
// for the length of each pipe write, flush and close (and of a save written directly into a FIFO,
// qov_sigpipe_hold), and the previous disposition comes back when the last hold ends.
static int sigpipe_holds = 0;
static struct sigaction sigpipe_before_hold;

void qov_sigpipe_hold(int on)
{
  if (on) {
    if (sigpipe_holds++ > 0) return;
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &sigpipe_before_hold);
  } else if (sigpipe_holds > 0 && --sigpipe_holds == 0) {
    sigaction(SIGPIPE, &sigpipe_before_hold, nullptr);
  }
}

class sigpipe_guard {
 public:
  explicit sigpipe_guard(bool on) : on_(on)
  {
    if (on_) qov_sigpipe_hold(1);
  }
  ~sigpipe_guard()
  {
    if (on_) qov_sigpipe_hold(0);
  }
  sigpipe_guard(const sigpipe_guard &) = delete;
  sigpipe_guard &operator=(const sigpipe_guard &) = delete;

 private:
  bool on_;
};

static bool pipe_writer(const qov_file *f) { return writing(f) && (is_pipe(f) || f->fifo); }

// A writing handle over a FIFO or a socket (a save or a log named for one, standard output into a
// pipe) is written as a pipe is: a reader that stops early makes the write fail with EPIPE, which
// its caller reports, instead of ending the run.
static void note_fifo(qov_file *f, int fd, const char *path)
{
  struct stat st;
  if (!f || !writing(f) || is_pipe(f)) return;
  if ((fd >= 0 ? fstat(fd, &st) : stat(path, &st)) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return;
  f->fifo = 1;
  open_write_pipes++;
}

static qov_file *new_handle(unsigned char flags)
{
  qov_file *f = static_cast<qov_file *>(qov_vm_get_0((int)sizeof(qov_file)));
  if (f) f->flags = flags;
  return f;
}

// Opens the bzip2 stream over an open stdio stream; closes the stream on failure.
static bool open_bz(qov_file *f)
{
  f->bz_end = 0;
  if (writing(f))
    f->bz = BZ2_bzWriteOpen(&bz_error, f->stream, 9, 0, 30);
  else
    f->bz = BZ2_bzReadOpen(&bz_error, f->stream, 0, 0, nullptr, 0);
  if (bz_error != BZ_OK || !f->bz) {
    f->bz = nullptr;
    fclose(f->stream);
    f->stream = nullptr;
    return false;
  }
  return true;
}

static void close_bz(qov_file *f)
{
  f->bz_pos = f->bz_len = 0;
  if (!f->bz) return;
  if (writing(f))
    BZ2_bzWriteClose(&bz_error, f->bz, 0, nullptr, nullptr);
  else
    BZ2_bzReadClose(&bz_error, f->bz);
  f->bz = nullptr;
}

// Makes a handle of kind QOV_FILE_GZIP, QOV_FILE_BZIP2 or plain (any other value) for mode:
// `open_gz` and `open_stdio` open the gzip or the stdio stream under it for a mode string, with
// glibc's 'e' in the modes when `cloexec` is set. On failure the handle is released, errno kept.
template <typename OpenGz, typename OpenStdio>
static qov_file *open_handle(const char *mode, int kind, bool cloexec, OpenGz open_gz, OpenStdio open_stdio)
{
  qov_file *f = new_handle(mode_flags(mode));
  if (!f) return nullptr;
  const char *binary_mode = writing(f) ? (cloexec ? "wbe" : "wb") : (cloexec ? "rbe" : "rb");
  bool ok;
  if (kind == QOV_FILE_GZIP) {
    f->flags |= QOV_FILE_GZIP | QOV_FILE_BINARY;
    f->gz = open_gz(binary_mode);
    ok = f->gz != nullptr;
  } else if (kind == QOV_FILE_BZIP2) {
    f->flags |= QOV_FILE_BZIP2 | QOV_FILE_BINARY;
    f->stream = open_stdio(binary_mode);
    ok = f->stream && open_bz(f);
  } else {
    f->stream = open_stdio(cloexec ? stdio_mode_cloexec(f->flags) : stdio_mode(f->flags));
    ok = f->stream != nullptr;
  }
  if (!ok) {
    int saved = errno;
    qov_vm_free(f);
    errno = saved;
    return nullptr;
  }
  return f;
}

// ---- Opens that must not wait ----------------------------------------------------------------

static int no_waits = 0;

void qov_file_no_waits(int on) { no_waits = on ? 1 : 0; }

void qov_fifo_refusal(const char *path)
{
  qov_err("%s is a FIFO (named pipe): the window does not wait for a program at its other end; not used.\n",
          path);
}

// Whether a program writes into the FIFO open for reading on `fd` (non-blocking), or has written
// what is still there to read.  tee(2) copies without taking anything: with nothing to copy it
// gives 0 when no writer has the FIFO open, and EAGAIN while one has.  Where it cannot tell, the
// answer is no: the open is then refused rather than left to wait.
static bool fifo_has_writer(int fd)
{
  int probe[2];
  if (pipe2(probe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const ssize_t n = tee(fd, probe[1], 1, SPLICE_F_NONBLOCK);
  const bool writer = n > 0 || (n < 0 && errno == EAGAIN);
  close(probe[0]);
  close(probe[1]);
  return writer;
}

static int refuse_fifo(const char *path)
{
  qov_fifo_refusal(path);
  errno = EAGAIN;
  return -1;
}

// Without the rule, the system's open.  With it, the name is opened without waiting (O_NONBLOCK,
// under which a FIFO opened for writing with no reader fails with ENXIO and one opened for reading
// opens at once), a FIFO with no program at its other end is refused, and the descriptor then
// blocks as an ordinary one does.  Opening with O_NONBLOCK changes nothing for a file or a folder.
int qov_open_name(const char *path, int flags, mode_t mode)
{
  if (!no_waits) return open(path, flags, mode);
  const int fd = open(path, flags | O_NONBLOCK, mode);
  const int access = flags & O_ACCMODE;
  struct stat st;
  if (fd < 0) {
    const int saved = errno;
    if (saved == ENXIO && access == O_WRONLY && stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) return refuse_fifo(path);
    errno = saved;
    return -1;
  }
  if (access == O_RDONLY && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && !fifo_has_writer(fd)) {
    close(fd);
    return refuse_fifo(path);
  }
  if (!(flags & O_NONBLOCK)) {
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return -1;
    }
  }
  return fd;
}

// A name opened under the rule: the descriptor from qov_open_name, the stream made over it.
static qov_file *open_named(const char *path, const char *mode, int kind)
{
  const int flags = (mode_flags(mode) & QOV_FILE_WRITE) ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
  const int fd = qov_open_name(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  qov_file *f = qov_fdopen(fd, mode, kind);
  if (!f) {
    const int saved = errno ? errno : ENOMEM;
    if (fcntl(fd, F_GETFD) != -1) close(fd);  // a failed bzip2 stream has closed it already
    errno = saved;
  }
  return f;
}

qov_file *qov_fopen(const char *path, const char *mode)
{
  if (!path) return nullptr;
  struct stat st;
  if (!(mode_flags(mode) & QOV_FILE_WRITE) && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;  // the C library would open it and then read nothing
    return nullptr;
  }
  const char *ext = qov_extname(path);
  int kind = 0;
  if (strcmp(ext, ".gz") == 0)
    kind = QOV_FILE_GZIP;
  else if (strcmp(ext, ".bz") == 0 || strcmp(ext, ".bz2") == 0)
    kind = QOV_FILE_BZIP2;
  if (no_waits) return open_named(path, mode, kind);
  qov_file *f = open_handle(mode, kind, true, [path](const char *m) { return gzopen(path, m); },
                            [path](const char *m) { return fopen(path, m); });
  if (f && kind == QOV_FILE_GZIP) f->gz_prefix = (int)strlen(path);
  note_fifo(f, f && f->stream ? fileno(f->stream) : -1, path);
  return f;
}

qov_file *qov_fdopen(int fd, const char *mode, int kind)
{
  qov_file *f = open_handle(mode, kind, false, [fd](const char *m) { return gzdopen(fd, m); },
                            [fd](const char *m) { return fdopen(fd, m); });
  if (f && kind == QOV_FILE_GZIP) f->gz_prefix = snprintf(nullptr, 0, "<fd:%d>", fd);  // zlib's name for it
  note_fifo(f, fd, nullptr);
  return f;
}

int qov_fflush(qov_file *f)
{
  if (!f) {
    sigpipe_guard guard(open_write_pipes > 0);
    return last_status = fflush(nullptr);
  }
  sigpipe_guard guard(pipe_writer(f));
  if (is_gzip(f)) return last_status = gzflush(static_cast<gzFile>(f->gz), Z_SYNC_FLUSH);
  if (is_bzip2(f)) return last_status = f->bz ? BZ2_bzflush(f->bz) : -1;
  return last_status = f->stream ? fflush(f->stream) : -1;
}

// The slot of a pipe program in the table, or -1.
static int pipe_slot(pid_t pid)
{
  for (int i = 0; i < PIPE_CHILDREN; i++)
    if (pipe_children[i].pid == pid) return i;
  return -1;
}

void qov_file_child_ended(pid_t pid, int status)
{
  if (pid <= 0) return;
  int i = pipe_slot(pid);
  if (i < 0) return;
  pipe_children[i].status = status;
  pipe_children[i].ended = 1;
}

static void remember_pipe_child(pid_t pid)
{
  int i = pipe_slot(0);
  if (i < 0) return;  // a full table only means that the end goes unreported
  pipe_children[i].ended = 0;
  pipe_children[i].status = 0;
  pipe_children[i].pid = pid;
}

// After its stream is closed, a pipe program normally ends within moments: wait up to half a second
// for it, without blocking the run on a program that stays (it is then collected by SIGCHLD).  A
// status other than success is reported; the result is -1 then.
static int collect_pipe_child(qov_file *f)
{
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  int slot = pipe_slot(f->child);
  bool ended = false;
  int status = 0;
  for (int tries = 0; tries < 250 && !ended; tries++) {
    if (slot >= 0 && pipe_children[slot].ended) {
      ended = true;
      status = pipe_children[slot].status;
      break;
    }
    pid_t r = waitpid(f->child, &status, WNOHANG);
    if (r == f->child) ended = true;
    else if (r < 0 && errno != EINTR) break;  // collected elsewhere: its status is unknown
    else usleep(2000);
  }
  if (slot >= 0) pipe_children[slot].pid = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!ended) return 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    qov_err("Program %s ended with status %d.\n", f->program, WEXITSTATUS(status));
    return -1;
  }
  // A reader that stops early closes the pipe under a writing program: its SIGPIPE is no failure.
  if (WIFSIGNALED(status) && !(WTERMSIG(status) == SIGPIPE && !writing(f))) {
    qov_err("Program %s ended by signal %d.\n", f->program, WTERMSIG(status));
    return -1;
  }
  return 0;
}

int qov_fclose(qov_file *f)
{
  if (!f) return -1;
  int status = 0;
  sigpipe_guard guard(f->fifo != 0);  // a pipe's own close is guarded below
  if (f->fifo) open_write_pipes--;
  if (is_gzip(f)) {
    status = gzclose(static_cast<gzFile>(f->gz));
  } else if (is_bzip2(f)) {
    close_bz(f);
    int bz_status = bz_error;
    status = f->stream ? fclose(f->stream) : -1;
    if (bz_status != BZ_OK && status == 0) status = -1;
  } else if (is_pipe(f)) {
    {
      sigpipe_guard guard(writing(f));
      status = f->stream ? fclose(f->stream) : -1;
    }
    if (writing(f)) open_write_pipes--;
    if (f->child > 0 && collect_pipe_child(f) != 0 && status == 0) status = -1;
  } else if (f->stream) {
    status = fclose(f->stream);
  }
  if (f->bz_buf) qov_vm_free(f->bz_buf);
  qov_vm_free(f);
  return last_status = status;
}

int qov_rewind(qov_file *f)
{
  if (!f) return -1;
  if (is_pipe(f)) return 0;
  f->bz_fault = f->read_errno = 0;
  f->text_taken = f->text_nback = f->text_cr = f->text_line_ended = f->text_fault = f->text_fault_byte = 0;
  if (is_gzip(f)) return gzrewind(static_cast<gzFile>(f->gz)) == 0 ? 0 : -1;
  if (is_bzip2(f)) {
    if (!f->stream) return -1;
    close_bz(f);
    rewind(f->stream);
    if (writing(f))
      f->bz = BZ2_bzWriteOpen(&bz_error, f->stream, 9, 0, 30);
    else
      f->bz = BZ2_bzReadOpen(&bz_error, f->stream, 0, 0, nullptr, 0);
    f->bz_end = 0;
    if (bz_error != BZ_OK) f->bz = nullptr;
    return f->bz ? 0 : -1;
  }
  if (!f->stream) return -1;
  rewind(f->stream);
  return 0;
}

// Reading bzip2: the library is asked for a block at a time (one byte per call costs four times
// the decompression itself), and the bytes are handed out from the handle's buffer.  The bytes that
// come with the end of the stream are returned; after the end or an error, later reads give nothing
// without asking the library again.  A truncated stream loses at most the last block before the cut.
enum { BZ_BLOCK = 8192 };

static int bz_fill(qov_file *f)
{
  if (!f->bz || f->bz_end != 0) return f->bz_end > 0 ? 0 : -1;
  if (!f->bz_buf) {
    f->bz_buf = static_cast<unsigned char *>(qov_vm_get(BZ_BLOCK));
    if (!f->bz_buf) return -1;
  }
  f->bz_pos = f->bz_len = 0;
  errno = 0;
  int got = BZ2_bzRead(&bz_error, f->bz, f->bz_buf, BZ_BLOCK);
  if (bz_error == BZ_STREAM_END) {
    f->bz_end = 1;
  } else if (bz_error != BZ_OK) {
    f->bz_end = -1;
    f->bz_fault = bz_error;
    if (bz_error == BZ_IO_ERROR) f->read_errno = errno ? errno : EIO;
  }
  if (bz_error != BZ_OK && bz_error != BZ_STREAM_END) return -1;
  f->bz_len = got;
  return got;
}

static int bz_read(qov_file *f, void *buffer, int n)
{
  unsigned char *out = static_cast<unsigned char *>(buffer);
  int done = 0;
  while (done < n) {
    if (f->bz_pos == f->bz_len) {
      int got = bz_fill(f);
      if (got < 0) return done > 0 ? done : -1;
      if (got == 0) break;
    }
    int take = f->bz_len - f->bz_pos;
    if (take > n - done) take = n - done;
    memcpy(out + done, f->bz_buf + f->bz_pos, (size_t)take);
    f->bz_pos += take;
    done += take;
  }
  return done;
}

int qov_fgetc_unpacked(qov_file *f)
{
  if (!f) return -1;
  if (is_gzip(f)) return gzgetc(static_cast<gzFile>(f->gz));
  if (is_bzip2(f)) {
    if (f->bz_pos < f->bz_len) return f->bz_buf[f->bz_pos++];
    unsigned char c;
    return bz_read(f, &c, 1) == 1 ? c : -1;
  }
  return -1;  // a plain handle without its stream
}

// The stream's error mark is cleared once its reason is kept, so that a mark seen here was always
// set by the read of this call, and errno is that read's (the C library sets the mark only when a
// read fails): no older call's error is taken for it, and no errno is cleared for every byte.
void qov_fgetc_ended(qov_file *f)
{
  if (!ferror(f->stream)) return;
  if (!f->read_errno) f->read_errno = errno ? errno : EIO;
  clearerr(f->stream);
}

int qov_fputc(int c, qov_file *f)
{
  if (!f) return -1;
  sigpipe_guard guard(pipe_writer(f));
  if (is_gzip(f)) return gzputc(static_cast<gzFile>(f->gz), c);
  if (is_bzip2(f)) {
    if (!f->bz) return -1;
    unsigned char b = (unsigned char)c;
    BZ2_bzWrite(&bz_error, f->bz, &b, 1);
    return bz_error == BZ_OK ? 1 : -1;
  }
  return f->stream ? fputc(c, f->stream) : -1;
}

static int write_block(qov_file *f, const void *buffer, int n)
{
  if (is_gzip(f)) return n == 0 ? 0 : gzwrite(static_cast<gzFile>(f->gz), buffer, (unsigned)n);
  if (is_bzip2(f)) {
    if (!f->bz) return -1;
    BZ2_bzWrite(&bz_error, f->bz, const_cast<void *>(buffer), n);
    return bz_error == BZ_OK ? n : -1;
  }
  if (!f->stream) return 0;
  if (n == 0) return 1;
  return fwrite(buffer, (size_t)n, 1, f->stream) == 1 ? 1 : 0;
}

// The first write that fails keeps the system's reason in the handle: the stream may have dropped
// the bytes, so that its close succeeds, and the save that closes it still fails with that reason.
int qov_fwrite(qov_file *f, const void *buffer, int n)
{
  if (!f || n < 0) return -1;
  sigpipe_guard guard(pipe_writer(f));
  errno = 0;
  const int result = write_block(f, buffer, n);
  const bool failed = is_gzip(f) ? n > 0 && result <= 0 : is_bzip2(f) ? result < 0 : result == 0;
  if (failed && !f->write_errno) f->write_errno = errno ? errno : EIO;
  return result;
}

int qov_fread(qov_file *f, void *buffer, int n)
{
  if (!f || n < 0) return -1;
  if (n == 0) return 0;
  if (is_gzip(f)) return gzread(static_cast<gzFile>(f->gz), buffer, (unsigned)n);
  if (is_bzip2(f)) return bz_read(f, buffer, n);
  if (!f->stream) return 0;
  if (fread(buffer, (size_t)n, 1, f->stream) == 1) return 1;
  qov_fgetc_ended(f);  // the same bookkeeping
  return 0;
}

// The words of libbzip2's read errors (its own names are codes such as "DATA_ERROR").
static const char *bz_reason(int code)
{
  switch (code) {
  case BZ_UNEXPECTED_EOF: return "unexpected end of file";
  case BZ_DATA_ERROR: return "damaged data: a block fails its integrity check";
  case BZ_DATA_ERROR_MAGIC: return "not bzip2 data";
  case BZ_MEM_ERROR: return "out of memory";
  default: return nullptr;
  }
}

const char *qov_ferror(qov_file *f)
{
  static char reason[320];
  if (!f || writing(f)) return nullptr;
  if (f->text_fault == QOV_TEXT_BINARY) {
    snprintf(reason, sizeof reason, "not a text file: byte 0x%02X near its start", f->text_fault_byte);
    return reason;
  }
  if (f->text_fault == QOV_TEXT_NO_LINE_END) {
    // A first line has a shorter bound than the later ones.
    snprintf(reason, sizeof reason, "not a text file: no line end within %d bytes",
             (int)(f->text_line_ended ? QOV_TEXT_LONG_LINE_LIMIT : QOV_TEXT_LINE_LIMIT));
    return reason;
  }
  if (is_gzip(f)) {
    int code = Z_OK;
    const char *text = gzerror(static_cast<gzFile>(f->gz), &code);
    if (code == Z_OK || code == Z_STREAM_END) return nullptr;
    if (code == Z_MEM_ERROR) text = "out of memory";
    // zlib puts the file's name and ": " before the reason; the caller names the file itself.
    size_t skip = (size_t)f->gz_prefix;
    if (text && strlen(text) > skip + 2 && !strncmp(text + skip, ": ", 2)) text += skip + 2;
    snprintf(reason, sizeof reason, "gzip: %s", text && *text ? text : "read error");
    return reason;
  }
  if (is_bzip2(f) && f->bz_fault) {
    const char *text = f->bz_fault == BZ_IO_ERROR ? strerror(f->read_errno) : bz_reason(f->bz_fault);
    if (text)
      snprintf(reason, sizeof reason, "bzip2: %s", text);
    else
      snprintf(reason, sizeof reason, "bzip2: error %d", f->bz_fault);
    return reason;
  }
  if (f->read_errno) {
    snprintf(reason, sizeof reason, "%s", strerror(f->read_errno));
    return reason;
  }
  if (f->copy_errno == EFBIG) {
    snprintf(reason, sizeof reason, "cannot keep a copy to read it twice: it holds more than %lld bytes",
             (long long)QOV_COPY_ONCE_MAX);
    return reason;
  }
  if (f->copy_errno) {
    snprintf(reason, sizeof reason, "cannot keep a copy to read it twice: %s", strerror(f->copy_errno));
    return reason;
  }
  return nullptr;
}

int qov_nameless_file(const char *tag)
{
  int fd = memfd_create(tag, MFD_CLOEXEC);
  if (fd >= 0) return fd;
  const char *dir = getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/" + tag + "-XXXXXX";
  fd = mkostemp(&name[0], O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

// A plain file stream for reading whose position cannot be set back to its start (the output of a
// program started here is read once by its reader, and is not meant).
static bool read_once(const qov_file *f)
{
  if (writing(f) || is_pipe(f) || (f->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)) || !f->stream) return false;
  return lseek(fileno(f->stream), 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

int qov_fread_once(const qov_file *f) { return f && read_once(f) ? 1 : 0; }

int qov_fcopy_once(qov_file *f)
{
  if (!f || !read_once(f)) return 0;
  int fd = qov_nameless_file("qov-read");
  FILE *copy = fd >= 0 ? fdopen(fd, "w+") : nullptr;
  if (!copy) {
    f->copy_errno = errno ? errno : EIO;
    if (fd >= 0) close(fd);
    return -1;
  }
  // Lines are kept up to a length that every reader cuts them to anyway, and blank lines are kept,
  // so that line numbers in messages are those of the stream.
  enum { KEPT = 4096 };
  static char line[KEPT + 1];
  int len, number = 0, written_lines = 0;
  long long kept = 0;
  bool written = true, too_large = false;
  errno = 0;
  while (written && (len = qov_freadln_numbered(f, sizeof line, line, &number)) >= 0) {
    for (; written && written_lines < number - 1; written_lines++, kept++) written = fputc('\n', copy) != EOF;
    line[len] = '\n';
    written = written && fwrite(line, (size_t)len + 1, 1, copy) == 1;
    written_lines++;
    kept += len + 1;
    // A stream that never ends (a program writing lines forever) must not fill the memory.
    if (written && kept > QOV_COPY_ONCE_MAX) {
      too_large = true;
      written = false;
      errno = EFBIG;
    }
  }
  if (written && fflush(copy) != 0) written = false;
  if (!written) f->copy_errno = errno ? errno : EIO;
  if (too_large) {
    fclose(copy);
    return -1;
  }
  if (qov_ferror(f)) {
    fclose(copy);
    return -1;
  }
  rewind(copy);
  std::swap(f->stream, copy);
  fclose(copy);
  f->text_taken = f->text_nback = f->text_cr = f->text_line_ended = 0;
  return qov_ferror(f) ? -1 : 0;
}

int qov_fprintf(qov_file *f, const char *format, ...)
{
  char text[1024];
  va_list args;
  va_start(args, format);
  int len = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (len < 0) return -1;
  if (len > (int)sizeof text - 1) len = (int)sizeof text - 1;
  return qov_fwrite(f, text, len);
}

// ---- Child programs ----

enum { EXEC_REPORT_PIPE = 1, EXEC_REPORT_SPAWN = 2 };

// In the child: writes "Failed to exec ..." with write(2), which touches no buffer shared with the
// parent.
static void report_exec_failure(const char *program, int err, int style)
{
  char text[512];
  int len = snprintf(text, sizeof text,
                     style == EXEC_REPORT_PIPE ? "Failed to exec %s.\n** [%s]\n" : "Failed to exec %s. [%s]\n",
                     program, strerror(err));
  if (len > (int)sizeof text - 1) len = (int)sizeof text - 1;
  if (len > 0) {
    ssize_t w = write(2, text, (size_t)len);
    (void)w;
  }
}

// Forks a child that runs the first of the programs that starts, with (program, arg1, arg2) as its
// argument list; `in_fd` and `out_fd` (when not -1) become its standard input and output.  A
// close-on-exec pipe tells the parent whether the exec happened.  Result: the child's pid; 0 when no
// program could be executed (the child has reported it and ended with status 127); -1 when the fork
// failed (errno kept).
static pid_t launch(const char *const *programs, const char *arg1, const char *arg2, int in_fd, int out_fd,
                    int style)
{
  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return -1;
  qov_fflush(nullptr);  // nothing buffered may be written twice
  pid_t pid = fork();
  if (pid < 0) {
    int saved = errno;
    close(status_pipe[0]);
    close(status_pipe[1]);
    errno = saved;
    return -1;
  }
  if (pid == 0) {
    // The program starts with the ordinary signal dispositions, not the ones ignored here.
    for (int sig : {SIGPIPE, SIGALRM, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGCHLD}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(status_pipe[0]);
    if (in_fd >= 0) in_fd == 0 ? fcntl(0, F_SETFD, 0) : dup2(in_fd, 0);
    if (out_fd >= 0) out_fd == 1 ? fcntl(1, F_SETFD, 0) : dup2(out_fd, 1);
    enum { TRIED = 16 };
    int errs[TRIED];
    int err = ENOENT, p;
    for (p = 0; programs[p]; p++) {
      const char *argv[4] = {programs[p], arg1, arg1 ? arg2 : nullptr, nullptr};
      execvp(programs[p], const_cast<char *const *>(argv));
      err = errno;
      if (p < TRIED) errs[p] = err;
    }
    for (int q = 0; q < p && q < TRIED; q++) report_exec_failure(programs[q], errs[q], style);
    ssize_t w = write(status_pipe[1], &err, sizeof err);
    (void)w;
    _exit(127);
  }
  close(status_pipe[1]);
  int err = 0;
  ssize_t got;
  do {
    got = read(status_pipe[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  close(status_pipe[0]);
  if (got == (ssize_t)sizeof err) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = err;
    return 0;
  }
  return pid;
}

// Both pipe calls: `for_writing` feeds the program's standard input, otherwise its output is read.
static qov_file *open_pipe(const char *program, const char *arg1, const char *arg2, bool for_writing)
{
  if (!program || !*program) return nullptr;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    qov_err("Failed to fork %s.\n** [%s]\n", program, strerror(errno));
    return nullptr;
  }
  int child_end = for_writing ? ends[0] : ends[1];
  int own_end = for_writing ? ends[1] : ends[0];
  const char *programs[2] = {program, nullptr};
  // A quick program can end before it is in the table: its end waits until it is.
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  pid_t pid = launch(programs, arg1, arg2, for_writing ? child_end : -1, for_writing ? -1 : child_end,
                     EXEC_REPORT_PIPE);
  int saved = errno;
  if (pid > 0) remember_pipe_child(pid);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(child_end);
  if (pid < 0) {
    qov_err("Failed to fork %s.\n** [%s]\n", program, strerror(saved));
    close(own_end);
    return nullptr;
  }
  if (pid == 0) {
    close(own_end);
    return nullptr;
  }
  qov_file *f = new_handle(for_writing ? QOV_FILE_WRITE | QOV_FILE_PIPE : QOV_FILE_PIPE);
  if (f) f->stream = fdopen(own_end, for_writing ? "w" : "r");
  if (!f || !f->stream) {
    int slot = pipe_slot(pid);
    if (slot >= 0) pipe_children[slot].pid = 0;
    close(own_end);
    if (f) qov_vm_free(f);
    return nullptr;
  }
  f->child = pid;
  snprintf(f->program, sizeof f->program, "%s", program);
  if (for_writing) open_write_pipes++;
  return f;
}

qov_file *qov_popen_write(const char *program, const char *arg1, const char *arg2)
{
  return open_pipe(program, arg1, arg2, true);
}

qov_file *qov_popen_read(const char *program, const char *arg1, const char *arg2)
{
  return open_pipe(program, arg1, arg2, false);
}

static const char *present(const char *arg) { return arg && *arg ? arg : nullptr; }

pid_t qov_spawn_list(const char *const *programs, const char *arg1, const char *arg2)
{
  if (!programs || !programs[0]) return 0;
  pid_t pid = launch(programs, present(arg1), present(arg2), -1, -1, EXEC_REPORT_SPAWN);
  if (pid < 0) {
    qov_err("Failed to fork subtask [%s]\n", strerror(errno));
    return 0;
  }
  return pid;
}

pid_t qov_spawn_file(const char *program, const char *arg1, const char *arg2)
{
  if (!program || !*program) return 0;
  const char *programs[2] = {program, nullptr};
  return qov_spawn_list(programs, arg1, arg2);
}
