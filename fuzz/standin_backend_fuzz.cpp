// The backend stand-in's answers to any request: the first byte picks the
// route and whether the session token of a signed-in user goes with it, the
// rest is the body (and, for the routes that read one, the query). Every
// answer carries one of the statuses the stand-in gives, and every console
// line it prints is one line of printable text (an address or a device name
// from a request must not forge another line).
#include <string>

#include "fuzz/check.h"
#include "tools/standins/backend/standin_backend.h"

namespace {

using ostrel::standins::StandinBackend;
using ostrel::ui::testing::LoopbackRequest;

void CheckLine(const std::string& line) {
  for (const char c : line) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

struct Fixture {
  std::string code;
  StandinBackend backend{ostrel::fuzz::ScratchDir(), [this](const std::string& line) {
                           CheckLine(line);
                           const auto colon = line.rfind(": ");
                           if (colon != std::string::npos) code = line.substr(colon + 2);
                         }};
  QByteArray token;

  Fixture() { SignIn(); }

  // A session again once an input signed it out, removed its device or deleted its account.
  void SignIn() {
    backend.Answer({"POST", "/api/auth/email/start", {}, R"({"email":"fuzz@example.com"})"});
    const auto verified = backend.Answer(
        {"POST", "/api/auth/email/verify", {},
         QByteArray::fromStdString(R"({"email":"fuzz@example.com","device_id":"fuzz","device_name":"Fuzz","code":")" +
                                   code + "\"}")});
    const auto start = verified.body.indexOf("\"token\":\"") + 9;
    token = verified.body.mid(start, verified.body.indexOf('"', start) - start);
    FUZZ_CHECK(verified.status == 200 && !token.isEmpty());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  static const std::pair<const char*, const char*> kRoutes[] = {
      {"POST", "/api/auth/email/start"}, {"POST", "/api/auth/email/verify"}, {"POST", "/api/auth/logout"},
      {"POST", "/api/email/prefs"},      {"GET", "/api/sub"},                {"GET", "/api/locations"},
      {"GET", "/api/geo"},               {"POST", "/api/route/outcome"},     {"GET", "/api/flags"},
      {"GET", "/api/messages?lang=en"},  {"GET", "/api/client-flags"},       {"GET", "/api/unknown"},
      {"GET", "/api/devices"},           {"POST", "/api/devices/delete"},    {"POST", "/api/account/delete"},
      {"POST", "/api/auth/start"},       {"GET", "/api/auth/poll?nonce="},   {"POST", "/api/auth/link/create"},
      {"GET", "/api/auth/link/status?code="}, {"POST", "/api/auth/link/approve"}, {"POST", "/api/auth/link/claim"},
      {"GET", "/api/auth/tv/info?nonce="},    {"POST", "/api/auth/tv/approve"},  {"POST", "/api/config/recovery/start"},
      {"POST", "/api/auth/provision/poll"},   {"GET", "/api/tools/ip"},          {"GET", "/dl/windows/latest.json"},
      {"GET", "/dns-query?type=A&name="},     {"GET", "/resolve?type=AAAA&name="}, {"GET", "/cdn-cgi/trace"},
  };
  const auto& [method, target] = kRoutes[(data[0] & 0x7F) % std::size(kRoutes)];
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  QByteArray path = target;
  if (path.endsWith('=')) path += rest.left(rest.indexOf('\n') < 0 ? rest.size() : rest.indexOf('\n'));
  LoopbackRequest request{method, path, {}, rest};
  if (data[0] & 0x80) request.headers.append({"Authorization", "Bearer " + fixture.token});
  const auto reply = fixture.backend.Answer(request);
  FUZZ_CHECK(reply.status == 200 || reply.status == 204 || reply.status == 400 || reply.status == 401 ||
             reply.status == 403 || reply.status == 404 || reply.status == 409);
  if (reply.status == 401 && (data[0] & 0x80)) fixture.SignIn();
  return 0;
}
