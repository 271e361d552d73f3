/*
 * Builds the consent panel as one vertical column: a title, two wrapped body paragraphs, a
 * rich-text legal line with two links spliced in by legalMarkup, then an accept button above a
 * centred secondary button. The translated legal sentence gets two control characters as its link
 * arguments, so each language chooses where the links fall; legalMarkup turns the result into
 * escaped HTML, and the label's linkActivated signal maps the href back to a web page. Taps go
 * straight to the Spec callbacks, and when busy is set both buttons receive an empty action
 * instead.
 */
#include "ui/onboarding_toon/toon_consent_panel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/onboarding_toon/toon_sheet_parts.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// Passed into the translated sentence as its two link arguments; legalMarkup later scans for these
// code points to find where the translation put each link.
constexpr char32_t kTermsMarker = 0x0001;
constexpr char32_t kPrivacyMarker = 0x0002;

}  // namespace

QString ToonConsentPanel::legalMarkup(const QString& legal, const QString& terms, const QString& privacy,
                                      const QColor& link) {
  // One inline style shared by both anchors: the link colour as #rrggbb (HexRgb drops alpha) plus
  // an underline.
  const QString style = QStringLiteral("color:%1;text-decoration:underline;").arg(link.name(QColor::HexRgb));
  auto anchor = [&style](const char* href, const QString& text) {
    return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>").arg(QLatin1String(href), style, text.toHtmlEscaped());
  };
  // markup collects finished HTML, while run buffers the plain characters since the last marker so
  // that each stretch is escaped in one piece.
  QString markup;
  QString run;
  auto endRun = [&] {
    markup += run.toHtmlEscaped();
    run.clear();
  };
  // Walks by UCS-4 code point rather than UTF-16 unit, so a character outside the basic plane
  // stays whole in run; an emoji followed by U+0001 with terms "T" yields the emoji and then the
  // terms anchor.
  for (const char32_t c : legal.toUcs4()) {
    if (c == kTermsMarker) {
      endRun();
      markup += anchor("terms", terms);
    } else if (c == kPrivacyMarker) {
      endRun();
      markup += anchor("privacy", privacy);
    } else {
      run += QString::fromUcs4(&c, 1);
    }
  }
  // Flushes the text after the last marker; with no markers this is the whole input escaped, and
  // an empty input gives an empty result.
  endRun();
  return markup;
}

ToonConsentPanel::ToonConsentPanel(const AppLocalizations& t, Spec spec, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("toon-panel-consent"));
  const ToonMetrics& m = spec.metrics;
  const ToonPalette p = spec.palette;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(toonPanelTitle(this, m, p, t.v3OnbConsentTitle()));
  // Two paragraphs with one shared style, told apart only by their keys.
  for (const auto& [key, text] : {std::pair{"toon-consent-body", t.v3OnbConsentLead()},
                                  std::pair{"toon-consent-body-more", t.v3OnbConsentBody()}}) {
    auto* paragraph = plainLabel(this, key, QStringLiteral("color:%1;").arg(cssColor(p.body())));
    // Body text at 80% of the panel body size, so a size of 20 becomes 16.
    paragraph->setFont(toonFont(m.panelBody() * 0.8, QFont::DemiBold));
    paragraph->setWordWrap(true);
    setReadingText(paragraph, text);
    column->addWidget(paragraph);
  }

  // The privacy marker first, the terms marker second: each language places
  // the two links where its grammar wants them.
  const QString legal = t.v3OnbConsentLegal(QString(QChar(kPrivacyMarker)), QString(QChar(kTermsMarker)));
  auto* line = new QLabel(this);
  line->setObjectName(QStringLiteral("toon-legal"));
  line->setTextFormat(Qt::RichText);
  line->setWordWrap(true);
  // Follows the text scale at 13 per unit, capped at 21: a scale of 1.5 gives 19.5, and 2.0 would
  // give 26 but stays at 21.
  line->setFont(toonFont(std::min(m.textScale() * 13, 21.0), QFont::Medium));
  line->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(p.muted())));
  // The links take the same muted colour as the surrounding text, so they stand out only by their
  // underline.
  line->setText(legalMarkup(legal, t.v3OnbLegalTerms(), t.v3OnbLegalPrivacy(), p.muted()));
  line->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With external opening off, the hrefs "terms" and "privacy" reach the handler below instead of
  // being opened as URLs.
  line->setOpenExternalLinks(false);
  connect(line, &QLabel::linkActivated, this, [](const QString& href) {
    // Any href other than "terms" opens the privacy page.
    openToonWebPage(href == QLatin1String("terms") ? QStringLiteral("/terms/") : QStringLiteral("/privacy/"));
  });
  column->addWidget(line);

  column->addSpacing(4);
  // The height scales with the metrics as kk(1.1) times 64; busy is passed on so the button can
  // show it.
  auto* accept = new ToonMintButton({.label = t.v3OnbAccept(),
                                     .action = spec.busy ? std::function<void()>() : spec.onAccept,
                                     .fontSize = m.panelButton(), .minHeight = m.kk(1.1) * 64, .radius = 20,
                                     .busy = spec.busy},
                                    this);
  accept->setObjectName(QStringLiteral("toon-accept"));
  column->addWidget(accept);
  // Font follows the text scale at 17 per unit, capped at 26.
  auto* more = new ToonGhostButton({.label = t.v3OnbConsentMore(),
                                    .action = spec.busy ? std::function<void()>() : spec.onMore,
                                    .colour = p.body(), .fontSize = std::min(m.textScale() * 17, 26.0),
                                    .horizontalPadding = 12},
                                   this);
  more->setObjectName(QStringLiteral("toon-more"));
  column->addWidget(more, 0, Qt::AlignHCenter);
}

}  // namespace ostrel::ui
