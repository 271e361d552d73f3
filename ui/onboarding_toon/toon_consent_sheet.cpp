/*
 * Builds the consent bottom sheet lazily: the constructor only creates an empty column, and the
 * first ParentChange, Polish or Show event that finds a LocalizationScope above the widget runs
 * build, which adds the top row, a scrolling body and a footer holding the accept button. Cancel
 * and accept both complete the sheet's own route, with false and true. showToonConsentSheet awaits
 * that route and treats anything but a boolean true as false. Until build has run, the height
 * hints report 200 and a zero minimum; after it, they add the top row, the body's height at the
 * given width and the footer.
 */
#include "ui/onboarding_toon/toon_consent_sheet.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/icons.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/onboarding_toon/toon_sheet_parts.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

constexpr QRgb kBadgeFill = 0xFFD8F6F2;
constexpr QRgb kBadgeInk = 0xFF0F6E67;

// Plain, wrapped label used for every text on the sheet; the key is what the tests look it up by.
QLabel* text(QWidget* parent, const char* key, const QString& value, double size, int weight, const QColor& colour) {
  auto* label = plainLabel(parent, key, QStringLiteral("color:%1;").arg(cssColor(colour)));
  label->setFont(toonFont(size, weight));
  setReadingText(label, value);  // a note may open with a Latin name ("Tenjin. …")
  label->setWordWrap(true);
  return label;
}

// A round badge with the raised hand.
class HandBadge final : public QWidget {
 public:
  explicit HandBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toon-consent-sheet-badge"));
    // Fixed at 36×36; the icon square below is inset 8 on each side, so the 20×20 icon sits
    // centred.
    setFixedSize(36, 36);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBadgeFill));
    // The ellipse spans the whole rect, so the badge is round only because its size is square.
    painter.drawEllipse(QRectF(rect()));
    paintIcon(painter, QRectF(8, 8, 20, 20), Icon::raisedHand, QColor::fromRgba(kBadgeInk));
  }
};

}  // namespace

