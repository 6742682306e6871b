// Chooses the vector level of the compute kernels: the processor's best (x86-64-v4 with AVX-512,
// x86-64-v3 with AVX2 and FMA, else plain x86-64), capped by QOV_SIMD. Keeps the level chosen, once
// per process; a forked subtask starts with the lead's. Keeps too, per kernel family, the level
// whose body ran last (runtime/qov_simd_dispatch.h).
#include "runtime/qov_simd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/qov_logger.h"
#include "runtime/qov_simd_dispatch.h"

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

static qov_simd_level detect_level(void)
{
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("x86-64-v4")) return QOV_SIMD_X86_64_V4;
  if (__builtin_cpu_supports("x86-64-v3")) return QOV_SIMD_X86_64_V3;
#endif
  return QOV_SIMD_X86_64;
}

qov_simd_level qov_simd_supported(void)
{
  static const qov_simd_level best = detect_level();
  return best;
}

qov_simd_level qov_simd_clamp(int level)
{
  const int best = static_cast<int>(qov_simd_supported());
  return static_cast<qov_simd_level>(level < 0 ? 0 : level > best ? best : level);
}

// The warning's text, formatted as the logger would format it.
static std::string warning_text(const char *format, const char *value, qov_simd_level used)
{
  const int size = snprintf(nullptr, 0, format, value, qov_simd_name(used));
  std::string text(size > 0 ? size : 0, '\0');
  if (size > 0) snprintf(&text[0], text.size() + 1, format, value, qov_simd_name(used));
  return text;
}

qov_simd_choice qov_simd_cap(qov_simd_level best, const char *asked)
{
  if (!asked || !*asked) return {best, ""};
  qov_simd_level level = best;
  if (!qov_simd_parse(asked, &level))
    return {best, warning_text("QOV_SIMD: %s is not a vector level (x86-64-v4, x86-64-v3 or x86-64) - using %s.\n",
                               asked, best)};
  if (level > best) return {best, warning_text("QOV_SIMD: this processor has no %s - using %s.\n", asked, best)};
  return {level, ""};
}

static qov_simd_level choose_level(void)
{
  const qov_simd_choice choice = qov_simd_cap(qov_simd_supported(), getenv("QOV_SIMD"));
  if (!choice.warning.empty()) qov_wrn("%s", choice.warning.c_str());
  return choice.level;
}

qov_simd_level qov_simd_level_in_use(void)
{
  static const qov_simd_level chosen = choose_level();  // made once, whichever thread asks first
  return chosen;
}

// ---- The kernels that ran ----

static_assert(QOV_KERNEL_FAMILIES == 7, "one -1 below for each family");
std::atomic<int> qov_kernel_ran_level[QOV_KERNEL_FAMILIES] = {{-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}};

int qov_kernel_ran(qov_kernel_family family)
{
  if (family < 0 || family >= QOV_KERNEL_FAMILIES) return -1;
  return qov_kernel_ran_level[family].load(std::memory_order_relaxed);
}

void qov_kernel_ran_clear(void)
{
  for (std::atomic<int> &level : qov_kernel_ran_level) level.store(-1, std::memory_order_relaxed);
}

const char *qov_kernel_family_name(qov_kernel_family family)
{
  static const char *const names[QOV_KERNEL_FAMILIES] = {"translation", "rotation", "reduction",
                                                          "interleaved reduction", "best twist",
                                                          "skin accumulation", "point values"};
  return family >= 0 && family < QOV_KERNEL_FAMILIES ? names[family] : "unknown";
}
