#include "tools/standins/backend/standin_backend.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/socket.h>

#include "common/testing/read_file.h"
#include "common/testing/temp_dir.h"
#include "platform/iphelper/iphelper.h"
#include "tools/standins/standin_network.h"
#include "ui/api/testing/loopback_probe_targets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/records/deployment_file.h"
#include "ui/records/pairing_link.h"
#include "ui/records/recovery_types.h"

namespace ostrel::standins {
namespace {

using Json = nlohmann::json;

// One HTTP reply as the test saw it. Header names are stored lower-case, and header() lower-cases
// its argument, so case never matters.
struct Answer {
  int status = -1;  // -1: no answer
  QByteArray body;
  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  QMap<QByteArray, QByteArray> headers;
  // Parsing never throws here: an unparseable body gives a discarded value, which equals no
  // expected JSON.
  Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

class StandinBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application must exist before any network object is used.
    ui::testing::qtApp();
    // Seeds the interface tables with the physical adapter only, so TunnelUp starts false and geo
    // answers the direct place.
    SeedPhysicalNetwork(root_.path());
    backend_.emplace(root_.path(), [this](const std::string& line) {
      // The same mutex guards lines_ for PrintedCode and LastApprovalLine.
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
  }

  // A request the way the desktop program makes it: over TLS, trusting only
  // the backend's own authority.
  Answer Send(const QByteArray& method, const QString& path, const QByteArray& body = {}, const QByteArray& token = {},
             const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    // base() includes the port, and `path` may carry a query string.
    QNetworkRequest request(QUrl(backend_->base() + path));
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Only the backend's own authority is trusted, as the deployment file makes the program do.
    tls.setCaCertificates(QSslCertificate::fromData(backend_->caPem(), QSsl::Pem));
    request.setSslConfiguration(tls);
    // Content-Type is set only when a body is sent.
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Caps the wait at ten seconds, so a reply that never finishes cannot hang the test.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply closed without an HTTP status, as for an oversized body, leaves status at -1 and the
    // body empty.
    if (reply->isFinished() && status.isValid()) {
      answer.status = status.toInt();
      answer.body = reply->readAll();
      for (const auto& [name, value] : reply->rawHeaderPairs()) answer.headers[name.toLower()] = value;
    }
    // deleteLater frees the reply once control returns to the event loop.
    reply->deleteLater();
    return answer;
  }

  // The code the backend printed for the address.
  std::string PrintedCode(const std::string& address) {
    std::lock_guard lock(mu_);
    // The address goes into the pattern as is. regex_match needs the whole line, so a longer
    // address's line does not match.
    const std::regex pattern("code for " + address + ": ([0-9]{6})");
    std::smatch match;
    // Searches newest first, so a later code for the same address wins over an earlier one.
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      if (std::regex_match(*it, match, pattern)) return match[1];
    }
    return {};
  }

  // Signs in by e-mail through both HTTP steps, with device "d" named "n". A failing step is
  // reported and yields an empty token.
  QByteArray SignIn(const std::string& address = "new@example.com") {
    const QByteArray email = QByteArray::fromStdString(address);
    EXPECT_EQ(Send("POST", "/api/auth/email/start", R"({"email":")" + email + R"("})").status, 200);
    const Answer verified = Send("POST", "/api/auth/email/verify",
                                 R"({"email":")" + email + R"(","code":")" + QByteArray::fromStdString(PrintedCode(address)) +
                                     R"(","device_id":"d","device_name":"n","locale":"en","email_marketing":false})");
    EXPECT_EQ(verified.status, 200) << verified.body.toStdString();
    return QByteArray::fromStdString(verified.json().value("token", ""));
  }

  std::mutex mu_;
  std::vector<std::string> lines_;  // the backend's console
  // root_ is declared before backend_, so the directory outlives the backend that writes into it.
  testing::TempDir root_{"standin-backend"};
  // An optional, so the backend is built in SetUp after the Qt application exists.
  std::optional<StandinBackend> backend_;
  // Declared last, so it is destroyed first, before the backend it talks to.
  QNetworkAccessManager network_;
};

