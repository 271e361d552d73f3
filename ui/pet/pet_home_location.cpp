#include "ui/pet/pet_home_location.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/connection/exit_location_picker.h"
#include "ui/foundation/flag_font.h"
#include "ui/l10n/app_localizations.h"
#include "ui/settings/exit_country_names.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

const QString kAutoFlag = QStringLiteral("⚡");

QString joinDot(const QStringList& parts) {
  QStringList shown;
  for (const QString& part : parts) {
    if (!part.isEmpty()) shown << part;
  }
  return shown.join(QStringLiteral(" · "));
}

QLabel* styledLabel(QWidget* parent, const char* name) {
  auto* l = plainLabel(parent, name);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

}  // namespace

LocationRowKind locationRowKind(const LocationFacts& facts) {
  if (facts.phase == VudEdePhase::connected || facts.switching) return LocationRowKind::connected;
  return facts.pickerAvailable ? LocationRowKind::pick : LocationRowKind::none;
}

QString geoCountryName(const GeoLocation& geo, const QString& locale) {
  if (normalizeExitCountryCode(geo.countryCode).size() == 2) return exitCountryName(geo.countryCode, locale);
  if (!geo.country.isEmpty()) return geo.country;
  return geo.shortLabel();
}

QString fallbackVia(const LocationFacts& facts, const QString& locale) {
  QString code = facts.exit ? normalizeExitCountryCode(facts.exit->countryCode) : QString();
  if (code.isEmpty()) code = normalizeExitCountryCode(facts.fallbackServed);
  if (code.isEmpty()) return QStringLiteral("…");
  return exitCountryFlag(code) + ' ' + exitCountryNameVia(code, locale);
}

bool switchEnabled(const LocationFacts& facts) {
  return facts.phase == VudEdePhase::connected && !facts.inAir && !facts.coolingDown;
}

PetHomeLocation pickLocation(const LocationFacts& facts, const AppLocalizations& t, std::function<void()> open) {
  PetHomeLocation row;
  row.key = QStringLiteral("pet-location-pick-row");
  if (facts.code.isEmpty()) {
    row.flag = kAutoFlag;
    row.title = t.petLocationAuto();
    row.subtitle = t.petLocationAutoReliable();
  } else {
    row.flag = exitCountryFlag(facts.code);
    row.title = exitCountryName(facts.code, t.localeName());
    row.subtitle = t.petLocationPickCountry();
  }
  const bool busy = facts.phase == VudEdePhase::connecting || facts.phase == VudEdePhase::disconnecting;
  if (!busy && !facts.inAir) row.onTap = std::move(open);
  return row;
}

PetHomeLocation connectedLocation(const LocationFacts& facts, const AppLocalizations& t, std::function<void()> open) {
  PetHomeLocation row;
  row.key = QStringLiteral("pet-location-row");
  const QString city = facts.exit ? facts.exit->city : QString();
  const QString cityCountry = facts.exit ? facts.exit->countryCode : QString();
  QString detail;
  if (!facts.code.isEmpty()) {
    row.flag = exitCountryFlag(facts.code);
    row.title = exitCountryName(facts.code, t.localeName());
    detail = facts.fallbackActive && !facts.switching ? t.petLocationFallbackSub(fallbackVia(facts, t.localeName()))
                                                      : exitRowCity(facts.code, city, cityCountry, facts.switching);
  } else {
    if (facts.exit) {
      row.flag = facts.exit->flag();
      row.title = geoCountryName(*facts.exit, t.localeName());
    }
    detail = exitRowCity(QString(), city, cityCountry, facts.switching);
    if (detail == row.title) detail.clear();
  }
  row.subtitle = joinDot({detail, facts.pickerAvailable ? t.petLocationPickCountry() : QString()});
  row.autoBadge = facts.code.isEmpty();
  if (facts.pickerAvailable && !facts.switching) row.onTap = std::move(open);
  return row;
}

