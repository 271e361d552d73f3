// Route outcome reports: which candidate is reported, and the report itself
// against loopback bases.
#include "ui/connection/vpn_route_outcome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using testing::LoopbackReply;
using testing::runLoopUntil;

const QString kContextId = "route_ctx-0123456789";
const QStringList kCandidates = {"L1", "L2", "L3", "L4", "L5"};

struct Report {
  int ordinal;
  QString contextId;
  bool success;
  QString token;
  bool operator==(const Report&) const = default;
};

class RecordingReporter : public VpnRouteOutcomeReporter {
 public:
  void report(int ordinal, QString contextId, bool success, QString token) override {
    reports.append({ordinal, contextId, success, token});
  }
  QList<Report> reports;
};

TEST(VpnRouteCandidateBundleTest, OnlyTheFirstFourCandidatesAreReported) {
  struct Case {
    QString link;
    QString token;
    std::optional<int> ordinal;
    bool reported;
  };
  const Case cases[] = {
      {"L1", "t", 0, true},  {"L2", "t", 1, true},  {"L4", "t", 3, true},   {"L5", "t", std::nullopt, false},
      {"L9", "t", std::nullopt, false}, {"", "t", std::nullopt, false}, {"L2", "", 1, false},
  };
  for (const Case& c : cases) {
    RecordingReporter reporter;
    const VpnRouteCandidateBundle bundle(kContextId, kCandidates, reporter);
    EXPECT_EQ(bundle.ordinalOf(c.link), c.ordinal) << c.link.toStdString();
    bundle.reportOutcome(c.link, false, c.token);
    const QList<Report> expected =
        c.reported ? QList<Report>{{*c.ordinal, kContextId, false, c.token}} : QList<Report>{};
    EXPECT_EQ(reporter.reports, expected) << c.link.toStdString();
  }

  // A link listed twice counts at its first place.
  EXPECT_EQ(VpnRouteCandidateBundle(kContextId, {"L1", "L2", "L1"}).ordinalOf("L1"), 0);

  // A bundle needs the answer's route context id.
  VpnSubscriptionSnapshot snapshot{.status = 200, .configs = kCandidates};
  EXPECT_FALSE(VpnRouteCandidateBundle::fromSnapshot(snapshot));
  snapshot.routeDiagnosticContextId = "";
  EXPECT_FALSE(VpnRouteCandidateBundle::fromSnapshot(snapshot));
  snapshot.routeDiagnosticContextId = kContextId;
  const auto bundle = VpnRouteCandidateBundle::fromSnapshot(snapshot);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->contextId(), kContextId);
  EXPECT_EQ(bundle->candidateLinks(), kCandidates);
}

class ApiVpnRouteOutcomeReporterTest : public testing::ApiLoopbackTest {};

TEST_F(ApiVpnRouteOutcomeReporterTest, ReportsArePostedWithoutWaitingAndNeverFail) {
  const ApiVpnRouteOutcomeReporter& reporter = ApiVpnRouteOutcomeReporter::shared();
  const VpnRouteCandidateBundle bundle(kContextId, kCandidates);
  primary.on("POST", "/api/route/outcome", LoopbackReply::json(200, "{}"));
  bundle.reportOutcome("L5", true, "t");  // not ranked: nothing is sent
  bundle.reportOutcome("L2", true, "t");
  EXPECT_EQ(primary.hits(), 0);  // started, not waited for
  EXPECT_EQ(reporter.running(), 1);
  ASSERT_TRUE(runLoopUntil([&] { return primary.hits() >= 1; }));
  const testing::LoopbackRequest request = primary.requests().value(0);
  EXPECT_EQ(request.path(), "/api/route/outcome");
  EXPECT_EQ(request.header("Authorization"), "Bearer t");
  EXPECT_EQ(Json::parse(request.body.toStdString()),
            Json::parse(R"({"diagnostic_context_id":"route_ctx-0123456789","candidate_ordinal":1,"success":true})"));

  // Both bases down: the report ends quietly and the caller goes on.
  primary.on("POST", "/api/route/outcome", LoopbackReply::closing());
  fallback.on("POST", "/api/route/outcome", LoopbackReply::closing());
  bundle.reportOutcome("L1", false, "t");
  ASSERT_TRUE(runLoopUntil([&] { return fallback.hits() >= 1; }));
  EXPECT_GE(primary.hits("POST", "/api/route/outcome"), 2);
  EXPECT_EQ(Json::parse(fallback.requests()[0].body.toStdString())["candidate_ordinal"], 0);
  // The report runs on after the caller moved on; the network client may
  // still resend its last try when the fallback closes. Let it end before the
  // servers go: a request left in flight would outlive the test.
  EXPECT_TRUE(runLoopUntil([&] { return reporter.running() == 0; }));
}

}  // namespace
}  // namespace ostrel::ui
