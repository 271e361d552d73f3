// The program's modes as a user starts them from a console: usage, version,
// the data directory's protection, install and uninstall, a second debug.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/proxycore/proxycore.h"
#include "tests/service/service_process.h"

namespace ostrel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the service executable in each console mode and compares exit code, standard output and
// standard error exactly, each case on a fresh TempDir that the child sees as its root through
// ChildEnvironment, so the data directory and the unit file under it belong to that case alone.
// UnsafeDataDirs pairs a way of preparing the data directory with a check that the refused
// directory was left as it was, and both the debug and the install tests use it. NotifySocket
// plays the service manager's end of the notification socket, bound before the service starts and
// then read in order with Next.
constexpr std::string_view kUsage = "usage: OstrelService.exe [debug|install|uninstall|version]\n";

// Keeps the setuid, setgid and sticky bits as well as the permissions; lstat reports a symlink's
// own mode rather than its target's, and a missing path gives 0, so a mode check on an absent path
// fails.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ServiceCommandLineE2eTest, UnknownOrMissingModePrintsUsageAndExitsWithTwo) {
  TempDir root;
  // Mode names are matched exactly: a different case, a trailing space or an empty string counts
  // as unknown, just like no argument at all.
  const std::vector<std::vector<std::string>> cases = {{}, {"Debug"}, {"VERSION"}, {"help"}, {""}, {"debug "}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "<none>" : "\"" + args[0] + "\"");
    const Finished f = RunProgram(ServiceExe(), args, ChildEnvironment(root.path(), {}), 10s);
    EXPECT_FALSE(f.timedOut);
    EXPECT_EQ(f.code, 2);
    EXPECT_EQ(f.err, kUsage);
    EXPECT_EQ(f.out, "");
  }
  // Checked once after all six runs, so any single run that created the data directory fails the
  // test.
  EXPECT_FALSE(fs::exists(DataDirUnder(root.path()))) << "a usage error must not start anything";
}

TEST(ServiceCommandLineE2eTest, VersionSpellingsPrintTheSameLine) {
  const std::string core = std::to_string(platform::proxycore::kVersionMajor) + "." +
                           std::to_string(platform::proxycore::kVersionMinor) + "." +
                           std::to_string(platform::proxycore::kVersionPatch);
  // The core version's dots are escaped so they match only themselves: core 1.2.3 becomes 1\.2\.3
  // in the pattern, while the service's own version and build number are checked only for shape.
  const std::regex line(R"(OstrelService [0-9]+\.[0-9]+\.[0-9]+ \(build [0-9]+\), core )" +
                        std::regex_replace(core, std::regex(R"(\.)"), R"(\.)") + "\n");
  std::string first;
  const std::vector<std::vector<std::string>> cases = {{"version"}, {"-v"}, {"--version"}, {"version", "debug"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const Finished f = RunProgram(ServiceExe(), args, ChildEnvironment("", {}), 10s);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.err, "");
    EXPECT_TRUE(std::regex_match(f.out, line)) << f.out;
    // The first output is kept, and every later spelling must print the same line byte for byte.
    if (first.empty()) first = f.out;
    EXPECT_EQ(f.out, first);
  }
}

// Each way a data directory may have been prepared by someone else.
struct UnsafeDataDir {
  const char* name;
  const char* cause;
  std::function<void(const std::string& dir, const std::string& elsewhere)> prepare;
  std::function<void(const std::string& dir, const std::string& elsewhere)> untouched;
};

