#include "service/host/pipe_server.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "common/testing/temp_dir.h"

namespace ostrel::host {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FakeDispatcher : public protocol::Dispatcher {
 public:
  void Touch() override { touches++; }
  protocol::Response Dispatch(const Context& ctx, std::string_view method,
                              const std::optional<json::Value>&) override {
    if (method == "slow") {
      dispatching = true;
      release.get_future().wait();
    }
    if (method == "prepare") {  // served on the loop: holds it
      loop_held = true;
      loop_gate.wait();
    }
    if (method == "start" || method == "logs") {
      starts++;
      start_gate.wait();
    }
    last_deadline = ctx.Deadline();
    return protocol::Success(json::Value(std::string(method)));
  }
  std::atomic<int> touches{0};
  std::atomic<bool> dispatching{false};
  std::optional<SteadyTime> last_deadline;
  std::promise<void> release;
  std::atomic<int> starts{0};
  std::promise<void> open_starts;
  std::shared_future<void> start_gate = open_starts.get_future().share();
  std::atomic<bool> loop_held{false};
  std::promise<void> open_loop;
  std::shared_future<void> loop_gate = open_loop.get_future().share();
};

// `count` requests, each on a connection of its own, all sent before any
// answer is read, so that they queue together; the answers in order.
std::vector<std::string> CallsAtOnce(const std::string& path, const std::string& request, int count,
                                     const std::function<void()>& sent = [] {}) {
  std::vector<std::unique_ptr<platform::pipe::Conn>> conns;
  for (int i = 0; i < count; i++) {
    auto c = platform::pipe::Dial(path);
    if (c && (*c)->Writer().Write(request)) conns.push_back(std::move(*c));
  }
  sent();
  std::vector<std::string> answers;
  for (auto& c : conns) {
    std::string out;
    char buf[4096];
    c->SetReadDeadline(std::chrono::steady_clock::now() + 20s);
    while (true) {
      auto n = c->Reader().Read(buf, sizeof buf);
      if (!n || *n == 0) break;
      out.append(buf, *n);
    }
    answers.push_back(out);
  }
  return answers;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class PipeServer : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::move(*logging::Logger::Open(root_ + "/service.log"));
    opt_.path = platform::pipe::PipePath(root_);
    opt_.exeDir = fs::path(fs::read_symlink("/proc/self/exe")).parent_path().string();
    opt_.registryPath = root_ + "/registry.json";
  }
  void TearDown() override {
    if (server_) server_->close();
    if (loop_.joinable()) loop_.join();
  }
  void Start() {
    server_ = std::move(*host::PipeServer::newPipeServer(eng_, nullptr, log_.get(), opt_));
    loop_ = std::thread([this] { server_->serve(Context::Background()); });
  }
  // Sends `request` and returns everything the server wrote before closing.
  std::string Call(const std::string& request) {
    auto c = platform::pipe::Dial(opt_.path);
    EXPECT_TRUE(c);
    if (!request.empty()) {
      EXPECT_TRUE((*c)->Writer().Write(request));
    }
    std::string out;
    char buf[4096];
    (*c)->SetReadDeadline(std::chrono::steady_clock::now() + 20s);
    while (true) {
      auto n = (*c)->Reader().Read(buf, sizeof buf);
      if (!n || *n == 0) break;
      out.append(buf, *n);
    }
    return out;
  }
  std::string Log() {
    std::ifstream f(root_ + "/service.log");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  ostrel::testing::TempDir tmp_{"ostrel-ps"};
  std::string root_ = tmp_.path();
  std::unique_ptr<logging::Logger> log_;
  PipeServerOptions opt_;
  FakeDispatcher eng_;
  std::unique_ptr<host::PipeServer> server_;
  std::thread loop_;
};

TEST_F(PipeServer, ServesOneRequestUnderItsLimit) {
  Start();
  eng_.open_starts.set_value();
  EXPECT_EQ(Call("{\"method\":\"start\"}\n"), "{\"ok\":true,\"result\":\"start\"}\n");
  ASSERT_TRUE(eng_.last_deadline);
  EXPECT_GT(*eng_.last_deadline - std::chrono::steady_clock::now(), 40s);
  // No line feed but a closed writing side reads as a full line.
  auto c = platform::pipe::Dial(opt_.path);
  ASSERT_TRUE((*c)->Writer().Write("{\"method\":\"status\"}"));
  shutdown((*c)->Fd(), SHUT_WR);
  char buf[256];
  auto n = (*c)->Reader().Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, *n), "{\"ok\":true,\"result\":\"status\"}\n");
  EXPECT_EQ(Call("not json\n"), "{\"ok\":false,\"code\":\"bad_request\",\"message\":\"invalid JSON request\"}\n");
}

