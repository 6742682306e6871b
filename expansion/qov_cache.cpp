// The disc cache of translation matrices and coupling coefficients.  It locates the cache
// directory once per process (QOV_CACHE when set, else QOV_ROOT/cache, else a directory
// "qov_cache" in the working directory, used when it exists and made with mode 0755 otherwise),
// names the matrix files, reads and checks them, and writes every file under a temporary name that
// is renamed into place only when complete, so no reader sees half a file.  State: the cache mode
// (1 on, 0 off, -1 directory mode, -2 disabled for the run), the directory name, the probed flag
// and the pending renames of open text streams, per process; subtasks inherit them.  A failure to
// write is reported once in the run (qov_logger_first), whichever process meets it first.
#include "expansion/qov_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_stops.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

enum { CACHE_NAME_MAX = 256 };

static int cache_mode = 1;
static char cache_name[CACHE_NAME_MAX + 1] = "";
static int probed = 0;

static const char local_cache[] = "qov_cache";

static void cache_disable(void)
{
  cache_name[0] = '\0';
  cache_mode = -2;
}

static void cache_use(const char *name)
{
  snprintf(cache_name, sizeof cache_name, "%s", name);
  qov_putenv("QOV_CACHE", name);
}

// No usable directory under QOV_ROOT: use "qov_cache" in the working directory, making it when
// it is missing.  A symlink of that name is not followed.
static void cache_use_local(void)
{
  struct stat st;
  if (lstat(local_cache, &st) == 0 && S_ISDIR(st.st_mode)) {
    cache_use(local_cache);
    return;
  }
  if (mkdir(local_cache, 0755) != 0) {
    qov_err("Could not create %s. Cache disabled.\n", local_cache);
    cache_disable();
    return;
  }
  cache_use(local_cache);
  qov_msg("Created cache directory: %s\n", local_cache);
}

void qov_cache_probe(void)
{
  if (probed) return;
  probed = 1;
  const char *value = qov_getenv(cache_mode == -1 ? "QOV_CACHE_DIR" : "QOV_CACHE");
  struct stat st;
  if (*value) {
    if (strlen(value) > CACHE_NAME_MAX || stat(value, &st) != 0 || !S_ISDIR(st.st_mode)) {
      qov_err("QOV_CACHE = %s is not a directory. Cache disabled.\n", value);
      cache_disable();
      return;
    }
    snprintf(cache_name, sizeof cache_name, "%s", value);
    return;
  }
  std::string root_cache = std::string(qov_getenv("QOV_ROOT")) + "/cache";
  if (root_cache.size() > CACHE_NAME_MAX) {
    qov_err("%s is not a directory. Cache disabled.\n", root_cache.c_str());
    cache_disable();
    return;
  }
  if (stat(root_cache.c_str(), &st) != 0) {
    cache_use_local();
  } else if (!S_ISDIR(st.st_mode)) {
    qov_err("%s is not a directory. Cache disabled.\n", root_cache.c_str());
    cache_disable();
  } else {
    cache_use(root_cache.c_str());
  }
}

void qov_cache_mode(int mode)
{
  if (cache_mode == -2) return;
  cache_mode = mode > 0 ? 1 : mode < 0 ? -1 : 0;
}

int qov_cache_type(void)
{
  qov_cache_probe();
  return cache_mode == -2 ? 0 : cache_mode;
}

const char *qov_cache_path(void)
{
  qov_cache_probe();
  return cache_name;
}

// ---- Matrix files -----------------------------------------------------------------------------

enum { FBUF_COUNT = 8192, PENDING_MAX = 8 };

// Largest magnitude a stored element may have: each is an inner product of two unit vectors.
static const double element_limit = 1.0 + 1e-4;

// A failure to create a cache file is reported once in the run, and a failure to write one once per
// file, however many subtasks meet it (each that needs a matrix the cache cannot keep makes it again).
static const char create_failure_key[] = "a cache file could not be created";

