/*
 * Implements the system side of updates. It checks the setup program's detached signature through
 * a trust-store verifier, reads versions and the installed build, and starts programs detached
 * from the service, through a systemd scope when systemd manages it. newInstaller wraps the
 * protected updates directory and a WinUpdatePlatform in an Installer. At the next start,
 * relaunchAfterUpdate takes pending.json, reopens the desktop program in the recorded session with
 * retries, and leaves a thread that cleans the directory twice.
 */
#include "service/update/update_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/svcmgr/svcmgr.h"
#include "platform/version/version.h"
#include "service/datadir/datadir.h"

extern char** environ;

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
namespace trust = platform::signature::trust;

// After each failed attempt the loop waits retryWait, so there are up to five waits: 10 s with the
// default 2 s.
constexpr int kLaunchTries = 5;

// Copies each NAME=value entry up to the terminating null pointer. A null environ gives an empty
// list.
std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

update::Certificate FromPlatform(const platform::signature::Certificate& c) {
  return update::Certificate{c.Subject, c.Organization, c.CommonName, c.Country, c.CodeSigning};
}

}  // namespace

// Only these three codes lead VerifySignature to check again without revocation. An error without
// a trust code is never one of them.
bool isRevocationUnknown(const Err& err) {
  const auto code = platform::signature::TrustCode(err);
  return code && (*code == trust::NoRevocationCheck || *code == trust::RevocationOffline ||
                  *code == trust::RevocationFailure);
}

// A code not listed here is printed as hexadecimal, zero-padded to eight upper-case digits; a code
// of 1 gives 0x00000001.
std::string trustReason(const Err& err) {
  const auto code = platform::signature::TrustCode(err);
  if (!code) return err.Text();
  switch (*code) {
    case trust::Revoked: return "certificate is revoked";
    case trust::BadDigest: return "signature does not match the file";
    case trust::SubjectNotTrusted:
    case trust::UntrustedRoot: return "certificate chain is not trusted";
    case trust::NoSignature: return "file is not signed";
    case trust::Expired: return "certificate expired";
    default: return fmt::format("WinVerifyTrust 0x{:08X}", *code);
  }
}

::ostrel::Result<update::FileVersion> fileVersion(const std::string& path) {
  auto v = platform::version::ReadFile(path);
  if (!v) return Fail(v.error());
  return update::FileVersion{v->major, v->minor, v->patch, v->build};
}

// Takes the highest of three sources and skips any that fails. Example: service 449, desktop
// program 450 and registry 70000 give 450, since registry values of 65536 and up are ignored; a
// registry value of 451 would give 451.
int64_t installedBuild(const std::string& exeDir, int64_t serviceBuild, const std::string& registryPath) {
  int64_t build = serviceBuild;
  if (auto fv = fileVersion((fs::path(exeDir) / kDesktopProgram).string()); fv && fv->Build > build) {
    build = fv->Build;
  }
  if (auto reg = platform::registry::ReadInt(registryPath, "Build"); reg && *reg > build && *reg < 65536) {
    build = *reg;
  }
  return build;
}

// Without systemd the spec is returned as given, with Become::User. Under systemd, InOwnScope
// rewrites the spec to run in the scope. The user is named by name, or by uid when the name is
// empty, and the group by gid.
DetachedStart planDetached(const platform::identity::User* user, const std::string& app,
                           const std::vector<std::string>& args, const std::string& dir, std::vector<std::string> env,
                           const std::string& description, bool underSystemd) {
  DetachedStart start;
  start.spec.path = app;
  start.spec.args = args;
  start.spec.dir = dir;
  start.spec.env = std::move(env);
  if (!underSystemd) return start;
  platform::svcmgr::ScopeStart scope;
  scope.description = description;
  if (user) {
    scope.user = user->name.empty() ? std::to_string(user->uid) : user->name;
    scope.group = std::to_string(user->gid);
    // systemd-run takes the uid and gid but keeps the groups it was given.
    start.become = platform::identity::Become::GroupsOnly;
  }
  start.spec = platform::svcmgr::InOwnScope(start.spec, scope);
  return start;
}

