#include "service/datadir/datadir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/ostrel_root.h"

namespace ostrel::datadir {
namespace {

const Err& kNotProtected = *new Err(Err::Sentinel("not a protected Ostrel data directory"));  // never destroyed: tasks may read it during exit

Status Refuse(std::string_view why) { return Fail(WrapAfter(kNotProtected, fmt::format(": {}", why))); }

// root, or the user the service runs as (tests run it unprivileged).
bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

std::string ProcFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A POSIX access list with more than the owner, group and other entries
// names further users or groups.
bool HasExtendedAcl(const std::string& path) {
  const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
  return n > static_cast<ssize_t>(4 + 3 * 8);
}

}  // namespace

const Err& ErrNotProtectedDataDir() { return kNotProtected; }

std::string dataDir() { return OstrelRoot() + "/var/lib/ostrel"; }

Result<std::string> exePath() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(Errf("executable path: {}", ec.message()));
  auto resolved = std::filesystem::canonical(p, ec);
  if (ec) resolved = p;
  return std::filesystem::absolute(resolved).string();
}

Status checkDataDirHandle(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail(ErrnoErr("stat", errno));
  if (S_ISLNK(st.st_mode)) return Refuse("it is a junction or link");
  if (!S_ISDIR(st.st_mode)) return Refuse("it is not a directory");
  if (!TrustedOwner(st.st_uid)) return Refuse("untrusted owner");
  if ((st.st_mode & 077) != 0 || HasExtendedAcl(ProcFd(fd))) {
    return Refuse("it grants access to an untrusted principal");
  }
  return {};
}

Status ensureDataDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(ErrnoErr("create " + path, errno));

  // The directory entry itself, never what a link points to.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoErr("open " + path, errno));
  if (auto s = checkDataDirHandle(fd); !s) {
    ::close(fd);
    return Fail(Wrap(s.error(), path));
  }
  // Re-apply owner and mode through the checked directory, and drop any
  // default access list so new files inherit nothing.
  const int dir = ::open(ProcFd(fd).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(fd);
  if (dir < 0) return Fail(ErrnoErr("open " + path, errno));
  Status result;
  if (geteuid() == 0 && ::fchown(dir, 0, 0) != 0) result = Fail(ErrnoErr("set owner " + path, errno));
  if (result && ::fchmod(dir, 0700) != 0) result = Fail(ErrnoErr("set mode " + path, errno));
  if (result && fremovexattr(dir, "system.posix_acl_default") != 0 && errno != ENODATA && errno != ENOTSUP) {
    result = Fail(ErrnoErr("set access list " + path, errno));
  }
  ::close(dir);
  return result;
}

}  // namespace ostrel::datadir
