// Chooses the vector level of the compute kernels: the processor's best (x86-64-v4 with AVX-512,
// x86-64-v3 with AVX2 and FMA, else plain x86-64), capped by QOV_SIMD. Keeps the level chosen, once
// per process; a forked subtask starts with the lead's.
#include "runtime/qov_simd.h"

#include <cstdlib>
#include <cstring>

#include "runtime/qov_logger.h"

static const char *const level_names[QOV_SIMD_LEVELS] = {"x86-64", "x86-64-v3", "x86-64-v4"};

const char *qov_simd_name(qov_simd_level level)
{
  const int k = static_cast<int>(level);
  return k >= 0 && k < QOV_SIMD_LEVELS ? level_names[k] : "unknown";
}

int qov_simd_parse(const char *text, qov_simd_level *level)
{
  if (!text) return 0;
  for (int k = 0; k < QOV_SIMD_LEVELS; k++)
    if (strcmp(text, level_names[k]) == 0) {
      *level = static_cast<qov_simd_level>(k);
      return 1;
    }
  return 0;
}

qov_simd_level qov_simd_supported(void)
{
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("x86-64-v4")) return QOV_SIMD_X86_64_V4;
  if (__builtin_cpu_supports("x86-64-v3")) return QOV_SIMD_X86_64_V3;
#endif
  return QOV_SIMD_X86_64;
}

static qov_simd_level choose_level(void)
{
  const qov_simd_level best = qov_simd_supported();
  const char *value = getenv("QOV_SIMD");
  if (!value || !*value) return best;
  qov_simd_level asked = best;
  if (!qov_simd_parse(value, &asked)) {
    qov_wrn("QOV_SIMD: %s is not a vector level (x86-64-v4, x86-64-v3 or x86-64) - using %s.\n", value,
            qov_simd_name(best));
    return best;
  }
  if (asked > best) {
    qov_wrn("QOV_SIMD: this processor has no %s - using %s.\n", value, qov_simd_name(best));
    return best;
  }
  return asked;
}

qov_simd_level qov_simd_level_in_use(void)
{
  static int chosen = -1;
  if (chosen < 0) chosen = static_cast<int>(choose_level());
  return static_cast<qov_simd_level>(chosen);
}
