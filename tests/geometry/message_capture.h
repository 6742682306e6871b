// Collects the text of messages sent while an object of this type lives.
#ifndef QOV_TEST_MESSAGE_CAPTURE_H
#define QOV_TEST_MESSAGE_CAPTURE_H

#include <string>

#include "runtime/qov_logger.h"

class MessageCapture {
  public:
    MessageCapture() {
        text().clear();
        qov_logger_callback(collect);
    }
    ~MessageCapture() { qov_logger_callback(nullptr); }
    const std::string &str() const { return text(); }

  private:
    static std::string &text() {
        static std::string t;
        return t;
    }
    static void collect(const char *s) { text() += s; }
};

#endif
