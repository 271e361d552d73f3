#include "ui/onboarding_toon/toon_connect_panel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {

QString toonConnectFailureText(const AppLocalizations& t, std::optional<ToonConnectFailure> kind) {
  switch (kind.value_or(ToonConnectFailure::failed)) {
    case ToonConnectFailure::denied: return t.v3OnbDenied();
    case ToonConnectFailure::unavailable: return t.vpnConsentUnavailable();
    case ToonConnectFailure::failed: return t.v3OnbFailed();
  }
  return t.v3OnbFailed();
}

ToonConnectPanel::ToonConnectPanel(const AppLocalizations& t, Spec spec, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("toon-panel-connect"));
  const ToonMetrics& m = spec.metrics;
  const ToonPalette p = spec.palette;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(toonPanelTitle(this, m, p, t.v3OnbStart()));
  if (spec.failed) {
    auto* failure = plainLabel(this, "toon-failure", QStringLiteral("color:%1;").arg(cssColor(p.error())));
    failure->setFont(toonFont(m.panelBody() * 0.9, QFont::Bold));
    failure->setWordWrap(true);
    failure->setText(toonConnectFailureText(t, spec.failure));
    column->addWidget(failure);
  } else {
    column->addWidget(toonPanelBody(this, m, p, spec.prepared ? t.v3OnbConnectReadyBody() : t.v3OnbConnectBody()));
  }
  column->addSpacing(4);
  auto* connect = new ToonMintButton({.label = spec.busy ? t.v3OnbConnecting() : t.v3OnbStart(),
                                      .action = spec.busy ? std::function<void()>() : spec.onConnect,
                                      .fontSize = m.panelButton(), .minHeight = m.kk(1.1) * 64, .radius = 20,
                                      .busy = spec.busy},
                                     this);
  connect->setObjectName(QStringLiteral("toon-connect"));
  column->addWidget(connect);
  auto* later = new ToonGhostButton({.label = t.notNow(), .action = spec.onLater, .colour = p.body(),
                                     .fontSize = std::min(m.textScale() * 17, 26.0), .horizontalPadding = 12},
                                    this);
  later->setObjectName(QStringLiteral("toon-later"));
  column->addWidget(later, 0, Qt::AlignHCenter);
}

}  // namespace ostrel::ui
