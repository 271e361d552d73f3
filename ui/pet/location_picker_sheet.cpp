#include "ui/pet/location_picker_sheet.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/connection/exit_location_picker.h"
#include "ui/foundation/icons.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/server_switch_ring.h"
#include "ui/settings/exit_country_names.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

QString hex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

QLabel* plain(QWidget* parent, const char* name, const QString& style) {
  auto* l = plainLabel(parent, name, style);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

// "↻ — connect to another server…" under the selected row while connected.
QLabel* hintLabel(QWidget* parent, const AppLocalizations& t) {
  auto* hint = plain(parent, "location-switch-hint", QStringLiteral("color:#7B8FA3;font-size:12px;"));
  hint->setText(t.petLocationSwitchHint());
  hint->setWordWrap(true);
  hint->setContentsMargins(12, 2, 12, 6);
  return hint;
}

}  // namespace

// A small label: dark amber on light amber (warn) or green on light green.
class LocationPickerSheet::Pill final : public QLabel {
 public:
  Pill(const QString& text, bool warn, QWidget* parent) : QLabel(text, parent) {
    setObjectName(QStringLiteral("pill"));
    setProperty("warn", warn);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:6px;padding:1px 6px;font-size:11px;"
                                 "font-weight:700;")
                      .arg(hex(warn ? kWarnInk : kCalmInk), hex(warn ? kWarnFill : kCalmFill)));
  }
};

// An empty circle: the mark of a row that is not chosen.
class LocationPickerSheet::Radio final : public QWidget {
 public:
  explicit Radio(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("radio"));
    setFixedSize(kRadioSize, kRadioSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(0xFFC9D6E0), kRadioBorder));
    painter.setBrush(Qt::NoBrush);
    const qreal in = kRadioBorder / 2.0;
    painter.drawEllipse(QRectF(rect()).adjusted(in, in, -in, -in));
  }
};

// One row: a tile (light green when selected), the leading symbol in a column
// of 30, the title cut to one line with the pill after it, the subtitle below
// and the trailing mark; at 45 % opacity when disabled.
class LocationPickerSheet::Row final : public QAbstractButton {
 public:
  struct Spec {
    QString key;
    bool selected = false;
    bool disabled = false;
    QString leading, title;
    Pill* pill = nullptr;
    QString subtitle;
    QWidget* trailing = nullptr;
    std::function<void()> onTap;
  };

  Row(Spec spec, QWidget* parent) : QAbstractButton(parent), _onTap(std::move(spec.onTap)) {
    setObjectName(spec.key);
    setProperty("selected", spec.selected);
    setProperty("disabled", spec.disabled);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(spec.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* leading = plain(this, "leading", QStringLiteral("font-size:20px;"));
    leading->setText(spec.leading);
    leading->setFixedWidth(kLeadingWidth);
    leading->setAlignment(Qt::AlignCenter);
    row->addWidget(leading);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* title = new ElidedLabel(spec.title, this);
    title->setObjectName(QStringLiteral("title"));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setStyleSheet(QStringLiteral("color:#22364A;font-size:15px;font-weight:700;background:transparent;"));
    line->addWidget(title, 0);
    if (spec.pill) {
      spec.pill->setParent(this);
      line->addWidget(spec.pill, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    text->addLayout(line);
    if (!spec.subtitle.isEmpty()) {
      auto* subtitle = new ElidedLabel(spec.subtitle, this);
      subtitle->setObjectName(QStringLiteral("subtitle"));
      subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
      subtitle->setStyleSheet(locationSubtitleStyle() + QStringLiteral("background:transparent;"));
      text->addWidget(subtitle);
    }
    row->addLayout(text, 1);
    if (spec.trailing) {
      spec.trailing->setParent(this);
      row->addWidget(spec.trailing, 0, Qt::AlignVCenter);
    }
    if (spec.disabled) {
      auto* dim = new QGraphicsOpacityEffect(this);
      dim->setOpacity(kDisabledOpacity);
      setGraphicsEffect(dim);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (_onTap) _onTap();
    });
  }

  bool tappable() const { return static_cast<bool>(_onTap); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!property("selected").toBool()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal in = kRowBorder / 2.0;
    painter.setPen(QPen(QColor::fromRgba(kSelectedBorder), kRowBorder));
    painter.setBrush(QColor::fromRgba(kSelectedFill));
    painter.drawRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), kRowRadius, kRowRadius);
  }

