// pipe_bench [requests] [burst clients] [requests per client] [bursts] [rounds]
//   The `status` round trip of `OstrelService debug` (on a temporary root)
//   against two servers of the same reply, each a process of its own: the
//   floor, a minimal server that does only what the client check needs
//   (accept, the peer's credentials, reading to the line feed, the link to
//   the peer's executable, the answer, close), and a bare Unix-socket echo
//   (no check at all). One connection per request, measured by the same
//   client from connect to the server's end of the stream, the three servers
//   asked in turn. Three cells: idle (one request at a time, 12000 a
//   server), loaded (the same beside 8 busy loops, one process each) and
//   burst (200 concurrent clients of 5 requests each, 25 bursts a server, the
//   service's first one on a fresh service). Idle and loaded requests are
//   taken in rounds (12 by default), which server goes first changing from
//   round to round; a cell's ratio is the median of its rounds' ratios of
//   medians (a burst is a round), so that a stretch of load from elsewhere
//   shifts one round rather than the figure. Run as root, everything is
//   measured again as uid BENCH_USER (default 65534): service, floor, echo
//   and clients on a root of that user's, whom the service bounds per user.
//   Prints one table: per cell the ratio status / floor, goal at most 1.1,
//   and status / echo, goal at most 1.2, with the three servers' medians
//   over all rounds, and the p90 of the service's first burst against the
//   median p90 of its later bursts, goal at most 1.5; the machine's load
//   beside. Exits 1 when a request went unanswered.
// pipe_bench echo <socket> <reply>
//   The echo server: reads one line, writes <reply>, closes, and again.
// pipe_bench floor <socket> <reply> <folder>
//   The floor server: as the echo, but with the client's executable read
//   (SO_PEERCRED, /proc/PID/exe) and compared with <folder>; a client
//   outside it gets a line of refusal instead of <reply>.
// pipe_bench flood <pipe> <clients> <bytes> <seconds> [partial|zeros|arrays]
//   Opens <clients> connections and holds them for <seconds>: the client of
//   flood_memory.sh. partial (the default) sends <bytes> on each without a
//   line feed; zeros and arrays send a complete line of <bytes> with its
//   line feed ("[0,0,...]" or "[[],[],...]"), and each connection that is
//   answered connects again and sends it again.
// pipe_bench storm <pipe> <seconds> [clients]
//   <clients> (8) threads ask one request after another for <seconds>, each
//   on a connection of its own, the requests mixed: `status` and other small
//   reads, `logs`, bad JSON, padded requests and lines of many small values
//   up to 4 MiB. The client of storm_memory.sh.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/pipe_exchange.h"
#include "tests/service/service_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kStatus = "{\"method\":\"status\"}\n";
constexpr double kRatioGoal = 1.2;       // against the echo
constexpr double kFloorRatioGoal = 1.1;  // against the floor
constexpr double kFirstBurstGoal = 1.5;
constexpr int kBusyLoops = 8;

