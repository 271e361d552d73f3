/*
 * Implements the cartoon onboarding's step machine and its store. handle computes the current
 * slide index once, then visits the event with one lambda per event type. Each lambda answers
 * either a Move, which holds the new step and whether the failure mark is set, or none for an
 * event that does not apply at the current step. resume maps a stored step and the account state
 * to the step to reopen, and the store reads and writes the step's stored form in preferences.
 */
#include "ui/onboarding_toon/onboarding_flow_toon.h"

#include "ui/foundation/preference_keys.h"

namespace ostrel::ui {

namespace {
using Step = OnboardingToonStep;

// Merges the lambdas below into one visitor, so std::visit picks the overload by the event's type.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// The outcome of one row of the table: the new step, and whether the row sets
// the failure mark.
struct Move {
  Step step;
  // Set only by the profile-refusal and connect-failure rows; handle turns it into _failed.
  bool setsMark = false;
};
}  // namespace

OnboardingFlowToon::OnboardingFlowToon(const std::optional<QString>& region, OnboardingToonStep start)
    : _step(start), _slides(slides(region)) {
  // For example, a start of slideSplit with a region whose list lacks that slide opens at slideVpn
  // instead.
  if (isSlide(start) && !_slides.contains(start)) _step = _slides.front();
}

std::optional<int> OnboardingFlowToon::slideIndex() const {
  const qsizetype at = _slides.indexOf(_step);
  // indexOf answers -1 for a step off the list, which becomes none.
  return at < 0 ? std::nullopt : std::optional<int>(static_cast<int>(at));
}

bool OnboardingFlowToon::handle(const OnboardingToonEvent& event) {
  // done is terminal: every event is ignored and reported as no change.
  if (_step == Step::done) return false;
  const Step now = _step;
  // Taken before the visit, from the step as it was, so every lambda sees the same index.
  const std::optional<int> index = slideIndex();
  const std::optional<Move> move = std::visit(
      Overloaded{
          [&](const ToonConsented&) -> std::optional<Move> {
            if (now == Step::consent) return Move{_slides.front()};
            return std::nullopt;
          },
          [&](const ToonNext&) -> std::optional<Move> {
            if (!isSlide(now)) return std::nullopt;
            // Next on the last slide leaves the slides for the country step; with four slides,
            // index 3 + 1 >= 4 gives from.
            if (!index || *index + 1 >= _slides.size()) return Move{Step::from};
            return Move{_slides[*index + 1]};
          },
          [&](const ToonCountryChosen& e) -> std::optional<Move> {
            if (now == Step::from) return Move{e.signedIn ? Step::connect : Step::signIn};
            return std::nullopt;
          },
          [&](const ToonSignedIn&) -> std::optional<Move> {
            if (now == Step::from || now == Step::signIn) return Move{Step::connect};
            return std::nullopt;
          },
          [&](const ToonProfileGranted&) -> std::optional<Move> {
            if (now == Step::connect) return Move{Step::connecting};
            return std::nullopt;
          },
          [&](const ToonProfileDenied&) -> std::optional<Move> {
            // The step stays at connect, so handle reports no change while failed() becomes true.
            if (now == Step::connect) return Move{Step::connect, true};
            return std::nullopt;
          },
          [&](const ToonConnected&) -> std::optional<Move> {
            // Also accepted at connect, so a connection that arrives without passing through
            // connecting still reaches protected_.
            if (now == Step::connect || now == Step::connecting) return Move{Step::protected_};
            return std::nullopt;
          },
          [&](const ToonConnectFailed&) -> std::optional<Move> {
            // Back to connect with the mark; at connect itself this event applies to nothing, so
            // the mark is left alone.
            if (now == Step::connecting) return Move{Step::connect, true};
            return std::nullopt;
          },
          [&](const ToonFinish& e) -> std::optional<Move> {
            if (now == Step::protected_) return Move{e.withEmail ? Step::email : Step::done};
            return std::nullopt;
          },
          [&](const ToonEmailDone&) -> std::optional<Move> {
            if (now == Step::email) return Move{Step::done};
            return std::nullopt;
          },
          [&](const ToonLater&) -> std::optional<Move> {
            if (now == Step::connect || now == Step::connecting || now == Step::protected_) return Move{Step::done};
            return std::nullopt;
          },
          [&](const ToonBack&) -> std::optional<Move> {
            if (isSlide(now)) {
              // Back on the first slide answers the same step: the event applies but nothing
              // changes.
              if (!index || *index == 0) return Move{now};
              return Move{_slides[*index - 1]};
            }
            // Back from the country step goes to the last slide of this region's list.
            if (now == Step::from) return Move{_slides.back()};
            if (now == Step::signIn) return Move{Step::from};
            if (now == Step::connecting) return Move{Step::connect};
            return std::nullopt;
          },
      },
      event);
  if (!move) return false;
  _step = move->step;
  const bool changed = _step != now;
  // The mark: set by its rows, cleared by any change, else kept.
  if (changed || move->setsMark) _failed = move->setsMark;
  return changed;
}

std::optional<OnboardingToonStep> OnboardingFlowToon::resume(bool signedInAndOnboarded, bool consentNeeded,
                                                             bool onboarded, std::optional<OnboardingToonStep> stored) {
  // Restarts at consent when consent is needed, else at the first slide.
  const Step first = consentNeeded ? Step::consent : Step::slideVpn;
  // Only when signed in, onboarded and no consent is pending can the earlier steps skip straight
  // to connect.
  const bool ready = signedInAndOnboarded && !consentNeeded;
  // With nothing stored, an onboarded user gets no onboarding and anyone else starts over.
  if (!stored) return onboarded ? std::nullopt : std::optional<Step>(first);
  switch (*stored) {
    case Step::consent:
    case Step::slideVpn:
    case Step::slideHub:
    case Step::slideSplit:
    case Step::slideWifi:
      return ready ? Step::connect : first;
    case Step::from:
    case Step::signIn:
      if (ready) return Step::connect;
      return consentNeeded ? Step::consent : Step::from;
    case Step::connect:
    case Step::connecting:
    case Step::protected_:
      // consentNeeded is not consulted here, so a stored protected_ with consent needed still
      // resumes at connect when signed in and onboarded.
      return signedInAndOnboarded ? Step::connect : Step::signIn;
    case Step::email:
    case Step::done:
      return std::nullopt;
  }
  // Reached only for a value outside the enumerators.
  return std::nullopt;
}

std::optional<OnboardingToonStep> OnboardingToonStore::stored() const {
  // fromRaw answers none both for an absent value and for any string that is not an exact stored
  // form.
  return fromRaw(_preferences->getString(prefkeys::name(prefkeys::kOnboardingToonStep)));
}

QCoro::Task<void> OnboardingToonStore::write(OnboardingToonStep step) {
  // The write is awaited inside the try, so a failing preference write ends here and leaves the
  // stored step as it was.
  try {
    auto writing = _preferences->setString(prefkeys::name(prefkeys::kOnboardingToonStep), storedForm(step));
    co_await writing;
  } catch (...) {
  }
}

}  // namespace ostrel::ui