TEST_F(PipeServer, ForeignClientsAndTheRegistrySwitch) {
  opt_.exeDir = "/nonexistent/ostrel";
  Start();
  EXPECT_EQ(Call("{\"method\":\"status\"}\n"),
            "{\"ok\":false,\"code\":\"forbidden_client\",\"message\":\"client is not part of Ostrel\"}\n");
  EXPECT_NE(Log().find("pipe: rejected client (image " +
                       fs::read_symlink("/proc/self/exe").filename().string() + " outside install dir)"),
            std::string::npos);
  EXPECT_EQ(eng_.touches.load(), 0);

  // Over-long requests are answered before the check, even for a stranger.
  EXPECT_EQ(Call(std::string(protocol::kMaxMessage + 1, 'a') + "\n"),
            "{\"ok\":false,\"code\":\"bad_request\",\"message\":\"message too large\"}\n");

  std::ofstream(opt_.registryPath) << R"({"AllowAnyClient": 1})";
  chmod(opt_.registryPath.c_str(), 0644);
  server_->close();
  loop_.join();
  server_.reset();
  Start();  // a fresh server reads the switch at once
  EXPECT_EQ(Call("{\"method\":\"status\"}\n"), "{\"ok\":true,\"result\":\"status\"}\n");
}

TEST_F(PipeServer, SilentClientIsDroppedWithoutAnswer) {
  opt_.readLimit = 100ms;
  Start();
  EXPECT_EQ(Call(""), "");
}

TEST_F(PipeServer, UpdateRouteWithoutInstallerTouchesTheLease) {
  Start();
  EXPECT_EQ(Call("{\"method\":\"installUpdate\",\"params\":{}}\n"),
            "{\"ok\":false,\"code\":\"update_failed\",\"message\":\"updates are not available\"}\n");
  EXPECT_EQ(eng_.touches.load(), 1);
}

TEST_F(PipeServer, BoundedConnectionsAndCloseLimit) {
  opt_.maxConnections = 1;
  opt_.closeLimit = 200ms;
  Start();
  auto slow = std::async(std::launch::async, [&] { return Call("{\"method\":\"slow\"}\n"); });
  ASSERT_TRUE(WaitUntil([&] { return eng_.dispatching.load(); }));
  // The only place is taken: the next connection waits, unread, until it frees.
  auto next = std::async(std::launch::async, [&] { return Call("{\"method\":\"status\"}\n"); });
  EXPECT_EQ(next.wait_for(100ms), std::future_status::timeout);
  eng_.release.set_value();
  EXPECT_EQ(slow.get(), "{\"ok\":true,\"result\":\"slow\"}\n");
  EXPECT_EQ(next.get(), "{\"ok\":true,\"result\":\"status\"}\n");
}

TEST_F(PipeServer, CloseGivesUpWaitingAfterItsLimit) {
  opt_.closeLimit = 200ms;
  Start();
  auto slow = std::async(std::launch::async, [&] { return Call("{\"method\":\"slow\"}\n"); });
  ASSERT_TRUE(WaitUntil([&] { return eng_.dispatching.load(); }));
  const auto t0 = std::chrono::steady_clock::now();
  server_->close();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  eng_.release.set_value();
  EXPECT_EQ(slow.get(), "{\"ok\":true,\"result\":\"slow\"}\n");
}