 private:
  std::function<void()> _onTap;
};

LocationPickerSheet::LocationPickerSheet(QList<Observable*> changes, std::function<LocationPickerView()> view,
                                         std::function<void(const QString& code)> onSelect,
                                         std::function<void()> onSwitch, QWidget* parent)
    : QWidget(parent), _view(std::move(view)), _onSelect(std::move(onSelect)), _onSwitch(std::move(onSwitch)) {
  setObjectName(QStringLiteral("location-picker-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _title = plain(this, "location-sheet-title", QStringLiteral("color:#22364A;font-size:19px;font-weight:800;"));
  _title->setContentsMargins(20, 0, 20, 10);
  column->addWidget(_title);
  _scroll = plainScrollArea(this);
  column->addWidget(_scroll, 1);
  for (Observable* source : changes) {
    if (source) connect(source, &Observable::changed, this, [this] { rebuild(); });
  }
}

QSize LocationPickerSheet::sizeHint() const {
  const int list = _list ? _list->sizeHint().height() : 0;
  return {QWidget::sizeHint().width(), _title->sizeHint().height() + list};
}

QSize LocationPickerSheet::minimumSizeHint() const { return {0, _title->sizeHint().height()}; }

void LocationPickerSheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) rebuild(true);
  QWidget::changeEvent(event);
}

bool LocationPickerSheet::event(QEvent* event) {
  // Built once it lies under the texts: when placed, or at the latest when shown.
  const bool placed = event->type() == QEvent::ParentChange || event->type() == QEvent::Polish;
  if (placed || (event->type() == QEvent::Show && _rebuilds == 0)) rebuild();
  return QWidget::event(event);
}

void LocationPickerSheet::rebuild(bool force) {
  LocalizationScope* scope = LocalizationScope::nearest(this);
  if (!scope || !_view) return;  // built once it is placed under the texts
  const AppLocalizations& t = scope->catalogue();
  const LocationPickerView v = _view();
  if (!force && _shown == v) return;
  _shown = v;
  ++_rebuilds;
  _title->setText(t.petLocationSheetTitle());

  // The old list goes later: a rebuild may come from inside one of its rows.
  const int scrolled = _scroll->verticalScrollBar()->value();
  double ringLook = -1;
  if (QWidget* old = _scroll->takeWidget()) {
    if (auto* ring = old->findChild<ServerSwitchRing*>()) ringLook = ring->lookAmount();
    old->hide();
    old->deleteLater();
  }
  _list = new QWidget;
  _list->setAutoFillBackground(false);
  _rows = new QVBoxLayout(_list);
  _rows->setContentsMargins(12, 0, 12, 20);
  _rows->setSpacing(2);

  _rows->addWidget(autoRow(v, t));
  if (v.selected.isEmpty() && v.live) _rows->addWidget(hintLabel(_list, t));
  if (!v.selected.isEmpty() && !v.locations.byCode(v.selected)) {
    _rows->addWidget(countryBlock({v.selected, std::nullopt, ExitCountryStatus::ok, false}, false, v, t));
  }
  const QString locale = t.localeName();
  const ExitCountryGroups groups =
      groupExitCountries(v.locations, [&locale](const QString& code) { return exitCountryName(code, locale); }, v.recents);
  const std::tuple<QString, const QList<ExitCountry>*, bool> sections[] = {
      {t.petLocationRecent(), &groups.recent, false},
      {t.petLocationRecommendedNow(), &groups.recommended, true},
      {t.petLocationAll(), &groups.others, false},
  };
  for (const auto& [header, countries, freePill] : sections) {
    if (countries->isEmpty()) continue;
    addHeader(header);
    for (const ExitCountry& country : *countries) _rows->addWidget(countryBlock(country, freePill, v, t));
  }
  _rows->addStretch(1);
  _scroll->setWidget(_list);
  _list->setAutoFillBackground(false);
  if (auto* ring = _list->findChild<ServerSwitchRing*>(); ring && ringLook >= 0) ring->continueFrom(ringLook);
  _scroll->verticalScrollBar()->setValue(scrolled);
  updateGeometry();
}

