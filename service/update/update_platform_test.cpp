/*
 * Tests the update platform layer on a temporary root: signature checks with a fake and a real
 * verifier, finding the installed build, starting the setup program and the app detached,
 * preparing the updates directory, and the relaunch after an update. The fixture gives each test a
 * fresh root with its own service log. Assertions often snapshot Log() before a call so they judge
 * only the lines that call added. The Relaunch fixture swaps the real launcher for a recorder and
 * uses a fake clock, so pending records can be dated in the past without waiting. Tests that start
 * real processes poll for a file the child writes last, through a temporary file and a rename.
 */
#include "service/update/update_platform.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/testing/read_file.h"
#include "common/testing/temp_dir.h"
#include "platform/signature/test_pki.h"
#include "platform/version/version.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
namespace sig = platform::signature;
namespace pki = platform::signature::testing;
using namespace std::chrono_literals;

using ostrel::testing::ReadFile;

// Polls (generously) for a file a detached process writes last.
std::string AwaitFile(const std::string& path) {
  // 300 tries of 50ms give a detached child about 15 seconds; on timeout the empty result makes
  // the caller's equality check fail instead of hanging.
  for (int i = 0; i < 300; ++i) {
    if (fs::exists(path)) return ReadFile(path);
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

class UpdatePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log sits inside the temporary root, so each test starts with an empty log and Log()
    // reads only this test's lines.
    log_ = std::move(*logging::Logger::Open(root_ + "/service.log"));
  }
  std::string Log() { return ReadFile(root_ + "/service.log"); }
  // Writes data under the root, creating parent folders and truncating old contents, then sets the
  // mode; tests use 0755 for scripts that must be executable; returns the full path.
  std::string Put(const std::string& name, const std::string& data, mode_t mode = 0644) {
    const std::string path = root_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    ::chmod(path.c_str(), mode);
    return path;
  }
  ostrel::testing::TempDir tmp_{"ostrel-upl"};
  // Members are initialised in declaration order, so root_ must stay below tmp_ or it would read
  // tmp_ before it is built.
  std::string root_ = tmp_.path();
  std::unique_ptr<logging::Logger> log_;
};