// A function-local static builds the cases once, so index 0 ("symlink") stays the same case that
// the install test reuses.
const std::vector<UnsafeDataDir>& UnsafeDataDirs() {
  static const std::vector<UnsafeDataDir> cases = {
      {"symlink", "it is a junction or link",
       [](const std::string& dir, const std::string& elsewhere) {
         fs::create_directories(elsewhere);
         ::chmod(elsewhere.c_str(), 0755);
         // The link points at an empty 0755 directory, so the untouched check can show that the
         // service neither wrote into the target nor changed its mode.
         fs::create_directory_symlink(elsewhere, dir);
       },
       [](const std::string& dir, const std::string& elsewhere) {
         EXPECT_TRUE(fs::is_symlink(dir));
         EXPECT_TRUE(fs::is_empty(elsewhere));
         EXPECT_EQ(ModeOf(elsewhere), 0755u);
       }},
      {"file", "it is not a directory",
       [](const std::string& dir, const std::string&) { WriteFile(dir, "not a folder", 0600); },
       [](const std::string& dir, const std::string&) { EXPECT_EQ(ReadFile(dir), "not a folder"); }},
      {"mode 0750", "it grants access to an untrusted principal",
       [](const std::string& dir, const std::string&) {
         // 0750 gives the group read and search rights, which the expected cause reports as access
         // for an untrusted principal.
         fs::create_directories(dir);
         ::chmod(dir.c_str(), 0750);
       },
       [](const std::string& dir, const std::string&) {
         EXPECT_EQ(ModeOf(dir), 0750u);
         EXPECT_TRUE(fs::is_empty(dir));
       }},
  };
  return cases;
}

TEST(ServiceCommandLineE2eTest, DebugRefusesADataDirectorySomeoneElseCouldHavePrepared) {
  for (const UnsafeDataDir& c : UnsafeDataDirs()) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string dir = DataDirUnder(root.path()), elsewhere = root.path() + "/elsewhere";
    // Only the parent is created, so prepare alone decides what stands at the data directory's own
    // path.
    fs::create_directories(fs::path(dir).parent_path());
    c.prepare(dir, elsewhere);

    const Finished f = RunProgram(ServiceExe(), {"debug"}, ChildEnvironment(root.path(), {}), 20s);
    // A timeout means debug went on to serve instead of refusing; asserting stops the later checks
    // from reading a run that was killed.
    ASSERT_FALSE(f.timedOut) << "debug ran on an unsafe data directory\n" << f.out;
    EXPECT_EQ(f.code, 1);
    EXPECT_THAT(f.err, StartsWith("error: secure data directory: "));
    EXPECT_THAT(f.err, HasSubstr("not a protected Ostrel data directory: " + std::string(c.cause)));
    EXPECT_THAT(f.out, Not(HasSubstr("service running")));
    c.untouched(dir, elsewhere);
  }
}

TEST(ServiceCommandLineE2eTest, InstallAndUninstallAgainstTheSimulatedServiceManager) {
  TempDir root;
  const auto env = ChildEnvironment(root.path(), {});
  // The unit file is looked for under the temporary root rather than under the machine's /etc.
  const std::string unit = root.path() + "/etc/systemd/system/ostrel.service";

  Finished f = RunProgram(ServiceExe(), {"install"}, env, 60s);
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.out, "Ostrel service installed and running\n");
  // The unit must name the executable's canonical path, so a relative or linked path there fails
  // this check.
  EXPECT_THAT(ReadFile(unit), HasSubstr(fs::canonical(ServiceExe()).string()));
  EXPECT_EQ(ModeOf(DataDirUnder(root.path())), 0700u) << "install creates the protected data directory";

  // Installing over an installed service updates it in place.
  f = RunProgram(ServiceExe(), {"install"}, env, 60s);
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.out, "Ostrel service installed and running\n");

  f = RunProgram(ServiceExe(), {"uninstall"}, env, 60s);
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.out, "Ostrel service removed\n");
  EXPECT_FALSE(fs::exists(unit));

  // Removing a service that is not registered still succeeds.
  f = RunProgram(ServiceExe(), {"uninstall"}, env, 60s);
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.out, "Ostrel service removed\n");
}

