// The disc cache of coefficient tables: where its directory is, whether it is in use, and the
// matrix files and text streams kept in it.
#ifndef QOV_CACHE_H
#define QOV_CACHE_H

#include <cstddef>
#include <cstdint>

struct qov_file;

void qov_cache_probe(void);
void qov_cache_mode(int mode);
int qov_cache_type(void);
const char *qov_cache_path(void);

// "<dir>/qov_<kind>[_<N>]_<code>.dat": kind from the basis type (0 e, 1 h, 3 l, else s; upper
// case for the double file, single == 0), code A >= 0 as "%d", a fraction -f as "p%d".
const char *qov_cache_file(int N, int code, int type, int single);

// Translation-matrix files: 1 when `count` values were read into out, else 0 (missing, written for
// a lower order, or damaged: a damaged file is reported, and the caller recomputes and rewrites it).
// The write goes through a temporary name and a rename.  A file holds the values (4-byte floats; 8-byte
// doubles under the upper-case name, read only) and then a 40-byte check record: the 8 bytes
// "QOVCHK03", the element size (32-bit), the basis type, the order and the distance code of the
// matrix (32-bit signed), the element count and a 64-bit hash (64-bit), all in the machine's byte
// order.  The hash is FNV-1a taken over 8-byte words (each word in the machine's byte order, a last
// part word padded with zero bytes: `qov_cache_hash_words`) of the value bytes, then of the record's
// first 32 bytes.  A file is trusted only when its record frames it, its hash holds and it names the
// matrix asked for (same basis and distance, an order not below the one asked); anything else
// (damaged, cut, lengthened, copied from another matrix's name, or written by an earlier version
// with the 32-byte records "QOVCHK01"/"QOVCHK02" or bare) is reported and rebuilt.
int qov_read_cache(int N, int code, int type, int count, double *out);
// The same test of the file (and the same message when it is damaged) without keeping the values.
int qov_check_cache(int N, int code, int type, int count);
void qov_write_cache(int N, int code, int type, int count, const double *data);
// Asks the system to start reading the matrix file into memory now, without waiting for it (only
// advice: a missing file, or a system that ignores it, changes nothing), so that a later read or
// check finds it there instead of waiting on the disc.
void qov_cache_read_ahead(int N, int code, int type);
// How many values the file of that name holds, by its check record or else by its size (a damaged
// file's own order can be told from it); 0 without a file.
long qov_cache_stored(int N, int code, int type);

enum { QOV_CACHE_CHECK_BYTES = 40 };
static const uint64_t QOV_CACHE_HASH_START = 0xcbf29ce484222325ULL;
static const uint64_t QOV_CACHE_HASH_PRIME = 0x100000001b3ULL;
uint64_t qov_cache_hash(uint64_t hash, const void *bytes, size_t n);
uint64_t qov_cache_hash_words(uint64_t hash, const void *bytes, size_t n);

// The warning of a damaged cache file at `path` (full name), `why` saying what is wrong with it:
// "Cache file <path> <why>: recomputing it."
void qov_cache_damaged(const char *path, const char *why);

// Text streams in the cache directory. A created stream is written under a temporary name and
// takes its own name only at qov_cache_fclose, when every write succeeded (returns 0, else -1).
qov_file *qov_cache_fopen(const char *name);
qov_file *qov_cache_fcreate(const char *name);
int qov_cache_fclose(qov_file *stream);
void qov_cache_fdiscard(qov_file *stream);  // close a created stream, dropping what it wrote

// Descriptor forms: open for reading (-1 on failure), create (under a temporary name) and close
// (fsync, then rename into place).
int qov_cache_open(const char *name);
int qov_cache_create(const char *name);
int qov_cache_close(int fd);

#endif
