// The cartoon onboarding's stored step ("onboarding.toon.step", from the
// preferences file): a text is a step only when it is exactly that step's
// stored form, and a resumed onboarding never starts at done.
#include "fuzz/check.h"
#include "ui/onboarding_toon/onboarding_flow_toon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::ui;
  const std::string_view text = ostrel::fuzz::Text(data, size);
  const QString stored = QString::fromUtf8(text.data(), qsizetype(text.size()));
  const std::optional<OnboardingToonStep> step = fromRaw(stored);
  if (step) FUZZ_CHECK(storedForm(*step) == stored);
  for (int flags = 0; flags < 8; ++flags) {
    const auto start = OnboardingFlowToon::resume(flags & 1, flags & 2, flags & 4, step);
    FUZZ_CHECK(start != OnboardingToonStep::done);
    if (start) {
      // A flow built there holds the step the resume named, or its first slide.
      const OnboardingFlowToon flow(stored.left(8), *start);
      FUZZ_CHECK(flow.step() == *start || isSlide(*start));
    }
  }
  return 0;
}
