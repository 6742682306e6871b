// Messages and the log file.  Each text goes to one sink (the installed callback, else standard
// output) and, while logging is on, to the log file too.  The module keeps the log file handle, its
// open/tried flags, the callback, the bulk-output bracket and the flush-each flag, one set per
// process (a forked subtask inherits the lead's); and the count of errors reported with the keys of
// the reports made once, which the lead shares with its subtasks in a page of its own making.  The
// log replaces only an empty file or an earlier log of this program, never the run's own standard
// output or error: any other file it is named for is kept.
#include "runtime/qov_logger.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/qov_file.h"
#include "runtime/qov_socket.h"
#include "runtime/qov_system.h"

enum { LOG_TEXT_MAX = 256 };

static qov_logger_fn user_logger = nullptr;
static qov_logger_divert_fn divert = nullptr;
static int active = 0;
static int open_done = 0;
static int open_once = 0;
static int buffer_on = 0;
static qov_file *log_handle = nullptr;
static char log_file[LOG_TEXT_MAX + 1] = "qov.log";
static dev_t log_dev = 0;        // the open log file's device and inode, while log_known is set
static ino_t log_ino = 0;
static int log_known = 0;
static int log_name_given = 0;  // the name came from the user (QOV_LOG, -log), not the default
static int in_subtask = 0;       // this process is a forked subtask of the lead

// The error texts sent, for the run's closing count and exit status, whether the last text sent to
// each sink left its line open, and the keys (hashed, 0 for a free slot) of the reports made once.
// The lead's subtasks add to the lead's, through a shared page that the lead makes before it forks
// them (they write to the same screen, window and log); slots are claimed atomically, as several
// subtasks may meet one cause at once.
enum { FIRST_SLOTS = 1024 };
enum { SINK_SCREEN = 0, SINK_LOG = 1 };  // the callback or standard output; the log file
struct run_reports {
  int errors;
  int line_open[2];
  dev_t screen_dev;  // the standard output whose line is open (another one, say a child's own, is not)
  ino_t screen_ino;
  uint64_t first[FIRST_SLOTS];
};
static run_reports own_reports;
static run_reports *reports = &own_reports;
static pid_t reports_maker = 0;  // the process that made the shared page, 0 while none is shared
static int flush_each = 0;       // standard output flushed after every text
static char message_text[LOG_TEXT_MAX + 1];
static char prefixed_text[LOG_TEXT_MAX + 1];

static const char dashes78[] =
    "------------------------------------------------------------------------------";

// A compressed log carries the compressor's state in the lead process: a subtask writing its copy
// of that state would damage the file, so subtasks leave a compressed log to the lead.
static int log_writable(void)
{
  if (!open_done || !log_handle) return 0;
  return !(in_subtask && (log_handle->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)));
}

void qov_logger_subtask(void) { in_subtask = 1; }

// A log file that cannot be written is closed and reported once, after the text in hand has gone
// to its sink (the report reuses the text buffers); logging is off from then on and stays off.  The
// report is an error, so a batch run ends with status 2.  A subtask leaves the report to the lead,
// which writes the same file.
static int write_failure = 0;  // the system's error of a failed log write not yet reported

static void log_write_failed(void)
{
  write_failure = errno ? errno : EIO;
  qov_fclose(log_handle);
  log_handle = nullptr;
  open_done = 0;
  active = 0;
}

static void report_write_failure(void)
{
  if (!write_failure) return;
  int saved = write_failure;
  write_failure = 0;
  if (!in_subtask) qov_err("Failed to write log file %s [%s] - session logging is off.\n", log_file, strerror(saved));
}

static void logger_flush(void)
{
  errno = 0;
  if (log_writable() && qov_fflush(log_handle) != 0) log_write_failed();
  qov_fflush(nullptr);
  report_write_failure();
}

// The stream kind the file layer would choose from the name's extension.
static int log_kind(const char *name)
{
  const char *dot = strrchr(name, '.');
  if (dot && strcmp(dot, ".gz") == 0) return QOV_FILE_GZIP;
  if (dot && (strcmp(dot, ".bz") == 0 || strcmp(dot, ".bz2") == 0)) return QOV_FILE_BZIP2;
  return 0;
}

// The start of a log of this program: the rule, then "<product> <release> log starting at ".  Any
// release counts, so that a newer program replaces an older one's log.
static bool begins_as_log(const char *head, size_t n)
{
  const size_t rule = sizeof dashes78 - 1;
  if (n <= rule || memcmp(head, dashes78, rule) != 0 || head[rule] != '\n') return false;
  const char *line = head + rule + 1, *end = static_cast<const char *>(memchr(line, '\n', n - rule - 1));
  const std::string second(line, end ? (size_t)(end - line) : n - rule - 1);
  const std::string product(qov_version(), strcspn(qov_version(), " "));
  return second.compare(0, product.size() + 1, product + " ") == 0 && second.find(" log starting at ") != std::string::npos;
}

