// tests/hostlink/capture.h: collects what the code under test writes to
// std::cout or std::cerr while the capture lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class Capture {
 public:
  explicit Capture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buf_.rdbuf())) {}
  ~Capture() { stream_.rdbuf(old_); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // The text so far; taking it starts the next collection empty.
  std::string take() {
    std::string s = buf_.str();
    buf_.str("");
    return s;
  }

 private:
  std::ostream& stream_;
  std::ostringstream buf_;
  std::streambuf* old_;
};
