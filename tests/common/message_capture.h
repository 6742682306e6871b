// Test helper: the text of the messages a call sends, collected through the logger callback,
// for the life of a MessageCapture object or for every test of a CapturingTest fixture.
#ifndef QOV_TESTS_COMMON_MESSAGE_CAPTURE_H
#define QOV_TESTS_COMMON_MESSAGE_CAPTURE_H

#include <gtest/gtest.h>

#include <string>

#include "runtime/qov_logger.h"

// What the messages have said since the capture started.
inline std::string captured;

inline void capture_message(const char *text) { captured += text; }

// Empties `captured` and sends the messages there, instead of to the terminal, until stop_capture.
inline void start_capture()
{
  captured.clear();
  qov_logger_callback(capture_message);
}

inline void stop_capture() { qov_logger_callback(nullptr); }

class MessageCapture {
 public:
  MessageCapture() { start_capture(); }
  ~MessageCapture() { stop_capture(); }
  MessageCapture(const MessageCapture &) = delete;
  MessageCapture &operator=(const MessageCapture &) = delete;
  const std::string &str() const { return captured; }
};

// A fixture whose tests run with the messages captured.
struct CapturingTest : ::testing::Test {
  void SetUp() override { start_capture(); }
  void TearDown() override { stop_capture(); }
};

#endif