void LocationPickerSheet::addHeader(const QString& text) {
  auto* header = plain(_list, "location-header",
                       QStringLiteral("color:#7B8FA3;font-size:%1;font-weight:800;letter-spacing:0.6px;").arg(cssFontSize(11.5)));
  header->setText(text.toUpper());
  header->setContentsMargins(8, 14, 8, 4);
  _rows->addWidget(header);
}

QWidget* LocationPickerSheet::selectedMark(const LocationPickerView& v, const AppLocalizations& t) {
  if (v.live) {
    auto* ring = new ServerSwitchRing;
    ring->setObjectName(QStringLiteral("location-sheet-switch"));
    ring->setState(v.switchEnabled, v.switching, t.petSwitchServer());
    ring->continueFrom(v.switchEnabled ? 1.0 : 0.0);
    connect(ring, &QAbstractButton::clicked, this, [this] {
      if (_onSwitch) _onSwitch();
    });
    return ring;
  }
  auto* check = new QLabel;
  check->setObjectName(QStringLiteral("location-sheet-selected"));
  check->setFixedSize(kRadioSize, kRadioSize);
  check->setPixmap(iconPixmap(Icon::check, kRadioSize, QColor::fromRgba(0xFF19B895), devicePixelRatioF()));
  check->setAttribute(Qt::WA_TransparentForMouseEvents);
  return check;
}

QWidget* LocationPickerSheet::autoRow(const LocationPickerView& v, const AppLocalizations& t) {
  const bool selected = v.selected.isEmpty();
  Row::Spec spec;
  spec.key = QStringLiteral("location-row-auto");
  spec.selected = selected;
  spec.leading = QStringLiteral("⚡");
  spec.title = t.petLocationAuto();
  spec.pill = new Pill(t.petLocationRecommended(), false, nullptr);
  spec.subtitle = selected && !v.currentLabel.isEmpty() ? t.petLocationNow(v.currentLabel) : t.petLocationAutoSub();
  spec.trailing = selected ? selectedMark(v, t) : new Radio(nullptr);
  if (!selected) spec.onTap = [this] { _onSelect(QString()); };
  return new Row(std::move(spec), _list);
}

QWidget* LocationPickerSheet::countryBlock(const ExitCountry& country, bool freePill, const LocationPickerView& v,
                                           const AppLocalizations& t) {
  Row::Spec spec;
  spec.key = QStringLiteral("location-row-") + country.code;
  spec.selected = country.code == v.selected;
  spec.disabled = country.status == ExitCountryStatus::unavailable || country.status == ExitCountryStatus::full;
  spec.leading = exitCountryFlag(country.code);
  spec.title = exitCountryName(country.code, t.localeName());
  if (country.status == ExitCountryStatus::unavailable) {
    spec.subtitle = t.petLocationSoon();
  } else if (country.status == ExitCountryStatus::full) {
    spec.subtitle = t.petLocationFull();
  } else if (spec.selected && !v.fallbackVia.isEmpty()) {
    spec.subtitle = t.petLocationFallbackSub(v.fallbackVia);
  } else if (spec.selected && !v.currentCity.isEmpty()) {
    spec.subtitle = t.petLocationNow(v.currentCity);
  } else {
    spec.subtitle = country.city.value_or(QString());
  }
  if (country.status == ExitCountryStatus::busy) {
    spec.pill = new Pill(t.petLocationBusy(), true, nullptr);
  } else if (country.status == ExitCountryStatus::ok && freePill) {
    spec.pill = new Pill(t.petLocationFree(), false, nullptr);
  }
  if (spec.selected && !spec.disabled) {
    spec.trailing = selectedMark(v, t);
  } else if (spec.disabled) {
    spec.trailing = new QWidget;
    spec.trailing->setObjectName(QStringLiteral("space"));
    spec.trailing->setFixedSize(kRadioSize, kRadioSize);
  } else {
    spec.trailing = new Radio(nullptr);
  }
  const bool hint = spec.selected && !spec.disabled && v.live;
  if (!spec.selected && !spec.disabled) spec.onTap = [this, code = country.code] { _onSelect(code); };
  auto* row = new Row(std::move(spec), _list);
  if (!hint) return row;
  // The hint follows the selected row.
  auto* block = new QWidget(_list);
  block->setObjectName(QStringLiteral("location-block-") + country.code);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  row->setParent(block);
  column->addWidget(row);
  column->addWidget(hintLabel(block, t));
  return block;
}

}  // namespace ostrel::ui
