// The privacy consent: the first page of a first run. It says what the
// service collects, links the terms and the privacy policy, and has one
// action, accepting; there is no way past it without accepting. The two
// consent values are constants of this build (analytics on, attribution off).
//
//   new PrivacyConsentScreen([gate] { gate->consentGiven(); });
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QPushButton;
class QScrollArea;

namespace ostrel::ui {

class LocalizationScope;
class AssetPicture;

// What the acceptance sequence calls, in its order; the defaults are the
// application's services. Tests replace single steps to fail, hold or count
// them.
struct ConsentAcceptSteps {
  // Consent::save(ads, analytics): "consentAnalytics", "consentAds", then "consentDecided".
  std::function<QCoro::Task<void>(bool ads, bool analytics)> save;
  std::function<QCoro::Task<void>()> applyConsent;      // FirebaseService
  std::function<QCoro::Task<int>()> reportPending;      // ProcessExitReporter, left to run
  std::function<QCoro::Task<void>()> analyticsInit;     // Analytics::init
  std::function<QCoro::Task<void>()> requestPushPermission;  // FirebaseService
  std::function<QString()> accountId;                   // Account, "" when absent
  // Called with a non-empty account id; none in this build.
  std::function<QCoro::Task<void>(QString accountId)> accountHook;
  std::function<QCoro::Task<void>()> syncBackend;       // the shared UiRollout, left to run

  static ConsentAcceptSteps defaults();
};

class PrivacyConsentScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kPicture[] = "assets/pet/e_shield.png";
  static constexpr QRgb kGradientTop = 0xFFCDEAF5;
  static constexpr QRgb kGradientBottom = 0xFFF4F9FC;
  static constexpr QRgb kGreen = 0xFF19B895;
  static constexpr QRgb kTrustFill = 0xFFE3F6F0;
  static constexpr int kPictureSize = 128;
  static constexpr int kGlowSize = 170;
  static constexpr int kFallbackIconSize = 72;
  static constexpr int kCardRadius = 20;

  // The fixed consent values of this build.
  static constexpr bool kAnalyticsConsent = true;
  static constexpr bool kAdsConsent = false;

  // The steps applyAccept runs; tests swap them and put back defaults().
  static ConsentAcceptSteps acceptSteps;

  // Stores the consent choices, then starts the analytics services. Fails,
  // with nothing started, when the choices cannot be stored or the consent
  // cannot be applied; later failures are swallowed.
  static QCoro::Task<void> applyAccept();

  // `onAccepted` runs after each acceptance sequence that ended well.
  explicit PrivacyConsentScreen(std::function<void()> onAccepted, QString picture = QString::fromLatin1(kPicture),
                                QWidget* parent = nullptr);

  QPushButton* acceptButton() const { return _accept; }
  AssetPicture* picture() const { return _picture; }
  QScrollArea* scrollArea() const { return _scroll; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build(LocalizationScope& scope);
  void layOutLinks();
  // applyAccept, then the callback while the screen is still there.
  QCoro::Task<void> runAccept();
  QCoro::Task<void> openLink(bool terms);

  std::function<void()> _onAccepted;
  QString _pictureName;
  QScrollArea* _scroll = nullptr;
  AssetPicture* _picture = nullptr;
  QPushButton* _accept = nullptr;
  QBoxLayout* _links = nullptr;
};

}  // namespace ostrel::ui