::ostrel::Result<pid_t> createDetached(const platform::identity::User* user, const std::string& app,
                             const std::vector<std::string>& args, const std::string& dir,
                             const std::optional<std::vector<std::string>>& env, const std::string& description) {
  const DetachedStart start = planDetached(user, app, args, dir, env ? *env : OwnEnvironment(), description,
                                           platform::svcmgr::ManagedBySystemd());
  // systemd-run reports a program it cannot run only after its own start.
  if (start.spec.path != app && ::access(app.c_str(), X_OK) != 0) return Fail(ErrnoErr("start " + app, errno));
  // start.become is GroupsOnly when systemd-run switches to the user, so the uid and gid change is
  // left to it.
  return platform::identity::StartDetachedAs(start.spec, user, start.become);
}

std::vector<std::string> sessionEnvironment(const platform::identity::User& user, const std::string& root,
                                            const std::vector<std::string>& sessionEnv) {
  return platform::identity::WithVariables(
      platform::identity::UserEnvironment(user, platform::identity::RuntimeDir(root, user.uid)), sessionEnv);
}

::ostrel::Result<pid_t> launchInSession(uint32_t session, const std::string& program,
                                        const std::vector<std::string>& sessionEnv, const std::string& root) {
  auto user = platform::identity::SessionUser(root, session);
  if (!user) return Fail(Wrap(user.error(), fmt::format("user token of session {}", session)));
  return createDetached(&*user, program, {}, FolderOf(program), sessionEnvironment(*user, root, sessionEnv),
                        "Ostrel, reopened after its update");
}

// Mode 0700 gives read, write and run rights to the owner alone. The setup then starts with silent
// switches and its log path, in its own folder, with the service's account (null user) and
// environment (nullopt).
Status WinUpdatePlatform::LaunchInstaller(const std::string& setup, const std::string& logPath) {
  // Only the checked copy becomes runnable, and only by the service.
  if (::chmod(setup.c_str(), 0700) != 0) return Fail(ErrnoErr("chmod " + setup, errno));
  auto pid = createDetached(nullptr, setup,
                            {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SERVICEUPDATE", "/LOG=" + logPath},
                            FolderOf(setup), std::nullopt, "Ostrel update setup");
  if (!pid) return Fail(pid.error());
  logging::Printf(log_, "update: installer running as pid {}", *pid);
  return {};
}

::ostrel::Result<update::Certificate> WinUpdatePlatform::winVerify(const std::string& path, bool revocation) {
  // Without a verifier the failure is a plain error. VerifySignature turns it into "bad signature:
  // no trust store configured" through trustReason.
  if (!opt_.verifier) return Fail("no trust store configured");
  auto cert = opt_.verifier->Verify(path, update::SignaturePath(path), revocation);
  if (!cert) {
    if (const auto* r = cert.error().As<platform::signature::Rejection>()) return Fail(update::SignatureErr(r->reason));
    return Fail(cert.error());
  }
  return FromPlatform(*cert);
}

::ostrel::Result<update::Certificate> WinUpdatePlatform::VerifySignature(const std::string& path) {
  // Revocation is checked first, and the check is repeated without it only when the revocation
  // status cannot be had. Every failure leaves as a SignatureError: one already of that type is
  // kept, others are named by trustReason.
  auto cert = winVerify(path, true);
  if (!cert && isRevocationUnknown(cert.error())) {
    logging::Printf(log_, "update: revocation status unknown ({}), verifying without it", trustReason(cert.error()));
    cert = winVerify(path, false);
  }
  if (cert) return cert;
  if (cert.error().As<update::SignatureError>()) return cert;
  return Fail(update::SignatureErr(trustReason(cert.error())));
}

::ostrel::Result<std::string> updatesDir(const std::string& dataDir) {
  // lstat sees a link as itself, so a link or file named "updates" is removed before
  // ensureDataDir, and the directory cannot point elsewhere. A missing path is left for
  // ensureDataDir.
  const std::string path = (fs::path(dataDir) / "updates").string();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) {
      return Fail(Wrap(ErrnoErr("remove " + path, errno), "updates dir is a link and cannot be removed"));
    }
  }
  if (auto s = datadir::ensureDataDir(path); !s) return Fail(s.error());
  return path;
}

