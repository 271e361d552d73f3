/*
 * Implements the streams. Descriptor reads and writes poll before each attempt when a deadline is
 * set. The buffered reader moves unread bytes to the front before each refill and scans only new
 * bytes for a delimiter. An in-memory reader serves tests.
 */
#include "common/stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ostrel {
namespace {

const Err& kEndOfStream = *new Err(Err::Sentinel("EOF"));  // never destroyed: tasks may read it during exit
const Err& kTimeout = *new Err(Err::Sentinel("i/o timeout"));

// Waits until `fd` is ready for `events` or the deadline passes.
Status WaitReady(int fd, short events, const std::optional<SteadyTime>& deadline) {
  // Without a deadline the I/O is tried at once, and the caller handles EAGAIN.
  if (!deadline) return {};
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    // The time left is truncated to milliseconds, so under 1 ms left counts as timed out.
    if (left.count() <= 0) return Fail(kTimeout);
    pollfd p{fd, events, 0};
    // One ms is added so poll does not wake just short of the deadline, and each wait is capped at
    // 60 s. For example, 2.5 s left polls 2501 ms; a timeout loops back and reports kTimeout.
    const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 60'000)));
    if (n > 0) return {};
    // A poll timeout or EINTR loops back to recheck the deadline.
    if (n < 0 && errno != EINTR) return Fail(ErrnoErr("poll", errno));
  }
}

}  // namespace

const Err& ErrEndOfStream() { return kEndOfStream; }
const Err& ErrTimeout() { return kTimeout; }

BufferedReader::BufferedReader(Reader& source, size_t size) : source_(source), buf_(size) {}

Status BufferedReader::Fill() {
  // Moving unread bytes to the front lets the read fill the whole free tail.
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  auto n = source_.Read(buf_.data() + end_, buf_.size() - end_);
  if (!n) return Fail(n.error());
  // A zero-byte read marks the source ended, and Read stops calling Fill after that.
  if (*n == 0) eof_ = true;
  end_ += *n;
  return {};
}

Result<size_t> BufferedReader::Read(char* buf, size_t n) {
  if (begin_ == end_) {
    if (eof_) return 0;
    // With the buffer empty, a request at least the buffer's size skips the copy and reads
    // straight from the source.
    if (n >= buf_.size()) return source_.Read(buf, n);
    if (auto s = Fill(); !s) return Fail(s.error());
    // Fill may bring no bytes at the end of the stream.
    if (begin_ == end_) return 0;
  }
  const size_t take = std::min(n, end_ - begin_);
  std::memcpy(buf, buf_.data() + begin_, take);
  begin_ += take;
  return take;
}

Result<BufferedReader::Slice> BufferedReader::ReadSlice(char delim) {
  size_t scanned = 0;
  while (true) {
    const char* start = buf_.data() + begin_;
    const size_t avail = end_ - begin_;
    // Only bytes not searched in earlier rounds are scanned. Fill moved them to the front without
    // changing their count.
    if (const void* hit = std::memchr(start + scanned, delim, avail - scanned)) {
      const size_t len = static_cast<const char*>(hit) - start + 1;
      begin_ += len;
      return Slice{{start, len}, SliceEnd::Delimiter};
    }
    scanned = avail;
    // A full buffer without the delimiter is handed out whole and emptied, so a long line comes
    // back in parts.
    if (avail == buf_.size()) {
      begin_ = end_;
      return Slice{{start, avail}, SliceEnd::BufferFull};
    }
    if (eof_) {
      begin_ = end_;
      return Slice{{start, avail}, SliceEnd::EndOfStream};
    }
    if (auto s = Fill(); !s) return Fail(s.error());
  }
}

Result<size_t> FdReader::Read(char* buf, size_t n) {
  while (true) {
    if (auto s = WaitReady(fd_, POLLIN, deadline_); !s) return Fail(s.error());
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    // Without a deadline, EAGAIN waits in an unbounded poll instead of spinning.
    if (errno == EAGAIN && !deadline_) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (errno == EINTR || errno == EAGAIN) continue;
    return Fail(ErrnoErr("read", errno));
  }
}

Status FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    if (auto s = WaitReady(fd_, POLLOUT, deadline_); !s) return s;
    // A socket whose peer left fails with EPIPE instead of raising SIGPIPE.
    ssize_t put = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    // Descriptors that are not sockets, such as pipes or files, fall back to write.
    if (put < 0 && errno == ENOTSOCK) put = ::write(fd_, data.data(), data.size());
    if (put < 0) {
      if (errno == EAGAIN && !deadline_) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(ErrnoErr("write", errno));
    }
    // A partial send leaves the rest for the next round.
    data.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

Result<size_t> StringReader::Read(char* buf, size_t n) {
  // At the end `take` is 0, which reports the end of the stream.
  const size_t take = std::min(n, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, take);
  pos_ += take;
  return take;
}

}  // namespace ostrel