// What a file of something (open on `fd`, which this call closes) holds: 1 the start of a log of this
// program, 0 other text, -1 unreadable (errno set).  A compressed name is read through its
// decompressor, so that a compressed log is known too.
static int holds_log(int fd, int kind)
{
  qov_file *f = qov_fdopen(fd, "r", kind);
  if (!f) {
    const int saved = errno ? errno : ENOMEM;
    close(fd);
    errno = saved;
    return -1;
  }
  char head[160];
  size_t n = 0;
  for (int c; n < sizeof head && (c = qov_fgetc(f)) != EOF;) head[n++] = (char)c;
  const int result = begins_as_log(head, n) ? 1 : 0;
  qov_fclose(f);
  return result;
}

// Why a log would not be written over the file of `st`, found under `name`: no reason for anything
// but a regular file with something in it, nor for an earlier log of this program; else the file's
// text is not a log, or it cannot be read (errno set).  The file is read through a descriptor of its
// own, which must reach the same file.
enum log_refusal { LOG_MAY_REPLACE = 0, LOG_FOREIGN = 1, LOG_UNREADABLE = 2, LOG_OWN_OUTPUT = 3 };

static log_refusal refusal_of(const struct stat &st, const char *name, int follow)
{
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return LOG_MAY_REPLACE;
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  struct stat seen;
  if (fd >= 0 && (fstat(fd, &seen) != 0 || seen.st_dev != st.st_dev || seen.st_ino != st.st_ino)) {
    close(fd);
    fd = -1;
    errno = EAGAIN;  // the name was given to another file meanwhile
  }
  if (fd < 0) return LOG_UNREADABLE;
  const int found = holds_log(fd, log_kind(name));
  return found > 0 ? LOG_MAY_REPLACE : found == 0 ? LOG_FOREIGN : LOG_UNREADABLE;
}