LocationCard::LocationCard(QWidget* parent) : QAbstractButton(parent) {
  // A button's fixed height would hold the card to one line of subtitle: a
  // wrapped subtitle ("temporarily via … · choose country") then overlaps the
  // title. The card takes the height its text needs at its width.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 12, 12);
  row->setSpacing(12);
  _flag = styledLabel(this, "flag");
  _flag->setStyleSheet(QStringLiteral("font-size:%1px;background:transparent;").arg(kFlagSize));
  row->addWidget(_flag, 0, Qt::AlignVCenter);

  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(8);
  // One line, cut with "…" where the row lacks room ("Detecting server
  // location…" in a long language, a long country name).
  _title = new ElidedLabel(this);
  _title->setObjectName(QStringLiteral("title"));
  _title->setTextFormat(Qt::PlainText);
  _title->setAttribute(Qt::WA_TransparentForMouseEvents);
  _badge = styledLabel(this, "badge");
  _badge->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:8px;padding:2px 7px;font-size:11px;"
                                       "font-weight:800;")
                            .arg(QColor::fromRgba(kBadgeInk).name(), QColor::fromRgba(kBadgeFill).name()));
  titleLine->addWidget(_title);
  titleLine->addWidget(_badge);
  titleLine->addStretch(1);
  text->addLayout(titleLine);
  _subtitle = styledLabel(this, "subtitle");
  _subtitle->setWordWrap(true);
  _subtitle->setTextFormat(Qt::PlainText);  // a city's name is never markup
  _subtitle->setStyleSheet(locationSubtitleStyle() + QStringLiteral("background:transparent;"));
  text->addWidget(_subtitle);
  row->addLayout(text, 1);

  _trailingBox = new QWidget(this);
  new QHBoxLayout(_trailingBox);
  _trailingBox->layout()->setContentsMargins(0, 0, 0, 0);
  row->addWidget(_trailingBox, 0, Qt::AlignVCenter);

  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onTap) _onTap();
  });
}

void LocationCard::setLocation(const PetHomeLocation& location, const AppLocalizations& t) {
  setObjectName(location.key);
  _flag->setText(location.flag.isEmpty() ? QStringLiteral("🌐") : location.flag);
  if (location.title.isEmpty()) {
    _title->setText(t.resolvingServer());
    _title->setStyleSheet(QStringLiteral("color:#7A8C99;font-size:15px;background:transparent;"));
  } else {
    _title->setText(location.title);
    _title->setStyleSheet(QStringLiteral("color:#22364A;font-size:15px;font-weight:800;background:transparent;"));
  }
  _badge->setText(QStringLiteral("⚡ ") + t.petLocationAuto());
  _badge->setVisible(location.autoBadge && !location.title.isEmpty());
  _subtitle->setVisible(!location.subtitle.isEmpty());
  // A label measures its lines in its own font, but a flag in the subtitle
  // ("temporarily via 🇳🇱 Netherlands") comes from the taller emoji font: the
  // lines are laid from the top and the difference is kept free below, so the
  // text neither rises over the title nor loses its last line.
  _subtitle->ensurePolished();
  QFont emoji = _subtitle->font();
  emoji.setFamilies({QString::fromLatin1(kFlagFontFamily)});
  const int taller = std::max(0, QFontMetrics(emoji).height() - QFontMetrics(_subtitle->font()).height());
  _subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  _subtitle->setContentsMargins(0, 0, 0, taller);
  // A subtitle mixes the language's words with Latin names ("…: Frankfurt"):
  // it reads in the row's direction, as the picker's rows do.
  setReadingText(_subtitle, location.subtitle);
  // The labels' changes reach the card's own layout, but the parent's layout
  // keeps the card's height for a width until the card itself says that it
  // changed (it kept one line of a wrapped subtitle); the layouts above follow.
  updateGeometry();
  _onTap = location.onTap;
  setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(location.title.isEmpty() ? t.resolvingServer() : location.title);
}

void LocationCard::setTrailing(QWidget* trailing) {
  for (QWidget* child : _trailingBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->setVisible(child == trailing);
  }
  if (trailing != nullptr && trailing->parentWidget() != _trailingBox) {
    trailing->setParent(_trailingBox);
    _trailingBox->layout()->addWidget(trailing);
    trailing->show();
  }
  _trailingBox->setVisible(trailing != nullptr);
}

void LocationCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(card, Qt::white);
  painter.setPen(QPen(QColor::fromRgba(0xFFE4EDF3), 1));
  painter.drawPath(card);
}

}  // namespace ostrel::ui
