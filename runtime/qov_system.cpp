// Environment settings, clock and host facts.  Texts are returned in module buffers that the next
// call of the same function overwrites; the physical memory size is computed once and kept.
#include "runtime/qov_system.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

const char *qov_datetime(void)
{
  static char text[25];
  time_t now = time(nullptr);
  char *c = ctime(&now);
  snprintf(text, sizeof text, "%.24s", c ? c : "");
  return text;
}

const char *qov_hostname(void)
{
  static char name[25];
  char full[256] = "";
  if (gethostname(full, sizeof full - 1) != 0) strcpy(full, "unknown");
  snprintf(name, sizeof name, "%s", full);
  return name;
}

int qov_mb_memory(void)
{
  static int mb = 0;
  if (mb == 0) {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page = sysconf(_SC_PAGE_SIZE);
    mb = (pages > 0 && page > 0) ? (int)((double)pages * (double)page / 1048576.0) : 1 << 30;
  }
  return mb;
}