const char *qov_cache_file(int N, int code, int type, int single)
{
  static std::string name;
  char kind = type == 0 ? 'e' : type == 1 ? 'h' : type == 3 ? 'l' : 's';
  if (!single) kind = (char)(kind - 'a' + 'A');
  char tail[64];
  int n = 0;
  if (cache_mode == -1) n = snprintf(tail, sizeof tail, "qov_%c_%d_", kind, N);
  else n = snprintf(tail, sizeof tail, "qov_%c_", kind);
  if (code >= 0) snprintf(tail + n, sizeof tail - (size_t)n, "%d.dat", code);
  else snprintf(tail + n, sizeof tail - (size_t)n, "p%d.dat", -code);
  name = std::string(qov_cache_path()) + "/" + tail;
  return name.c_str();
}

static std::string in_cache(const char *name) { return std::string(qov_cache_path()) + "/" + name; }

// Reads exactly n bytes unless the file ends or fails first; returns the bytes read.
static size_t read_full(int fd, void *buffer, size_t n)
{
  size_t done = 0;
  while (done < n) {
    ssize_t got = read(fd, static_cast<char *>(buffer) + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += (size_t)got;
  }
  return done;
}

static size_t write_full(int fd, const void *buffer, size_t n)
{
  size_t done = 0;
  while (done < n) {
    ssize_t put = write(fd, static_cast<const char *>(buffer) + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += (size_t)put;
  }
  return done;
}

static int open_no_follow(const std::string &path)
{
  return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

static int values_sound(const double *v, int count)
{
  for (int i = 0; i < count; i++)
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > element_limit) return 0;
  return 1;
}

// The same test over the first n values of a chunk of 4- or 8-byte values, without a branch per
// value so that the loop vectorises (a look over a whole window's files is the lead's own work
// before a docking run); NaN fails the comparison as an infinity does.
static bool chunk_sound(const char *chunk, int element_size, int n)
{
  unsigned bad = 0;
  if (element_size == 4) {
    for (int i = 0; i < n; i++) {
      float v;
      memcpy(&v, chunk + 4 * (size_t)i, 4);
      bad |= !(std::fabs((double)v) <= element_limit);
    }
  } else {
    for (int i = 0; i < n; i++) {
      double v;
      memcpy(&v, chunk + 8 * (size_t)i, 8);
      bad |= !(std::fabs(v) <= element_limit);
    }
  }
  return bad == 0;
}

// ---- The check record -------------------------------------------------------------------------

// The record "QOVCHK03", which this version writes and alone trusts, says what the file holds: the
// element size, the basis type, the order and the distance code of the matrix, and the count of
// values; its hash is FNV-1a over the value bytes taken eight at a time (a last part word padded
// with zeros), continued over the record's first 32 bytes.  The earlier 32-byte records "QOVCHK01"
// and "QOVCHK02" named no matrix, so a file copied over another passed them: such files are rebuilt.
static const char check_magic[8] = {'Q', 'O', 'V', 'C', 'H', 'K', '0', '3'};
static const char *const earlier_magic[] = {"QOVCHK01", "QOVCHK02"};

struct check_record {
  char magic[8];
  uint32_t element_size;
  int32_t basis, order, code;
  uint64_t count;
  uint64_t hash;
};
static_assert(sizeof(check_record) == QOV_CACHE_CHECK_BYTES, "the check record is 40 bytes");
static_assert(offsetof(check_record, hash) == 32, "the hash follows the 32 bytes it covers");

// The 32-byte record of earlier versions: its count still tells the order a file was written for.
struct earlier_record {
  char magic[8];
  uint32_t element_size, reserved;
  uint64_t count, hash;
};

uint64_t qov_cache_hash(uint64_t hash, const void *bytes, size_t n)
{
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  for (size_t i = 0; i < n; i++) hash = (hash ^ p[i]) * QOV_CACHE_HASH_PRIME;
  return hash;
}

uint64_t qov_cache_hash_words(uint64_t hash, const void *bytes, size_t n)
{
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    memcpy(&word, p + i, 8);
    hash = (hash ^ word) * QOV_CACHE_HASH_PRIME;
  }
  if (i < n) {
    uint64_t word = 0;
    memcpy(&word, p + i, n - i);
    hash = (hash ^ word) * QOV_CACHE_HASH_PRIME;
  }
  return hash;
}

// The hash of a record over the hash of its values.
static uint64_t record_hash(uint64_t values_hash, const check_record &check)
{
  return qov_cache_hash_words(values_hash, &check, offsetof(check_record, hash));
}

// The check record at the end of an open file with its size: 3 when it is this version's record for
// `element_size`-byte values with a count that can be read, 1 for a record of an earlier version
// (its count in check.count, nothing else), 0 when there is none, -1 when the file cannot be examined.
static int record_of(int fd, int element_size, check_record &check, off_t &size)
{
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  size = st.st_size;
  if (size >= (off_t)sizeof check &&
      pread(fd, &check, sizeof check, size - (off_t)sizeof check) == (ssize_t)sizeof check &&
      !memcmp(check.magic, check_magic, sizeof check_magic) && check.element_size == (uint32_t)element_size &&
      check.count <= (uint64_t)INT32_MAX)
    return 3;
  earlier_record earlier;
  if (size >= (off_t)sizeof earlier &&
      pread(fd, &earlier, sizeof earlier, size - (off_t)sizeof earlier) == (ssize_t)sizeof earlier &&
      earlier.element_size == (uint32_t)element_size && earlier.count <= (uint64_t)INT32_MAX)
    for (const char *magic : earlier_magic)
      if (!memcmp(earlier.magic, magic, sizeof earlier.magic)) {
        check.count = earlier.count;
        return 1;
      }
  return 0;
}

static void damaged(const std::string &name, const char *why)
{
  qov_wrn("Cache file %s %s: recomputing it.\n", name.c_str(), why);
}

void qov_cache_damaged(const char *path, const char *why) { damaged(path, why); }

// Whether the record is that of the matrix (N, code, type): its basis and distance, and an order of
// at least N (a file serves every lower order).
static bool record_names(const check_record &check, int N, int code, int type)
{
  return check.basis == type && check.code == code && check.order >= N;
}

// Reads the values of a matrix file of `element_size`-byte values into out (the first `count`
// values; the file may hold more), hashing every stored value; 1 when the file is whole, is that
// of the matrix (N, code, type) and holds at least `count` values, else 0, with a message when it is
// damaged.  Without out the values are only looked at: *sound tells whether the first `count` are
// matrix elements.
static int read_checked(int fd, const std::string &name, int N, int code, int type, int element_size, int count,
                        double *out, bool *sound = nullptr)
{
  check_record check;
  off_t size = 0;
  const int version = record_of(fd, element_size, check, size);
  if (version < 0) return 0;
  if (version != 3 || (uint64_t)size != check.count * (uint64_t)element_size + sizeof check) {
    damaged(name, "has no sound check record (damaged, or written by an earlier version)");
    return 0;
  }
  if ((uint64_t)count > check.count) return 0;  // written for a lower order
  if (lseek(fd, 0, SEEK_SET) != 0) return 0;
  char *buffer = static_cast<char *>(qov_vm_get(FBUF_COUNT * (int)sizeof(float)));
  if (!buffer) return 0;
  const size_t chunk_bytes = FBUF_COUNT * sizeof(float);  // a whole number of either element
  uint64_t hash = QOV_CACHE_HASH_START, left = check.count * (uint64_t)element_size;
  int done = 0;
  bool ok = true;
  while (ok && left > 0) {
    size_t bytes = left < chunk_bytes ? (size_t)left : chunk_bytes;
    ok = read_full(fd, buffer, bytes) == bytes;
    if (!ok) break;
    hash = qov_cache_hash_words(hash, buffer, bytes);
    const int n = (int)(bytes / (size_t)element_size), take = n < count - done ? n : count - done;
    if (out) {
      for (int i = 0; i < take; i++, done++) {
        double value;
        if (element_size == 4) {
          float v;
          memcpy(&v, buffer + 4 * (size_t)i, 4);
          value = v;
        } else {
          memcpy(&value, buffer + 8 * (size_t)i, 8);
        }
        out[done] = value;
      }
    } else if (take > 0) {
      if (!chunk_sound(buffer, element_size, take)) *sound = false;
      done += take;
    }
    left -= bytes;
  }
  qov_vm_free(buffer);
  if (!ok) return 0;
  if (record_hash(hash, check) != check.hash) {
    damaged(name, "fails its checksum");
    return 0;
  }
  if (!record_names(check, N, code, type)) {
    damaged(name, "holds the matrix of another basis, order or distance");
    return 0;
  }
  return 1;
}

// Reads (out) or only checks (no out) the file of the matrix.
static int read_or_check(int N, int code, int type, int count, double *out)
{
  if (count < 0 || !*qov_cache_path()) return 0;
  std::string name = qov_cache_file(N, code, type, 1);
  int fd = open_no_follow(name);
  int single = 1;
  if (fd < 0) {
    name = qov_cache_file(N, code, type, 0);
    fd = open_no_follow(name);
    single = 0;
    if (fd < 0) return 0;
  }
  bool sound = true;
  int ok = read_checked(fd, name, N, code, type, single ? 4 : 8, count, out, &sound);
  close(fd);
  if (ok && !(out ? values_sound(out, count) : sound)) {
    qov_wrn("Cache file %s holds values that are no matrix elements: recomputing it.\n",
            name.c_str());
    ok = 0;
  }
  return ok;
}

int qov_read_cache(int N, int code, int type, int count, double *out)
{
  return out ? read_or_check(N, code, type, count, out) : 0;
}

int qov_check_cache(int N, int code, int type, int count) { return read_or_check(N, code, type, count, nullptr); }

void qov_cache_read_ahead(int N, int code, int type)
{
  if (!*qov_cache_path()) return;
  for (int single : {1, 0}) {
    int fd = open_no_follow(qov_cache_file(N, code, type, single));
    if (fd < 0) continue;
    posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    close(fd);
    return;
  }
}

long qov_cache_stored(int N, int code, int type)
{
  if (!*qov_cache_path()) return 0;
  for (int single : {1, 0}) {
    int fd = open_no_follow(qov_cache_file(N, code, type, single));
    if (fd < 0) continue;
    const int element_size = single ? 4 : 8;
    check_record check;
    off_t size = 0;
    const int version = record_of(fd, element_size, check, size);
    close(fd);
    return version > 0 ? (long)check.count : version == 0 ? (long)(size / element_size) : 0;
  }
  return 0;
}

// A new file "<path>.XXXXXX" beside `path`, mode 0644, close-on-exec; -1 on failure.  A stop of the
// process removes it until it has taken its name or been removed (qov_stop_keeps).
static int create_temporary(const std::string &path, std::string &temporary)
{
  std::string pattern = path + ".XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  int fd = qov_stop_mkstemp(text.data());
  if (fd < 0) return -1;
  temporary = text.data();
  mode_t mask = umask(022);
  umask(mask);
  if (fchmod(fd, 0644 & ~mask) != 0) {
    int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    qov_stop_keeps(temporary.c_str());
    errno = saved;
    return -1;
  }
  return fd;
}

static void report_create_failure(const char *format, const char *name)
{
  const int saved = errno;
  if (qov_logger_first(create_failure_key)) qov_err(format, name, strerror(saved));
}

void qov_write_cache(int N, int code, int type, int count, const double *data)
{
  if (!*qov_cache_path()) return;  // no directory: nothing is written anywhere else
  std::string name = qov_cache_file(N, code, type, 1), temporary;
  int fd = create_temporary(name, temporary);
  if (fd < 0) {
    report_create_failure("Failed to open %s.\n** [%s]\n", name.c_str());
    return;
  }
  float *fbuf = static_cast<float *>(qov_vm_get(FBUF_COUNT * (int)sizeof(float)));
  int done = 0;
  uint64_t hash = QOV_CACHE_HASH_START;
  while (fbuf && done < count) {
    int chunk = count - done < FBUF_COUNT ? count - done : FBUF_COUNT;
    for (int i = 0; i < chunk; i++) fbuf[i] = (float)data[done + i];
    size_t bytes = (size_t)chunk * sizeof(float);
    if (write_full(fd, fbuf, bytes) != bytes) break;
    hash = qov_cache_hash_words(hash, fbuf, bytes);
    done += chunk;
  }
  qov_vm_free(fbuf);
  check_record check;
  memcpy(check.magic, check_magic, sizeof check.magic);
  check.element_size = 4;
  check.basis = type;
  check.order = N;
  check.code = code;
  check.count = (uint64_t)(count > 0 ? count : 0);
  check.hash = record_hash(hash, check);
  int ok = done == count && write_full(fd, &check, sizeof check) == sizeof check && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0) ok = 0;
  if (ok && rename(temporary.c_str(), name.c_str()) != 0) ok = 0;
  if (!ok) {
    const int why = errno ? errno : saved;
    if (qov_logger_first(name.c_str())) qov_err("Failed to write %s.\n** [%s]\n", name.c_str(), strerror(why));
    unlink(temporary.c_str());
  }
  qov_stop_keeps(temporary.c_str());
}

