// Choosing the application's icon: six tiles in a grid, the applied one
// marked; a tap applies its icon and says how that went. Only the profile's
// app-icon tile opens it, which this build never shows.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "ui/settings_screens/app_icons.h"

class QGridLayout;

namespace ostrel::ui {

class AppLocalizations;

class AppIconScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 3;
  static constexpr int kMargin = 20;

  explicit AppIconScreen(const AppLocalizations& texts, QWidget* parent = nullptr);
  // The screen in its page wrapper, as routes show it.
  static QWidget* wrapped(const AppLocalizations& texts);

  // How a choice is applied; AppIcons::apply unless a test replaces it.
  std::function<QCoro::Task<AppIconResult>(AppIconOption)> apply = &AppIcons::apply;

  // The state: the icon shown as chosen, and whether an apply runs.
  const QString& currentId() const { return _currentId; }
  bool busy() const { return _busy; }

 private:
  QCoro::Task<void> _start();
  QCoro::Task<void> _select(AppIconOption option);
  QWidget* _tile(const AppIconOption& option, const QImage& preview, QWidget* parent);
  void _redraw();

  const AppLocalizations& _texts;
  QString _currentId = QStringLiteral("tealbold");
  bool _busy = false;
  // The options' previews in their order, read once.
  std::vector<QImage> _previews;
  QWidget* _grid;
  QGridLayout* _gridLayout;
};

}  // namespace ostrel::ui