// Which of this run's standard output (bit 1) and standard error (bit 2) are the regular file of
// `st`: a log there and the console would each write at an offset of its own, over each other.
static int own_output_of(const struct stat &st)
{
  if (!S_ISREG(st.st_mode)) return 0;
  int found = 0;
  for (int fd = 1; fd <= 2; fd++) {
    struct stat out;
    if (fstat(fd, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) found |= fd;
  }
  return found;
}

int qov_logger_foreign_file(const char *path)
{
  struct stat st;
  return path && *path && stat(path, &st) == 0 && refusal_of(st, path, 1) != LOG_MAY_REPLACE;
}

int qov_logger_is_session_log(const char *path)
{
  struct stat st;
  return path && *path && stat(path, &st) == 0 && qov_logger_is_file(st.st_dev, st.st_ino);
}

// Opens the log file close-on-exec, so no child program inherits it; the default name is opened
// without following a symlink.  The log replaces only an empty file or an earlier log of this
// program, and never the file that is this run's own standard output or error: any other file is
// kept as it was, untouched (*refusal says why, *own which of the two it is).  Null with errno set
// on failure.
static qov_file *log_fopen(const char *name, log_refusal *refusal, int *own)
{
  *refusal = LOG_MAY_REPLACE;
  const int follow = log_name_given;
  int fd = qov_open_name(name, O_WRONLY | O_CREAT | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW), 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  *own = own_output_of(st);
  *refusal = *own ? LOG_OWN_OUTPUT : refusal_of(st, name, follow);
  const bool cut = *refusal == LOG_MAY_REPLACE && (!S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0);
  qov_file *file = cut ? qov_fdopen(fd, "w", log_kind(name)) : nullptr;
  if (!file) {
    int saved = errno ? errno : ENOMEM;
    close(fd);
    errno = saved;
    return nullptr;
  }
  log_known = 1;
  log_dev = st.st_dev;
  log_ino = st.st_ino;
  return file;
}

static void logger_open(void)
{
  if (open_once) return;
  open_once = 1;
  log_refusal refusal;
  int own = 0;
  log_handle = log_fopen(log_file, &refusal, &own);
  if (!log_handle) {
    int saved = errno;
    active = 0;
    if (refusal == LOG_OWN_OUTPUT)
      qov_err("Log file %s is kept: it is this run's own %s - session logging is off.\n", log_file,
              own == 3 ? "standard output and standard error" : own == 1 ? "standard output" : "standard error");
    else if (refusal == LOG_FOREIGN)
      qov_err("Log file %s is kept: it is neither empty nor a log of this program - session logging is off.\n",
              log_file);
    else if (refusal == LOG_UNREADABLE)
      qov_err("Log file %s is kept: it cannot be read to see that it is a log [%s] - session logging is off.\n",
              log_file, strerror(saved));
    else
      qov_err("Failed to open log file %s [%s]\n", log_file, strerror(saved));
    // A FIFO that nothing read yet (refused in the window rather than waited for) may be tried again.
    if (refusal == LOG_MAY_REPLACE && saved == EAGAIN) open_once = 0;
    return;
  }
  open_done = 1;
  reports->line_open[SINK_LOG] = 0;
  qov_fprintf(log_handle, "%s\n", dashes78);
  qov_fprintf(log_handle, "%s log starting at %s on host %s.\n", qov_version(), qov_datetime(),
              qov_hostname());
  qov_fprintf(log_handle, "%s\n", dashes78);
}

// The standard output written now, when no callback takes the text; false for a callback.
static bool screen_file(struct stat *st) { return !user_logger && fstat(1, st) == 0; }

// Notes whether `text`, just sent to `sink`, left its line open.
static void note_line(int sink, const char *text)
{
  const size_t n = strlen(text);
  if (!n) return;
  const int open = text[n - 1] != '\n';
  struct stat st;
  if (open && sink == SINK_SCREEN && screen_file(&st)) {
    reports->screen_dev = st.st_dev;
    reports->screen_ino = st.st_ino;
  }
  __atomic_store_n(&reports->line_open[sink], open, __ATOMIC_RELAXED);
}

// Whether a text for `sink` that must begin a line needs a newline first (progress dots, or part of
// a line such as a sequence, came before it on the same stream).
static bool opens_line(int sink, bool own_line)
{
  if (!own_line || !__atomic_load_n(&reports->line_open[sink], __ATOMIC_RELAXED)) return false;
  struct stat st;
  return sink != SINK_SCREEN || !screen_file(&st) ||
         (st.st_dev == reports->screen_dev && st.st_ino == reports->screen_ino);
}

static void screen_write(const char *text)
{
  if (user_logger) {
    user_logger(text);
  } else {
    fputs(text, stdout);
    if (flush_each) fflush(stdout);
  }
}

// The log file is written first: a callback whose link breaks reports it through this module,
// which reuses the text buffers.  Each text is flushed into the log file at once, so the file keeps
// up with the screen during a long run and a crash loses none of it.  A warning or an error
// (`own_line`) begins a line of its own in every sink.
static void logger_despatch(const char *text, bool own_line)
{
  if (active && log_writable()) {
    errno = 0;
    const bool newline = opens_line(SINK_LOG, own_line);
    if ((newline && qov_fprintf(log_handle, "\n") <= 0) || qov_fprintf(log_handle, "%s", text) <= 0 ||
        qov_fflush(log_handle) != 0)
      log_write_failed();
    else
      note_line(SINK_LOG, text);
  }
  if (opens_line(SINK_SCREEN, own_line)) screen_write("\n");
  screen_write(text);
  note_line(SINK_SCREEN, text);
}

static void logger_send(const char *prefix, const char *text, int flush)
{
  if (active && !open_done) logger_open();
  if (!text || !*text) return;
  if (prefix) {
    // Prefix and text together are cut at the message limit.
    size_t n = strlen(prefix);
    memcpy(prefixed_text, prefix, n);
    size_t room = sizeof prefixed_text - 1 - n, len = strnlen(text, room);
    memcpy(prefixed_text + n, text, len);
    prefixed_text[n + len] = 0;
    logger_despatch(prefixed_text, true);
  } else {
    logger_despatch(text, false);
  }
  if (flush) logger_flush();
  report_write_failure();
}

void qov_logger_divert(qov_logger_divert_fn fn) { divert = fn; }

void qov_logger_msg(const char *text)
{
  if (divert) return divert(0, text ? text : "");
  logger_send(nullptr, text, 0);
}

void qov_logger_wrn(const char *text)
{
  if (divert) return divert(1, text ? text : "");
  logger_send("*Warning* ", text, 0);
}

void qov_logger_err(const char *text)
{
  if (divert) return divert(2, text ? text : "");
  if (text && *text) __atomic_add_fetch(&reports->errors, 1, __ATOMIC_RELAXED);
  logger_send("*Error* ", text, 1);
}

int qov_logger_errors(void) { return __atomic_load_n(&reports->errors, __ATOMIC_RELAXED); }

void qov_logger_share(void)
{
  if (reports_maker == getpid()) return;
  void *page = mmap(nullptr, sizeof(run_reports), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return;  // the subtasks then count their own errors, as before
  run_reports *shared = static_cast<run_reports *>(page);
  memcpy(shared, reports, sizeof *shared);
  if (reports != &own_reports) munmap(reports, sizeof *reports);
  reports = shared;
  reports_maker = getpid();
}

int qov_logger_first(const char *key)
{
  uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a; 0 marks a free slot
  for (const char *c = key ? key : ""; *c; c++) hash = (hash ^ (unsigned char)*c) * 0x100000001b3ULL;
  if (hash == 0) hash = 1;
  for (int probe = 0; probe < FIRST_SLOTS; probe++) {
    uint64_t &slot = reports->first[(hash + (uint64_t)probe) % FIRST_SLOTS];
    uint64_t expected = 0;
    if (__atomic_compare_exchange_n(&slot, &expected, hash, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return 1;
    if (expected == hash) return 0;
  }
  return 1;  // every slot taken: report again rather than lose a report
}

#define QOV_FORMAT_MESSAGE(format)                                   \
  do {                                                               \
    va_list args;                                                    \
    va_start(args, format);                                          \
    vsnprintf(message_text, sizeof message_text, format, args);      \
    va_end(args);                                                    \
  } while (0)

void qov_msg(const char *format, ...)
{
  QOV_FORMAT_MESSAGE(format);
  qov_logger_msg(message_text);
}

void qov_wrn(const char *format, ...)
{
  QOV_FORMAT_MESSAGE(format);
  qov_logger_wrn(message_text);
}

void qov_err(const char *format, ...)
{
  QOV_FORMAT_MESSAGE(format);
  qov_logger_err(message_text);
}

void qov_msg_brk(void)
{
  qov_msg("\n%s-\n", dashes78);
}

// A progress dot goes where the messages go, the log file included (a line such as "One "." = 10
// orientations..." promises them there), and is flushed at once so that it shows as it comes.
void qov_tick(void)
{
  if (divert) return divert(0, ".");
  if (active && !open_done) logger_open();
  if (active && log_writable()) {
    errno = 0;
    if (qov_fprintf(log_handle, ".") <= 0 || qov_fflush(log_handle) != 0) log_write_failed();
    else note_line(SINK_LOG, ".");
  }
  if (user_logger) {
    user_logger(".");
  } else {
    fputc('.', stdout);
    fflush(stdout);
  }
  note_line(SINK_SCREEN, ".");
  report_write_failure();
}

void qov_logger_name(const char *name)
{
  if (!name || !*name) return;
  if (strlen(name) > LOG_TEXT_MAX) {
    // Cutting the name would write some other file: keep the old name instead.
    qov_err("Log file name longer than %d characters ignored: %s\n", (int)LOG_TEXT_MAX, name);
    return;
  }
  snprintf(log_file, sizeof log_file, "%s", name);
  log_name_given = 1;
}

// A new sink (the window's link up, or standard output again) starts at the beginning of a line.
void qov_logger_callback(qov_logger_fn callback)
{
  user_logger = callback;
  __atomic_store_n(&reports->line_open[SINK_SCREEN], 0, __ATOMIC_RELAXED);
}

int qov_logger_status(void) { return active; }

// Logging is on only while the file is open: a file that could not be opened or written leaves it
// off.
void qov_logger_state(int on)
{
  active = on ? 1 : 0;
  if (active && !open_done) logger_open();
  if (!open_done) active = 0;
  logger_flush();
}

int qov_logger_is_file(dev_t dev, ino_t ino)
{
  return open_done && log_handle && log_known && log_dev == dev && log_ino == ino;
}

const char *qov_logger_file(void)
{
  if (active && !open_done) logger_open();
  return log_file;
}

int qov_logger_buffer(int n)
{
  if (n > 0) {
    if (!buffer_on) {
      if (user_logger) user_logger("BUFFER_ON\n");
      buffer_on = 1;
    }
  } else if (n == 0) {
    if (buffer_on) {
      if (user_logger) user_logger("BUFFER_OFF\n");
      buffer_on = 0;
    }
  } else {
    if (user_logger) user_logger("BUFFER_OFF\n");
    buffer_on = 0;
  }
  return qov_fflush(nullptr);
}

void qov_logger_flush(void) { logger_flush(); }

void qov_logger_flush_each(int on) { flush_each = on ? 1 : 0; }

static void log_closing_banner(void)
{
  qov_fprintf(log_handle, "\n%s\n", dashes78);
  qov_fprintf(log_handle, "%s log stopping at %s on host %s.\n", qov_version(), qov_datetime(),
              qov_hostname());
  qov_fprintf(log_handle, "%s", dashes78);
}

void qov_logger_leave(void)
{
  if (!log_writable()) return;
  if (log_handle->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)) {
    qov_logger_exit();
    return;
  }
  log_closing_banner();
  qov_fflush(log_handle);
  open_done = 0;  // written once
}

void qov_logger_exit(void)
{
  if (!log_writable()) return;
  log_closing_banner();
  qov_fclose(log_handle);
  log_handle = nullptr;
  open_done = 0;
  open_once = 0;
  active = 0;
}
