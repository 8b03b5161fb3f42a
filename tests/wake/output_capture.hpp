#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

// While it lives, what the process writes to one descriptor (standard output or standard
// error) goes to a temporary file instead, to be read with text().
class OutputCapture {
 public:
  explicit OutputCapture(int fd) : fd_(fd), file_(std::tmpfile()) {
    std::fflush(nullptr);
    saved_ = ::dup(fd_);
    if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), fd_) < 0) {
      throw std::runtime_error("cannot capture descriptor " + std::to_string(fd_));
    }
  }
  ~OutputCapture() {
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    std::fclose(file_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far.
  std::string text() const {
    std::string all;
    char buffer[4096];
    for (off_t offset = 0;;) {
      const ssize_t got = ::pread(::fileno(file_), buffer, sizeof buffer, offset);
      if (got <= 0) {
        return all;
      }
      all.append(buffer, static_cast<std::size_t>(got));
      offset += got;
    }
  }

 private:
  int fd_;
  std::FILE* file_;
  int saved_ = -1;
};
