/*
 * Drives the updater. start arms a one-shot first check and then a repeating one, each calling
 * checkNow. checkNow fetches the manifest URLs in order and publishes the first decisive offer
 * through `available`. install runs the download, the size and digest checks, hands the file to
 * installHook, and on success waits exitDelay and calls exitHook. The coroutines share `_alive` by
 * shared_ptr and check it after every await, so an updater destroyed mid-await is not touched
 * again. _checking, _installing and the progress phase keep checks and installs from overlapping.
 */
#include "ui/shell/windows_updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/engine/windows_service.h"
#include "ui/foundation/crypto.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/process_exit.h"
#include "ui/settings/app_config.h"
#include "ui/shell/windows_update_files.h"
#include "ui/shell/windows_update_http.h"

namespace ostrel::ui {

namespace {

const QString kLog = QStringLiteral("windows_updater");

// During these phases, a check returns the current offer unchanged and install does nothing.
bool isBusy(WindowsUpdatePhase phase) {
  return phase == WindowsUpdatePhase::downloading || phase == WindowsUpdatePhase::verifying ||
         phase == WindowsUpdatePhase::installing;
}

}  // namespace

bool verifySha256(const QString& path, const QString& expected) {
  const std::optional<QString> digest = fileSha256(path);
  // An unreadable file gives false. `expected` is lower-cased before it is compared with the
  // file's lower-case digest.
  return digest && *digest == expected.toLower();
}

// Only a PlatformException carrying one of the three codes maps to rejected; every other
// exception, including one with another code, gives failed.
WindowsUpdatePhase classifyInstallError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlatformException& refusal) {
    const QString& code = refusal.code();
    if (code == QLatin1String("update_bad_signature") || code == QLatin1String("update_bad_hash") ||
        code == QLatin1String("update_downgrade")) {
      return WindowsUpdatePhase::rejected;
    }
  } catch (...) {
  }
  return WindowsUpdatePhase::failed;
}

QCoro::Task<std::optional<qint64>> _loadRejectedBuild() {
  const auto prefs = co_await Preferences::instance();
  co_return prefs->getInt(prefkeys::name(prefkeys::kWindowsUpdateRejectedBuild));
}

QCoro::Task<void> _saveRejectedBuild(qint64 build) {
  const auto prefs = co_await Preferences::instance();
  co_await prefs->setInt(prefkeys::name(prefkeys::kWindowsUpdateRejectedBuild), build);
}

QCoro::Task<void> _installViaService(qint64 build, QString path, QString sha256, QString version) {
  co_await WindowsService::installUpdate(path, sha256, version, build);
}

WindowsUpdater& WindowsUpdater::instance() {
  // The instance is never deleted, so its destructor never runs and its `_alive` flag stays true.
  static WindowsUpdater* updater = new WindowsUpdater();  // lives until the process ends
  return *updater;
}

WindowsUpdater::WindowsUpdater(TimeSource& time) : _time(time), _client(std::make_unique<QNetworkAccessManager>()) {}

// Coroutines that still hold a copy of the flag see false when they resume, and return without
// touching members.
WindowsUpdater::~WindowsUpdater() { *_alive = false; }

void WindowsUpdater::setClient(std::unique_ptr<QNetworkAccessManager> client) { _client = std::move(client); }

RunningBuild WindowsUpdater::_packageBuild() {
  const PackageInfo info = AppConfig::builtPackageInfo();
  bool ok = false;
  const qint64 build = info.buildNumber.toLongLong(&ok);
  // A build number that does not parse becomes 0, which checkNow treats as updates being disabled.
  return {ok ? build : 0, info.version};
}

QCoro::Task<void> WindowsUpdater::_exitProcess() {
  exitProcess(0);
  co_return;
}

void WindowsUpdater::start() {
  // After the first timer fires, _periodicTimer is set, so this guard still holds.
  if (_firstTimer || _periodicTimer) return;
  _firstTimer = _time.createTimer();
  QObject::connect(_firstTimer.get(), &Timer::timeout, _firstTimer.get(), [this] {
    // The timer is released and deleted later because this lambda runs inside the timer's own
    // timeout signal.
    _firstTimer.release()->deleteLater();
    checkNow();  // not awaited: the check runs on its own
    _periodicTimer = _time.createTimer();
    QObject::connect(_periodicTimer.get(), &Timer::timeout, _periodicTimer.get(), [this] { checkNow(); });
    // This timer is not single-shot, so it repeats every checkPeriod (21600 s by default).
    _periodicTimer->start(checkPeriod);
  });
  _firstTimer->start(firstCheckDelay, true);
}

