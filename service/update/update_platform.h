// The system side of updates: opening the client's download with the
// client's rights, the installer's Platform (signature with a second check
// when revocation cannot be told, version note, installed build, detached
// start of the setup program), the updates directory, and the relaunch of
// the desktop program in the user's session after an update.
//
// A client's "session" is its uid: see platform/identity.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/context.h"
#include "common/err.h"
#include "common/ostrel_root.h"
#include "platform/identity/identity.h"
#include "platform/pipe/pipe.h"
#include "platform/process/fd.h"
#include "platform/signature/signature.h"
#include "service/logging/logger.h"
#include "service/update/update.h"

namespace ostrel::update {

// The desktop program's executable in the install folder.
inline constexpr const char* kDesktopProgram = "ostrel";

// True for the three codes that say the revocation status could not be had.
bool isRevocationUnknown(const Err& err);
// A short text for a trust failure; an error without a code gives its own text.
std::string trustReason(const Err& err);

::ostrel::Result<update::FileVersion> fileVersion(const std::string& path);

// The highest of the service's own build, the build of the desktop program in
// `exeDir` and the machine key's "Build" (when below 65536). Failures are
// skipped.
int64_t installedBuild(const std::string& exeDir, int64_t serviceBuild, const std::string& registryPath);

// How a detached program is started: the process to start and how much of
// the user the child takes on itself.
struct DetachedStart {
  platform::process::Spec spec;
  platform::identity::Become become = platform::identity::Become::User;
};

// The start of `app` detached from the service. `underSystemd`: the service
// runs under systemd, whose stop kills everything left in the service's
// control group, so the program goes through systemd-run into a transient
// scope of its own (systemd-run switching to `user`); otherwise a session of
// its own is enough.
DetachedStart planDetached(const platform::identity::User* user, const std::string& app,
                           const std::vector<std::string>& args, const std::string& dir, std::vector<std::string> env,
                           const std::string& description, bool underSystemd);

// Starts a program detached from the service (own session, outside the job,
// out of the service's control group under systemd): as `user` when given,
// else with the service's account; with `env` when given, else the service's
// environment.
::ostrel::Result<pid_t> createDetached(const platform::identity::User* user, const std::string& app,
                             const std::vector<std::string>& args, const std::string& dir,
                             const std::optional<std::vector<std::string>>& env,
                             const std::string& description = "");

// The environment of the desktop program reopened for `user`: a fresh
// log-on's, with the requesting client's graphical session variables
// (`sessionEnv`, "NAME=value") over it.
std::vector<std::string> sessionEnvironment(const platform::identity::User& user, const std::string& root,
                                            const std::vector<std::string>& sessionEnv);

// Starts `program` as the signed-in user of `session`, with sessionEnvironment
// and the program's folder as working folder.
::ostrel::Result<pid_t> launchInSession(uint32_t session, const std::string& program,
                              const std::vector<std::string>& sessionEnv = {},
                              const std::string& root = OstrelRoot());

struct UpdatePlatformOptions {
  int64_t serviceBuild = 0;
  std::string registryPath;  // the machine key
  std::shared_ptr<platform::signature::Verifier> verifier;
};

class WinUpdatePlatform final : public update::Platform {
 public:
  WinUpdatePlatform(std::string exeDir, logging::Logger* log, UpdatePlatformOptions opt)
      : exeDir_(std::move(exeDir)), log_(log), opt_(std::move(opt)) {}

  ::ostrel::Result<update::FileVersion> FileVersion(const std::string& path) override { return fileVersion(path); }
  int64_t InstalledBuild() override { return installedBuild(exeDir_, opt_.serviceBuild, opt_.registryPath); }
  Status LaunchInstaller(const std::string& setup, const std::string& logPath) override;
  ::ostrel::Result<update::Certificate> VerifySignature(const std::string& path) override;

  // One check of the signature beside `path`, with or without revocation.
  ::ostrel::Result<update::Certificate> winVerify(const std::string& path, bool revocation);

 private:
  std::string exeDir_;
  logging::Logger* log_;
  UpdatePlatformOptions opt_;
};

// "updates" in the data directory, as a protected directory; a link or file
// in its place is removed first.
::ostrel::Result<std::string> updatesDir(const std::string& dataDir);

struct InstallerOptions {
  int64_t serviceBuild = 0;
  // Empty: the machine key and the trust store under OstrelRoot().
  std::string registryPath;
  std::string trustStorePath;
  // Absent: a StoreVerifier of trustStorePath.
  std::shared_ptr<platform::signature::Verifier> verifier;
};

// The service's installer: the updates directory in `dataDir`, the platform
// of `exeDir`, the service log as its log.
::ostrel::Result<std::unique_ptr<update::Installer>> newInstaller(logging::Logger* log, const std::string& dataDir,
                                                        const std::string& exeDir, InstallerOptions opt = {});

using SessionLauncher = std::function<::ostrel::Result<pid_t>(uint32_t session, const std::string& program,
                                                               const std::vector<std::string>& sessionEnv)>;

struct RelaunchOptions {
  int64_t serviceBuild = 0;
  std::string registryPath;  // empty: the machine key under OstrelRoot()
  SessionLauncher launch;    // empty: launchInSession
  std::chrono::milliseconds retryWait{2000};
  std::chrono::milliseconds firstClean{60'000};
  std::chrono::milliseconds secondClean{600'000};
  const Clock* clock = nullptr;  // absent: the system clock
};

// At service start: reopens the desktop program when a fresh pending.json
// promises the build now installed, then leaves a task behind that cleans
// the updates directory after 60 s and again 600 s later. Ending `run` ends
// the retries and the clean-up task.
void relaunchAfterUpdate(const Context& run, logging::Logger* log, const std::string& updatesDir,
                         const std::string& exeDir, RelaunchOptions opt = {});

// The session (uid) of the pipe's client.
::ostrel::Result<uint32_t> pipeClientSessionID(platform::pipe::Conn& conn);

// The graphical session variables of the pipe's client process.
::ostrel::Result<std::vector<std::string>> pipeClientSessionVariables(platform::pipe::Conn& conn);

// Opens `path` for reading with the rights of the pipe's client.
::ostrel::Result<platform::process::Fd> openAsPipeClient(platform::pipe::Conn& conn, const std::string& path,
                                               platform::identity::FileOpener& opener);

}  // namespace ostrel::update
