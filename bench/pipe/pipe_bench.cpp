// pipe_bench [rounds] [burst clients] [requests per client]
//   The `status` round trip of `OstrelService debug` (on a temporary root)
//   over a new connection, against a bare Unix-socket echo server in this
//   process that gives a reply of the same size: the same client, one
//   connection per request, measured from connect to the server's end of
//   the stream. Idle (one request at a time, the two alternating), then under
//   a burst of concurrent clients. Prints percentiles and the ratio of the
//   medians, and how many requests of the burst were answered. Run as root,
//   the burst is asked again from the desktop user's side (uid
//   BURST_USER, default 65534), whom the service bounds per user.
// pipe_bench flood <pipe> <clients> <bytes> <seconds> [partial|zeros|arrays]
//   Opens <clients> connections and holds them for <seconds>: the client of
//   flood_memory.sh. partial (the default) sends <bytes> on each without a
//   line feed; zeros and arrays send a complete line of <bytes> with its
//   line feed ("[0,0,...]" or "[[],[],...]"), and each connection that is
//   answered connects again and sends it again.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/pipe_exchange.h"
#include "tests/service/service_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kStatus = "{\"method\":\"status\"}\n";

int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads one line, answers `reply`, closes: the least a server can do.
class EchoServer {
 public:
  EchoServer(const std::string& path, std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, SOMAXCONN) != 0) {
      std::perror("echo server");
      std::exit(1);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

 private:
  void Run() {
    char buf[4096];
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string line;
      while (line.find('\n') == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
      }
      [[maybe_unused]] auto n = ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int fd_;
  std::string reply_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Sample {
  std::vector<double> micros;
  int failed = 0;
};

// One request over a new connection; its time, or a failure when the answer
// is not `size` bytes.
bool RoundTrip(const std::string& path, size_t size, Sample& into) {
  const auto t0 = Clock::now();
  auto reply = ostrel::e2e::Exchange(path, kStatus, 60s);
  const auto t1 = Clock::now();
  if (!reply || reply->size() != size) {
    into.failed++;
    return false;
  }
  into.micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  return true;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Report(const char* what, const Sample& s, size_t asked) {
  std::printf("  %-8s p50 %8.1f us  p90 %8.1f us  p99 %8.1f us  answered %zu of %zu\n", what,
              Percentile(s.micros, 0.50), Percentile(s.micros, 0.90), Percentile(s.micros, 0.99), s.micros.size(),
              asked);
}

Sample Burst(const std::string& path, size_t size, int clients, int each) {
  std::vector<Sample> per(static_cast<size_t>(clients));
  std::barrier go(clients);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; i++) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      for (int k = 0; k < each; k++) RoundTrip(path, size, per[static_cast<size_t>(i)]);
    });
  }
  for (auto& t : threads) t.join();
  Sample all;
  for (auto& s : per) {
    all.micros.insert(all.micros.end(), s.micros.begin(), s.micros.end());
    all.failed += s.failed;
  }
  return all;
}

// What one flooding connection sends.
std::string FloodText(const std::string& kind, size_t bytes) {
  if (kind == "partial") return std::string(bytes, 'a');
  const std::string item = kind == "zeros" ? "0" : "[]";
  std::string line = "[" + item;
  while (line.size() + 1 + item.size() + 2 <= bytes) line += "," + item;
  return line + "]\n";
}

