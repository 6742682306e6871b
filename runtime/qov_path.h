// Paths and data-file search: taking paths apart and joining them, default directories under
// QOV_ROOT, the search for data files along a list of directories, and the text line reader.
#ifndef QOV_PATH_H
#define QOV_PATH_H

#include "runtime/qov_file.h"

enum { QOV_PATH_MAX = 256 };

long long qov_filesize(const char *path);
const char *qov_fileslash(void);
const char *qov_cwdname(void);
const char *qov_dirname(const char *path);
const char *qov_catpath(const char *directory, const char *name);
const char *qov_basename(const char *path);
const char *qov_make_path(const char *variable, const char *suffix);
int qov_make_dir(const char *path, int mode);
const char *qov_extname(const char *path);
const char *qov_findfile(const char *name, int n, ...);

// Reads the next line that is not empty into buffer (at most size - 1 bytes kept, the rest of a
// longer line dropped) and gives the number of bytes kept, or -1 at the end of the stream.  A line
// ends at a line feed, a carriage return, a carriage return and line feed, or the end of the
// stream; the line end is not kept.  A UTF-8 byte-order mark at the stream's start is skipped.  A
// stream that is not text (binary bytes at its start, no line end within its first
// QOV_TEXT_LINE_LIMIT bytes, a later line longer than QOV_TEXT_LONG_LINE_LIMIT) ends there, and
// qov_ferror then says why.
int qov_freadln(qov_file *stream, int size, char *buffer);
// As qov_freadln, and adds to *line_number one for every line begun, the blank lines it passes
// over included: from 0 before the first call, it then holds the number of the line returned.
int qov_freadln_numbered(qov_file *stream, int size, char *buffer, int *line_number);
// As qov_freadln_numbered (either pointer may be null), and sets *length to the length of the whole
// line, the bytes dropped from a longer one included.
int qov_freadln_measured(qov_file *stream, int size, char *buffer, int *line_number, long *length);
int qov_ffindln(qov_file *stream, const char *prefix, int size, char *buffer);

#endif
