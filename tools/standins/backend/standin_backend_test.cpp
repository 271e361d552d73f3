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

#include "common/testing/temp_dir.h"
#include "platform/iphelper/iphelper.h"
#include "tools/standins/standin_network.h"
#include "ui/api/testing/loopback_probe_targets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/records/deployment_file.h"

namespace ostrel::standins {
namespace {

using Json = nlohmann::json;

struct Answer {
  int status = -1;  // -1: no answer
  QByteArray body;
  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  QMap<QByteArray, QByteArray> headers;
  Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

class StandinBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::qtApp();
    SeedPhysicalNetwork(root_.path());
    backend_.emplace(root_.path(), [this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
  }

  // A request the way the desktop program makes it: over TLS, trusting only
  // the backend's own authority.
  Answer Send(const QByteArray& method, const QString& path, const QByteArray& body = {}, const QByteArray& token = {}) {
    QNetworkRequest request(QUrl(backend_->base() + path));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromData(backend_->caPem(), QSsl::Pem));
    request.setSslConfiguration(tls);
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->isFinished() && status.isValid()) {
      answer.status = status.toInt();
      answer.body = reply->readAll();
      for (const auto& [name, value] : reply->rawHeaderPairs()) answer.headers[name.toLower()] = value;
    }
    reply->deleteLater();
    return answer;
  }

  // The code the backend printed for the address.
  std::string PrintedCode(const std::string& address) {
    std::lock_guard lock(mu_);
    const std::regex pattern("code for " + address + ": ([0-9]{6})");
    std::smatch match;
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      if (std::regex_match(*it, match, pattern)) return match[1];
    }
    return {};
  }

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
  testing::TempDir root_{"standin-backend"};
  std::optional<StandinBackend> backend_;
  QNetworkAccessManager network_;
};

TEST_F(StandinBackendTest, TheDeploymentFileIsOneTheProgramAccepts) {
  const std::string path = backend_->WriteDeploymentFile();
  EXPECT_EQ(path, root_.path() + "/etc/ostrel/deployment.json");
  const auto loaded = ui::loadDeploymentFileUnder(QString::fromStdString(root_.path()));
  ui::DeploymentSettings::restoreDefaults();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->settings.apiBases(), (QStringList{backend_->base(), backend_->base()}));
  EXPECT_EQ(loaded->settings.payloadProbeUrls().value(0), backend_->base() + ui::kPayloadProbePath);
  EXPECT_EQ(loaded->settings.cheapProbeUrls().value(1), backend_->base() + ui::kCheapProbePath);
  EXPECT_EQ(loaded->trustedCertificatePem, backend_->caPem());
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(StandinBackendTest, AnEmailCodeSignsInAndItsTokenOpensTheAccountsEndpoints) {
  EXPECT_EQ(Send("GET", "/api/sub?xhttp=1").status, 401);
  EXPECT_EQ(Send("POST", "/api/auth/email/start", R"({"email":"not an address"})").status, 400);
  EXPECT_EQ(Send("POST", "/api/auth/email/start", "[").status, 400);
  EXPECT_EQ(Send("POST", "/api/auth/email/start", R"({"email":" New@Example.com "})").status, 200);
  const std::string code = PrintedCode("new@example.com");
  ASSERT_EQ(code.size(), 6u) << "printed: " << lines_.size() << " lines";
  const std::string wrong = code == "000000" ? "000001" : "000000";
  const Answer refused = Send("POST", "/api/auth/email/verify",
                              QByteArray::fromStdString(R"({"email":"new@example.com","code":")" + wrong + "\"}"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json().value("error", ""), "invalid_code");
  const Answer payload = Send("POST", "/api/auth/email/verify",
                              QByteArray::fromStdString(R"({"email":"new@example.com","code":")" + code + "\"}"));
  ASSERT_EQ(payload.status, 200);
  const Json body = payload.json();
  for (const char* key : {"token", "config", "account_id"}) EXPECT_FALSE(body.value(key, "").empty()) << key;
  EXPECT_EQ(body.value("email", ""), "new@example.com");
  const QByteArray token = QByteArray::fromStdString(body.value("token", ""));

  EXPECT_EQ(Send("GET", "/api/sub?xhttp=1", {}, "other-token").status, 401);
  const Answer bundle = Send("GET", "/api/sub?xhttp=1&network_type=ethernet", {}, token);
  ASSERT_EQ(bundle.status, 200);
  const Json links = bundle.json()["configs"];
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], body["config"]);
  for (const auto& link : links) EXPECT_TRUE(link.get<std::string>().starts_with("vless://")) << link;
  const Json locations = Send("GET", "/api/locations?lang=en", {}, token).json();
  EXPECT_EQ(locations["enabled"], true);
  EXPECT_EQ(locations["countries"][0]["code"], kExitCountryCode);
  EXPECT_EQ(Send("GET", "/api/flags", {}, token).status, 200);
  EXPECT_EQ(Send("GET", "/api/messages?lang=en", {}, token).json()["messages"], Json::array());
  EXPECT_TRUE(Send("GET", "/api/client-flags").json().contains("client_flags"));
}

TEST_F(StandinBackendTest, GeoAnswersTheExitWhileTheTunnelAdapterIsUp) {
  const Json direct = Send("GET", "/api/geo?lang=en").json();
  EXPECT_EQ(direct["city"], kDirectCity);
  EXPECT_EQ(direct["success"], true);
  // The proxy core stand-in's adapter in the run's tables.
  namespace ip = platform::iphelper;
  ip::PhysicalSpec adapter;
  adapter.alias = "ostrel-tun";
  adapter.address = "172.19.0.2/30";
  adapter.gateway = "";
  ASSERT_TRUE(ip::IpHelper::OpenFile(IpTablesUnder(root_.path()))->AddPhysicalInterface(adapter));
  const Json exit = Send("GET", "/api/geo").json();
  EXPECT_EQ(exit["city"], kExitCity);
  EXPECT_EQ(exit["country"], kExitCountry);
  EXPECT_EQ(exit["country_code"], kExitCountryCode);
}

TEST_F(StandinBackendTest, ProbesAnswerAndUnknownPathsAreNotFound) {
  const Answer payload = Send("GET", ui::kPayloadProbePath);
  EXPECT_EQ(payload.status, 200);
  EXPECT_EQ(payload.body.size(), ui::kProbePayloadBytes);
  EXPECT_EQ(payload.header("x-ostrel-probe-sha256"), ui::testing::payloadProbeDigest());
  EXPECT_EQ(Send("GET", ui::kCheapProbePath).status, 204);
  for (const auto& [method, path] : {std::pair<QByteArray, QString>{"GET", "/api/nothing"}, {"POST", "/api/sub"},
                                     {"GET", "/"}}) {
    const Answer answer = Send(method, path);
    EXPECT_EQ(answer.status, 404) << path.toStdString();
    EXPECT_EQ(answer.json(), Json({{"error", "not_found"}})) << path.toStdString();
  }
}

TEST_F(StandinBackendTest, AnOversizedRequestIsClosedUnanswered) {
  const QByteArray big(kMaxRequestBodyBytes + 1, 'x');
  EXPECT_EQ(Send("POST", "/api/auth/email/start", big).status, -1);
  EXPECT_TRUE(PrintedCode("x").empty());
  // Still serving afterwards.
  EXPECT_FALSE(SignIn().isEmpty());
}

}  // namespace
}  // namespace ostrel::standins
