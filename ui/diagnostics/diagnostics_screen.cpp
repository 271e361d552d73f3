/*
 * Diagnostics page: it collects the support report as soon as it is made, then shows either a
 * spinner, the report in a card, or an unavailable note, with buttons to copy the report or
 * collect it again. DiagnosticsScreenState keeps the report and its flags, runs the injected
 * operations and emits changed after each step. The screen redraws from that state on each change.
 * The load starts in the constructor, before the widgets exist, so render() returns early until
 * build() has run. View callbacks hold only a QPointer to the screen, so they stay harmless if it
 * is gone.
 */
#include "ui/diagnostics/diagnostics_screen.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

#include "ui/diagnostics/support_diagnostics.h"
#include "ui/engine/vpn_engine.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/theme/bootstrap_frame.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

// Sizes in pixels. The button icon size is used both to draw the pixmap and as the button's icon
// size.
constexpr int kSpinnerSize = 30;
constexpr int kButtonIconSize = 18;

// The report as selectable plain text in a monospaced font, as high as its
// text: long words break anywhere, so nothing runs past the card.
class ReportView final : public QTextEdit {
 public:
  // Both scroll bars are off and the vertical policy is Fixed, so the widget's height always comes
  // from fitHeight. The documentSizeChanged connection fits it again whenever the text is laid out
  // anew.
  explicit ReportView(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("diagnostics-report"));
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    setFont(mono);
    document()->setDocumentMargin(0);
    // The colour is the low 24 bits of petColors::ink, written as six hex digits with leading
    // zeros. For example, 0xFF1A2B3C gives "1a2b3c".
    setStyleSheet(QStringLiteral("QTextEdit{background:transparent;border:none;padding:0;color:#%1;}")
                      .arg(petColors::ink & 0xFFFFFF, 6, 16, QChar(u'0')));
    viewport()->setAutoFillBackground(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
  }

  void showReport(const QString& text) {
    // The text is only replaced when it differs, so a redraw with the same report keeps the
    // reader's selection.
    if (toPlainText() != text) setPlainText(text);
    fitHeight();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    fitHeight();
  }

 private:
  // The document is wrapped at the viewport's width, then the widget takes the ceiling of its
  // height plus the frame on both sides. For example, 183.4 with no frame gives 184. The
  // inequality stops the resize that setFixedHeight causes from setting the height again.
  void fitHeight() {
    document()->setTextWidth(viewport()->width());
    const int height = qCeil(document()->size().height()) + 2 * frameWidth();
    if (height != this->height()) setFixedHeight(height);
  }
};

QPushButton* button(const QString& key, PetRole role, Icon icon, QRgb iconColor, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(key);
  setPetRole(b, role);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(48);
  b->setIcon(QIcon(iconPixmap(icon, kButtonIconSize, QColor::fromRgba(iconColor), 2.0)));
  b->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
  return b;
}

}  // namespace

// collect awaits a fresh snapshot and hands back only its report text.
DiagnosticsScreenOperations DiagnosticsScreenOperations::defaults() {
  DiagnosticsScreenOperations o;
  o.collect = []() -> QCoro::Task<QString> {
    auto collecting = SupportDiagnostics::collect();
    const SupportDiagnosticSnapshot snapshot = co_await collecting;
    co_return snapshot.report();
  };
  o.sync = [] { return VpnDiagnosticSync::runNow(); };
  o.copy = [](QString text) { return _copyToClipboard(std::move(text)); };
  return o;
}

QCoro::Task<bool> _copyToClipboard(QString text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // With no clipboard the copy counts as failed. Otherwise the text is read back, so success means
  // the clipboard really holds it.
  if (clipboard == nullptr) co_return false;
  clipboard->setText(text, QClipboard::Clipboard);
  co_return clipboard->text(QClipboard::Clipboard) == text;
}

// ---- State ----

DiagnosticsScreenState::DiagnosticsScreenState(DiagnosticsScreenOperations operations, View view, QObject* parent)
    : QObject(parent), _operations(std::move(operations)), _view(std::move(view)) {}

QCoro::Task<void> DiagnosticsScreenState::_load() {
  // A second call while collecting returns at once. _collecting is separate from _loading because
  // _loading starts true before any load runs.
  if (_collecting) co_return;  // the running collection answers for both
  // The state may be destroyed during the await. Every later access goes through self, and shown()
  // is false once it is gone. A view with no shown callback counts as shown.
  QPointer<DiagnosticsScreenState> self(this);
  auto shown = [self] { return self && (!self->_view.shown || self->_view.shown()); };
  _collecting = true;
  _loading = true;
  _failed = false;
  emit changed();
  std::optional<QString> report;
  try {
    // A missing operation and any exception both leave report empty, and that ends in the failed
    // branch.
    if (!_operations.collect) throw std::logic_error("no collecting operation");
    auto collecting = _operations.collect();
    report = co_await collecting;
  } catch (...) {
  }
  // Cleared before the shown check, so a later refresh can collect again even if this result is
  // dropped.
  if (self) self->_collecting = false;
  // Once the page is gone or hidden, nothing more is set or emitted.
  if (!shown()) co_return;
  if (report) {
    self->_report = std::move(report);
    self->_loading = false;
    emit self->changed();
    // The sync runs only after a successful collection. It is started without being awaited, and
    // anything it throws is dropped.
    if (self->_operations.sync) {
      try {
        (void)self->_operations.sync();  // not awaited
      } catch (...) {
      }
    }
  } else {
    self->_failed = true;
    self->_loading = false;
    emit self->changed();
  }
}