int Flood(const std::string& path, int clients, size_t bytes, int seconds, const std::string& kind) {
  if (kind != "partial" && kind != "zeros" && kind != "arrays") {
    std::fprintf(stderr, "pipe_bench flood: unknown kind %s\n", kind.c_str());
    return 2;
  }
  const bool again = kind != "partial";
  const std::string text = FloodText(kind, bytes);
  struct Conn {
    int fd = -1;
    size_t sent = 0;
  };
  const auto open = [&](Conn& c) {
    c.fd = Connect(path);
    c.sent = 0;
    if (c.fd >= 0) ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
  };
  std::vector<Conn> conns(static_cast<size_t>(clients));
  for (auto& c : conns) open(c);
  size_t opened = 0;
  for (auto& c : conns) opened += c.fd >= 0 ? 1 : 0;
  // Every connection is fed as far as the server reads it; none waits for another.
  size_t total = 0, answered = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    bool pending = false;
    for (auto& c : conns) {
      if (c.fd < 0) continue;
      if (c.sent < text.size()) {
        pending = true;
        const ssize_t n = ::send(c.fd, text.data() + c.sent, std::min<size_t>(64 * 1024, text.size() - c.sent), MSG_NOSIGNAL);
        if (n > 0) {
          c.sent += static_cast<size_t>(n);
          total += static_cast<size_t>(n);
        }
        if (n < 0 && errno != EAGAIN) {
          ::close(c.fd);
          c.fd = -1;
        }
      } else if (again) {
        pending = true;
        char buf[4096];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          ::close(c.fd);
          answered++;
          open(c);
        }
      }
    }
    if (!pending) break;
    std::this_thread::sleep_for(1ms);
  }
  std::printf("flood: %zu connections, %zu MiB sent, %zu lines answered\n", opened, total >> 20, answered);
  std::fflush(stdout);
  std::this_thread::sleep_until(end);
  for (auto& c : conns) {
    if (c.fd >= 0) ::close(c.fd);
  }
  return 0;
}

// The burst from a process of `uid`; its report goes to standard output.
// Whether every request was answered.
bool BurstAs(uid_t uid, const std::string& pipe, size_t size, int clients, int each) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
        ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
      std::perror("pipe_bench: user");
      ::_exit(2);
    }
    const Sample s = Burst(pipe, size, clients, each);
    const std::string what = "as " + std::to_string(uid);
    Report(what.c_str(), s, static_cast<size_t>(clients) * static_cast<size_t>(each));
    std::fflush(stdout);
    ::_exit(s.failed == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 6 || argc == 7) && std::string(argv[1]) == "flood") {
    return Flood(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]),
                 argc == 7 ? argv[6] : "partial");
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 200;
  const int each = argc > 3 ? std::atoi(argv[3]) : 5;

  ostrel::e2e::TempDir root;
  ostrel::e2e::ServiceRun service(root.path());
  const std::string pipe = ostrel::e2e::PipePathUnder(root.path());
  auto first = ostrel::e2e::Exchange(pipe, kStatus, 30s);
  if (!first) {
    std::fprintf(stderr, "pipe_bench: no status answer: %s\n", first.error().c_str());
    return 1;
  }
  const size_t size = first->size();
  const std::string echoPath = root.path() + "/echo";
  EchoServer echo(echoPath, *first);

  Sample warm;
  for (int i = 0; i < 200; i++) {
    RoundTrip(echoPath, size, warm);
    RoundTrip(pipe, size, warm);
  }

  Sample idleEcho, idleStatus;
  for (int i = 0; i < rounds; i++) {
    RoundTrip(echoPath, size, idleEcho);
    RoundTrip(pipe, size, idleStatus);
  }
  std::printf("idle, %d requests each, reply %zu bytes:\n", rounds, size);
  Report("echo", idleEcho, static_cast<size_t>(rounds));
  Report("status", idleStatus, static_cast<size_t>(rounds));
  std::printf("  ratio of the medians (status / echo): %.2f\n",
              Percentile(idleStatus.micros, 0.5) / Percentile(idleEcho.micros, 0.5));

  const Sample burstEcho = Burst(echoPath, size, clients, each);
  const Sample burstStatus = Burst(pipe, size, clients, each);
  const size_t asked = static_cast<size_t>(clients) * static_cast<size_t>(each);
  std::printf("burst of %d concurrent clients, %d requests each:\n", clients, each);
  Report("echo", burstEcho, asked);
  Report("status", burstStatus, asked);
  std::printf("  ratio of the medians (status / echo): %.2f\n",
              Percentile(burstStatus.micros, 0.5) / Percentile(burstEcho.micros, 0.5));
  bool userAnswered = true;
  if (::geteuid() == 0) {
    // The desktop program runs as its user, whom the service bounds per user.
    const char* user = std::getenv("BURST_USER");
    const uid_t uid = static_cast<uid_t>(user ? std::atoi(user) : 65534);
    ::chmod(root.path().c_str(), 0755);
    userAnswered = BurstAs(uid, pipe, size, clients, each);
  }
  return burstStatus.failed == 0 && userAnswered ? 0 : 1;
}
