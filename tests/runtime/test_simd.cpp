// The vector level: the cap that QOV_SIMD puts on the processor's best, for every best a processor
// can have (so on any machine), the clamping of a level that names no row of a kernel table, and the
// first choice made once however many threads ask at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/qov_logger.h"
#include "runtime/qov_simd.h"
#include "tests/common/cpu_levels.h"

namespace {

TEST(SimdLevel, QovSimdCapsTheProcessorsBestOrIsWarnedOf)
{
  const std::string not_a_level = " is not a vector level (x86-64-v4, x86-64-v3 or x86-64) - using ";
  struct Case {
    qov_simd_level best;
    const char *asked;
    qov_simd_level level;
    std::string warning;
  } cases[] = {
      {QOV_SIMD_X86_64_V4, nullptr, QOV_SIMD_X86_64_V4, ""},
      {QOV_SIMD_X86_64_V4, "", QOV_SIMD_X86_64_V4, ""},
      {QOV_SIMD_X86_64_V4, "x86-64-v4", QOV_SIMD_X86_64_V4, ""},
      {QOV_SIMD_X86_64_V4, "x86-64-v3", QOV_SIMD_X86_64_V3, ""},
      {QOV_SIMD_X86_64_V4, "x86-64", QOV_SIMD_X86_64, ""},
      {QOV_SIMD_X86_64_V4, "avx2", QOV_SIMD_X86_64_V4, "QOV_SIMD: avx2" + not_a_level + "x86-64-v4.\n"},
      {QOV_SIMD_X86_64_V3, nullptr, QOV_SIMD_X86_64_V3, ""},
      {QOV_SIMD_X86_64_V3, "x86-64-v4", QOV_SIMD_X86_64_V3, "QOV_SIMD: this processor has no x86-64-v4 - using x86-64-v3.\n"},
      {QOV_SIMD_X86_64_V3, "x86-64-v3", QOV_SIMD_X86_64_V3, ""},
      {QOV_SIMD_X86_64_V3, "x86-64", QOV_SIMD_X86_64, ""},
      {QOV_SIMD_X86_64_V3, "X86-64-V3", QOV_SIMD_X86_64_V3, "QOV_SIMD: X86-64-V3" + not_a_level + "x86-64-v3.\n"},
      {QOV_SIMD_X86_64, "", QOV_SIMD_X86_64, ""},
      {QOV_SIMD_X86_64, "x86-64-v4", QOV_SIMD_X86_64, "QOV_SIMD: this processor has no x86-64-v4 - using x86-64.\n"},
      {QOV_SIMD_X86_64, "x86-64-v3", QOV_SIMD_X86_64, "QOV_SIMD: this processor has no x86-64-v3 - using x86-64.\n"},
      {QOV_SIMD_X86_64, "x86-64", QOV_SIMD_X86_64, ""},
      {QOV_SIMD_X86_64, "x86-64-v", QOV_SIMD_X86_64, "QOV_SIMD: x86-64-v" + not_a_level + "x86-64.\n"},
      {QOV_SIMD_X86_64, " x86-64", QOV_SIMD_X86_64, "QOV_SIMD:  x86-64" + not_a_level + "x86-64.\n"},
  };
  for (const Case &c : cases) {
    const qov_simd_choice choice = qov_simd_cap(c.best, c.asked);
    EXPECT_EQ(choice.level, c.level) << qov_simd_name(c.best) << " asked " << (c.asked ? c.asked : "(unset)");
    EXPECT_EQ(choice.warning, c.warning) << qov_simd_name(c.best) << " asked " << (c.asked ? c.asked : "(unset)");
  }
}

// The processor's best is the highest level its feature flags name (an oracle apart from the
// program's own question to the processor), and any value, negative or past the last level, is
// brought within x86-64 and that best.
TEST(SimdLevel, AnyLevelIsBroughtWithinTheProcessorsLevels)
{
  const std::vector<std::string> levels = cpu_vector_levels();
  const int best = static_cast<int>(levels.size()) - 1;
  ASSERT_EQ(qov_simd_name(qov_simd_supported()), levels.back());
  for (int asked : {-1000, -2, -1, 0, 1, 2, 3, 99}) {
    const int expect = asked < 0 ? 0 : asked > best ? best : asked;
    EXPECT_EQ(qov_simd_clamp(asked), expect) << "asked " << asked;
  }
}

std::atomic<int> warnings{0};
void count_warning(const char *text)
{
  if (std::string(text).find("QOV_SIMD:") != std::string::npos) warnings++;
}

// Eight threads that ask for the level at the same moment, in a fresh process whose QOV_SIMD names
// no level: one of them chooses, the warning is given once, and all get the processor's best.
TEST(SimdLevel, TheFirstChoiceIsMadeOnceWhenManyThreadsAskAtOnce)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process: nothing has chosen yet
  setenv("QOV_SIMD", "avx2", 1);
  EXPECT_EXIT(
      {
        qov_logger_callback(count_warning);
        const int count = 8;
        std::atomic<int> waiting{count};
        std::vector<int> got(count, -1);
        std::vector<std::thread> threads;
        for (int k = 0; k < count; k++)
          threads.emplace_back([&, k] {
            waiting--;
            while (waiting.load() > 0) {
            }
            got[k] = qov_simd_level_in_use();
          });
        for (std::thread &t : threads) t.join();
        int same = 0;
        for (int level : got) same += level == qov_simd_supported();
        std::fprintf(stderr, "warnings %d, threads given the best level %d of %d\n", warnings.load(), same, count);
        _exit(warnings.load() == 1 && same == count ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << "see the counts printed by the child above";
  unsetenv("QOV_SIMD");
}

}  // namespace