TEST_F(StandinBackendTest, TheDeploymentFileIsOneTheProgramAccepts) {
  const std::string path = backend_->WriteDeploymentFile();
  // The file lands under the run's root, not the machine's /etc.
  EXPECT_EQ(path, root_.path() + "/etc/ostrel/deployment.json");
  const auto loaded = ui::loadDeploymentFileUnder(QString::fromStdString(root_.path()));
  // The defaults are restored before the ASSERT, so they are restored even when loading fails.
  ui::DeploymentSettings::restoreDefaults();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->settings.apiBases(), (QStringList{backend_->base(), backend_->base()}));
  EXPECT_EQ(loaded->settings.payloadProbeUrls().value(0), backend_->base() + ui::kPayloadProbePath);
  EXPECT_EQ(loaded->settings.cheapProbeUrls().value(1), backend_->base() + ui::kCheapProbePath);
  EXPECT_EQ(loaded->settings.checkupDohOverride, (QStringList{backend_->base() + "/dns-query", backend_->base() + "/resolve"}));
  EXPECT_EQ(loaded->settings.checkupCaptiveOverride.value(1), backend_->base() + ui::kCheapProbePath);
  EXPECT_EQ(loaded->settings.checkupIpv6TraceOverride, backend_->base() + "/cdn-cgi/trace");
  EXPECT_EQ(loaded->settings.checkupSystemResolverOverride, backend_->base() + "/system-resolver");
  EXPECT_EQ(loaded->trustedCertificatePem, backend_->caPem());
  // perms::all masks out every other bit; only owner read and write may remain, as the chmod to
  // 0600 leaves.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(StandinBackendTest, AnEmailCodeSignsInAndItsTokenOpensTheAccountsEndpoints) {
  // Without a token, the bundle is refused before any sign-in.
  EXPECT_EQ(Send("GET", "/api/sub?xhttp=1").status, 401);
  EXPECT_EQ(Send("POST", "/api/auth/email/start", R"({"email":"not an address"})").status, 400);
  // A body that is not JSON gets 400, like an invalid address.
  EXPECT_EQ(Send("POST", "/api/auth/email/start", "[").status, 400);
  EXPECT_EQ(Send("POST", "/api/auth/email/start", R"({"email":" New@Example.com "})").status, 200);
  const std::string code = PrintedCode("new@example.com");
  ASSERT_EQ(code.size(), 6u) << "printed: " << lines_.size() << " lines";
  // Picks a code that differs from the printed one, whatever that is.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  const Answer refused = Send("POST", "/api/auth/email/verify",
                              QByteArray::fromStdString(R"({"email":"new@example.com","device_id":"d","device_name":"n","code":")" +
                                                        wrong + "\"}"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json().value("error", ""), "invalid_code");
  const Answer payload = Send("POST", "/api/auth/email/verify",
                              QByteArray::fromStdString(R"({"email":"new@example.com","device_id":"d","device_name":"n","code":")" +
                                                        code + "\"}"));
  ASSERT_EQ(payload.status, 200);
  const Json body = payload.json();
  for (const char* key : {"token", "config", "account_id"}) EXPECT_FALSE(body.value(key, "").empty()) << key;
  EXPECT_EQ(body.value("email", ""), "new@example.com");
  const QByteArray token = QByteArray::fromStdString(body.value("token", ""));

  // A token the store never issued is refused like a missing one.
  EXPECT_EQ(Send("GET", "/api/sub?xhttp=1", {}, "other-token").status, 401);
  // Query parameters play no part in routing, which goes by method and path.
  const Answer bundle = Send("GET", "/api/sub?xhttp=1&network_type=ethernet", {}, token);
  ASSERT_EQ(bundle.status, 200);
  const Json links = bundle.json()["configs"];
  ASSERT_EQ(links.size(), 2u);
  // The first link is the one the sign-in payload named as config.
  EXPECT_EQ(links[0], body["config"]);
  for (const auto& link : links) EXPECT_TRUE(link.get<std::string>().starts_with("vless://")) << link;
  const Json locations = Send("GET", "/api/locations?lang=en", {}, token).json();
  EXPECT_EQ(locations["enabled"], true);
  EXPECT_EQ(locations["countries"][0]["code"], kExitCountryCode);
  EXPECT_EQ(Send("GET", "/api/flags", {}, token).status, 200);
  EXPECT_EQ(Send("GET", "/api/messages?lang=en", {}, token).json()["messages"], Json::array());
  EXPECT_TRUE(Send("GET", "/api/client-flags").json().contains("client_flags"));
}

