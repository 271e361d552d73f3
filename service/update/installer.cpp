// Install: one checked update, from the client's download to the started
// setup program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <filesystem>

#include "common/text.h"
#include "service/protocol/protocol.h"
#include "service/update/in_use.h"
#include "service/update/update.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
using namespace protocol::codes;

// Each Read asks for at most 256 KiB.
constexpr size_t kChunk = 256 * 1024;

// Removes the request's copy (and its signature) on every way out unless
// the setup program was started.
class CopyGuard {
 public:
  explicit CopyGuard(std::string path) : path_(std::move(path)) {}
  ~CopyGuard() {
    if (keep_) return;
    ::unlink(path_.c_str());
    ::unlink(SignaturePath(path_).c_str());
  }
  // Called only after the setup program has started, so that its file stays on disk.
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

struct DigestFree {
  // Lets a unique_ptr free the digest context on every return from copyIn.
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Streams `in` into the new file `dst`, at most `limit` bytes, feeding each
// chunk to `digest` when given. Returns the bytes copied.
::ostrel::Result<int64_t> Stream(Reader& in, const std::string& dst, int64_t limit, EVP_MD_CTX* digest, Err& createErr) {
  // O_EXCL and O_NOFOLLOW make the open fail if the name already exists or is a symbolic link, so
  // the data always goes into a newly created file.
  const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    createErr = ErrnoErr("open " + dst, errno);
    return Fail(createErr);
  }
  std::vector<char> buf(kChunk);
  int64_t total = 0;
  Status st;
  while (total < limit) {
    // Never reads past the limit. For example, with a limit of 300 KiB after 256 KiB have been
    // copied, the next Read asks for 44 KiB.
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), limit - total));
    auto n = in.Read(buf.data(), want);
    if (!n) {
      st = Fail(n.error());
      break;
    }
    // A zero-byte read is taken as the end of the source.
    if (*n == 0) break;
    if (digest && EVP_DigestUpdate(digest, buf.data(), *n) != 1) {
      st = Fail("sha256 failed");
      break;
    }
    // Loops until the whole chunk is written: short writes resume at `off`, and writes interrupted
    // by EINTR are retried.
    for (size_t off = 0; off < *n;) {
      const ssize_t w = ::write(fd, buf.data() + off, *n - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        st = Fail(ErrnoErr("write " + dst, errno));
        break;
      }
      off += static_cast<size_t>(w);
    }
    if (!st) break;
    total += static_cast<int64_t>(*n);
  }
  // The file is closed on every path. A read, hash or write error is reported ahead of a close
  // error.
  const int cerr = ::close(fd) == 0 ? 0 : errno;
  if (!st) return Fail(st.error());
  if (cerr != 0) return Fail(ErrnoErr("close " + dst, cerr));
  return total;
}

}  // namespace

::ostrel::Result<std::string> Installer::copyIn(const Opener& open, const std::string& src, const std::string& dst) {
  if (!open) return Fail(protocol::Errorf(UpdateFailed, "no client"));
  auto in = open(src);
  if (!in) {
    logf("update: open {} as the client: {}", fs::path(src).filename().string(), in.error().Text());
    return Fail(protocol::Errorf(UpdateFailed, "cannot open the downloaded installer"));
  }
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return Fail(protocol::Errorf(UpdateFailed, "copy: {}", "sha256 unavailable"));
  }
  Err createErr;
  // Reading up to one byte past MaxSize lets the size check below tell an exact fit from an
  // oversized file. For example, with a MaxSize of 100, a 101-byte result is refused.
  auto n = Stream(**in, dst, MaxSize + 1, digest.get(), createErr);
  in->reset();  // the source closes on every way out
  if (!n) {
    // createErr is set only when the copy could not be created, which separates that case from
    // read and write failures.
    if (!createErr.Text().empty()) return Fail(protocol::Errorf(UpdateFailed, "cannot create the copy: {}", createErr));
    return Fail(protocol::Errorf(UpdateFailed, "copy: {}", n.error()));
  }
  // The size is checked before the hash is finalised, and an oversized file is reported before an
  // empty one.
  if (*n > MaxSize) return Fail(protocol::Errorf(UpdateBadHash, "installer is larger than {} bytes", MaxSize));
  if (*n == 0) return Fail(protocol::Errorf(UpdateBadHash, "installer is empty"));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(digest.get(), md, &len) != 1) return Fail(protocol::Errorf(UpdateFailed, "copy: sha256 failed"));
  std::string hex;
  // Each byte becomes two lowercase hex digits, for example 0x0a becomes "0a".
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

// The signature travels with the program under the client's rights too. A
// program without one is copied alone, and the signature check then says so.
Status Installer::copySignature(const Opener& open, const std::string& src, const std::string& dst) {
  auto in = open(SignaturePath(src));
  // Failing to open the signature is not an error here; the copy is left without one.
  if (!in) return {};
  Err createErr;
  // No digest is passed, so the signature is not hashed; reading one byte past the limit works as
  // it does for the program.
  auto n = Stream(**in, SignaturePath(dst), kMaxSignatureSize + 1, nullptr, createErr);
  if (!n) return Fail(protocol::Errorf(UpdateFailed, "copy: {}", n.error()));
  if (*n > kMaxSignatureSize) {
    return Fail(protocol::Errorf(UpdateFailed, "copy: signature is larger than {} bytes", kMaxSignatureSize));
  }
  return {};
}

void Installer::cleanOld(const std::string& keep) { CleanDir(Dir, keep, now().WallNow()); }