// trustReason turns each trust code into a reader's reason; codes without their own text fall back
// to a form that names the code in hex, and an error with no trust code keeps its own text.
TEST(TrustReason, Table) {
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {sig::trust::Revoked, "certificate is revoked"},
      {sig::trust::BadDigest, "signature does not match the file"},
      {sig::trust::SubjectNotTrusted, "certificate chain is not trusted"},
      {sig::trust::UntrustedRoot, "certificate chain is not trusted"},
      {sig::trust::NoSignature, "file is not signed"},
      {sig::trust::Expired, "certificate expired"},
      {sig::trust::WrongUsage, "WinVerifyTrust 0x800B0110"},
      {sig::trust::NoRevocationCheck, "WinVerifyTrust 0x80092012"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(trustReason(sig::TrustErr(code, "x")), text);
  EXPECT_EQ(trustReason(Err("trust store missing")), "trust store missing");

  // Only these three codes count as revocation unknown; a definite revocation or an error without
  // a code does not.
  for (uint32_t code : {sig::trust::NoRevocationCheck, sig::trust::RevocationOffline, sig::trust::RevocationFailure}) {
    EXPECT_TRUE(isRevocationUnknown(sig::TrustErr(code, "x"))) << code;
  }
  EXPECT_FALSE(isRevocationUnknown(sig::TrustErr(sig::trust::Revoked, "x")));
  EXPECT_FALSE(isRevocationUnknown(Err("no code")));
}

TEST_F(UpdatePlatformTest, VerifySignatureRetriesOnlyWhenRevocationIsUnknown) {
  const sig::Certificate good{"CN=Ostrel Ltd,O=Ostrel Ltd", {"Ostrel Ltd"}, "Ostrel Ltd", {}, true};
  struct Case {
    std::string name;
    ::ostrel::Result<sig::Certificate> with, without;
    // Verifier calls expected: 2 only when the first check reports revocation unknown and a second
    // check without revocation follows.
    int calls;
    std::string reason;  // empty: accepted
    // Whether the case appends the 'revocation status unknown' line to the log.
    bool logged;
  };
  // In 'second check fails' the retry happens, but the retry's own error becomes the reason, not
  // the first one; a rejection error such as 'no signer' passes its text through unchanged.
  const std::vector<Case> cases = {
      {"offline", Fail(sig::TrustErr(sig::trust::RevocationOffline, "x")), good, 2, "", true},
      {"no check", Fail(sig::TrustErr(sig::trust::NoRevocationCheck, "x")), good, 2, "", true},
      {"second check fails", Fail(sig::TrustErr(sig::trust::RevocationFailure, "x")),
       Fail(sig::TrustErr(sig::trust::BadDigest, "x")), 2, "signature does not match the file", true},
      {"revoked", Fail(sig::TrustErr(sig::trust::Revoked, "x")), good, 1, "certificate is revoked", false},
      {"no signer", Fail(sig::RejectionErr("no signer")), good, 1, "no signer", false},
      {"plain error", Fail(Err("trust store missing")), good, 1, "trust store missing", false},
      {"good", good, good, 1, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verifier = std::make_shared<sig::FakeVerifier>();
    verifier->withRevocation = c.with;
    verifier->withoutRevocation = c.without;
    // A fresh verifier and platform per case keep call records from carrying over; the verifier
    // reaches the platform through its options.
    WinUpdatePlatform p(root_, log_.get(), {1, "", verifier});
    // The log is shared by all cases, so this snapshot lets the check below look only at what this
    // case appended.
    const std::string before = Log();
    auto cert = p.VerifySignature("/x/setup.exe");
    ASSERT_EQ(verifier->calls.size(), static_cast<size_t>(c.calls));
    // The signature is looked for beside the file with '.sig' appended, and the first attempt
    // always asks for a revocation check.
    EXPECT_EQ(verifier->calls[0].signature, "/x/setup.exe.sig");
    EXPECT_TRUE(verifier->calls[0].checkRevocation);
    if (c.calls == 2) {
      EXPECT_FALSE(verifier->calls[1].checkRevocation);
    }
    if (c.reason.empty()) {
      ASSERT_TRUE(cert) << cert.error().Text();
      EXPECT_EQ(cert->Organization, std::vector<std::string>{"Ostrel Ltd"});
    } else {
      ASSERT_FALSE(cert);
      const auto* se = cert.error().As<update::SignatureError>();
      ASSERT_NE(se, nullptr) << cert.error().Text();
      EXPECT_EQ(se->Reason, c.reason);
    }
    // The search starts at the old length, so a line an earlier case wrote is not counted.
    const bool logged = Log().size() > before.size() &&
                        Log().find("update: revocation status unknown (WinVerifyTrust 0x", before.size()) != std::string::npos;
    EXPECT_EQ(logged, c.logged);
  }
}

// A real chain: a store with only the root certificate has no CRL, so revocation is unknown and
// the check without it succeeds, logging the code it fell back from.
TEST_F(UpdatePlatformTest, RealSignatureCheckEndToEnd) {
  auto root = pki::NewRoot("Test Root");
  auto signer = pki::Issue(pki::Name{{{"O", "Ostrel Ltd"}, {"CN", "Ostrel Ltd"}}}, &root);
  const std::string store = Put("trust.pem", root.CertPem());  // no CRL: revocation unknown
  WinUpdatePlatform p(root_, log_.get(), {1, "", std::make_shared<sig::StoreVerifier>(store)});
  const std::string file = Put("setup.exe", "bytes");
  Put("setup.exe.sig", pki::SignDetached(signer, "bytes"));
  auto cert = p.VerifySignature(file);
  ASSERT_TRUE(cert) << cert.error().Text();
  EXPECT_EQ(cert->Subject, "CN=Ostrel Ltd,O=Ostrel Ltd");
  EXPECT_NE(Log().find("update: revocation status unknown (WinVerifyTrust 0x80092012), verifying without it"),
            std::string::npos);

  // A CRL listing the signer's serial turns the same file into a definite revocation, which is not
  // retried.
  Put("trust.pem", root.CertPem() + pki::CrlPem(root, {pki::Serial(signer)}));
  cert = p.VerifySignature(file);
  ASSERT_FALSE(cert);
  EXPECT_EQ(cert.error().Text(), "bad signature: certificate is revoked");

  // Without the detached signature the verifier reports the file as not signed.
  fs::remove(file + ".sig");
  cert = p.VerifySignature(file);
  ASSERT_FALSE(cert);
  EXPECT_EQ(cert.error().Text(), "bad signature: file is not signed");
}

// installedBuild returns the highest of the service build passed in, the desktop program's version
// note and a registry 'Build' value; the registry value counts only when it is a number no larger
// than 65535.
TEST_F(UpdatePlatformTest, InstalledBuildIsTheHighestKnown) {
  const std::string exeDir = root_ + "/app";
  const std::string reg = Put("registry.json", "{}");
  fs::create_directories(exeDir);
  EXPECT_EQ(installedBuild(exeDir, 7, reg), 7);  // no desktop program, no value
  // The fake program carries a version note whose fourth field, 9, is read as its build.
  Put("app/ostrel", "ELF..." + platform::version::Note({1, 0, 0, 9}) + "\n", 0755);
  EXPECT_EQ(installedBuild(exeDir, 7, reg), 9);
  // A service build of 12 beats the note's 9.
  EXPECT_EQ(installedBuild(exeDir, 12, reg), 12);
  Put("registry.json", R"({"Build": 11})");
  EXPECT_EQ(installedBuild(exeDir, 7, reg), 11);
  // 65535, the largest value accepted, is taken as it is.
  Put("registry.json", R"({"Build": 65535})");
  EXPECT_EQ(installedBuild(exeDir, 7, reg), 65535);
  // One past the largest accepted value is ignored, so the note's 9 wins over the service's 7.
  Put("registry.json", R"({"Build": 65536})");
  EXPECT_EQ(installedBuild(exeDir, 7, reg), 9);
  // A quoted number is not taken either, leaving the note's 9.
  Put("registry.json", R"({"Build": "20"})");
  EXPECT_EQ(installedBuild(exeDir, 7, reg), 9);

  auto fv = fileVersion(exeDir + "/ostrel");
  ASSERT_TRUE(fv);
  EXPECT_EQ(fv->String(), "1.0.0.9");
  // A file without a version note gives no version.
  EXPECT_FALSE(fileVersion(reg));
}

// The fake setup is a script that records its working folder and each argument on its own line, so
// the expected text shows the exact command line.
TEST_F(UpdatePlatformTest, LaunchInstallerStartsTheSetupDetachedWithItsSwitches) {
  const std::string out = root_ + "/args";
  const std::string setup = Put("updates/Ostrel-Setup-5-ab.exe",
                                "#!/bin/sh\n# " + platform::version::Note({1, 2, 3, 5}) +
                                    "\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > " + out + ".tmp; mv " + out +
                                    ".tmp " + out + "\n",
                                0600);
  WinUpdatePlatform p(root_, log_.get(), {});
  ASSERT_TRUE(p.LaunchInstaller(setup, root_ + "/updates/install-5.log"));
  // The working folder is the setup's own folder; the silent switches follow, and the log path
  // comes last after /LOG=.
  EXPECT_EQ(AwaitFile(out), root_ + "/updates\n/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/SERVICEUPDATE\n/LOG=" +
                                root_ + "/updates/install-5.log\n");
  EXPECT_NE(Log().find("update: installer running as pid "), std::string::npos);
  // A setup path that does not exist makes LaunchInstaller report failure.
  EXPECT_FALSE(p.LaunchInstaller(root_ + "/absent.exe", root_ + "/install.log"));
}

// updatesDir must leave a real owner-only directory under the data folder: a plain file there is
// replaced, an existing directory is kept with its contents, and a symlink is replaced without
// touching its target.
TEST_F(UpdatePlatformTest, UpdatesDirReplacesWhatIsNotAProtectedFolder) {
  const std::string data = root_ + "/data";
  fs::create_directories(data);
  ::chmod(data.c_str(), 0700);
  Put("data/updates", "a file");
  auto dir = updatesDir(data);
  ASSERT_TRUE(dir) << dir.error().Text();
  EXPECT_EQ(*dir, data + "/updates");
  EXPECT_TRUE(fs::is_directory(*dir));
  // All permission bits are compared, so the mode must be exactly owner read, write and execute.
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(*dir + "/kept") << "x";
  EXPECT_TRUE(updatesDir(data));
  EXPECT_TRUE(fs::exists(*dir + "/kept"));

  fs::remove_all(*dir);
  fs::create_directory_symlink(root_, *dir);
  ASSERT_TRUE(updatesDir(data));
  EXPECT_FALSE(fs::is_symlink(*dir));
  EXPECT_TRUE(fs::exists(root_ + "/service.log"));  // the link's target was left alone

  // newInstaller uses the same directory; with the registry file absent the installed build falls
  // back to serviceBuild, 3, and the unset options leave Extra empty and Now null.
  InstallerOptions io;
  io.serviceBuild = 3;
  io.registryPath = root_ + "/absent.json";
  auto inst = newInstaller(log_.get(), data, root_ + "/app", io);
  ASSERT_TRUE(inst) << inst.error().Text();
  EXPECT_EQ((*inst)->Dir, *dir);
  EXPECT_EQ((*inst)->Platform->InstalledBuild(), 3);
  EXPECT_TRUE((*inst)->Extra.empty());
  EXPECT_EQ((*inst)->Now, nullptr);
}

// Sets up an updates folder and a registry that claims build 450, and swaps the launcher for one
// that records each call and returns pid 4242, or the no-user error while failLaunch_ is set.
class Relaunch : public UpdatePlatformTest {
 protected:
  void SetUp() override {
    UpdatePlatformTest::SetUp();
    dir_ = root_ + "/updates";
    fs::create_directories(dir_);
    reg_ = Put("registry.json", R"({"Build": 450})");
    opt_.registryPath = reg_;
    // A 1ms pause between launch attempts keeps the retry case fast.
    opt_.retryWait = 1ms;
    // TearDown cancels this context, so work relaunchAfterUpdate leaves running in the background
    // ends with the test.
    std::tie(run_, cancel_) = Context::Background().WithCancel();
    opt_.clock = &clock_;
    // Session and program go to launches_, the environment to envs_, one entry per call in the
    // same order.
    opt_.launch = [this](uint32_t session, const std::string& program,
                         const std::vector<std::string>& env) -> ::ostrel::Result<pid_t> {
      launches_.push_back({session, program});
      envs_.push_back(env);
      if (failLaunch_) return Fail("no user is signed in to session 9");
      return 4242;
    };
  }
  void TearDown() override { cancel_(); }
  void WritePending(WallTime created, int64_t build = 450) {
    // Session 9, request id, version, the promised build (450 unless given), the previous build
    // 449, the setup name and the time the record was made.
    update::Pending p{9, "0123456789abcdef", "1.2.3", build, 449, "Ostrel-Setup-450-0123456789abcdef.exe", created};
    ASSERT_TRUE(update::writePending(dir_ + "/pending.json", p));
  }
  std::string dir_, reg_;
  FakeClock clock_;
  RelaunchOptions opt_;
  std::vector<std::pair<uint32_t, std::string>> launches_;
  std::vector<std::vector<std::string>> envs_;
  bool failLaunch_ = false;
  Context run_ = Context::Background();
  // A no-op default keeps TearDown harmless if SetUp stops before WithCancel replaces it.
  std::function<void()> cancel_ = [] {};
};

// A record two minutes old whose promised build matches the registry reopens the app once in the
// recorded session, and is then deleted.
TEST_F(Relaunch, FreshPendingReopensTheAppOnce) {
  WritePending(clock_.WallNow() - 2min);
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0], (std::pair<uint32_t, std::string>{9, root_ + "/app/ostrel"}));
  EXPECT_NE(Log().find("update: build 450 installed (from 449), reopening the app in session 9"), std::string::npos);
  EXPECT_NE(Log().find("update: app started as pid 4242"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ + "/pending.json"));

  // The next start finds nothing and says nothing.
  const std::string before = Log();
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  EXPECT_EQ(launches_.size(), 1u);
  EXPECT_EQ(Log(), before);
}

