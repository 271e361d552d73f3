// The TV's main screen: one large connect button for the remote control, the
// connection state in words and a picture, the session clock and throughput
// while connected; on the side the account, sign-out, the legal pages as QR
// codes and the version. It runs its own connection controller, as the
// desktop home does, and answers the controller's events with TV dialogs and
// snack bars.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/pet/pet_home_controller.h"

class QLabel;
class QVBoxLayout;

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;
class TvButton;
enum class AppLifecycleState;

// The session clock: "m:ss" as two-digit minutes and seconds under an hour
// ("07:05"), else hours unpadded ("1:02:03").
QString tvSessionClock(std::chrono::milliseconds session);
// A rate in bytes per second as megabits per second with one decimal ("10.0").
QString tvRateMbps(double bytesPerSecond);

class TvHomeScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPictureHeight = 120;
  static constexpr int kQrSize = 96;

  // Makes the screen's controller at first use: production, VudEdeController
  // with its defaults; tests install a fake.
  static std::function<std::unique_ptr<PetHomeController>()> makeController;

  explicit TvHomeScreen(QWidget* parent = nullptr);
  ~TvHomeScreen() override;

  PetHomeController& controller();
  bool dialogOpen() const { return _dialogOpen; }
  // The connect button ("tv-connect").
  TvButton* connectButton() const { return _connect; }

  // The title and subtitle of the controller's state.
  QString titleText() const;
  QString subtitleText() const;

  QCoro::Task<bool> _dialog(QString title, QString body, QString confirmLabel, std::optional<QString> cancelLabel,
                            bool danger);
  QCoro::Task<void> _info(QString title, QString body);
  QCoro::Task<void> _endSession();
  QCoro::Task<void> _openDevices();
  void _onConnect();
  QCoro::Task<void> _signOut();

 private:
  void build(LocalizationScope& scope);
  QWidget* buildLeft();
  QWidget* buildRight();
  void _rebuild();
  void _onEvent(const VudEdeEvent& event);
  void _lifecycleChanged(AppLifecycleState state);

  const AppLocalizations* _texts = nullptr;
  std::unique_ptr<PetHomeController> _c;
  QMetaObject::Connection _eventSubscription;
  QMetaObject::Connection _changes;
  bool _built = false;
  bool _started = false;
  bool _closed = false;
  bool _dialogOpen = false;

  QVBoxLayout* _pictureSlot = nullptr;
  QWidget* _picture = nullptr;
  QString _pictureName;
  QLabel* _title = nullptr;
  QLabel* _subtitle = nullptr;
  TvButton* _connect = nullptr;
  QWidget* _retryGap = nullptr;
  TvButton* _retry = nullptr;
  QLabel* _stats = nullptr;
};

}  // namespace ostrel::ui
