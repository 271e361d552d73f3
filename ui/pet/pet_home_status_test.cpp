/*
 * Checks the home screen's pure functions against tables of expected values: scene height and
 * collapse, the status line and title colour for each controller state in English, the lowered
 * unknown-country tail in every supported locale, and the formatted rate and session time. Each
 * row is checked on its own, with a trace that names it when an expectation fails.
 */
#include "ui/pet/pet_home_status.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

using K = PetHomeStatusKind;
using P = VudEdePhase;

// The English catalogue, looked up by locale name; the status rows' expected strings are its
// texts.
const AppLocalizations& en() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

TEST(PetHomeLayoutTest, SceneHeightTakesTheSmallerOfNaturalAndShareClamped) {
  struct Row {
    QSizeF size;
    double top;
    double height;
  };
  // Each row gives a screen size, a top inset and the expected height; the comments trace which of
  // natural height, share or clamp decides it.
  const Row rows[] = {
      {{1000, 700}, 0, 336},    // wider than tall: 700 × 0.48
      {{400, 900}, 0, 360},     // min(426.7, 378) clamped to 360
      {{420, 720}, 0, 302.4},   // the runner's window: 720 × 0.42
      {{375, 300}, 0, 188},     // never below 188
      {{420, 720}, 100, 260.4}, // the top inset leaves 620
      {{300, 2000}, 0, 320},    // narrow: the natural height 300/375 × 400
      {{420, 720}, 900, 188},   // available never below 0
  };
  for (const Row& row : rows) {
    // A tolerance, not exact equality, since products such as 720 × 0.42 are not exact in floating
    // point; the streamed message names the failing row.
    EXPECT_NEAR(PetHomeLayout::sceneHeightFor(row.size, QMarginsF(0, row.top, 0, 0)), row.height, 1e-9)
        << row.size.width() << "x" << row.size.height() << " top " << row.top;
  }
}

TEST(PetHomeLayoutTest, CollapseFollowsTheHeaderHeight) {
  // With an expanded height of 302.4 the collapse range is 302.4 − 132 = 170.4; a header of 217.2
  // is 85.2 into it, so halfway.
  EXPECT_DOUBLE_EQ(PetHomeLayout::collapseFor(217.2, 302.4, 0), 0.5);
  EXPECT_DOUBLE_EQ(PetHomeLayout::collapseFor(302.4, 302.4, 0), 0.0);
  EXPECT_DOUBLE_EQ(PetHomeLayout::collapseFor(132, 302.4, 0), 1.0);
  EXPECT_DOUBLE_EQ(PetHomeLayout::collapseFor(400, 302.4, 0), 0.0);  // over-pulled: clamped
  EXPECT_DOUBLE_EQ(PetHomeLayout::collapseFor(100, 302.4, 0), 1.0);
  // The inset is taken off the header first: 252.2 − 132 − 35 = 85.2, again half of 170.4.
  EXPECT_DOUBLE_EQ(PetHomeLayout::collapseFor(252.2, 302.4, 35), 0.5);  // the top inset counts as collapsed
}

