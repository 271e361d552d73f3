/*
 * Exercises starting, waiting, terminating and detaching children, and the kill-on-close job. The
 * test binary also plays the service: when started with the role variable set, it puts a sleeping
 * child into the job and prints that child's pid. The job test then kills the service and checks
 * that the child dies too. Each process end is observed through a pidfd handle, taken while the
 * process is known to be alive, because a bare pid may be reaped and reused in the meantime.
 */
#include "platform/process/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/stream.h"
#include "common/testing/read_file.h"
#include "platform/process/fd.h"
#include "platform/process/job.h"

namespace ostrel::platform::process {
namespace {

using namespace std::chrono_literals;

// The test binary doubles as a "service" that puts a child into the job; the
// test kills it and checks that the child goes with it.
[[noreturn]] void RunServiceRole() {
  // A write to the test's pipe after the test has closed it then fails with an error instead of
  // ending this process.
  IgnoreBrokenPipe();
  auto job = Job::KillOnClose();
  // Each distinct exit code tells the test which step failed.
  if (!job) _exit(10);
  Spec spec;
  spec.path = "/bin/sleep";
  spec.args = {"1000"};
  auto child = Start(spec);
  if (!child) _exit(11);
  // Assign sends the child's group id to the keeper that KillOnClose forked just above.
  if (!(*job)->Assign(child->Pid())) _exit(12);
  const std::string line = std::to_string(child->Pid()) + "\n";
  // The test reads this line to learn the child's pid.
  if (::write(1, line.data(), line.size()) < 0) _exit(13);
  while (true) ::pause();
}

// Runs during static initialization, before any test. A copy started with the role variable
// therefore becomes the service and never reaches the tests.
const bool kRole = [] {
  if (const char* role = std::getenv("OSTREL_PROCESS_TEST_ROLE"); role && std::string(role) == "service") {
    RunServiceRole();
  }
  return false;
}();

Spec Cmd(std::string path, std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
  Spec spec;
  spec.path = std::move(path);
  spec.args = std::move(args);
  spec.env = std::move(env);
  return spec;
}

using ostrel::testing::ReadAll;

// A handle on the process itself, taken while it is known to be alive: unlike
// its id, which the background reaper may free and the system hand to another
// process at once, the handle never names anything else.
Fd OpenPid(pid_t pid) {
  // A negative result from the raw system call leaves the Fd invalid.
  Fd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  EXPECT_TRUE(fd.valid()) << "pidfd_open " << pid << ": " << std::strerror(errno);
  return fd;
}

// The handle turns readable once the process has ended, reaped or not.
bool WaitGone(const Fd& pid, std::chrono::milliseconds limit) {
  pollfd p{pid.get(), POLLIN, 0};
  int n;
  // Retries on EINTR; n is 1 once the handle is readable and 0 on timeout.
  while ((n = ::poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  return n == 1;
}

// A zero timeout only checks, without waiting.
bool Gone(const Fd& pid) { return WaitGone(pid, 0ms); }

struct Started {
  Process proc;
  Fd in, out, err;
};

// The child receives copies of the child-side ends. The local ends here are closed when in, out
// and err go out of scope on return, so ReadAll sees end of file once the child exits.
Started StartWithPipes(Spec spec) {
  auto in = MakePipe();
  auto out = MakePipe();
  auto err = MakePipe();
  EXPECT_TRUE(in && out && err);
  spec.stdin_fd = in->read.get();
  spec.stdout_fd = out->write.get();
  spec.stderr_fd = err->write.get();
  auto proc = Start(spec);
  EXPECT_TRUE(proc) << (proc ? "" : proc.error().Text());
  // Copying proc shares its State, so the returned Process waits for the same child.
  return Started{*proc, std::move(in->write), std::move(out->read), std::move(err->read)};
}

TEST(ProcessTest, RedirectsStreamsAndReportsExitStatus) {
  auto s = StartWithPipes(Cmd("/bin/sh", {"-c", "read x; echo \"got:$x\"; echo oops >&2; exit 3"}));
  ASSERT_TRUE(FdWriter(s.in.get()).Write("hello\n"));
  // Closing standard input lets the shell's read finish.
  s.in.Close();
  EXPECT_EQ(ReadAll(s.out.get()), "got:hello\n");
  EXPECT_EQ(ReadAll(s.err.get()), "oops\n");
  const ExitStatus st = s.proc.Wait();
  EXPECT_EQ(st.code, 3);
  EXPECT_EQ(st.Text(), "exit status 3");
  EXPECT_EQ(s.proc.Wait().Text(), "exit status 3");  // a second wait answers the same
}

TEST(ProcessTest, ChildGetsExactlyTheGivenEnvironmentAndDirectory) {
  auto s = StartWithPipes(Cmd("/usr/bin/env", {}, {"A=1", "b=two words"}));
  EXPECT_EQ(ReadAll(s.out.get()), "A=1\nb=two words\n");
  EXPECT_EQ(s.proc.Wait().code, 0);

  Spec pwd = Cmd("/bin/pwd");
  pwd.dir = "/tmp";
  auto p = StartWithPipes(pwd);
  EXPECT_EQ(ReadAll(p.out.get()), "/tmp\n");
  p.proc.Wait();
}

TEST(ProcessTest, ChildInheritsOnlyItsStandardStreams) {
  // dup leaves close-on-exec clear, so only the spawn's closefrom keeps this descriptor out of the
  // child.
  const int leaked = ::dup(2);  // a descriptor without close-on-exec
  ASSERT_GE(leaked, 3);
  auto s = StartWithPipes(Cmd("/bin/sh", {"-c", "ls /proc/$$/fd"}));
  // $$ is the shell's pid, so this lists the shell's own descriptors.
  EXPECT_EQ(ReadAll(s.out.get()), "0\n1\n2\n");
  s.proc.Wait();
  ::close(leaked);
}

TEST(ProcessTest, TerminateKillsTheWholeGroup) {
  auto s = StartWithPipes(Cmd("/bin/sh", {"-c", "sleep 1000 & echo $!; wait"}));
  FdReader r(s.out.get());
  BufferedReader br(r);
  auto line = br.ReadSlice('\n');
  ASSERT_TRUE(line);
  const pid_t background = std::stoi(std::string(line->data));
  // Taken before Terminate, while the pid still names the background sleep.
  const Fd background_handle = OpenPid(background);
  // The background sleep stays in the shell's group, whose id is the spawned pid.
  EXPECT_EQ(::getpgid(background), s.proc.Pid());

  s.proc.Terminate();
  const ExitStatus st = s.proc.Wait();
  EXPECT_EQ(st.Text(), "signal: killed");
  EXPECT_TRUE(WaitGone(background_handle, 30s));
  s.proc.Terminate();  // after the reap: nothing to do, nothing hit
}

TEST(ProcessTest, MissingProgramFailsToStart) {
  auto p = Start(Cmd("/nonexistent/program"));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Text(), "fork/exec /nonexistent/program: No such file or directory");
}

TEST(ProcessTest, DetachedProcessRunsInItsOwnSession) {
  auto pid = StartDetached(Cmd("/bin/sleep", {"1000"}));
  ASSERT_TRUE(pid);
  const Fd handle = OpenPid(*pid);
  // A session leader's session id equals its pid.
  EXPECT_EQ(::getsid(*pid), *pid);
  ::kill(*pid, SIGKILL);
  // The background reaper may free the pid, so the end is watched through the handle.
  EXPECT_TRUE(WaitGone(handle, 30s));
}

TEST(JobTest, RefusesTheServicesOwnGroup) {
  auto job = Job::KillOnClose();
  ASSERT_TRUE(job);
  EXPECT_EQ(*Job::KillOnClose(), *job);  // one job per process
  // The group of getpid is by definition this process's own group, so Assign refuses it.
  EXPECT_FALSE((*job)->Assign(::getpid()));
}

TEST(JobTest, ChildrenDieWhenTheServiceIsKilled) {
  auto out = MakePipe();
  ASSERT_TRUE(out);
  // In the spawned child, /proc/self/exe is the test binary, and its environment holds only the
  // role variable.
  Spec spec = Cmd("/proc/self/exe", {}, {"OSTREL_PROCESS_TEST_ROLE=service"});
  spec.stdout_fd = out->write.get();
  auto service = Start(spec);
  ASSERT_TRUE(service);
  // Only the service now holds the write end. If the service dies before writing, the read sees
  // end of file instead of waiting for the deadline.
  out->write.Close();
  FdReader r(out->read.get());
  r.SetDeadline(std::chrono::steady_clock::now() + 60s);
  BufferedReader br(r);
  auto line = br.ReadSlice('\n');
  // A line cut short by end of file or by the deadline does not give a child pid.
  ASSERT_TRUE(line && line->end == BufferedReader::SliceEnd::Delimiter) << "service role gave no child";
  const pid_t child = std::stoi(std::string(line->data));
  const Fd child_handle = OpenPid(child);
  ASSERT_FALSE(Gone(child_handle));

  ::kill(service->Pid(), SIGKILL);
  EXPECT_EQ(service->Wait().Text(), "signal: killed");
  // The sleep runs in its own group, not the service's, so only the keeper, on seeing the
  // service's socket close, can have killed it.
  EXPECT_TRUE(WaitGone(child_handle, 30s)) << "child " << child << " outlived the service";
}

}  // namespace
}  // namespace ostrel::platform::process
