// The service's local pipe: a Unix stream socket in a directory that only the
// service's own user can write, so no other user can take its name. The
// client is the process that connected, as the kernel noted it at connect
// (SO_PEERCRED), not anything the client says. Credentials attached to the
// bytes (SCM_CREDENTIALS) are never asked for: their sender may name any
// process of a pid namespace it administers, and any local user can make one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/err.h"
#include "common/stream.h"

namespace ostrel::platform::pipe {

// The socket path under a root ("" in production): <root>/run/ostrel/pipe.
std::string PipePath(const std::string& root);

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

class Conn {
 public:
  explicit Conn(int fd) : fd_(fd), reader_(fd), writer_(fd) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  int Fd() const { return fd_; }
  FdReader& Reader() { return reader_; }
  FdWriter& Writer() { return writer_; }
  void SetReadDeadline(std::optional<SteadyTime> d) { reader_.SetDeadline(d); }
  void SetWriteDeadline(std::optional<SteadyTime> d) { writer_.SetDeadline(d); }

  // The process that connected, as the kernel noted it at connect, whoever
  // writes on the connection since.
  Result<PeerCredentials> Peer() const;

 private:
  int fd_;
  FdReader reader_;
  FdWriter writer_;
};

class Listener {
 public:
  ~Listener();
  // Creates the socket's directory (mode 0755, refusing one owned by another
  // user or writable by others) and listens; a live socket at the path, or
  // another server holding the pipe's lock file, is an error.
  static Result<std::unique_ptr<Listener>> Listen(const std::string& path);

  // Blocks for the next connection; after Close() fails with ErrClosed().
  Result<std::unique_ptr<Conn>> Accept();
  // For a caller that polls the listener itself: the descriptor to poll for
  // POLLIN, and the next waiting connection (non-blocking) or null when none
  // waits. After Close() fails with ErrClosed().
  int PollFd() const { return fd_; }
  Result<std::unique_ptr<Conn>> TryAccept();
  // For a caller with nothing else to wait for: blocks in accept itself
  // until a connection comes, so the client is taken without a poll first;
  // null when `limit` (if any) passes first. Close() ends the wait with
  // ErrClosed(). One thread accepts: this and TryAccept switch the socket
  // between blocking and not, and its time limit, as they need.
  Result<std::unique_ptr<Conn>> WaitAccept(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  void Close();
  bool Closed() const { return closed_.load(); }

 private:
  Listener(int fd, int wake_read, int wake_write, int lock_fd, std::string path)
      : fd_(fd), wake_read_(wake_read), wake_write_(wake_write), lock_fd_(lock_fd), path_(std::move(path)) {}
  // The next connection, the socket first put in blocking mode or out of it.
  Result<std::unique_ptr<Conn>> AcceptAs(bool blocking);

  int fd_;
  bool blocking_ = false;  // of the accepting thread
  std::chrono::milliseconds limit_{0};  // of a blocking accept; 0: none
  int wake_read_, wake_write_;
  int lock_fd_;  // held while listening: only one server owns the pipe's name
  std::string path_;
  std::atomic<bool> closed_{false};
};

const Err& ErrClosed();

// Connects to a listening pipe (for tests and tools).
Result<std::unique_ptr<Conn>> Dial(const std::string& path);

// The lock file a listener holds for the socket at `path`.
std::string LockPath(const std::string& path);

// The executable of a process (/proc/PID/exe).
Result<std::string> ProcessImage(pid_t pid);

}  // namespace ostrel::platform::pipe
