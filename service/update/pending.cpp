// The pending relaunch record and the updates directory's housekeeping.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
#include <filesystem>

#include "common/json_fields.h"
#include "common/text.h"
#include "service/update/in_use.h"
#include "service/update/update.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Records created earlier than this before now are stale.
constexpr auto kFreshBefore = hours(1);
// Records dated up to this far ahead of now still count as fresh; with now at 12:00, times from
// 11:00 through 12:05 pass.
constexpr auto kFreshAfter = minutes(5);
// The time of a record that has none, as the zero time prints.
constexpr std::string_view kNoTime = "0001-01-01T00:00:00Z";
// Install logs older than seven days by modification time are removed by CleanDir.
constexpr auto kLogAge = seconds(604800);
// Upper bound for both the record and the session-variable file; larger files are treated as
// corrupt or ignored.
constexpr size_t kMaxPendingSize = 64 * 1024;
constexpr std::string_view kSetupPrefix = "Ostrel-Setup-";
constexpr std::string_view kSetupSuffix = ".exe";

// Reads exactly n decimal digits starting at `at` into out; fails if they run past the end or any
// is not a digit, leaving out partly written.
bool ParseDigits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Matches both setup copies and their signature files, so a sweep removes the pair together.
bool IsSetupCopy(std::string_view name) {
  return HasPrefix(name, kSetupPrefix) &&
         (HasSuffix(name, kSetupSuffix) || HasSuffix(name, std::string(kSetupSuffix) + std::string(kSignatureSuffix)));
}

::ostrel::Result<std::string> ReadSmall(const std::string& path) {
  // O_NOFOLLOW makes a symlink at the path fail to open instead of being followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Fail(ErrnoErr("open " + path, errno));
  std::string data;
  char buf[4096];
  ssize_t n;
  // Reading stops once more than kMaxPendingSize bytes are held, so the result may exceed the cap
  // by up to one buffer; callers reject such sizes rather than decode a cut-off file.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && data.size() <= kMaxPendingSize) {
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Only a failed read is an error; stopping at the cap leaves n positive.
  if (n < 0) return Fail(ErrnoErr("read " + path, errno));
  return data;
}

::ostrel::Result<Pending> DecodePending(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Fail(doc.error());
  Pending p;
  int64_t session = 0;
  std::optional<std::string> created;
  auto s = json::DecodeFields(*doc, {json::Bind("sessionId", session), json::Bind("nonce", p.Nonce),
                                     json::Bind("version", p.Version), json::Bind("expectBuild", p.ExpectBuild),
                                     json::Bind("fromBuild", p.FromBuild), json::Bind("setup", p.Setup),
                                     json::Bind("createdAt", created)});
  if (!s) return Fail(s.error());
  // Decoded through int64_t so negative or oversized values are refused before narrowing.
  if (session < 0 || session > UINT32_MAX) return Fail("sessionId out of range");
  p.SessionID = static_cast<uint32_t>(session);
  if (created && *created != kNoTime) {  // what writePending writes for a record without one
    auto t = ParseTime(*created);
    if (!t) return Fail(t.error());
    p.CreatedAt = *t;
  }
  return p;
}

}  // namespace

// Four parts as messages print them, e.g. 1.2.3.450.
std::string FileVersion::String() const { return fmt::format("{}.{}.{}.{}", Major, Minor, Patch, Build); }

// The error text carries a "bad signature: " prefix, while the detail keeps the bare reason.
Err SignatureErr(std::string reason) {
  std::string text = "bad signature: " + reason;
  return Err::WithDetail(std::move(text), std::make_shared<SignatureError>(std::move(reason)));
}

