// Records the library's error reports instead of showing boxes.
#pragma once

#include <string>
#include <vector>

#include "dibra/dibra_error.h"

struct RecordedError {
  int code;
  std::string context;
  std::string text;
};

class ErrorRecorder {
 public:
  ErrorRecorder() {
    Reports().clear();
    previous_ = DibraSetErrorSink(&Record);
  }
  ~ErrorRecorder() { DibraSetErrorSink(previous_); }
  const std::vector<RecordedError>& reports() const { return Reports(); }

 private:
  static std::vector<RecordedError>& Reports() {
    static std::vector<RecordedError> reports;
    return reports;
  }
  static void Record(int32_t code, const char* context, const char* text) {
    Reports().push_back({code, context, text});
  }
  DibraErrorSink previous_;
};
