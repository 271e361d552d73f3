/*
 * Builds the TV application's root. It applies the TV theme and sets up a localization scope,
 * starting from the English catalogue, with a RootLocale working on it. A navigator registered
 * under DeepLinkService::navigatorKey gets the start-up gate as its first page. A window-wide
 * Escape shortcut serves as the remote control's back key and calls maybePop.
 */
#include "ui/tv/tv_app.h"

#include <QShortcut>
#include <QVBoxLayout>

#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/links/deep_link_service.h"
#include "ui/settings/root_locale.h"
#include "ui/tv/tv_startup_gate.h"
#include "ui/tv/tv_theme.h"

namespace ostrel::ui {

TvApp::TvApp(std::shared_ptr<Preferences> prefs, TimeSource& time, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tvApp"));
  Tv::applyTheme(this);
  // English is only the starting catalogue; the tests show the root reporting the system's French
  // straight after construction.
  _scope = new LocalizationScope(this, lookupAppLocalizations(LocaleCode{QStringLiteral("en"), {}, {}}));
  _locale = new RootLocale(this, _scope);

  _navigator = new Navigator(&DeepLinkService::navigatorKey, time, this);
  _gate = new TvStartupGate(std::move(prefs));
  _navigator->push(_gate);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_navigator);

  // The remote control's back, wherever the focus is (or with none).
  auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // WindowShortcut makes Escape fire with focus on any child or on none; turning off auto-repeat
  // makes a held key pop only once.
  back->setContext(Qt::WindowShortcut);
  back->setAutoRepeat(false);
  // The navigator is the connection's context, and maybePop leaves the first page in place.
  connect(back, &QShortcut::activated, _navigator, [navigator = _navigator] { navigator->maybePop(); });
}

const AppLocalizations& TvApp::localizations() const { return _scope->catalogue(); }

const LocaleCode& TvApp::locale() const { return _locale->locale(); }

}  // namespace ostrel::ui
