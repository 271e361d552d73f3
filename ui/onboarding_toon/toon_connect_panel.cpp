/*
 * Builds the connect step's panel: a title, one cell where a new message cross-fades over the old,
 * the connect button and "Not now". setSpec takes the screen's new Spec and uses kindOf to tell
 * whether the message's kind changed. Only then is the old text copied to _oldMessage and the 0→1
 * _fade run, and its ticks recolour both labels by alpha. The connect button is rebuilt from each
 * Spec.
 */
#include "ui/onboarding_toon/toon_connect_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// Fades by the text colour's alpha: an opacity effect would nest inside the
// panel layer's own, which Qt does not draw.
void paint(QLabel* label, QColor colour, double opacity) {
  // The colour's own alpha is scaled, not replaced. For example, an opaque colour at opacity 0.5
  // gets alpha 0.5, about 128 of 255.
  colour.setAlphaF(colour.alphaF() * std::clamp(opacity, 0.0, 1.0));
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(colour)));
}

}  // namespace

QString toonConnectFailureText(const AppLocalizations& t, std::optional<ToonConnectFailure> kind) {
  // A failure with no recorded kind reads as failed.
  switch (kind.value_or(ToonConnectFailure::failed)) {
    case ToonConnectFailure::denied: return t.v3OnbDenied();
    case ToonConnectFailure::unavailable: return t.vpnConsentUnavailable();
    case ToonConnectFailure::failed: return t.v3OnbFailed();
  }
  // Reached only for a value outside the three enumerators.
  return t.v3OnbFailed();
}

ToonConnectPanel::MessageKind ToonConnectPanel::kindOf(const Spec& spec) {
  // Without the failure mark, the body shows even if a kind is recorded.
  if (!spec.failed) return std::nullopt;
  // A missing kind counts as failed, so a switch between the two does not fade.
  return spec.failure.value_or(ToonConnectFailure::failed);
}

ToonConnectPanel::ToonConnectPanel(const AppLocalizations& t, Spec spec, QWidget* parent)
    : QWidget(parent), _texts(t), _spec(std::move(spec)), _fade(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("toon-panel-connect"));
  const ToonMetrics& m = _spec.metrics;
  const ToonPalette p = _spec.palette;
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(10);
  _column->addWidget(toonPanelTitle(this, m, p, t.v3OnbStart()));
  // The new message over the old one in one cell, so that they cross-fade.
  auto* cell = new QGridLayout;
  cell->setContentsMargins(0, 0, 0, 0);
  // _message is made second, so as the later sibling it paints above _oldMessage in the shared
  // cell.
  for (QLabel** label : {&_oldMessage, &_message}) {
    *label = plainLabel(this, "");
    (*label)->setWordWrap(true);
    cell->addWidget(*label, 0, 0, Qt::AlignTop);
  }
  // The old label stays hidden until a change of kind.
  _oldMessage->hide();
  showMessage(_message, _spec, 1.0);
  _column->addLayout(cell);
  _column->addSpacing(4);
  placeButton();
  // The font follows the text scale but is capped at 26.
  auto* later = new ToonGhostButton({.label = t.notNow(), .action = _spec.onLater, .colour = p.body(),
                                     .fontSize = std::min(m.textScale() * 17, 26.0), .horizontalPadding = 12},
                                    this);
  later->setObjectName(QStringLiteral("toon-later"));
  _column->addWidget(later, 0, Qt::AlignHCenter);

  _fade->setDuration(kFadeMs);
  _fade->setStartValue(0.0);
  _fade->setEndValue(1.0);
  // At value 1 the old label is hidden and its key cleared, so "-old" lookups find nothing once
  // the fade is over.
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _fadeValue = value.toDouble();
    const ToonPalette palette = _spec.palette;
    paint(_message, _spec.failed ? palette.error() : palette.body(), _fadeValue);
    paint(_oldMessage, _oldFailed ? palette.error() : palette.body(), 1.0 - _fadeValue);
    if (_fadeValue >= 1.0) {
      _oldMessage->hide();
      _oldMessage->setObjectName(QString());
    }
  });
}

// Failure texts in the error colour, slightly smaller than the body.
void ToonConnectPanel::showMessage(QLabel* label, const Spec& spec, double opacity) {
  const ToonMetrics& m = spec.metrics;
  if (spec.failed) {
    label->setObjectName(QStringLiteral("toon-failure"));
    label->setFont(toonFont(m.panelBody() * 0.9, QFont::Bold));
    setReadingText(label, toonConnectFailureText(_texts, spec.failure));
  } else {
    label->setObjectName(QStringLiteral("toon-body"));
    label->setFont(toonFont(m.panelBody(), QFont::DemiBold));
    // The body text depends on whether the permission is already granted.
    setReadingText(label, spec.prepared ? _texts.v3OnbConnectReadyBody() : _texts.v3OnbConnectBody());
  }
  paint(label, spec.failed ? spec.palette.error() : spec.palette.body(), opacity);
}

void ToonConnectPanel::placeButton() {
  const ToonMetrics& m = _spec.metrics;
  // While busy the button gets an empty action, so a tap does nothing.
  auto* connect = new ToonMintButton({.label = _spec.busy ? _texts.v3OnbConnecting() : _texts.v3OnbStart(),
                                      .action = _spec.busy ? std::function<void()>() : _spec.onConnect,
                                      .fontSize = m.panelButton(), .minHeight = m.kk(1.1) * 64, .radius = 20,
                                      .busy = _spec.busy},
                                     this);
  connect->setObjectName(QStringLiteral("toon-connect"));
  // The first call appends the button. Later calls swap it in at the same place in the column.
  if (_connect == nullptr) {
    _column->addWidget(connect);
  } else {
    _column->replaceWidget(_connect, connect);
    // The old button may be in the middle of its own click.
    _connect->setParent(nullptr);
    // Deletion waits for the event loop, while setParent(nullptr) takes the button out of the
    // panel at once.
    _connect->deleteLater();
  }
  _connect = connect;
}

void ToonConnectPanel::setSpec(Spec spec) {
  // Kinds are compared before the swap, old against new.
  const bool kindChanged = kindOf(spec) != kindOf(_spec);
  const Spec old = std::exchange(_spec, std::move(spec));
  if (kindChanged) {
    _oldFailed = old.failed;
    // The old label shows the outgoing spec's text at full opacity.
    showMessage(_oldMessage, old, 1.0);
    // The outgoing text keeps its kind in its key, marked as the old one.
    _oldMessage->setObjectName(_oldMessage->objectName() + QStringLiteral("-old"));
    _oldMessage->show();
    // A fade already running restarts from 0.
    _fade->stop();
    _fadeValue = 0;
    showMessage(_message, _spec, 0.0);
    _fade->start();
  } else {
    // Same kind: the text is replaced at the current fade share, so a running fade keeps its
    // level.
    showMessage(_message, _spec, _fadeValue);
  }
  // Busy or not, and the action: the button is made anew.
  placeButton();
}

}  // namespace ostrel::ui
