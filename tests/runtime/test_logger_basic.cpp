// Messages reach standard output with their prefixes and limits.
#include <gtest/gtest.h>

#include <string>

#include "runtime/qov_logger.h"

// Each test captures standard output around one logger call and compares it exactly.
TEST(Logger, WarningIsPrefixedAndCutAt256)
{
  // The 10-character prefix counts toward the 256, so 246 of these 300 remain.
  std::string text(300, 'x');
  testing::internal::CaptureStdout();
  qov_wrn("%s", text.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "*Warning* " + std::string(246, 'x'));
}

// Empty formatted text suppresses the prefix too.
TEST(Logger, EmptyTextWritesNothing)
{
  testing::internal::CaptureStdout();
  qov_err("%s", "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