TEST_F(PipeServer, DestructionWaitsForConnectionsThatOutlivedClose) {
  opt_.closeLimit = 50ms;
  Start();
  auto slow = std::async(std::launch::async, [&] { return Call("{\"method\":\"slow\"}\n"); });
  ASSERT_TRUE(WaitUntil([&] { return eng_.dispatching.load(); }));
  server_->close();  // gives up waiting after its limit
  loop_.join();
  auto destroyed = std::async(std::launch::async, [&] { server_.reset(); });
  // The connection still uses the server, so it must not go away yet.
  EXPECT_EQ(destroyed.wait_for(100ms), std::future_status::timeout);
  eng_.release.set_value();
  destroyed.get();
  EXPECT_EQ(slow.get(), "{\"ok\":true,\"result\":\"slow\"}\n");
}

TEST_F(PipeServer, LongCallsNeverDelayStatus) {
  opt_.quickWorkers = 1;
  opt_.waitingWorkers = 2;
  Start();
  // More connects than there are workers for them, all held by the engine.
  std::vector<std::future<std::string>> starts;
  for (int i = 0; i < 5; i++) {
    starts.push_back(std::async(std::launch::async, [&] { return Call("{\"method\":\"start\"}\n"); }));
  }
  ASSERT_TRUE(WaitUntil([&] { return eng_.starts.load() == 2; }));
  for (int i = 0; i < 3; i++) EXPECT_EQ(Call("{\"method\":\"status\"}\n"), "{\"ok\":true,\"result\":\"status\"}\n");
  EXPECT_EQ(eng_.starts.load(), 2);
  eng_.open_starts.set_value();
  for (auto& f : starts) EXPECT_EQ(f.get(), "{\"ok\":true,\"result\":\"start\"}\n");
}

// `logs` reads whole log files under the log's lock: never on the loop.
TEST_F(PipeServer, LogsNeverDelayStatus) {
  Start();
  auto logs = std::async(std::launch::async, [&] { return Call("{\"method\":\"logs\"}\n"); });
  ASSERT_TRUE(WaitUntil([&] { return eng_.starts.load() == 1; }));
  EXPECT_EQ(Call("{\"method\":\"status\"}\n"), "{\"ok\":true,\"result\":\"status\"}\n");
  eng_.open_starts.set_value();
  EXPECT_EQ(logs.get(), "{\"ok\":true,\"result\":\"logs\"}\n");
}

// Room for one request of the largest size: over-long requests take turns,
// each is answered, and small requests are read all along.
TEST_F(PipeServer, LargeRequestsTakeTurnsForTheReadingRoom) {
  opt_.readBudget = protocol::kMaxMessage + 2;
  // Waiting for room counts against the read limit, and the last of four
  // large requests in turn waits for three: under a sanitizer on a loaded
  // machine that passed the default 10 s.
  opt_.readLimit = 120s;
  Start();
  const std::string tooLarge = "{\"ok\":false,\"code\":\"bad_request\",\"message\":\"message too large\"}\n";
  const std::string huge(protocol::kMaxMessage + 1, 'a');
  std::vector<std::future<std::string>> floods;
  for (int i = 0; i < 3; i++) floods.push_back(std::async(std::launch::async, [&] { return Call(huge + "\n"); }));
  // A request of exactly the limit is not too large: it waits for room too.
  auto full = std::async(std::launch::async, [&] {
    std::string r = "{\"method\":\"status\"}";
    r.resize(protocol::kMaxMessage, ' ');
    return Call(r + "\n");
  });
  EXPECT_EQ(Call("{\"method\":\"status\"}\n"), "{\"ok\":true,\"result\":\"status\"}\n");
  for (auto& f : floods) EXPECT_EQ(f.get(), tooLarge);
  EXPECT_EQ(full.get(), "{\"ok\":true,\"result\":\"status\"}\n");
}

