// Environment settings, clock, host facts, timers, random numbers and a few array and byte routines.
// Every text returned here lives in a module buffer that the next call of the same function
// overwrites; callers copy what they keep.
#ifndef QOV_SYSTEM_H
#define QOV_SYSTEM_H

#include <cstddef>

// Environment settings, read with the program's own parsing rules.
const char *qov_getenv(const char *name);
const char *qov_null_env(const char *name);
int qov_int_env(const char *name, int def);
const char *qov_char_env(const char *name, const char *def);
int qov_bool_env(const char *name, int def);
int qov_putenv(const char *name, const char *value);

// Host and process facts.
const char *qov_datetime(void);
const char *qov_username(void);
const char *qov_hostname(void);
const char *qov_defpath(void);
int qov_nice(int increment);
int qov_cpus_online(void);
int qov_cpus_configured(void);
int qov_mb_memory(void);
int qov_endian(void);

typedef void (*qov_sighandler)(int);
qov_sighandler qov_signal(int sig, qov_sighandler handler);

// Clock and the pool of twenty interval timers.
double qov_elapsed_time(void);
int note_time(void);
double delta_time(int id);
const char *elapsed_time_string(double seconds);

// The timers taken while one lives and still held when it goes, as when a job ends part-way by an
// early return or a throw, are given back then: a job leaves the pool as it found it.
class qov_timer_scope {
 public:
  qov_timer_scope();
  ~qov_timer_scope();
  qov_timer_scope(const qov_timer_scope &) = delete;
  qov_timer_scope &operator=(const qov_timer_scope &) = delete;

 private:
  unsigned held_;
};

// Numbers and bytes.
double ran_range(double low, double high);
int find_min(const double *values, int n);
int find_max(const double *values, int n);
int find_val(const double *values, int n, double x);
void qov_zero(void *address, size_t n);
void qov_copy(const void *source, void *destination, size_t n);
const char *qov_index(const char *text, int c);

#endif
