/*
 * Builds the connecting step's panel: a title, a row with the stage badge and the stacked stage
 * texts, a progress bar and "Not now". setStage moves the current text to _oldText and runs a 250
 * ms 0→1 fade. Its ticks tint both texts and repaint the Badge, which reads the panel's _stage,
 * _previous and _fadeValue to cross-fade the icons. ToonProgressBar paints a clamped pill from the
 * start edge and reports its per-cent text to screen readers.
 */
#include "ui/onboarding_toon/toon_connecting_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/toon_curves.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// The bar's reading for screen readers: its name is the stage text the panel
// sets, its value the progress in per cent.
class ProgressAccessible final : public QAccessibleWidget {
 public:
  explicit ProgressAccessible(ToonProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
  QString text(QAccessible::Text kind) const override {
    // Only the value is overridden. The name comes from the accessible name the panel sets on the
    // bar.
    if (kind == QAccessible::Value) return static_cast<ToonProgressBar*>(widget())->valueText();
    return QAccessibleWidget::text(kind);
  }
};

// A text fading in or out: its colour at `opacity` (an opacity effect here
// would sit inside the panel layer's own while panels cross-fade, and Qt
// does not draw nested effects).
void tint(QLabel* label, QColor colour, double opacity) {
  // The colour's alpha is scaled by the clamped opacity, as in the connect panel.
  colour.setAlphaF(colour.alphaF() * std::clamp(opacity, 0.0, 1.0));
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(colour)));
}

// It matches the meta-object class name and returns nullptr for any other object, so other widgets
// keep their default reading.
QAccessibleInterface* progressFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("ostrel::ui::ToonProgressBar") && object != nullptr && object->isWidgetType()) {
    return new ProgressAccessible(static_cast<ToonProgressBar*>(object));
  }
  return nullptr;
}

}  // namespace

Icon toonStageIcon(int stage) {
  // Any stage other than 0 or 1, negatives included, gets the done icon.
  switch (stage) {
    case 0: return Icon::lock;
    case 1: return Icon::server;
    default: return Icon::checkCircle;
  }
}

QString toonStageText(const AppLocalizations& t, int stage) {
  // Any stage other than 0 or 1 reads as done.
  switch (stage) {
    case 0: return t.v3OnbStageEncrypt();
    case 1: return t.v3OnbStageServer();
    default: return t.v3OnbStageDone();
  }
}

ToonProgressBar::ToonProgressBar(QColor track, QColor fill, QWidget* parent)
    : QWidget(parent), _track(track), _fill(fill) {
  // The static local runs the install once per process, when the first bar is made.
  static const bool installed = [] {
    QAccessible::installFactory(progressFactory);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("toon-progress"));
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ToonProgressBar::setProgress(double progress) {
  // An unchanged value skips both the repaint and the accessibility event.
  if (progress == _progress) return;
  _progress = progress;
  update();
  // Screen readers are told of the new "N %" value.
  QAccessibleValueChangeEvent event(this, valueText());
  QAccessible::updateAccessibility(&event);
}

// Only painting is clamped. For example, 0 fills 0.04 and 1.2 fills 1.0.
double ToonProgressBar::fill() const { return std::clamp(_progress, kLeast, 1.0); }

QString ToonProgressBar::valueText() const {
  // _progress is not clamped here, so 1.2 reads "120 %", and 0.904 rounds to "90 %".
  return QStringLiteral("%1 %").arg(static_cast<int>(std::lround(_progress * 100)));
}

void ToonProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF whole(0, 0, width(), height());
  // A radius of half the height gives round ends.
  const double radius = height() / 2.0;
  painter.setBrush(_track);
  painter.drawRoundedRect(whole, radius, radius);
  QRectF filled = whole;
  // The fill is never narrower than it is tall. For example, a 100-wide bar at 0.04 would be 4
  // wide but is drawn 8 wide, as a circle.
  filled.setWidth(std::max(whole.height(), whole.width() * fill()));
  // Filled from the start edge, which is the right one in right-to-left languages.
  if (layoutDirection() == Qt::RightToLeft) filled.moveRight(whole.right());
  painter.setBrush(_fill);
  painter.drawRoundedRect(filled, radius, radius);
}

