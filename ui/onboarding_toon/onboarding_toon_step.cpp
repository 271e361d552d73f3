/*
 * Converts each onboarding step to its stored text and back, and classifies steps: those that need
 * a signed-in account, those that are slides, and which slides a region gets. One table, kRows,
 * serves both directions of the conversion. A step added to the enum therefore needs a row here
 * before it can be stored or read back.
 */
#include "ui/onboarding_toon/onboarding_toon_step.h"

namespace ostrel::ui {

namespace {
struct Row {
  OnboardingToonStep step;
  const char* stored;
};
// Each of the twelve steps has one row. Both lookups below walk the table in order, and a step
// without a row would store as an empty string.
constexpr Row kRows[] = {
    {OnboardingToonStep::consent, "toon_consent"},       {OnboardingToonStep::slideVpn, "toon_slide_vpn"},
    {OnboardingToonStep::slideHub, "toon_slide_hub"},    {OnboardingToonStep::slideSplit, "toon_slide_split"},
    {OnboardingToonStep::slideWifi, "toon_slide_wifi"},  {OnboardingToonStep::from, "toon_from"},
    {OnboardingToonStep::signIn, "toon_sign_in"},        {OnboardingToonStep::connect, "toon_connect"},
    {OnboardingToonStep::connecting, "toon_connecting"}, {OnboardingToonStep::protected_, "toon_protected"},
    {OnboardingToonStep::email, "toon_email"},           {OnboardingToonStep::done, "toon_done"},
};
}  // namespace

QString storedForm(OnboardingToonStep step) {
  for (const Row& row : kRows) {
    if (row.step == step) return QString::fromLatin1(row.stored);
  }
  return {};
}

std::optional<OnboardingToonStep> fromRaw(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  for (const Row& row : kRows) {
    // The match is exact and case-sensitive, so "TOON_DONE" gives none.
    if (*text == QLatin1String(row.stored)) return row.step;
  }
  return std::nullopt;
}

bool needsSession(OnboardingToonStep step) {
  return step == OnboardingToonStep::connect || step == OnboardingToonStep::connecting ||
         step == OnboardingToonStep::protected_ || step == OnboardingToonStep::email;
}

bool isSlide(OnboardingToonStep step) {
  return step == OnboardingToonStep::slideVpn || step == OnboardingToonStep::slideHub ||
         step == OnboardingToonStep::slideSplit || step == OnboardingToonStep::slideWifi;
}

QList<OnboardingToonStep> slides(const std::optional<QString>& region) {
  // Case is ignored only here: "ru" and "Ru" also get the split slide. No region, or any other
  // region, gets three slides.
  if (region && region->toUpper() == QLatin1String("RU")) {
    return {OnboardingToonStep::slideVpn, OnboardingToonStep::slideHub, OnboardingToonStep::slideSplit,
            OnboardingToonStep::slideWifi};
  }
  return {OnboardingToonStep::slideVpn, OnboardingToonStep::slideHub, OnboardingToonStep::slideWifi};
}

}  // namespace ostrel::ui
