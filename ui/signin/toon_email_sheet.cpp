/*
 * Lays out the e-mail sign-in sheet in the cartoon look on top of EmailCodeSheet. The address and
 * code fields, the send and verify steps, and the flags read here come from the shared sheet
 * state. The constructor builds a fixed column of title, hint, fields, notice and an empty button
 * layout, then calls redraw. redraw maps the state to the widgets: the address is locked and the
 * code field shown once a code has been sent, the notice follows its text and error flag, and the
 * buttons are rebuilt for the current step. say stores a notice and redraws.
 */
#include "ui/signin/toon_email_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/signin/signin_looks.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

// Formats a colour as CSS rgba() with the given opacity in place of its own alpha, e.g. opaque red
// with 0.35 gives rgba(255, 0, 0, 0.35).
QString rgba(QRgb colour, double opacity = 1.0) {
  const QColor c = QColor::fromRgba(colour);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(opacity);
}

// Fills the label the caller supplies with escaped text inside a line-height div in the toon font,
// e.g. 1.3 gives 130%.
QLabel* toonText(const QString& key, const QString& text, double px, int weight, const QColor& colour,
                 double lineHeight, QLabel* label) {
  label->setObjectName(key);
  label->setWordWrap(true);
  label->setTextFormat(Qt::RichText);
  label->setFont(toonFont(px, weight));
  label->setAccessibleName(text);
  label->setText(QStringLiteral("<div style=\"line-height:%1%;\">%2</div>")
                     .arg(qRound(lineHeight * 100))
                     .arg(text.toHtmlEscaped()));
  label->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(colour.name()));
  return label;
}

}  // namespace

ToonEmailSheet::ToonEmailSheet(const AppLocalizations& texts, EmailSheetHost host, ToonPalette palette,
                               ToonMetrics metrics, QWidget* parent)
    : EmailCodeSheet(texts, std::move(host), OwnLook{}, parent), _palette(palette), _metrics(std::move(metrics)) {
  setObjectName(QStringLiteral("auth-email-sheet"));
  applyToonTheme(this, _palette);
  const ToonMetrics& m = _metrics;
  auto* column = new QVBoxLayout(this);
  // The bottom margin is the view's bottom padding plus 14, rounded, so the buttons sit clear of
  // the padded area.
  const double bottom = toonViewPadding(this).bottom() + 14;
  column->setContentsMargins(20, 22, 20, qRound(bottom));
  column->setSpacing(0);
  // #1 The title, a heading.
  const double titleSize = m.panelTitle(26);
  auto* title = new ToonHeading(this);
  title->setObjectName(QStringLiteral("auth-email-title"));
  title->setText(texts.emailLoginTitle());
  QFont titleFont = toonFont(titleSize, 900);
  // Letters are tightened by 3% of the title size, e.g. −0.78 px when that size comes out at 26.
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.03 * titleSize);
  title->setFont(titleFont);
  title->setWordWrap(true);
  title->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(_palette.strong().name()));
  column->addWidget(title);
  column->addSpacing(8);
  // #2 The hint.
  column->addWidget(toonText(QStringLiteral("auth-email-hint"), texts.emailHint(), m.panelBody() * 16 / 18, 600,
                             _palette.body(), 1.3, new QLabel(this)));
  column->addSpacing(14);
  // #3 The address; Enter sends unless sent. #4 The code; Enter verifies
  // (both wired by the shared state).
  styleField(_email);
  column->addWidget(_email);
  styleField(_code);
  column->addSpacing(10);
  column->addWidget(_code);
  // #5 The notice.
  _noticeLabel = new QLabel(this);
  _noticeLabel->setObjectName(QStringLiteral("auth-email-notice"));
  // Plain text, so notices show exactly as written.
  _noticeLabel->setTextFormat(Qt::PlainText);
  _noticeLabel->setWordWrap(true);
  _noticeLabel->setFont(toonFont(m.small(), 700));
  column->addSpacing(10);
  column->addWidget(_noticeLabel);
  // #6 The buttons.
  column->addSpacing(14);
  // A separate layout, so redraw can clear and refill the buttons alone.
  _buttons = new QVBoxLayout;
  _buttons->setSpacing(0);
  column->addLayout(_buttons);
  // redraw fills in the first step's button and the field states before focus goes to the address.
  redraw();
  _email->setFocus();
}

