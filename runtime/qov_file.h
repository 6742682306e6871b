// File streams: one handle for plain files, gzip and bzip2 compressed files and pipes.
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
  FILE *stream;
  void *gz;     // zlib gzFile
  void *bz;     // BZFILE
  pid_t child;  // program at the other end of a pipe, else 0
};

qov_file *qov_fopen(const char *path, const char *mode);
qov_file *qov_fdopen(int fd, const char *mode, int kind);
int qov_fflush(qov_file *file);
int qov_fclose(qov_file *file);
int qov_rewind(qov_file *file);
int qov_fgetc(qov_file *file);
int qov_fputc(int c, qov_file *file);
int qov_fprintf(qov_file *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
int qov_fread(qov_file *file, void *buffer, int n);
int qov_fwrite(qov_file *file, const void *buffer, int n);

#endif