// Session variables sit in their own file, tied to a request id; they reach the app only when that
// id matches the pending record, and the file is removed in every case, even with no pending
// record.
TEST_F(Relaunch, SessionVariablesOfTheSameRequestGoToTheApp) {
  ASSERT_TRUE(update::writeSessionEnv(dir_ + "/pending-session.json", "0123456789abcdef", {"DISPLAY=:42"}));
  WritePending(clock_.WallNow());
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  ASSERT_EQ(envs_.size(), 1u);
  EXPECT_EQ(envs_[0], std::vector<std::string>{"DISPLAY=:42"});
  EXPECT_FALSE(fs::exists(dir_ + "/pending-session.json"));

  // Another request's variables are not used, and are removed all the same.
  ASSERT_TRUE(update::writeSessionEnv(dir_ + "/pending-session.json", "fedcba9876543210", {"DISPLAY=:7"}));
  WritePending(clock_.WallNow());
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  ASSERT_EQ(envs_.size(), 2u);
  EXPECT_TRUE(envs_[1].empty());
  EXPECT_FALSE(fs::exists(dir_ + "/pending-session.json"));
  ASSERT_TRUE(update::writeSessionEnv(dir_ + "/pending-session.json", "fedcba9876543210", {"DISPLAY=:7"}));
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  EXPECT_FALSE(fs::exists(dir_ + "/pending-session.json")) << "left without a record";
}

