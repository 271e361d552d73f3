// Owned file descriptors and pipes. Every descriptor made here is close-on-exec,
// so a child started by this package inherits only the ends it is handed.
#pragma once

#include <utility>

#include "common/err.h"

namespace ostrel::platform::process {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void Close();
  // A second descriptor for the same open file, close-on-exec.
  Result<Fd> Dup() const;

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// An anonymous pipe, both ends close-on-exec.
Result<Pipe> MakePipe();

// A broken pipe must fail the write, not end the process.
void IgnoreBrokenPipe();

// Keeps the process's real standard output (the returned descriptor) and
// points descriptor 1 at standard error, so that nothing else printed on
// standard output can reach the real one.
Result<Fd> DivertStdout();

}  // namespace ostrel::platform::process
