/*
 * Builds the country step as one vertical column: the optional network line on top, a title, then
 * the country field and its caption only when the country is asked, then the continue button.
 * Every child is made once in the constructor. The panel keeps no state of its own and only hands
 * taps on to the Spec's onPick and onContinue callbacks.
 */
#include "ui/onboarding_toon/toon_from_panel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_country_field.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {

ToonFromPanel::ToonFromPanel(const AppLocalizations& t, Spec spec, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("toon-panel-from"));
  const ToonMetrics& m = spec.metrics;
  const ToonPalette p = spec.palette;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  if (spec.networkLine != nullptr) {
    // Reparenting gives the panel ownership of the line, so the line is destroyed with the panel.
    spec.networkLine->setParent(this);
    column->addWidget(spec.networkLine, 0, Qt::AlignLeft);
  }
  column->addWidget(toonPanelTitle(this, m, p, spec.askCountry ? t.v3OnbFromTitle() : t.v3OnbReadyTitle(), 30));
  if (spec.askCountry) {
    column->addWidget(new ToonCountryField(t, spec.country, p, m.textScale(), spec.onPick, this));
    auto* caption = plainLabel(this, "toon-from-caption", QStringLiteral("color:%1;").arg(cssColor(p.body())));
    // The caption grows with the metrics' text scale but is capped at 22; e.g. a scale of 2 gives
    // 28, which is cut to 22.
    caption->setFont(toonFont(std::min(m.textScale() * 14, 22.0), QFont::DemiBold));
    caption->setWordWrap(true);
    setReadingText(caption, t.v3OnbFromCaption());
    column->addWidget(caption);
  }
  column->addSpacing(4);
  // Signed in shows the start label, otherwise the sign-in prompt. While busy the action is an
  // empty function, and the panel test expects the button to be disabled then.
  auto* next = new ToonMintButton({.label = spec.signedIn ? t.v3OnbStart() : t.v3OnbFromSignIn(),
                                   .action = spec.busy ? std::function<void()>() : spec.onContinue,
                                   .fontSize = m.panelButton(), .minHeight = m.kk(1.1) * 64, .radius = 20},
                                  this);
  next->setObjectName(QStringLiteral("toon-continue"));
  column->addWidget(next);
}

}  // namespace ostrel::ui
