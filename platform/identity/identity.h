// Acting for a local user: who the client of a socket is, opening a file with
// that client's rights (not the service's), and starting a program in a
// signed-in user's session.
//
// A "session" here is a user's graphical log-on. A user has at most one that
// matters to us, so a session is identified by its user's uid; the user is
// signed in while their runtime directory <root>/run/user/UID exists and
// belongs to them (logind creates it at the first log-on and removes it at
// the last log-off).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/err.h"
#include "platform/process/fd.h"
#include "platform/process/process.h"

namespace ostrel::platform::identity {

// A local client as the kernel saw it when it connected.
struct Identity {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// The peer of a connected Unix socket: pid, uid and gid from SO_PEERCRED and
// the groups from SO_PEERGROUPS, both fixed at connect time. Where the kernel
// lacks SO_PEERGROUPS the groups come from /proc/PID/status, and only while
// that process still runs as the peer's uid.
Result<Identity> PeerIdentity(int socketFd);

// The supplementary groups /proc/PID/status lists; refused when the process's
// real or effective uid is not `uid` (it ended and the pid was reused).
Result<std::vector<gid_t>> ProcessGroups(pid_t pid, uid_t uid);

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Opens `path` for reading with the rights of `who`. Anything but a regular
  // file is refused with "not a regular file"; a symbolic link as the last
  // component is refused by the open itself.
  virtual Result<process::Fd> OpenRead(const Identity& who, const std::string& path) = 0;
};

// The real opener. As root it opens on a short-lived thread of its own whose
// file-system uid, gid and groups are the client's (setfsuid, setfsgid and
// setgroups act on the calling thread only), and puts the thread back before
// anything else runs on it; a thread that cannot be put back ends the process.
// Not running as root, it can only open as itself.
class ClientOpener final : public FileOpener {
 public:
  Result<process::Fd> OpenRead(const Identity& who, const std::string& path) override;
};

// A stand-in for tests: opens as the caller, but refuses the (uid, path)
// pairs in `denied` as the system would refuse a file the user may not read.
class FakeOpener final : public FileOpener {
 public:
  Result<process::Fd> OpenRead(const Identity& who, const std::string& path) override;
  std::set<std::pair<uid_t, std::string>> denied;
  std::vector<Identity> seen;
};

// A user account, for starting a program on its behalf.
struct User {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string name, home, shell;
};

Result<User> LookupUser(uid_t uid);
// <root>/run/user/UID.
std::string RuntimeDir(const std::string& root, uid_t uid);
// The signed-in user of `session` (a uid); fails when nobody is signed in.
Result<User> SessionUser(const std::string& root, uint32_t session);

// The environment of a fresh log-on of `user`, nothing of the caller's own:
// HOME, USER, LOGNAME, SHELL, PATH and XDG_RUNTIME_DIR, and the session's
// desktop and bus (WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS) when the
// runtime directory holds their sockets.
std::vector<std::string> UserEnvironment(const User& user, const std::string& runtimeDir);

// The variables by which a program finds the user's graphical session: its
// display, its Wayland compositor, its X authority file and its bus.
inline constexpr const char* kSessionVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                                                    "DBUS_SESSION_BUS_ADDRESS"};

// Those of kSessionVariables that process `pid` was started with, as
// "NAME=value"; refused when the process does not run as `uid` (it ended
// and its pid went to another process).
Result<std::vector<std::string>> SessionVariables(pid_t pid, uid_t uid);

// `env` with each of `overrides` ("NAME=value") in place of the entry of the
// same name, or added at the end.
std::vector<std::string> WithVariables(std::vector<std::string> env, const std::vector<std::string>& overrides);

// How much of the user a detached child takes on before its exec: all of it,
// or only the groups when the program it runs (systemd-run) switches the uid
// and gid itself and the child must stay root until then.
enum class Become { User, GroupsOnly };

// Starts `spec` in a session of its own, outside any job, with its standard
// streams on /dev/null; as `user` when given (its uid, gid and groups, or
// with Become::GroupsOnly its groups alone), else as the caller. Returns the
// process id; the process is reaped in the background.
Result<pid_t> StartDetachedAs(const process::Spec& spec, const User* user, Become become = Become::User);

}  // namespace ostrel::platform::identity
