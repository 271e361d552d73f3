// The backend stand-in's answers to any request: the first byte picks the
// route and whether the session token of a signed-in user goes with it, the
// rest is the body. Every answer carries one of the statuses the stand-in
// gives, and every console line it prints is one line of printable text (an
// address from a request must not forge another line).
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

  Fixture() {
    backend.Answer({"POST", "/api/auth/email/start", {}, R"({"email":"fuzz@example.com"})"});
    const auto verified = backend.Answer(
        {"POST", "/api/auth/email/verify", {}, QByteArray::fromStdString(R"({"email":"fuzz@example.com","code":")" + code + "\"}")});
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
  };
  const auto& [method, target] = kRoutes[data[0] % std::size(kRoutes)];
  LoopbackRequest request{method, target, {}, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))};
  if (data[0] & 0x80) request.headers.append({"Authorization", "Bearer " + fixture.token});
  const auto reply = fixture.backend.Answer(request);
  FUZZ_CHECK(reply.status == 200 || reply.status == 204 || reply.status == 400 || reply.status == 401 ||
             reply.status == 404);
  return 0;
}
