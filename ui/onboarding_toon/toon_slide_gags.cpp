/*
 * Supplies the onboarding gags layer's data. It maps each step to its clip, keeps a list of tap
 * poofs that expire on timers from an injected time source, and builds the speech bubble's text,
 * placement and identity key for a step. Each accepted tap appends an entry keyed by a rising
 * counter. It also creates a timer that later removes that key, and `changed` is emitted on each
 * add and each removal.
 */
#include "ui/onboarding_toon/toon_slide_gags.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {

ToonClip toonClipFor(OnboardingToonStep step) {
  switch (step) {
    case OnboardingToonStep::slideHub: return ToonClip::hub;
    case OnboardingToonStep::slideSplit: return ToonClip::world;
    case OnboardingToonStep::slideWifi: return ToonClip::levelWifi;
    case OnboardingToonStep::protected_:
    case OnboardingToonStep::email:
    case OnboardingToonStep::done: return ToonClip::protected_;
    // Every step not listed, such as consent, slideVpn, from or connecting, shows the shieldUp
    // clip.
    default: return ToonClip::shieldUp;
  }
}

// ---- poofs ----

const QStringList& ToonPoofList::images() {
  // The order matters: the pick function's number indexes this list.
  static const QStringList list{QStringLiteral("assets/pet/e_jump_butt.png"), QStringLiteral("assets/pet/e_love.png"),
                                QStringLiteral("assets/onboarding_toon/yawn.png"),
                                QStringLiteral("assets/tools/sniff_up.png")};
  return list;
}

ToonPoofList::ToonPoofList(TimeSource& time, std::function<int(int)> pick, QObject* parent)
    : QObject(parent), _time(time), _pick(std::move(pick)) {
  // Without an injected pick, the global generator answers a number in [0, n).
  if (!_pick) _pick = [](int n) { return static_cast<int>(QRandomGenerator::global()->bounded(n)); };
}

ToonPoofList::~ToonPoofList() = default;

bool ToonPoofList::tapped(QPointF position, const ToonMetrics& m, bool onSlide) {
  if (!onSlide) return false;
  const double k = m.k();
  // Under the status bar, and the clip's lower edge that melts into the page.
  if (position.y() < 120 * k || position.y() >= m.clipHeight() - 40 * k) return false;
  const int count = static_cast<int>(images().size());
  // The clamp keeps an out-of-range injected pick inside the four pictures.
  const int index = std::clamp(_pick(count), 0, count - 1);
  const quint64 key = _next++;
  _poofs.append({position, images()[index], key});
  auto timer = _time.createTimer();
  connect(timer.get(), &Timer::timeout, this, [this, key] {
    // Removal is by key, not by position, because poofs expire in the order they were created,
    // while earlier or later ones may already be gone.
    _poofs.removeIf([key](const ToonPoofEntry& poof) { return poof.key == key; });
    // Erased later: this is the timer's own signal.
    QMetaObject::invokeMethod(this, [this, key] { _timers.erase(key); }, Qt::QueuedConnection);
    emit changed();
  });
  timer->start(std::chrono::milliseconds(kToonPoofLifeMs), true);
  // The map owns each timer until its queued erase runs.
  _timers.emplace(key, std::move(timer));
  emit changed();
  return true;
}

// ---- the speech bubble ----

ToonBubbleSpot toonBubbleSpot(ToonClip clip, bool dark) {
  switch (clip) {
    case ToonClip::shieldUp: return {0.62, 0.39, true, std::nullopt};
    case ToonClip::hub: return {0.58, 0.375, true, std::nullopt};
    case ToonClip::world: return {0.43, 0.655, true, std::nullopt};
    case ToonClip::levelWifi: return dark ? ToonBubbleSpot{0.53, 0.525, true, std::nullopt}
                                          : ToonBubbleSpot{0.45, 0.565, true, std::nullopt};
    case ToonClip::protected_: return {0.45, 0.4, false, 0.46};
  }
  // Reached only by a value outside the listed clips.
  return {};
}

std::optional<ToonBubbleChoice> toonBubbleFor(const AppLocalizations& t, const ToonBubbleInputs& in) {
  // 1. What it says, and for which step.
  QString quip;
  OnboardingToonStep speaker = in.step;
  if (isSlide(in.step)) {
    if (in.phase != ToonTextPhase::shown) return std::nullopt;
    // The speaker is the slide whose text is on screen, which can differ from the step. Texts that
    // are entering or leaving give no bubble.
    speaker = in.shownSlide.value_or(in.step);
    quip = toonSlide(t, speaker).quip;
  } else if (in.step == OnboardingToonStep::protected_) {
    quip = t.v3OnbDoneQuip();
  } else if (in.step == OnboardingToonStep::email) {
    quip = t.v3OnbEmailQuip();
  } else {
    return std::nullopt;
  }
  // 2. Where and how.
  const ToonMetrics& m = in.metrics;
  const double k = m.k();
  const ToonClip clip = toonClipFor(speaker);
  const double maxAnchor =
      isSlide(in.step) ? m.clipHeight() - 70 * k : std::min(in.panelTop - 12, m.clipHeight());
  ToonBubbleParams params{.text = quip,
                          .semanticsLabel = t.v3OnbMokiSays(quip),
                          .spot = toonBubbleSpot(clip, in.dark),
                          .frame = videoFrame(clip, QSizeF(m.designWidth(), m.clipHeight())),
                          .width = m.designWidth(),
                          .s = k,
                          .fontSize = m.bubble(),
                          .delayMs = in.reducedMotion ? 400 : 900,
                          .reducedMotion = in.reducedMotion,
                          .direction = in.direction,
                          .minTop = m.viewPadding().top() + 6,
                          .maxAnchorY = maxAnchor};
  // 3. A new slide, step or brightness starts a new bubble.
  const QString key = QStringLiteral("toon-bubble-%1-%2")
                          .arg(storedForm(speaker), in.dark ? QStringLiteral("true") : QStringLiteral("false"));
  return ToonBubbleChoice{key, std::move(params)};
}

}  // namespace ostrel::ui
