/*
 * Drives Installer::Install end to end against a recording fake Platform, a fake clock and a
 * client opener that reads real files from a temporary directory. SetUp points the installer at an
 * updates directory, sends its log lines into log_, and writes a downloaded setup with a signature
 * beside it. Request then builds parameters whose digest matches that download. Each test sets the
 * fake's answers, calls Install or copyIn, and inspects the directory listing, the paths the
 * opener and fake saw, and the log. The fake reads files at the moment it is called, so its
 * records show what existed during the check and the launch.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/json_fields.h"
#include "common/testing/read_file.h"
#include "common/testing/temp_dir.h"
#include "service/update/testing/sha256_hex.h"
#include "service/update/update.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ostrel::testing::ReadFile;
using update::testing::Sha256Hex;

// Default certificate returned by the fake: a code-signing certificate with a single organisation,
// which the accepted-update test shows the installer accepts without extra subjects.
Certificate PinnedCert() {
  return Certificate{"CN=Ostrel Ltd,O=Ostrel Ltd,C=DE", {"Ostrel Ltd"}, "Ostrel Ltd", {"DE"}, true};
}

class FakePlatform : public Platform {
 public:
  ::ostrel::Result<update::FileVersion> FileVersion(const std::string& path) override {
    versionOf.push_back(path);
    return version;
  }
  int64_t InstalledBuild() override { return installed; }
  Status LaunchInstaller(const std::string& setup, const std::string& logPath) override {
    // What the setup program would see: its copy and the signature beside it.
    launched.push_back({setup, logPath, ReadFile(setup), ReadFile(SignaturePath(setup))});
    return launch;
  }
  ::ostrel::Result<Certificate> VerifySignature(const std::string& path) override {
    // The signature bytes are read during the call, so a test can see whether the signature file
    // beside the checked path still existed then.
    verified.push_back({path, ReadFile(SignaturePath(path))});
    // Hook that lets a test run other work, such as a directory clean-up, while the installer
    // waits on the signature check.
    if (duringCheck) duringCheck();
    return cert;
  }

  struct Launch {
    std::string setup, log, bytes, signature;
  };
  ::ostrel::Result<update::FileVersion> version = update::FileVersion{1, 2, 3, 450};
  // One below the fake's file build, so the default request is newer than what is installed.
  int64_t installed = 449;
  // Default-constructed status, which the tests treat as a successful launch; the launch-fails
  // case replaces it.
  Status launch;
  ::ostrel::Result<Certificate> cert = PinnedCert();
  std::vector<std::string> versionOf;
  std::vector<std::pair<std::string, std::string>> verified;
  std::vector<Launch> launched;
  std::function<void()> duringCheck;
};

// Fixture holding one installer wired to the fake platform and clock; the failure-case test builds
// further installers that share the same directory, log and clock.
class InstallerTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Only the download directory is created; the updates directory is left for the installer or a
    // test to create.
    fs::create_directory(root_ + "/downloads");
    inst_.Dir = root_ + "/updates";
    inst_.Platform = platform_;
    inst_.Log = [this](const std::string& line) { log_.push_back(line); };
    // Time comes from clock_, which moves only when a test advances it, so times written in
    // records can be recomputed exactly.
    inst_.Now = &clock_;
    // Every test starts from a download with a signature beside it; tests that need other content
    // call Download again.
    Download("setup-bytes", "signature-bytes");
  }

  // Replaces the downloaded setup and remembers its bytes in data_ so Request can hash them; a
  // null signature removes any earlier .sig file rather than leaving it.
  void Download(const std::string& bytes, std::optional<std::string> sig) {
    data_ = bytes;
    std::ofstream(src_(), std::ios::binary | std::ios::trunc) << bytes;
    if (sig) {
      std::ofstream(src_() + ".sig", std::ios::binary | std::ios::trunc) << *sig;
    } else {
      fs::remove(src_() + ".sig");
    }
  }
  std::string src_() const { return root_ + "/downloads/setup.exe"; }
  // The digest is taken from data_, so it matches the last Download unless a case overwrites
  // SHA256; defaults 450 and 1.2.3 match the fake's file version.
  Params Request(int64_t build = 450, std::string version = "1.2.3") {
    return Params{src_(), Sha256Hex(data_), std::move(version), build};
  }
  // Opens as the client would; `denied` paths are ones the client may not read.
  Opener ClientOpener() {
    return [this](const std::string& path) -> ::ostrel::Result<std::unique_ptr<Reader>> {
      // Every attempt is recorded, refused ones included, so tests can check which paths were
      // opened and in what order.
      opened_.push_back(path);
      if (denied_.contains(path)) return Fail(ErrnoErr("open " + path, EACCES));
      std::ifstream f(path, std::ios::binary);
      // A missing file, such as an absent signature, reports ENOENT.
      if (!f) return Fail(ErrnoErr("open " + path, ENOENT));
      return std::make_unique<StringReader>(std::string(std::istreambuf_iterator<char>(f), {}));
    };
  }
  // Sorted names in the updates directory; a missing directory gives an empty list because the
  // error code is not checked.
  std::vector<std::string> DirNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(inst_.Dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Logged(const std::string& line) { return std::find(log_.begin(), log_.end(), line) != log_.end(); }

  // Declared before root_, which is initialised from its path; members are built in declaration
  // order.
  ostrel::testing::TempDir tmp_{"ostrel-upd"};
  std::string root_ = tmp_.path(), data_;
  // Shared with the installer, so assertions on it see the calls the installer made.
  std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
  FakeClock clock_;
  Installer inst_;
  std::vector<std::string> log_, opened_;
  std::set<std::string> denied_;
};

TEST_F(InstallerTest, AcceptedUpdateIsCopiedRecordedAndStarted) {
  fs::create_directories(inst_.Dir);
  // A copy from an earlier request, which the install is expected to remove.
  std::ofstream(inst_.Dir + "/Ostrel-Setup-1-0000000000000000.exe") << "old";
  // Session 7 with one environment variable, which is expected back in pending-session.json.
  auto r = inst_.Install(Request(), 7, ClientOpener(), {"DISPLAY=:1"});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(json::Write(r->ToJson(), json::KeyOrder::Insertion), R"({"accepted":true,"version":"1.2.3","build":450})");

  // The earlier copy went; the new copy and its signature stay beside the
  // record and the client's session variables.
  const auto names = DirNames();
  ASSERT_EQ(names.size(), 4u) << fmt::format("{}", fmt::join(names, " "));
  // Sorting puts the setup first since uppercase O precedes p, and pending-session.json before
  // pending.json since '-' precedes '.'.
  const std::string setup = names[0];
  EXPECT_TRUE(setup.starts_with("Ostrel-Setup-450-") && setup.ends_with(".exe")) << setup;
  // Skips the 17-character prefix that ends with the build and a dash, and takes the next 16
  // characters, the nonce that the record and session file must also carry.
  const std::string nonce = setup.substr(17, 16);
  EXPECT_EQ(setup, "Ostrel-Setup-450-" + nonce + ".exe");
  EXPECT_EQ(names[1], setup + ".sig");
  EXPECT_EQ(names[2], "pending-session.json");
  EXPECT_EQ(names[3], "pending.json");
  EXPECT_EQ(ReadFile(inst_.Dir + "/pending-session.json"),
            R"({"nonce":")" + nonce + R"(","environment":["DISPLAY=:1"]})");

  // Both files came through the client's opener; checks ran on the copy.
  EXPECT_EQ(opened_, (std::vector<std::string>{src_(), src_() + ".sig"}));
  const std::string copy = inst_.Dir + "/" + setup;
  // The signature check, the version read and the launch all name the copy in the updates
  // directory, never the client's download path.
  ASSERT_EQ(platform_->verified.size(), 1u);
  EXPECT_EQ(platform_->verified[0].first, copy);
  EXPECT_EQ(platform_->verified[0].second, "signature-bytes");
  EXPECT_EQ(platform_->versionOf, std::vector<std::string>{copy});
  ASSERT_EQ(platform_->launched.size(), 1u);
  EXPECT_EQ(platform_->launched[0].setup, copy);
  // The installer log is named after the requested build.
  EXPECT_EQ(platform_->launched[0].log, inst_.Dir + "/install-450.log");
  // Bytes read at launch time equal the download, so the copy was complete before the installer
  // started.
  EXPECT_EQ(platform_->launched[0].bytes, "setup-bytes");

  auto pending = json::Parse(ReadFile(inst_.Dir + "/pending.json"));
  ASSERT_TRUE(pending);
  // The fake clock has not moved, so the record's createdAt equals the current time in the
  // nanosecond format writePending uses.
  const auto created = FormatTime(clock_.WallNow(), true);
  // fromBuild comes from the fake's installed build and expectBuild from the request; keys appear
  // in insertion order.
  EXPECT_EQ(json::Write(*pending, json::KeyOrder::Insertion),
            fmt::format(R"({{"sessionId":7,"nonce":"{}","version":"1.2.3","expectBuild":450,"fromBuild":449,)"
                        R"("setup":"{}","createdAt":"{}"}})",
                        nonce, setup, created));
  EXPECT_TRUE(Logged("update: request for 1.2.3 (450) from session 7"));
  EXPECT_TRUE(Logged("update: installer " + setup + " started for 449 -> 450"));
}

// The service's delayed clean-ups run beside requests; the copy of a request
// still being checked is not theirs to remove.
TEST_F(InstallerTest, CleanUpDuringARequestSparesItsCopy) {
  // The clean-up runs during the signature check with no name to keep, so only the in-use rule in
  // CleanDir can spare the copy.
  platform_->duringCheck = [this] { CleanDir(inst_.Dir, "", clock_.WallNow()); };
  auto r = inst_.Install(Request(), 7, ClientOpener());
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(platform_->launched.size(), 1u);
  // Both the setup and its signature still had their content when the installer was launched.
  EXPECT_EQ(platform_->launched[0].bytes, "setup-bytes");
  EXPECT_EQ(platform_->launched[0].signature, "signature-bytes");

  // Once the request has ended, its copy is an earlier copy like any other.
  CleanDir(inst_.Dir, "", clock_.WallNow());
  EXPECT_EQ(DirNames(), (std::vector<std::string>{"pending-session.json", "pending.json"}));
}

TEST_F(InstallerTest, OneRequestPerTenMinutesWhateverItsOutcome) {
  platform_->installed = 450;  // the first request fails
  // Fails at time zero, yet still starts the ten-minute window.
  auto first = inst_.Install(Request(), 1, ClientOpener());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Code(), "update_downgrade");

  // Nine minutes on, the window still runs from the failed attempt, and the rate limit is reported
  // ahead of the downgrade that would also apply.
  clock_.Advance(9min);
  auto second = inst_.Install(Request(), 1, ClientOpener());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Code(), "update_rate_limited");
  EXPECT_EQ(second.error().CodeMessage(), "one update per 10m0s");

  // The refused request did not move the window.
  clock_.Advance(1min);
  platform_->installed = 449;
  // Exactly ten minutes after the first attempt a request is let through, and this one succeeds.
  EXPECT_TRUE(inst_.Install(Request(), 1, ClientOpener()));
  // Right after the success the window starts again.
  auto third = inst_.Install(Request(), 1, ClientOpener());
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().Code(), "update_rate_limited");
}

TEST_F(InstallerTest, FailuresLeaveNothingBehind) {
  // Each case changes the fixture or the parameters through arrange, then gives the expected code,
  // the message and, when not empty, a log line that must appear.
  struct Case {
    std::string name;
    std::function<void(InstallerTest&, Params&)> arrange;
    std::string code, message, log;
  };
  // The list is built once, so src_() and inst_.Dir in the expected texts are the paths every case
  // uses.
  const std::vector<Case> cases = {
      {"wrong digest", [](InstallerTest&, Params& p) { p.SHA256 = std::string(64, '0'); },
       "update_bad_hash", "sha256 does not match", "update: sha256 mismatch"},
      {"empty file", [](InstallerTest& t, Params& p) { t.Download("", "sig"); p.SHA256 = Sha256Hex(""); },
       "update_bad_hash", "installer is empty", "update: copy failed: update_bad_hash: installer is empty"},
      {"over the cap", [](InstallerTest& t, Params& p) {
         // Cap set on the fixture's installer; the loop copies it into the case's installer after
         // arrange runs.
         t.inst_.MaxSize = 1024;
         // One byte over the cap, with a matching digest so only the size can fail.
         t.Download(std::string(1025, 'x'), "sig");
         p.SHA256 = Sha256Hex(t.data_);
       }, "update_bad_hash", "installer is larger than 1024 bytes", ""},
      {"client may not read it", [](InstallerTest& t, Params&) { t.denied_.insert(t.src_()); },
       "update_failed", "cannot open the downloaded installer",
       "update: open setup.exe as the client: open " + src_() + ": Permission denied"},
      {"signature rejected", [](InstallerTest& t, Params&) { t.platform_->cert = Fail(SignatureErr("file is not signed")); },
       "update_bad_signature", "file is not signed", "update: signature rejected: file is not signed"},
      {"signature check broke", [](InstallerTest& t, Params&) { t.platform_->cert = Fail("trust store missing"); },
       "update_bad_signature", "signature check failed", "update: signature check failed: trust store missing"},
      {"other organisation", [](InstallerTest& t, Params&) {
         t.platform_->cert = Certificate{"CN=Mallory,O=Mallory Inc", {"Mallory Inc"}, "Mallory", {}, true};
       }, "update_bad_signature", "signed by \"CN=Mallory,O=Mallory Inc\", not Ostrel Ltd",
       "update: signer \"CN=Mallory,O=Mallory Inc\" is not pinned"},
      {"no version", [](InstallerTest& t, Params&) { t.platform_->version = Fail("no version note"); },
       "update_failed", "installer has no version info", "update: no version info: no version note"},
      {"other build", [](InstallerTest&, Params& p) { p.Build = 451; },
       "update_failed", "installer is 1.2.3.450, expected 1.2.3 (451)",
       "update: file version 1.2.3.450 does not match 1.2.3 (451)"},
      {"version written differently", [](InstallerTest&, Params& p) { p.Version = "1.2.03"; },
       "update_failed", "installer is 1.2.3.450, expected 1.2.03 (450)", ""},
      {"equal build", [](InstallerTest& t, Params&) { t.platform_->installed = 450; },
       "update_downgrade", "build 450 is not newer than installed 450",
       "update: build 450 is not newer than installed 450"},
      {"older build", [](InstallerTest& t, Params&) { t.platform_->installed = 500; },
       "update_downgrade", "build 450 is not newer than installed 500", ""},
      {"launch fails", [](InstallerTest& t, Params&) { t.platform_->launch = Fail("exec format error"); },
       "update_failed", "cannot start the installer", "update: launch failed: exec format error"},
      {"pending unwritable", [](InstallerTest& t, Params&) {
         // A non-empty directory at the temporary record path makes opening it for writing fail
         // with EISDIR; the check that nothing was launched shows the record is written before the
         // installer starts.
         fs::create_directories(t.inst_.Dir + "/pending.json.tmp/x");
       }, "update_failed", "pending: open " + inst_.Dir + "/pending.json.tmp: Is a directory", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no updates directory.
    fs::remove_all(inst_.Dir);
    log_.clear();
    Installer inst;  // a fresh rate limit
    inst.Dir = inst_.Dir;
    // A new fake per case, assigned to platform_ as well, so arrange and the checks below reach
    // the one this installer uses.
    inst.Platform = platform_ = std::make_shared<FakePlatform>();
    inst.Log = inst_.Log;
    inst.Now = &clock_;
    // Restores the default cap on the fixture before arrange, since the over-the-cap case lowers
    // it.
    inst_.MaxSize = kMaxInstallerSize;
    // Also resets data_, which Request hashes.
    Download("setup-bytes", "signature-bytes");
    denied_.clear();
    Params p = Request();
    c.arrange(*this, p);
    inst.MaxSize = inst_.MaxSize;
    auto r = inst.Install(p, 1, ClientOpener());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Code(), c.code);
    EXPECT_EQ(r.error().CodeMessage(), c.message);
    if (!c.log.empty()) {
      EXPECT_TRUE(Logged(c.log)) << fmt::format("{}", fmt::join(log_, "\n"));
    }
    // No setup copy, signature or record may remain; other leftovers such as the session file are
    // not checked.
    for (const auto& name : DirNames()) {
      EXPECT_FALSE(name.starts_with("Ostrel-Setup-") || name == "pending.json") << name;
    }
    // Only the launch-failure case reaches the launch; the fake records a launch before returning
    // its error.
    if (c.name != "launch fails") {
      EXPECT_TRUE(platform_->launched.empty());
    }
  }
}

TEST_F(InstallerTest, CopyIsCappedExactly) {
  // The cap is inclusive: exactly MaxSize bytes copy, while the over-the-cap failure case shows
  // 1025 bytes do not.
  inst_.MaxSize = 1024;
  Download(std::string(1024, 'x'), "sig");
  const std::string dst = root_ + "/copy";
  // copyIn reads through the opener and returns the digest of what it wrote.
  auto digest = inst_.copyIn(ClientOpener(), src_(), dst);
  ASSERT_TRUE(digest) << digest.error().Text();
  EXPECT_EQ(*digest, Sha256Hex(data_));
  EXPECT_EQ(ReadFile(dst), data_);
  // The destination must be new.
  auto again = inst_.copyIn(ClientOpener(), src_(), dst);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Code(), "update_failed");
  EXPECT_TRUE(again.error().CodeMessage().starts_with("cannot create the copy: ")) << again.error().Text();
  // An empty Opener is refused with its own message.
  auto none = inst_.copyIn(Opener(), src_(), root_ + "/copy2");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().CodeMessage(), "no client");
  // A change to the default cap fails this test.
  EXPECT_EQ(kMaxInstallerSize, 536870912);
}

TEST_F(InstallerTest, UnsignedDownloadReachesTheCheckWithoutSignature) {
  // No signature file beside the download.
  Download("setup-bytes", std::nullopt);
  platform_->cert = Fail(SignatureErr("file is not signed"));
  auto r = inst_.Install(Request(), 1, ClientOpener());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().CodeMessage(), "file is not signed");
  ASSERT_EQ(platform_->verified.size(), 1u);
  // The check still ran on the copy and saw no signature content beside it.
  EXPECT_EQ(platform_->verified[0].second, "");
}

}  // namespace
}  // namespace ostrel::update
