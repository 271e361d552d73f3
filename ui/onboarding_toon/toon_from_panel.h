// The cartoon onboarding's country panel: the network line (when the
// network check is on), "Where are you from?" with the country field and
// its caption (when the country question is on, else "Ready to connect"),
// and the continue button. It reports taps; the screen keeps the state.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "ui/theme/toon_style.h"

namespace ostrel::ui {

class AppLocalizations;

class ToonFromPanel final : public QWidget {
  Q_OBJECT

 public:
  struct Spec {
    ToonPalette palette{};
    ToonMetrics metrics{QSizeF(420, 720)};
    // The client flag "onboarding_country": ask for the country.
    bool askCountry = true;
    // The network line, shown on top when given (the panel takes it).
    QWidget* networkLine = nullptr;
    // The country shown in the field ("" for none).
    QString country{};
    bool signedIn = false;
    bool busy = false;
    std::function<void()> onPick{};
    std::function<void()> onContinue{};
  };

  ToonFromPanel(const AppLocalizations& texts, Spec spec, QWidget* parent = nullptr);
};

}  // namespace ostrel::ui