// Three refusals: a record 61 minutes old is too old, a promised build above the installed 450
// means the install did not land, and a launcher that keeps failing is tried five times before its
// error is logged.
TEST_F(Relaunch, RefusedOrFailedRelaunchesAreLogged) {
  WritePending(clock_.WallNow() - 61min);
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  EXPECT_TRUE(launches_.empty());
  EXPECT_NE(Log().find("update: not reopening the app: pending relaunch from "), std::string::npos);

  // The first two cases launch nothing, so all five entries counted below come from the failing
  // case.
  WritePending(clock_.WallNow(), 451);
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  EXPECT_TRUE(launches_.empty());
  EXPECT_NE(Log().find("update: not reopening the app: installed build 450, update promised 451"), std::string::npos);

  failLaunch_ = true;
  WritePending(clock_.WallNow());
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  EXPECT_EQ(launches_.size(), 5u);
  EXPECT_NE(Log().find("update: could not reopen the app: no user is signed in to session 9"), std::string::npos);
}

// Without a pending record nothing is logged, but setup files are still cleared twice: once after
// firstClean and again after secondClean.
TEST_F(Relaunch, CleansTheDirectoryTwiceLater) {
  // The second wait is long enough that a stalled test thread still puts
  // its file down before the second clean-up.
  opt_.firstClean = 50ms;
  opt_.secondClean = 2s;
  std::ofstream(dir_ + "/Ostrel-Setup-450-aa.exe") << "x";
  relaunchAfterUpdate(run_, log_.get(), dir_, root_ + "/app", opt_);
  EXPECT_EQ(Log(), "");  // no pending file: nothing logged
  // Up to 10 seconds of polling for the first clean-up.
  for (int i = 0; i < 1000 && fs::exists(dir_ + "/Ostrel-Setup-450-aa.exe"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(dir_ + "/Ostrel-Setup-450-aa.exe"));
  // Written after the first clean-up, so only the second one can remove this file.
  std::ofstream(dir_ + "/Ostrel-Setup-451-bb.exe") << "x";
  // 1500 polls of 10ms allow 15 seconds, well past the 2-second second wait.
  for (int i = 0; i < 1500 && fs::exists(dir_ + "/Ostrel-Setup-451-bb.exe"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(dir_ + "/Ostrel-Setup-451-bb.exe"));
}

// Without the user's runtime folder the session counts as having no signed-in user; once it exists
// and belongs to the uid, the program runs as that uid with XDG_RUNTIME_DIR set, its own folder as
// working folder, and the given variables.
TEST_F(UpdatePlatformTest, LaunchInSessionStartsAsTheSessionUser) {
  // As root a fixed non-root uid is used, so the launch really changes user; otherwise the test's
  // own uid is used.
  const uid_t uid = ::geteuid() == 0 ? 65534 : ::geteuid();
  auto none = launchInSession(uid, "/bin/true", {}, root_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(),
            fmt::format("user token of session {}: no user is signed in to session {}", uid, uid));

  const std::string runtime = platform::identity::RuntimeDir(root_, uid);
  fs::create_directories(runtime);
  ASSERT_EQ(::chown(runtime.c_str(), uid, static_cast<gid_t>(-1)), 0);
  ::chmod(root_.c_str(), 0755);
  const std::string out = runtime + "/out";
  const std::string program = Put("app/ostrel",
                                  "#!/bin/sh\necho $(id -u) $XDG_RUNTIME_DIR $(pwd) $DISPLAY > " + out + ".tmp; mv " +
                                      out + ".tmp " + out + "\n",
                                  0755);
  auto pid = launchInSession(uid, program, {"DISPLAY=:42"}, root_);
  ASSERT_TRUE(pid) << pid.error().Text();
  EXPECT_EQ(AwaitFile(out), fmt::format("{} {} {}/app :42\n", uid, runtime, root_));
}

// planDetached starts the program directly with a full switch to the user, or, under systemd,
// wraps it in systemd-run with a scope of its own; without a user (nullptr) no --uid or --gid is
// added.
TEST(PlanDetached, UnderSystemdTheProgramGetsAScopeOfItsOwn) {
  platform::identity::User ann;
  ann.uid = 1000;
  ann.gid = 1001;
  ann.name = "ann";
  const std::vector<std::string> env = {"HOME=/home/ann", "DISPLAY=:0"};

  // Alone: the program itself, in a session of its own.
  DetachedStart plain = planDetached(&ann, "/opt/ostrel/ostrel", {}, "/opt/ostrel", env, "Ostrel", false);
  EXPECT_EQ(plain.spec.path, "/opt/ostrel/ostrel");
  EXPECT_TRUE(plain.spec.args.empty());
  EXPECT_EQ(plain.become, platform::identity::Become::User);

  // Under systemd: systemd-run moves it out of the service's control group
  // and takes the user's uid and gid; the child gives it the groups first.
  DetachedStart app = planDetached(&ann, "/opt/ostrel/ostrel", {}, "/opt/ostrel", env, "Ostrel", true);
  EXPECT_TRUE(app.spec.path.ends_with("/systemd-run")) << app.spec.path;
  EXPECT_EQ(app.spec.args, (std::vector<std::string>{"--scope", "--quiet", "--collect", "--description=Ostrel",
                                                     "--uid=ann", "--gid=1001", "--", "/opt/ostrel/ostrel"}));
  // The environment and working folder pass to the wrapper unchanged.
  EXPECT_EQ(app.spec.env, env);
  EXPECT_EQ(app.spec.dir, "/opt/ostrel");
  EXPECT_EQ(app.become, platform::identity::Become::GroupsOnly);

  // The setup program runs with the service's own account.
  DetachedStart setup = planDetached(nullptr, "/var/lib/ostrel/updates/Ostrel-Setup-450-ab.exe",
                                     {"/VERYSILENT", "/LOG=/var/lib/ostrel/updates/install-450.log"},
                                     "/var/lib/ostrel/updates", {"PATH=/bin"}, "Ostrel update setup", true);
  EXPECT_EQ(setup.spec.args,
            (std::vector<std::string>{"--scope", "--quiet", "--collect", "--description=Ostrel update setup", "--",
                                      "/var/lib/ostrel/updates/Ostrel-Setup-450-ab.exe", "/VERYSILENT",
                                      "/LOG=/var/lib/ostrel/updates/install-450.log"}));
  EXPECT_EQ(setup.spec.env, std::vector<std::string>{"PATH=/bin"});
}

// pipeClientSessionID uses the peer's uid as the session id, and openAsPipeClient opens through
// the opener as the peer's pid and uid, so a denied pair fails; a connection on fd -1 fails both,
// and the open error starts with 'client token: '.
TEST(PipeClient, SessionAndOpenComeFromThePeer) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  platform::pipe::Conn conn(sv[0]);
  auto session = pipeClientSessionID(conn);
  ASSERT_TRUE(session);
  EXPECT_EQ(*session, ::getuid());

  platform::identity::FakeOpener opener;
  opener.denied.insert({::getuid(), "/etc/hostname"});
  auto fd = openAsPipeClient(conn, "/etc/hostname", opener);
  EXPECT_FALSE(fd);
  ASSERT_EQ(opener.seen.size(), 1u);
  EXPECT_EQ(opener.seen[0].pid, ::getpid());
  EXPECT_EQ(opener.seen[0].uid, ::getuid());
  ::close(sv[1]);

  platform::pipe::Conn broken(-1);
  EXPECT_FALSE(pipeClientSessionID(broken));
  auto r = openAsPipeClient(broken, "/etc/hostname", opener);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("client token: ")) << r.error().Text();
}

}  // namespace
}  // namespace ostrel::update
