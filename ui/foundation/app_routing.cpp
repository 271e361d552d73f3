/*
 * Gives the onboarding route a default that throws until the entry replaces it, and closes a
 * screen's own route or shows its snack; both do nothing once the context is no longer mounted.
 */
#include "ui/foundation/app_routing.h"

#include <stdexcept>

#include "ui/foundation/navigator.h"
#include "ui/foundation/snack_host.h"

namespace ostrel::ui {

std::function<QWidget*(QWidget* context)> AppRouting::onboarding = [](QWidget*) -> QWidget* {
  throw std::logic_error("AppRouting.onboarding must be configured by the app entrypoint");
};

bool completeOwnRoute(QWidget* context, QVariant result) {
  if (!isMounted(context)) return false;
  Route* route = Route::of(context);
  // A route that exists but is not active yields false rather than being removed.
  if (route == nullptr || !route->isActive()) return false;
  return route->navigator()->removeRoute(route, std::move(result));
}

void showSnack(QWidget* context, const QString& text, SnackOptions options) {
  if (!isMounted(context)) return;
  // The notice is the screen's: it goes when the screen's route closes or is covered.
  if (Navigator* navigator = Navigator::of(context)) {
    navigator->snackHost()->showSnack(text, std::move(options), Route::of(context));
  }
}

}  // namespace ostrel::ui
