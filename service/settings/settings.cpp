/*
 * Stores the two settings as a small JSON file. Load reads the whole file, parses it and takes the
 * two booleans by name, using true for any key that is absent. Save writes Encode's exact text to
 * a uniquely named temporary file beside the target, syncs it, renames it over the target and then
 * syncs the directory. RemoveStaleTemporaries matches names using the same prefix and suffix
 * constants that Save builds its names from, so the two must stay in step.
 */
#include "service/settings/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/json.h"
#include "common/json_fields.h"

namespace ostrel::settings {
namespace {

// Save builds the temporary name from these and RemoveStaleTemporaries matches against them;
// changing one changes both.
constexpr std::string_view kTempPrefix = ".settings-";
constexpr std::string_view kTempSuffix = ".tmp";

// Reads until read returns 0, retrying on EINTR. `missing` is set only when open fails with
// ENOENT, which lets Load tell an absent file from an unreadable one.
Result<std::string> ReadAll(const std::string& path, bool& missing) {
  missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    return Fail(ErrnoErr("open " + path, errno));
  }
  std::string data;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Fail(ErrnoErr("read " + path, e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// Loops because write may accept fewer bytes than asked; each pass drops what was written, so a
// short write resumes at the next unwritten byte.
Status WriteAll(int fd, const std::string& name, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoErr("write " + name, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// "a/b.json" gives "a", "/b.json" gives "/", and a bare "b.json" gives ".", so both the temporary
// file and the directory sync target the file's own directory.
std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// A fixed layout, not a general serializer: {false, true} gives "{\n  \"killSwitch\": false,\n
// \"allowLan\": true\n}\n", and the tests compare these bytes.
std::string Encode(const Settings& s) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("{\n  \"killSwitch\": ") + b(s.KillSwitch) + ",\n  \"allowLan\": " + b(s.AllowLan) + "\n}\n";
}

Loaded Load(const std::string& path) {
  bool missing = false;
  auto data = ReadAll(path, missing);
  if (!data) {
    if (missing) return {};
    return {Settings{}, data.error()};
  }
  auto doc = json::Parse(*data);
  if (!doc) return {Settings{}, doc.error()};
  // Optional so an absent key falls back to true: {"killSwitch": false} loads as {false, true}.
  std::optional<bool> kill_switch, allow_lan;
  if (auto s = json::DecodeFields(*doc, {json::Bind("killSwitch", kill_switch), json::Bind("allowLan", allow_lan)});
      !s) {
    return {Settings{}, s.error()};
  }
  return {Settings{kill_switch.value_or(true), allow_lan.value_or(true)}, std::nullopt};
}

int RemoveStaleTemporaries(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int removed = 0;
  // An error opening or advancing the iterator ends the loop, so a missing directory returns 0.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Exactly the names Save's mkstemps gives: the prefix, six characters, the suffix.
    if (name.size() != kTempPrefix.size() + 6 + kTempSuffix.size() || !name.starts_with(kTempPrefix) ||
        !name.ends_with(kTempSuffix)) {
      continue;
    }
    std::error_code rec;
    // Only regular files qualify, checked without following links, so a directory or symlink with
    // a matching name is left in place.
    if (it->symlink_status(rec).type() != fs::file_type::regular) continue;
    if (fs::remove(it->path(), rec)) removed++;
  }
  return removed;
}

Status Save(const std::string& path, const Settings& s) {
  const std::string text = Encode(s);
  // mkstemps picks a name that does not exist yet and creates it 0600.
  std::string tmp = DirOf(path) + "/" + std::string(kTempPrefix) + "XXXXXX" + std::string(kTempSuffix);
  // The second argument keeps the last four characters fixed, so mkstemps fills in only the six
  // X's before ".tmp".
  const int fd = ::mkstemps(tmp.data(), static_cast<int>(kTempSuffix.size()));
  if (fd < 0) return Fail(ErrnoErr("create temporary settings file", errno));
  // Every failure after the temporary file exists goes through here, so it is unlinked before
  // returning.
  auto fail = [&](Err err) -> Status {
    ::unlink(tmp.c_str());
    return Fail(std::move(err));
  };
  if (auto w = WriteAll(fd, tmp, text); !w) {
    ::close(fd);
    return fail(w.error());
  }
  // The bytes must reach storage before the rename makes them visible under `path`.
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(ErrnoErr("sync " + tmp, e));
  }
  if (::close(fd) != 0) return fail(ErrnoErr("close " + tmp, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(ErrnoErr("rename " + tmp, errno));
  // The rename lives in the folder: until the folder is synced a power loss
  // may bring back the old file, or none.
  const std::string dir = DirOf(path);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened here, so failures from this point return an error without
  // unlinking anything.
  if (dirFd < 0) return Fail(ErrnoErr("open " + dir, errno));
  const int synced = ::fsync(dirFd);
  const int e = errno;
  ::close(dirFd);
  if (synced != 0) return Fail(ErrnoErr("sync " + dir, e));
  return {};
}

}  // namespace ostrel::settings
