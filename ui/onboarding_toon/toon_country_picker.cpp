/*
 * Shows the country picker as a bottom sheet and reports the chosen code through the route's
 * result. The widget builds its top row and list only once a LocalizationScope can be reached from
 * it, and it rebuilds the whole list on every edit of the search text. Each Row completes the
 * route with its code, while Cancel completes it with no value. showToonCountryPicker() opens the
 * sheet on the context's Navigator and awaits that result, turning anything that is not a string
 * into none. The bottom margin follows the on-screen keyboard's height.
 */
#include "ui/onboarding_toon/toon_country_picker.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/flag_font.h"
#include "ui/foundation/icons.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/onboarding_toon/toon_sheet_parts.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// Translucent white on dark palettes and a translucent dark colour (ARGB, alpha first) on light
// ones; the flag badges and the search field's background both use it.
QColor badgeFill(ToonPalette palette) { return palette.dark() ? QColor(255, 255, 255, 31) : QColor::fromRgba(0x141C2237); }

}  // namespace

// One country: a round badge with the flag, the name and, when selected, a
// check mark, on a tile whose outer corners round at the list's ends.
class ToonCountryPicker::Row final : public QAbstractButton {
 public:
  // first and last choose which outer corners are rounded; selected sets both the check state and
  // the drawn tint and mark, and nothing here changes it later.
  Row(const ToonCountry& country, bool selected, bool first, bool last, ToonPalette palette, QWidget* parent)
      : QAbstractButton(parent), _flag(country.flag()), _selected(selected), _first(first), _last(last),
        _palette(palette) {
    // The key is "toon-country-" plus the code, so the selected country's two rows share one key.
    setObjectName(QStringLiteral("toon-country-") + country.code);
    setText(country.name);
    setAccessibleName(country.name);
    // Checkable so that accessibility reports the current country as checked.
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // A tap picks the row; the mark stays as it was drawn.
  void nextCheckState() override {}
  QSize sizeHint() const override { return {300, 60}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QColor fill;
    if (_selected) {
      fill = _palette.accent();
      fill.setAlphaF(0.16f);
    } else {
      fill = QColor::fromRgba(_palette.dark() ? 0xF0161B30 : 0xF5FFFAF3);
    }
    // The first row gets radius 18 on its top corners and the last row on its bottom corners, with
    // 0 elsewhere, so the rows join into one rounded block; a lone row gets all four.
    const double top = _first ? kRowRadius : 0;
    const double bottom = _last ? kRowRadius : 0;
    QPainterPath shape;
    shape.moveTo(box.left(), box.top() + top);
    // With a zero radius the arcs shrink to points, which leaves square corners.
    shape.arcTo(QRectF(box.left(), box.top(), 2 * top, 2 * top), 180, -90);
    shape.lineTo(box.right() - top, box.top());
    shape.arcTo(QRectF(box.right() - 2 * top, box.top(), 2 * top, 2 * top), 90, -90);
    shape.lineTo(box.right(), box.bottom() - bottom);
    shape.arcTo(QRectF(box.right() - 2 * bottom, box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    shape.lineTo(box.left() + bottom, box.bottom());
    shape.arcTo(QRectF(box.left(), box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    shape.closeSubpath();
    painter.fillPath(shape, fill);

    // Laid out from the left, drawn mirrored right to left: the flag at the
    // reading start, the check at its end.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    painter.setLayoutDirection(layoutDirection());
    const auto visual = [&](const QRectF& r) {
      return rightToLeft ? QRectF(box.left() + box.right() - r.right(), r.top(), r.width(), r.height()) : r;
    };
    const QRectF badge = visual(QRectF(14, (height() - kBadge) / 2.0, kBadge, kBadge));
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeFill(_palette));
    painter.drawEllipse(badge);
    QFont flagFont = withFlagFont(toonFont(kFlagSize, QFont::Normal));
    painter.setFont(flagFont);
    painter.setPen(_palette.strong());
    painter.drawText(badge, Qt::AlignCenter, _flag);

    const double nameLeft = 14 + kBadge + 14;
    // The name stops 14 px before the edge, or 14 + 26 + 10 = 50 px before it when the check mark
    // needs the room.
    const double nameRight = width() - 14 - (_selected ? kCheck + 10 : 0);
    const QFont nameFont = toonFont(18, _selected ? QFont::ExtraBold : QFont::DemiBold);
    painter.setFont(nameFont);
    // The width is clamped at zero for very narrow rows, so elision never gets a negative width.
    const QRectF nameBox = visual(QRectF(nameLeft, 0, std::max(0.0, nameRight - nameLeft), height()));
    painter.drawText(nameBox, (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter,
                     QFontMetricsF(nameFont).elidedText(text(), Qt::ElideRight, nameBox.width()));
    if (_selected) {
      paintIcon(painter, visual(QRectF(width() - 14 - kCheck, (height() - kCheck) / 2.0, kCheck, kCheck)), Icon::check,
                _palette.accent());
    }
  }

 private:
  QString _flag;
  bool _selected, _first, _last;
  ToonPalette _palette;
};

// The list is not built here, because its texts come from the nearest LocalizationScope, which may
// not be reachable until the widget has a parent.
ToonCountryPicker::ToonCountryPicker(QString current, ToonPalette palette, QWidget* parent)
    : QWidget(parent), _current(std::move(current)), _palette(palette) {
  setObjectName(QStringLiteral("toon-country-picker"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  _field = new QLineEdit(this);
  _field->setObjectName(QStringLiteral("toon-country-search"));
  _field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  _field->addAction(QIcon(iconPixmap(Icon::search, 20, palette.muted(), 2.0)), QLineEdit::LeadingPosition);
  const QColor fill = badgeFill(palette);
  _field->setFont(toonFont(16, QFont::DemiBold));
  _field->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:none;border-radius:16px;"
                                       "padding:12px 10px;selection-background-color:%3;}")
                            .arg(cssColor(fill), cssColor(palette.strong()), cssColor(palette.accent())));
  QPalette caret = _field->palette();
  caret.setColor(QPalette::PlaceholderText, palette.muted());
  caret.setColor(QPalette::Text, palette.strong());
  _field->setPalette(caret);
  // Every edit rebuilds the list from scratch; until a scope is reachable, rebuild() returns
  // without doing anything.
  connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
    _search = text;
    rebuild();
  });
  _scroll = plainScrollArea(this);
  _scroll->setObjectName(QStringLiteral("toon-country-list"));
  auto* fieldBox = new QHBoxLayout;
  fieldBox->setContentsMargins(16, 0, 16, 0);
  fieldBox->addWidget(_field);
  column->addLayout(fieldBox);
  column->addWidget(_scroll, 1);
  // Without an input method there is no keyboard to follow, and the bottom margin stays at zero.
  if (auto* keyboard = QGuiApplication::inputMethod()) {
    connect(keyboard, &QInputMethod::keyboardRectangleChanged, this, [this] { followKeyboard(); });
  }
}

bool ToonCountryPicker::event(QEvent* event) {
  // Built once it lies under the texts: when placed, or at the latest when shown.
  const bool placed = event->type() == QEvent::ParentChange || event->type() == QEvent::Polish ||
                      event->type() == QEvent::Show;
  // _built keeps later placement events from rebuilding; rebuild() sets it once it has found a
  // scope.
  if (placed && !_built && LocalizationScope::nearest(this) != nullptr) rebuild();
  return QWidget::event(event);
}

void ToonCountryPicker::followKeyboard() {
  // The sheet rises by the keyboard's height (none on a desktop).
  const int keyboard = QGuiApplication::inputMethod() ? static_cast<int>(QGuiApplication::inputMethod()->keyboardRectangle().height()) : 0;
  // layout() is the column set in the constructor; its only non-zero margin is the bottom one.
  layout()->setContentsMargins(0, 0, 0, keyboard);
}

void ToonCountryPicker::addHeader(QVBoxLayout* rows, const QString& text) {
  auto* header = plainLabel(nullptr, "toon-country-header",
                            QStringLiteral("color:%1;letter-spacing:0.3px;").arg(cssColor(_palette.muted())));
  header->setFont(toonFont(13, QFont::ExtraBold));
  // Headers are shown upper-cased, for example "ALL COUNTRIES".
  header->setText(text.toUpper());
  header->setContentsMargins(6, 4, 6, 6);
  rows->addWidget(header);
}

void ToonCountryPicker::rebuild() {
  LocalizationScope* scope = LocalizationScope::nearest(this);
  if (scope == nullptr) return;
  const AppLocalizations& t = scope->catalogue();
  // The first rebuild that finds a scope inserts the cancel-and-title row above the search field
  // and sets the placeholder; later calls skip this.
  if (!_built) {
    _built = true;
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(0, toonSheetTopRow(this, _palette, t.cancel(), t.v3OnbFromTitle(), "toon-country-cancel",
                                            [this] { completeOwnRoute(this); }));
    // Also clears any keyboard margin set before the build.
    column->setContentsMargins(0, 0, 0, 0);
    _field->setPlaceholderText(t.v3OnbCountrySearch());
  }

  // The old list goes later: the rebuild may come from inside it.
  if (QWidget* old = _scroll->takeWidget()) {
    // Hidden at once, so it leaves the visible widgets before its deletion runs.
    old->hide();
    old->deleteLater();
  }
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(16, 6, 16, 20);
  rows->setSpacing(0);

  const QList<ToonCountry> countries = ToonCountry::all(t);
  // A query of only spaces counts as no search, matching filter(), which returns the whole list
  // for it.
  const bool searching = !_search.trimmed().isEmpty();
  auto addRows = [&](const QList<ToonCountry>& shown) {
    for (int i = 0; i < shown.size(); ++i) {
      // first and last are counted within each group, so the selected block and the full list each
      // round their own ends.
      auto* row = new Row(shown[i], shown[i].code == _current, i == 0, i == shown.size() - 1, _palette, list);
      // The code is captured by value, so the handler does not depend on shown after this loop.
      connect(row, &QAbstractButton::clicked, this, [this, code = shown[i].code] { completeOwnRoute(this, code); });
      rows->addWidget(row);
    }
  };
  // The selected block appears only when not searching and when _current matches a code in the
  // list; for an unknown code such as "XX" there is no block, and no row is checked.
  if (!searching && !_current.isEmpty()) {
    for (const ToonCountry& country : countries) {
      if (country.code != _current) continue;
      addHeader(rows, t.v3OnbCountryCurrent());
      // The current country's row appears again in the full list below, and both are checked.
      addRows({country});
      rows->addSpacing(14);
      break;
    }
  }
  if (!searching) addHeader(rows, t.v3OnbCountryAll());
  // For an empty or blank query filter returns the whole list, so this line also fills the view
  // when not searching.
  const QList<ToonCountry> found = ToonCountry::filter(countries, _search);
  // No match shows only the search-off icon, and no header, because headers are skipped while
  // searching.
  if (found.isEmpty()) {
    auto* none = new QLabel(list);
    none->setObjectName(QStringLiteral("toon-country-none"));
    none->setPixmap(iconPixmap(Icon::searchOff, kNoneIcon, _palette.muted(), devicePixelRatioF()));
    none->setAlignment(Qt::AlignCenter);
    none->setMinimumHeight(160);
    rows->addWidget(none);
  } else {
    addRows(found);
  }
  rows->addStretch(1);
  _scroll->setWidget(list);
  // setWidget turns background filling on, so it is switched off afterwards; without this the list
  // paints its palette's background behind the rows.
  list->setAutoFillBackground(false);
}

QCoro::Task<std::optional<QString>> showToonCountryPicker(QWidget* context, ToonPalette palette, QString current) {
  Navigator* navigator = Navigator::of(context);
  // If no navigator is found for context, no sheet opens and the answer is none at once.
  if (navigator == nullptr) co_return std::nullopt;
  auto shown = navigator->showModalBottomSheet(new ToonCountryPicker(std::move(current), palette),
                                               toonSheetOptions(palette, ToonCountryPicker::kHeightFactor));
  auto closed = shown.result();
  const QVariant chosen = co_await closed;
  // Any result that is not a string becomes none, as the tests see for cancel, barrier and back.
  if (chosen.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return chosen.toString();
}

}  // namespace ostrel::ui