// A client that keeps its end open holds nothing once answered: the server
// closes each connection as soon as the whole answer is written, so clients
// that never close cannot pile up sockets, and it goes on serving.
TEST_F(PipeServer, AnsweredConnectionsCloseAtOnce) {
  opt_.writeLimit = 60s;  // none ends by its limit during the test
  Start();
  const std::string answer = "{\"ok\":true,\"result\":\"status\"}\n";
  // One the server closed refuses what is sent (one only shut down for
  // writing would still take it).
  const auto closedByServer = [](platform::pipe::Conn& c) {
    return ::send(c.Fd(), "x", 1, MSG_NOSIGNAL) < 0 && errno == EPIPE;
  };
  std::vector<std::unique_ptr<platform::pipe::Conn>> held;
  for (int i = 0; i < 300; i++) {
    auto c = platform::pipe::Dial(opt_.path);
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->Writer().Write("{\"method\":\"status\"}\n"));
    (*c)->SetReadDeadline(std::chrono::steady_clock::now() + 20s);
    std::string got(answer.size() + 1, '\0');
    auto n = (*c)->Reader().Read(got.data(), got.size());
    ASSERT_TRUE(n && *n == answer.size()) << i;
    got.resize(*n);
    ASSERT_EQ(got, answer) << i;
    n = (*c)->Reader().Read(got.data(), got.size());
    ASSERT_TRUE(n && *n == 0) << i << ": the answer ends the stream";
    EXPECT_TRUE(closedByServer(**c)) << i;
    held.push_back(std::move(*c));
  }
  EXPECT_EQ(Call("{\"method\":\"status\"}\n"), answer);
}

// A client still sending when it is answered (a request over the limit) is
// read on until it stops: closing on its unread bytes would reset the
// connection, and the client would see an error after the answer instead of
// its end.
TEST_F(PipeServer, ClientStillSendingGetsAClearEnd) {
  Start();
  auto c = platform::pipe::Dial(opt_.path);
  ASSERT_TRUE(c);
  const std::string huge(protocol::kMaxMessage + (1 << 20), 'a');
  std::thread writer([&] { EXPECT_TRUE((*c)->Writer().Write(huge)); ::shutdown((*c)->Fd(), SHUT_WR); });
  (*c)->SetReadDeadline(std::chrono::steady_clock::now() + 20s);
  std::string out;
  char buf[4096];
  Result<size_t> n;
  while ((n = (*c)->Reader().Read(buf, sizeof buf)) && *n > 0) out.append(buf, *n);
  writer.join();
  EXPECT_TRUE(n) << n.error().Text();
  EXPECT_EQ(out, "{\"ok\":false,\"code\":\"bad_request\",\"message\":\"message too large\"}\n");
}

// The stranger of the test below: run as a copy of this program outside the
// installation folder, it sends kStrangerCalls requests at once, prints
// "sent", and then how many answers refused it.
constexpr int kStrangerCalls = 40;
const std::string kStatusLine = "{\"method\":\"status\"}\n";

TEST(PipeServerStranger, CallsAtOnce) {
  const char* path = std::getenv("OSTREL_TEST_STRANGER_PIPE");
  if (!path) GTEST_SKIP() << "only run by ClientsArrivingTogetherAreEachCheckedAsTheirOwnProcess";
  int refused = 0;
  const auto sent = [] {
    std::printf("sent\n");
    std::fflush(stdout);
  };
  for (const auto& a : CallsAtOnce(path, kStatusLine, kStrangerCalls, sent)) {
    refused += a.find("forbidden_client") != std::string::npos ? 1 : 0;
  }
  std::printf("refused %d\n", refused);
}

