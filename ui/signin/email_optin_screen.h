// The one-time question after a sign-in: may the provider send product news
// to the user's address? Sends the address (the stored one, else the one
// typed) with the consent, or notes "later"; either way the question counts
// as answered. Any other way of closing leaves it open for the next sign-in.
//
//   auto ask = EmailOptinScreen::maybeShow(this);
//   co_await ask;   // at once when answered before; else when the page closed
#pragma once

#include <QHash>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui/foundation/app_routing.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel::ui {

class AccentGradientButton;
class AppLocalizations;
class PageScroll;

class EmailOptinScreen : public QWidget, public SnackMixin<EmailOptinScreen> {
  Q_OBJECT

 public:
  static constexpr char kPicture[] = "assets/pet/e_joy.png";
  static constexpr int kPictureHeight = 156;
  static constexpr int kFallbackIconSize = 96;
  static constexpr int kMaxColumnWidth = 440;
  static constexpr int kMargin = 24;
  static constexpr int kRadius = 14;

  // Shows the page as a full-screen dialog on the navigator of `context` and
  // completes when it closes, unless "emailOptinAsked" is set; then at once.
  static QCoro::Task<void> maybeShow(QWidget* context);

  explicit EmailOptinScreen(const AppLocalizations& texts, QWidget* parent = nullptr);

  // The screen's own texts for a language code, the "en" entry for a language
  // the table lacks: "headline", "line1".."line3", "button", "hint", "later",
  // "bad"; and the consent notice: "consent", "privacy".
  static const QHash<QString, QString>& _t(const QString& languageCode);
  static const QHash<QString, QString>& _consent(const QString& languageCode);

  // The e-mail field, or null when an address is stored.
  QLineEdit* field() const { return _field; }
  AccentGradientButton* primaryButton() const { return _primary; }
  QPushButton* laterButton() const { return _laterButton; }
  QLabel* consentNotice() const { return _consentNotice; }
  bool sending() const { return _state.sending; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct EmailOptinScreenState {
    bool sending = false;  // a request is under way
    bool closing = false;  // "later" is being handled
  };

  // Sends the address; run by the primary button and the failure's retry.
  QCoro::Task<void> _claim();
  // Declines; the question counts as answered.
  QCoro::Task<void> _later();
  QCoro::Task<void> _openPrivacy();
  void _redraw();

  QString _language;
  EmailOptinScreenState _state;
  PageScroll* _scroll;
  QLineEdit* _field = nullptr;
  QLabel* _consentNotice;
  AccentGradientButton* _primary;
  QPushButton* _laterButton;
};

}  // namespace ostrel::ui
