// The application's icon choices: six icons, the one applied remembered in
// "app_icon_id", switched through the platform's alternate-icon facility.
// No platform of this build offers alternate icons, so every switch fails;
// tests install a facility that does.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

struct AppIconOption {
  QString id;                               // stored when applied
  QString label;                            // under the tile
  std::optional<QString> alternateIconName;  // none for the default icon
  QString aliasName;                        // the name the facility switches to

  // "assets/app_icons/<id>.png".
  QString preview() const { return QStringLiteral("assets/app_icons/") + id + QStringLiteral(".png"); }
};

enum class AppIconResult { applied, pending, failed };

// "AppIconResult." and the value's name.
QString toString(AppIconResult result);

// The platform's alternate-icon facility.
struct AlternateIconFacility {
  // Whether the platform switches application icons at all.
  std::function<QCoro::Task<bool>()> supported;
  // Switches to the icon of `name` without a system notice; fails with an
  // exception.
  std::function<QCoro::Task<void>(QString name)> switchTo;

  // This build's: no alternate icons.
  static AlternateIconFacility unsupported();
};

class AppIcons {
 public:
  // The six, the default first.
  static const std::array<AppIconOption, 6>& options();
  // The stored "app_icon_id", or "tealbold".
  static QCoro::Task<QString> currentId();
  // Switches to `option` and remembers it; any failure is written to the
  // debug log and answers failed.
  static QCoro::Task<AppIconResult> apply(AppIconOption option);

  // The facility used by apply; tests replace it and restore it.
  static AlternateIconFacility facility;
};

}  // namespace ostrel::ui
