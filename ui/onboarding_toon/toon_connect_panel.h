// The cartoon onboarding's connect panel: "Connect VPN", the text for a
// failed attempt or the plain body, and the connect and "Not now" buttons.
// It reports taps; the screen keeps the state and hands each new one over
// (setSpec): a change between the body and a failure's text, or between two
// kinds of failure, cross-fades over 250 ms.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/theme/toon_style.h"

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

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

  static constexpr int kFadeMs = 250;

  ToonConnectPanel(const AppLocalizations& texts, Spec spec, QWidget* parent = nullptr);

  // The screen's new state: the message cross-fades when its kind changes
  // (a new text of the same kind replaces it), the buttons follow at once.
  void setSpec(Spec spec);
  QVariantAnimation* messageFade() const { return _fade; }
  // The share of the new message shown (1 once the fade is over).
  double fadeValue() const { return _fadeValue; }

 private:
  // What the message shows: the body (none) or a failure's kind.
  using MessageKind = std::optional<ToonConnectFailure>;
  static MessageKind kindOf(const Spec& spec);
  void showMessage(QLabel* label, const Spec& spec, double opacity);
  void placeButton();

  const AppLocalizations& _texts;
  Spec _spec;
  QVBoxLayout* _column = nullptr;
  QLabel* _message = nullptr;
  QLabel* _oldMessage = nullptr;
  QWidget* _connect = nullptr;
  QVariantAnimation* _fade = nullptr;
  double _fadeValue = 1.0;
  bool _oldFailed = false;
};

}  // namespace ostrel::ui