TEST(PetHomeStatusTest, FirstMatchingRowOfTheTable) {
  (void)testing::qtApp();
  struct Row {
    const char* name;
    PetHomeStatusInputs in;
    PetHomeStatus out;
    QRgb color;
  };
  const QString berlin = "Berlin", riga = "Riga";
  // Inputs follow the field order of PetHomeStatusInputs: phase, switching, brake, saved route,
  // exit label, detected label and, where given, service unavailable.
  const Row rows[] = {
      {"switching while connecting", {P::connecting, true, false, false, berlin, riga},
       {K::switching, "Changing server", "Moki is digging a tunnel to another server", std::nullopt}, 0xFF8A6D3B},
      {"switching wins over blocked", {P::blocked, true, true, true, berlin, riga},
       {K::switching, "Changing server", "Moki is digging a tunnel to another server", std::nullopt}, 0xFFD95D43},
      {"blocked", {P::blocked, false, false, false, berlin, riga},
       {K::blocked, "Internet blocked by kill switch", "VPN stopped. Disconnect to restore internet access.",
        std::nullopt}, 0xFFD95D43},
      {"connecting", {P::connecting, false, false, false, "", ""},
       {K::connecting, "Connecting…", "Moki is digging an encrypted tunnel", std::nullopt}, 0xFF8A6D3B},
      {"braked wins over the saved route", {P::connected, false, true, true, berlin, riga},
       {K::braked, "Reconnecting", "The connection to servers is unstable right now. We keep trying automatically",
        std::nullopt}, 0xFF8A6D3B},
      {"saved route", {P::connected, false, false, true, berlin, riga},
       {K::on, "Protected", "Using a saved route · updating quietly", std::nullopt}, 0xFF0E8F73},
      {"connected", {P::connected, false, false, false, berlin, riga},
       {K::on, "Protected", "IP hidden · traffic routed through ", berlin}, 0xFF0E8F73},
      {"connected without an exit location", {P::connected, false, false, false, "", riga},
       {K::on, "Protected", "IP hidden · traffic routed through ", "another country"}, 0xFF0E8F73},
      {"brake only counts while connected", {P::disconnecting, false, true, false, berlin, riga},
       {K::disconnecting, "Disconnecting…", "Moki is heading home", std::nullopt}, 0xFF8A6D3B},
      {"disconnected", {P::disconnected, false, false, false, berlin, riga},
       {K::off, "Not protected", "IP visible · ", riga}, 0xFFD95D43},
      {"disconnected, nothing detected", {P::disconnected, false, true, true, berlin, ""},
       {K::off, "Not protected", "IP visible · ", "detecting…"}, 0xFFD95D43},
      {"the service went away", {P::disconnected, false, false, false, berlin, riga, true},
       {K::off, "Not protected", "Ostrel service is not running. Reinstall Ostrel or restart your PC.", std::nullopt},
       0xFFD95D43},
      {"a connect after it went away", {P::connecting, false, false, false, "", "", true},
       {K::connecting, "Connecting…", "Moki is digging an encrypted tunnel", std::nullopt}, 0xFF8A6D3B},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PetHomeStatus status = petHomeStatus(row.in, en());
    EXPECT_EQ(status.kind, row.out.kind);
    EXPECT_EQ(status.title, row.out.title);
    EXPECT_EQ(status.subtitle, row.out.subtitle);
    EXPECT_EQ(status.tail, row.out.tail);
    // The colour comes from the computed kind together with the row's phase, so a switching status
    // is red while blocked and amber while connecting.
    EXPECT_EQ(petHomeTitleColor(status.kind, row.in.phase), row.color);
  }
}

// While the exit is unknown the status sentence ends in the catalogue's name
// for an unknown country, as it reads inside a sentence, in every language;
// never in the standalone placeholder.
TEST(PetHomeStatusTest, AnUnknownExitReadsAsAPlaceInTheSentence) {
  // Every supported catalogue must give a tail that differs from its standalone placeholder, and
  // from countryOther only in the case of its first letter.
  for (const LocaleCode& locale : AppLocalizations::supportedLocales()) {
    const AppLocalizations& t = lookupAppLocalizations(locale);
    SCOPED_TRACE(t.localeName().toStdString());
    const PetHomeStatus status = petHomeStatus({P::connected, false, false, false, "", ""}, t);
    // ASSERT ends the test here when no tail is set, before the dereferences below.
    ASSERT_TRUE(status.tail);
    EXPECT_NE(*status.tail, t.resolvingServer());
    EXPECT_EQ(status.tail->size(), t.countryOther().size());
    EXPECT_EQ(status.tail->mid(1), t.countryOther().mid(1));
    EXPECT_FALSE(status.tail->front().isUpper());
  }
}

TEST(PetHomeStatusTest, FiguresAsTheStatisticsShowThem) {
  // 425000 × 8 / 1 000 000 = 3.4 Mbit/s; 12 500 000 B/s is exactly 100.0.
  EXPECT_EQ(petHomeRateText(425000), "3.4");
  EXPECT_EQ(petHomeRateText(0), "0.0");
  EXPECT_EQ(petHomeRateText(12'500'000), "100.0");
  using namespace std::chrono;
  // Two hours and five minutes is 125 minutes: the minutes are not wrapped into hours.
  EXPECT_EQ(petHomeSessionText(hours(2) + minutes(5) + seconds(3)), "125:03");
  EXPECT_EQ(petHomeSessionText(seconds(65)), "01:05");
  // The 999 ms are dropped, not rounded up.
  EXPECT_EQ(petHomeSessionText(minutes(7) + seconds(5) + milliseconds(999)), "07:05");
  EXPECT_EQ(petHomeSessionText(milliseconds(0)), "00:00");
  // A negative session is clamped to zero instead of showing a minus sign.
  EXPECT_EQ(petHomeSessionText(milliseconds(-5000)), "00:00");
}

}  // namespace
}  // namespace ostrel::ui
