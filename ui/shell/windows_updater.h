// The desktop updater: reads the provider's update manifest after start-up and
// every 6 h, decides whether it offers an update to this installation, and on
// Install downloads the setup program (with its detached signature), checks
// size and SHA-256 and hands it to the service, which checks the signature,
// signer and version, runs it and starts the program again.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QNetworkAccessManager>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "ui/foundation/message_exception.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// A validated update manifest ("latest.json").
struct WindowsUpdateManifest {
  QString version;
  qint64 build = 0;
  QUrl url;
  QString sha256;
  qint64 size = 0;
  qint64 minSupportedBuild = 0;
  QList<std::pair<QString, QString>> notes;  // language tag and text, in document order

  // Fails with FormatException naming the first rule that does not hold.
  static WindowsUpdateManifest parse(QByteArrayView document, const QSet<QString>& allowedHosts);
  // The note for a language code: exact key, else the first key of that base
  // language, else "en", else none.
  std::optional<QString> notesFor(const QString& languageCode) const;

  bool operator==(const WindowsUpdateManifest&) const = default;
};

// An offer of an update to this installation.
struct WindowsUpdate {
  WindowsUpdateManifest manifest;
  bool isRequired = false;
  QString sourceUrl;  // the manifest URL the manifest came from

  bool operator==(const WindowsUpdate&) const = default;
};

enum class WindowsUpdatePhase { idle, downloading, verifying, installing, failed, rejected };

// "WindowsUpdatePhase." + the phase's name.
QString toString(WindowsUpdatePhase phase);

struct WindowsUpdateProgress {
  WindowsUpdatePhase phase = WindowsUpdatePhase::idle;
  std::optional<double> fraction;  // downloaded share, 0 to 1
  std::optional<QString> message;  // failed/rejected: the service's code, else the error's text

  bool operator==(const WindowsUpdateProgress&) const = default;
};

class WindowsUpdateException : public MessageException {
 public:
  using MessageException::MessageException;
  // "WindowsUpdateException: " + the message.
  QString toString() const { return QStringLiteral("WindowsUpdateException: ") + message(); }
};

// The running program's build number (0: none) and version.
struct RunningBuild {
  qint64 build = 0;
  QString version;
};

// Deciding an offer: none unless the manifest's build is newer and its version
// not older than a known running version; required below minSupportedBuild.
std::optional<WindowsUpdate> evaluateManifest(const WindowsUpdateManifest& manifest, qint64 runningBuild,
                                              const QString& runningVersion, const QString& sourceUrl);
// -1, 0 or 1; "+…" suffixes dropped, missing or non-numeric parts count 0.
int compareVersions(const QString& a, const QString& b);
// The web host's manifest URL, then those of the two API bases' hosts; in a
// run on stand-ins the URLs its deployment file names instead.
QStringList defaultManifestUrls();
QSet<QString> defaultAllowedHosts();
// The file's SHA-256, read in blocks without following a link, equals `expected`.
bool verifySha256(const QString& path, const QString& expected);
// rejected for the service's signature, hash and downgrade refusals; failed otherwise.
WindowsUpdatePhase classifyInstallError(std::exception_ptr error);

QCoro::Task<std::optional<qint64>> _loadRejectedBuild();
QCoro::Task<void> _saveRejectedBuild(qint64 build);
QCoro::Task<void> _installViaService(qint64 build, QString path, QString sha256, QString version);
// A folder of the user's own (mode 0700) for downloads.
QString _userDownloadDirectory();

class WindowsUpdater {
 public:
  // The process-wide updater on the system's time.
  static WindowsUpdater& instance();

  explicit WindowsUpdater(TimeSource& time = TimeSource::system());
  ~WindowsUpdater();
  WindowsUpdater(const WindowsUpdater&) = delete;
  WindowsUpdater& operator=(const WindowsUpdater&) = delete;

  // The updater's own HTTP client; tests give one that reaches loopback servers.
  void setClient(std::unique_ptr<QNetworkAccessManager> client);
  QNetworkAccessManager& client() { return *_client; }

  QStringList manifestUrls = defaultManifestUrls();
  QSet<QString> allowedHosts = defaultAllowedHosts();
  std::function<RunningBuild()> buildSource = &WindowsUpdater::_packageBuild;
  std::function<QString()> tempDirectory = &_userDownloadDirectory;
  std::function<QCoro::Task<void>(qint64 build, QString path, QString sha256, QString version)> installHook =
      &_installViaService;
  std::function<QCoro::Task<std::optional<qint64>>()> loadRejected = &_loadRejectedBuild;
  std::function<QCoro::Task<void>(qint64 build)> saveRejected = &_saveRejectedBuild;
  std::function<QCoro::Task<void>()> exitHook = &WindowsUpdater::_exitProcess;

  std::chrono::milliseconds exitDelay{800};
  std::chrono::milliseconds firstCheckDelay{std::chrono::seconds(30)};
  std::chrono::milliseconds checkPeriod{std::chrono::seconds(21600)};
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(20)};
  std::chrono::milliseconds bodySilenceTimeout{std::chrono::seconds(60)};

  ObservableValue<std::optional<WindowsUpdate>> available;
  ObservableValue<WindowsUpdateProgress> progress;

  // Arms the schedule; nothing when it is armed already.
  void start();
  QCoro::Task<std::optional<WindowsUpdate>> checkNow();
  // Install or Retry; ends when the attempt ended (on success the exit hook ran).
  QCoro::Task<void> install();
  // Later.
  void dismiss();

  // The installer's URL, then the same path on the offer's manifest host and
  // on the manifest hosts, each allowed host once.
  QList<QUrl> downloadCandidates(const WindowsUpdate& update) const;
  // Where the offer's setup program is downloaded to.
  QString targetPathFor(const WindowsUpdateManifest& manifest) const;

  QCoro::Task<std::optional<WindowsUpdateManifest>> _fetchManifest(QString url);
  QCoro::Task<void> _download(WindowsUpdate update, QString target);
  static RunningBuild _packageBuild();
  static QCoro::Task<void> _exitProcess();

 private:
  QCoro::Task<void> runInstall(WindowsUpdate update);
  void setProgress(WindowsUpdatePhase phase, std::optional<double> fraction = std::nullopt,
                   std::optional<QString> message = std::nullopt);

  TimeSource& _time;
  std::unique_ptr<QNetworkAccessManager> _client;
  std::unique_ptr<Timer> _firstTimer;
  std::unique_ptr<Timer> _periodicTimer;
  std::optional<qint64> _dismissedBuild;
  std::optional<qint64> _rejectedBuild;
  bool _rejectedLoaded = false;
  bool _checking = false;
  bool _installing = false;  // set at Install's first step, so a second call is turned away
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace ostrel::ui
