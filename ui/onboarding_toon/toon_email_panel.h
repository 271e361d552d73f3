// The cartoon onboarding's e-mail panel: after the first protected
// connection it asks the signed-in user for an address for the provider's
// occasional letters, confirms it with the backend, records the consent in
// the account's preferences and lets the onboarding finish. The user can
// also decline ("Not now", or back in the form).
#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/observable.h"
#include "ui/records/api_auth_results.h"
#include "ui/theme/toon_style.h"

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace ostrel::ui {

class AppLocalizations;
class ToonGhostButton;
class ToonLinkButton;
class ToonMintButton;

class ToonEmailPanel final : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { form, sending, done };

  struct Spec {
    ToonPalette palette{};
    ToonMetrics metrics{QSizeF(420, 720)};
    // The panel is finished or declined: the screen leaves the step.
    std::function<void()> onDone{};
    // Each decision, logged by the screen as "email_optin".
    std::function<void(const QVariantMap&)> onEvent{};
    // Notified by the screen when the user asks to go back.
    Observable* back = nullptr;
  };

  // How the address goes to the backend; ApiClient::emailPrefs when empty.
  // Tests put a scripted answer here.
  static std::function<QCoro::Task<EmailPrefsResult>(QString address)> sendImpl;

  explicit ToonEmailPanel(Spec spec, QWidget* parent = nullptr);

  // The screen hands over another back signal: the listener moves to it.
  void setBackSignal(Observable* back);

  Phase phase() const { return _phase; }
  // The check of an address: an "@" that is not first, at least one
  // character between it and the last ".", no "." at the end, no blank.
  static bool valid(const QString& address);

 protected:
  // An address to type takes the focus when the panel first shows.
  void showEvent(QShowEvent* event) override;

 private:
  void build(const AppLocalizations& t);
  QWidget* buildForm(const AppLocalizations& t);
  QWidget* buildDone(const AppLocalizations& t);
  // Shows the state: phase, field or known address, error, busy buttons.
  void sync();
  // The stored address, trimmed; read once.
  const QString& known();
  void useKnown();
  void useOther();
  void submit();
  QCoro::Task<void> send(QString address, bool typed);
  void later();
  void onBack();

  Spec _spec;
  Phase _phase = Phase::form;
  QString _error;
  QString _usedAddress;
  std::optional<QString> _known;
  bool _asksForEmail = true;
  bool _focusedOnShow = false;
  QPointer<Observable> _back;
  QMetaObject::Connection _backListener;

  QStackedLayout* _views = nullptr;
  QLineEdit* _field = nullptr;
  ToonLinkButton* _useKnown = nullptr;
  QWidget* _addressBlock = nullptr;
  QLabel* _address = nullptr;
  ToonLinkButton* _useOther = nullptr;
  QLabel* _errorLabel = nullptr;
  ToonMintButton* _accept = nullptr;
  ToonGhostButton* _later = nullptr;
  QLabel* _doneBody = nullptr;
  QWidget* _doneView = nullptr;
  QString _invalidText, _failedText;
  std::function<QString(const QString&)> _doneText;
};

}  // namespace ostrel::ui
