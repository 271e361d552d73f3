/*
 * Keeps the current catalogue on a QObject attached to a top widget, and resolves a widget's
 * catalogue by walking up its parent chain. AppLocalizations::of relies on nearest() and throws
 * when no ancestor carries a scope.
 */
#include "ui/l10n/localization_scope.h"

#include <QWidget>

#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {

LocalizationScope::LocalizationScope(QWidget* top, const AppLocalizations& catalogue)
    : QObject(top), _catalogue(&catalogue) {}

void LocalizationScope::setCatalogue(const AppLocalizations& catalogue) {
  // Setting the same catalogue again emits nothing, so listeners do not redo their work.
  if (&catalogue == _catalogue) return;
  _catalogue = &catalogue;
  emit catalogueChanged();
}

LocalizationScope* LocalizationScope::nearest(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    // Only a scope attached directly to w counts. A scope owned by some descendant is never
    // picked, so the closest ancestor wins.
    if (auto* scope = w->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
  }
  return nullptr;
}

const AppLocalizations& AppLocalizations::of(const QWidget* widget) {
  if (auto* scope = LocalizationScope::nearest(widget)) return scope->catalogue();
  // There is no catalogue to return a reference to, so the lookup fails by throwing.
  throw LocalizationError(QStringLiteral("AppLocalizations.of() called on a widget with no localisation scope above it"));
}

}  // namespace ostrel::ui
