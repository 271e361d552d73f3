// The client check of a running `OstrelService debug` against clients that
// try to pass for an installed program: a connection is judged by the process
// that made it, whoever writes on it and whatever the writer attaches to its
// bytes, whether the bytes come before the service accepts it or after.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// The body of the test below, in a process of the unprivileged user: in a
// user and pid namespace of its own, a child that runs the installed service
// program, stopped under ptrace before it runs a line, is pid 1; then for
// each timing of `timings` the copy of the pipe client outside the
// installation folder connects and writes the request with credentials
// naming pid 1. Reports each answer as a line "answer <text>", and asks the
// test to stop the service ("stop") and to let it go on ("sent") around a
// request written before the accept; "skip <why>" when the machine refuses
// what the forge needs.
void Forge(const std::string& pipe, const std::string& foreign, const std::string& requestPath,
           const std::vector<Timing>& timings, int in, int out) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
    WriteLine(out, std::string("skip unprivileged user and pid namespaces refused: ") + std::strerror(errno));
    return;
  }
  const auto put = [](const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return ok;
  };
  if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
    WriteLine(out, std::string("skip the namespace's user map refused: ") + std::strerror(errno));
    return;
  }
  const std::string& service = ServiceExe();
  const pid_t installed = ::fork();  // pid 1 of the new namespace
  if (installed == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execl(service.c_str(), service.c_str(), "version", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (installed < 0 || ::waitpid(installed, &status, 0) != installed || !WIFSTOPPED(status)) {
    WriteLine(out, "skip the installed program did not stop under ptrace");
    return;
  }
  std::error_code ec;
  if (fs::read_symlink("/proc/" + std::to_string(installed) + "/exe", ec) != fs::path(service)) {
    WriteLine(out, "answer <the stopped child does not run the installed program>");
    ::kill(installed, SIGKILL);
    return;
  }
  for (const Timing timing : timings) {
    const bool before = timing == Timing::BeforeAccept;
    char go;
    if (before) {
      WriteLine(out, "stop");
      if (::read(in, &go, 1) != 1) break;
    }
    int answer[2], said[2];
    if (::pipe2(answer, O_CLOEXEC) != 0 || ::pipe2(said, O_CLOEXEC) != 0) break;
    const pid_t writer = ::fork();
    if (writer == 0) {
      const int request = ::open(requestPath.c_str(), O_RDONLY);
      ::dup2(request, 0);
      ::dup2(answer[1], 1);
      ::dup2(said[1], 2);
      if (before) {
        ::execl(foreign.c_str(), foreign.c_str(), "--name-pid", "1", "--tell-sent", pipe.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(foreign.c_str(), foreign.c_str(), "--name-pid", "1", "--delay-ms", "300", pipe.c_str(),
                static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::close(answer[1]);
    ::close(said[1]);
    const auto readAll = [](int fd, const std::string& until) {
      std::string text;
      char buf[512];
      ssize_t n;
      while ((until.empty() || text.find(until) == std::string::npos) && (n = ::read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
      }
      return text;
    };
    std::string said_text;
    if (before) {
      said_text = readAll(said[0], "sent\n");
      WriteLine(out, "sent");
      if (::read(in, &go, 1) != 1) break;
    }
    std::string reply = readAll(answer[0], "");
    said_text += readAll(said[0], "");
    ::waitpid(writer, nullptr, 0);
    ::close(answer[0]);
    ::close(said[0]);
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    WriteLine(out, "answer " + (reply.empty() ? "<none: " + said_text.substr(0, said_text.find('\n')) + ">" : reply));
  }
  ::kill(installed, SIGKILL);
  ::waitpid(installed, nullptr, 0);
}

// The forge of a local user: its own program writes a request whose
// credentials name a process of its namespace that runs the installed
// service program. Refused every time, as the program that connected is
// judged, with the service idle and with the bytes there before the accept.
TEST_F(ServiceClientCheckE2eTest, RequestNamingAnInstalledProcessOfTheWritersNamespaceIsRefused) {
  std::vector<Timing> timings(10, Timing::AfterAccept);
  timings.insert(timings.end(), 3, Timing::BeforeAccept);
  // As an unprivileged user: root may name any process anyway.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the forge as another user";
  const std::string pipe = Pipe();
  AsUser user(kDesktopUser, [&](int in, int out) {
    // Changing the user made this process undumpable, which leaves its
    // namespace's user map to root.
    ::prctl(PR_SET_DUMPABLE, 1);
    Forge(pipe, foreign_, requestPath_, timings, in, out);
  });
  for (size_t i = 0; i < timings.size(); i++) {
    std::string line = user.ReadLine();
    if (line.starts_with("skip ")) GTEST_SKIP() << line.substr(5);
    if (timings[i] == Timing::BeforeAccept) {
      ASSERT_EQ(line, "stop");
      ::kill(service_->pid(), SIGSTOP);
      user.Say('g');
      line = user.ReadLine();
      ::kill(service_->pid(), SIGCONT);
      ASSERT_EQ(line, "sent");
      user.Say('g');
      line = user.ReadLine();
    }
    EXPECT_EQ(line + "\n", "answer " + kRefused) << "trial " << i << ", " << Name(timings[i]);
  }
  EXPECT_THAT(service_->Log(), HasSubstr("pipe: rejected client (image ostrel_pipe_call outside install dir)"));
}

}  // namespace
}  // namespace ostrel::e2e
