// System-facing utilities: environment settings with the program's parsing rules, host and process
// facts, signal installation, the elapsed-time clock, a pool of twenty interval timers, the seeded
// random generator and small array and byte routines.  The module keeps the text buffers, the
// physical-memory size and byte order (computed once), the clock, the timer slots and the
// generator's seeded flag; one set per process (a forked subtask starts with copies).
#include "runtime/qov_system.h"

#include <pwd.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "runtime/qov_logger.h"

// Wraps C library and system calls so that callers get plain values, with a default, an empty text
// or zero in place of most failures. The environment readers build on two base lookups that differ
// only in what stands for a missing variable: empty text or "NULL". The interval timers share one
// table of used flags: note_time claims a slot, delta_time reads it and may release it, and
// qov_timer_scope releases what was claimed during its life. Host facts that cannot change during
// a run are kept in function statics after the first call.
enum { TIMER_COUNT = 20 };

// ---- Environment -------------------------------------------------------------------------------

static const char empty_text[] = "";

const char *qov_getenv(const char *name)
{
  if (!name || !*name) return empty_text;
  const char *value = getenv(name);
  return value ? value : empty_text;
}

// A variable set to empty text comes back empty, while one that is set to the word NULL looks the
// same as an unset one.
const char *qov_null_env(const char *name)
{
  if (!name || !*name) return "NULL";
  const char *value = getenv(name);
  return value ? value : "NULL";
}

int qov_int_env(const char *name, int def)
{
  const char *value = qov_getenv(name);
  if (!*value) return def;
  // Digits only, so "-4", "+4" and "4 " all give the default, and the number parsed below cannot
  // be negative.
  for (const char *c = value; *c; c++)
    if (*c < '0' || *c > '9') return def;
  long long n = strtoll(value, nullptr, 10);  // saturates at LLONG_MAX on overflow
  // "3000000000" gives 2147483647 here, where a bare cast would change the value.
  return n > INT_MAX ? INT_MAX : (int)n;
}

// An empty setting is returned as it is, not replaced by the default. Only the exact capitals NULL
// count as unset, whereas qov_bool_env ignores case.
const char *qov_char_env(const char *name, const char *def)
{
  const char *value = (name && *name) ? getenv(name) : nullptr;
  if (!value || strcmp(value, "NULL") == 0) return def;
  return value;
}

int qov_bool_env(const char *name, int def)
{
  const char *value = qov_null_env(name);
  if (strcasecmp(value, "null") == 0) return def;
  static const char *const yes[] = {"yes", "y", "true", "t"};
  static const char *const no[] = {"no", "n", "false", "f"};
  for (const char *word : yes)
    if (strcasecmp(value, word) == 0) return 1;
  for (const char *word : no)
    if (strcasecmp(value, word) == 0) return 0;
  // Anything that is not one of the listed words is read as a number: "2" and "-1" give 1, "0"
  // gives 0, and text without a leading number gives 0 rather than the default.
  return strtol(value, nullptr, 10) != 0 ? 1 : 0;
}

int qov_putenv(const char *name, const char *value)
{
  if (!name || !*name) return -1;
  if (!value) value = "";
  // The 2 covers the equals sign and the terminator: "A" and "10" need 5 bytes for "A=10".
  size_t size = strlen(name) + strlen(value) + 2;
  // The environment keeps this text for the rest of the run: it is never released.
  char *text = static_cast<char *>(malloc(size));
  if (!text) return -1;
  snprintf(text, size, "%s=%s", name, value);
  return putenv(text);
}

// ---- Host and process facts --------------------------------------------------------------------

const char *qov_datetime(void)
{
  static char text[25];
  time_t now = time(nullptr);
  struct tm local;
  char full[64] = "";
  if (localtime_r(&now, &local)) asctime_r(&local, full);
  // asctime_r writes 24 characters and a newline; the precision drops the newline and fills the
  // 25-byte buffer exactly. If the local time cannot be had, the result is empty.
  snprintf(text, sizeof text, "%.24s", full);
  return text;
}

