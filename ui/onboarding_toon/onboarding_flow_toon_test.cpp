/*
 * Table tests for the cartoon onboarding's steps. They check that each step's stored form
 * round-trips, which steps need a session, the slide list chosen per region, every transition the
 * flow accepts or ignores with its failure mark, and where a stored onboarding resumes.
 */
#include "ui/onboarding_toon/onboarding_flow_toon.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using S = OnboardingToonStep;
using Slides = QList<S>;

// Each stored form maps back to exactly its step; only connect, connecting, protected_ and email
// need a session.
TEST(OnboardingToonStepTest, StoredFormsAndSessions) {
  struct Case {
    S step;
    const char* stored;
    bool session;
  };
  const Case cases[] = {{S::consent, "toon_consent", false},        {S::slideVpn, "toon_slide_vpn", false},
                        {S::slideHub, "toon_slide_hub", false},     {S::slideSplit, "toon_slide_split", false},
                        {S::slideWifi, "toon_slide_wifi", false},   {S::from, "toon_from", false},
                        {S::signIn, "toon_sign_in", false},         {S::connect, "toon_connect", true},
                        {S::connecting, "toon_connecting", true},   {S::protected_, "toon_protected", true},
                        {S::email, "toon_email", true},             {S::done, "toon_done", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(storedForm(c.step), c.stored);
    EXPECT_EQ(fromRaw(QString(c.stored)), c.step);
    EXPECT_EQ(needsSession(c.step), c.session);
  }
  // Parsing is exact: empty, differently cased, foreign and padded strings all read as no step.
  for (const char* other : {"", "toon_DONE", "done", " toon_done", "toon_done "}) {
    EXPECT_EQ(fromRaw(QString(other)), std::nullopt) << other;
  }
  EXPECT_EQ(fromRaw(std::nullopt), std::nullopt);
}

// The region is matched regardless of case. RU gives four slides with the split slide third, while
// any other region, or none, gives three. A start slide missing from the list becomes slideVpn,
// and RU keeps slideSplit.
TEST(OnboardingFlowToonTest, SlidesPerRegion) {
  const Slides four{S::slideVpn, S::slideHub, S::slideSplit, S::slideWifi};
  const Slides three{S::slideVpn, S::slideHub, S::slideWifi};
  EXPECT_EQ(OnboardingFlowToon(QString("ru"), S::consent).slideList(), four);
  EXPECT_EQ(OnboardingFlowToon(QString("RU"), S::consent).slideList(), four);
  EXPECT_EQ(OnboardingFlowToon(QString("DE"), S::consent).slideList(), three);
  EXPECT_EQ(OnboardingFlowToon(std::nullopt, S::consent).slideList(), three);
  EXPECT_EQ(OnboardingFlowToon(QString("DE"), S::slideSplit).step(), S::slideVpn);
  EXPECT_EQ(OnboardingFlowToon(QString("RU"), S::slideSplit).step(), S::slideSplit);
}

// Each row: region, step (and mark) before, event, step and mark after, and
// whether the step changed.
TEST(OnboardingFlowToonTest, TheTransitionTable) {
  // changed is what handle answers; markAfter is read from failed() after the event.
  struct Case {
    const char* name;
    const char* region;
    S from;
    bool markBefore;
    OnboardingToonEvent event;
    S to;
    bool markAfter;
    bool changed;
  };
  // "denied" and "failed at connect" both leave the step at connect: the first row applies and
  // sets the mark, the second applies to nothing and leaves it false. "back on from ru" also lands
  // on slideWifi, because both lists end with it.
  const Case cases[] = {
      {"consented", "DE", S::consent, false, ToonConsented{}, S::slideVpn, false, true},
      {"next slide", "DE", S::slideHub, false, ToonNext{}, S::slideWifi, false, true},
      {"next slide ru", "RU", S::slideHub, false, ToonNext{}, S::slideSplit, false, true},
      {"next on the last slide", "DE", S::slideWifi, false, ToonNext{}, S::from, false, true},
      {"next outside slides", "DE", S::from, false, ToonNext{}, S::from, false, false},
      {"country, signed in", "DE", S::from, false, ToonCountryChosen{true}, S::connect, false, true},
      {"country, signed out", "DE", S::from, false, ToonCountryChosen{false}, S::signIn, false, true},
      {"signed in at from", "DE", S::from, false, ToonSignedIn{}, S::connect, false, true},
      {"signed in", "DE", S::signIn, false, ToonSignedIn{}, S::connect, false, true},
      {"granted", "DE", S::connect, true, ToonProfileGranted{}, S::connecting, false, true},
      {"denied", "DE", S::connect, false, ToonProfileDenied{}, S::connect, true, false},
      {"connected at connect", "DE", S::connect, true, ToonConnected{}, S::protected_, false, true},
      {"connected", "DE", S::connecting, false, ToonConnected{}, S::protected_, false, true},
      {"connect failed", "DE", S::connecting, false, ToonConnectFailed{}, S::connect, true, true},
      {"failed at connect", "DE", S::connect, false, ToonConnectFailed{}, S::connect, false, false},
      {"later at connect", "DE", S::connect, true, ToonLater{}, S::done, false, true},
      {"later connecting", "DE", S::connecting, false, ToonLater{}, S::done, false, true},
      {"finish with e-mail", "DE", S::protected_, false, ToonFinish{true}, S::email, false, true},
      {"finish", "DE", S::protected_, false, ToonFinish{false}, S::done, false, true},
      {"e-mail done", "DE", S::email, false, ToonEmailDone{}, S::done, false, true},
      {"later protected", "DE", S::protected_, false, ToonLater{}, S::done, false, true},
      {"back on a slide", "DE", S::slideWifi, false, ToonBack{}, S::slideHub, false, true},
      {"back on the first slide", "DE", S::slideVpn, false, ToonBack{}, S::slideVpn, false, false},
      {"back on from", "DE", S::from, false, ToonBack{}, S::slideWifi, false, true},
      {"back on from ru", "RU", S::from, false, ToonBack{}, S::slideWifi, false, true},
      {"back on sign-in", "DE", S::signIn, false, ToonBack{}, S::from, false, true},
      {"back connecting", "DE", S::connecting, false, ToonBack{}, S::connect, false, true},
      {"back on connect keeps the mark", "DE", S::connect, true, ToonBack{}, S::connect, true, false},
      {"back on consent", "DE", S::consent, false, ToonBack{}, S::consent, false, false},
      {"back on protected", "DE", S::protected_, false, ToonBack{}, S::protected_, false, false},
      {"back on e-mail", "DE", S::email, false, ToonBack{}, S::email, false, false},
      {"done ignores", "DE", S::done, false, ToonConsented{}, S::done, false, false},
      {"done ignores back", "DE", S::done, false, ToonBack{}, S::done, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnboardingFlowToon flow(QString(c.region), c.from);
    // A mark can only be produced the way the flow produces it, by a refusal at connect, so such
    // rows must start at connect.
    if (c.markBefore) {
      // The mark as the flow sets it: a refusal at connect.
      ASSERT_EQ(c.from, S::connect);
      ASSERT_FALSE(flow.handle(ToonProfileDenied{}));
      ASSERT_TRUE(flow.failed());
    }
    // Every row runs on a fresh flow; handle's answer, the step and the mark are each checked.
    EXPECT_EQ(flow.handle(c.event), c.changed);
    EXPECT_EQ(flow.step(), c.to);
    EXPECT_EQ(flow.failed(), c.markAfter);
  }
}

// The table's ready column feeds resume's signed-in-and-onboarded input; resume's own readiness
// also needs consent not to be pending.
TEST(OnboardingFlowToonTest, Resume) {
  const std::optional<S> none;
  struct Case {
    const char* name;
    bool ready;  // signed in and onboarded
    bool consentNeeded;
    bool onboarded;
    std::optional<S> stored;
    std::optional<S> answer;
  };
  // "a slide, consent needed" stores consent, which falls in the slide group: not ready, so it
  // restarts at consent. "protected, signed in" with consent needed still gives connect, because
  // session steps check only sign-in. "a slide, not ready" restarts at slideVpn, not at the stored
  // slide.
  const Case cases[] = {
      {"nothing stored, onboarded", true, false, true, none, none},
      {"nothing stored, new", false, false, false, none, S::slideVpn},
      {"nothing stored, consent needed", false, true, false, none, S::consent},
      {"a slide, ready", true, false, true, S::slideHub, S::connect},
      {"a slide, not ready", false, false, false, S::slideHub, S::slideVpn},
      {"a slide, consent needed", true, true, true, S::consent, S::consent},
      {"from, ready", true, false, true, S::from, S::connect},
      {"sign-in, consent needed", false, true, false, S::signIn, S::consent},
      {"sign-in", false, false, false, S::signIn, S::from},
      {"connecting, signed out", false, false, false, S::connecting, S::signIn},
      {"protected, signed in", true, true, true, S::protected_, S::connect},
      {"e-mail", true, false, true, S::email, none},
      {"e-mail, signed out", false, false, false, S::email, none},
      {"done", false, false, false, S::done, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OnboardingFlowToon::resume(c.ready, c.consentNeeded, c.onboarded, c.stored), c.answer);
  }
}

}  // namespace
}  // namespace ostrel::ui
