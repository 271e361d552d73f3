/*
 * Draws a card that offers a desktop update, from the updater's two values: the current offer and
 * the install progress. Any change to either, and any reparenting, discards the card and builds a
 * new one from scratch, so the widget holds nothing but a pointer to the card. The phase decides
 * the status text, whether notes or a progress bar show, and which of Install/Retry, spinner or
 * Later appears. Install and Later call the updater's install() and dismiss(). These change the
 * updater's values, and that in turn rebuilds the banner. With no offer no card is built, and the
 * widget is left empty.
 */
#include "ui/shell/update_banner.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/language.h"
#include "ui/l10n/locale_code.h"
#include "ui/l10n/localization_scope.h"
#include "ui/shell/update_banner_parts.h"
#include "ui/shell/windows_updater.h"
#include "ui/theme/busy_spinner.h"

namespace ostrel::ui {

namespace {

// Colours and border width for one kind of offer. A required offer uses a heavier border and its
// own palette throughout.
struct Look {
  QColor accent, accentBackground, border;
  qreal borderWidth;
  QColor installButton;
};

const Look kOptional{QColor(0x0E8F73), QColor(0xE3F6F0), QColor(0xE4EDF3), 1.0, QColor(0x19B895)};
const Look kRequired{QColor(0x9A6500), QColor(0xFFF4DF), QColor(0xF5A623), 1.4, QColor(0xF5A623)};
const QColor kGrey(0x7B8FA3);
const QColor kRed(0xD95D43);

QString colorName(const QColor& color) { return color.name(QColor::HexRgb); }

// Builds a word-wrapping label with an object name, so tests can find it. Bold adds weight 600 to
// the colour rule.
QLabel* label(const QString& name, const QString& text, const QColor& color, QWidget* parent, bool bold = false) {
  auto* result = new QLabel(text, parent);
  result->setObjectName(name);
  result->setWordWrap(true);
  result->setStyleSheet(QStringLiteral("color: %1;%2").arg(colorName(color), bold ? QStringLiteral(" font-weight: 600;") : QString()));
  return result;
}

}  // namespace

// The outer layout has no margins, so with no card the banner's size hint is 0×0 and it takes no
// space.
UpdateBanner::UpdateBanner(WindowsUpdater& updater, QWidget* parent) : QWidget(parent), _updater(updater) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _updater.available.listen(this, [this](const auto&) { rebuild(); });
  _updater.progress.listen(this, [this](const auto&) { rebuild(); });
  rebuild();
}

bool UpdateBanner::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange) rebuild();  // a catalogue may be reachable now
  return handled;
}

// Uses the nearest LocalizationScope among the ancestors. A banner with no such scope yet, for
// example before it is parented, falls back to the English catalogue.
const AppLocalizations& UpdateBanner::texts() const {
  if (auto* scope = LocalizationScope::nearest(this)) return scope->catalogue();
  return lookupAppLocalizations(LocaleCode::fromName(u"en"));
}

