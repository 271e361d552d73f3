// Checks against loopback servers standing for the web host and the two API
// hosts, on virtual time.
#include <gtest/gtest.h>

#include "ui/shell/testing/updater_loopback.h"

namespace ostrel::ui::testing {
namespace {

using namespace std::chrono_literals;

// Adds to the loopback fixture only a count of manifest GETs that reach the web server, the figure
// most of the timing checks below compare.
class WindowsUpdaterCheckTest : public UpdaterLoopbackTest {
 protected:
  int manifestHits() { return web.hits("GET", kManifestPath); }
};

// The timer is armed once even though start is called twice. At 29 s no request has gone out; at
// 30 s exactly one has. The next check then waits a full 21600 s (6 h), so 21599 s later the count
// is still 1.
TEST_F(WindowsUpdaterCheckTest, FirstCheckAfter30sThenEvery6h) {
  serve(web, {});
  updater.start();
  updater.start();  // armed once
  time.advance(29s);
  ASSERT_TRUE(runLoopUntil([&] { return true; }));
  EXPECT_EQ(manifestHits(), 0);
  time.advance(1s);
  ASSERT_TRUE(runLoopUntil([&] { return updater.available.value().has_value(); }));
  EXPECT_EQ(manifestHits(), 1);
  // no-cache makes any cache on the way revalidate, so each periodic check reads the current
  // manifest.
  EXPECT_EQ(web.requests().value(0).header("Cache-Control"), "no-cache");
  time.advance(21599s);
  EXPECT_EQ(manifestHits(), 1);
  // Each check ends (its offer shows) before the next tick, which would
  // otherwise find it still running.
  const auto offeredBuild = [&] { return updater.available.value() ? updater.available.value()->manifest.build : 0; };
  // The second tick falls 21600 s after the first check and must offer the newly served build 151.
  serve(web, ManifestFields{.build = 151});
  time.advance(1s);
  ASSERT_TRUE(runLoopUntil([&] { return offeredBuild() == 151; }));
  EXPECT_EQ(manifestHits(), 2);
  serve(web, ManifestFields{.build = 152});
  // One more whole interval brings the third tick, which offers build 152.
  time.advance(21600s);
  ASSERT_TRUE(runLoopUntil([&] { return offeredBuild() == 152; }));
  EXPECT_EQ(manifestHits(), 3);
}

// The web host answers 500, so the API host's manifest decides. The offer takes the API URL as its
// source, is not required, and is published in available. The 500 is logged against the web URL,
// and the fallback server is never asked.
TEST_F(WindowsUpdaterCheckTest, NextHostDecidesWhenTheWebHostFails) {
  web.always("GET", kManifestPath, LoopbackReply::json(500, "{}"));
  ManifestFields fields;
  fields.notes = {{"en", "Faster"}};
  serve(api, fields);
  web.always("GET", kManifestPath, LoopbackReply::json(500, "{}"));
  const auto offer = run(updater.checkNow());
  ASSERT_TRUE(offer);
  // 150 is the default build of ManifestFields.
  EXPECT_EQ(offer->manifest.build, 150);
  EXPECT_EQ(offer->sourceUrl, "https://api.ostrel.app/dl/windows/latest.json");
  EXPECT_FALSE(offer->isRequired);
  EXPECT_EQ(updater.available.value(), offer);
  EXPECT_TRUE(logged("windows_updater: https://ostrel.app/dl/windows/latest.json -> 500")) << log.join('\n').toStdString();
  EXPECT_EQ(fallback.hits(), 0);
}

// After a first offer, the web host answers 200 with a manifest that fails parsing and the API
// host drops the connection. The earlier offer stays, checkNow still returns it, and the parse
// error is logged against the web URL.
TEST_F(WindowsUpdaterCheckTest, InvalidOrUnreachableManifestsKeepTheOffer) {
  serve(web, {});
  ASSERT_TRUE(run(updater.checkNow()));
  web.always("GET", kManifestPath, LoopbackReply::json(200, "{\"version\":1}"));
  api.always("GET", kManifestPath, LoopbackReply::closing());
  ASSERT_TRUE(run(updater.checkNow()));  // nothing answered: the offer stays
  EXPECT_TRUE(logged("windows_updater: https://ostrel.app/dl/windows/latest.json -> bad version"))
      << log.join('\n').toStdString();
}

// The 20 s limit covers the whole answer. The head and 5 body bytes arrive, the rest waits behind
// the gate, and at 20 s the web attempt is given up so the API host's build 160 is offered. The
// gate opens only after the check has ended, so the late body cannot count.
TEST_F(WindowsUpdaterCheckTest, WholeManifestWithin20s) {
  LoopbackReply slow = LoopbackReply::json(200, ManifestFields{}.json());
  slow.bodyGate = std::make_shared<LoopbackGate>();
  slow.bodyBeforeGate = 5;
  web.always("GET", kManifestPath, slow);
  serve(api, ManifestFields{.build = 160});
  auto check = updater.checkNow();
  ASSERT_TRUE(runLoopUntil([&] { return web.hits() == 1; }));
  ASSERT_TRUE(runLoopUntil([&] { return true; }, 50ms));
  time.advance(20s);  // the head came, the body did not: the whole answer is late
  ASSERT_TRUE(runLoopUntilDone(check));
  slow.bodyGate->open();
  ASSERT_TRUE(updater.available.value());
  EXPECT_EQ(updater.available.value()->manifest.build, 160);
}

// The time limit runs from the first hop. The redirect's head is held for 15 s, and the redirected
// request then stalls. Five seconds later the attempt times out, even though the second hop had
// only 5 s. The API host's manifest at the normal path then supplies build 160.
TEST_F(WindowsUpdaterCheckTest, TheManifestLimitSpansRedirects) {
  LoopbackReply redirect{302, {{"Location", "https://api.ostrel.app/elsewhere.json"}}, {}};
  redirect.headGate = std::make_shared<LoopbackGate>();
  web.always("GET", kManifestPath, redirect);
  LoopbackReply stalled = LoopbackReply::json(200, ManifestFields{.build = 170}.json());
  stalled.headGate = std::make_shared<LoopbackGate>();
  api.always("GET", "/elsewhere.json", stalled);
  serve(api, ManifestFields{.build = 160});
  auto check = updater.checkNow();
  ASSERT_TRUE(runLoopUntil([&] { return web.hits() == 1; }));
  time.advance(15s);
  redirect.headGate->open();
  ASSERT_TRUE(runLoopUntil([&] { return api.hits("GET", "/elsewhere.json") == 1; }));
  time.advance(5s);  // 20 s since the first hop began
  ASSERT_TRUE(runLoopUntilDone(check));
  stalled.headGate->open();
  EXPECT_TRUE(logged("windows_updater: https://ostrel.app/dl/windows/latest.json -> answer not complete within the time limit"))
      << log.join('\n').toStdString();
  ASSERT_TRUE(updater.available.value());
  EXPECT_EQ(updater.available.value()->manifest.build, 160);
}

// The manifest's build 150 is higher, but its version 1.5.0 is below the running 1.6.0, so there
// is no offer and available stays empty.
TEST_F(WindowsUpdaterCheckTest, HigherBuildWithLowerVersionOffersNothing) {
  serve(web, {});
  running.version = "1.6.0";
  EXPECT_EQ(run(updater.checkNow()), std::nullopt);
  EXPECT_EQ(updater.available.value(), std::nullopt);
}

// minSupportedBuild 120 is above the running build, so the offer is required. dismiss leaves it in
// available, and a later check still returns it.
TEST_F(WindowsUpdaterCheckTest, RequiredOfferStaysOnDismiss) {
  serve(web, ManifestFields{.minSupportedBuild = 120});
  const auto offer = run(updater.checkNow());
  ASSERT_TRUE(offer && offer->isRequired);
  updater.dismiss();
  EXPECT_EQ(updater.available.value(), offer);
  ASSERT_TRUE(run(updater.checkNow()));
}

// dismiss clears available and hides that same build from later checks. A newer build, 151 with
// version 1.5.1, is offered again.
TEST_F(WindowsUpdaterCheckTest, DismissedBuildStaysAwayNewerOneComes) {
  serve(web, {});
  ASSERT_TRUE(run(updater.checkNow()));
  updater.dismiss();
  EXPECT_EQ(updater.available.value(), std::nullopt);
  EXPECT_EQ(run(updater.checkNow()), std::nullopt);
  serve(web, ManifestFields{.version = "1.5.1", .build = 151});
  const auto newer = run(updater.checkNow());
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->manifest.build, 151);
}

// A running build of 0 stops the check before any request: nothing is returned, one line is logged
// and the web host gets no hits.
TEST_F(WindowsUpdaterCheckTest, NoBuildNumberDisablesUpdates) {
  serve(web, {});
  running.build = 0;
  EXPECT_EQ(run(updater.checkNow()), std::nullopt);
  EXPECT_TRUE(logged("windows_updater: no build number, updates disabled"));
  EXPECT_EQ(web.hits(), 0);
}

// A redirect to the API host's manifest is followed, but sourceUrl stays the URL first requested.
TEST_F(WindowsUpdaterCheckTest, RedirectsOnlyToAllowedHosts) {
  web.always("GET", kManifestPath, {302, {{"Location", "https://api.ostrel.app/dl/windows/latest.json"}}, {}});
  serve(api, {});
  api.always("GET", "/elsewhere.json", LoopbackReply::json(200, ManifestFields{.build = 170}.json()));
  ASSERT_TRUE(run(updater.checkNow()));
  EXPECT_EQ(updater.available.value()->sourceUrl, "https://ostrel.app/dl/windows/latest.json");

  // A foreign host, plain http and a non-default port are each refused with "is not allowed", and
  // the API host then supplies the offer.
  for (const char* location : {"https://evil.example/dl/windows/latest.json", "http://api.ostrel.app/x.json",
                               "https://api.ostrel.app:8443/x.json"}) {
    web.always("GET", kManifestPath, {302, {{"Location", location}}, {}});
    // Cleared so that the first log line belongs to this round.
    log.clear();
    ASSERT_TRUE(run(updater.checkNow()));
    EXPECT_EQ(updater.available.value()->sourceUrl, "https://api.ostrel.app/dl/windows/latest.json") << location;
    EXPECT_TRUE(log.value(0).contains("is not allowed")) << log.join('\n').toStdString();
  }
}

}  // namespace
}  // namespace ostrel::ui::testing
