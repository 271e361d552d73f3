// A backend answer body as the API client and the endpoints' readers take it:
// decoding gives a JSON object or none, never deeper than the bound; the
// lenient readers of the answers (exit locations, their sub-location, the
// route policy's probe and race blocks, the error key) never throw and keep
// their documented ranges; a stored policy reads back as itself.
#include <QSet>

#include "fuzz/check.h"
#include "ui/api/api_client.h"
#include "ui/records/connect_race_policy.h"
#include "ui/records/exit_locations.h"
#include "ui/records/lenient_json.h"
#include "ui/records/probe_policy.h"
#include "ui/records/route_policy.h"

namespace {

using namespace ostrel::ui;

bool IsCode(const QString& code) {
  return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

void CheckLocations(const Json& value) {
  const ExitLocations locations = ExitLocations::parse(value);
  QSet<QString> codes;
  for (const ExitCountry& country : locations.countries) {
    FUZZ_CHECK(IsCode(country.code));
    FUZZ_CHECK(!codes.contains(country.code));
    codes.insert(country.code);
    if (country.city) FUZZ_CHECK(!country.city->trimmed().isEmpty() && *country.city == country.city->trimmed());
  }
  FUZZ_CHECK(locations.ttl.count() >= 0);
  if (const Json* sub = jsonMember(value, "location")) {
    if (auto parsed = SubLocation::tryParse(*sub)) {
      FUZZ_CHECK(IsCode(parsed->requested));
      if (parsed->served) FUZZ_CHECK(IsCode(*parsed->served));
    }
  }
}

void CheckPolicies(const Json& routePolicy) {
  (void)routePolicyIsVersionOne(routePolicy);
  if (auto probe = ProbePolicy::fromRoutePolicy(routePolicy)) {
    FUZZ_CHECK(ProbePolicy::parse(probe->toJson()) == probe);
  }
  const ConnectRacePolicy race = ConnectRacePolicy::fromRoutePolicy(routePolicy);
  FUZZ_CHECK(ConnectRacePolicy::parse(race.toJson()) == race);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const std::optional<Json> body = ApiClient::_decodeJsonObject(text);
  FUZZ_CHECK(!body || body->is_object());
  ApiAnswer answer;
  answer.status = 400;
  answer.body = text;
  const QString error = ApiClient::_errorKey(answer);
  FUZZ_CHECK(error.isEmpty() || body.has_value());
  (void)ApiClient::_stringField(body, "code");
  (void)ApiClient::_intField(body);
  if (!body) return 0;
  CheckLocations(*body);
  if (const Json* policy = jsonMember(*body, "route_policy")) CheckPolicies(*policy);
  CheckPolicies(*body);
  return 0;
}
