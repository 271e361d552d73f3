// The home screen's reactions to the connection controller's one-off events
// (snacks, illustrated dialogs, the sign-out after an expired session, the
// review request, the message pop-up, a dirt burst), the panel's message
// banner and the messages' calls to action. The home screen owns one and
// hands it every event that its pet animation releases. Flows that wait (a
// dialog, the review delay) run on their own: later events are handled
// meanwhile, and a flow whose screen went does nothing after its next wait.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "ui/connection/vud_ede_events.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"
#include "ui/messages/message_center.h"

class QNetworkAccessManager;
class QWidget;

namespace ostrel::ui {

class PromoBanner;

// The services the reactions call; an unset one is the production service.
struct PetHomeEventDeps {
  MessageCenter* messages = nullptr;  // MessageCenter::shared()
  MessageUrlOpener openUrl;           // safeLaunchUrl, outside the application
  std::function<QCoro::Task<void>()> resetRetryBrake;  // of the engine seam
  std::function<QCoro::Task<void>()> logout;           // Account::logout
  std::function<QCoro::Task<void>()> requestReview;    // ReviewPrompt::requestAutomatic
  QNetworkAccessManager* network = nullptr;            // the message dialog's picture
};

// What the reactions need of their screen.
struct PetHomeEventHost {
  QWidget* screen = nullptr;  // dialogs, snacks and the navigator are found from it
  std::function<bool()> isPresent;
  std::function<VudEdePhase()> phase;
  std::function<QCoro::Task<void>(qint64 limit)> onDeviceLimit;
  std::function<void(double x, int count)> burstAtRoute;
  // Hands an event back to the pet animation: held while the pet jumps or
  // returns, handled at once otherwise.
  std::function<void(const VudEdeEvent&)> requeue;
  std::function<void()> rebuild;
  ObservableValue<bool>* covering = nullptr;  // the cartoon onboarding's; none: never
};

class PetHomeEvents : public QObject {
  Q_OBJECT

 public:
  PetHomeEvents(PetHomeEventHost host, PetHomeEventDeps deps, TimeSource& time, QObject* parent = nullptr);
  ~PetHomeEvents() override;

  // One event, by the reaction table; ReviewPromptEvent and OfferPopupEvent
  // wait in the cover queue while the cartoon onboarding covers the screen.
  void _handleEvent(const VudEdeEvent& event);
  // On every change of `covering`: once the cover is off, the held events go
  // back through the animation in order, then the screen rebuilds.
  void _onOnboardingCover();

  QCoro::Task<void> _onSessionExpired();
  QCoro::Task<void> _requestReview();
  QCoro::Task<void> _showPopup(AppMessage message);
  QCoro::Task<void> _runMessageAction(AppMessage message);

  // The panel's message banner into `slot` (10 px below what precedes it),
  // for the message that `pickBanner` chooses from `messages`; the slot
  // hides without one. The banner of an unchanged message stays as it is.
  void showMessageBanner(QWidget* slot, const QList<AppMessage>& messages);
  // The banner of `message`; the first one for an id on this screen marks it
  // shown and logs its view.
  PromoBanner* _engineBanner(const AppMessage& message);

  int coverQueueSize() const { return int(_coverQueue.size()); }
  const QSet<QString>& bannerSeen() const { return _bannerSeen; }
  MessageCenter& messageCenter() const { return _center; }

 private:
  bool present() const;
  // For flows that wait: false once this object or its screen went.
  std::function<bool()> presence() const;
  bool covering() const;
  void snack(const QString& text);
  QString fallbackSnack(const ExitCountryFallbackEvent& event) const;

  PetHomeEventHost _host;
  PetHomeEventDeps _deps;
  TimeSource& _time;
  MessageCenter& _center;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::vector<std::shared_ptr<const VudEdeEvent>> _coverQueue;
  QSet<QString> _bannerSeen;
  QPointer<PromoBanner> _banner;
  std::optional<AppMessage> _bannerMessage;
};

}  // namespace ostrel::ui