const char *qov_username(void)
{
  static char name[64];
  struct passwd *pw = getpwuid(geteuid());
  snprintf(name, sizeof name, "%s", pw && pw->pw_name ? pw->pw_name : "Unknown");
  return name;
}

const char *qov_hostname(void)
{
  static char name[26];
  char full[256] = "";
  if (gethostname(full, sizeof full - 1) != 0) full[0] = '\0';
  // gethostname need not terminate a name it had to cut, so the last byte is set here.
  full[sizeof full - 1] = '\0';
  strncpy(name, full, sizeof name - 1);  // cut to 25 characters
  name[sizeof name - 1] = '\0';
  return name;
}

const char *qov_defpath(void)
{
  static char path[257];
  // A path of more than 256 characters does not fit and gives empty text.
  if (!getcwd(path, sizeof path)) path[0] = '\0';
  return path;
}

int qov_nice(int increment)
{
  // -1 is also a valid new priority, so a caller can tell failure only by errno, which must start
  // at zero.
  errno = 0;
  return nice(increment);
}

int qov_cpus_online(void) { return (int)sysconf(_SC_NPROCESSORS_ONLN); }

int qov_cpus_configured(void) { return (int)sysconf(_SC_NPROCESSORS_CONF); }

int qov_mb_memory(void)
{
  static int mb = -1;
  if (mb < 0) {
    long long pages = sysconf(_SC_PHYS_PAGES);
    long long page = sysconf(_SC_PAGE_SIZE);
    if (pages < 0) pages = 0;
    if (page < 0) page = 0;
    // The divisors multiply to 1048576, the bytes in a megabyte; dividing first keeps the product
    // small. With 2097152 pages of 4096 bytes this is 16384 * 32 / 64 = 8192.
    long long value = (pages / 128) * (page / 128) / 64;
    mb = value > INT_MAX ? INT_MAX : (int)value;
  }
  return mb;
}

int qov_endian(void)
{
  // -2 marks "not yet determined", because -1 is itself an answer: neither big-endian (1) nor
  // little-endian (0).
  static int order = -2;
  if (order == -2) {
    const unsigned char bytes[4] = {1, 2, 3, 4};
    unsigned int word;
    memcpy(&word, bytes, sizeof word);
    if (word == 0x01020304u) {
      order = 1;
    } else if (word == 0x04030201u) {
      order = 0;
    } else {
      order = -1;
      qov_msg("**\n** Unexpected byte order on host %s: %8.8X\n**\n", qov_hostname(), word);
    }
  }
  return order;
}

qov_sighandler qov_signal(int sig, qov_sighandler handler)
{
  struct sigaction action, previous;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A stopped or resumed child is not an ended one: only ends raise SIGCHLD.
  if (sig == SIGCHLD) action.sa_flags |= SA_NOCLDSTOP;
  // On failure the earlier handler stays in place.
  if (sigaction(sig, &action, &previous) != 0) return SIG_ERR;
  return previous.sa_handler;
}

// ---- Clock and timers --------------------------------------------------------------------------

static double seconds_between(const struct timeval &from, const struct timeval &to)
{
  // The microsecond part may be negative and still adds up: from 1.9 to 2.1 seconds it is 1 - 0.8
  // = 0.2.
  return (double)(to.tv_sec - from.tv_sec) + (double)(to.tv_usec - from.tv_usec) * 1e-6;
}

// Each call gives the seconds since the one before and restarts the interval, so all callers share
// one clock. The first call gives 0.
double qov_elapsed_time(void)
{
  static struct timeval previous;
  static int started = 0;
  struct timeval now;
  gettimeofday(&now, nullptr);
  double dt = started ? seconds_between(previous, now) : 0.0;
  previous = now;
  started = 1;
  return dt;
}

static int timer_used[TIMER_COUNT];
static struct timeval timer_start[TIMER_COUNT];

int note_time(void)
{
  for (int id = 0; id < TIMER_COUNT; id++) {
    if (!timer_used[id]) {
      timer_used[id] = 1;
      gettimeofday(&timer_start[id], nullptr);
      return id;
    }
  }
  qov_wrn("Too many active timers: %d in note_time().\n", (int)TIMER_COUNT);
  return -1;
}

