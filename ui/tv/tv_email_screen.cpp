/*
 * Runs the TV email sign-in: the user types an address, asks for a code, types the code and
 * confirms, and the screen completes its route with the verified payload. build lays out a
 * fixed-width form column and a side column. _send and _verify are coroutines guarded by _busy,
 * and each checks a guarded pointer after every await, so a screen that has closed is not touched.
 * _rebuild derives every widget's visibility, enabled and busy state from _codeSent, _busy and
 * _message, and does nothing until build has run.
 */
#include "ui/tv/tv_email_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/account/email_code_rules.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/theme/reading_margins.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_fit.h"
#include "ui/tv/tv_focus.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_scaffold.h"
#include "ui/tv/tv_text.h"

namespace ostrel::ui {
namespace {

// A text field under its label, the arrows leaving it up and down.
QLineEdit* field(QWidget* parent, QVBoxLayout* column, const QString& key, const QString& label) {
  column->addWidget(tvText(parent, key + QStringLiteral("-label"), label, 16, QFont::DemiBold,
                           tvColors::secondaryText));
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(key);
  edit->setMinimumHeight(56);
  new TvTextFieldKeys(edit);
  column->addWidget(edit);
  return edit;
}

}  // namespace

TvEmailScreen::TvEmailScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tv-email"));
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void TvEmailScreen::build(LocalizationScope& scope) {
  // Set first, so the _rebuild call at the end of build knows the widgets exist. Before this,
  // _rebuild returns at once.
  _built = true;
  const AppLocalizations& t = scope.catalogue();
  // Every callback holds this guarded pointer, so a signal that arrives after the screen is gone
  // does nothing.
  QPointer<TvEmailScreen> self(this);

  auto* body = new QWidget;
  auto* columns = new QHBoxLayout(body);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(56);

  // Left: the hint, the fields and the main button.
  auto* left = new QWidget(body);
  left->setObjectName(QStringLiteral("tv-email-form"));
  left->setFixedWidth(kLeftWidth);
  markTvFocusGroup(left);
  auto* form = new QVBoxLayout(left);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(10);
  form->addWidget(tvText(left, QStringLiteral("tv-email-hint"), t.emailHint(), 20, QFont::Normal,
                         tvColors::secondaryText));
  form->addSpacing(8);
  _address = field(left, form, QStringLiteral("tv-email-field"), t.emailLabel());
  _address->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  // Return in the address field sends unless a request is running. _send checks _busy again
  // itself.
  connect(_address, &QLineEdit::returnPressed, this, [self] {
    if (self && !self->_busy) self->_send();
  });
  _codeBox = new QWidget(left);
  auto* codeColumn = new QVBoxLayout(_codeBox);
  codeColumn->setContentsMargins(0, 8, 0, 0);
  codeColumn->setSpacing(10);
  _code = field(_codeBox, codeColumn, QStringLiteral("tv-email-code"), t.emailCodeField());
  _code->setInputMethodHints(Qt::ImhDigitsOnly);
  // Return in the code field verifies, under the same busy guard.
  connect(_code, &QLineEdit::returnPressed, this, [self] {
    if (self && !self->_busy) self->_verify();
  });
  form->addWidget(_codeBox);
  form->addSpacing(8);
  // Only one of the send and verify buttons is visible at a time; _rebuild picks it from
  // _codeSent.
  _sendButton = new TvButton(t.emailSendCode(), [self] {
    if (self) self->_send();
  }, {.expand = true, .height = 60, .key = QStringLiteral("tv-email-send")});
  _verifyButton = new TvButton(t.confirm(), [self] {
    if (self) self->_verify();
  }, {.expand = true, .height = 60, .key = QStringLiteral("tv-email-verify")});
  form->addWidget(_sendButton);
  form->addWidget(_verifyButton);
  form->addStretch(1);
  columns->addWidget(left, 0, Qt::AlignTop);

  // Right: the message line, the resend, and the way out.
  auto* right = new QWidget(body);
  right->setObjectName(QStringLiteral("tv-email-side"));
  markTvFocusGroup(right);
  auto* side = new QVBoxLayout(right);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(16);
  _messageLine = tvText(right, QStringLiteral("tv-email-message"), {}, 20, QFont::DemiBold, 0xFFFFFFFF);
  side->addWidget(_messageLine);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  // The resend runs the same _send as the main button, but _rebuild shows it only after a code has
  // gone out.
  _resend = new TvButton(t.emailSendCode(), [self] {
    if (self) self->_send();
  }, {.icon = Icon::refresh, .style = TvButtonStyle::secondary, .height = 60,
      .key = QStringLiteral("tv-email-resend")});
  buttons->addWidget(_resend);
  buttons->addWidget(new TvButton(t.cancel(), [self] {
    if (self) completeOwnRoute(self);
  }, {.style = TvButtonStyle::secondary, .height = 60, .key = QStringLiteral("tv-email-back")}));
  buttons->addStretch(1);
  side->addLayout(buttons);
  side->addStretch(1);
  columns->addWidget(right, 1, Qt::AlignTop);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new TvScaffold(t.emailLoginTitle(), body));
  // Applies the starting state: the address is enabled, and the code box, verify and resend are
  // hidden.
  _rebuild();
  // The address takes the focus first.
  AppFrames::instance().addPostFrameCallback([self] {
    // Runs after the next frame, and is skipped if the screen is gone or the address has been
    // disabled.
    if (isMounted(self) && self->_address->isEnabled()) self->_address->setFocus(Qt::OtherFocusReason);
  });
}

