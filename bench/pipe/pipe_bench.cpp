// pipe_bench [rounds] [burst clients] [requests per client]
//   The `status` round trip of `OstrelService debug` (on a temporary root)
//   over a new connection, against a bare Unix-socket echo server in this
//   process that gives a reply of the same size: the same client, one
//   connection per request, measured from connect to the server's end of
//   the stream. Idle (one request at a time, the two alternating), then under
//   a burst of concurrent clients. Prints percentiles and the ratio of the
//   medians, and how many requests of the burst were answered.
// pipe_bench flood <pipe> <clients> <bytes> <seconds>
//   Opens <clients> connections, sends <bytes> on each without a line feed,
//   and holds them for <seconds>: the client of flood_memory.sh.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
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

int Flood(const std::string& path, int clients, size_t bytes, int seconds) {
  const std::string chunk(64 * 1024, 'a');
  std::vector<int> fds;
  for (int i = 0; i < clients; i++) {
    const int fd = Connect(path);
    if (fd >= 0) fds.push_back(fd);
  }
  // Every connection is fed as far as the server reads it; none waits for another.
  std::vector<size_t> sent(fds.size(), 0);
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (auto& fd : fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (Clock::now() < end) {
    bool pending = false;
    for (size_t i = 0; i < fds.size(); i++) {
      if (fds[i] < 0 || sent[i] >= bytes) continue;
      pending = true;
      const ssize_t n = ::send(fds[i], chunk.data(), std::min(chunk.size(), bytes - sent[i]), MSG_NOSIGNAL);
      if (n > 0) sent[i] += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) {
        ::close(fds[i]);
        fds[i] = -1;
      }
    }
    if (!pending) break;
    std::this_thread::sleep_for(1ms);
  }
  size_t total = 0;
  for (size_t s : sent) total += s;
  std::printf("flood: %zu connections, %zu MiB sent\n", fds.size(), total >> 20);
  std::fflush(stdout);
  std::this_thread::sleep_until(end);
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "flood") {
    return Flood(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]));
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
  return burstStatus.failed == 0 ? 0 : 1;
}