void UpdateBanner::rebuild() {
  auto* outer = static_cast<QVBoxLayout*>(layout());
  if (_card) {
    // Later: the old card's button may be the one whose click got us here.
    _card->hide();
    // Unparenting at once takes the old card out of findChild results. The deleteLater then frees
    // it after the current event has finished.
    outer->removeWidget(_card);
    _card->setParent(nullptr);
    _card->deleteLater();
    _card = nullptr;
  }
  const std::optional<WindowsUpdate>& offer = _updater.available.value();
  if (!offer) {
    // Without an offer only the old card is removed. updateGeometry lets the parent layout shrink
    // the banner to nothing.
    updateGeometry();
    return;
  }
  const WindowsUpdateProgress& progress = _updater.progress.value();
  const WindowsUpdatePhase phase = progress.phase;
  const AppLocalizations& l10n = texts();
  const Look& look = offer->isRequired ? kRequired : kOptional;
  const QString& version = offer->manifest.version;

  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("card"));
  // The card's border width and colour come from the look. The child rule stops the frame's border
  // and background from cascading onto labels, buttons, notes and spinner.
  card->setStyleSheet(QStringLiteral("QFrame#card { background: white; border: %1px solid %2; border-radius: 14px; }"
                                         " QLabel, QToolButton, QWidget#notes, QWidget#spinner { background: transparent; border: none; }")
                          .arg(look.borderWidth)
                          .arg(colorName(look.border)));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 12, 12);
  row->setSpacing(12);
  row->addWidget(new UpdateBadge(look.accent, look.accentBackground, card), 0, Qt::AlignTop);

  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  column->addWidget(label(QStringLiteral("title"),
                          offer->isRequired ? l10n.windowsUpdateRequiredTitle() : l10n.windowsUpdateAvailableTitle(),
                          QColor(0x1D2B3A), card, true));
  QString status;
  QColor statusColor = kGrey;
  switch (phase) {
    case WindowsUpdatePhase::idle:
      status = offer->isRequired ? l10n.windowsUpdateRequiredBody(version) : l10n.windowsUpdateAvailableBody(version);
      break;
    case WindowsUpdatePhase::downloading:
      // The percentage is floored, so 0.4299 shows as 42%. A download of unknown size shows 0%.
      status = l10n.windowsUpdateDownloading(progress.fraction ? static_cast<int>(std::floor(*progress.fraction * 100)) : 0);
      break;
    case WindowsUpdatePhase::verifying:
    case WindowsUpdatePhase::installing:
      status = l10n.windowsUpdateInstalling();
      break;
    case WindowsUpdatePhase::failed:
      status = l10n.windowsUpdateFailed();
      statusColor = kRed;
      break;
    case WindowsUpdatePhase::rejected:
      status = l10n.windowsUpdateRejected();
      statusColor = kRed;
      break;
  }
  column->addWidget(label(QStringLiteral("status"), status, statusColor, card));
  if (phase == WindowsUpdatePhase::idle) {
    // Notes appear only while idle. They are picked by the catalogue's canonical language code and
    // clamped to three lines.
    if (const auto notes = offer->manifest.notesFor(canonicalLanguageCode(l10n.localeName()))) {
      auto* text = new ClampedText(*notes, 3, kGrey, card);
      text->setObjectName(QStringLiteral("notes"));
      column->addWidget(text);
    }
  }
  if (phase == WindowsUpdatePhase::downloading) {
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setFixedHeight(5);
    bar->setTextVisible(false);
    if (progress.fraction) {
      bar->setRange(0, 1000);
      // Thousandths give finer steps than the percentage text. 0.4299 truncates to 429.
      bar->setValue(static_cast<int>(*progress.fraction * 1000));
    } else {
      bar->setRange(0, 0);  // moves without a value
    }
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                           .arg(colorName(look.accentBackground), colorName(look.accent)));
    column->addWidget(bar);
  }
  row->addLayout(column, 1);

  // Rejected gets no action button, since the offer cannot be retried. The busy phases get a
  // spinner. Idle and failed get a button that calls install(), labelled Retry after a failure.
  switch (phase) {
    case WindowsUpdatePhase::rejected:
      break;
    case WindowsUpdatePhase::downloading:
    case WindowsUpdatePhase::verifying:
    case WindowsUpdatePhase::installing: {
      auto* spinner = new BusySpinner(look.accent, card);
      spinner->setObjectName(QStringLiteral("spinner"));
      row->addWidget(spinner, 0, Qt::AlignVCenter);
      break;
    }
    case WindowsUpdatePhase::idle:
    case WindowsUpdatePhase::failed: {
      auto* install = new QPushButton(
          phase == WindowsUpdatePhase::failed ? l10n.windowsUpdateRetry() : l10n.windowsUpdateInstall(), card);
      install->setObjectName(QStringLiteral("installButton"));
      install->setCursor(Qt::PointingHandCursor);
      install->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                            " padding: 7px 14px; font-weight: 600; }")
                                 .arg(colorName(look.installButton)));
      connect(install, &QPushButton::clicked, this, [this] { _updater.install(); });
      row->addWidget(install, 0, Qt::AlignVCenter);
      break;
    }
  }
  // Later appears on every rejection, whether or not the offer is required. Otherwise it appears
  // only for an optional offer in the idle or failed phase, so a required offer while idle has no
  // way to put it off.
  const bool later = phase == WindowsUpdatePhase::rejected ||
                     (!offer->isRequired && (phase == WindowsUpdatePhase::idle || phase == WindowsUpdatePhase::failed));
  if (later) {
    auto* close = new QToolButton(card);
    close->setObjectName(QStringLiteral("laterButton"));
    close->setToolTip(l10n.windowsUpdateLater());
    close->setText(QString(QChar(0x2715)));  // the close symbol
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(colorName(kGrey)));
    connect(close, &QToolButton::clicked, this, [this] { _updater.dismiss(); });
    row->addWidget(close, 0, Qt::AlignTop);
  }
  outer->addWidget(card);
  // Remembered so the next rebuild can remove this card.
  _card = card;
  updateGeometry();
}

}  // namespace ostrel::ui
