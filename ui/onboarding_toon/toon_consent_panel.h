// The cartoon onboarding's consent panel: Moki's greeting, what is collected
// in two paragraphs, the legal line with its two links, and the buttons
// "Accept and continue" and "What we collect". It reports taps; the screen
// keeps the state.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "ui/theme/toon_style.h"

class QLabel;

namespace ostrel::ui {

class AppLocalizations;

class ToonConsentPanel final : public QWidget {
  Q_OBJECT

 public:
  struct Spec {
    ToonPalette palette{};
    ToonMetrics metrics{QSizeF(420, 720)};
    bool busy = false;
    std::function<void()> onAccept{};
    std::function<void()> onMore{};
  };

  ToonConsentPanel(const AppLocalizations& texts, Spec spec, QWidget* parent = nullptr);

  // The legal line as markup: `legal` walked by code point, its plain runs
  // escaped, U+0001 replaced by the terms link and U+0002 by the privacy
  // link (hrefs "terms" and "privacy").
  static QString legalMarkup(const QString& legal, const QString& terms, const QString& privacy, const QColor& link);
};

}  // namespace ostrel::ui
