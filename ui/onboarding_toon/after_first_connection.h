// After a cartoon onboarding has ended, the first time the home page is
// connected: the notification pre-prompt and then the e-mail opt-in, once per
// installation. Never runs in this build (the cartoon onboarding never ends
// because it never starts), though the home page calls it on every
// connection.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/client_flags/client_flags.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

inline constexpr std::chrono::milliseconds kAfterFirstConnectionDelay{1600};

class AfterFirstConnection {
 public:
  // Whether the cartoon onboarding's e-mail step follows its end.
  static bool onboardingPlan(bool emailOptinAsked, const ClientFlags& flags, bool signedIn) {
    return flags.emailOptin && signedIn && !emailOptinAsked;
  }
};

class ToonAfterFirstConnection {
 public:
  using Prompt = std::function<QCoro::Task<void>(QWidget* context)>;
  using Reading = std::function<bool()>;

  // What the run shows and reads; production forms unless replaced (tests).
  struct Neighbours {
    Prompt pushPreprompt;  // PushPrepromptScreen::maybeShow
    // EmailOptinScreen::maybeShow, bound by the wiring with the sign-in
    // area; none: the opt-in is skipped.
    Prompt emailOptin;
    Reading loggedIn;         // Account::loggedIn
    Reading pushAsked;        // Consent::pushAsked
    Reading emailOptinAsked;  // Account::emailOptinAsked
    Reading finished;         // ToonOnboarding::finished
    TimeSource* time = nullptr;
  };
  static Neighbours& neighbours();

  // Each time the home page's connection becomes connected.
  static void onHomeConnected(QWidget* home);
  // The prompts, in order; at most once per installation.
  static QCoro::Task<void> run(QWidget* context, ClientFlags flags);

  static bool running();
  static bool pending();
  // Tests: production neighbours, no run, nothing pending.
  static void resetForTests();
};

}  // namespace ostrel::ui
