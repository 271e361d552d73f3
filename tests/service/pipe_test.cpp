// The pipe of a running `OstrelService debug` as its clients see it: the
// answers of a stopped service, settings, the client check and the request
// size limit.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "tests/service/as_user.h"
#include "tests/service/pipe_exchange.h"
#include "tests/service/service_process.h"

namespace ostrel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr size_t kMaxRequest = 4 * 1024 * 1024;

std::string ServiceVersion() {
  const Finished f = RunProgram(ServiceExe(), {"version"}, ChildEnvironment("", {}), 10s);
  const std::string prefix = "OstrelService ";
  const size_t end = f.out.find(' ', prefix.size());
  return f.out.starts_with(prefix) && end != std::string::npos ? f.out.substr(prefix.size(), end - prefix.size())
                                                              : "<no version line: " + f.out + ">";
}

// `request` padded with blanks to exactly `size` bytes, then a line feed.
std::string Padded(std::string request, size_t size) {
  request.resize(size, ' ');
  return request + "\n";
}

class ServicePipeE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { service_.emplace(root_.path()); }

  // Sends `request` through a copy of the pipe client placed outside the
  // installation folder.
  Finished FromForeignClient(std::string_view request) {
    const std::string foreign = root_.path() + "/foreign/ostrel_pipe_call";
    if (!fs::exists(foreign)) {
      fs::create_directories(fs::path(foreign).parent_path());
      fs::copy_file(PipeCallExe(), foreign);
    }
    return RunProgram(foreign, {PipePathUnder(root_.path())}, ChildEnvironment("", {}), 30s, request);
  }

  TempDir root_;
  std::optional<ServiceRun> service_;
};

TEST_F(ServicePipeE2eTest, StoppedServiceAnswers) {
  struct Case {
    std::string request;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {R"({"method":"isRunning"})", R"({"ok":true,"result":false})"},
      {R"({"method":"Status"})", R"({"ok":false,"code":"unknown_method","message":"unknown method"})"},
      {R"({"method":"logs","params":{"lines":0}})", R"({"ok":false,"code":"bad_request","message":"lines must be positive"})"},
      {R"({"method":"getSettings"})", R"({"ok":true,"result":{"killSwitch":true,"allowLan":true}})"},
      {R"({"method":"activeConfig"})", R"({"ok":true,"result":""})"},
      {R"({"method":"prepare"})", R"({"ok":true,"result":true})"},
      {R"({"method":"start"})", R"({"ok":false,"code":"bad_request","message":"config is required"})"},
      {R"({"method":"start","params":[]})", R"({"ok":false,"code":"bad_request","message":"invalid params"})"},
      {R"({"method":""})", R"({"ok":false,"code":"bad_request","message":"method is required"})"},
      {R"({"method":"installUpdate","params":null})",
       R"({"ok":false,"code":"bad_request","message":"sha256 must be 64 hex digits"})"},
      {R"({"method":"installUpdate"})", R"({"ok":false,"code":"bad_request","message":"invalid params"})"},
      {R"(not json)", R"({"ok":false,"code":"bad_request","message":"invalid JSON request"})"},
      {R"({"method":"isRunning"} trailing text)", R"({"ok":true,"result":false})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service_->Send(c.request + "\n"), c.answer + "\n") << c.request;
  }
  // The same answers for a client running as the desktop user, as the
  // desktop program does.
  if (::geteuid() == 0) {
    ::chmod(root_.path().c_str(), 0755);
    const std::string pipe = PipePathUnder(root_.path());
    AsUser user(kDesktopUser, [&](int, int out) {
      for (const Case& c : cases) {
        auto reply = Exchange(pipe, c.request + "\n", 30s);
        WriteLine(out, reply ? reply->substr(0, reply->find('\n')) : "no answer: " + reply.error());
      }
    });
    for (const Case& c : cases) EXPECT_EQ(user.ReadLine(), c.answer) << "as a desktop user: " << c.request;
  }

  const std::string status = "{\"ok\":true,\"result\":{\"serviceVersion\":\"" + ServiceVersion() +
                             "\",\"coreVersion\":\"1.4.2\",\"state\":\"stopped\",\"killSwitchActive\":false}}\n";
  EXPECT_EQ(service_->Call("status"), status);
  EXPECT_EQ(service_->Call("status", "5"), status) << "params of a method without parameters are never read";
}

TEST_F(ServicePipeE2eTest, SetSettingsChangesOnlyWhatIsGivenAndOutlivesTheRun) {
  const std::string kept = R"({"ok":true,"result":{"killSwitch":true,"allowLan":false}})" "\n";
  EXPECT_EQ(service_->Call("setSettings", R"({"allowLan":false})"), kept);
  EXPECT_EQ(ReadFile(DataDirUnder(root_.path()) + "/settings.json"),
            "{\n  \"killSwitch\": true,\n  \"allowLan\": false\n}\n");
  EXPECT_EQ(service_->Call("getSettings"), kept);
  EXPECT_EQ(service_->Call("setSettings", "{}"), kept);
  EXPECT_THAT(service_->Log(), HasSubstr("settings: kill switch on, lan off"));

  EXPECT_EQ(service_->Stop(), 0);
  service_.reset();
  ServiceRun again(root_.path());
  EXPECT_EQ(again.Call("getSettings"), kept);
}

TEST_F(ServicePipeE2eTest, ForeignClientIsRefusedUntilTheMachineKeyAllowsAnyClient) {
  const std::string request = "{\"method\":\"isRunning\"}\n";
  const std::string served = "{\"ok\":true,\"result\":false}\n";

  // The same program inside the installation folder is served.
  const Finished installed = RunProgram(PipeCallExe(), {PipePathUnder(root_.path())}, ChildEnvironment("", {}), 30s, request);
  EXPECT_EQ(installed.out, served) << installed.err;

  Finished foreign = FromForeignClient(request);
  EXPECT_EQ(foreign.out, "{\"ok\":false,\"code\":\"forbidden_client\",\"message\":\"client is not part of Ostrel\"}\n")
      << foreign.err;
  EXPECT_THAT(service_->Log(), HasSubstr("pipe: rejected client (image ostrel_pipe_call outside install dir)"));

  // Value names are matched without regard to letter case.
  WriteFile(MachineKeyUnder(root_.path()), "{\"allowanyclient\": 1}\n", 0644);
  // The switch is read at most every 5 s.
  EXPECT_TRUE(WaitFor(
      [&] {
        foreign = FromForeignClient(request);
        return foreign.out == served;
      },
      20s, 250ms))
      << "still refused: " << foreign.out << foreign.err;
}

// Refusals still being counted when the service stops are written as it
// stops: every refusal is in the log, in a line of its own or in a count,
// before "service stopped", though the counting period has not ended.
TEST_F(ServicePipeE2eTest, RefusalsCountedAtAStopAreWrittenBeforeServiceStopped) {
  constexpr int kRefused = 60;
  for (int i = 0; i < kRefused; i++) {
    ASSERT_THAT(FromForeignClient("{\"method\":\"isRunning\"}\n").out, HasSubstr("forbidden_client")) << i;
  }
  EXPECT_EQ(service_->Stop(), 0);
  const std::string log = service_->Log();
  const size_t stopped = log.find("service stopped");
  ASSERT_NE(stopped, std::string::npos) << log;
  int total = 0;
  for (size_t at = 0; (at = log.find("pipe: rejected client (", at)) != std::string::npos; at++) {
    EXPECT_LT(at, stopped) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const size_t more = line.rfind("), ");
    total += more == std::string::npos ? 1 : std::stoi(line.substr(more + 3));
  }
  EXPECT_EQ(total, kRefused) << log;
}

TEST_F(ServicePipeE2eTest, RequestOverFourMebibytesIsRefusedEvenBeforeTheClientCheck) {
  const std::string request = R"({"method":"isRunning"})";
  const std::string tooLarge = "{\"ok\":false,\"code\":\"bad_request\",\"message\":\"message too large\"}\n";

  const Finished foreign = FromForeignClient(Padded(request, kMaxRequest + 1));
  EXPECT_EQ(foreign.out, tooLarge) << foreign.err;
  EXPECT_EQ(service_->Send(Padded(request, kMaxRequest + 1)), tooLarge);

  // Exactly 4 MiB is still one request: served here, and from outside the
  // installation folder refused by the client check, not by its size.
  EXPECT_EQ(service_->Send(Padded(request, kMaxRequest)), "{\"ok\":true,\"result\":false}\n");
  EXPECT_THAT(FromForeignClient(Padded(request, kMaxRequest)).out, HasSubstr("forbidden_client"));
}

// Connections that the server has neither answered nor closed.
int StillOpen(const std::vector<int>& fds) {
  int open = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0) open++;
  }
  return open;
}