TEST(ServiceCommandLineE2eTest, InstallRefusesALinkedDataDirectoryAndSaysWhatToDo) {
  TempDir root;
  const std::string dir = DataDirUnder(root.path()), elsewhere = root.path() + "/elsewhere";
  fs::create_directories(fs::path(dir).parent_path());
  UnsafeDataDirs()[0].prepare(dir, elsewhere);

  const Finished f = RunProgram(ServiceExe(), {"install"}, ChildEnvironment(root.path(), {}), 60s);
  EXPECT_EQ(f.code, 1);
  EXPECT_THAT(f.err, StartsWith("error: "));
  EXPECT_THAT(f.err, HasSubstr("not a protected Ostrel data directory: it is a junction or link"));
  // The message names the exact directory to delete and ends the error output with a newline.
  EXPECT_THAT(f.err, HasSubstr("; delete " + dir + " and install again\n"));
  EXPECT_EQ(f.out, "");
  EXPECT_FALSE(fs::exists(root.path() + "/etc/systemd/system/ostrel.service"));
  UnsafeDataDirs()[0].untouched(dir, elsewhere);
}

TEST(ServiceCommandLineE2eTest, SecondDebugFailsAtThePipeAndLeavesTheFirstServing) {
  TempDir root;
  // The first instance keeps serving on this root, so the second debug, on the same root, meets a
  // pipe that is already taken when it tries to listen.
  ServiceRun first(root.path());

  const Finished second = RunProgram(ServiceExe(), {"debug"}, ChildEnvironment(root.path(), {}), 20s);
  ASSERT_FALSE(second.timedOut) << second.out;
  EXPECT_EQ(second.code, 1);
  EXPECT_THAT(second.err, StartsWith("error: "));
  EXPECT_THAT(second.out, HasSubstr("pipe: listen failed: "));
  // The listen failure is expected both in the second run's standard output and in the first
  // instance's log.
  EXPECT_THAT(first.Log(), HasSubstr("pipe: listen failed: "));

  // The first instance still answers after the failure, and its answer shows no tunnel running.
  EXPECT_EQ(first.Call("isRunning"), "{\"ok\":true,\"result\":false}\n");
  EXPECT_EQ(first.Stop(), 0);
}

// The service manager's end of the notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    // A datagram socket, so each recv in Next returns one whole message; the path is copied into
    // sun_path with room kept for the terminating zero.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind notify");
  }
  ~NotifySocket() { close(fd_); }
  const std::string& path() const { return path_; }
  // The next message, or "" when none came within `limit`.
  std::string Next(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both give the empty string.
    if (poll(&p, 1, static_cast<int>(limit.count())) != 1) return "";
    char buf[256];
    // A message longer than the 256-byte buffer is cut off at 256 bytes, and a failed recv gives
    // "".
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(ServiceCommandLineE2eTest, ServiceModeTellsTheManagerWhenItServesAndWhenItStops) {
  TempDir root;
  NotifySocket manager(root.path() + "/notify");
  // No mode argument together with OSTREL_RUN_AS_SERVICE=1 selects service mode; NOTIFY_SOCKET
  // points the service at this test's socket.
  Child service(ServiceExe(), {},
                ChildEnvironment(root.path(), {"OSTREL_RUN_AS_SERVICE=1", "NOTIFY_SOCKET=" + manager.path()}),
                root.path() + "/out", root.path() + "/err");

  // The service's standard error file is shown when READY=1 does not arrive within 60 seconds.
  ASSERT_EQ(manager.Next(60s), "READY=1") << ReadFile(root.path() + "/err");
  // Ready means serving: the pipe answers at once.
  const Finished call = RunProgram(PipeCallExe(), {PipePathUnder(root.path())}, ChildEnvironment("", {}), 30s,
                                   "{\"method\":\"isRunning\"}\n");
  EXPECT_EQ(call.out, "{\"ok\":true,\"result\":false}\n") << call.err;

  service.Signal(SIGTERM);
  // SIGTERM must bring STOPPING=1 on the notification socket before the process ends with code 0
  // and the log records the stop.
  EXPECT_EQ(manager.Next(30s), "STOPPING=1");
  EXPECT_EQ(service.WaitExit(30s), std::optional<int>(0));
  EXPECT_THAT(ReadFile(DataDirUnder(root.path()) + "/service.log"), HasSubstr("service stopped"));
}

}  // namespace
}  // namespace ostrel::e2e
