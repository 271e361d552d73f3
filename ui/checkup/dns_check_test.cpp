/*
 * Exercises the DNS check by running DnsChecker against a scripted system resolver and two local
 * HTTP stubs that play the DNS-over-HTTPS endpoints, all on a virtual clock. Each test fills
 * system->answers and the reference map, then start() builds a fresh DohResolver and DnsChecker
 * whose fixed label makes the nonexistent name always kNxName, and awaits the result. Requests
 * that lose the endpoint race outlive the check, so the fixture's destructor advances time and
 * waits for the counting fetcher to see every request end. The remaining tests drive the resolver
 * pieces directly: code mapping, JSON parsing, label form, a real localhost lookup and an
 * endpointless resolver.
 */
#include "ui/checkup/dns_check.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/testing/counting_fetcher.h"
#include "ui/checkup/testing/http_stub.h"
#include "ui/checkup/testing/loopback_config.h"
#include "ui/foundation/json.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::HttpStub;
using testing::StubReply;

constexpr char kHost[] = "127.0.0.1";  // the API base's host in every configuration here
// The fixed label from start() plus the suffix the checker appends under this configuration, as
// the nx_name fact in the ordering test asserts.
constexpr char kNxName[] = "nx-fixedlabel0000000.example.test";

// The system resolver: scripted answers by name; a name without one never answers.
class FakeSystemResolver : public SystemResolver {
 public:
  // Keyed by the exact name asked; each entry is a factory, so it can return an answer or throw
  // when resolve calls it.
  std::map<QString, std::function<DnsAnswer()>> answers;

  QCoro::Task<DnsAnswer> resolve(QString name) override {
    const auto found = answers.find(name);
    // A name without an entry awaits _never, which nothing settles, so the lookup hangs; the
    // timeout test relies on this by clearing the map.
    if (found == answers.end()) {
      auto never = _never.result();
      DnsAnswer answer = co_await never;
      co_return answer;
    }
    co_return found->second();
  }

 private:
  PendingResult<DnsAnswer> _never;
};

// The lambda captures the list by value, so the answer stays valid after this helper returns.
std::function<DnsAnswer()> addresses(QStringList list) {
  return [list] { return DnsAnswer(DnsAddresses{list}); };
}
std::function<DnsAnswer()> nxdomain() {
  return [] { return DnsAnswer(DnsNxdomain{}); };
}
// The captured pointer is kept as is, so callers pass string literals; the throw happens on each
// resolve, giving the checker a failed lookup rather than an answer.
std::function<DnsAnswer()> failure(const char* code) {
  return [code]() -> DnsAnswer { throw CheckupError(code); };
}

// A DNS-over-HTTPS answer in the JSON form.
QByteArray dohBody(int status, QStringList a = {}) {
  // "Status" is read as DNS response code: 0 with addresses an answer, 0 without noData, 3
  // NXDOMAIN, and any other (2 here) the error doh_rcode_N, as the parse cases below show.
  Json body{{"Status", status}, {"Answer", Json::array()}};
  // Every address becomes a type 1 record; the parser ignores the record name, so "x." serves for
  // all.
  for (const auto& address : a) body["Answer"].push_back({{"name", "x."}, {"type", 1}, {"data", address.toStdString()}});
  return QByteArray::fromStdString(body.dump());
}

class DnsCheckTest : public testing::QtAppTest {
 protected:
  DnsCheckTest() {
    // Both stubs serve both paths from one map, so whichever endpoint wins the race gives the same
    // answer.
    for (auto* stub : {&cloudflare, &google}) {
      stub->on("/dns-query", [this](const testing::StubRequest& request) { return answer(request); });
      stub->on("/resolve", [this](const testing::StubRequest& request) { return answer(request); });
    }
  }
  // The reference's losing requests outlive the checks that raced them: they
  // end before the fetcher and the clock they count on go.
  ~DnsCheckTest() override {
    // Five seconds passes the resolver's 4 s default limit, so every hanging request's timer fires
    // and the fetcher's ended count can catch up with started.
    time.advance(5s);
    EXPECT_TRUE(testing::runLoopUntil([&] { return fetcher->ended == fetcher->started; }));
  }

  StubReply answer(const testing::StubRequest& request) {
    const QString name = QUrlQuery(QString::fromLatin1(request.query())).queryItemValue("name");
    const auto found = reference.find(name);
    // An unknown name gets Status 2, which fails parsing at each endpoint, so the resolver reports
    // doh_unavailable; the cases without a reference answer depend on this.
    if (found == reference.end()) return StubReply(200, {}, dohBody(2), false, {});
    return StubReply(200, {}, found->second, false, {});
  }