// Reads one line, answers `reply`, closes: the least a server can do.
int Echo(const std::string& path, const std::string& reply) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    std::perror("pipe_bench echo");
    return 1;
  }
  char buf[4096];
  while (true) {
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string line;
    while (line.find('\n') == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    [[maybe_unused]] auto n = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

// What the client check needs and no more, as plain calls: accept, the
// peer's credentials, the line, the link to the peer's executable, the
// answer, close.
int Floor(const char* path, const char* reply, const char* folder) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  ::unlink(path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    std::perror("pipe_bench floor");
    return 1;
  }
  const size_t replyLen = std::strlen(reply);
  const size_t folderLen = std::strlen(folder);
  static const char kRefused[] = "{\"ok\":false,\"code\":\"forbidden_client\"}\n";
  char buf[4096];
  char link[32];
  char image[4096];
  while (true) {
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    bool allowed = ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0;
    size_t got = 0;
    while (got < sizeof buf) {
      const ssize_t n = ::read(c, buf + got, sizeof buf - got);
      if (n <= 0) break;
      const bool feed = std::memchr(buf + got, '\n', static_cast<size_t>(n)) != nullptr;
      got += static_cast<size_t>(n);
      if (feed) break;
    }
    if (allowed) {
      std::snprintf(link, sizeof link, "/proc/%d/exe", peer.pid);
      const ssize_t n = ::readlink(link, image, sizeof image);
      allowed = n > static_cast<ssize_t>(folderLen) && std::memcmp(image, folder, folderLen) == 0 &&
                image[folderLen] == '/';
    }
    if (allowed) {
      [[maybe_unused]] auto n = ::send(c, reply, replyLen, MSG_NOSIGNAL);
    } else {
      [[maybe_unused]] auto n = ::send(c, kRefused, sizeof kRefused - 1, MSG_NOSIGNAL);
    }
    ::close(c);
  }
}

// Processes that only spin, for the loaded cell; gone when dropped.
class BusyLoops {
 public:
  explicit BusyLoops(int n) {
    for (int i = 0; i < n; i++) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spins = 0;
        while (true) spins = spins + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (pid_t p : pids_) ::kill(p, SIGKILL);
    for (pid_t p : pids_) ::waitpid(p, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

struct Sample {
  std::vector<double> micros;
  int failed = 0;
  void Add(const Sample& o) {
    micros.insert(micros.end(), o.micros.begin(), o.micros.end());
    failed += o.failed;
  }
};

// One request over a new connection; its time, or a failure when the answer
// is not `size` bytes.
void RoundTrip(const std::string& path, size_t size, Sample& into) {
  const auto t0 = Clock::now();
  auto reply = ostrel::e2e::Exchange(path, kStatus, 60s);
  const auto t1 = Clock::now();
  if (!reply || reply->size() != size) {
    into.failed++;
    return;
  }
  into.micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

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
  for (auto& s : per) all.Add(s);
  return all;
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  f >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

struct Options {
  int requests = 12000;  // a server, idle and loaded each
  int clients = 200;
  int each = 5;
  int bursts = 25;  // fewer leave the burst cell's median within 0.1 of chance
  int rounds = 12;  // idle and loaded each
};

// One cell: the medians of its rounds' ratios (status / echo, status /
// floor), and the three servers' medians over all its rounds (microseconds).
struct Cell {
  double ratio = 0, floorRatio = 0, status = 0, floor = 0, echo = 0;
};

// The servers, in the order of the samples of a round.
enum Server { kService, kFloor, kEcho, kServers };

// What one pass measured (medians and tails in microseconds).
struct Cells {
  Cell idle, loaded, burst;
  double firstBurstP90 = 0, laterBurstP90 = 0;
  int failed = 0;
  char loadBefore[32] = {}, loadAfter[32] = {};
};

using Round = std::array<Sample, kServers>;

// The cell of rounds measured in turn on the three servers.
Cell Combine(const std::vector<Round>& rounds) {
  Cell c;
  std::vector<double> ratios, floorRatios;
  Round all;
  for (const Round& r : rounds) {
    const double status = Median(r[kService].micros);
    const double floor = Median(r[kFloor].micros);
    const double echo = Median(r[kEcho].micros);
    if (echo > 0) ratios.push_back(status / echo);
    if (floor > 0) floorRatios.push_back(status / floor);
    for (int s = 0; s < kServers; s++) all[s].Add(r[s]);
  }
  c.ratio = Median(ratios);
  c.floorRatio = Median(floorRatios);
  c.status = Median(all[kService].micros);
  c.floor = Median(all[kFloor].micros);
  c.echo = Median(all[kEcho].micros);
  return c;
}

int Failed(const std::vector<Round>& rounds) {
  int failed = 0;
  for (const auto& r : rounds) {
    for (const auto& s : r) failed += s.failed;
  }
  return failed;
}

// The order of the servers in round `r`: each goes first in turn, and the
// other two swap places every third round.
std::array<Server, kServers> Order(int r) {
  std::array<Server, kServers> order{kService, kFloor, kEcho};
  std::rotate(order.begin(), order.begin() + r % kServers, order.end());
  if ((r / kServers) % 2 == 1) std::swap(order[1], order[2]);
  return order;
}

// Idle or loaded: one request at a time, the three servers asked in turn,
// in rounds that change which goes first.
Cell Alternate(const std::array<std::string, kServers>& paths, size_t size, const Options& o, int& failed) {
  Sample warm;
  for (int i = 0; i < std::min(o.requests, 200); i++) {
    for (const auto& path : paths) RoundTrip(path, size, warm);
  }
  const int rounds = std::max(1, o.rounds);
  std::vector<Round> samples(static_cast<size_t>(rounds));
  for (int r = 0; r < rounds; r++) {
    const auto order = Order(r);
    Round& round = samples[static_cast<size_t>(r)];
    for (int i = 0; i < std::max(1, o.requests / rounds); i++) {
      for (const Server s : order) RoundTrip(paths[s], size, round[s]);
    }
  }
  failed += Failed(samples) + warm.failed;
  return Combine(samples);
}

// Every cell as the present user, on a fresh service and echo server.
Cells MeasureAll(const Options& o) {
  Cells c;
  std::snprintf(c.loadBefore, sizeof c.loadBefore, "%s", LoadAverage().c_str());
  ostrel::e2e::TempDir root;
  ostrel::e2e::ServiceRun service(root.path());
  const std::string pipe = ostrel::e2e::PipePathUnder(root.path());
  auto first = ostrel::e2e::Exchange(pipe, kStatus, 30s);
  if (!first) throw std::runtime_error("no status answer: " + first.error());
  const size_t size = first->size();

  const std::string echoPath = root.path() + "/echo";
  const std::string floorPath = root.path() + "/floor";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The floor admits the programs of this build, as the service does.
  const std::string installed = std::filesystem::path(ostrel::e2e::ServiceExe()).parent_path().string();
  ostrel::e2e::Child echo(self, {"echo", echoPath, *first}, ostrel::e2e::ChildEnvironment("", {}),
                          root.path() + "/echo.out", root.path() + "/echo.err");
  ostrel::e2e::Child floor(self, {"floor", floorPath, *first, installed}, ostrel::e2e::ChildEnvironment("", {}),
                           root.path() + "/floor.out", root.path() + "/floor.err");
  for (const auto& path : {echoPath, floorPath}) {
    if (!ostrel::e2e::WaitFor([&] { return ostrel::e2e::Exchange(path, kStatus, 2s) == *first; }, 10s)) {
      throw std::runtime_error(path + ": the server does not answer as the service does");
    }
  }
  const std::array<std::string, kServers> paths{pipe, floorPath, echoPath};

  // Bursts first, so that the service's first one meets it fresh.
  std::vector<Round> bursts(static_cast<size_t>(o.bursts));
  std::vector<double> laterP90;
  for (int b = 0; b < o.bursts; b++) {
    // The service first in the first, then each first in turn.
    Round& round = bursts[static_cast<size_t>(b)];
    for (const Server s : Order(b)) round[s] = Burst(paths[s], size, o.clients, o.each);
    const double p90 = Percentile(round[kService].micros, 0.9);
    if (b == 0) {
      c.firstBurstP90 = p90;
    } else {
      laterP90.push_back(p90);
    }
  }
  c.burst = Combine(bursts);
  c.laterBurstP90 = Median(laterP90);
  c.failed += Failed(bursts);

  c.idle = Alternate(paths, size, o, c.failed);
  {
    BusyLoops busy(kBusyLoops);
    c.loaded = Alternate(paths, size, o, c.failed);
  }
  std::snprintf(c.loadAfter, sizeof c.loadAfter, "%s", LoadAverage().c_str());
  return c;
}

// MeasureAll in a child process of `uid` (its root and service that user's).
std::optional<Cells> MeasureAllAs(uid_t uid, const Options& o) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
        ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
      std::perror("pipe_bench: user");
      ::_exit(2);
    }
    // Changing the user made this process undumpable, which hides its
    // executable from the service's client check; a program started as that
    // user is dumpable.
    ::prctl(PR_SET_DUMPABLE, 1);
    try {
      const Cells c = MeasureAll(o);
      [[maybe_unused]] auto n = ::write(fds[1], &c, sizeof c);
      ::_exit(0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pipe_bench as %u: %s\n", uid, e.what());
      ::_exit(1);
    }
  }
  ::close(fds[1]);
  Cells c;
  const ssize_t n = pid > 0 ? ::read(fds[0], &c, sizeof c) : -1;
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  if (n != static_cast<ssize_t>(sizeof c)) return std::nullopt;
  return c;
}

void PrintTable(const std::vector<std::pair<std::string, Cells>>& rows, const Options& o) {
  const auto cell = [](const Cell& c) {
    char text[96];
    std::snprintf(text, sizeof text, "%4.2f %-4s %4.2f %-4s (%.0f/%.0f/%.0f us)", c.floorRatio,
                  c.floorRatio <= kFloorRatioGoal ? "ok" : "OVER", c.ratio, c.ratio <= kRatioGoal ? "ok" : "OVER",
                  c.status, c.floor, c.echo);
    return std::string(text);
  };
  std::printf("per cell (medians of rounds): status p50 / floor p50, goal <= %.1f; status p50 / echo p50, goal <= %.1f;\n"
              "(service / floor / echo p50 in us)\n",
              kFloorRatioGoal, kRatioGoal);
  std::printf("  %-13s %-40s %-40s %-40s\n", "", "idle", (std::to_string(kBusyLoops) + " busy loops beside").c_str(),
              (std::to_string(o.clients) + "-client burst").c_str());
  for (const auto& [who, c] : rows) {
    std::printf("  %-13s %-40s %-40s %-40s\n", who.c_str(), cell(c.idle).c_str(), cell(c.loaded).c_str(),
                cell(c.burst).c_str());
  }
  std::printf("service's first burst p90 / later bursts' p90, goal <= %.1f:\n", kFirstBurstGoal);
  for (const auto& [who, c] : rows) {
    const double r = c.laterBurstP90 > 0 ? c.firstBurstP90 / c.laterBurstP90 : 0;
    std::printf("  %-13s %5.2f %-4s (%.1f / %.1f ms)\n", who.c_str(), r, r <= kFirstBurstGoal ? "ok" : "OVER",
                c.firstBurstP90 / 1000, c.laterBurstP90 / 1000);
  }
  std::printf("load average (1, 5, 15 min) on %u cores, before / after:\n", std::thread::hardware_concurrency());
  for (const auto& [who, c] : rows) std::printf("  %-13s %s / %s\n", who.c_str(), c.loadBefore, c.loadAfter);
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
    c.fd = ostrel::e2e::ConnectTo(path);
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

// The requests of a storm, taken in turn.
std::vector<std::string> StormRequests() {
  std::vector<std::string> r = {kStatus, kStatus, kStatus, "{\"method\":\"getSettings\"}\n",
                                "{\"method\":\"isRunning\"}\n", "{\"method\":\"logs\",\"params\":{\"lines\":20000}}\n",
                                "not json\n", "{\"method\":\"networkState\"}\n"};
  std::string padded = "{\"method\":\"status\"}";
  padded.resize(32 * 1024, ' ');
  r.push_back(padded + "\n");
  r.push_back(FloodText("zeros", 256 * 1024));
  r.push_back(FloodText("arrays", 1024 * 1024));
  r.push_back(FloodText("zeros", 4 * 1024 * 1024));
  r.push_back(FloodText("arrays", 4 * 1024 * 1024));
  std::string params = "{\"method\":\"setFallback\",\"params\":{\"pad\":\"" + std::string(100 * 1024, 'x') + "\"}}\n";
  r.push_back(params);
  return r;
}

int Storm(const std::string& path, int seconds, int clients) {
  const std::vector<std::string> requests = StormRequests();
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::atomic<long> asked{0}, answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; t++) {
    threads.emplace_back([&, t] {
      for (size_t i = static_cast<size_t>(t); Clock::now() < end; i++) {
        asked++;
        if (ostrel::e2e::Exchange(path, requests[i % requests.size()], 30s)) answered++;
      }
    });
  }
  for (auto& t : threads) t.join();
  std::printf("storm: %ld asked, %ld answered\n", asked.load(), answered.load());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "storm") {
    return Storm(argv[2], std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 8);
  }
  if ((argc == 6 || argc == 7) && std::string(argv[1]) == "flood") {
    return Flood(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]),
                 argc == 7 ? argv[6] : "partial");
  }
  if (argc == 4 && std::string(argv[1]) == "echo") return Echo(argv[2], argv[3]);
  if (argc == 5 && std::string(argv[1]) == "floor") return Floor(argv[2], argv[3], argv[4]);
  Options o;
  if (argc > 1) o.requests = std::atoi(argv[1]);
  if (argc > 2) o.clients = std::atoi(argv[2]);
  if (argc > 3) o.each = std::atoi(argv[3]);
  if (argc > 4) o.bursts = std::max(2, std::atoi(argv[4]));
  if (argc > 5) o.rounds = std::max(1, std::atoi(argv[5]));
  std::printf("%d requests a server idle and loaded in %d rounds, %d bursts of %d clients x %d requests a server\n",
              o.requests, o.rounds, o.bursts, o.clients, o.each);
  std::fflush(stdout);

  std::vector<std::pair<std::string, Cells>> rows;
  try {
    rows.emplace_back("as " + std::string(::geteuid() == 0 ? "root" : "uid " + std::to_string(::geteuid())),
                      MeasureAll(o));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pipe_bench: %s\n", e.what());
    return 1;
  }
  if (::geteuid() == 0) {
    const char* user = std::getenv("BENCH_USER");
    const uid_t uid = static_cast<uid_t>(user ? std::atoi(user) : 65534);
    auto c = MeasureAllAs(uid, o);
    if (!c) {
      std::fprintf(stderr, "pipe_bench: the pass as uid %u failed\n", uid);
      return 1;
    }
    rows.emplace_back("as uid " + std::to_string(uid), *c);
  }
  PrintTable(rows, o);
  int failed = 0;
  for (const auto& [who, c] : rows) failed += c.failed;
  if (failed > 0) std::printf("%d requests unanswered\n", failed);
  return failed == 0 ? 0 : 1;
}