// ---- Text streams and descriptors -------------------------------------------------------------

struct pending_rename {
  qov_file *stream = nullptr;  // the stream, or null for a descriptor entry
  int fd = -1;                 // the descriptor, or -1
  std::string temporary, name;
};

static pending_rename pending[PENDING_MAX];

static pending_rename *free_slot(void)
{
  for (pending_rename &p : pending)
    if (!p.stream && p.fd < 0 && p.name.empty()) return &p;
  return nullptr;
}

qov_file *qov_cache_fopen(const char *name)
{
  if (!*qov_cache_path()) return nullptr;
  int fd = open_no_follow(in_cache(name));
  if (fd < 0) return nullptr;
  qov_file *f = qov_fdopen(fd, "r", 0);
  if (!f) close(fd);
  return f;
}

// Creates the temporary file of `name` and keeps the rename for the close.
static pending_rename *start_create(const char *name, const char *format)
{
  if (!*qov_cache_path()) return nullptr;
  pending_rename *slot = free_slot();
  std::string path = in_cache(name), temporary;
  if (!slot) {
    errno = EMFILE;
    report_create_failure(format, path.c_str());
    return nullptr;
  }
  int fd = create_temporary(path, temporary);
  if (fd < 0) {
    report_create_failure(format, path.c_str());
    return nullptr;
  }
  slot->fd = fd;
  slot->temporary = temporary;
  slot->name = path;
  return slot;
}