// The sign-in, the configuration bundle and the device list each tell the
// program the account's plan; the settings and the device screen show
// whichever came last, so they agree.
TEST_F(StandinBackendTest, EveryAnswerNamesTheSamePlan) {
  ASSERT_EQ(Send("POST", "/api/auth/email/start", R"({"email":"plan@example.com"})").status, 200);
  const Json payload =
      Send("POST", "/api/auth/email/verify",
           QByteArray::fromStdString(R"({"email":"plan@example.com","device_id":"d","device_name":"n","code":")" +
                                     PrintedCode("plan@example.com") + "\"}"))
          .json();
  const QByteArray token = QByteArray::fromStdString(payload.value("token", ""));
  ASSERT_FALSE(token.isEmpty()) << payload;
  const Json bundle = Send("GET", "/api/sub?xhttp=1", {}, token).json();
  const Json list = Send("GET", "/api/devices", {}, token).json();
  // The sign-in payload names the cap device_limit; the bundle and the device list name it limit.
  EXPECT_EQ(payload["device_limit"], kDeviceLimit);
  EXPECT_EQ(bundle["limit"], kDeviceLimit);
  EXPECT_EQ(list["limit"], kDeviceLimit);
  EXPECT_EQ(payload["tier"], kTier);
  EXPECT_EQ(bundle["tier"], kTier);
  EXPECT_EQ(list["tier"], kTier);
}

TEST_F(StandinBackendTest, GeoAnswersTheExitWhileTheTunnelAdapterIsUp) {
  // With only the seeded physical adapter, geo gives the direct place.
  const Json direct = Send("GET", "/api/geo?lang=en").json();
  EXPECT_EQ(direct["city"], kDirectCity);
  EXPECT_EQ(direct["success"], true);
  // The proxy core stand-in's adapter in the run's tables.
  namespace ip = platform::iphelper;
  ip::PhysicalSpec adapter;
  adapter.alias = "ostrel-tun";
  adapter.address = "172.19.0.2/30";
  adapter.gateway = "";
  // Written to the same tables TunnelUp reads on each request, so the next geo call already sees
  // the exit.
  ASSERT_TRUE(ip::IpHelper::OpenFile(IpTablesUnder(root_.path()))->AddPhysicalInterface(adapter));
  const Json exit = Send("GET", "/api/geo").json();
  EXPECT_EQ(exit["city"], kExitCity);
  EXPECT_EQ(exit["country"], kExitCountry);
  EXPECT_EQ(exit["country_code"], kExitCountryCode);
}

TEST_F(StandinBackendTest, ProbesAnswerAndUnknownPathsAreNotFound) {
  const Answer payload = Send("GET", ui::kPayloadProbePath);
  EXPECT_EQ(payload.status, 200);
  // The body has the probe's fixed size and carries the digest of it in a header.
  EXPECT_EQ(payload.body.size(), ui::kProbePayloadBytes);
  EXPECT_EQ(payload.header("x-ostrel-probe-sha256"), ui::testing::payloadProbeDigest());
  EXPECT_EQ(Send("GET", ui::kCheapProbePath).status, 204);
  // POST /api/sub is 404 although GET exists, because routes match method and path together.
  for (const auto& [method, path] : {std::pair<QByteArray, QString>{"GET", "/api/nothing"}, {"POST", "/api/sub"},
                                     {"GET", "/"}}) {
    const Answer answer = Send(method, path);
    EXPECT_EQ(answer.status, 404) << path.toStdString();
    EXPECT_EQ(answer.json(), Json({{"error", "not_found"}})) << path.toStdString();
  }
}

