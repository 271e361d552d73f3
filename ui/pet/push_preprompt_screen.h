// The notification pre-prompt: a full-screen page that explains notifications
// before the system asks for them, shown once, and only where push messages
// exist (never on the desktop).
//
//   auto offer = PushPrepromptScreen::maybeShow(this);
//   co_await offer;   // at once here; else when the page has closed
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QPushButton;
class QScrollArea;

namespace ostrel::ui {

class AppLocalizations;

class PushPrepromptScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kPicture[] = "assets/pet/e_wave.png";
  static constexpr QRgb kGradientTop = 0xFFCDEAF5;
  static constexpr QRgb kAccent = 0xFF19B895;
  static constexpr QRgb kAccentLight = 0xFF37CFA9;
  static constexpr QRgb kWarning = 0xFFF5A623;
  static constexpr int kMinGlow = 96;
  static constexpr int kMaxGlow = 210;
  static constexpr qreal kPictureShare = 0.78;
  static constexpr int kButtonHeight = 54;
  static constexpr int kButtonRadius = 16;
  static constexpr int kSheetRadius = 20;

  // Shows the page as a full-screen dialog on the navigator of `context` and
  // completes when it closes, when "pushAsked" is not set and the platform
  // has push messages; otherwise completes at once.
  static QCoro::Task<void> maybeShow(QWidget* context);

  // Tests: acts as if the platform had push messages.
  static bool assumePushForTests;
  // What "Allow notifications" asks of the push service; tests count it.
  static std::function<QCoro::Task<void>()> requestPushPermission;

  explicit PushPrepromptScreen(const AppLocalizations& texts, QString picture = QString::fromLatin1(kPicture),
                               QWidget* parent = nullptr);

  // The glow's diameter for a view `height` px high, and the picture's width on it.
  static int glowDiameter(int height);
  QWidget* glow() const { return _glow; }
  qreal pictureWidth() const;
  bool showsPicture() const;
  QPushButton* allowButton() const { return _allowButton; }
  QPushButton* laterButton() const { return _laterButton; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The page's state: one flag that lets the two buttons act only once.
  struct PushPrepromptScreenState {
    bool acted = false;
  };

  QPushButton* _gradientButton(const QString& label);
  // Marks "pushAsked", asks the push service, closes the page.
  QCoro::Task<void> _allow();
  // Marks "pushAsked", shows the "disabled" sheet, then closes the page.
  QCoro::Task<void> _later();
  QWidget* disabledSheet();
  // Closes the page when it is still the current route.
  void closeIfCurrent();

  const AppLocalizations& _texts;
  PushPrepromptScreenState _state;
  QScrollArea* _scroll;
  QWidget* _glow;
  QPushButton* _allowButton;
  QPushButton* _laterButton;
};

}  // namespace ostrel::ui
