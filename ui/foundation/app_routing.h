// Small shared pieces of the application's navigation: the onboarding route
// that the entry configures, closing one's own route with a result, and
// plain snack notices from a screen.
#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "ui/foundation/snack_host.h"

namespace ostrel::ui {

class AppRouting {
 public:
  // The screen that a return to the onboarding opens (the stand-alone sign-in
  // screen), built for a context. Set by the entry before the first frame;
  // until then it fails with a std::logic_error: "AppRouting.onboarding must
  // be configured by the app entrypoint".
  static std::function<QWidget*(QWidget* context)> onboarding;
};

// Closes the route that holds `context` with `result`: popped when it is the
// top route, else removed while the routes above stay. False (never a
// failure) when the context or its route is gone or not on a navigator.
bool completeOwnRoute(QWidget* context, QVariant result = {});

// Shows `text` as a snack bar on the navigator of `context` as `options` say
// (the default display time, not persistent, no action, unless given);
// nothing once the context is no longer shown. The notice goes when the
// context's route closes or another page covers it.
void showSnack(QWidget* context, const QString& text, SnackOptions options = {});

// For screens (widgets) that show short notices: snack(text), or with options.
template <class Screen>
class SnackMixin {
 protected:
  void snack(const QString& text, SnackOptions options = {}) {
    showSnack(static_cast<Screen*>(this), text, std::move(options));
  }
};

}  // namespace ostrel::ui
