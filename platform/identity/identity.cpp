/*
 * Works out who a local socket client is, opens files with that client's file-system rights, looks
 * up accounts and signed-in sessions, and starts detached programs as a user. PeerIdentity reads
 * the kernel's peer credentials and falls back to ProcessGroups, which parses /proc status text;
 * SessionVariables runs the same uid check before and after reading a process's environment. As
 * root, ClientOpener::OpenRead runs OpenAsOnThisThread on a fresh thread, so the per-thread
 * changes to file-system ids and groups never touch a thread other code uses, and CheckRegular
 * then refuses non-regular files and clears O_NONBLOCK. StartDetachedAs builds argv and envp
 * before fork, and its child reports a failing errno through a close-on-exec pipe.
 */
#include "platform/identity/identity.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>


namespace ostrel::platform::identity {
namespace {

// Raw system calls: the C library's wrappers of setgroups and the set*id
// family change every thread of the process, and these must change one.
long SetFsUid(uid_t uid) { return ::syscall(SYS_setfsuid, uid); }
long SetFsGid(gid_t gid) { return ::syscall(SYS_setfsgid, gid); }
long SetThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data());
}
// Passing -1, which matches no real id, makes setfsuid/setfsgid change nothing and return the
// current value, so these read the ids back to check whether a change took effect.
uid_t CurrentFsUid() { return static_cast<uid_t>(SetFsUid(static_cast<uid_t>(-1))); }
gid_t CurrentFsGid() { return static_cast<gid_t>(SetFsGid(static_cast<gid_t>(-1))); }

std::vector<gid_t> ThreadGroups() {
  // Two steps: a count with size 0, then the fill. A failure of either call yields an empty list,
  // not an error.
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(n > 0 ? static_cast<size_t>(n) : 0);
  if (n > 0 && ::getgroups(n, groups.data()) < 0) groups.clear();
  return groups;
}

// Ends the process with status 1 at once, skipping destructors and atexit handlers, so nothing
// more runs after an incomplete restore; stderr is flushed first because _Exit does not flush
// stdio buffers.
[[noreturn]] void CannotRevert(const char* what, int err) {
  std::fprintf(stderr, "RevertToSelf failed: %s: %s\n", what, std::strerror(err));
  std::fflush(stderr);
  std::_Exit(1);
}

// Without blocking on a FIFO or a device, and never through a link in the
// last place: the client names the file itself, not something it points at.
Result<process::Fd> OpenRegular(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, O_NOFOLLOW fails the open when
  // the last component is a symbolic link, and O_CLOEXEC keeps the descriptor out of programs
  // started later. A failure carries the errno text, such as "Permission denied".
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return Fail(ErrnoErr("open " + path, errno));
  return process::Fd(fd);
}

