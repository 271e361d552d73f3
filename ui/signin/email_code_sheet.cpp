/*
 * Implements the e-mail code sheet: two flags, _codeSent and _busy, decide what every control
 * shows, and redraw applies them. The coroutines send and verify set _busy, await a backend
 * request, then update the flags and the message line. The plain-look constructor builds one
 * column: title, hint, address field, message, send button, code field, confirm button and resend
 * button. The OwnLook constructor makes only the two fields and their Enter handlers. open pushes
 * a sheet as a modal bottom sheet and turns the route's closing value back into the sign-in
 * payload. BusyFilledButton swaps its label for a centred spinner while busy.
 */
#include "ui/signin/email_code_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/account/email_code_rules.h"
#include "ui/foundation/app_routing.h"
#include "ui/l10n/app_localizations.h"
#include "ui/signin/signin_looks.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/spinner.h"

namespace ostrel::ui {
namespace {

// Maps the answer category to its localized text. The return after the switch covers a value
// outside the three enumerators and gives the failure text.
QString messageText(EmailSendMessage message, const AppLocalizations& t) {
  switch (message) {
    case EmailSendMessage::codeSent: return t.emailCodeSent();
    case EmailSendMessage::hint: return t.emailHint();
    case EmailSendMessage::sendFailed: return t.emailSendFailed();
  }
  return t.emailSendFailed();
}

// Each input gets an object key that tests and looks find it by. The label serves as both
// placeholder and accessible name. Predictive text is turned off on top of whatever hints the
// caller passes.
QLineEdit* field(const QString& key, const QString& label, Qt::InputMethodHints hints, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(key);
  edit->setPlaceholderText(label);
  edit->setAccessibleName(label);
  edit->setInputMethodHints(hints | Qt::ImhNoPredictiveText);
  edit->setMinimumHeight(48);
  return edit;
}

}  // namespace

BusyFilledButton::BusyFilledButton(const QString& label, const QString& key, int minimumHeight, QWidget* parent)
    : QPushButton(label, parent), _label(label),
      _spinner(new Spinner(Qt::white, 20, 2.4, this)) {
  setObjectName(key);
  setPetRole(this, PetRole::filledButton);
  setMinimumHeight(minimumHeight);
  setStyleSheet(QStringLiteral("QPushButton { min-height: %1px; }").arg(minimumHeight));
  setCursor(Qt::PointingHandCursor);
  _spinner->setObjectName(key + QStringLiteral("-spinner"));
  _spinner->hide();
}

void BusyFilledButton::setBusy(bool busy) {
  _busy = busy;
  // The text is cleared so only the spinner shows. _label keeps the original so it can be restored
  // when busy ends.
  setText(busy ? QString() : _label);
  _spinner->setVisible(busy);
  // No action while busy, without the disabled look.
  setAttribute(Qt::WA_TransparentForMouseEvents, busy);
  // Focus is dropped as well as mouse input, so neither a click nor a keyboard press can trigger
  // the button mid-request.
  setFocusPolicy(busy ? Qt::NoFocus : Qt::StrongFocus);
}

void BusyFilledButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // The spinner is re-centred on every resize. For example, a 20x20 spinner in a 300x50 button
  // lands at (140, 15).
  _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

EmailCodeSheet::EmailCodeSheet(const AppLocalizations& texts, EmailSheetHost host, OwnLook, QWidget* parent)
    : QWidget(parent), _texts(texts), _host(std::move(host)) {
  _email = field(QStringLiteral("auth-email-field"), texts.emailLabel(), Qt::ImhEmailCharactersOnly, this);
  _code = field(QStringLiteral("auth-code-field"), texts.emailCodeField(), Qt::ImhDigitsOnly, this);
  // Enter does what the button under the field does (send and verify refuse
  // while a request runs).
  connect(_email, &QLineEdit::returnPressed, this, [this] {
    // Once the code is sent, the address field is disabled and the code field is hidden before
    // that. These checks keep each Enter tied to its own step.
    if (!_codeSent) send();
  });
  connect(_code, &QLineEdit::returnPressed, this, [this] {
    if (_codeSent) verify();
  });
}

void EmailCodeSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show moves the focus, so hiding and reshowing the sheet never pulls focus from
  // where the user left it.
  if (_focusedOnShow) return;
  _focusedOnShow = true;
  // After the route that shows the sheet has taken the focus for itself.
  QTimer::singleShot(0, this, [this] { (_codeSent ? _code : _email)->setFocus(Qt::OtherFocusReason); });
}