static void finish_create(pending_rename *slot, int ok)
{
  if (ok && rename(slot->temporary.c_str(), slot->name.c_str()) != 0) ok = 0;
  if (!ok) unlink(slot->temporary.c_str());
  qov_stop_keeps(slot->temporary.c_str());
  slot->stream = nullptr;
  slot->fd = -1;
  slot->temporary.clear();
  slot->name.clear();
}

qov_file *qov_cache_fcreate(const char *name)
{
  pending_rename *slot = start_create(name, "Failed to create file: %s.\n [%s]\n");
  if (!slot) return nullptr;
  qov_file *f = qov_fdopen(slot->fd, "w", 0);
  if (!f) {
    close(slot->fd);
    finish_create(slot, 0);
    return nullptr;
  }
  slot->stream = f;
  slot->fd = -1;
  return f;
}

int qov_cache_fclose(qov_file *stream)
{
  if (!stream) return 0;
  pending_rename *slot = nullptr;
  for (pending_rename &p : pending)
    if (p.stream == stream) slot = &p;
  int ok = qov_fflush(stream) == 0;
  if (slot) {
    ok = ok && stream->stream && !ferror(stream->stream) && fsync(fileno(stream->stream)) == 0;
  }
  if (qov_fclose(stream) != 0) ok = 0;
  if (slot) finish_create(slot, ok);
  return ok ? 0 : -1;
}

void qov_cache_fdiscard(qov_file *stream)
{
  if (!stream) return;
  pending_rename *slot = nullptr;
  for (pending_rename &p : pending)
    if (p.stream == stream) slot = &p;
  qov_fclose(stream);
  if (slot) finish_create(slot, 0);
}

int qov_cache_open(const char *name) { return *qov_cache_path() ? open_no_follow(in_cache(name)) : -1; }

int qov_cache_create(const char *name)
{
  pending_rename *slot = start_create(name, "Failed to open %s.\n** [%s]\n");
  return slot ? slot->fd : -1;
}

int qov_cache_close(int fd)
{
  if (fd == -1) return 0;
  pending_rename *slot = nullptr;
  for (pending_rename &p : pending)
    if (!p.stream && p.fd == fd && !p.name.empty()) slot = &p;
  int ok = fsync(fd) == 0 || !slot;
  if (close(fd) != 0) ok = 0;
  if (slot) finish_create(slot, ok);
  return ok ? 0 : -1;
}
