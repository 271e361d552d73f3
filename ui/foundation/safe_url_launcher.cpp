/*
 * Filters addresses by scheme before handing them to the URL launcher plug-in, and turns every
 * outcome into a bool. isLaunchableUrl is the gate. safeLaunchUrl logs and refuses what the gate
 * rejects. Otherwise it invokes the plug-in's launchUrl with the fully encoded address and the
 * external-application mode.
 */
#include "ui/foundation/safe_url_launcher.h"

#include <QVariantMap>

#include "platform/plugins/url_launcher/url_launcher_plugin.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/plugin_channels.h"

namespace ostrel::ui {

bool isLaunchableUrl(const QUrl& uri) {
  if (!uri.isValid() || uri.isRelative()) return false;
  const QString scheme = uri.scheme().toLower();
  if (scheme == "https") return !uri.host().isEmpty();
  if (scheme == "mailto") return !uri.path().isEmpty();
  return scheme == "ostrel";
}

QCoro::Task<bool> safeLaunchUrl(QUrl uri, LaunchMode mode) {
  (void)mode;  // the one mode there is
  if (!isLaunchableUrl(uri)) {
    debugLog("url launcher", "refused an address of scheme \"" + uri.scheme() + "\"");
    co_return false;
  }
  try {
    auto call = invokePlugin(platform::plugins::kUrlLauncherPluginName, QStringLiteral("launchUrl"),
                             QVariantMap{{"url", uri.toString(QUrl::FullyEncoded)},
                                         {"mode", platform::plugins::kUrlLaunchModeExternalApplication}});
    const QVariant opened = co_await call;
    // Only a real boolean true counts; an answer such as the string "yes" gives false.
    co_return opened.typeId() == QMetaType::Bool && opened.toBool();
  } catch (...) {
    debugLog("url launcher", "launch failed: " + errorText(std::current_exception()));
  }
  co_return false;
}

}  // namespace ostrel::ui
