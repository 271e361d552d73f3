/*
 * Implements a per-session named mutex as a non-blocking exclusive flock on a file in a private
 * runtime folder. Create opens the file without following links and records whether it took the
 * lock, found another holder, or holds nothing. Moves hand the descriptor over and leave the
 * source in NoHandle.
 */
#include "platform/window/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace ostrel::platform::window {
namespace {

// The namespace prefix of a name selects the folder; the rest is the file name.
std::string FileNameOf(std::string_view name) {
  const auto slash = name.find('\\');
  // Only the first backslash separates the namespace, so "Local\\Some.Name" yields "Some.Name";
  // slashes become underscores so the name cannot reach another folder.
  std::string file(slash == std::string_view::npos ? name : name.substr(slash + 1));
  for (char& c : file) {
    if (c == '/') c = '_';
  }
  return file;
}

// A folder in /tmp is only usable when it is ours, a real folder, and closed to others.
bool IsPrivateFolder(const std::filesystem::path& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return false;
  // lstat does not follow a link, so a symlink at the path fails the folder test; any group or
  // other permission bit also rejects it.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path SessionRuntimeDir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return runtime;
  }
  const std::filesystem::path fallback = "/tmp/ostrel-" + std::to_string(geteuid());
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(fallback) ? fallback : std::filesystem::path{};
}

NamedMutex NamedMutex::Create(std::string_view name, const std::filesystem::path& folder) {
  NamedMutex mutex;
  const std::string file = FileNameOf(name);
  // An empty folder from SessionRuntimeDir, or a name that is empty or a dot entry, leaves the
  // mutex in NoHandle.
  if (folder.empty() || file.empty() || file == "." || file == "..") return mutex;
  const std::filesystem::path path = folder / file;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return mutex;
  mutex.fd_ = fd;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    mutex.state_ = State::Owned;
    mutex.owned_ = true;
  } else if (errno == EWOULDBLOCK) {
    mutex.state_ = State::AlreadyExisted;
  } else {
    // A file system without locks: run as if no mutex could be made.
    close(fd);
    mutex.fd_ = -1;
  }
  return mutex;
}

NamedMutex NamedMutex::Create(std::string_view name) { return Create(name, SessionRuntimeDir()); }

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(other.fd_), state_(other.state_), owned_(other.owned_) {
  other.fd_ = -1;
  other.owned_ = false;
  other.state_ = State::NoHandle;
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    state_ = other.state_;
    owned_ = other.owned_;
    other.fd_ = -1;
    other.owned_ = false;
    other.state_ = State::NoHandle;
  }
  return *this;
}

NamedMutex::~NamedMutex() { Close(); }

void NamedMutex::Release() {
  if (fd_ >= 0 && owned_) flock(fd_, LOCK_UN);
  owned_ = false;
}

void NamedMutex::Close() {
  Release();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  state_ = State::NoHandle;
}

}  // namespace ostrel::platform::window