// An id of zero or more gives the slot back after reading; a negated one reads the timer and
// leaves it running, so delta_time(-3) can be repeated before a final delta_time(3).
double delta_time(int id)
{
  int slot = id < 0 ? -id : id;
  if (slot >= TIMER_COUNT) return 0.0;
  struct timeval now;
  gettimeofday(&now, nullptr);
  double dt = seconds_between(timer_start[slot], now);
  if (id >= 0) timer_used[slot] = 0;
  return dt;
}

static unsigned timers_held(void)
{
  unsigned held = 0;
  // One bit for each slot: the mask holds as long as TIMER_COUNT does not exceed the bits of an
  // unsigned.
  for (int id = 0; id < TIMER_COUNT; id++)
    if (timer_used[id]) held |= 1u << id;
  return held;
}

qov_timer_scope::qov_timer_scope() : held_(timers_held()) {}

qov_timer_scope::~qov_timer_scope()
{
  // Slots already held at construction are left alone; with only 0 and 1 held then, slots 2 to 19
  // are freed, even if their timers are still wanted elsewhere.
  for (int id = 0; id < TIMER_COUNT; id++)
    if (!(held_ & (1u << id))) timer_used[id] = 0;
}

const char *elapsed_time_string(double t)
{
  static char text[48];  // room for any int field, so a long run is never cut short
  // For example, 3725 seconds gives 1 hour, then 125 / 60 = 2 minutes, then 5 seconds.
  int hours = (int)(t / 3600.0);
  if (hours > 0) {
    int minutes = (int)((t - 3600.0 * hours) / 60.0);
    int seconds = (int)(t - 3600.0 * hours - 60.0 * minutes + 0.5);
    snprintf(text, sizeof text, "%d hr, %d min, %d sec", hours, minutes, seconds);
  } else {
    int minutes = (int)(t / 60.0);
    int seconds = (int)(t - 60.0 * minutes + 0.5);
    snprintf(text, sizeof text, "%d min, %d sec", minutes, seconds);
  }
  return text;
}

// ---- Numbers and bytes -------------------------------------------------------------------------

double ran_range(double low, double high)
{
  static int seeded = 0;
  if (!seeded) {
    // The fixed seed makes runs repeat the same sequence, provided nothing else draws from or
    // reseeds rand().
    srand(1971);
    seeded = 1;
  }
  return low + (high - low) * (double)rand() / 2147483648.0;
}

int find_min(const double *values, int n)
{
  double best = 1e32;
  int index = 0;
  for (int i = 0; i < n; i++) {
    // Strict comparison keeps the first of equal values. Index 0 is also the answer for an empty
    // array or when no value lies below 1e32.
    if (values[i] < best) {
      best = values[i];
      index = i;
    }
  }
  return index;
}

int find_max(const double *values, int n)
{
  double best = -1e32;
  int index = 0;
  for (int i = 0; i < n; i++) {
    if (values[i] > best) {
      best = values[i];
      index = i;
    }
  }
  return index;
}

// The search starts at element 1 and never compares element 0, so 0 means there was nothing to
// search. With {5, 1, 4} and x = 5 the result is 2.
int find_val(const double *values, int n, double x)
{
  if (n < 2) return 0;
  int index = 1;
  double best = fabs(values[1] - x);
  for (int i = 2; i < n; i++) {
    double d = fabs(values[i] - x);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

void qov_zero(void *address, size_t n)
{
  if (address && n) memset(address, 0, n);
}

void qov_copy(const void *source, void *destination, size_t n)
{
  // memmove lets the two ranges overlap. The source comes first here, the reverse of memcpy's
  // order.
  if (source && destination && n) memmove(destination, source, n);
}

const char *qov_index(const char *text, int c)
{
  if (!text) return nullptr;
  // A `c` of 0 finds the terminator, not a null pointer.
  return strchr(text, c);
}
