// Byte streams for the service: a reader and writer over file descriptors
// with optional poll deadlines, in-memory ones for tests, and a buffered
// reader whose read-ahead survives between lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/err.h"

namespace ostrel {

// The end of a stream: a Read that returns 0 bytes, or this error from helpers.
const Err& ErrEndOfStream();
// A read or write that passed its deadline.
const Err& ErrTimeout();

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads at most `n` bytes; 0 means the stream ended.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or fails.
  virtual Status Write(std::string_view data) = 0;
};

class BufferedReader final : public Reader {
 public:
  static constexpr size_t kDefaultSize = 64 * 1024;
  explicit BufferedReader(Reader& source, size_t size = kDefaultSize);

  Result<size_t> Read(char* buf, size_t n) override;

  enum class SliceEnd { Delimiter, BufferFull, EndOfStream };
  struct Slice {
    std::string_view data;  // valid until the next call
    SliceEnd end;
  };
  // Bytes up to and including the next `delim`, or a full buffer without it,
  // or what was left when the stream ended.
  Result<Slice> ReadSlice(char delim);

 private:
  Status Fill();

  Reader& source_;
  std::vector<char> buf_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
};

// A descriptor read with poll; the deadline, when set, bounds each call.
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  void SetDeadline(std::optional<SteadyTime> deadline) { deadline_ = deadline; }
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  int fd_;
  std::optional<SteadyTime> deadline_;
};

class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void SetDeadline(std::optional<SteadyTime> deadline) { deadline_ = deadline; }
  Status Write(std::string_view data) override;

 private:
  int fd_;
  std::optional<SteadyTime> deadline_;
};

class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

class StringWriter final : public Writer {
 public:
  Status Write(std::string_view data) override {
    out_.append(data);
    return {};
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

}  // namespace ostrel
