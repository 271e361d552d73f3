// Adding a device to the account: a short-lived device-link code shown as a
// QR code with its countdown; the device that claims it is named and the user
// allows or denies it. The pairing itself is AddDeviceController's; this
// screen draws its state, offers its actions, and warns when the account's
// device limit is already reached, with a way to the device list.
//
// Two layouts: the desktop and phone one drawn here, and a TV layout that the
// application's wiring may bind (tvLayout), drawn only while the form-factor
// flag of TvPlatform is set, which this build never sets.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/account/add_device_controller.h"

class QLabel;

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;
class FrameScheduler;

// One action button: its label, what it does (none: shown disabled) and its key.
struct AddDeviceAction {
  QString label;
  std::function<void()> action;
  QString key;
};

// The clock of a count of seconds: "m:ss", a negative count as 0 ("0:00").
QString addDeviceClock(int seconds);
// The text of a pairing failure.
QString addDeviceErrorText(AddDeviceError error, const AppLocalizations& texts);

struct AddDeviceScreenState {
  // The form-factor flag, read at first use.
  std::optional<bool> tvLayout;
  // From the last device-list load; no limit until one has loaded.
  int deviceCount = 0;
  std::optional<qint64> limit;
  // Device-list loads whose answer has not come back yet.
  int loadsRunning = 0;
  // The controller phase the TV layout saw last.
  std::optional<AddDevicePhase> lastPhase;
};

struct AddDeviceScreenDeps {
  // The pairing controller, made at first use (production: over the API client).
  std::function<std::unique_ptr<AddDeviceController>()> makeController;
  // After-the-next-frame callbacks (AppFrames when none).
  FrameScheduler* frames = nullptr;
};

class AddDeviceScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kPage = 0xFFF4F9FC;
  static constexpr QRgb kNoteFill = 0xFFFFF4DF;
  static constexpr QRgb kNoteText = 0xFF9A6500;
  static constexpr int kQrSize = 220;
  static constexpr int kCreatingHeight = 260;
  static constexpr int kPictureHeight = 140;
  static constexpr int kButtonHeight = 52;
  // The control of the TV layout that takes the focus after each change of phase.
  static constexpr char kPrimaryFocus[] = "add-device-primary";

  // The TV layout: a view over the screen's state and actions, made anew
  // whenever what it shows changes. Bound by the application's wiring.
  static inline std::function<QWidget*(AddDeviceScreen& screen)> tvLayout;
  // The TV devices screen that "Manage devices" opens in the TV layout (the
  // devices screen when none).
  static inline std::function<QWidget*()> tvDevicesPage;

  explicit AddDeviceScreen(AddDeviceScreenDeps deps = {}, QWidget* parent = nullptr);
  ~AddDeviceScreen() override;

  AddDeviceController& controller();
  const AddDeviceScreenState& state() const { return _state; }
  const AppLocalizations& texts() const { return *_texts; }
  // Whether the TV layout is drawn: the flag is set and a layout is bound.
  bool drawsTvLayout();

  // A QR code shows: phase `showing` with a link.
  bool showsQr();
  // The limit is known and the devices fill it.
  bool limitReached() const;
  // The limit note: the limit is reached in `showing` or `claimed`.
  bool showsLimitNote();
  // The title and body of the phase (the body "" where there is none).
  QString titleText();
  QString bodyText();
  // The picture of a phase without a QR code.
  static QString pictureFor(AddDevicePhase phase);
  // The action buttons of the current phase, in order.
  std::vector<AddDeviceAction> actions();

  // Reads the device count and the limit of the account.
  QCoro::Task<void> _loadDevices();
  // Opens the devices screen above this one; loads the count again after.
  QCoro::Task<void> _manageDevices();

 private:
  void build(LocalizationScope& scope);
  void onControllerChanged();
  // What decides the layout's widgets, besides the countdown.
  QString shape();
  void render();
  QWidget* phoneLayout();
  QWidget* picture(QWidget* parent);
  QWidget* note(const QString& text, const char* key, QWidget* parent);
  QWidget* limitNote(QWidget* parent);
  QWidget* actionButtons(QWidget* parent);
  void focusPrimaryAfterFrame();

  AddDeviceScreenDeps _deps;
  AddDeviceScreenState _state;
  std::unique_ptr<AddDeviceController> _controller;
  const AppLocalizations* _texts = nullptr;
  QWidget* _body = nullptr;
  QPointer<QWidget> _view;
  QString _shownShape;
  QPointer<QLabel> _countdown;
};

}  // namespace ostrel::ui