// Splits into whole UTC days and a time of day; with nanos, a non-zero fraction is written with
// trailing zeros removed, so 500000000 ns becomes .5.
std::string FormatTime(WallTime t, bool nanos) {
  const auto ns = time_point_cast<nanoseconds>(t);
  const auto day = floor<days>(ns);
  const year_month_day ymd(day);
  const hh_mm_ss<nanoseconds> tod(ns - day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (nanos && tod.subseconds().count() != 0) {
    std::string frac = fmt::format("{:09}", tod.subseconds().count());
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

::ostrel::Result<WallTime> ParseTime(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  int y, mo, d, h, mi, sec;
  const auto bad = [&] { return Fail(Errf("bad time {}", Quote(s))); };
  // Fixed positions: date and time fill the first 19 characters, with a lowercase t also accepted
  // as separator.
  if (s.size() < 20 || !ParseDigits(s, 0, 4, y) || s[4] != '-' || !ParseDigits(s, 5, 2, mo) || s[7] != '-' ||
      !ParseDigits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !ParseDigits(s, 11, 2, h) || s[13] != ':' ||
      !ParseDigits(s, 14, 2, mi) || s[16] != ':' || !ParseDigits(s, 17, 2, sec)) {
    return bad();
  }
  size_t i = 19;
  int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    size_t digits = 0;
    // Digits past the ninth are consumed but ignored, so precision stops at nanoseconds.
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
      if (digits < 9) frac = frac * 10 + (s[i] - '0');
    }
    if (digits == 0) return bad();
    // Pads to nanoseconds: ".25" reads 25 from two digits and becomes 250000000.
    for (size_t k = digits; k < 9; ++k) frac *= 10;
  }
  int offset_min = 0;
  // A Z or z must be the last character; the empty branch keeps the offset at zero.
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    int oh, om;
    if (!ParseDigits(s, i + 1, 2, oh) || !ParseDigits(s, i + 4, 2, om) || oh > 23 || om > 59) return bad();
    // Example: +02:00 gives 120 minutes, subtracted below, so 12:00+02:00 becomes 10:00Z.
    offset_min = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
  } else {
    return bad();
  }
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ymd.ok() rejects dates such as February 30, and a seconds value of 60 is refused.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return bad();
  // The range (well inside the wall clock's, about 1678 to 2261) holds for the
  // instant itself, after the offset, since that is what is written back.
  const sys_seconds at = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - minutes(offset_min);
  const int utc_year = static_cast<int>(year_month_day(floor<days>(at)).year());
  // Example: 2200-12-31T23:30:00-01:00 falls in 2201 in UTC and is refused.
  if (utc_year < 1700 || utc_year > 2200) return bad();
  return time_point_cast<WallTime::duration>(at + nanoseconds(frac));
}

// Returns 2n lowercase hex digits from RAND_bytes; when that reports failure, the current
// wall-clock nanoseconds in hex are returned instead.
std::string randomHex(size_t n) {
  std::vector<unsigned char> bytes(n);
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return fmt::format("{:x}", ns);
  }
  std::string out;
  out.reserve(2 * n);
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

namespace {

// Writes `text` to `path` through a temporary file beside it.
::ostrel::Status WriteReplacing(const std::string& path, const std::string& text) {
  // The temporary name sits beside the target so rename stays within one directory and replaces
  // the target in one step; readers see the old text or the new one.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(ErrnoErr("open " + tmp, errno));
  // A single write; a short count is reported as EIO.
  const ssize_t n = ::write(fd, text.data(), text.size());
  // errno is saved before close can change it.
  const int werr = errno;
  // Any failure removes the temporary file so it is not left behind.
  if (::close(fd) != 0 || n != static_cast<ssize_t>(text.size())) {
    ::unlink(tmp.c_str());
    return Fail(ErrnoErr("write " + tmp, n < 0 ? werr : EIO));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Fail(ErrnoErr("rename " + tmp, e));
  }
  return {};
}

// The variables kept for the record with `nonce`; none when the file is
// missing, corrupt or of another request.
std::vector<std::string> TakeSessionEnv(const std::string& path, const std::string& nonce) {
  // The file is removed as soon as it has been read, whatever it holds, so its variables are used
  // at most once.
  auto text = ReadSmall(path);
  ::unlink(path.c_str());
  if (!text || text->size() > kMaxPendingSize) return {};
  auto doc = json::Parse(*text);
  std::string owner;
  std::vector<std::string> env;
  // An empty or different nonce means the file belongs to another request.
  if (!doc || !json::DecodeFields(*doc, {json::Bind("nonce", owner), json::Bind("environment", env)}) ||
      owner.empty() || owner != nonce) {
    return {};
  }
  return env;
}

}  // namespace

// Key order is fixed by insertion; a missing time is written as kNoTime, which DecodePending reads
// back as none.
Status writePending(const std::string& path, const Pending& p) {
  json::Value v = json::Value::MakeObject();
  v.Set("sessionId", json::Value::Int(p.SessionID));
  v.Set("nonce", json::Value(p.Nonce));
  v.Set("version", json::Value(p.Version));
  v.Set("expectBuild", json::Value::Int(p.ExpectBuild));
  v.Set("fromBuild", json::Value::Int(p.FromBuild));
  v.Set("setup", json::Value(p.Setup));
  v.Set("createdAt", json::Value(p.CreatedAt ? FormatTime(*p.CreatedAt, true) : std::string(kNoTime)));
  return WriteReplacing(path, json::Write(v, json::KeyOrder::Insertion));
}

