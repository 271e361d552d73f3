// The pipe of a running `OstrelService debug` under the desktop user's own
// load: the pipe client makes one connection per request, one after another
// or many at once, and every one is answered; connections that may not be
// read and then hang up cost the service nothing; what a request may decode
// into is bounded.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/service/as_user.h"
#include "tests/service/pipe_exchange.h"
#include "tests/service/service_process.h"

namespace ostrel::e2e {
namespace {

using ::testing::HasSubstr;

const std::string kStatus = "{\"method\":\"status\"}\n";

bool Answered(const std::string& reply) { return reply.starts_with("{\"ok\":true,\"result\":{\"serviceVersion\""); }

// Sends as much of `bytes` as the socket takes now.
size_t SendSome(int fd, size_t bytes) {
  const std::string chunk(64 * 1024, 'a');
  size_t sent = 0;
  while (sent < bytes) {
    const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

// Bytes written to `fd` that the server has not read yet.
int Unread(int fd) {
  int n = -1;
  ::ioctl(fd, SIOCOUTQ, &n);
  return n;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The processor time a process has used so far.
std::chrono::milliseconds CpuTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i >= 14) ticks += std::stol(field);
  }
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

class ServicePipeUserE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The desktop user must reach the pipe under the test's root.
    ::chmod(root_.path().c_str(), 0755);
    service_.emplace(root_.path());
  }
  std::string Pipe() const { return PipePathUnder(root_.path()); }