// Stores the message and rebuilds so the message line shows it.
void TvEmailScreen::_say(const QString& text) {
  _message = text;
  _rebuild();
}

QCoro::Task<void> TvEmailScreen::_send() {
  if (_busy) co_return;
  const AppLocalizations& t = AppLocalizations::of(this);
  const QString address = sendableEmailAddress(_address->text());
  // An empty result from sendableEmailAddress shows the hint and sends nothing.
  if (address.isEmpty()) {
    _say(t.emailHint());
    co_return;
  }
  // Busy is set before the await, so a second press or Return during the request returns early.
  _busy = true;
  _rebuild();
  QPointer<TvEmailScreen> self(this);
  auto start = requestEmailCode(address);
  const int status = co_await start;
  // The screen may be gone after the await, so the guarded pointer is checked before any member is
  // touched.
  if (!isMounted(self)) co_return;
  self->_busy = false;
  // Messages have one look on a TV, errors or not.
  const EmailSendAnswer answer = emailSendAnswer(status);
  // _codeSent only ever turns true, here. After a code has gone out, the address stays disabled
  // and the send button hidden.
  if (answer.codeSent) self->_codeSent = true;
  switch (answer.message) {
    case EmailSendMessage::codeSent: self->_say(t.emailCodeSent()); break;
    case EmailSendMessage::hint: self->_say(t.emailHint()); break;
    case EmailSendMessage::sendFailed: self->_say(t.emailSendFailed()); break;
  }
  // A code that went out, or may have, is typed next.
  if (status == 200 || status == -1) {
    AppFrames::instance().addPostFrameCallback([self] {
      if (isMounted(self)) self->_code->setFocus(Qt::OtherFocusReason);
    });
  }
}

QCoro::Task<void> TvEmailScreen::_verify() {
  if (_busy) co_return;
  // The verified address is the field's text trimmed of outer spaces, while _send passes it
  // through sendableEmailAddress.
  const QString address = _address->text().trimmed();
  const QString code = _code->text().trimmed();
  // An empty code does nothing and shows no message.
  if (code.isEmpty()) co_return;
  _busy = true;
  _rebuild();
  QPointer<TvEmailScreen> self(this);
  auto verify = verifyEmailCode(address, code);
  std::optional<Json> payload = co_await verify;
  if (!isMounted(self)) co_return;
  self->_busy = false;
  // An empty answer shows the invalid-code message and leaves the screen open for another try.
  if (!payload) {
    self->_say(AppLocalizations::of(self).emailInvalidCode());
    co_return;
  }
  // Clears the busy state on screen before the email is stored.
  self->_rebuild();
  // The email is stored before the route completes with the payload. If the screen closed during
  // the store, the route is left alone.
  auto store = Account::setEmail(address);
  co_await store;
  if (isMounted(self)) completeOwnRoute(self, QVariant::fromValue(*payload));
}

void TvEmailScreen::_rebuild() {
  if (!_built) return;
  // Once a code is sent the address can no longer be edited, so _verify reads the address the code
  // went to.
  _address->setEnabled(!_codeSent);
  _codeBox->setVisible(_codeSent);
  _sendButton->setVisible(!_codeSent);
  _verifyButton->setVisible(_codeSent);
  // The busy state shows on whichever of send and verify is visible.
  _sendButton->setBusy(_busy && !_codeSent);
  _verifyButton->setBusy(_busy && _codeSent);
  setReadingParagraph(_messageLine, _message.value_or(QString()));
  _resend->setVisible(_codeSent);
  // Inert while a request runs, without a spinner of its own.
  _resend->setAction(_busy ? std::function<void()>() : [self = QPointer<TvEmailScreen>(this)] {
    if (self) self->_send();
  });
}

}  // namespace ostrel::ui
