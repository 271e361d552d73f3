#include "platform/pipe/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace ostrel::platform::pipe {
namespace {

const Err& kClosed = *new Err(Err::Sentinel("use of closed pipe listener"));  // never destroyed: tasks may read it during exit

Result<sockaddr_un> Address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return Fail(Errf("pipe path too long: {}", path));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// The socket's folder must be ours (or root's) and closed to other writers,
// so nobody else can put a socket of their own under the pipe's name.
Status SecureDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Fail(Errf("create {}: {}", dir, ec.message()));
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return Fail(ErrnoErr("stat " + dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(Errf("{}: not a directory", dir));
  if (st.st_uid != 0 && st.st_uid != geteuid()) return Fail(Errf("{}: untrusted owner", dir));
  if ((st.st_mode & 07777) != 0755) {
    if (chmod(dir.c_str(), 0755) != 0) return Fail(ErrnoErr("chmod " + dir, errno));
  }
  return {};
}

}  // namespace

const Err& ErrClosed() { return kClosed; }

std::string PipePath(const std::string& root) { return root + "/run/ostrel/pipe"; }

Conn::~Conn() { ::close(fd_); }

Result<PeerCredentials> Conn::Peer() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return Fail(ErrnoErr("SO_PEERCRED", errno));
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

Listener::~Listener() {
  Close();
  ::close(fd_);
  ::close(wake_read_);
  ::close(wake_write_);
  // The name is removed while the lock is still ours, so it can never be a
  // newer server's socket.
  ::unlink(path_.c_str());
  ::close(lock_fd_);
}

std::string LockPath(const std::string& path) { return path + ".lock"; }

Result<std::unique_ptr<Listener>> Listener::Listen(const std::string& path) {
  auto addr = Address(path);
  if (!addr) return Fail(addr.error());
  if (auto s = SecureDir(std::filesystem::path(path).parent_path()); !s) return Fail(s.error());

  // Two servers starting together could each find no live socket and the
  // later one unlink the earlier one's; the lock makes taking the name one step.
  const int lock = ::open(LockPath(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return Fail(ErrnoErr("listen " + path + ": lock", errno));
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(lock);
    if (e == EWOULDBLOCK) return Fail(Errf("listen {}: another server is listening", path));
    return Fail(ErrnoErr("listen " + path + ": lock", e));
  }
  auto fail = [&](Err err) {
    ::close(lock);
    return Fail(std::move(err));
  };

  // A socket that still answers belongs to a running server; a dead one is left over.
  if (auto probe = Dial(path)) return fail(Errf("listen {}: another server is listening", path));
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail(Errf("listen {}: path exists and is not a socket", path));
    ::unlink(path.c_str());
  }

  // Non-blocking, so a connection that is gone by the time it is accepted
  // never blocks a caller that polled first.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(ErrnoErr("socket", errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(ErrnoErr("listen " + path, e));
  }
  // Local users may talk to the service, as interactive users may open the pipe.
  ::chmod(path.c_str(), 0666);
  if (::listen(fd, SOMAXCONN) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return fail(ErrnoErr("listen " + path, e));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return fail(ErrnoErr("pipe", e));
  }
  return std::unique_ptr<Listener>(new Listener(fd, wake[0], wake[1], lock, path));
}

Result<std::unique_ptr<Conn>> Listener::Accept() {
  while (true) {
    if (closed_.load()) return Fail(kClosed);
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoErr("accept", errno));
    }
    if (p[1].revents || closed_.load()) return Fail(kClosed);
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return std::make_unique<Conn>(c);
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
    return Fail(ErrnoErr("accept", errno));
  }
}

Result<std::unique_ptr<Conn>> Listener::TryAccept() { return AcceptAs(false); }

Result<std::unique_ptr<Conn>> Listener::WaitAccept(std::optional<std::chrono::milliseconds> limit) {
  if (limit && limit->count() <= 0) return AcceptAs(false);
  // The receive time limit bounds a blocking accept as well; set only when
  // it changes, so a wait costs no more calls than the accept.
  const std::chrono::milliseconds want = limit.value_or(std::chrono::milliseconds(0));
  if (want != limit_) {
    const timeval tv{static_cast<time_t>(want.count() / 1000), static_cast<suseconds_t>(want.count() % 1000 * 1000)};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return Fail(ErrnoErr("accept: SO_RCVTIMEO", errno));
    limit_ = want;
  }
  return AcceptAs(true);
}

Result<std::unique_ptr<Conn>> Listener::AcceptAs(bool blocking) {
  if (blocking_ != blocking) {
    // The listener's only status flag that changes is O_NONBLOCK.
    if (::fcntl(fd_, F_SETFL, blocking ? 0 : O_NONBLOCK) != 0) return Fail(ErrnoErr("accept: fcntl", errno));
    blocking_ = blocking;
  }
  while (true) {
    if (closed_.load()) return Fail(kClosed);
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c >= 0) return std::make_unique<Conn>(c);
    const int e = errno;
    // Close() shuts the socket down, which also ends a wait in accept.
    if (closed_.load()) return Fail(kClosed);
    if (e == EINTR || e == ECONNABORTED) continue;
    // Nothing waiting, or the time limit of a blocking wait passed.
    if (e == EAGAIN || e == EWOULDBLOCK) return std::unique_ptr<Conn>();
    return Fail(ErrnoErr("accept", e));
  }
}

void Listener::Close() {
  if (closed_.exchange(true)) return;
  const char b = 1;
  [[maybe_unused]] auto n = ::write(wake_write_, &b, 1);
  ::shutdown(fd_, SHUT_RDWR);
}

Result<std::unique_ptr<Conn>> Dial(const std::string& path) {
  auto addr = Address(path);
  if (!addr) return Fail(addr.error());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(ErrnoErr("socket", errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    const int e = errno;
    ::close(fd);
    return Fail(ErrnoErr("dial " + path, e));
  }
  return std::make_unique<Conn>(fd);
}

Result<std::string> ProcessImage(pid_t pid) {
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n < 0) return Fail(ErrnoErr("readlink " + link, errno));
  // A full buffer may hold a cut name, which must not pass for a real one.
  if (static_cast<size_t>(n) == sizeof buf) return Fail(ErrnoErr("readlink " + link, ENAMETOOLONG));
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace ostrel::platform::pipe
