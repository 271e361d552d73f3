/*
 * Starts and supervises the service program and its helper programs for end-to-end tests on a
 * temporary root. Child forks with its argument and environment arrays and its standard streams
 * opened beforehand, then reaps the process without blocking and caches the exit code. WaitExit,
 * RunProgram and ServiceRun all build their bounded waits on WaitFor polling. ServiceRun starts
 * `debug` with a filtered environment and polls a `prepare` request over the pipe until the exact
 * ready reply arrives. Stop sends SIGTERM, escalates to SIGKILL, and keeps the first code it gets.
 * CoreChildren and ProcessGone inspect processes through /proc and kill(0).
 */
#include "tests/service/service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/iphelper/iphelper.h"
#include "tools/standins/standin_network.h"
#include "tests/service/pipe_exchange.h"

// The process's own environment, copied and filtered by ChildEnvironment.
extern char** environ;

namespace ostrel::e2e {
namespace {

namespace fs = std::filesystem;

// Variables of the test's own environment that would change what the
// service or its core child does.
bool Steering(std::string_view entry) {
  // Each name includes its '=', so only that exact variable matches: "OSTREL_ROOT_DIR=x" is kept.
  for (std::string_view name : {"OSTREL_ROOT=", "OSTREL_FAKE_CORE=", "OSTREL_RUN_AS_SERVICE=", "NOTIFY_SOCKET="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

// A normal exit yields its status, and death by a signal yields 128 plus the signal, so SIGKILL
// (9) gives 137; any other status gives -1.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

const std::string& ServiceExe() {
  static const std::string path = OSTREL_SERVICE_EXE;
  return path;
}

const std::string& PipeCallExe() {
  static const std::string path = OSTREL_PIPE_CALL_EXE;
  return path;
}

// Only the first exact, whitespace-free occurrence is replaced, and a fixture without it throws.
// Trailing newlines are stripped so the text can be embedded.
std::string TypicalConfig(int metricsPort) {
  std::string text = ReadFile(OSTREL_TYPICAL_CONFIG);
  const std::string from = "\"port\":8087";
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("typical.json: no metrics port 8087 in it");
  text.replace(at, from.size(), "\"port\":" + std::to_string(metricsPort));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void SeedPhysicalNetwork(const std::string& root) { standins::SeedPhysicalNetwork(root); }

std::string PipePathUnder(const std::string& root) { return root + "/run/ostrel/pipe"; }
std::string DataDirUnder(const std::string& root) { return root + "/var/lib/ostrel"; }
std::string MachineKeyUnder(const std::string& root) { return root + "/etc/ostrel/registry.json"; }
std::string IpTablesUnder(const std::string& root) { return root + "/run/ostrel/sim/iphelper.json"; }

// The stream lives in its own scope so that it is flushed and closed before chmod runs; chmod's
// result is not checked.
void WriteFile(const std::string& path, std::string_view text, mode_t mode) {
  fs::create_directories(fs::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  ::chmod(path.c_str(), mode);
}

// `done` runs before the deadline test, so a 0 ms limit still checks once; the real wait can
// overshoot `limit` by up to one `interval` plus one call of `done`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

// The result is ordered as the inherited entries minus the steering ones, then OSTREL_ROOT, then
// `extra`; duplicates are not merged.
std::vector<std::string> ChildEnvironment(const std::string& root, const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!Steering(*e)) env.emplace_back(*e);
  }
  if (!root.empty()) env.push_back("OSTREL_ROOT=" + root);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Child::Child(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& outPath, const std::string& errPath) {
  // Everything the child needs is built before the fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argStore{exe};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = env;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Standard input comes from "<outPath>.in" when that file exists (RunProgram writes it),
  // otherwise from /dev/null; a missing .in file is not an error.
  const std::string inPath = outPath + ".in";
  const int in = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  const int nullIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // O_CLOEXEC closes these originals at execve; the dup2 copies onto 0–2 do not carry the flag and
  // survive.
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (nullIn < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the child's files");
  // Taken before the fork so the child can tell whether the parent died before PR_SET_PDEATHSIG
  // took effect.
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent is already gone, the death signal would never arrive, so the child gives up at
    // once.
    if (::getppid() != parent) ::_exit(127);
    // The signal mask survives execve, so it is cleared here to let the program receive SIGTERM;
    // SIGPIPE gets its default action back for the same reason.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in >= 0 ? in : nullIn, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // errno is saved before the close calls can overwrite it.
  const int forkErr = errno;
  for (int fd : {in, nullIn, out, err}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(forkErr)));
}

// A live child is killed and reaped so it does not linger as a zombie.
Child::~Child() {
  if (Exited()) return;
  ::kill(pid_, SIGKILL);
  WaitExit(10s);
}

bool Child::Exited() {
  // Once reaped, the pid must not be waited on again, so the cached code answers.
  if (code_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) code_ = ExitCode(status);
  return code_.has_value();
}

std::optional<int> Child::WaitExit(std::chrono::milliseconds limit) {
  if (!WaitFor([&] { return Exited(); }, limit)) return std::nullopt;
  return code_;
}

// A reaped pid may be reused, so no signal is sent after exit.
void Child::Signal(int sig) {
  if (!Exited()) ::kill(pid_, sig);
}

// On timeout the child is killed and `code` becomes 137. It is -1 only if even the 10 s reap
// fails.
Finished RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
             std::chrono::milliseconds limit, std::string_view input) {
  TempDir io;
  const std::string out = io.path() + "/out", err = io.path() + "/err";
  if (!input.empty()) WriteFile(out + ".in", input, 0600);
  Finished f;
  Child child(exe, args, env, out, err);
  auto code = child.WaitExit(limit);
  if (!code) {
    f.timedOut = true;
    child.Signal(SIGKILL);
    code = child.WaitExit(10s);
  }
  f.code = code.value_or(-1);
  f.out = ReadFile(out);
  f.err = ReadFile(err);
  return f;
}

// Lists direct children of `parent` by scanning the numeric /proc entries.
std::vector<pid_t> CoreChildren(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile("/proc/" + name + "/stat");
    // The command name in stat is parenthesised and may contain spaces or ')', so parsing starts
    // after the last ')': the state letter, then the ppid.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    const std::string cmdline = ReadFile("/proc/" + name + "/cmdline");
    const size_t first = cmdline.find('\0');
    // cmdline is NUL-separated, so everything after the first NUL must be exactly "core\0",
    // meaning argv is precisely {program, "core"}.
    if (first != std::string::npos && cmdline.compare(first + 1, std::string::npos, std::string("core\0", 5)) == 0) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

// Signal 0 only tests existence; EPERM counts as still existing.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

namespace {

int BindLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The answer holds only for this moment, because the socket is closed again.
bool LoopbackPortFree(int port) {
  const int fd = BindLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

ServiceRun::ServiceRun(std::string root, std::vector<std::string> env)
    : root_(std::move(root)), outPath_(root_ + "/debug.stdout"), errPath_(root_ + "/debug.stderr") {
  child_.emplace(ServiceExe(), std::vector<std::string>{"debug"}, ChildEnvironment(root_, env), outPath_, errPath_);
  const std::string ready = "{\"ok\":true,\"result\":true}\n";
  bool answered = false;
  // Polls for up to 20 s, with each attempt allowed up to 5 s. It stops early when the child
  // exits, and only a byte-exact ready reply counts.
  WaitFor(
      [&] {
        if (child_->Exited()) return true;
        auto reply = Exchange(PipePathUnder(root_), "{\"method\":\"prepare\"}\n", 5s);
        answered = reply && *reply == ready;
        return answered;
      },
      20s);
  if (!answered) {
    // WaitExit(0ms) just returns the code that Exited already cached.
    const auto code = child_->Exited() ? child_->WaitExit(0ms) : std::nullopt;
    // The destructor does not run when the constructor throws, so the service is stopped here
    // before its output is read into the message.
    Stop(5s);
    throw std::runtime_error("OstrelService debug did not answer on its pipe" +
                             (code ? " (exit code " + std::to_string(*code) + ")" : std::string()) +
                             "\nstdout:\n" + Stdout() + "\nstderr:\n" + Stderr());
  }
}

ServiceRun::~ServiceRun() { Stop(); }

std::string ServiceRun::Send(std::string_view request, std::chrono::milliseconds limit) {
  auto reply = Exchange(PipePathUnder(root_), request, limit);
  // Failures come back as text, so callers always compare a string.
  return reply ? *reply : "<no answer: " + reply.error() + ">";
}

std::string ServiceRun::Call(std::string_view method, std::string_view params) {
  // `method` is inserted without escaping and `params` must already be JSON: Call("status") sends
  // {"method":"status"}\n.
  std::string request = "{\"method\":\"" + std::string(method) + "\"";
  if (!params.empty()) request += ",\"params\":" + std::string(params);
  return Send(request + "}\n");
}

int ServiceRun::Stop(std::chrono::milliseconds limit) {
  // Later calls, including the destructor's, return the first result without signalling again.
  if (exitCode_) return *exitCode_;
  child_->Signal(SIGTERM);
  auto code = child_->WaitExit(limit);
  if (!code) {
    child_->Signal(SIGKILL);
    code = child_->WaitExit(10s);
  }
  exitCode_ = code.value_or(-1);
  return *exitCode_;
}

// Each call rereads the file, so the output includes everything written up to now.
std::string ServiceRun::Stdout() const { return ReadFile(outPath_); }
std::string ServiceRun::Stderr() const { return ReadFile(errPath_); }
std::string ServiceRun::Log() const { return ReadFile(DataDirUnder(root_) + "/service.log"); }

}  // namespace ostrel::e2e
