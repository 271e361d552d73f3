// The TV form of the devices screen: the account's devices with this TV
// marked, the device limit beside the list, and the removal of another device
// after a TV confirmation. The list is read and loaded as the devices screen
// does (the captured session, late answers dropped, the blocked flag synced).
// The blocked form is the one the TV home opens when the limit blocks this
// device; its header says so.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "ui/devices/device_list.h"

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;

// The icon of a device row on a TV: a TV when the shown name contains "tv"
// in any case, else a generic device.
Icon tvDeviceIcon(const QString& shownName);

class TvDevicesScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumnWidth = 300;

  explicit TvDevicesScreen(bool blockedForm, QWidget* parent = nullptr);

  bool blockedForm() const { return _blockedForm; }
  bool loading() const { return _loading; }
  bool error() const { return _error; }
  const std::vector<DeviceRecord>& devices() const { return _devices; }
  const std::optional<QString>& removingDeviceId() const { return _removingDeviceId; }

  QCoro::Task<void> _load();
  QCoro::Task<void> _remove(DeviceRecord device);

 private:
  void build(LocalizationScope& scope);
  void render();
  QWidget* loadingView();
  QWidget* errorView();
  QWidget* listView();
  QWidget* deviceRow(const DeviceRecord& device, bool focusFirst, QWidget* parent);

  const bool _blockedForm;
  const AppLocalizations* _texts = nullptr;
  bool _loading = true;
  bool _error = false;
  qint64 _limit = 1;
  std::vector<DeviceRecord> _devices;
  std::optional<QString> _removingDeviceId;
  int _loadGeneration = 0;
  QWidget* _body = nullptr;
  QPointer<QWidget> _view;
};

}  // namespace ostrel::ui