TEST_F(StandinBackendTest, TheResolversKnowTheirOwnHostAndNoOtherName) {
  const QList<std::pair<QByteArray, QByteArray>> dnsJson{{"Accept", "application/dns-json"}};
  for (const char* path : {"/dns-query", "/resolve", "/system-resolver"}) {
    SCOPED_TRACE(path);
    // The own host's A question answers with the host itself as data and a TTL of 300.
    const Answer own = Send("GET", QString(path) + "?name=127.0.0.1&type=A", {}, {}, dnsJson);
    EXPECT_EQ(own.status, 200);
    EXPECT_EQ(own.header("content-type"), "application/dns-json");
    EXPECT_EQ(own.json(), Json::parse(R"({"Status":0,"TC":false,"RD":true,"RA":true,
        "Question":[{"name":"127.0.0.1.","type":1}],
        "Answer":[{"name":"127.0.0.1.","type":1,"TTL":300,"data":"127.0.0.1"}]})"));
    // Any other name gets Status 3 and no Answer, and its question name ends in a dot.
    const Json none = Send("GET", QString(path) + "?name=nx-0123456789abcdef.ostrel.app&type=A", {}, {}, dnsJson).json();
    EXPECT_EQ(none["Status"], 3);
    EXPECT_FALSE(none.contains("Answer"));
    EXPECT_EQ(none["Question"][0]["name"], "nx-0123456789abcdef.ostrel.app.");
    // AAAA for the own host succeeds with no records.
    const Json noIPv6 = Send("GET", QString(path) + "?name=127.0.0.1&type=AAAA").json();
    EXPECT_EQ(noIPv6["Status"], 0);
    EXPECT_FALSE(noIPv6.contains("Answer"));
    // No name, no query at all, a name with an encoded newline, an unknown type word, and a type
    // above 65535 each get 400.
    for (const char* query : {"", "?type=A", "?name=a%0Ab&type=A", "?name=a&type=BOGUS", "?name=a&type=70000"}) {
      EXPECT_EQ(Send("GET", QString(path) + query).status, 400) << query;
    }
  }
}

