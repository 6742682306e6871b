// File streams: one handle for plain files, gzip and bzip2 compressed files and pipes, and the
// starting of child programs (always by fork + execvp with an argument list, never through a shell).
#ifndef QOV_FILE_H
#define QOV_FILE_H

#include <sys/types.h>

#include <cstdio>

enum {
  QOV_FILE_WRITE = 1,
  QOV_FILE_BINARY = 2,
  QOV_FILE_PIPE = 4,
  QOV_FILE_GZIP = 8,
  QOV_FILE_BZIP2 = 16,
};

struct qov_file {
  unsigned char flags;
  FILE *stream;       // plain files, pipes, and the file under a bzip2 stream
  void *gz;           // zlib gzFile
  void *bz;           // BZFILE
  pid_t child;        // program at the other end of a pipe, else 0
  int bz_end;         // bzip2 reading: 1 after the end of the stream, -1 after an error
  unsigned char *bz_buf;  // bzip2 reading: decompressed bytes not yet taken
  int bz_pos, bz_len;
  char program[64];   // pipe program, for the report of its end
  int fifo;           // writing into a FIFO or a socket, whose reader may go (EPIPE, as a pipe)
  int gz_prefix;      // gzip: length of the name zlib puts before its error texts
  int bz_fault;       // bzip2 reading: the library's error code once a read failed, else 0
  int read_errno;     // the system's error of the first failed read, else 0
  int write_errno;    // the system's error of the first failed write (qov_fwrite), else 0
  int copy_errno;     // why a stream that cannot be read twice could not be copied (qov_fcopy_once)
  // The line reader's place in the stream (qov_freadln): bytes taken from the start (counted up to
  // the length it checks for binary data), bytes it put back after looking for a byte-order mark,
  // a carriage return whose line feed may follow, whether a line has ended yet, and why the
  // stream was refused as text (QOV_TEXT_* below, 0 when it was not) with the byte at fault.
  long text_taken;
  unsigned char text_back[2];
  int text_nback;
  int text_cr, text_line_ended;
  int text_fault, text_fault_byte;
};

// Why the line reader refused a stream: binary bytes at its start, or no line end where one must
// come.  Control bytes other than blanks and line ends among the first QOV_TEXT_START bytes, or a
// NUL byte before the first line end, make a stream binary.  A stream must end its first line
// within QOV_TEXT_LINE_LIMIT bytes, and every later line within QOV_TEXT_LONG_LINE_LIMIT: a text
// file may hold a long line, but a device or pipe that never ends one is not read forever.
enum { QOV_TEXT_BINARY = 1, QOV_TEXT_NO_LINE_END = 2 };
enum { QOV_TEXT_START = 512, QOV_TEXT_LINE_LIMIT = 1 << 16, QOV_TEXT_LONG_LINE_LIMIT = 1 << 24 };

// Opening and closing.  Files are opened close-on-exec, so child programs never inherit them.
// Names are opened through qov_open_name, under its rule for FIFOs.
qov_file *qov_fopen(const char *path, const char *mode);
qov_file *qov_fdopen(int fd, const char *mode, int kind);
int qov_fflush(qov_file *file);
int qov_fclose(qov_file *file);
int qov_rewind(qov_file *file);
// Holds SIGPIPE off (on = 1) until the matching release (on = 0): meanwhile a write into a pipe or
// FIFO whose reader has gone fails with EPIPE instead of ending the run.  Holds nest; a writing
// handle over a pipe, a FIFO or a socket is held for each of its writes, flushes and its close.
void qov_sigpipe_hold(int on);

// Opens that must not wait.  Opening a FIFO (named pipe) waits until a program opens its other end,
// and the desktop program's window would stop answering meanwhile.  Once qov_file_no_waits(1) is
// set (by the window, for the names it takes), a FIFO is opened only when a program is already at
// its other end (a writer for reading, a reader for writing); otherwise the open is refused at once
// with the error "<name> is a FIFO (named pipe): the window does not wait for a program at its other
// end; not used." and errno EAGAIN.  Off (the default, as in batch and terminal runs), an open of a
// FIFO waits for its program as the system's open does.
void qov_file_no_waits(int on);
// open(2) of a name the user gave, under that rule: a descriptor (O_NONBLOCK only when asked), or
// -1 with errno set.
int qov_open_name(const char *path, int flags, mode_t mode);
// The refusal's message, the same wherever a FIFO is refused (the file selector gives it too).
void qov_fifo_refusal(const char *path);

// Reading and writing.  qov_fgetc is the one byte reader of every kind of stream; the byte of a
// plain stream is taken inline, since the line reader reads large files a byte at a time.  The
// first read that fails keeps the system's reason of that call for qov_ferror.
int qov_fgetc_unpacked(qov_file *file);  // gzip and bzip2 streams, as qov_fgetc
void qov_fgetc_ended(qov_file *file);    // records why a plain stream's byte read gave EOF
inline int qov_fgetc(qov_file *file)
{
  if (!file || (file->flags & (QOV_FILE_GZIP | QOV_FILE_BZIP2)) || !file->stream) return qov_fgetc_unpacked(file);
  const int c = getc_unlocked(file->stream);
  if (c == EOF) qov_fgetc_ended(file);
  return c;
}
int qov_fputc(int c, qov_file *file);
int qov_fprintf(qov_file *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
int qov_fread(qov_file *file, void *buffer, int n);
int qov_fwrite(qov_file *file, const void *buffer, int n);

// Why reading stopped short: the line reader's refusal of a stream that is not text, the
// decompressor's reason for a damaged compressed stream (cut short, failed check, not its format)
// or the system's for a failed read, as text in one static buffer;
// null while everything read so far is whole.  A rewind clears it where the stream starts over.
const char *qov_ferror(qov_file *file);

// Makes a stream that cannot be read twice (a pipe, a FIFO, a terminal) one that can, for readers
// that pass over a file more than once: its lines are read through qov_freadln's checks into a file
// without a name (kept in memory where the system allows), which then takes the stream's place at
// its start.  A stream that can be rewound is left as it is.  0 on success; -1 when the stream is
// not text, failed to read or could not be copied, with qov_ferror saying why.
int qov_fcopy_once(qov_file *file);
// The most a stream read once may hold to be copied (1 GiB: a structure of millions of atoms).
enum : long long { QOV_COPY_ONCE_MAX = 1LL << 30 };
// A file with no name, in memory where the system allows, else unlinked in the temporary folder;
// `tag` names it. A descriptor, or -1 with errno set.
int qov_nameless_file(const char *tag);
// 1 for a plain stream for reading that cannot be set back to its start (as qov_fcopy_once copies).
int qov_fread_once(const qov_file *file);

// Pipes and child programs.  A program that cannot be executed writes "Failed to exec ..." to
// standard error and ends with status 127; the calls then give null or 0, so the caller sees it.
qov_file *qov_popen_write(const char *program, const char *arg1, const char *arg2);
qov_file *qov_popen_read(const char *program, const char *arg1, const char *arg2);
pid_t qov_spawn_file(const char *program, const char *arg1, const char *arg2);
pid_t qov_spawn_list(const char *const *programs, const char *arg1, const char *arg2);

// Called by the SIGCHLD handler for each child it collects (async-signal-safe): keeps the status of
// a pipe program for `qov_fclose`.
void qov_file_child_ended(pid_t pid, int status);

#endif