::ostrel::Result<update::Result> Installer::Install(const Params& p, uint32_t sessionID, const Opener& open,
                                                    const std::vector<std::string>& sessionEnv) {
  // The lock is held for the whole install, so requests run one after another.
  std::lock_guard lock(mu);
  // #1 One request per interval, counted from the last one that got past here.
  const SteadyTime at = now().Now();
  if (lastCall && at - *lastCall < kRateInterval) {
    return Fail(protocol::Errorf(UpdateRateLimited, "one update per {}", FormatDuration(kRateInterval)));
  }
  // The time is recorded before the install runs, so a request that fails still starts a new
  // interval.
  lastCall = at;
  return install(p, sessionID, open, sessionEnv);
}

::ostrel::Result<update::Result> Installer::install(const Params& p, uint32_t sessionID, const Opener& open,
                                                    const std::vector<std::string>& sessionEnv) {
  logf("update: request for {} ({}) from session {}", p.Version, p.Build, sessionID);

  // #2 The updates directory, without earlier copies.
  std::error_code ec;
  fs::create_directories(Dir, ec);
  if (ec) return Fail(protocol::Errorf(UpdateFailed, "updates dir: {}", ec.message()));
  cleanOld("");

  // #3 Copy with the client's rights, hashing on the way.
  const std::string nonce = randomHex(8);
  // The random nonce keeps each request's copy name distinct, even for the same build.
  const std::string setupName = fmt::format("Ostrel-Setup-{}-{}.exe", p.Build, nonce);
  const std::string copy = (fs::path(Dir) / setupName).string();
  // Destructors run in reverse order, so the guard deletes the copy before `working` is destroyed.
  // The name therefore stays marked until the file is gone.
  const InUse working(setupName);  // released after the guard has acted
  CopyGuard guard(copy);
  auto digest = copyIn(open, p.Path, copy);
  if (!digest) {
    logf("update: copy failed: {}", digest.error().Text());
    return Fail(digest.error());
  }
  // The hash is compared as text, byte for byte, with p.SHA256.
  if (*digest != p.SHA256) {
    logf("update: sha256 mismatch");
    return Fail(protocol::Errorf(UpdateBadHash, "sha256 does not match"));
  }
  // The signature is copied only after the program's hash has matched.
  if (auto s = copySignature(open, p.Path, copy); !s) {
    logf("update: copy failed: {}", s.error().Text());
    return Fail(s.error());
  }

  // #4 Signature and signer, checked on the copy that will run.
  auto cert = Platform->VerifySignature(copy);
  if (!cert) {
    if (const auto* se = cert.error().As<SignatureError>()) {
      logf("update: signature rejected: {}", se->Reason);
      return Fail(protocol::Errorf(UpdateBadSignature, "{}", se->Reason));
    }
    logf("update: signature check failed: {}", cert.error().Text());
    return Fail(protocol::Errorf(UpdateBadSignature, "signature check failed"));
  }
  if (!SignerAllowed(&*cert, Extra)) {
    logf("update: signer {} is not pinned", Quote(cert->Subject));
    return Fail(protocol::Errorf(UpdateBadSignature, "signed by {}, not {}", Quote(cert->Subject),
                                 pinnedSignerOrganization));
  }

  // #5 The version the file carries must be the one asked for, and newer.
  auto fv = Platform->FileVersion(copy);
  if (!fv) {
    logf("update: no version info: {}", fv.error().Text());
    return Fail(protocol::Errorf(UpdateFailed, "installer has no version info"));
  }
  // The version is formed as Major.Minor.Patch. For example, 2, 3 and 1 give "2.3.1", and this
  // must equal p.Version exactly, along with the build number.
  if (fv->Build != p.Build || fmt::format("{}.{}.{}", fv->Major, fv->Minor, fv->Patch) != p.Version) {
    logf("update: file version {} does not match {} ({})", fv->String(), p.Version, p.Build);
    return Fail(protocol::Errorf(UpdateFailed, "installer is {}, expected {} ({})", fv->String(), p.Version, p.Build));
  }
  const int64_t installed = Platform->InstalledBuild();
  // Equal builds are refused too. For example, with 120 installed, a file at build 120 fails and
  // one at build 121 passes.
  if (!(installed < fv->Build)) {
    logf("update: build {} is not newer than installed {}", fv->Build, installed);
    return Fail(protocol::Errorf(UpdateDowngrade, "build {} is not newer than installed {}", fv->Build, installed));
  }

  // #6 Record the relaunch, then start the setup program.
  // The session variables go first, so a pending record never lacks its own.
  const std::string pendingPath = (fs::path(Dir) / kPendingName).string();
  const std::string sessionPath = (fs::path(Dir) / kSessionEnvName).string();
  if (auto s = writeSessionEnv(sessionPath, nonce, sessionEnv); !s) {
    return Fail(protocol::Errorf(UpdateFailed, "pending: {}", s.error()));
  }
  Pending pending{sessionID, nonce, p.Version, fv->Build, installed, setupName, now().WallNow()};
  if (auto s = writePending(pendingPath, pending); !s) {
    ::unlink(sessionPath.c_str());
    return Fail(protocol::Errorf(UpdateFailed, "pending: {}", s.error()));
  }
  const std::string logPath = (fs::path(Dir) / fmt::format("install-{}.log", fv->Build)).string();
  if (auto s = Platform->LaunchInstaller(copy, logPath); !s) {
    ::unlink(pendingPath.c_str());
    ::unlink(sessionPath.c_str());
    logf("update: launch failed: {}", s.error().Text());
    return Fail(protocol::Errorf(UpdateFailed, "cannot start the installer"));
  }
  guard.Keep();
  logf("update: installer {} started for {} -> {}", setupName, installed, fv->Build);
  // Reaching this point means the setup program has started; the result carries the requested
  // version and the build read from the file.
  return update::Result{true, p.Version, fv->Build};
}

}  // namespace ostrel::update