  TempDir root_;
  std::optional<ServiceRun> service_;
};

// The pipe client's way: one connection per request, the next at once.
TEST_F(ServicePipeUserE2eTest, SuccessiveRequestsOfOneUserAreAllAnswered) {
  const std::string pipe = Pipe();
  AsUser user(kDesktopUser, [&](int, int out) {
    int answered = 0;
    std::string unanswered;
    for (int i = 0; i < 200; i++) {
      auto reply = Exchange(pipe, kStatus, 30s);
      if (reply && Answered(*reply)) answered++;
      else if (unanswered.empty()) unanswered = reply ? "\"" + *reply + "\"" : reply.error();
    }
    WriteLine(out, std::to_string(answered) + " " + unanswered);
  });
  EXPECT_EQ(user.ReadLine(), "200 ");
}

// 200 clients of one user connect at once, then ask: those beyond the
// user's places wait for one and are answered in turn, well within the
// pipe's 10 s read limit.
TEST_F(ServicePipeUserE2eTest, BurstOfOneUserIsAllAnswered) {
  const std::string pipe = Pipe();
  AsUser user(kDesktopUser, [&](int, int out) {
    constexpr int kClients = 200;
    std::vector<int> fds;
    for (int i = 0; i < kClients; i++) fds.push_back(ConnectTo(pipe));
    for (int fd : fds) {
      if (fd >= 0) [[maybe_unused]] auto n = ::send(fd, kStatus.data(), kStatus.size(), MSG_NOSIGNAL);
    }
    std::vector<std::string> replies(fds.size());
    std::vector<pollfd> open;
    for (int fd : fds) open.push_back({fd, POLLIN, 0});
    const auto end = std::chrono::steady_clock::now() + 60s;
    size_t left = open.size();
    while (left > 0 && std::chrono::steady_clock::now() < end) {
      if (::poll(open.data(), open.size(), 1000) <= 0) continue;
      for (size_t i = 0; i < open.size(); i++) {
        if (open[i].fd < 0 || !open[i].revents) continue;
        char buf[4096];
        const ssize_t n = ::recv(open[i].fd, buf, sizeof buf, 0);
        if (n > 0) {
          replies[i].append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(open[i].fd);
          open[i].fd = -1;
          left--;
        }
      }
    }
    int answered = 0;
    for (const auto& r : replies) answered += Answered(r) ? 1 : 0;
    WriteLine(out, std::to_string(answered));
  });
  EXPECT_EQ(user.ReadLine(), "200");
}

// One user holds the reading room it may take for large requests with two
// unfinished ones; more of its connections send past what they may always
// hold, then hang up. The service closes those and waits idle: no loop
// turning on their hang-up until their read limit.
TEST_F(ServicePipeUserE2eTest, HangingUpWhileUnableToReadCostsNothing) {
  const std::string pipe = Pipe();
  constexpr size_t kSent = 100 * 1024;  // over the 64 KiB always allowed
  AsUser user(kDesktopUser, [&](int in, int out) {
    std::vector<int> holders;
    for (int i = 0; i < 2; i++) {
      holders.push_back(ConnectTo(pipe));
      SendSome(holders.back(), kSent);
    }
    // Read to the end: both have room for a large request now.
    const bool held = WaitUntil([&] { return Unread(holders[0]) == 0 && Unread(holders[1]) == 0; });
    std::vector<int> others;
    for (int i = 0; i < 8; i++) {
      others.push_back(ConnectTo(pipe));
      SendSome(others.back(), kSent);
    }
    // Read up to their allowance and no further: no room is left for them.
    const bool stalled = WaitUntil([&] {
      for (int fd : others) {
        if (Unread(fd) >= 64 * 1024) return false;
      }
      return true;
    });
    for (int fd : others) ::close(fd);
    WriteLine(out, std::string(held ? "held" : "not held") + " " + (stalled ? "stalled" : "not stalled"));
    char go;
    [[maybe_unused]] auto n = ::read(in, &go, 1);
  });
  ASSERT_EQ(user.ReadLine(), "held stalled");
  const auto before = CpuTime(service_->pid());
  std::this_thread::sleep_for(5s);
  const auto used = CpuTime(service_->pid()) - before;
  user.Say('g');
  EXPECT_LT(used, 200ms) << "processor time of the service over 5 s";
  // And it still serves.
  EXPECT_THAT(service_->Send(kStatus), HasSubstr("\"ok\":true"));
}

// A line within the size limit whose values would decode into many times
// its size is refused as such, for any client.
TEST_F(ServicePipeUserE2eTest, RequestOfTooManyValuesIsRefusedAsSuch) {
  const std::string tooMany = "{\"ok\":false,\"code\":\"bad_request\",\"message\":\"request has too many values\"}\n";
  for (const std::string item : {"0", "[]"}) {
    std::string line = "[" + item;
    while (line.size() + item.size() + 2 < 4 * 1024 * 1024) line += "," + item;
    line += "]\n";
    EXPECT_EQ(service_->Send(line), tooMany) << item;
    const std::string pipe = Pipe();
    AsUser user(kDesktopUser, [&](int, int out) {
      auto reply = Exchange(pipe, line, 60s);
      WriteLine(out, reply ? reply->substr(0, reply->find('\n')) : "no answer: " + reply.error());
    });
    EXPECT_EQ(user.ReadLine() + "\n", tooMany) << "as a desktop user: " << item;
  }
  EXPECT_THAT(service_->Send(kStatus), HasSubstr("\"ok\":true"));
}

// A user's connections waiting for a place hold a socket each: the service
// makes room for them beyond the common default of 1024 open files.
TEST(ServiceOpenFilesE2eTest, LimitRaisedBeyondTheCommonDefault) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  if (old.rlim_max < 4096) GTEST_SKIP() << "hard limit too low to raise";
  rlimit low = old;
  low.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  TempDir root;
  std::optional<ServiceRun> service;
  try {
    service.emplace(root.path());
  } catch (...) {
    ::setrlimit(RLIMIT_NOFILE, &old);
    throw;
  }
  ::setrlimit(RLIMIT_NOFILE, &old);
  std::ifstream limits("/proc/" + std::to_string(service->pid()) + "/limits");
  std::string line;
  long soft = 0;
  while (std::getline(limits, line)) {
    if (line.starts_with("Max open files")) soft = std::stol(line.substr(std::string("Max open files").size()));
  }
  EXPECT_GE(soft, 2048);
}

}  // namespace
}  // namespace ostrel::e2e
