// A stand-in UI for the runner's tests: a label in the view, and a log of the
// entry's arguments and of every launch handed over.

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>

#include "platform/engine/app_abi.h"

namespace {

void Log(const QByteArray& line) {
  const char* path = std::getenv("OSTREL_TEST_APP_LOG");
  if (path == nullptr || path[0] == '\0') return;
  QFile file(QString::fromLocal8Bit(path));
  if (file.open(QIODevice::Append)) file.write(line + '\n');
}

QByteArray Join(const QStringList& items) { return items.join(QChar(0x1F)).toUtf8(); }

}  // namespace

extern "C" int ostrel_app_main(OstrelAppHost* host) {
  if (host->abiVersion != kOstrelAppAbiVersion) return 1;
  auto* layout = new QVBoxLayout(host->view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("test app"), host->view));

  QStringList arguments;
  for (const auto& argument : *host->arguments) arguments << QString::fromStdString(argument);
  Log("entry " + Join(arguments));
  // Whether a launch argument reached the toolkit's own options.
  Log(QGuiApplication::isRightToLeft() ? "layout rtl" : "layout ltr");

  if (auto* links = host->findPlugin(host->context, "deep_links")) {
    links->SetEventListener([](const QString& event, const QVariant& data) {
      if (event == QLatin1String("launch")) Log("launch " + Join(data.toStringList()));
      if (event == QLatin1String("link")) Log("link " + data.toString().toUtf8());
    });
  }
  Log(host->findPlugin(host->context, "window_manager") != nullptr ? "plugins registered" : "plugins missing");
  Log(QByteArray("assets ") + host->assetsPath);
  host->addPostFrameCallback(host->context, [](void*) { Log("after frame"); }, nullptr);
  return 0;
}
