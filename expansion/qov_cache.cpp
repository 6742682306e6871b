// The disc cache of translation matrices and coupling coefficients.  This part locates the cache
// directory once per process: QOV_CACHE when set, else QOV_ROOT/cache, else a directory
// "qov_cache" in the working directory (used when it exists, made with mode 0755 otherwise).  The
// module keeps the cache mode (1 on, 0 off, -1 directory mode, -2 disabled for the run), the
// directory name and the probed flag; subtasks inherit them.
#include "expansion/qov_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"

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
