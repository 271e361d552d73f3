// The TV privacy consent: the shield beside the title, the trust line, the two
// paragraphs and "Accept" (focused first) on the left; the terms and privacy
// pages as QR codes to read on a phone on the right. Accepting runs the one
// acceptance sequence of the desktop consent, then the gate's operation.
#pragma once

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class LocalizationScope;
class TvButton;

class TvConsentScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kPicture[] = "assets/pet/e_shield.png";
  static constexpr int kPictureHeight = 84;
  static constexpr int kQrSize = 120;

  explicit TvConsentScreen(std::function<void()> onAccepted, QWidget* parent = nullptr);

  bool busy() const { return _busy; }
  TvButton* acceptButton() const { return _accept; }

  // Stores the consent (once: a second press while it runs does nothing),
  // then runs the gate's operation while the screen is still shown.
  QCoro::Task<void> acceptConsent();

 private:
  void build(LocalizationScope& scope);

  std::function<void()> _onAccepted;
  bool _busy = false;
  TvButton* _accept = nullptr;
};

}  // namespace ostrel::ui