  CheckupConfig config() {
    return testing::loopbackConfig(
        testing::LoopbackEndpoints().withDoh({cloudflare.url("/dns-query"), google.url("/resolve")}));
  }

  // Each call makes a new resolver and checker sharing this fixture's fetcher, fake resolver and
  // clock; the fixed label keeps the NX question predictable.
  QCoro::Task<CheckResult> start(bool vpn = false, std::optional<PathSnapshot> path = std::nullopt) {
    auto doh = std::make_shared<DohResolver>(config().dohEndpoints, fetcher);
    DnsChecker checker(system, doh, [] { return QStringLiteral("nx-fixedlabel0000000"); }, time);
    return checker.run(CheckupContext{vpn, config(), std::move(path)});
  }

  VirtualTime time;
  // Built on the virtual clock, so request timeouts fire only on time.advance.
  std::shared_ptr<testing::CountingFetcher> fetcher = std::make_shared<testing::CountingFetcher>(time);
  std::shared_ptr<FakeSystemResolver> system = std::make_shared<FakeSystemResolver>();
  HttpStub cloudflare{"127.0.0.1"};
  HttpStub google{"127.0.0.1"};
  // The reference's answers by name; a name without one gets "Status" 2.
  std::map<QString, QByteArray> reference;
};

TEST_F(DnsCheckTest, VerdictsOverTheEdgeCases) {
  const struct {
    const char* name;
    std::function<DnsAnswer()> systemHost;
    std::function<DnsAnswer()> systemNx;
    std::optional<QByteArray> referenceHost;
    std::optional<QByteArray> referenceNx;
    CheckStatus status;
    CheckReason reason;
    std::vector<TextMap::Entry> facts;  // checked among the result's
  } cases[] = {
      {"private answer", addresses({"10.0.0.5"}), nxdomain(), dohBody(0, {"203.0.113.7"}), dohBody(3),
       CheckStatus::risk, CheckReason::dnsPrivateAnswer, {{"non_public_answer", "10.0.0.5"}, {"nx_test", "passed"}}},
      {"nx hijack though the host agrees", addresses({"203.0.113.7"}), addresses({"198.51.100.9"}),
       dohBody(0, {"203.0.113.7"}), dohBody(3), CheckStatus::risk, CheckReason::dnsNXDomainHijack,
       {{"nx_test", "hijacked"}, {"nx_hijack_answer", "198.51.100.9"}, {"nx_reference_answer", "nxdomain"}}},
      {"wildcard zone", addresses({"203.0.113.7"}), addresses({"203.0.113.8"}), dohBody(0, {"203.0.113.7"}),
       dohBody(0, {"203.0.113.8"}), CheckStatus::ok, CheckReason::dnsConsistent,
       {{"nx_test", "skipped_wildcard_zone"}, {"match", "intersect"}}},
      {"ipv6 only against an ipv4 reference", addresses({"2001:db8::1"}), nxdomain(), dohBody(0, {"203.0.113.7"}),
       dohBody(3), CheckStatus::warning, CheckReason::dnsAnswerDiffers, {{"match", "none"}}},
      {"nat64", addresses({"64:ff9b::cb00:7107"}), nxdomain(), dohBody(0, {"203.0.113.7"}), dohBody(3),
       CheckStatus::ok, CheckReason::dnsConsistent, {{"nat64", "true"}, {"match", "intersect"}}},
      {"mapped private answer is no private answer", addresses({"::ffff:10.0.0.5"}), nxdomain(),
       dohBody(0, {"203.0.113.7"}), dohBody(3), CheckStatus::warning, CheckReason::dnsAnswerDiffers, {{"match", "none"}}},
      {"differs but inside the expected networks", addresses({"198.51.100.4"}), nxdomain(),
       dohBody(0, {"203.0.113.7"}), dohBody(3), CheckStatus::ok, CheckReason::dnsConsistent,
       {{"match", "expected_network"}}},
      {"no reference, expected network", addresses({"198.51.100.4"}), nxdomain(), std::nullopt, std::nullopt,
       CheckStatus::ok, CheckReason::dnsConsistent,
       {{"reference_answer", "error:doh_unavailable"}, {"match", "expected_network"}}},
      {"no reference, elsewhere", addresses({"203.0.113.7"}), nxdomain(), std::nullopt, std::nullopt,
       CheckStatus::unknown, CheckReason::dnsReferenceUnavailable, {{"reference_answer", "error:doh_unavailable"}}},
      {"system blocked", nxdomain(), failure("gai_-3"), dohBody(0, {"203.0.113.7"}), dohBody(3), CheckStatus::warning,
       CheckReason::dnsBlocked, {{"system_answer", "nxdomain"}, {"nx_system_answer", "error:gai_-3"}, {"nx_test", "failed"}}},
      {"nothing anywhere", failure("gai_-3"), nxdomain(), std::nullopt, std::nullopt, CheckStatus::unknown,
       CheckReason::dnsCheckFailed, {{"system_answer", "error:gai_-3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system->answers = {{kHost, c.systemHost}, {kNxName, c.systemNx}};
    // Cleared each round so one case's reference answers never leak into the next.
    reference.clear();
    if (c.referenceHost) reference[kHost] = *c.referenceHost;
    if (c.referenceNx) reference[kNxName] = *c.referenceNx;
    const CheckResult result = awaitTask(start());
    EXPECT_EQ(result.status(), c.status);
    EXPECT_EQ(result.reason(), c.reason);
    // Only the listed facts are checked; others the result carries are ignored.
    for (const auto& [key, value] : c.facts) EXPECT_EQ(result.facts().value(key), value) << key.toStdString();
  }
}

TEST_F(DnsCheckTest, FactsInOrderAndTheRequestsTheReferenceSees) {
  system->answers = {{kHost, addresses({"203.0.113.7"})}, {kNxName, nxdomain()}};
  // The duplicate is returned as sent, showing below that the reference_answer fact keeps it.
  reference[kHost] = dohBody(0, {"203.0.113.7", "203.0.113.7"});
  reference[kNxName] = dohBody(3);
  PathSnapshot privateDns;
  // A private DNS server name makes the resolver fact "private_dns"; without one, the vpn flag
  // picks "vpn" or "network".
  privateDns.privateDnsServerName = "dns.example";
  const CheckResult result = awaitTask(start(false, privateDns));
  EXPECT_EQ(result.facts().keys(), (std::vector<QString>{"host", "system_answer", "reference_answer", "nx_name",
                                                         "nx_system_answer", "nx_reference_answer", "via", "resolver",
                                                         "nx_test", "match"}));
  EXPECT_EQ(result.facts().value("reference_answer"), "203.0.113.7,203.0.113.7");
  EXPECT_EQ(result.facts().value("nx_name"), kNxName);
  EXPECT_EQ(result.facts().value("resolver"), "private_dns");
  EXPECT_EQ(awaitTask(start(true)).facts().value("resolver"), "vpn");
  EXPECT_EQ(awaitTask(start(false)).facts().value("resolver"), "network");

  // Both questions race, so the first request a stub saw may be either; the query check accepts
  // both.
  const auto& request = cloudflare.requests().front();
  EXPECT_EQ(request.header("Accept"), "application/dns-json");
  EXPECT_TRUE(request.query() == "name=127.0.0.1&type=A" || request.query() == QByteArray("name=") + kNxName + "&type=A")
      << request.query().toStdString();
  EXPECT_EQ(google.requests().front().path(), "/resolve");
}

TEST_F(DnsCheckTest, ALookupSlowerThanItsLimitReadsTimeout) {
  system->answers.clear();  // the system resolver never answers
  for (auto* stub : {&cloudflare, &google}) {
    stub->on("/dns-query", StubReply::hanging());
    stub->on("/resolve", StubReply::hanging());
  }
  auto pending = start();
  // Waiting until each stub got both questions ensures the request timers are armed before time
  // moves.
  ASSERT_TRUE(testing::runLoopUntil([&] { return cloudflare.requests().size() == 2 && google.requests().size() == 2; }));
  // The check ends at exactly 4.5 s of virtual time: 4499 ms leaves it pending and one more
  // millisecond finishes it.
  time.advance(4499ms);
  EXPECT_FALSE(pending.isReady());
  time.advance(1ms);
  ASSERT_TRUE(testing::runLoopUntilDone(pending));
  const CheckResult result = awaitTask(std::move(pending));
  EXPECT_EQ(result.facts().value("system_answer"), "error:timeout");
  EXPECT_EQ(result.facts().value("nx_system_answer"), "error:timeout");
  EXPECT_EQ(result.facts().value("reference_answer"), "error:doh_unavailable");  // each request gave up at 4 s
  EXPECT_EQ(result.reason(), CheckReason::dnsCheckFailed);
}

TEST(DnsResolversTest, CodesBodiesAndLabels) {
  const struct {
    int code;
    const char* outcome;
  } codes[] = {{7, "nxdomain"}, {8, "nxdomain"}, {EAI_NONAME, "nxdomain"}, {EAI_NODATA, "nxdomain"},
               {-3, "gai_-3"},  {EAI_FAIL, "gai_-4"}, {11001, "gai_11001"}};
  for (const auto& c : codes) {
    QString outcome;
    try {
      // Any non-NXDOMAIN answer becomes "other", which matches no expected outcome and so fails
      // the row.
      outcome = toString(LookupSystemResolver::answerForCode(c.code)) == "DnsAnswer.nxdomain" ? "nxdomain" : "other";
    } catch (const CheckupError& error) {
      outcome = error.code();
    }
    EXPECT_EQ(outcome, c.outcome) << c.code;
  }

  // Arrays `depth` deep around `inner`.
  const auto nested = [](int depth, const QByteArray& inner = {}) {
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
  };
  const struct {
    QByteArray body;
    const char* outcome;
  } bodies[] = {
      {R"({"Status":0,"Answer":[{"type":5,"data":"alias."},{"type":1,"data":"203.0.113.7"},{"type":1,"data":"::1"}]})",
       "DnsAnswer.addresses([203.0.113.7])"},
      {R"({"Status":0,"Answer":[{"type":1,"data":"1.2.3.4"},{"type":1.0,"data":"1.2.3.4"}]})",
       "DnsAnswer.addresses([1.2.3.4, 1.2.3.4])"},
      {R"({"Status":0})", "DnsAnswer.noData"},
      {R"({"Status":3})", "DnsAnswer.nxdomain"},
      {R"({"Status":2})", "doh_rcode_2"},
      {R"({"Status":2.5})", "doh_bad_body"},
      {R"({"Status":"0"})", "doh_bad_body"},
      {R"([1,2])", "doh_bad_body"},
      {R"({"Status":0,)", "doh_bad_body"},
      {R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])", "doh_bad_body"},
      // Deep but valid JSON is an answer like any other, up to the shared bound.
      {R"({"Status":0,"Answer":[{"type":1,"data":"1.2.3.4"}],"Extra":)" + nested(39) + "}",
       "DnsAnswer.addresses([1.2.3.4])"},
      {R"({"Status":0,"Extra":)" + nested(static_cast<int>(kJsonMaxDepth)) + "}", "doh_bad_body"},
  };
  for (const auto& b : bodies) {
    QString outcome;
    try {
      outcome = toString(DohResolver::parse(b.body));
    } catch (const CheckupError& error) {
      outcome = error.code();
    }
    EXPECT_EQ(outcome, b.outcome) << b.body.left(100).toStdString();
  }

  // Twenty draws check the form; with 36 to the 16th possible labels, two equal draws in a row are
  // practically excluded.
  for (int i = 0; i < 20; ++i) {
    const QString label = makeRandomLabel();
    static const QRegularExpression form("^nx-[a-z0-9]{16}$");
    EXPECT_TRUE(form.match(label).hasMatch()) << label.toStdString();
  }
  EXPECT_NE(makeRandomLabel(), makeRandomLabel());
}

TEST(DnsResolversTest, TheRealResolverAnswersLocalhost) {
  testing::qtApp();
  LookupSystemResolver resolver;
  // Uses the host's real resolver, so the result depends on its localhost entry.
  const DnsAnswer answer = awaitTask(resolver.resolve("localhost"));
  ASSERT_TRUE(std::holds_alternative<DnsAddresses>(answer)) << toString(answer).toStdString();
  QStringList list = std::get<DnsAddresses>(answer).addresses;
  EXPECT_TRUE(list.contains("127.0.0.1") || list.contains("::1")) << list.join(",").toStdString();
  // removeDuplicates returns how many it removed, so zero means the lookup returned no repeats.
  EXPECT_EQ(list.removeDuplicates(), 0);
}

TEST(DnsResolversTest, AResolverWithoutEndpointsFailsAtOnce) {
  testing::qtApp();
  // With no endpoints the resolver throws before any request, so the fetcher is never used.
  DohResolver resolver({}, std::make_shared<IoHttpFetcher>());
  try {
    awaitTask(resolver.resolveA("example.test"));
    // Reached only when resolveA returned instead of throwing.
    ADD_FAILURE() << "expected a failure";
  } catch (const CheckupError& error) {
    EXPECT_EQ(error.code(), "doh_no_endpoints");
  }
}

}  // namespace
}  // namespace ostrel::ui
