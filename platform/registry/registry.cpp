/*
 * Reads integer settings from a JSON key file that only an administrator could have written.
 * ReadTrusted opens and vets the file, then ReadInt parses it and looks a name up; every failure
 * wraps one of the two sentinels, so callers can test its kind with Is.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json.h"
#include "common/text.h"

namespace ostrel::platform::registry {
namespace {

const Err& kKeyNotOpened = *new Err(Err::Sentinel("registry key not opened"));  // never destroyed: tasks may read it during exit
const Err& kValueNotRead = *new Err(Err::Sentinel("registry value not read"));
constexpr size_t kMaxKeyFile = 64 * 1024;

// The checks run on the opened descriptor, so they apply to the file actually read: O_NOFOLLOW
// refuses a symlink, and the file must be regular, owned by root or the effective user, not group-
// or world-writable, and at most 64 KiB.
Result<std::string> ReadTrusted(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(Wrap(kKeyNotOpened, path));
  struct stat st {};
  std::string data;
  const bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & 022) == 0 &&
                       static_cast<size_t>(st.st_size) <= kMaxKeyFile;
  if (trusted) {
    data.resize(static_cast<size_t>(st.st_size));
    const ssize_t n = ::read(fd, data.data(), data.size());
    data.resize(n < 0 ? 0 : static_cast<size_t>(n));
  }
  ::close(fd);
  if (!trusted) return Fail(Wrap(kKeyNotOpened, path + ": untrusted"));
  return data;
}

}  // namespace

const Err& ErrKeyNotOpened() { return kKeyNotOpened; }
const Err& ErrValueNotRead() { return kValueNotRead; }

std::string MachineKeyPath(const std::string& root) { return root + "/etc/ostrel/registry.json"; }

Result<int64_t> ReadInt(const std::string& path, std::string_view name) {
  auto data = ReadTrusted(path);
  if (!data) return Fail(data.error());
  auto doc = json::Parse(*data);
  if (!doc || !doc->IsObject()) return Fail(Wrap(kKeyNotOpened, path + ": not a JSON object"));
  // Value names are case-insensitive, as on the platform the key stands for;
  // the exact spelling wins when both are present.
  const json::Value* v = doc->Find(name);
  // Only when the exact name is missing does the first case-insensitive match in object order take
  // its place.
  for (const auto& [key, value] : doc->AsObject()) {
    if (v) break;
    if (EqualFoldAscii(key, name)) v = &value;
  }
  int64_t n = 0;
  if (!v || !v->IsNumber() || !json::IntegerLiteral(v->NumberLiteral(), n)) {
    return Fail(Wrap(kValueNotRead, std::string(name)));
  }
  return n;
}

}  // namespace ostrel::platform::registry