TEST_F(ServicePipeE2eTest, OneUserHoldingEverySlotItCanLeavesRoomForOthers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as two other users";
  // Both users must reach the pipe under the test's root.
  ::chmod(root_.path().c_str(), 0755);
  const std::string pipe = PipePathUnder(root_.path());

  // The first user opens 64 idle connections and holds them: a quarter of
  // the service's places serve it, the rest wait, unread, for one of those.
  AsUser first(kDesktopUser, [&](int in, int out) {
    std::vector<int> fds;
    for (int i = 0; i < 64; i++) {
      if (const int fd = ConnectTo(pipe); fd >= 0) fds.push_back(fd);
    }
    WriteLine(out, std::to_string(fds.size()));
    char go;
    [[maybe_unused]] auto n = ::read(in, &go, 1);
    WriteLine(out, std::to_string(StillOpen(fds)));
    // The waiting ones ask, then the served ones hang up: each waiting one
    // gets a place in turn and is answered.
    for (size_t i = 16; i < fds.size(); i++) {
      const std::string request = "{\"method\":\"status\"}\n";
      [[maybe_unused]] auto w = ::send(fds[i], request.data(), request.size(), MSG_NOSIGNAL);
    }
    for (size_t i = 0; i < 16; i++) ::close(fds[i]);
    int answered = 0;
    for (size_t i = 16; i < fds.size(); i++) {
      const timeval limit{30, 0};
      ::setsockopt(fds[i], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::string reply;
      char buf[4096];
      ssize_t got;
      while ((got = ::recv(fds[i], buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(got));
      if (reply.find("\"ok\":true") != std::string::npos) answered++;
    }
    WriteLine(out, std::to_string(answered));
  });
  EXPECT_EQ(first.ReadLine(), "64") << "connected";

  // While they are open, another user's status is answered.
  AsUser second(kOtherUser, [&](int, int out) {
    auto reply = Exchange(pipe, "{\"method\":\"status\"}\n", 30s);
    WriteLine(out, reply ? *reply : "no answer: " + reply.error());
  });
  const std::string answer = second.ReadLine();
  first.Say('g');
  EXPECT_EQ(first.ReadLine(), "64") << "the first user's connections, waiting ones included, were still open";
  EXPECT_THAT(answer, HasSubstr(R"("ok":true,"result":{"serviceVersion")"));
  EXPECT_THAT(answer, HasSubstr(R"("state":"stopped")"));
  EXPECT_EQ(first.ReadLine(), "48") << "waiting connections answered once places freed";
}

}  // namespace
}  // namespace ostrel::e2e
