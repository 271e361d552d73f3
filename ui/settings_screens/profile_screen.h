// The signed-in account: how the user signed in, the home country and the
// chosen priorities, the ways to the devices and the older settings screen,
// support, the recovery bot for Telegram accounts, the legal links, signing
// out and deleting the account, and the application's version. It keeps no
// state: each build reads the account afresh; the country follows its value.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/icons.h"

class QLabel;

namespace ostrel::ui {

class AppLocalizations;

// What the screen reaches in other areas; the application's wiring binds them.
struct ProfileDeps {
  // The older settings screen (SettingsScreen when none).
  std::function<QWidget*()> settingsPage{};
  // Opens the support mail; false when it could not be opened (none: false).
  std::function<QCoro::Task<bool>(const AppLocalizations& texts)> contactSupport{};
  // Opens a page in an external application (safeLaunchUrl when none).
  std::function<QCoro::Task<bool>(QUrl url)> openUrl{};
};

class ProfileScreen : public QWidget, private SnackMixin<ProfileScreen> {
  Q_OBJECT
  friend class SnackMixin<ProfileScreen>;

 public:
  // The icon and the name of a sign-in method ("—" for an unknown one).
  static Icon methodIcon(const QString& method);
  static QString methodName(const QString& method);

  explicit ProfileScreen(ProfileDeps deps = {}, QWidget* parent = nullptr);

  // Whether the application offers alternate icons, and so the app-icon
  // tile: never in this build; tests switch it on.
  static inline bool offersAlternateIcons = false;

  QCoro::Task<void> _changeCountry();
  QCoro::Task<void> _contactSupport();
  QCoro::Task<void> _openRecoveryBot();
  QCoro::Task<void> _logout();
  QCoro::Task<void> _deleteAccount();

 protected:
  bool event(QEvent* event) override;

 private:
  void build();
  QWidget* tile(const QString& key, Icon icon, const QString& title, const QString& value, bool chevron,
                std::function<void()> onTap, QWidget* parent);
  QWidget* listRow(const QString& key, Icon icon, const QString& title, const QString& subtitle, bool external,
                   std::function<void()> onTap, QWidget* parent);
  QCoro::Task<void> openLegal(QString url);

  ProfileDeps _deps;
  const AppLocalizations* _texts = nullptr;
  bool _built = false;
  QLabel* _countryValue = nullptr;
};

}  // namespace ostrel::ui
