// The account's devices: the list from the backend with this device marked,
// the account's device limit, and the removal of another device after a
// confirmation. Each load also brings the session's device-blocked flag in
// line with what the backend says of this device.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/devices/device_list.h"
#include "ui/foundation/app_routing.h"

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;

struct DevicesScreenState {
  bool loading = true;  // the spinner shows
  bool error = false;   // the error view shows
  qint64 limit = 1;
  QString tier = QStringLiteral("free");
  std::vector<DeviceRecord> devices;
  // The device whose removal runs; every remove button waits meanwhile.
  std::optional<QString> removingDeviceId;
};

class DevicesScreen : public QWidget, private SnackMixin<DevicesScreen> {
  Q_OBJECT
  friend class SnackMixin<DevicesScreen>;

 public:
  static constexpr QRgb kActiveChip = 0xFF0E8F73;
  static constexpr QRgb kInactiveChip = 0xFFF5A623;

  explicit DevicesScreen(QWidget* parent = nullptr);

  const DevicesScreenState& state() const { return _state; }

  // One load of the list; the view passes through the spinner to the list or
  // the error view.
  QCoro::Task<void> _load();
  // The confirmation, then the removal of `device` (never the current one).
  QCoro::Task<void> _remove(DeviceRecord device);

 private:
  void build(LocalizationScope& scope);
  // Puts the view of the state in place of the one shown.
  void render();
  QWidget* loadingView();
  QWidget* errorView();
  QWidget* listView();
  QWidget* headerCard(QWidget* parent);
  QWidget* deviceRow(const DeviceRecord& device, int index, QWidget* parent);

  DevicesScreenState _state;
  const AppLocalizations* _texts = nullptr;
  // Raised by each load; an answer of an older one is dropped.
  int _loadGeneration = 0;
  QWidget* _body = nullptr;
  QPointer<QWidget> _view;
};

}  // namespace ostrel::ui