BottomSheetOptions ToonEmailSheet::sheetOptions(ToonPalette palette) {
  BottomSheetOptions options = plainSheetOptions();
  options.color = palette.surface();
  options.topRadius = kTopRadius;
  return options;
}

void ToonEmailSheet::styleField(QLineEdit* field) {
  field->setFont(toonFont(17, 600));
  QPalette palette = field->palette();
  palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(kFieldHint));
  palette.setColor(QPalette::Text, QColor::fromRgba(kFieldText));
  field->setPalette(palette);
  field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 16px; padding: 14px;"
                                      " color: %2; selection-background-color: %3; }"
                                      "QLineEdit:disabled { color: %4; }")
                           .arg(rgba(kFieldFill), rgba(kFieldText), rgba(kFieldCursor, 0.35), rgba(kFieldText, 0.6)));
}

void ToonEmailSheet::redraw() {
  const ToonMetrics& m = _metrics;
  // Once a code is sent, the address is locked and the code field appears.
  _email->setEnabled(!_codeSent);
  _code->setVisible(_codeSent);
  _noticeLabel->setVisible(_notice.has_value());
  if (_notice) {
    _noticeLabel->setText(*_notice);
    _noticeLabel->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                                    .arg((_noticeIsError ? _palette.error() : _palette.body()).name()));
  }
  // The buttons, made again for the step.
  clearLayout(_buttons);
  // Every button in the sheet shares this minimum height, 58 scaled by the metrics.
  const double minHeight = 58 * m.kk(1.1);
  if (!_codeSent) {
    auto* sendButton = new ToonMintButton({.label = _texts.emailSendCode(),
                                           .action = [this] { send(); },
                                           .fontSize = m.panelButton(),
                                           .minHeight = minHeight,
                                           .radius = 20,
                                           .busy = _busy},
                                          this);
    sendButton->setObjectName(QStringLiteral("auth-email-send"));
    _buttons->addWidget(sendButton);
    // The send button was just rebuilt and may have held the focus, so focus returns to the
    // address unless the sheet is busy.
    if (!_busy) _email->setFocus();
    return;
  }
  auto* verifyButton = new ToonMintButton({.label = _texts.confirm(),
                                           .action = [this] { verify(); },
                                           .fontSize = m.panelButton(),
                                           .minHeight = minHeight,
                                           .radius = 20,
                                           .busy = _busy},
                                          this);
  verifyButton->setObjectName(QStringLiteral("auth-email-verify"));
  _buttons->addWidget(verifyButton);
  _buttons->addSpacing(4);
  // The ghost button sends the code again and uses the same send step as the first button.
  auto* resend = new ToonGhostButton({.label = _texts.emailSendCode(),
                                      .action = [this] { send(); },
                                      .colour = _palette.body(),
                                      .fontSize = m.ghost(),
                                      .horizontalPadding = 12},
                                     this);
  resend->setObjectName(QStringLiteral("auth-email-resend"));
  _buttons->addWidget(resend, 0, Qt::AlignHCenter);
  // The buttons were made anew: the focus goes back to the field in use.
  if (!_busy) _code->setFocus();
}

void ToonEmailSheet::say(const QString& text, bool isError) {
  // When isMounted reports false, the notice is dropped and nothing is redrawn.
  if (!isMounted(this)) return;
  _notice = text;
  _noticeIsError = isError;
  redraw();
}

}  // namespace ostrel::ui
