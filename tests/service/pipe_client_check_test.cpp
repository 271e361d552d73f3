// The client check of a running `OstrelService debug` against clients that
// try to pass for an installed program: a connection is judged by the process
// that made it, whoever writes on it and whatever the writer attaches to its
// bytes, whether the bytes come before the service accepts it or after.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/service/as_user.h"
#include "tests/service/service_process.h"

namespace ostrel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kRequest = "{\"method\":\"isRunning\"}\n";
const std::string kServed = "{\"ok\":true,\"result\":false}\n";
const std::string kRefused = "{\"ok\":false,\"code\":\"forbidden_client\",\"message\":\"client is not part of Ostrel\"}\n";

// How the request meets the service: written while it is stopped, so the
// bytes are there before it accepts the connection, or a while after the
// connection is made, so it has accepted it first.
enum class Timing { BeforeAccept, AfterAccept };

const char* Name(Timing t) { return t == Timing::BeforeAccept ? "bytes before the accept" : "bytes after the accept"; }

class ServiceClientCheckE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other users must reach the pipe and the copy outside the installation.
    ::chmod(root_.path().c_str(), 0755);
    service_.emplace(root_.path());
    fs::create_directories(fs::path(foreign_).parent_path());
    fs::copy_file(PipeCallExe(), foreign_);
    WriteFile(requestPath_, kRequest, 0644);
  }
  std::string Pipe() const { return PipePathUnder(root_.path()); }

  // Runs `exe args...` with the request on its standard input; with
  // Timing::BeforeAccept the service is stopped until the program says it
  // has sent (it is given --tell-sent). What it printed, or why not.
  std::string Run(const std::string& exe, std::vector<std::string> args, Timing timing) {
    const std::string out = root_.path() + "/run" + std::to_string(++runs_) + ".out";
    const std::string err = out + ".err";
    fs::copy_file(requestPath_, out + ".in");
    if (timing == Timing::BeforeAccept) {
      args.insert(args.begin(), "--tell-sent");
      ::kill(service_->pid(), SIGSTOP);
    } else {
      args.insert(args.begin(), {"--delay-ms", "300"});
    }
    Child child(exe, args, ChildEnvironment("", {}), out, err);
    if (timing == Timing::BeforeAccept) {
      const bool sent = WaitFor([&] { return ReadFile(err).find("sent\n") != std::string::npos; }, 20s);
      ::kill(service_->pid(), SIGCONT);
      if (!sent) return "never sent: " + ReadFile(err);
    }
    const auto code = child.WaitExit(30s);
    if (code != 0) return "exit " + (code ? std::to_string(*code) : std::string("none")) + ": " + ReadFile(err);
    return ReadFile(out);
  }

  TempDir root_;
  std::optional<ServiceRun> service_;
  const std::string foreign_ = root_.path() + "/foreign/ostrel_pipe_call";
  const std::string requestPath_ = root_.path() + "/request";
  int runs_ = 0;
};

// A connection made by one program and written by another (the descriptor
// handed to a process of its own): the one that connected is judged, in
// either direction and either timing.
TEST_F(ServiceClientCheckE2eTest, HandedConnectionIsJudgedByItsConnector) {
  struct Case {
    bool connectorInstalled;
    Timing timing;
  };
  for (const Case c : {Case{true, Timing::BeforeAccept}, Case{true, Timing::AfterAccept},
                       Case{false, Timing::BeforeAccept}, Case{false, Timing::AfterAccept}}) {
    const std::string& connector = c.connectorInstalled ? PipeCallExe() : foreign_;
    const std::string& writer = c.connectorInstalled ? foreign_ : PipeCallExe();
    EXPECT_EQ(Run(connector, {"--hand-to", writer, Pipe()}, c.timing), c.connectorInstalled ? kServed : kRefused)
        << (c.connectorInstalled ? "made by the installed client, written outside; "
                                 : "made outside, written by the installed client; ")
        << Name(c.timing);
  }
  EXPECT_THAT(service_->Log(), HasSubstr("pipe: rejected client (image ostrel_pipe_call outside install dir)"));
}

// The forge of a local user: its own program (the pipe client's copy
// outside the installation folder), in a user and pid namespace of its own,
// starts the installed service program stopped under ptrace before it runs
// a line, then connects and writes the request with credentials naming that
// process. Refused every time, as the program that connected is judged, with
// the service idle and with the bytes there before the accept.
TEST_F(ServiceClientCheckE2eTest, RequestNamingAnInstalledProcessOfTheWritersNamespaceIsRefused) {
  // As an unprivileged user: root may name any process anyway.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the forge as another user";
  std::vector<Timing> timings(10, Timing::AfterAccept);
  timings.insert(timings.end(), 3, Timing::BeforeAccept);
  const std::string pipe = Pipe();
  for (size_t i = 0; i < timings.size(); i++) {
    const bool before = timings[i] == Timing::BeforeAccept;
    if (before) ::kill(service_->pid(), SIGSTOP);
    // A program of its own from the start: the namespaces need a process
    // of one thread.
    AsUser user(kDesktopUser, [&](int, int out) {
      const int request = ::open(requestPath_.c_str(), O_RDONLY);
      ::dup2(request, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      const char* exe = foreign_.c_str();
      if (before) {
        ::execl(exe, exe, "--name-installed", ServiceExe().c_str(), "--tell-sent", pipe.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(exe, exe, "--name-installed", ServiceExe().c_str(), "--delay-ms", "300", pipe.c_str(),
                static_cast<char*>(nullptr));
      }
      ::_exit(127);
    });
    std::string line = user.ReadLine();
    if (before) {
      ::kill(service_->pid(), SIGCONT);
      if (line == "sent") line = user.ReadLine();
    }
    if (line.starts_with("ostrel_pipe_call: user and pid namespaces refused")) GTEST_SKIP() << line;
    EXPECT_EQ(line + "\n", kRefused) << "trial " << i << ", " << Name(timings[i]);
  }
  EXPECT_THAT(service_->Log(), HasSubstr("pipe: rejected client (image ostrel_pipe_call outside install dir)"));
}

}  // namespace
}  // namespace ostrel::e2e