QCoro::Task<void> DiagnosticsScreenState::_copy() {
  // Nothing happens with no report yet, with a copy already running, or with no copy operation.
  if (!_report || _copying || !_operations.copy) co_return;
  QPointer<DiagnosticsScreenState> self(this);
  _copying = true;
  bool copied = false;
  try {
    auto copying = _operations.copy(*_report);
    copied = co_await copying;
  } catch (...) {
    copied = false;  // the button stays for another try
  }
  if (!self) co_return;
  self->_copying = false;
  // The notice appears only after a verified copy on a page still shown. With no copiedText
  // callback it shows empty text.
  if (!copied || (self->_view.shown && !self->_view.shown())) co_return;
  if (self->_view.snack) self->_view.snack(self->_view.copiedText ? self->_view.copiedText() : QString());
}

// ---- Screen ----

DiagnosticsScreen::DiagnosticsScreen(DiagnosticsScreenOperations operations, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("diagnostics-screen"));
  QPointer<DiagnosticsScreen> screen(this);
  DiagnosticsScreenState::View view;
  view.shown = [screen] { return isMounted(screen); };
  view.snack = [screen](const QString& text) {
    if (screen) showSnack(screen, text);
  };
  view.copiedText = [screen] {
    // The copied text comes from the nearest localization scope, and is empty when there is none
    // or the screen is gone.
    LocalizationScope* scope = screen ? LocalizationScope::nearest(screen) : nullptr;
    return scope ? scope->catalogue().diagnosticsCopied() : QString();
  };
  // The state is a child of the screen and is deleted with it.
  _state = new DiagnosticsScreenState(std::move(operations), std::move(view), this);
  connect(_state, &DiagnosticsScreenState::changed, this, [this] { render(); });
  (void)_state->_load();  // at once, before the page is first drawn
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void DiagnosticsScreen::build(LocalizationScope& scope) {
  const AppLocalizations& t = scope.catalogue();

  auto [content, page] = pageContent(QStringLiteral("diagnostics-content"), petColors::page);
  page->addWidget(new PageTitleBar(t.diagnosticsTitle(), QStringLiteral("diagnostics"), {.centred = true}, content));

  QScrollArea* scroll = plainScrollArea(content);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scroll area takes the stretch, so the title bar stays put while the body scrolls.
  page->addWidget(scroll, 1);
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("diagnostics-body"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 4, 16, 20);
  column->setSpacing(14);

  _subtitle = plainLabel(body, "diagnostics-subtitle",
                         QStringLiteral("color:#3E5A72;font-size:%1;").arg(cssFontSize(14.5)));
  _subtitle->setText(t.diagnosticsSubtitle());
  _subtitle->setWordWrap(true);
  column->addWidget(_subtitle);

  _spinner = new CircularProgressRing(QColor::fromRgba(petColors::accent), 3, body);
  _spinner->setObjectName(QStringLiteral("diagnostics-spinner"));
  _spinner->setFixedSize(kSpinnerSize, kSpinnerSize);
  column->addWidget(_spinner, 0, Qt::AlignHCenter);

  _unavailable = plainLabel(body, "diagnostics-unavailable",
                            QStringLiteral("color:#7B8FA3;font-size:%1;").arg(cssFontSize(14.5)));
  _unavailable->setText(t.diagnosticsUnavailable());
  _unavailable->setWordWrap(true);
  _unavailable->setAlignment(Qt::AlignHCenter);
  column->addWidget(_unavailable);

  auto* card = new QFrame(body);
  card->setObjectName(QStringLiteral("diagnostics-card"));
  setPetRole(card, PetRole::card);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(14, 12, 14, 12);
  _reportView = new ReportView(card);
  cardLayout->addWidget(_reportView);
  // _card being set is what render() takes as "built". The remaining widgets are set before the
  // render() that ends build().
  _card = card;
  column->addWidget(card);

  _copyButton = button(QStringLiteral("diagnostics-copy"), PetRole::filledButton, Icon::copy, 0xFFFFFFFF, body);
  _copyButton->setText(t.diagnosticsCopy());
  connect(_copyButton, &QPushButton::clicked, this, [this] { (void)_state->_copy(); });
  column->addWidget(_copyButton);

  _refreshButton =
      button(QStringLiteral("diagnostics-refresh"), PetRole::outlinedButton, Icon::refresh, petColors::darkAccent, body);
  _refreshButton->setText(t.diagnosticsRefresh());
  // A click while a collection runs ends at once in _load(), and the button is disabled while
  // loading anyway.
  connect(_refreshButton, &QPushButton::clicked, this, [this] { (void)_state->_load(); });
  column->addWidget(_refreshButton);
  column->addStretch(1);
  scroll->setWidget(body);
  body->setAutoFillBackground(false);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new UiV3Themed(content));
  render();
}

void DiagnosticsScreen::render() {
  if (_card == nullptr) return;  // not built yet
  const DiagnosticsScreenState& s = *_state;
  _spinner->setVisible(s.loading());
  // For example: after a refresh fails, the old report is still held. The card hides and the
  // unavailable note shows, but copy stays enabled for that old report.
  const bool showCard = !s.loading() && !s.failed() && s.report().has_value();
  _unavailable->setVisible(!s.loading() && !showCard);
  _card->setVisible(showCard);
  // _reportView is always the ReportView made in build(), so the cast holds.
  if (showCard) static_cast<ReportView*>(_reportView)->showReport(*s.report());
  _copyButton->setEnabled(s.report().has_value());
  _refreshButton->setEnabled(!s.loading());
}

}  // namespace ostrel::ui