// The accent circle with the stage icon; the old icon fades out under the
// new one. Not read by screen readers.
class ToonConnectingPanel::Badge final : public QWidget {
 public:
  explicit Badge(ToonConnectingPanel* panel) : QWidget(panel), _panel(panel) {
    setObjectName(QStringLiteral("toon-stage-badge"));
    // The badge is a fixed 36 × 36.
    setFixedSize(kBadge, kBadge);
    // An empty name keeps screen readers from reading the badge.
    setAccessibleName({});
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_panel->_palette.accent());
    painter.drawEllipse(rect());
    // The icon takes 56% of the badge, 36 × 0.56 = 20.16, inset 7.92 on each side.
    const double icon = kBadge * 0.56;
    const QRectF box((kBadge - icon) / 2, (kBadge - icon) / 2, icon, icon);
    const double shown = _panel->_fadeValue;
    // The old icon is drawn only during a fade, and only when the stages differ.
    if (shown < 1.0 && _panel->_previous != _panel->_stage) {
      painter.setOpacity(1.0 - shown);
      paintIcon(painter, box, toonStageIcon(_panel->_previous), _panel->_palette.ink());
    }
    painter.setOpacity(shown);
    paintIcon(painter, box, toonStageIcon(_panel->_stage), _panel->_palette.ink());
  }

 private:
  ToonConnectingPanel* _panel;
};

// _previous starts equal to the clamped stage, so the first paint shows no old icon.
ToonConnectingPanel::ToonConnectingPanel(const AppLocalizations& t, Spec spec, QWidget* parent)
    : QWidget(parent),
      _texts(t),
      _palette(spec.palette),
      _stage(std::clamp(spec.stage, 0, 2)),
      _previous(_stage),
      _fade(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("toon-panel-connecting"));
  const ToonMetrics& m = spec.metrics;
  const ToonPalette p = spec.palette;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(toonPanelTitle(this, m, p, t.v3OnbConnectingTitle()));

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  _badge = new Badge(this);
  row->addWidget(_badge, 0, Qt::AlignVCenter);
  // The new stage text over the old one in one cell, so that they cross-fade.
  auto* texts = new QGridLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  // _text is made second, so as the later sibling it paints above _oldText in the shared cell.
  for (QLabel** label : {&_oldText, &_text}) {
    *label = plainLabel(this, "toon-stage");
    tint(*label, p.body(), 1.0);
    (*label)->setFont(toonFont(m.panelBody(), QFont::DemiBold));
    (*label)->setWordWrap(true);
    texts->addWidget(*label, 0, 0, Qt::AlignVCenter);
  }
  _oldText->hide();
  // The key carries the stage number, for example "toon-stage-1".
  _text->setObjectName(QStringLiteral("toon-stage-%1").arg(_stage));
  _text->setText(toonStageText(t, _stage));
  row->addLayout(texts, 1);
  column->addLayout(row);

  // The track colour depends on the palette's dark flag, and the fill is the accent.
  _bar = new ToonProgressBar(p.dark() ? QColor::fromRgba(0x33FFFFFF) : QColor::fromRgba(0x1F14181F), p.accent(),
                             this);
  _bar->setProgress(spec.progress);
  // The bar's screen-reader name is the current stage text.
  _bar->setAccessibleName(_text->text());
  column->addWidget(_bar);
  column->addSpacing(4);

  auto* later = new ToonGhostButton({.label = t.notNow(), .action = spec.onLater, .colour = p.body(),
                                     .fontSize = std::min(m.textScale() * 17, 26.0), .horizontalPadding = 12},
                                    this);
  later->setObjectName(QStringLiteral("toon-later"));
  column->addWidget(later, 0, Qt::AlignHCenter);

  _fade->setDuration(kFadeMs);
  _fade->setStartValue(0.0);
  _fade->setEndValue(1.0);
  // Each tick retints both texts and repaints the badge. The old text hides once the value reaches
  // 1.
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _fadeValue = value.toDouble();
    tint(_text, _palette.body(), _fadeValue);
    tint(_oldText, _palette.body(), 1.0 - _fadeValue);
    _oldText->setVisible(_fadeValue < 1.0);
    _badge->update();
  });
}

// Out-of-range stages clamp to 0…2. A stage equal to the current one does nothing.
void ToonConnectingPanel::setStage(int stage) {
  stage = std::clamp(stage, 0, 2);
  if (stage == _stage) return;
  _previous = _stage;
  _stage = stage;
  // The outgoing text keeps its own stage's key while it fades.
  _oldText->setObjectName(QStringLiteral("toon-stage-%1").arg(_previous));
  _oldText->setText(_text->text());
  _text->setObjectName(QStringLiteral("toon-stage-%1").arg(_stage));
  _text->setText(toonStageText(_texts, _stage));
  _bar->setAccessibleName(_text->text());
  // The fade restarts from 0 even in mid-run. The colours are set at once, so the first frame
  // shows only the old text.
  _fade->stop();
  _fade->setCurrentTime(0);
  _fadeValue = 0;
  tint(_text, _palette.body(), 0);
  tint(_oldText, _palette.body(), 1);
  _oldText->show();
  _fade->start();
}

// The progress goes straight to the bar, which ignores repeats.
void ToonConnectingPanel::setProgress(double progress) { _bar->setProgress(progress); }

}  // namespace ostrel::ui