// The opened file must be a regular file; reading it later blocks normally.
Result<process::Fd> CheckRegular(process::Fd fd) {
  struct stat st {};
  // fstat on the open descriptor checks the very file that was opened, not whatever the path names
  // now; directories, FIFOs and devices such as /dev/null all open read-only without error and are
  // refused here.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail("not a regular file");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // If F_GETFL fails, the flag is left as it is and the descriptor is still returned.
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Opens with the client's file-system identity on the calling thread, which
// must be one that nothing else uses.
Result<process::Fd> OpenAsOnThisThread(const Identity& who, const std::string& path) {
  // Saved before any change, so the same values can be put back and compared afterwards.
  const uid_t own_uid = CurrentFsUid();
  const gid_t own_gid = CurrentFsGid();
  const std::vector<gid_t> own_groups = ThreadGroups();
  // Groups and gid first: changing the uid away from root drops the rights
  // needed to change the others.
  if (SetThreadGroups(who.groups) != 0) return Fail(ErrnoErr("client groups", errno));
  // The return values are not checked because these calls return the previous id rather than
  // success; the ids are read back on the next lines instead.
  SetFsGid(who.gid);
  SetFsUid(who.uid);
  Result<process::Fd> opened = Fail("not opened");
  // If the kernel kept either old id, the open is not tried, so it never runs with a half-changed
  // identity.
  if (CurrentFsUid() != who.uid || CurrentFsGid() != who.gid) {
    opened = Fail("impersonate: cannot take the client's identity");
  } else {
    opened = OpenRegular(path);
  }
  // Back to the service's own identity at once.
  SetFsUid(own_uid);
  SetFsGid(own_gid);
  if (CurrentFsUid() != own_uid) CannotRevert("file-system uid", EPERM);
  if (CurrentFsGid() != own_gid) CannotRevert("file-system gid", EPERM);
  if (SetThreadGroups(own_groups) != 0) CannotRevert("groups", errno);
  // The open's result, success or failure, is returned only once the thread's own identity is
  // back.
  return opened;
}

// Reads the whole file into a string; on failure the message uses errno as the failed open left
// it.
Result<std::string> ReadText(const std::string& path) {
  std::ifstream f(path);
  if (!f) return Fail(ErrnoErr("read " + path, errno));
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// lstat, so a symbolic link counts as existing even when its target is missing; any stat failure
// reads as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Only the first two numbers of the Uid: line (real and effective) are compared: with uid 1000,
// "Uid: 1000 1000 0 0" passes and "Uid: 0 1000 …" fails. Every number on the Groups: line is
// collected, and a Groups: line with no numbers gives an empty list rather than an error.
Result<std::vector<gid_t>> ProcessGroups(pid_t pid, uid_t uid) {
  auto text = ReadText(fmt::format("/proc/{}/status", pid));
  if (!text) return Fail(text.error());
  std::istringstream lines(*text);
  std::string line;
  bool uid_ok = false, have_groups = false;
  std::vector<gid_t> groups;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "Uid:") {
      unsigned long real = 0, effective = 0;
      fields >> real >> effective;
      uid_ok = real == uid && effective == uid;
    } else if (key == "Groups:") {
      have_groups = true;
      unsigned long g;
      while (fields >> g) groups.push_back(static_cast<gid_t>(g));
    }
  }
  if (!uid_ok) return Fail(Errf("process {} no longer runs as uid {}", pid, uid));
  if (!have_groups) return Fail(Errf("process {}: no groups listed", pid));
  return groups;
}

Result<Identity> PeerIdentity(int socketFd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return Fail(ErrnoErr("peer credentials", errno));
  }
  // Groups start empty and are filled either from the socket option or from /proc.
  Identity id{cred.pid, cred.uid, cred.gid, {}};
  // Room for 64 groups first. On ERANGE the kernel puts the bytes it needs in glen and the buffer
  // grows to that size.
  std::vector<gid_t> groups(64);
  while (true) {
    socklen_t glen = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen) == 0) {
      groups.resize(glen / sizeof(gid_t));
      id.groups = std::move(groups);
      return id;
    }
    // A retry happens only when the needed size exceeds the buffer, so a repeated ERANGE without
    // growth cannot loop; any other error, such as an option the kernel lacks, falls through to
    // /proc.
    if (errno == ERANGE && glen / sizeof(gid_t) > groups.size()) {
      groups.resize(glen / sizeof(gid_t));
      continue;
    }
    break;
  }
  // Subject to ProcessGroups' uid check: if the peer has exited and its pid now runs as another
  // uid, this fails with "peer groups" as context.
  auto fallback = ProcessGroups(cred.pid, cred.uid);
  if (!fallback) return Fail(Wrap(fallback.error(), "peer groups"));
  id.groups = std::move(*fallback);
  return id;
}

Result<process::Fd> ClientOpener::OpenRead(const Identity& who, const std::string& path) {
  // Without root the ids cannot be changed, so the file opens with the service's own rights and
  // `who` is unused.
  if (::geteuid() != 0) {
    auto fd = OpenRegular(path);
    if (!fd) return fd;
    return CheckRegular(std::move(*fd));
  }
  Result<process::Fd> opened = Fail("not opened");
  // A new thread for each call: only that thread's ids change, and it ends after the join. join
  // returns before opened, who and path leave scope, so the by-reference captures stay valid.
  // CheckRegular then runs here, because fstat needs no particular identity.
  std::thread([&] { opened = OpenAsOnThisThread(who, path); }).join();
  if (!opened) return opened;
  return CheckRegular(std::move(*opened));
}