// Delegates to the OwnLook constructor for the fields, then builds the plain controls. The first
// redraw hides the code controls.
EmailCodeSheet::EmailCodeSheet(const AppLocalizations& texts, EmailSheetHost host, QWidget* parent)
    : EmailCodeSheet(texts, std::move(host), OwnLook{}, parent) {
  setObjectName(QStringLiteral("email-sheet"));
  buildPlainLook();
  redraw();
}

void EmailCodeSheet::buildPlainLook() {
  // _column is kept because redraw moves _notice within it.
  auto* column = _column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(12);
  column->addWidget(signInText(QStringLiteral("email-sheet-title"), _texts.emailLoginTitle(), 18, 700, petColors::ink,
                               1.0, Qt::AlignLeft, this));
  column->addWidget(signInText(QStringLiteral("email-sheet-hint"), _texts.emailHint(), 14, 400, petColors::muted, 1.3,
                               Qt::AlignLeft, this));
  column->addWidget(_email);
  // The notice starts empty and hidden; noticeText reports "" while it is hidden. Plain text keeps
  // a message from being read as markup.
  _notice = signInText(QStringLiteral("auth-email-notice"), QString(), 14, 600, petColors::muted, 1.3, Qt::AlignLeft,
                       this);
  _notice->setTextFormat(Qt::PlainText);
  _notice->hide();
  column->addWidget(_notice);
  _send = new BusyFilledButton(_texts.emailSendCode(), QStringLiteral("auth-email-send"), kButtonHeight, this);
  connect(_send, &QPushButton::clicked, this, [this] { send(); });
  column->addWidget(_send);
  column->addWidget(_code);
  _verify = new BusyFilledButton(_texts.confirm(), QStringLiteral("auth-email-verify"), kButtonHeight, this);
  connect(_verify, &QPushButton::clicked, this, [this] { verify(); });
  column->addWidget(_verify);
  // Resend calls the same send as the first button. It reads the address from the disabled field,
  // which keeps its text.
  _resend = new QPushButton(_texts.emailSendCode(), this);
  _resend->setObjectName(QStringLiteral("auth-email-resend"));
  setPetRole(_resend, PetRole::textButton);
  _resend->setCursor(Qt::PointingHandCursor);
  connect(_resend, &QPushButton::clicked, this, [this] { send(); });
  column->addWidget(_resend, 0, Qt::AlignHCenter);
}

void EmailCodeSheet::redraw() {
  _email->setEnabled(!_codeSent);
  _send->setVisible(!_codeSent);
  _send->setBusy(_busy && !_codeSent);
  // Read before setVisible, so the focus moves only on the step into code entry, not on every
  // redraw.
  const bool codeWasHidden = _code->isHidden();
  _code->setVisible(_codeSent);
  _verify->setVisible(_codeSent);
  _verify->setBusy(_busy && _codeSent);
  _resend->setVisible(_codeSent);
  _resend->setEnabled(!_busy);
  // The message line sits under the field in use.
  QLineEdit* inUse = _codeSent ? _code : _email;
  // For example, before code entry the column is title 0, hint 1, email 2, notice 3, send 4, code
  // 5. At code entry, the code field's index plus one is 6, which differs from 3. After removing
  // the notice, the code field sits at 4, so the notice is inserted at 5, right after it. That is
  // why the index is read again after removal.
  if (_column->indexOf(_notice) != _column->indexOf(inUse) + 1) {
    _column->removeWidget(_notice);
    _column->insertWidget(_column->indexOf(inUse) + 1, _notice);
  }
  if (_codeSent && codeWasHidden) _code->setFocus();
}

