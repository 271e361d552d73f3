/*
 * Serves the launchUrl method on the plug-in's channel. LaunchUrl checks the argument map, parses
 * the address strictly and hands it to Open. Open first asks DesktopCanOpen about the lower-cased
 * scheme and only then calls QDesktopServices::openUrl. While that call runs, a message handler
 * rewrites toolkit warnings starting with "Unable to detect a" into one fixed line. Every other
 * message goes to the handler installed before, or to stderr when there was none.
 */
#include "platform/plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVariantMap>
#include <cstdio>

#include "platform/plugins/url_launcher/scheme_handlers.h"

namespace ostrel::platform::plugins {
namespace {

using engine::PluginResult;

PluginResult BadArguments(const QString& why) { return PluginResult::Error("bad_arguments", why); }

// The handler that WithoutAddresses replaced while openUrl runs, or null when the default one was
// in place; set back to null once openUrl returns.
QtMessageHandler outerHandler = nullptr;

void Pass(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (outerHandler) {
    outerHandler(type, context, message);
  } else {
    // With no earlier handler to call, the message is formatted by qFormatLogMessage and printed
    // to stderr.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

// The toolkit's lines about a missing program carry the whole address: they
// become one line without it.
void WithoutAddresses(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("Unable to detect a"))) {
    Pass(QtWarningMsg, context, QStringLiteral("url launcher: no program opens the address"));
    return;
  }
  Pass(type, context, message);
}

// Asks first whether a program is there (mail), and lets nothing of the
// address reach the console on the way.
bool Open(const QUrl& target) {
  if (!DesktopCanOpen(target.scheme().toLower())) return false;
  // The swap wraps only the openUrl call; the previous handler is reinstalled right after,
  // whatever openUrl returns.
  outerHandler = qInstallMessageHandler(WithoutAddresses);
  const bool opened = QDesktopServices::openUrl(target);
  qInstallMessageHandler(outerHandler);
  outerHandler = nullptr;
  return opened;
}

PluginResult LaunchUrl(const QVariant& arguments) {
  if (arguments.typeId() != QMetaType::QVariantMap) return BadArguments("expected a map with url and mode");
  const QVariantMap map = arguments.toMap();
  const QVariant url = map.value("url");
  // A missing mode defaults to the external application mode, so a map with only url is accepted.
  const QVariant mode = map.value("mode", QString(kUrlLaunchModeExternalApplication));
  if (url.typeId() != QMetaType::QString) return BadArguments("url must be a string");
  if (mode.typeId() != QMetaType::QString || mode.toString() != kUrlLaunchModeExternalApplication) {
    return BadArguments("only the external application mode is offered");
  }
  // StrictMode reports malformed input as invalid instead of correcting it; "relative/path" still
  // parses, but it is relative and is refused below.
  const QUrl target(url.toString(), QUrl::StrictMode);
  if (!target.isValid() || target.isRelative()) return BadArguments("not an absolute address");
  // A scheme with no program gives Value(false), not an error: the call itself succeeded, but
  // nothing was opened.
  return PluginResult::Value(Open(target));
}

}  // namespace

void RegisterUrlLauncherPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  registrar->Channel().SetMethod("launchUrl", LaunchUrl);
}

}  // namespace ostrel::platform::plugins