// Every call is recorded in seen, refused ones included. A denied (uid, path) pair must match the
// path string exactly and fails with EACCES text like a real refusal; anything else takes the same
// open-and-check path as the non-root real opener.
Result<process::Fd> FakeOpener::OpenRead(const Identity& who, const std::string& path) {
  seen.push_back(who);
  if (denied.contains({who.uid, path})) return Fail(ErrnoErr("open " + path, EACCES));
  auto fd = OpenRegular(path);
  if (!fd) return fd;
  return CheckRegular(std::move(*fd));
}

Result<User> LookupUser(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A 16 KiB buffer; a record that does not fit makes getpwuid_r return ERANGE, which is reported,
  // not retried.
  std::vector<char> buf(16 * 1024);
  const int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
  if (rc != 0) return Fail(ErrnoErr(fmt::format("user {}", uid), rc));
  if (!found) return Fail(Errf("user {}: no such user", uid));
  User u;
  u.uid = pw.pw_uid;
  u.gid = pw.pw_gid;
  // Missing fields get defaults: a null name becomes empty, a null home becomes "/", and a null or
  // empty shell becomes /bin/sh.
  u.name = pw.pw_name ? pw.pw_name : "";
  u.home = pw.pw_dir ? pw.pw_dir : "/";
  u.shell = pw.pw_shell && *pw.pw_shell ? pw.pw_shell : "/bin/sh";
  // n goes in and out: with too few slots getgrouplist returns -1 and sets n to the count it
  // needs. The second call uses that size, and a second failure gives no groups. The list includes
  // u.gid itself.
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  if (::getgrouplist(u.name.c_str(), u.gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (::getgrouplist(u.name.c_str(), u.gid, groups.data(), &n) < 0) n = 0;
  }
  // std::max keeps a negative n from wrapping in the cast to size_t.
  groups.resize(static_cast<size_t>(std::max(n, 0)));
  u.groups = std::move(groups);
  return u;
}

// For example root "/tmp/r" and uid 1000 give "/tmp/r/run/user/1000"; an empty root gives
// "/run/user/1000".
std::string RuntimeDir(const std::string& root, uid_t uid) { return fmt::format("{}/run/user/{}", root, uid); }

Result<User> SessionUser(const std::string& root, uint32_t session) {
  const uid_t uid = static_cast<uid_t>(session);
  struct stat st {};
  const std::string dir = RuntimeDir(root, uid);
  // lstat, so a symbolic link in its place does not count: only a real directory owned by the uid
  // means signed in, and only then is the account looked up.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
    return Fail(Errf("no user is signed in to session {}", session));
  }
  return LookupUser(uid);
}

std::vector<std::string> UserEnvironment(const User& user, const std::string& runtimeDir) {
  std::vector<std::string> env = {
      "HOME=" + user.home,
      "USER=" + user.name,
      "LOGNAME=" + user.name,
      "SHELL=" + user.shell,
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "XDG_RUNTIME_DIR=" + runtimeDir,
  };
  // Probes wayland-0 through wayland-9 and takes the lowest that exists; Exists accepts any kind
  // of entry, not only sockets.
  for (int i = 0; i < 10; ++i) {
    const std::string name = fmt::format("wayland-{}", i);
    if (Exists(runtimeDir + "/" + name)) {
      env.push_back("WAYLAND_DISPLAY=" + name);
      break;
    }
  }
  if (Exists(runtimeDir + "/bus")) env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDir + "/bus");
  return env;
}

Result<std::vector<std::string>> SessionVariables(pid_t pid, uid_t uid) {
  // The uid is checked before and after: a pid given to a new process in
  // between would show in one of the two.
  if (auto before = ProcessGroups(pid, uid); !before) return Fail(before.error());
  auto text = ReadText(fmt::format("/proc/{}/environ", pid));
  if (!text) return Fail(text.error());
  if (auto after = ProcessGroups(pid, uid); !after) return Fail(after.error());
  constexpr size_t kMaxValue = 4096;  // a display, a path or a bus address
  std::vector<std::string> found;
  // Entries are separated by NUL; a last entry without a trailing NUL runs to the end of the text.
  for (size_t at = 0; at < text->size();) {
    size_t end = text->find('\0', at);
    if (end == std::string::npos) end = text->size();
    const std::string_view entry(text->data() + at, end - at);
    at = end + 1;
    const size_t eq = entry.find('=');
    // Entries without '=' or with a value over 4096 bytes are skipped, so a 5000-character
    // WAYLAND_DISPLAY is dropped.
    if (eq == std::string_view::npos || entry.size() - eq - 1 > kMaxValue) continue;
    for (const char* name : kSessionVariables) {
      // Exact name match, so DISPLAY_EXTRA is not DISPLAY. WithVariables replaces an earlier entry
      // of the same name in place, so a repeated name keeps the later value at the first one's
      // position.
      if (entry.substr(0, eq) == name) {
        found = WithVariables(std::move(found), {std::string(entry)});
        break;
      }
    }
  }
  return found;
}