TEST_F(StandinBackendTest, TheTracePageNamesTheAddressGeoGives) {
  const Answer trace = Send("GET", "/cdn-cgi/trace");
  EXPECT_EQ(trace.status, 200);
  EXPECT_EQ(trace.header("content-type"), "text/plain");
  const std::string text = trace.body.toStdString();
  // Taken at the same moment as the trace, with the tunnel down, so both give the direct address.
  const std::string ip = Send("GET", "/api/geo").json()["ip"];
  EXPECT_NE(text.find("\nip=" + ip + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nloc=" + std::string(kDirectCountryCode) + "\n"), std::string::npos) << text;
  // Every line is key=value and ends in a newline.
  EXPECT_TRUE(std::regex_match(text, std::regex("([a-z_]+=[^\n]*\n)+"))) << text;
}

TEST_F(StandinBackendTest, AnOversizedRequestIsClosedUnanswered) {
  // One byte past the cap.
  const QByteArray big(kMaxRequestBodyBytes + 1, 'x');
  EXPECT_EQ(Send("POST", "/api/auth/email/start", big).status, -1);
  // The handler never ran, so no code was printed.
  EXPECT_TRUE(PrintedCode("x").empty());
  // Still serving afterwards.
  EXPECT_FALSE(SignIn().isEmpty());
}

// The last waiting sign-in the console announced: the whole line, the
// program it names, the root and the check code; empty when none.
std::vector<std::string> LastApprovalLine(const std::vector<std::string>& lines, std::mutex& mu) {
  std::lock_guard lock(mu);
  // The groups are the program name, the root and the check code. The line shows the code as two
  // groups of three, the command as six digits.
  static const std::regex pattern(".* waits \\(code [0-9]{3} [0-9]{3}\\); approve it as the other device with: (.+) approve (.+) ([0-9]{6})");
  std::smatch match;
  // Searches newest first, so the latest waiting sign-in wins.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (std::regex_match(*it, match, pattern)) return {match[0], match[1], match[2], match[3]};
  }
  return {};
}

TEST_F(StandinBackendTest, TheDeviceListHoldsThisDeviceAndAnotherAndEitherGoes) {
  EXPECT_EQ(Send("GET", "/api/devices").status, 401);
  // A missing token and an unknown one both get 401.
  EXPECT_EQ(Send("GET", "/api/devices", {}, "no-such-token").status, 401);
  const QByteArray token = SignIn();
  const Json list = Send("GET", "/api/devices", {}, token).json();
  EXPECT_EQ(list["limit"], kDeviceLimit);
  EXPECT_EQ(list["tier"], kTier);
  // One e-mail sign-in lists two devices: this one, marked current, and one more that is not.
  ASSERT_EQ(list["devices"].size(), 2u);
  Json other;
  for (const Json& device : list["devices"]) {
    for (const char* key : {"device_id", "name"}) EXPECT_TRUE(device[key].is_string()) << device;
    EXPECT_EQ(device["active"], true);
    if (device["current"] == true) {
      EXPECT_EQ(device["device_id"], "d");
      EXPECT_EQ(device["name"], "n");
    } else {
      other = device;
    }
  }
  ASSERT_FALSE(other.is_null()) << list;

  // A body that is not JSON, one without device_id, and a non-string id each get 400.
  for (const QByteArray& bad : {QByteArray("["), QByteArray("{}"), QByteArray(R"({"device_id":7})")}) {
    EXPECT_EQ(Send("POST", "/api/devices/delete", bad, token).status, 400) << bad.toStdString();
  }
  const Answer unknown = Send("POST", "/api/devices/delete", R"({"device_id":"nobody"})", token);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json()["error"], "unknown_device");
  const QByteArray removal = QByteArray::fromStdString(Json{{"device_id", other["device_id"]}}.dump());
  EXPECT_EQ(Send("POST", "/api/devices/delete", removal, token).json(), Json({{"ok", true}}));
  EXPECT_EQ(Send("GET", "/api/devices", {}, token).json()["devices"].size(), 1u);
  // This device goes too, and its session with it.
  EXPECT_EQ(Send("POST", "/api/devices/delete", R"({"device_id":"d"})", token).status, 200);
  EXPECT_EQ(Send("GET", "/api/devices", {}, token).status, 401);
}

TEST_F(StandinBackendTest, SignOutAndDeletionEndTheSessionAndDeletionTheAccount) {
  QByteArray token = SignIn();
  // Sign-out ends the session, so the same token then gets 401.
  EXPECT_EQ(Send("POST", "/api/auth/logout", "{}", token).status, 200);
  EXPECT_EQ(Send("GET", "/api/sub", {}, token).status, 401);

  token = SignIn();
  const Json before = Send("GET", "/api/devices", {}, token).json();
  // The body's token must be the caller's own: another value gets 400, and so does a body that is
  // not JSON.
  EXPECT_EQ(Send("POST", "/api/account/delete", R"({"token":"another"})", token).status, 400);
  EXPECT_EQ(Send("POST", "/api/account/delete", "[", token).status, 400);
  const QByteArray body = R"({"token":")" + token + R"("})";
  // The right body without the bearer header gets 401.
  EXPECT_EQ(Send("POST", "/api/account/delete", body).status, 401);
  EXPECT_EQ(Send("POST", "/api/account/delete", body, token).json(), Json({{"ok", true}}));
  EXPECT_EQ(Send("GET", "/api/devices", {}, token).status, 401);
  // The same address makes a new account, with a new other device.
  const Json after = Send("GET", "/api/devices", {}, SignIn()).json();
  // The new account comes with a different other device from the deleted one's.
  EXPECT_NE(after["devices"][0]["device_id"], before["devices"][0]["device_id"]);
}