QCoro::Task<std::optional<WindowsUpdate>> WindowsUpdater::checkNow() {
  // An overlapping or busy call returns the current offer without fetching anything.
  if (_checking || isBusy(progress.value().phase)) co_return available.value();
  _checking = true;
  const std::shared_ptr<bool> alive = _alive;
  try {
    const RunningBuild running = buildSource();
    if (running.build < 1) {
      debugLog(kLog, QStringLiteral("no build number, updates disabled"));
      _checking = false;
      co_return std::nullopt;
    }
    // The rejected build is loaded once per updater. A failed load counts as none and is not
    // retried, because the flag is already set.
    if (!_rejectedLoaded) {
      _rejectedLoaded = true;
      try {
        _rejectedBuild = co_await loadRejected();
      } catch (...) {
        _rejectedBuild = std::nullopt;
      }
      if (!*alive) co_return std::nullopt;
    }
    // The list is copied, so a change to manifestUrls during an await does not disturb the loop.
    // The first URL that yields a valid manifest decides; failing URLs fall through to the next.
    for (const QString& url : QStringList(manifestUrls)) {
      const std::optional<WindowsUpdateManifest> manifest = co_await _fetchManifest(url);
      if (!*alive) co_return std::nullopt;
      if (!manifest) continue;
      const std::optional<WindowsUpdate> offer = evaluateManifest(*manifest, running.build, running.version, url);
      // With no offer, `available` is cleared. A rejected build stays hidden unless its rejection
      // is showing. A new offer clears a rejected state. A dismissed build that is not required
      // leaves `available` as it is.
      if (!offer) {
        available.setValue(std::nullopt);
      } else if (offer->manifest.build == _rejectedBuild) {
        if (progress.value().phase != WindowsUpdatePhase::rejected) available.setValue(std::nullopt);
      } else if (offer->isRequired || offer->manifest.build != _dismissedBuild) {
        if (progress.value().phase == WindowsUpdatePhase::rejected) setProgress(WindowsUpdatePhase::idle);
        available.setValue(offer);
      }
      break;
    }
  } catch (...) {
    // The member is touched only if the updater still exists; the error goes on to the caller.
    if (*alive) _checking = false;
    throw;
  }
  _checking = false;
  co_return available.value();
}

QCoro::Task<std::optional<WindowsUpdateManifest>> WindowsUpdater::_fetchManifest(QString url) {
  QByteArray body;
  try {
    // A manifest gets requestTimeout both for its head and for the whole answer, with no silence
    // limit, and is fetched without cache. Any failure or non-200 status gives none, so checkNow
    // moves on to the next URL.
    const int status = co_await updateGet(*_client, _time, QUrl(url), allowedHosts,
                                          {.head = requestTimeout, .whole = requestTimeout, .silence = std::nullopt},
                                          true, [&](const QByteArray& piece) { body += piece; });
    if (status != 200) {
      debugLog(kLog, url + QStringLiteral(" -> ") + QString::number(status));
      co_return std::nullopt;
    }
    // Decoding as UTF-8 and re-encoding replaces invalid byte sequences before the JSON parse.
    co_return WindowsUpdateManifest::parse(QString::fromUtf8(body).toUtf8(), allowedHosts);
  } catch (...) {
    debugLog(kLog, url + QStringLiteral(" -> ") + errorText(std::current_exception()));
  }
  co_return std::nullopt;
}

// For example, with the manifest URL on host a, the offer's source on b and manifest hosts a and
// c, the result is the same path on a, b and c. Hosts that are not allowed are skipped, and an
// equal URL is not added twice.
QList<QUrl> WindowsUpdater::downloadCandidates(const WindowsUpdate& update) const {
  QList<QUrl> candidates{update.manifest.url};
  QStringList hosts{QUrl(update.sourceUrl).host()};
  for (const QString& url : manifestUrls) hosts.append(QUrl(url).host());
  for (const QString& host : hosts) {
    if (!allowedHosts.contains(host)) continue;
    QUrl candidate = update.manifest.url;
    candidate.setHost(host);
    if (!candidates.contains(candidate)) candidates.append(candidate);
  }
  return candidates;
}

QString WindowsUpdater::targetPathFor(const WindowsUpdateManifest& manifest) const {
  // The name carries the version and the build, so different builds never share a file, and a
  // finished download of the same build can be reused.
  return tempDirectory() + QDir::separator() + QStringLiteral("Ostrel-Setup-") + manifest.version +
         QLatin1Char('-') + QString::number(manifest.build) + QStringLiteral(".exe");
}

