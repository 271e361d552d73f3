// The cartoon onboarding's connect panel: "Connect VPN", the text for a
// failed attempt or the plain body, and the connect and "Not now" buttons.
// It reports taps; the screen keeps the state.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/theme/toon_style.h"

namespace ostrel::ui {

class AppLocalizations;

// The kind of the last failed attempt.
enum class ToonConnectFailure { denied, unavailable, failed };

// What the connect panel says for `kind`; a failure without a recorded kind
// reads as `failed`.
QString toonConnectFailureText(const AppLocalizations& texts, std::optional<ToonConnectFailure> kind);

class ToonConnectPanel final : public QWidget {
  Q_OBJECT

 public:
  struct Spec {
    ToonPalette palette{};
    ToonMetrics metrics{QSizeF(420, 720)};
    // The model's failure mark, and the kind recorded for it.
    bool failed = false;
    std::optional<ToonConnectFailure> failure{};
    // The VPN permission is granted already.
    bool prepared = false;
    bool busy = false;
    std::function<void()> onConnect{};
    std::function<void()> onLater{};
  };

  ToonConnectPanel(const AppLocalizations& texts, Spec spec, QWidget* parent = nullptr);
};

}  // namespace ostrel::ui