TEST_F(StandinBackendTest, APhoneSignInWaitsUntilTheConsoleApprovesIt) {
  const QByteArray account = SignIn();
  // A missing device id or name, or an unknown client, each get 400.
  for (const QByteArray& bad : {QByteArray("{}"), QByteArray(R"({"device_id":"p"})"),
                                QByteArray(R"({"device_id":"p","device_name":"P","client":"fridge"})")}) {
    EXPECT_EQ(Send("POST", "/api/auth/start", bad).status, 400) << bad.toStdString();
  }
  const Answer started = Send("POST", "/api/auth/start", R"({"device_id":"pc","device_name":"Windows · pc01","client":"windows"})");
  ASSERT_EQ(started.status, 200);
  const std::string nonce = started.json().value("nonce", "");
  EXPECT_TRUE(ui::isPairingCode(QString::fromStdString(nonce))) << nonce;
  // A windows client gets a nonce but no deep link.
  EXPECT_FALSE(started.json().contains("deeplink"));
  const std::vector<std::string> line = LastApprovalLine(lines_, mu_);
  ASSERT_FALSE(line.empty()) << "no approval line";
  EXPECT_EQ(line[2], root_.path());
  // The check code is derived from the nonce; the command prints it with the space removed.
  EXPECT_EQ(line[3], ui::pairingCheckCode(QString::fromStdString(nonce)).remove(' ').toStdString());

  const QString poll = QString::fromStdString("/api/auth/poll?nonce=" + nonce);
  EXPECT_EQ(Send("GET", poll).json(), Json({{"status", "pending"}}));
  // Approves as the other device would; the next poll takes the approval.
  RequestApproval(root_.path(), line[3]);
  const Json approved = Send("GET", poll).json();
  EXPECT_EQ(approved["status"], "ok");
  for (const char* key : {"token", "config", "account_id"}) EXPECT_FALSE(approved.value(key, "").empty()) << key;
  // That poll consumed the approval, so none is left to take.
  EXPECT_FALSE(TakeApproval(root_.path(), line[3])) << "the approval was not taken";
  EXPECT_EQ(Send("GET", poll).json()["token"], approved["token"]) << "a second poll sees the same sign-in";
  // Signed in to the run's account, beside the e-mail device.
  const QByteArray token = QByteArray::fromStdString(approved["token"].get<std::string>());
  // The approved computer joins the e-mail account, which now lists three devices whichever token
  // asks.
  EXPECT_EQ(Send("GET", "/api/devices", {}, token).json()["devices"].size(), 3u);
  EXPECT_EQ(Send("GET", "/api/devices", {}, account).json()["devices"].size(), 3u);

  // A well-formed nonce nobody started gets 404 unknown; no nonce at all gets 400.
  const Answer unknown = Send("GET", "/api/auth/poll?nonce=0123456789abcdef0123");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json(), Json({{"status", "unknown"}}));
  EXPECT_EQ(Send("GET", "/api/auth/poll").status, 400);
}

TEST_F(StandinBackendTest, ATelegramSignInHasALinkHereAndItsAccountARecoveryBot) {
  const QByteArray email = SignIn();
  // This e-mail sign-in's token gets 403 from recovery.
  EXPECT_EQ(Send("POST", "/api/config/recovery/start", {}, email).status, 403);
  // Without a client field, the start answers with a deep link on this backend.
  const Answer started = Send("POST", "/api/auth/start", R"({"device_id":"t","device_name":"Windows · tg01"})");
  const std::string deeplink = started.json().value("deeplink", "");
  EXPECT_TRUE(deeplink.starts_with(backend_->base().toStdString() + "/")) << deeplink;
  // The link's path is served here with 200.
  EXPECT_EQ(Send("GET", QUrl(QString::fromStdString(deeplink)).path()).status, 200);
  RequestApproval(root_.path(), LastApprovalLine(lines_, mu_).at(3));
  const Json approved = Send("GET", QString::fromStdString("/api/auth/poll?nonce=" + started.json().value("nonce", ""))).json();
  ASSERT_EQ(approved["status"], "ok");
  const QByteArray token = QByteArray::fromStdString(approved["token"].get<std::string>());
  // The token from this approval gets a bot link and an expiry that the program's parser accepts.
  const Json recovery = Send("POST", "/api/config/recovery/start", {}, token).json();
  EXPECT_TRUE(ui::RecoveryBotClaim::tryParse(QString::fromStdString(recovery.value("bot_url", "")),
                                             recovery.value("expires_at", qint64(0))))
      << recovery;
}

