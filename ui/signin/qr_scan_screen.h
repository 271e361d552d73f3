// The QR scanner: reads a pairing code with the camera, after explaining why
// it needs the camera and asking once. `showQrScanner` answers the scanned
// code, or none when the user left. No platform of this build has a scanner:
// `QrScanSupport::isAvailable` answers false, so nothing opens it; it is
// complete all the same, behind the camera view's interface below.
#pragma once

#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/records/pairing_link.h"

class QLabel;
class QStackedLayout;

namespace ostrel::ui {

class AppLocalizations;
class RouteFade;
class Timer;
class TimeSource;

class QrScanSupport {
 public:
  // Whether QR scanning exists here: false in this build.
  static QCoro::Task<bool> isAvailable();
  // Tests: acts as if scanning existed.
  static inline bool availableForTests = false;
};

// The user's consent to camera use, kept in "qrCameraAsked".
class PlatformQrCameraPermission {
 public:
  static QCoro::Task<bool> isGranted();
  // Stores the consent; true.
  static QCoro::Task<bool> request();
};

enum class CameraErrorKind { permissionDenied, other };

// The platform's camera barcode scanner: its preview fills the view; each
// detection reports the raw texts of the codes it saw, in order.
class CameraScannerView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 signals:
  void detected(const QStringList& rawTexts);
  void failed(CameraErrorKind kind);
};

// What the scanner reaches of the platform; this build's forms have no
// camera (a view that reports an error at once), open no settings page and
// give no click. Tests install fakes.
struct QrScanPlatform {
  static std::function<CameraScannerView*(QWidget* parent)> makeCameraView;
  static std::function<void()> openAppSettings;
  static std::function<void()> selectionClick;
  static void restoreDefaults();
};

enum class ScanPhase { checking, rationale, scanning, denied, unavailable };

class QrScanScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameSize = 240;
  static constexpr int kNoticeMs = 3000;
  static constexpr int kNoticeFadeMs = 180;

  // `time` drives the notice timer; none: the system's.
  explicit QrScanScreen(const AppLocalizations& texts, TimeSource* time = nullptr, QWidget* parent = nullptr);
  ~QrScanScreen() override;

  ScanPhase phase() const { return _phase; }
  bool noticeShown() const { return _noticeShown; }
  CameraScannerView* cameraView() const { return _camera; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> _check(bool fromSettings = false);
  QCoro::Task<void> _allow();
  void _onCode(const QString& rawText);
  // Fades the notice in or out.
  void _setNoticeShown(bool shown);
  void _onCameraError(CameraErrorKind kind);
  void _setPhase(ScanPhase phase);
  void _rebuild();
  QWidget* _message(const QString& key, const QString& title, const QString& body, const QString& buttonKey,
                    const QString& buttonText, std::function<void()> action, const QString& secondText = {},
                    std::function<void()> secondAction = {});
  QWidget* _scannerView();

  const AppLocalizations& _texts;
  TimeSource& _time;
  ScanPhase _phase = ScanPhase::checking;
  bool _codeAccepted = false;
  bool _noticeShown = false;
  std::unique_ptr<Timer> _noticeTimer;
  QWidget* _titleBar;
  QWidget* _body = nullptr;
  CameraScannerView* _camera = nullptr;
  QLabel* _notice = nullptr;
  QPointer<RouteFade> _noticeFade;
};

// Pushes the scanner and answers the code it read, or none.
QCoro::Task<std::optional<PairingCode>> showQrScanner(QWidget* context);

}  // namespace ostrel::ui

Q_DECLARE_METATYPE(ostrel::ui::PairingCode)