std::vector<std::string> WithVariables(std::vector<std::string> env, const std::vector<std::string>& overrides) {
  for (const std::string& o : overrides) {
    // The name keeps its '=', so "DISPLAY=" does not match "DISPLAYX=1".
    const std::string_view name = std::string_view(o).substr(0, o.find('=') + 1);
    bool replaced = false;
    for (std::string& e : env) {
      // Only the first entry with that name is replaced.
      if (std::string_view(e).starts_with(name)) {
        e = o;
        replaced = true;
        break;
      }
    }
    // New names are appended in the order of the overrides.
    if (!replaced) env.push_back(o);
  }
  return env;
}

Result<pid_t> StartDetachedAs(const process::Spec& spec, const User* user, Become become) {
  // With no user, starting is left to process::StartDetached.
  if (!user) return process::StartDetached(spec);

  // Everything the child needs is made before the fork: between fork and
  // exec only async-signal-safe calls may run.
  std::vector<char*> argv{const_cast<char*>(spec.path.c_str())};
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // False only when not root and the user is the caller's own euid; then no group or id change is
  // tried.
  const bool switch_user = ::geteuid() == 0 || user->uid != ::geteuid();
  const char* dir = spec.dir.empty() ? nullptr : spec.dir.c_str();

  int report[2];
  // The write end closes on a successful execve, so the parent's read sees end-of-file on success
  // and one int errno on failure.
  if (::pipe2(report, O_CLOEXEC) != 0) return Fail(ErrnoErr("pipe", errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Fail(ErrnoErr("fork", e));
  }
  if (pid == 0) {
    // Writes the errno for the parent, then _exit(127) without running the parent's atexit
    // handlers.
    auto fail = [&](int e) {
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    };
    ::setsid();
    // The signal mask and ignored dispositions are inherited across fork and exec, so they are
    // reset to let the program start with defaults; sigaction on SIGKILL, SIGSTOP or unused
    // numbers just fails.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) fail(errno);
    // The standard streams go to /dev/null; the extra descriptor is marked close-on-exec by the
    // next call.
    for (int i = 0; i < 3; ++i) ::dup2(null, i);
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    if (switch_user) {
      // Groups first, then gid, then uid: after the uid leaves root the others could no longer be
      // changed. setres*id sets the real, effective and saved ids, leaving no way back to root.
      // With Become::GroupsOnly the uid and gid stay as they are.
      if (::syscall(SYS_setgroups, user->groups.size(), user->groups.empty() ? nullptr : user->groups.data()) != 0) {
        fail(errno);
      }
    }
    if (switch_user && become == Become::User) {
      if (::syscall(SYS_setresgid, user->gid, user->gid, user->gid) != 0) fail(errno);
      if (::syscall(SYS_setresuid, user->uid, user->uid, user->uid) != 0) fail(errno);
    }
    // chdir comes after the switch, so the directory must be reachable with the user's rights.
    if (dir && ::chdir(dir) != 0) fail(errno);
    ::execve(argv[0], argv.data(), envp.data());
    fail(errno);
  }
  ::close(report[1]);
  // n == sizeof means the child reported a failure; 0 means end-of-file, so the exec succeeded.
  // The read is retried on EINTR.
  int child_errno = 0;
  ssize_t n;
  while ((n = ::read(report[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == sizeof child_errno) {
    int ws;
    // The failed child is reaped at once so no zombie is left. The message carries the strerror
    // text, such as "No such file or directory".
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    return Fail(Errf("fork/exec {}: {}", spec.path, std::strerror(child_errno)));
  }
  // A detached thread for each started child blocks in waitpid and reaps it when it exits; the pid
  // is captured by value.
  std::thread([pid] {
    int ws;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace ostrel::platform::identity