TEST_F(StandinBackendTest, ASignedInProgramApprovesAWaitingComputerOnce) {
  const QByteArray token = SignIn();
  const std::string nonce =
      Send("POST", "/api/auth/start", R"({"device_id":"pc","device_name":"Windows · pc01","client":"windows"})").json()["nonce"];
  const QString info = QString::fromStdString("/api/auth/tv/info?nonce=" + nonce);
  // Reading a waiting sign-in needs a signed-in user.
  EXPECT_EQ(Send("GET", info).status, 401);
  // For a windows client, the info names the waiting device and a desktop form factor.
  EXPECT_EQ(Send("GET", info, {}, token).json(), Json({{"device_name", "Windows · pc01"}, {"form_factor", "desktop"}}));
  // A nonce too short to be one gets 400; a well-formed unknown one gets 404.
  EXPECT_EQ(Send("GET", "/api/auth/tv/info?nonce=short", {}, token).status, 400);
  const Answer unknown = Send("GET", "/api/auth/tv/info?nonce=0123456789abcdef0123", {}, token);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json()["error"], "unknown");
  EXPECT_EQ(Send("POST", "/api/auth/tv/approve", "{}", token).status, 400);
  const QByteArray body = QByteArray::fromStdString(Json{{"nonce", nonce}}.dump());
  EXPECT_EQ(Send("POST", "/api/auth/tv/approve", body, token).json()["ok"], true);
  // Approval happens once: a second approval and any further info get 409.
  EXPECT_EQ(Send("POST", "/api/auth/tv/approve", body, token).status, 409);
  EXPECT_EQ(Send("GET", info, {}, token).status, 409);
  // The waiting computer's poll then succeeds.
  EXPECT_EQ(Send("GET", QString::fromStdString("/api/auth/poll?nonce=" + nonce)).json()["status"], "ok");
}

