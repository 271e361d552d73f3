// Pipe clients of the service run as a user other than root, as the desktop
// program runs: the tests run as root, which the service's per-user bounds
// leave out.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

namespace ostrel::e2e {

// Users other than root that exist on every Debian machine.
inline constexpr uid_t kDesktopUser = 65534;  // nobody
inline constexpr uid_t kOtherUser = 65533;

// A process of this test program running as `uid` (no supplementary
// groups): `body` gets the read end of a pipe from the parent and the write
// end of one to it.
class AsUser {
 public:
  AsUser(uid_t uid, const std::function<void(int in, int out)>& body) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
          ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
        ::_exit(2);
      }
      body(down[0], up[1]);
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~AsUser() {
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;

  // One line the child wrote, or "" when it ended first.
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Say(char c) { [[maybe_unused]] auto n = ::write(to_, &c, 1); }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

inline void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
}

}  // namespace ostrel::e2e
