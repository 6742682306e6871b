// The vector level the compute kernels run at: the best the processor has, or a lower one that
// QOV_SIMD names (x86-64-v4, x86-64-v3 or x86-64), so that every path can be run and timed on one
// machine. Chosen once, on the first call from any thread; the program makes that call at start-up,
// before any subtask is made, and the subtasks inherit it.
#ifndef QOV_SIMD_H
#define QOV_SIMD_H

#include <string>

enum qov_simd_level { QOV_SIMD_X86_64 = 0, QOV_SIMD_X86_64_V3 = 1, QOV_SIMD_X86_64_V4 = 2 };
enum { QOV_SIMD_LEVELS = 3 };

// The best level this processor (and its operating system) can run.
qov_simd_level qov_simd_supported(void);
// The level the kernels use. The first call reads QOV_SIMD and warns of a value it cannot keep.
qov_simd_level qov_simd_level_in_use(void);
// A level brought within the levels this processor runs: below x86-64 to x86-64, above its best to
// its best.
qov_simd_level qov_simd_clamp(int level);
// "x86-64-v4", "x86-64-v3" or "x86-64".
const char *qov_simd_name(qov_simd_level level);
// Reads a level's name; 0 when the text names none.
int qov_simd_parse(const char *text, qov_simd_level *level);

// The level a processor whose best is `best` runs when QOV_SIMD is `asked` (null or empty: unset),
// and the warning to give, without its "*Warning* " (empty when there is none).
struct qov_simd_choice {
  qov_simd_level level;
  std::string warning;
};
qov_simd_choice qov_simd_cap(qov_simd_level best, const char *asked);

#endif