void WindowsUpdater::setProgress(WindowsUpdatePhase phase, std::optional<double> fraction,
                                 std::optional<QString> message) {
  progress.setValue({phase, fraction, std::move(message)});
}

void WindowsUpdater::dismiss() {
  const std::optional<WindowsUpdate>& offer = available.value();
  if (!offer) return;
  // A required offer can be dismissed only once it has been rejected.
  if (offer->isRequired && progress.value().phase != WindowsUpdatePhase::rejected) return;
  // The dismissed build is kept in memory only; checkNow keeps that build hidden unless it becomes
  // required.
  _dismissedBuild = offer->manifest.build;
  available.setValue(std::nullopt);
}

QCoro::Task<void> WindowsUpdater::install() {
  const std::optional<WindowsUpdate> offer = available.value();
  const WindowsUpdatePhase phase = progress.value().phase;
  // A rejected phase blocks Retry until a check offers another build.
  if (!offer || _installing || isBusy(phase) || phase == WindowsUpdatePhase::rejected) co_return;
  _installing = true;
  const std::shared_ptr<bool> alive = _alive;
  try {
    co_await runInstall(*offer);
  } catch (...) {
    if (*alive) _installing = false;
    throw;
  }
  if (*alive) _installing = false;
}

QCoro::Task<void> WindowsUpdater::runInstall(WindowsUpdate update) {
  const std::shared_ptr<bool> alive = _alive;
  const WindowsUpdateManifest& manifest = update.manifest;
  const QString target = targetPathFor(manifest);
  try {
    // The existing file is reused only if its size matches, a signature lies beside it and its
    // digest matches; otherwise it is downloaded again.
    const bool reusable = fileSize(target) == manifest.size && signatureBeside(target) &&
                          verifySha256(target, manifest.sha256);
    if (!reusable) {
      co_await _download(update, target);
      if (!*alive) co_return;
      setProgress(WindowsUpdatePhase::verifying);
      if (fileSize(target) != manifest.size) throw WindowsUpdateException(QStringLiteral("size mismatch"));
      if (!verifySha256(target, manifest.sha256)) {
        // On a digest mismatch the file and its signature are deleted, so they are not reused on
        // the next attempt.
        removeTarget(target);
        throw WindowsUpdateException(QStringLiteral("sha256 mismatch"));
      }
    }
  } catch (...) {
    // Download and verification errors end in the failed phase with the error's text; they are not
    // rethrown, so install() ends normally.
    if (!*alive) co_return;
    const QString error = errorText(std::current_exception());
    debugLog(kLog, QStringLiteral("download failed: ") + error);
    setProgress(WindowsUpdatePhase::failed, std::nullopt, error);
    co_return;
  }

  setProgress(WindowsUpdatePhase::installing);
  std::exception_ptr refusal;
  try {
    co_await installHook(manifest.build, QFileInfo(target).absoluteFilePath(), manifest.sha256, manifest.version);
  } catch (...) {
    refusal = std::current_exception();
  }
  if (!*alive) co_return;
  if (refusal) {
    // For example, a PlatformException with the code "update_bad_hash" gives the rejected phase
    // with the message "update_bad_hash". Any other error shows its text as the message.
    const WindowsUpdatePhase outcome = classifyInstallError(refusal);
    const QString error = errorText(refusal);
    debugLog(kLog, QStringLiteral("service refused the update: ") + error);
    QString message = error;
    try {
      std::rethrow_exception(refusal);
    } catch (const PlatformException& platform) {
      message = platform.code();
    } catch (...) {
    }
    if (outcome == WindowsUpdatePhase::rejected) {
      // The build is remembered in memory and saved, and a failed save is ignored. The file is
      // deleted, and later checks hide this build.
      _rejectedBuild = manifest.build;
      try {
        co_await saveRejected(manifest.build);
      } catch (...) {
      }
      if (!*alive) co_return;
      removeTarget(target);
    }
    setProgress(outcome, std::nullopt, message);
    co_return;
  }
  // After a successful hand-off, progress stays at installing while the updater waits exitDelay
  // (800 ms by default), then deletes the download and calls exitHook.
  co_await _time.delay(exitDelay);
  if (!*alive) co_return;
  removeTarget(target);  // the service has taken its own copy
  co_await exitHook();
}

}  // namespace ostrel::ui