// Clients of two processes arriving together, one inside the installation
// folder and one outside: however the server groups their connections, each
// is judged by its own process's image.
TEST_F(PipeServer, ClientsArrivingTogetherAreEachCheckedAsTheirOwnProcess) {
  Start();
  const std::string stranger = root_ + "/stranger";
  fs::copy_file("/proc/self/exe", stranger);
  const std::string command = "OSTREL_TEST_STRANGER_PIPE='" + opt_.path + "' '" + stranger +
                              "' --gtest_filter=PipeServerStranger.CallsAtOnce";
  // The loop held by a request, the connections of both pile up unread.
  auto held = std::async(std::launch::async, [&] { return Call("{\"method\":\"prepare\"}\n"); });
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string printed;
  char buf[256];
  while (printed.find("sent\n") == std::string::npos && std::fgets(buf, sizeof buf, out)) printed += buf;
  const auto answers = CallsAtOnce(opt_.path, kStatusLine, kStrangerCalls, [&] { eng_.open_loop.set_value(); });
  EXPECT_EQ(answers.size(), static_cast<size_t>(kStrangerCalls));
  for (const auto& a : answers) EXPECT_EQ(a, "{\"ok\":true,\"result\":\"status\"}\n");
  EXPECT_EQ(held.get(), "{\"ok\":true,\"result\":\"prepare\"}\n");
  while (std::fgets(buf, sizeof buf, out)) printed += buf;
  EXPECT_EQ(::pclose(out), 0) << printed;
  EXPECT_NE(printed.find("refused " + std::to_string(kStrangerCalls) + "\n"), std::string::npos) << printed;
}

TEST(PipeServerStranger, WritesOnAConnectionItWasGiven) {
  const char* fd = std::getenv("OSTREL_TEST_STRANGER_FD");
  if (!fd) GTEST_SKIP() << "only run by AHandedConnectionIsJudgedByTheProcessThatMadeIt";
  const int conn = std::atoi(fd);
  ASSERT_EQ(::write(conn, kStatusLine.data(), kStatusLine.size()), static_cast<ssize_t>(kStatusLine.size()));
  std::printf("sent\n");
  std::fflush(stdout);
  std::string answer;
  char buf[256];
  for (ssize_t n; (n = ::read(conn, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  std::printf("answer %s", answer.c_str());
}

// A connection made inside the installation folder and handed to a process
// outside it, which writes the request before the server accepts it: the
// process that connected is judged, whoever writes.
TEST_F(PipeServer, AHandedConnectionIsJudgedByTheProcessThatMadeIt) {
  Start();
  const std::string stranger = root_ + "/stranger";
  fs::copy_file("/proc/self/exe", stranger);
  // The loop held by a request, the handed connection is accepted only once
  // its request is there.
  auto held = std::async(std::launch::async, [&] { return Call("{\"method\":\"prepare\"}\n"); });
  ASSERT_TRUE(WaitUntil([&] { return eng_.loop_held.load(); }));
  auto dialled = platform::pipe::Dial(opt_.path);
  ASSERT_TRUE(dialled);
  const int handed = ::fcntl((*dialled)->Fd(), F_DUPFD, 10);  // without close-on-exec
  ASSERT_GE(handed, 0);
  const std::string command = "OSTREL_TEST_STRANGER_FD=" + std::to_string(handed) + " '" + stranger +
                              "' --gtest_filter=PipeServerStranger.WritesOnAConnectionItWasGiven";
  FILE* out = ::popen(command.c_str(), "r");
  ::close(handed);
  dialled->reset();
  ASSERT_NE(out, nullptr);
  std::string printed;
  char buf[256];
  while (printed.find("sent\n") == std::string::npos && std::fgets(buf, sizeof buf, out)) printed += buf;
  eng_.open_loop.set_value();
  while (std::fgets(buf, sizeof buf, out)) printed += buf;
  EXPECT_EQ(::pclose(out), 0) << printed;
  EXPECT_NE(printed.find("answer {\"ok\":true,\"result\":\"status\"}"), std::string::npos) << printed;
  EXPECT_EQ(held.get(), "{\"ok\":true,\"result\":\"prepare\"}\n");
}

// A flood of refused connections: the log keeps the lines written before
// it, and every refusal is still counted in it.
TEST_F(PipeServer, RefusalFloodLeavesEarlierLinesInTheLog) {
  opt_.exeDir = "/nonexistent/ostrel";
  opt_.refusalPeriod = 200ms;
  log_->Print("before the flood");
  Start();
  EXPECT_EQ(Call(kStatusLine), "{\"ok\":false,\"code\":\"forbidden_client\",\"message\":\"client is not part of Ostrel\"}\n");
  // The rest send their request and hang up without waiting for the
  // answer: the server reads the line all the same, and refuses it.
  constexpr int kClients = 8;
  constexpr int kEach = 100'000 / kClients;
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < kClients; i++) {
      clients.emplace_back([&, i] {
        for (int k = 0; k < kEach - (i == 0 ? 1 : 0); k++) {
          // A full backlog (a server slowed down by a sanitizer) turns a
          // connection away for now: dialled again, as a client would.
          auto c = platform::pipe::Dial(opt_.path);
          for (int tries = 0; !c && tries < 2000; tries++) {
            std::this_thread::sleep_for(1ms);
            c = platform::pipe::Dial(opt_.path);
          }
          ASSERT_TRUE(c) << c.error().Text();
          ASSERT_EQ(::send((*c)->Fd(), kStatusLine.data(), kStatusLine.size(), MSG_NOSIGNAL),
                    static_cast<ssize_t>(kStatusLine.size()));
        }
      });
    }
  }
  // Each refusal is in the log, in a line of its own or in a count, once
  // the last count's period has ended.
  const auto logged = [&] {
    std::ifstream older(root_ + "/service.log.1");
    const std::string text = std::string(std::istreambuf_iterator<char>(older), {}) + Log();
    int total = 0;
    for (size_t at = 0; (at = text.find("pipe: rejected client (", at)) != std::string::npos; at++) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      const size_t more = line.rfind("), ");
      total += more == std::string::npos ? 1 : std::stoi(line.substr(more + 3));
    }
    return std::make_pair(total, text);
  };
  EXPECT_TRUE(WaitUntil([&] { return logged().first == kClients * kEach; }, 90s)) << logged().first;
  EXPECT_NE(logged().second.find("before the flood"), std::string::npos);
}