TEST_F(StandinBackendTest, ADeviceLinkIsClaimedAnsweredAndPolledOnlyWithItsSecret) {
  const QByteArray token = SignIn();
  // Creating a link needs a token.
  EXPECT_EQ(Send("POST", "/api/auth/link/create", "{}").status, 401);
  const Json created = Send("POST", "/api/auth/link/create", "{}", token).json();
  const std::string code = created.value("code", "");
  // The returned URL parses as a device-link pairing QR carrying the same code.
  const auto parsed = ui::parsePairingQr(QString::fromStdString(created.value("url", "")));
  ASSERT_TRUE(parsed) << created;
  EXPECT_EQ(parsed->kind, ui::PairingKind::deviceLink);
  EXPECT_EQ(parsed->value.toStdString(), code);
  EXPECT_GT(created.value("expires_in", 0), 0);
  const QString status = QString::fromStdString("/api/auth/link/status?code=" + code);
  EXPECT_EQ(Send("GET", status, {}, token).json()["status"], "waiting");
  const auto answer = [&](bool allow) {
    return Send("POST", "/api/auth/link/approve", QByteArray::fromStdString(Json{{"code", code}, {"allow", allow}}.dump()),
                token);
  };
  // Approving before any device has claimed the link is refused.
  EXPECT_EQ(answer(true).json()["error"], "not_claimed");

  const auto claim = [&](const char* device, const char* secret) {
    return Send("POST", "/api/auth/link/claim",
                QByteArray::fromStdString(Json{{"code", code}, {"device_id", device}, {"device_name", "New laptop"},
                                               {"claim_secret", secret}}.dump()));
  };
  // The creator's own device "d" cannot claim its own link.
  EXPECT_EQ(claim("d", "s").json()["error"], "same_device");
  EXPECT_EQ(claim("new", "secret").json(), Json({{"status", "claimed"}}));
  // The identical claim repeated is accepted; a different device with another secret is refused as
  // taken.
  EXPECT_EQ(claim("new", "secret").status, 200) << "the same claim again";
  EXPECT_EQ(claim("third", "other").json()["error"], "taken");
  // A claim missing fields gets 400; a well-formed unknown code answers expired.
  EXPECT_EQ(Send("POST", "/api/auth/link/claim", R"({"code":"x"})").status, 400);
  EXPECT_EQ(Send("POST", "/api/auth/link/claim",
                 R"({"code":"0123456789abcdef0123","device_id":"n","device_name":"N","claim_secret":"s"})")
                .json()["error"],
            "expired");
  const Json claimed = Send("GET", status, {}, token).json();
  EXPECT_EQ(claimed["status"], "claimed");
  EXPECT_EQ(claimed["device_name"], "New laptop");
  // Another account's token cannot read this link's status.
  EXPECT_EQ(Send("GET", status, {}, SignIn("other@example.com")).status, 403);

  const QString poll = QString::fromStdString("/api/auth/poll?nonce=" + code);
  // Polling a link needs its claim secret in X-Ostrel-Link-Secret.
  EXPECT_EQ(Send("GET", poll).status, 403);
  const auto pollWithSecret = [&] {
    return Send("GET", poll, {}, {}, {{"X-Ostrel-Link-Secret", "secret"}});
  };
  EXPECT_EQ(pollWithSecret().json(), Json({{"status", "pending"}}));
  // Approval answers with the claimed device's name; a second approval is refused as used.
  EXPECT_EQ(answer(true).json(), Json({{"ok", true}, {"device_name", "New laptop"}}));
  EXPECT_EQ(answer(true).json()["error"], "used");
  EXPECT_EQ(Send("GET", status, {}, token).json()["status"], "approved");
  const Json payload = pollWithSecret().json();
  ASSERT_EQ(payload["status"], "ok");
  const Json devices = Send("GET", "/api/devices", {}, QByteArray::fromStdString(payload["token"].get<std::string>())).json();
  EXPECT_EQ(devices["devices"].size(), 3u);
  // The new device comes third, after the creator's two, and is current for its own token.
  EXPECT_EQ(devices["devices"][2], Json({{"device_id", "new"}, {"name", "New laptop"}, {"active", true}, {"current", true}}));
}

TEST_F(StandinBackendTest, RecoveryProvisioningTheAddressToolAndTheManifestAnswer) {
  // A provisioning poll with an empty body gets 400, and an unknown provision gets 404.
  EXPECT_EQ(Send("POST", "/api/auth/provision/poll", "{}").status, 400);
  EXPECT_EQ(Send("POST", "/api/auth/provision/poll", R"({"provision_id":"a","provision_secret":"b","device_id":"c"})").status,
            404);
  const Json ip = Send("GET", "/api/tools/ip").json();
  // With the tunnel down, the address tool gives the direct place.
  EXPECT_EQ(ip["city"], kDirectCity);
  EXPECT_TRUE(ip["ip"].is_string());
  const Json manifest = Send("GET", "/dl/windows/latest.json").json();
  EXPECT_EQ(manifest["build"], 1) << "the oldest build there is: never newer than the running one";
  // The manifest's URL is on loopback, and only latest.json is served.
  EXPECT_TRUE(manifest["url"].get<std::string>().starts_with("https://127.0.0.1/dl/windows/"));
  EXPECT_EQ(Send("GET", "/dl/windows/other.json").status, 404);
}

TEST_F(StandinBackendTest, EveryAnsweredRequestIsLoggedWithItsHost) {
  Send("GET", "/api/nothing?secret=1");
  Send("GET", "/api/geo");
  // The request log lies under the run's root.
  const std::string log = testing::ReadFile(RequestLogUnder(root_.path()).string());
  const std::string host = backend_->base().mid(8).toStdString();
  EXPECT_NE(log.find("GET /api/nothing 404 " + host + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /api/geo 200 " + host + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << "queries stay out of the log";
}

}  // namespace
}  // namespace ostrel::standins
