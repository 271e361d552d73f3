// Downloads from loopback servers and installs through a fake service hook.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/preferences.h"
#include "ui/shell/testing/updater_loopback.h"

namespace ostrel::ui::testing {
namespace {

using namespace std::chrono_literals;

// Replaces the service hook with a recorder. Each call stores build, path, digest, version and
// whether a .sig file sits beside the program, then throws `refusal` when one is set. Every
// progress value is collected in `seen`.
class WindowsUpdaterInstallTest : public UpdaterLoopbackTest {
 protected:
  void SetUp() override {
    UpdaterLoopbackTest::SetUp();
    updater.installHook = [this](qint64 build, QString path, QString sha256, QString version) -> QCoro::Task<void> {
      handed.append({build, path, sha256, version, QFile::exists(path + ".sig")});
      if (refusal) std::rethrow_exception(refusal);
      co_return;
    };
    // Listens with `context`, a member of the fixture, as its context object.
    updater.progress.listen(&context, [this](const WindowsUpdateProgress& value) { seen.append(value); });
  }

  // Offers `fields` through a check.
  void offer(const ManifestFields& fields) {
    serve(web, fields);
    ASSERT_TRUE(run(updater.checkNow()));
  }

  // Looks for leftover .part files, hidden ones included, in the downloads folder.
  bool partialLeft() const {
    return !QDir(downloads.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty();
  }
  // The path of the default program URL. Both the program routes and the ".sig" routes are
  // registered under it.
  QByteArray programPath() const { return QUrl(ManifestFields{}.url).path().toUtf8(); }

  // One record per call of the install hook.
  struct Handed {
    qint64 build;
    QString path, sha256, version;
    bool signatureBeside;
  };
  QList<Handed> handed;
  // Thrown by the hook when set; when null, the hook succeeds.
  std::exception_ptr refusal;
  QObject context;
  QList<WindowsUpdateProgress> seen;
};

// A 1000-byte program is downloaded and checked, and its signature is fetched once. The hook
// receives the target path, build 150, version 1.5.0 and a digest that matches the file. The exit
// follows 800 ms after the handover: none at 799 ms, one at 800 ms. By the end the program and its
// signature are both gone.
TEST_F(WindowsUpdaterInstallTest, DownloadsVerifiesAndHandsOverThenExits) {
  ManifestFields fields;
  fields.program = QByteArray(1000, 'x');
  offer(fields);
  auto install = updater.install();
  ASSERT_TRUE(runLoopUntil([&] { return updater.progress.value().phase == WindowsUpdatePhase::installing && !handed.isEmpty(); }));
  ASSERT_EQ(handed.size(), 1);
  EXPECT_EQ(handed[0].path, targetFor(fields));
  EXPECT_EQ(handed[0].build, 150);
  EXPECT_EQ(handed[0].version, "1.5.0");
  EXPECT_TRUE(handed[0].signatureBeside);
  EXPECT_TRUE(verifySha256(targetFor(fields), handed[0].sha256));
  time.advance(799ms);
  EXPECT_EQ(exits, 0);
  time.advance(1ms);
  ASSERT_TRUE(runLoopUntilDone(install));
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(QFile::exists(targetFor(fields)));
  EXPECT_FALSE(QFile::exists(targetFor(fields) + ".sig"));
  EXPECT_EQ(web.hits("GET", programPath() + ".sig"), 1);
  // Whole percents only: 0, then each piece's new percentage, then verifying.
  QList<int> percents;
  for (const auto& p : seen) {
    if (p.phase == WindowsUpdatePhase::downloading) percents.append(int(*p.fraction * 100));
  }
  // Percents must strictly rise, which holds only if progress is reported once per whole percent.
  for (qsizetype i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
}

// The web body is longer than the manifest size and fails during the transfer. The API body is 4
// bytes short and the fallback 3 bytes short. The final state is failed, with the last source's
// message, which is also logged as "download failed". No .part file or target remains, and the
// hook is never called.
TEST_F(WindowsUpdaterInstallTest, LongerBodyFailsAtOnceShorterTriesTheNextSource) {
  ManifestFields fields;
  offer(fields);
  web.always("GET", programPath(), {200, {}, fields.program + "extra bytes"});
  api.always("GET", programPath(), {200, {}, fields.program.left(4)});
  fallback.always("GET", programPath(), {200, {}, fields.program.left(3)});
  run(updater.install());
  const qint64 size = fields.program.size();
  EXPECT_TRUE(logged("windows_updater: download from " + fields.url + " failed: download larger than manifest size"))
      << log.join('\n').toStdString();
  EXPECT_TRUE(logged("windows_updater: download from https://api.ostrel.app/dl/windows/Ostrel-Setup.exe failed: "
                     "short download (4 of " + QString::number(size) + ")"));
  EXPECT_EQ(updater.progress.value(),
            (WindowsUpdateProgress{WindowsUpdatePhase::failed, std::nullopt,
                                   "short download (3 of " + QString::number(size) + ")"}));
  EXPECT_TRUE(logged("windows_updater: download failed: short download (3 of " + QString::number(size) + ")"));
  EXPECT_FALSE(partialLeft());
  EXPECT_FALSE(QFile::exists(targetFor(fields)));
  EXPECT_TRUE(handed.isEmpty());
}

// The web source redirects to a foreign host and is refused. The API source answers 404. The
// fallback source sends the program, but its signature is missing. The final message therefore
// names the fallback server's host.
TEST_F(WindowsUpdaterInstallTest, SourceFailures) {
  ManifestFields fields;
  offer(fields);
  web.always("GET", programPath(), {302, {{"Location", "https://evil.example/dl/windows/Ostrel-Setup.exe"}}, {}});
  api.always("GET", programPath(), {404, {}, "no"});
  fallback.always("GET", programPath() + ".sig", {404, {}, "no"});  // the program comes, its signature does not
  run(updater.install());
  EXPECT_TRUE(logged("windows_updater: download from " + fields.url + " failed: redirect to evil.example is not allowed"))
      << log.join('\n').toStdString();
  EXPECT_TRUE(logged("windows_updater: download from https://api.ostrel.app/dl/windows/Ostrel-Setup.exe failed: "
                     "HTTP 404 from api.ostrel.app"));
  EXPECT_EQ(updater.progress.value().message, "HTTP 404 from 203.0.113.41.sslip.io");
  EXPECT_FALSE(partialLeft());
  EXPECT_FALSE(QFile::exists(targetFor(fields)));
}

// Every source sends 4 bytes and then stalls. Waiting for the fraction to rise makes sure those
// bytes arrived before time moves. 59 s of silence is not enough; the 60th second fails the
// source. After all three sources the install has ended as failed, with no .part file left.
TEST_F(WindowsUpdaterInstallTest, StalledBodyFailsAfter60sOfSilence) {
  ManifestFields fields;
  offer(fields);
  LoopbackReply stalled{200, {}, fields.program};
  stalled.bodyGate = std::make_shared<LoopbackGate>();
  stalled.bodyBeforeGate = 4;
  for (LoopbackBackend* server : {&web, &api, &fallback}) server->always("GET", programPath(), stalled);
  auto install = updater.install();
  for (LoopbackBackend* server : {&web, &api, &fallback}) {
    ASSERT_TRUE(runLoopUntil([&] { return server->hits("GET", programPath()) == 1 && updater.progress.value().fraction > 0.0; }));
    time.advance(59s);
    EXPECT_FALSE(install.isReady());
    time.advance(1s);
  }
  ASSERT_TRUE(runLoopUntilDone(install));
  stalled.bodyGate->open();
  EXPECT_EQ(updater.progress.value().phase, WindowsUpdatePhase::failed);
  EXPECT_FALSE(partialLeft());
}

// The program has the right size but one changed byte on every source. The download succeeds, the
// digest check fails with "sha256 mismatch", and both the target and its signature are deleted.
TEST_F(WindowsUpdaterInstallTest, DigestMismatchDeletesTheTarget) {
  ManifestFields fields;
  offer(fields);
  QByteArray other = fields.program;
  other[0] = 'X';
  for (LoopbackBackend* server : {&web, &api, &fallback}) server->always("GET", programPath(), {200, {}, other});
  run(updater.install());
  EXPECT_EQ(updater.progress.value(), (WindowsUpdateProgress{WindowsUpdatePhase::failed, std::nullopt, "sha256 mismatch"}));
  EXPECT_TRUE(logged("windows_updater: download failed: sha256 mismatch"));
  EXPECT_FALSE(QFile::exists(targetFor(fields)));
  EXPECT_FALSE(QFile::exists(targetFor(fields) + ".sig"));
}

// A service_timeout refusal ends in the failed phase with the code as its message, and the
// downloaded file stays. The retry reaches the hook again without a new web request, because the
// program and its signature are already there. It exits after the usual 800 ms.
TEST_F(WindowsUpdaterInstallTest, TimeoutKeepsTheFileAndRetryReusesIt) {
  ManifestFields fields;
  offer(fields);
  refusal = std::make_exception_ptr(PlatformException("service_timeout", QStringLiteral("no answer")));
  run(updater.install());
  EXPECT_EQ(updater.progress.value(), (WindowsUpdateProgress{WindowsUpdatePhase::failed, std::nullopt, "service_timeout"}));
  EXPECT_TRUE(QFile::exists(targetFor(fields)));
  EXPECT_TRUE(log.last().startsWith("windows_updater: service refused the update: ")) << log.last().toStdString();

  const int requests = web.hits();
  refusal = nullptr;
  auto retry = updater.install();
  ASSERT_TRUE(runLoopUntil([&] { return handed.size() == 2; }));
  EXPECT_EQ(web.hits(), requests);  // the earlier file with its signature: no request
  time.advance(800ms);
  ASSERT_TRUE(runLoopUntilDone(retry));
  EXPECT_EQ(exits, 1);
}

// A program left at the target without a .sig beside it is not reused; it is fetched once more.
TEST_F(WindowsUpdaterInstallTest, EarlierFileWithoutSignatureIsDownloadedAgain) {
  ManifestFields fields;
  offer(fields);
  QFile earlier(targetFor(fields));
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write(fields.program);
  earlier.close();
  refusal = std::make_exception_ptr(PlatformException("update_failed"));
  run(updater.install());
  EXPECT_EQ(web.hits("GET", programPath()), 1);
}

// A second install while one is running returns already finished. There is one handover, one
// program request and one exit.
TEST_F(WindowsUpdaterInstallTest, SecondInstallWhileRunningDoesNothing) {
  ManifestFields fields;
  offer(fields);
  auto first = updater.install();
  auto second = updater.install();
  EXPECT_TRUE(second.isReady());
  ASSERT_TRUE(runLoopUntil([&] { return !handed.isEmpty(); }));
  time.advance(800ms);
  ASSERT_TRUE(runLoopUntilDone(first));
  EXPECT_EQ(handed.size(), 1);
  EXPECT_EQ(web.hits("GET", programPath()), 1);
  EXPECT_EQ(exits, 1);
}

// A bad-signature refusal sets the rejected phase, deletes both files and stores build 150 in the
// preferences. The same updater still shows the offer but will not install it, so the hook count
// stays 1. A new updater reading the same preferences offers nothing for 150 but does offer 151.
// The backend is reset at the end.
TEST_F(WindowsUpdaterInstallTest, RejectionIsRememberedAcrossUpdaters) {
  Preferences::useBackend(std::make_shared<platform::prefs::FakeBackend>());
  updater.loadRejected = &_loadRejectedBuild;
  updater.saveRejected = &_saveRejectedBuild;
  ManifestFields fields;
  offer(fields);
  refusal = std::make_exception_ptr(PlatformException("update_bad_signature", QStringLiteral("bad signer")));
  run(updater.install());
  EXPECT_EQ(updater.progress.value(),
            (WindowsUpdateProgress{WindowsUpdatePhase::rejected, std::nullopt, "update_bad_signature"}));
  EXPECT_FALSE(QFile::exists(targetFor(fields)));
  EXPECT_FALSE(QFile::exists(targetFor(fields) + ".sig"));
  const auto prefs = awaitTask(Preferences::instance());
  EXPECT_EQ(prefs->getInt("windows_update.rejected_build"), 150);
  ASSERT_TRUE(run(updater.checkNow()));  // still shown in the rejected phase
  run(updater.install());                // refused in the rejected phase
  EXPECT_EQ(handed.size(), 1);
  updater.dismiss();
  EXPECT_EQ(updater.available.value(), std::nullopt);

  // The new updater shares the virtual clock and running build, and routes only the web host to
  // the web server.
  WindowsUpdater next(time);
  next.setClient(std::make_unique<RoutingNetworkAccess>());
  static_cast<RoutingNetworkAccess&>(next.client()).routes = {{kWebHost, &web}};
  next.buildSource = [this] { return running; };
  EXPECT_EQ(run(next.checkNow()), std::nullopt);
  offer(ManifestFields{.version = "1.5.1", .build = 151});
  const auto newer = run(next.checkNow());
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->manifest.build, 151);
  // The first updater, still in the rejected phase, returns to idle for the newer build.
  EXPECT_EQ(updater.progress.value().phase, WindowsUpdatePhase::idle);
  Preferences::useBackend(nullptr);
}

}  // namespace
}  // namespace ostrel::ui::testing