// Once idle after a stretch of work the server gives free memory back,
// once; a request now and then is not work enough for it.
TEST_F(PipeServer, IdleAfterWorkGivesMemoryBackOnce) {
  std::atomic<int> trims{0};
  opt_.trimAfterIdle = 100ms;
  opt_.trimMemory = [&] { trims++; };
  Start();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(trims.load(), 0) << "no work yet";
  for (int i = 0; i < 100; i++) ASSERT_EQ(Call(kStatusLine), "{\"ok\":true,\"result\":\"status\"}\n");
  ASSERT_TRUE(WaitUntil([&] { return trims.load() == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(trims.load(), 1) << "once for one stretch of work";
  ASSERT_EQ(Call(kStatusLine), "{\"ok\":true,\"result\":\"status\"}\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(trims.load(), 1);
}

TEST(PathInside, Table) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/opt/ostrel/ostrel", "/opt/ostrel", true},
      {"/opt/ostrel/sub/tool", "/opt/ostrel/", true},
      {"/opt/ostrel2/ostrel", "/opt/ostrel", false},
      {"/opt/ostrel/../evil/ostrel", "/opt/ostrel", false},
      {"/opt//ostrel/./ostrel", "/opt/ostrel", true},
      {"/opt/other/ostrel", "/opt/ostrel", false},
      {"/opt/ostrel/ostrel", "", false},
      // Paths already in normal form are compared as they are; any other
      // is normalised first.
      {"/opt/ostrel/sub/", "/opt/ostrel", true},
      {"//opt/ostrel/ostrel", "/opt/ostrel", true},
      {"/opt/ostrel//../evil", "/opt/ostrel", false},
      {"/opt/ostrel/sub/..", "/opt/ostrel", true},
      {"/opt/ostrel/..", "/opt/ostrel", false},
      {"/opt/ostrel/.", "/opt/ostrel", true},
      {"/opt/ostrel/...", "/opt/ostrel", true},
      {"/opt/ostrel/..evil", "/opt/ostrel", true},
      {"ostrel/tool", "ostrel", true},
      {"./ostrel/tool", "ostrel", true},
      {"/opt/ostrel/ostrel", "/opt/./ostrel//", true},
  };
  for (const auto& [path, folder, inside] : cases) EXPECT_EQ(pathInside(path, folder), inside) << path;
}

}  // namespace
}  // namespace ostrel::host
