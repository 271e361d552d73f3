#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::platform::window {

// The folder private to this user's log-on session: $XDG_RUNTIME_DIR, or
// /tmp/ostrel-<uid> (created 0700, ours alone) when that is unset. Empty when
// neither can be used.
std::filesystem::path SessionRuntimeDir();

// A mutex shared by the processes of one log-on session, named like
// "Local\\Some.Name": an exclusive lock on a file of that name (without the
// namespace) in the session's runtime folder. The lock goes with the process.
class NamedMutex {
 public:
  // What Create found.
  enum class State {
    NoHandle,       // the lock file could not be made: nothing is held
    Owned,          // first of its name: this process holds the lock
    AlreadyExisted, // another process holds it; this one holds an unowned handle
  };

  // Opens (creating) the lock file in `folder` and tries to take it at once.
  static NamedMutex Create(std::string_view name, const std::filesystem::path& folder);
  // The same in SessionRuntimeDir().
  static NamedMutex Create(std::string_view name);

  NamedMutex() = default;
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  State state() const { return state_; }
  bool hasHandle() const { return fd_ >= 0; }
  bool alreadyExisted() const { return state_ == State::AlreadyExisted; }
  bool owns() const { return owned_; }

  // Gives the lock up (when owned); the handle stays open.
  void Release();
  // Releases and closes the handle.
  void Close();

 private:
  int fd_ = -1;
  State state_ = State::NoHandle;
  bool owned_ = false;
};

}  // namespace ostrel::platform::window
