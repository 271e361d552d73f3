// The service's side of self-update: the installUpdate request is checked,
// the downloaded setup program is copied with the requesting user's rights
// into the protected updates directory, and it is started only when its
// digest, signature, signer and version agree with the request and its build
// is newer than the installed one. A pending relaunch of the desktop program
// is left in pending.json for the service's next start.
//
// Everything that touches the operating system (signature, version, installed
// build, starting the setup program) sits behind Platform, so this package is
// plain logic.
//
// The setup program's signature travels beside it as a detached signature,
// "<name>.sig"; it is copied with the program (same rights, same folder) and
// checked on the copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/err.h"
#include "common/json.h"
#include "common/stream.h"

namespace ostrel::update {

// Inside this namespace `Result` is the accepted-update record; the common
// success-or-error type is spelled ::ostrel::Result here.

// The organisation the signer's certificate must name.
inline constexpr std::string_view pinnedSignerOrganization = "Ostrel Ltd";
// The largest setup program accepted.
inline constexpr int64_t kMaxInstallerSize = 536870912;
// A detached signature with its chain is a few KiB.
inline constexpr int64_t kMaxSignatureSize = 1024 * 1024;
// One request per this long, whatever its outcome.
inline constexpr std::chrono::minutes kRateInterval{10};
inline constexpr std::string_view kSignatureSuffix = ".sig";
inline constexpr std::string_view kPendingName = "pending.json";
// Beside the pending record: the requesting client's graphical session
// variables, for the desktop program reopened after the update.
inline constexpr std::string_view kSessionEnvName = "pending-session.json";

// The detached signature that belongs to `path`.
inline std::string SignaturePath(std::string_view path) { return std::string(path) + std::string(kSignatureSuffix); }

struct Params {
  std::string Path;
  std::string SHA256;
  std::string Version;
  int64_t Build = 0;
};

struct Result {
  bool Accepted = true;
  std::string Version;
  int64_t Build = 0;
  json::Value ToJson() const;
};

struct Pending {
  uint32_t SessionID = 0;
  std::string Nonce;
  std::string Version;
  int64_t ExpectBuild = 0;
  int64_t FromBuild = 0;
  std::string Setup;
  std::optional<WallTime> CreatedAt;
};

struct FileVersion {
  int64_t Major = 0, Minor = 0, Patch = 0, Build = 0;
  std::string String() const;  // "%d.%d.%d.%d"
};

// An extra accepted signer.
struct Subject {
  std::string Organization;
  std::string CommonName;
  std::string Country;
};

// What the installer reads of the signer's certificate.
struct Certificate {
  std::string Subject;  // the distinguished name in text form
  std::vector<std::string> Organization;
  std::string CommonName;
  std::vector<std::string> Country;
  bool CodeSigning = false;  // extended key usage includes code signing
};

// A rejected signature; its text is "bad signature: " and the reason.
struct SignatureError : ErrDetail {
  explicit SignatureError(std::string r) : Reason(std::move(r)) {}
  std::string Reason;
};
Err SignatureErr(std::string reason);

class Platform {
 public:
  virtual ~Platform() = default;
  virtual ::ostrel::Result<update::FileVersion> FileVersion(const std::string& path) = 0;
  virtual int64_t InstalledBuild() = 0;
  virtual ::ostrel::Status LaunchInstaller(const std::string& setup, const std::string& logPath) = 0;
  // The signer's certificate, or an error (a rejection as a SignatureError).
  virtual ::ostrel::Result<Certificate> VerifySignature(const std::string& path) = 0;
};

using LogFunc = std::function<void(const std::string&)>;
// Opens a file with the client's identity; the stream closes when destroyed.
using Opener = std::function<::ostrel::Result<std::unique_ptr<Reader>>(const std::string& path)>;

class Installer {
 public:
  std::string Dir;
  std::shared_ptr<update::Platform> Platform;
  LogFunc Log;                  // may be absent
  const Clock* Now = nullptr;   // absent: the system clock
  std::vector<Subject> Extra;   // extra accepted signers; the service sets none
  int64_t MaxSize = kMaxInstallerSize;

  // Checks and starts one update; every failure is a coded service error.
  // `sessionEnv` ("NAME=value") is kept for the desktop program's relaunch.
  ::ostrel::Result<update::Result> Install(const Params& p, uint32_t sessionID, const Opener& open,
                                           const std::vector<std::string>& sessionEnv = {});

  // Copies `src` (opened with `open`) to the new file `dst`, returning the
  // lower-case SHA-256 of the bytes copied.
  ::ostrel::Result<std::string> copyIn(const Opener& open, const std::string& src, const std::string& dst);
  void cleanOld(const std::string& keep);
  const Clock& now() const { return Now ? *Now : SystemClock::Get(); }

 private:
  template <class... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) {
    if (Log) Log(fmt::format(format, std::forward<Args>(args)...));
  }
  ::ostrel::Result<update::Result> install(const Params& p, uint32_t sessionID, const Opener& open,
                                           const std::vector<std::string>& sessionEnv);
  ::ostrel::Status copySignature(const Opener& open, const std::string& src, const std::string& dst);

  std::mutex mu;
  std::optional<SteadyTime> lastCall;
};

// The request's params, checked; failures are bad_request.
::ostrel::Result<Params> DecodeParams(const std::optional<json::Value>& params);
// An absolute path of this system, with no "." or ".." component and none of
// the characters a downloaded file's path never holds.
bool isAbsPath(std::string_view p);

// Removes earlier setup copies (with their signatures) and install logs older
// than 7 days; keeps `keep`, pending.json, folders, the copy of a request
// still in progress and anything else.
void CleanDir(const std::string& dir, const std::string& keep, WallTime now);

// 2n lower-case hexadecimal digits from the system's random source.
std::string randomHex(size_t n);

::ostrel::Status writePending(const std::string& path, const Pending& p);
// The session variables of the request with the nonce of its pending record.
::ostrel::Status writeSessionEnv(const std::string& path, const std::string& nonce,
                                 const std::vector<std::string>& env);

struct Taken {
  std::optional<Pending> record;
  bool valid = false;
  std::string reason;  // why it is not valid; empty when there was no file
  // The session variables kept beside the record (only those written with
  // the record's own nonce).
  std::vector<std::string> sessionEnv;
};
// Reads and deletes pending.json and the session variables beside it in `dir`.
Taken TakePending(const std::string& dir, int64_t installedBuild, WallTime now);

bool SignerAllowed(const Certificate* cert, const std::vector<Subject>& extra);

// RFC 3339 text of a UTC time: with `nanos` up to nine fractional digits
// (trailing zeros dropped), else whole seconds.
std::string FormatTime(WallTime t, bool nanos);
::ostrel::Result<WallTime> ParseTime(std::string_view text);

}  // namespace ostrel::update