::ostrel::Result<std::unique_ptr<update::Installer>> newInstaller(logging::Logger* log, const std::string& dataDir,
                                                        const std::string& exeDir, InstallerOptions opt) {
  // Empty options are filled from the root. Log is set only when a logger is given, and Now stays
  // null, which means the system clock.
  auto dir = updatesDir(dataDir);
  if (!dir) return Fail(dir.error());
  const std::string root = OstrelRoot();
  if (opt.registryPath.empty()) opt.registryPath = platform::registry::MachineKeyPath(root);
  if (opt.trustStorePath.empty()) opt.trustStorePath = platform::signature::DefaultTrustStorePath(root);
  if (!opt.verifier) opt.verifier = std::make_shared<platform::signature::StoreVerifier>(opt.trustStorePath);
  auto inst = std::make_unique<update::Installer>();
  inst->Dir = *dir;
  inst->Platform = std::make_shared<WinUpdatePlatform>(
      exeDir, log, UpdatePlatformOptions{opt.serviceBuild, opt.registryPath, opt.verifier});
  if (log) inst->Log = [log](const std::string& line) { log->Print(line); };
  return inst;
}

void relaunchAfterUpdate(const Context& run, logging::Logger* log, const std::string& updatesDir,
                         const std::string& exeDir, RelaunchOptions opt) {
  const Clock& clock = opt.clock ? *opt.clock : SystemClock::Get();
  if (opt.registryPath.empty()) opt.registryPath = platform::registry::MachineKeyPath(OstrelRoot());
  if (!opt.launch) {
    opt.launch = [](uint32_t s, const std::string& p, const std::vector<std::string>& env) {
      return launchInSession(s, p, env);
    };
  }

  // #1 The pending record, taken whatever it says.
  const int64_t installed = installedBuild(exeDir, opt.serviceBuild, opt.registryPath);
  // The record is deleted whatever it says, so a refusal or a failed launch is not repeated at the
  // next start.
  const update::Taken taken = update::TakePending(updatesDir, installed, clock.WallNow());
  // An empty reason means there was no file, which is not logged.
  if (!taken.reason.empty()) logging::Printf(log, "update: not reopening the app: {}", taken.reason);

  // #2 Reopen the desktop program in the session that asked for the update.
  if (taken.valid) {
    const update::Pending& p = *taken.record;
    logging::Printf(log, "update: build {} installed (from {}), reopening the app in session {}", p.ExpectBuild,
                    p.FromBuild, p.SessionID);
    const std::string program = (fs::path(exeDir) / kDesktopProgram).string();
    Err last;
    bool started = false;
    // A cancelled run stops the retries during the wait. Only the last error is logged.
    for (int attempt = 0; attempt < kLaunchTries && !started; ++attempt) {
      auto pid = opt.launch(p.SessionID, program, taken.sessionEnv);
      if (pid) {
        logging::Printf(log, "update: app started as pid {}", *pid);
        started = true;
        break;
      }
      last = pid.error();
      if (run.Wait(opt.retryWait)) break;
    }
    if (!started) logging::Printf(log, "update: could not reopen the app: {}", last);
  }

  // #3 Clean-ups later, when the setup program has surely ended; they log
  // nothing, so the task holds only what it copies.
  std::thread([run, dir = updatesDir, first = opt.firstClean, second = opt.secondClean] {
    // The thread holds copies of run and the directory because relaunchAfterUpdate returns at
    // once. A wait that returns true stops it before the next clean. An empty keep removes every
    // setup copy.
    const Clock& c = SystemClock::Get();
    if (run.Wait(first)) return;
    update::CleanDir(dir, "", c.WallNow());
    if (run.Wait(second)) return;
    update::CleanDir(dir, "", c.WallNow());
  }).detach();
}

::ostrel::Result<uint32_t> pipeClientSessionID(platform::pipe::Conn& conn) {
  // The session is the peer's uid, cast to 32 bits.
  auto peer = conn.Peer();
  if (!peer) return Fail(peer.error());
  return static_cast<uint32_t>(peer->uid);
}

::ostrel::Result<std::vector<std::string>> pipeClientSessionVariables(platform::pipe::Conn& conn) {
  auto peer = conn.Peer();
  if (!peer) return Fail(peer.error());
  return platform::identity::SessionVariables(peer->pid, peer->uid);
}

::ostrel::Result<platform::process::Fd> openAsPipeClient(platform::pipe::Conn& conn, const std::string& path,
                                               platform::identity::FileOpener& opener) {
  // The file is opened with the identity read from the connection's descriptor, not with the
  // service's own rights.
  auto who = platform::identity::PeerIdentity(conn.Fd());
  if (!who) return Fail(Wrap(who.error(), "client token"));
  return opener.OpenRead(*who, path);
}

}  // namespace ostrel::update
