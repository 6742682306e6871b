// The compute kernels built once per vector level: each kernel is an always-inline body, a template
// on a level's record, instantiated in three wrappers, one built for each level's vector unit
// (QOV_AT_V4, QOV_AT_V3 or none), and picked through a table whose rows carry their level. Each
// wrapper notes, from its own level, which level's body ran last in its kernel family, so that a
// test or a benchmark sees the kernels that ran, not the ones a table meant to run. The files of
// the kernels are built without contraction into fused multiply-adds (CMakeLists.txt): every
// level's body does the same multiplies and adds, each rounded on its own, and gives the same bits.
#ifndef QOV_SIMD_DISPATCH_H
#define QOV_SIMD_DISPATCH_H

#include <atomic>
#include <cassert>

#include "runtime/qov_simd.h"

#define QOV_INLINE __attribute__((always_inline)) inline
#define QOV_AT_V4 __attribute__((target("arch=x86-64-v4")))
#define QOV_AT_V3 __attribute__((target("arch=x86-64-v3")))

// The vector registers of each level: `lanes` doubles in each of `registers`.
struct qov_level_x86_64 {
  enum { lanes = 2, registers = 16 };
  static constexpr qov_simd_level id = QOV_SIMD_X86_64;
};
struct qov_level_v3 {
  enum { lanes = 4, registers = 16 };
  static constexpr qov_simd_level id = QOV_SIMD_X86_64_V3;
};
struct qov_level_v4 {
  enum { lanes = 8, registers = 32 };
  static constexpr qov_simd_level id = QOV_SIMD_X86_64_V4;
};

// The kernel families: translation-matrix application, rotation (expansion/); the reductions of one
// receptor at a time and of eight interleaved, the best twist of eight, the skin accumulation and
// the point values (docking/).
enum qov_kernel_family {
  QOV_KERNEL_TRANSLATE,
  QOV_KERNEL_ROTATE,
  QOV_KERNEL_REDUCE,
  QOV_KERNEL_REDUCE8,
  QOV_KERNEL_TWIST,
  QOV_KERNEL_SKIN,
  QOV_KERNEL_POINTS,
  QOV_KERNEL_FAMILIES
};

// The level whose body a family ran last in this process (-1: none since the start or the last
// qov_kernel_ran_clear), and the family's name ("translation", ...).
int qov_kernel_ran(qov_kernel_family family);
void qov_kernel_ran_clear(void);
const char *qov_kernel_family_name(qov_kernel_family family);

// Written by the wrappers below: read first and written only when it changes, so that threads
// running one family keep the line shared instead of taking it from each other on every call.
extern std::atomic<int> qov_kernel_ran_level[QOV_KERNEL_FAMILIES];
static QOV_INLINE void qov_kernel_note(qov_kernel_family family, qov_simd_level level)
{
  std::atomic<int> &at = qov_kernel_ran_level[family];
  if (at.load(std::memory_order_relaxed) != level) at.store(level, std::memory_order_relaxed);
}

// The three wrappers of a kernel K: K::family, K::fn (the function type) and K::run<Level>(...),
// the always-inline body, which each wrapper instantiates at its own level.
template <class K, class R, class... A>
QOV_AT_V4 R qov_kernel_v4(A... a)
{
  qov_kernel_note(static_cast<qov_kernel_family>(K::family), qov_level_v4::id);
  return K::template run<qov_level_v4>(a...);
}
template <class K, class R, class... A>
QOV_AT_V3 R qov_kernel_v3(A... a)
{
  qov_kernel_note(static_cast<qov_kernel_family>(K::family), qov_level_v3::id);
  return K::template run<qov_level_v3>(a...);
}
template <class K, class R, class... A>
R qov_kernel_x86_64(A... a)
{
  qov_kernel_note(static_cast<qov_kernel_family>(K::family), qov_level_x86_64::id);
  return K::template run<qov_level_x86_64>(a...);
}

// A kernel's wrappers by level, each row naming its level.
template <class Fn>
struct qov_level_table {
  struct row {
    qov_simd_level level;
    Fn *run;
  };
  row rows[QOV_SIMD_LEVELS];
  // The row of `level`, brought within the levels this processor runs (a wrapper of a level it
  // lacks would fault, and a value out of range names no row).
  const row &at(int level) const
  {
    const qov_simd_level k = qov_simd_clamp(level);
    assert(rows[k].level == k);  // the rows in level order
    return rows[k];
  }
};

template <class K>
constexpr qov_level_table<typename K::fn> qov_level_rows()
{
  return {{{QOV_SIMD_X86_64, qov_kernel_x86_64<K>},
           {QOV_SIMD_X86_64_V3, qov_kernel_v3<K>},
           {QOV_SIMD_X86_64_V4, qov_kernel_v4<K>}}};
}

#endif