ToonConsentSheet::ToonConsentSheet(ToonPalette palette, double bottomInset, QWidget* parent)
    : QWidget(parent), _palette(palette), _bottomInset(bottomInset) {
  setObjectName(QStringLiteral("toon-consent-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
}

bool ToonConsentSheet::event(QEvent* event) {
  // Any of these may be the first moment the widget sits under a LocalizationScope.
  const bool placed = event->type() == QEvent::ParentChange || event->type() == QEvent::Polish ||
                      event->type() == QEvent::Show;
  // _top doubles as the built flag, so build runs at most once; if no scope is found yet, the
  // event passes through and a later event tries again.
  if (placed && _top == nullptr && LocalizationScope::nearest(this) != nullptr) build();
  return QWidget::event(event);
}

void ToonConsentSheet::build() {
  const AppLocalizations& t = LocalizationScope::nearest(this)->catalogue();
  // The column created in the constructor.
  auto* column = static_cast<QVBoxLayout*>(layout());
  _top = toonSheetTopRow(this, _palette, t.cancel(), t.v3OnbConsentMore(), "toon-consent-sheet-cancel",
                         [this] { completeOwnRoute(this, false); });
  column->addWidget(_top);

  _scroll = plainScrollArea(this);
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Created without a parent; setWidget below places it inside the scroll area.
  _body = new QWidget;
  auto* body = new QVBoxLayout(_body);
  body->setContentsMargins(22, 10, 22, 12);
  body->setSpacing(0);
  body->addWidget(text(_body, "toon-consent-sheet-lead", t.v3OnbConsentSheetLead(), 16, QFont::Normal, _palette.body()));
  body->addSpacing(16);

  auto* card = new QFrame(_body);
  card->setObjectName(QStringLiteral("toon-consent-sheet-card"));
  card->setAttribute(Qt::WA_StyledBackground);
  // Background and border colours are picked by the palette's dark flag.
  card->setStyleSheet(QStringLiteral("QFrame#toon-consent-sheet-card{background:%1;border:1px solid %2;border-radius:20px;}")
                          .arg(cssColor(QColor::fromRgba(_palette.dark() ? 0xF0161B30 : 0xF5FFFAF3)),
                               cssColor(QColor::fromRgba(_palette.dark() ? 0x14FFFFFF : 0x141C2237))));
  auto* inside = new QHBoxLayout(card);
  inside->setContentsMargins(16, 16, 16, 16);
  inside->setSpacing(12);
  inside->addWidget(new HandBadge(card), 0, Qt::AlignTop);
  inside->addWidget(text(card, "toon-consent-sheet-never", t.v3OnbConsentNever(), 16.5, QFont::Bold, _palette.strong()), 1);
  body->addWidget(card);
  body->addSpacing(16);

  body->addWidget(text(_body, "toon-consent-sheet-body", t.privacyBody2(), 15, QFont::Normal, _palette.body()));
  body->addSpacing(14);
  // Each entry holds a key, a title and a note, and becomes a two-line block; spacing is added
  // only between blocks.
  const std::tuple<const char*, QString, QString> items[] = {
      {"toon-consent-sheet-analytics", t.v3OnbConsentAnalytics(), t.v3OnbConsentAnalyticsNote()},
      {"toon-consent-sheet-attribution", t.v3OnbConsentAttribution(), t.v3OnbConsentAttributionNote()},
  };
  bool first = true;
  for (const auto& [key, title, note] : items) {
    if (!first) body->addSpacing(10);
    first = false;
    auto* item = new QWidget(_body);
    item->setObjectName(QString::fromLatin1(key));
    auto* lines = new QVBoxLayout(item);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(text(item, "toon-consent-sheet-item-title", title, 13.5, QFont::DemiBold, _palette.muted()));
    lines->addWidget(text(item, "toon-consent-sheet-item-note", note, 13.5, QFont::Normal, _palette.muted()));
    body->addWidget(item);
  }
  body->addSpacing(10);
  auto* links = new QHBoxLayout;
  links->setSpacing(18);
  // Dark palettes use the accent colour for the links; light ones use the same fixed value as the
  // badge ink.
  const QColor linkColour = _palette.dark() ? _palette.accent() : QColor::fromRgba(0xFF0F6E67);
  // Both links only open a web page and leave the sheet open; only the top row and the accept
  // button close it.
  auto* terms = new ToonLinkButton(t.termsOfService(), linkColour, 14.5, [] { openToonWebPage(QStringLiteral("/terms/")); }, _body);
  terms->setObjectName(QStringLiteral("toon-consent-sheet-terms"));
  auto* privacy = new ToonLinkButton(t.privacyPolicy(), linkColour, 14.5, [] { openToonWebPage(QStringLiteral("/privacy/")); }, _body);
  privacy->setObjectName(QStringLiteral("toon-consent-sheet-privacy"));
  links->addWidget(terms);
  links->addWidget(privacy);
  links->addStretch(1);
  body->addLayout(links);
  body->addStretch(1);
  _scroll->setWidget(_body);
  _body->setAutoFillBackground(false);
  column->addWidget(_scroll, 1);

  _footer = new QWidget(this);
  _footer->setObjectName(QStringLiteral("toon-consent-sheet-footer"));
  auto* footer = new QVBoxLayout(_footer);
  // Gap below accept: the inset floored at 14, plus 4, then rounded, so insets of 0 and 5 give 18
  // and an inset of 34 gives 38.
  const int below = static_cast<int>(std::lround(std::max(_bottomInset, 14.0) + 4));
  footer->setContentsMargins(20, 6, 20, below);
  auto* accept = new ToonMintButton({.label = t.v3OnbAccept(), .action = [this] { completeOwnRoute(this, true); },
                                     .fontSize = 19, .minHeight = 60, .radius = 20},
                                    _footer);
  accept->setObjectName(QStringLiteral("toon-consent-sheet-accept"));
  footer->addWidget(accept);
  column->addWidget(_footer);
  // The hints now depend on the built content, so the layout is asked to query them again.
  updateGeometry();
}

int ToonConsentSheet::heightForWidth(int width) const {
  // Placeholder height until build has run.
  if (_top == nullptr) return 200;
  // Measures the body through its layout at the requested width, so wrapped text is counted.
  const int bodyHeight = _body->layout()->totalHeightForWidth(width);
  return _top->sizeHint().height() + bodyHeight + _footer->sizeHint().height();
}

// Uses the current width, or 420 before the widget has been given one.
QSize ToonConsentSheet::sizeHint() const { return {420, heightForWidth(width() > 0 ? width() : 420)}; }

QSize ToonConsentSheet::minimumSizeHint() const {
  if (_top == nullptr) return {0, 0};
  // Top row and footer plus 60 for the body, so the scroll area keeps some room when the sheet is
  // squeezed.
  return {0, _top->sizeHint().height() + _footer->sizeHint().height() + 60};
}

QCoro::Task<bool> showToonConsentSheet(QWidget* context, ToonPalette palette) {
  Navigator* navigator = Navigator::of(context);
  // Without a navigator the answer is false at once, and no sheet is created.
  if (navigator == nullptr) co_return false;
  // The sheet gets the context's bottom view padding, and its height is capped at kHeightFactor
  // through the sheet options.
  auto shown = navigator->showModalBottomSheet(new ToonConsentSheet(palette, toonViewPadding(context).bottom()),
                                               toonSheetOptions(palette, ToonConsentSheet::kHeightFactor));
  auto closed = shown.result();
  const QVariant answer = co_await closed;
  // Only a boolean true counts as acceptance; any other result, including an empty one, gives
  // false.
  co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

}  // namespace ostrel::ui