void EmailCodeSheet::say(const QString& text, bool isError) {
  // With the OwnLook constructor no _notice exists, so this does nothing unless a subclass
  // overrides say.
  if (_notice == nullptr) return;
  _notice->setText(text);
  _notice->setAccessibleName(text);
  _notice->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                             .arg(QColor::fromRgba(isError ? petColors::danger : petColors::secondaryInk).name()));
  _notice->show();
}

QString EmailCodeSheet::noticeText() const { return _notice != nullptr && !_notice->isHidden() ? _notice->text() : QString(); }

QCoro::Task<void> EmailCodeSheet::send() {
  // One guard covers the button, Enter and resend, so only one request runs at a time.
  if (_busy) co_return;
  const AppLocalizations& t = _texts;
  // #1 Only an address with an "@" and a "." goes out, trimmed.
  const QString address = sendableEmailAddress(_email->text());
  if (address.isEmpty()) {
    say(t.emailHint(), true);
    co_return;
  }
  // #2 The request.
  QPointer<EmailCodeSheet> self(this);
  _busy = true;
  // At code entry a resend puts the spinner on the confirm button and disables resend, because
  // redraw ties each spinner to the step shown.
  redraw();
  auto start = requestEmailCode(address);
  const int status = co_await start;
  // #3 A closed sheet shows nothing more.
  if (!isMounted(self)) co_return;
  // #4 and #5: the step and the message by the status.
  const EmailSendAnswer answer = emailSendAnswer(status);
  _busy = false;
  // _codeSent is only ever set here, never cleared, so a failed resend stays at code entry.
  if (answer.codeSent) _codeSent = true;
  redraw();
  // The message is shown after redraw, so the notice already sits under the field in use.
  say(messageText(answer.message, t), answer.isError);
}

QCoro::Task<void> EmailCodeSheet::verify() {
  if (_busy) co_return;
  // #1 Both inputs trimmed; an empty code does nothing.
  const QString address = _email->text().trimmed();
  const QString code = _code->text().trimmed();
  if (code.isEmpty()) co_return;
  // #2 Busy, and the sign-in screen's provisioning guard held for the request.
  QPointer<EmailCodeSheet> self(this);
  const AppLocalizations& t = _texts;
  // The callback is copied to a local so the release after the await does not read _host from a
  // sheet that may be gone.
  const std::function<void(bool)> hold = _host.holdProvisioning;
  _busy = true;
  redraw();
  if (hold) hold(true);
  // #3 The request; the guard goes whatever the outcome.
  auto request = verifyEmailCode(address, code);
  std::optional<Json> payload = co_await request;
  // The guard is released before the mounted check, so closing the sheet mid-request still
  // releases it.
  if (hold) hold(false);
  // #4 A closed sheet shows nothing more.
  if (!isMounted(self)) co_return;
  _busy = false;
  redraw();
  // #5 No payload: the code was wrong or ran out.
  if (!payload) {
    say(t.emailInvalidCode(), true);
    co_return;
  }
  // #6 The address is kept, then the sheet closes with the payload.
  auto store = Account::setEmail(address);
  co_await store;
  if (!isMounted(self)) co_return;
  // The wrapper type is what open recognises as a successful result.
  completeOwnRoute(self, QVariant::fromValue(EmailSignInPayload{std::move(*payload)}));
}

BottomSheetOptions EmailCodeSheet::plainSheetOptions() {
  BottomSheetOptions options;
  // Lets the sheet grow up to the full height of the screen.
  options.maxHeightFactor = 1.0;
  return options;
}

QCoro::Task<std::optional<Json>> EmailCodeSheet::open(QWidget* context, EmailCodeSheet* sheet,
                                                      BottomSheetOptions options) {
  // Without a navigator nothing takes the sheet, so it is deleted here and the caller gets none.
  Navigator* navigator = Navigator::of(context);
  if (navigator == nullptr) {
    delete sheet;
    co_return std::nullopt;
  }
  auto shown = navigator->showModalBottomSheet(sheet, options);
  auto closed = shown.result();
  const QVariant result = co_await closed;
  // A close by the barrier or by dragging the sheet down carries no EmailSignInPayload, so it
  // yields none.
  if (!result.canConvert<EmailSignInPayload>()) co_return std::nullopt;
  co_return result.value<EmailSignInPayload>().payload;
}

}  // namespace ostrel::ui