// Ties the client's variables to the record's nonce so TakeSessionEnv can reject a file from
// another request.
Status writeSessionEnv(const std::string& path, const std::string& nonce, const std::vector<std::string>& env) {
  json::Value list = json::Value::MakeArray();
  for (const std::string& e : env) list.AsArray().push_back(json::Value(e));
  json::Value v = json::Value::MakeObject();
  v.Set("nonce", json::Value(nonce));
  v.Set("environment", std::move(list));
  return WriteReplacing(path, json::Write(v, json::KeyOrder::Insertion));
}

// A missing record yields an invalid result with no reason; otherwise the record is deleted before
// decoding, then freshness and the promised build decide validity, with record and sessionEnv
// filled even when a later check fails.
Taken TakePending(const std::string& dir, int64_t installedBuild, WallTime now) {
  Taken t;
  const std::string path = (fs::path(dir) / kPendingName).string();
  const std::string sessionPath = (fs::path(dir) / kSessionEnvName).string();
  auto text = ReadSmall(path);
  if (!text) {
    ::unlink(sessionPath.c_str());  // left by a request that never got its record
    return t;
  }
  ::unlink(path.c_str());  // taken once, whatever follows
  // An over-cap file is treated as corrupt without parsing.
  auto p = text->size() > kMaxPendingSize ? ::ostrel::Result<Pending>(Fail("too large")) : DecodePending(*text);
  if (!p) {
    ::unlink(sessionPath.c_str());
    t.reason = "pending.json is corrupt";
    return t;
  }
  t.record = *p;
  // The session file is consumed here, before the freshness and build checks.
  t.sessionEnv = TakeSessionEnv(sessionPath, p->Nonce);
  // A record without a time is always stale.
  if (!p->CreatedAt || *p->CreatedAt < now - kFreshBefore || *p->CreatedAt > now + kFreshAfter) {
    t.reason = fmt::format("pending relaunch from {} is stale",
                           p->CreatedAt ? FormatTime(*p->CreatedAt, false) : std::string(kNoTime));
    return t;
  }
  // Only the exact promised build counts; a higher one also fails.
  if (installedBuild != p->ExpectBuild) {
    t.reason = fmt::format("installed build {}, update promised {}", installedBuild, p->ExpectBuild);
    return t;
  }
  t.valid = true;
  return t;
}

// Removes setup copies and signatures not in use and install logs older than kLogAge; keep
// (compared as a bare file name) with its signature, pending.json and directories are left,
// removal errors are ignored, and an iteration error ends the sweep.
void CleanDir(const std::string& dir, const std::string& keep, WallTime now) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  const std::string keepSig = keep.empty() ? "" : SignaturePath(keep);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    std::error_code sec;
    // symlink_status does not follow a link to a directory; the link itself is handled by name
    // like any file.
    if (it->symlink_status(sec).type() == fs::file_type::directory) continue;
    // The session-variable file matches no rule below, so it stays.
    if ((!keep.empty() && (name == keep || name == keepSig)) || name == kPendingName) continue;
    if (IsSetupCopy(name)) {
      if (!IsInUse(name)) fs::remove(it->path(), sec);
    } else if (HasPrefix(name, "install-") && HasSuffix(name, ".log")) {
      struct stat st {};
      // lstat gives a symbolic link its own time; a failed stat skips the file.
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      const WallTime mtime{duration_cast<WallTime::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec))};
      if (now - mtime > kLogAge) fs::remove(it->path(), sec);
    }
  }
}

// Needs a code-signing certificate with exactly one organisation; it passes when that equals the
// pinned one or when an extra subject matches.
bool SignerAllowed(const Certificate* cert, const std::vector<Subject>& extra) {
  if (!cert || !cert->CodeSigning) return false;
  if (cert->Organization.size() != 1) return false;
  const std::string& org = cert->Organization[0];
  if (org == pinnedSignerOrganization) return true;
  for (const auto& s : extra) {
    // A subject with neither organisation nor common name is skipped, so a country-only entry
    // allows nothing.
    if (s.Organization.empty() && s.CommonName.empty()) continue;
    if (!s.Organization.empty() && s.Organization != org) continue;
    if (!s.CommonName.empty() && s.CommonName != cert->CommonName) continue;
    // A country constraint needs exactly one country on the certificate.
    if (!s.Country.empty() && (cert->Country.size() != 1 || cert->Country[0] != s.Country)) continue;
    return true;
  }
  return false;
}

}  // namespace ostrel::update
