// Test support: a WindowsUpdater on VirtualTime whose HTTP client sends
// "https://<host>/…" of the web host and the two API hosts to three loopback
// servers, with a download folder of its own and the debug lines captured.
// Test code only.
#pragma once

#include <QCryptographicHash>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "ui/api/testing/loopback_backend.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/json.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/records/deployment_settings.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui::testing {

// Sends requests for "https://<host>/…" to the loopback server named for that
// host; other hosts go nowhere (port 9 on loopback).
class RoutingNetworkAccess : public QNetworkAccessManager {
 public:
  // Maps a URL host to the loopback server that should answer it.
  QMap<QString, LoopbackBackend*> routes;

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override {
    QNetworkRequest request(original);
    QUrl url = original.url();
    LoopbackBackend* server = routes.value(url.host());
    const QUrl base(server ? server->base() : QStringLiteral("http://127.0.0.1:9"));
    url.setScheme(QStringLiteral("http"));
    url.setHost(base.host());
    url.setPort(base.port());
    request.setUrl(url);
    return QNetworkAccessManager::createRequest(op, request, data);
  }
};

inline constexpr char kWebHost[] = "ostrel.app";
inline constexpr char kApiHost[] = "api.ostrel.app";
inline constexpr char kFallbackHost[] = "203.0.113.41.sslip.io";
inline constexpr char kManifestPath[] = "/dl/windows/latest.json";

// The defaults describe build 150, version 1.5.0, which is newer than the running build 100,
// version 1.4.0, set below.
struct ManifestFields {
  QString version = QStringLiteral("1.5.0");
  qint64 build = 150;
  QString url = QStringLiteral("https://ostrel.app/dl/windows/Ostrel-Setup.exe");
  QByteArray program = "MZ setup program";
  std::optional<qint64> size{};  // none: the program's size
  std::optional<qint64> minSupportedBuild{};
  Json notes = Json::object();

  // The sha256 field is the hex digest of program. Size falls back to the program's length.
  // min_supported_build is written only when set.
  QByteArray json() const {
    Json doc = {{"version", version.toStdString()}, {"build", build}, {"url", url.toStdString()},
                {"sha256", QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex().toStdString()},
                {"size", size.value_or(program.size())}, {"notes", notes}};
    if (minSupportedBuild) doc["min_supported_build"] = *minSupportedBuild;
    return QByteArray::fromStdString(doc.dump());
  }
};

class UpdaterLoopbackTest : public QtAppTest {
 protected:
  // Resets deployment settings, routes the three hosts to their servers, and gives the updater the
  // running build, its own download folder, and an in-memory rejected build. The exit hook counts
  // exits, and log captures debug lines.
  void SetUp() override {
    DeploymentSettings::restoreDefaults();
    auto access = std::make_unique<RoutingNetworkAccess>();
    access->routes = {{kWebHost, &web}, {kApiHost, &api}, {kFallbackHost, &fallback}};
    updater.setClient(std::move(access));
    updater.buildSource = [this] { return running; };
    const QString folder = downloads.path();
    updater.tempDirectory = [folder] { return folder; };
    updater.loadRejected = [this]() -> QCoro::Task<std::optional<qint64>> { co_return storedRejected; };
    updater.saveRejected = [this](qint64 build) -> QCoro::Task<void> {
      storedRejected = build;
      co_return;
    };
    updater.exitHook = [this]() -> QCoro::Task<void> {
      ++exits;
      co_return;
    };
    previousSink = setDebugLogSink([this](const QString& line) { log.append(line); });
  }
  // Restores the debug sink captured in SetUp.
  void TearDown() override { setDebugLogSink(previousSink); }

  // Serves `fields` as the manifest on `server`, and its program and signature
  // under the url's path on every server.
  void serve(LoopbackBackend& server, const ManifestFields& fields) {
    server.always("GET", kManifestPath, LoopbackReply::json(200, fields.json()));
    // The program and its .sig are served on all three servers, so a download answers from
    // whichever host the URL names.
    const QByteArray path = QUrl(fields.url).path().toUtf8();
    for (LoopbackBackend* each : {&web, &api, &fallback}) {
      each->always("GET", path, {200, {}, fields.program});
      each->always("GET", path + ".sig", {200, {}, "signature of " + fields.program});
    }
  }

  template <class T>
  T run(QCoro::Task<T> task) {
    // Blocks until the task finishes and returns its value.
    return awaitTask(std::move(task));
  }

  bool logged(const QString& line) const { return log.contains(line); }

  // The expected download path. With the defaults this is <downloads>/Ostrel-Setup-1.5.0-150.exe.
  QString targetFor(const ManifestFields& fields) const {
    return downloads.path() + QStringLiteral("/Ostrel-Setup-") + fields.version + QLatin1Char('-') +
           QString::number(fields.build) + QStringLiteral(".exe");
  }

  LoopbackBackend web;
  LoopbackBackend api;
  LoopbackBackend fallback;
  VirtualTime time;
  // Declared after time, so the clock it is built over is already constructed.
  WindowsUpdater updater{time};
  QTemporaryDir downloads;
  RunningBuild running{100, QStringLiteral("1.4.0")};
  std::optional<qint64> storedRejected;
  int exits = 0;
  QStringList log;
  DebugLogSink previousSink;
};

}  // namespace ostrel::ui::testing
