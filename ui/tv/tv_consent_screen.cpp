/*
 * Builds the TV consent page once, under its localization scope, and handles the accept press. The
 * constructor hands layout to build, which reads every text from the scope's catalogue. It lays
 * out a row split 3:2: on the left the picture, title, trust line, scrolling paragraphs and
 * Accept; on the right two QR codes for the catalogue's language. The row sits in an untitled
 * TvScaffold. Accept calls acceptConsent, which uses _busy as a guard, awaits the shared
 * acceptance sequence, and calls _onAccepted only if the screen is still there.
 */
#include "ui/tv/tv_consent_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/first_run/privacy_consent_screen.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/app_config.h"
#include "ui/theme/asset_picture.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_fit.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_scaffold.h"
#include "ui/tv/tv_text.h"

namespace ostrel::ui {

TvConsentScreen::TvConsentScreen(std::function<void()> onAccepted, QWidget* parent)
    : QWidget(parent), _onAccepted(std::move(onAccepted)) {
  setObjectName(QStringLiteral("tv-consent"));
  // build runs through buildOnceUnderScope, so the texts come from the catalogue of the scope this
  // widget sits under.
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void TvConsentScreen::build(LocalizationScope& scope) {
  const AppLocalizations& t = scope.catalogue();

  auto* body = new QWidget;
  auto* columns = new QHBoxLayout(body);
  columns->setContentsMargins(0, 0, 0, 0);
  // The stretch factors 3 and 2 given below split the width left after the 56 px gap. With 1000 px
  // to share, 944 remain after the gap, giving about 566 to the left column and 378 to the right.
  columns->setSpacing(56);

  // Left: the shield and title, the trust line, the paragraphs, "Accept".
  auto* left = new QVBoxLayout;
  left->setSpacing(14);
  auto* head = new QHBoxLayout;
  head->setSpacing(20);
  // An empty space of the same height when the picture is missing.
  auto* picture = new AssetPicture(QString::fromLatin1(kPicture), kPictureHeight, Icon::shieldCheck, kPictureHeight,
                                   Qt::transparent, body);
  picture->setObjectName(QStringLiteral("tv-consent-picture"));
  head->addWidget(picture);
  head->addWidget(tvText(body, QStringLiteral("tv-consent-title"), t.privacyTitle(), 34, QFont::ExtraBold, 0xFFFFFFFF), 1);
  left->addLayout(head);
  left->addWidget(tvText(body, QStringLiteral("tv-consent-trust"), t.privacyTrust(), 18, QFont::Bold, tvColors::accent));
  auto* texts = new QWidget;
  auto* paragraphs = new QVBoxLayout(texts);
  paragraphs->setContentsMargins(0, 0, 0, 0);
  paragraphs->setSpacing(12);
  paragraphs->addWidget(tvText(texts, QStringLiteral("tv-consent-lead"), t.privacyLead(), 20, QFont::Normal, tvColors::secondaryText));
  paragraphs->addWidget(tvText(texts, QStringLiteral("tv-consent-body2"), t.privacyBody2(), 20, QFont::Normal, tvColors::secondaryText));
  paragraphs->addStretch(1);
  // The paragraphs get stretch 1, so they take the column's spare height between the trust line
  // and the button.
  left->addWidget(tvScrollArea(texts, body), 1);
  // The action holds a QPointer instead of this, so a press handled after the screen is deleted
  // does nothing.
  QPointer<TvConsentScreen> self(this);
  _accept = new TvButton(t.privacyAccept(), [self] {
    if (self) self->acceptConsent();
  }, {.autofocus = true, .style = TvButtonStyle::primary, .height = 60, .key = QStringLiteral("tv-consent-accept")});
  left->addWidget(_accept, 0, Qt::AlignLeading);
  columns->addLayout(left, 3);

  // Right: the two pages to read on a phone, and the hint.
  auto* right = new QVBoxLayout;
  right->setSpacing(18);
  right->addStretch(1);
  auto* codes = new QHBoxLayout;
  codes->setSpacing(24);
  // localeName picks the pages' language, so a Russian catalogue gives the /ru/ paths the tests
  // expect.
  const QString language = t.localeName();
  codes->addWidget(new TvQr(AppConfig::termsUrlFor(language), kQrSize, t.termsOfService(), body));
  codes->addWidget(new TvQr(AppConfig::privacyUrlFor(language), kQrSize, t.privacyPolicy(), body));
  right->addLayout(codes);
  auto* hint = tvText(body, QStringLiteral("tv-consent-scan-hint"), t.tvLegalScanHint(), 16, QFont::Normal, tvColors::secondaryText);
  hint->setAlignment(Qt::AlignHCenter);
  right->addWidget(hint);
  right->addStretch(1);
  columns->addLayout(right, 2);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  // The scaffold gets an empty title, and the tests show an empty title gives no title label, so
  // the picture row serves as the heading.
  root->addWidget(new TvScaffold(QString(), body));
}

QCoro::Task<void> TvConsentScreen::acceptConsent() {
  if (_busy) co_return;  // the button acts once
  _busy = true;
  // A busy TvButton ignores presses but keeps its focus ring, so a second press during the write
  // is dropped twice over.
  if (_accept) _accept->setBusy(true);
  QPointer<TvConsentScreen> self(this);
  try {
    // applyAccept runs PrivacyConsentScreen::acceptSteps, which the tests replace to count and
    // fail writes.
    auto accept = PrivacyConsentScreen::applyAccept();
    co_await accept;
  } catch (...) {
    // Not stored: the button works again, so the user is not stuck.
    debugLog("tv consent", "accepting failed: " + errorText(std::current_exception()));
    // The await may outlive the screen, so fields are touched only through self once it is
    // checked.
    if (self) {
      self->_busy = false;
      if (self->_accept) self->_accept->setBusy(false);
    }
    co_return;
  }
  // The screen must still exist and be mounted before the gate is handed control.
  if (!isMounted(self)) co_return;
  // Busy stays: the gate replaces the screen.
  if (self->_onAccepted) self->_onAccepted();
}

}  // namespace ostrel::ui
