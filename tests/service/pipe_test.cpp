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

void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
}

// Connections to `path` that the server keeps open: it closes the ones over
// its bounds at once, so they read their end.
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
  constexpr uid_t kFirst = 65534, kSecond = 65533;
  // Both users must reach the pipe under the test's root.
  ::chmod(root_.path().c_str(), 0755);
  const std::string pipe = PipePathUnder(root_.path());

  // The first user opens 64 idle connections and holds them.
  AsUser first(kFirst, [&](int in, int out) {
    std::vector<int> fds;
    for (int i = 0; i < 64; i++) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, pipe.c_str(), sizeof addr.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) fds.push_back(fd);
    }
    // The ones over the bound are closed at once; wait until they all are.
    int open = StillOpen(fds);
    for (int i = 0; i < 500 && open > 16; i++) {
      ::usleep(10'000);
      open = StillOpen(fds);
    }
    WriteLine(out, std::to_string(fds.size()) + " " + std::to_string(open));
    char go;
    [[maybe_unused]] auto n = ::read(in, &go, 1);
    WriteLine(out, std::to_string(StillOpen(fds)));
  });
  EXPECT_EQ(first.ReadLine(), "64 16") << "connected, kept open";

  // While they are open, another user's status is answered.
  AsUser second(kSecond, [&](int, int out) {
    auto reply = Exchange(pipe, "{\"method\":\"status\"}\n", 30s);
    WriteLine(out, reply ? *reply : "no answer: " + reply.error());
  });
  const std::string answer = second.ReadLine();
  first.Say('g');
  EXPECT_EQ(first.ReadLine(), "16") << "the first user's connections were still open";
  EXPECT_THAT(answer, HasSubstr(R"("ok":true,"result":{"serviceVersion")"));
  EXPECT_THAT(answer, HasSubstr(R"("state":"stopped")"));
}

}  // namespace
}  // namespace ostrel::e2e
