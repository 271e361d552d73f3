#include "tools/standins/backend/standin_backend.h"

#include <sys/stat.h>

#include <QUrl>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/iphelper/iphelper.h"
#include "tools/standins/backend/standin_replies.h"
#include "tools/standins/standin_network.h"
#include "ui/api/testing/loopback_probe_targets.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::standins {
namespace {

constexpr char kManifestPath[] = "/dl/windows/latest.json";
// Where the network checkup's public resolvers and trace page are served,
// and the resolver that plays the machine's own in its DNS check.
constexpr const char* kDohPaths[] = {"/dns-query", "/resolve"};
constexpr char kSystemResolverPath[] = "/system-resolver";
constexpr char kTracePath[] = "/cdn-cgi/trace";

// A VLESS link for the proxy core stand-in, which checks the configuration
// built from it and never dials: the user id, key and short id are drawn for
// this run, the host is loopback.
QString StandinLink(const char* host, const char* name) {
  const std::string id = RandomHex(16);
  // The 32 hex characters are cut 8-4-4-4-12. Characters 12 and 16 are skipped and replaced by a
  // fixed '4' and '8', the version and variant digits of a random UUID.
  const std::string uuid = id.substr(0, 8) + "-" + id.substr(8, 4) + "-4" + id.substr(13, 3) + "-8" +
                           id.substr(17, 3) + "-" + id.substr(20, 12);
  // The public key and short id are drawn fresh on each call, so linkA_ and linkB_ differ in more
  // than their host and name.
  return QString::fromStdString("vless://" + uuid + "@" + host + ":443?security=reality&pbk=" + RandomHex(32) +
                                "&sid=" + RandomHex(4) + "&sni=exit.standin.invalid#" + name);
}

// Returns fixed answers for the two places: the exit's while `throughTunnel` is set, the run's own
// direct place otherwise.
Json GeoAnswer(bool throughTunnel) {
  if (throughTunnel) {
    return Json{{"success", true}, {"ip", "198.51.100.24"}, {"city", kExitCity}, {"country", kExitCountry},
                {"country_code", kExitCountryCode}, {"latitude", 52.37}, {"longitude", 4.9}};
  }
  return Json{{"success", true}, {"ip", "192.0.2.10"}, {"city", kDirectCity}, {"country", kDirectCountry},
              {"country_code", kDirectCountryCode}, {"latitude", 52.52}, {"longitude", 13.4}};
}

// The public resolvers' JSON form of an answer to `name` and `type` (a name
// or number; none means "A"): the stand-in's own host has its address and no
// other kind, every other name does not exist; none for a request no resolver
// would take.
std::optional<Json> ResolverAnswer(const std::string& ownHost, std::string name, const std::string& type) {
  // Names that CleanText refuses at a 253-byte cap are rejected before anything is built, and so
  // is any name with a space.
  if (!CleanText(name, 253) || name.find(' ') != std::string::npos) return std::nullopt;
  // Lower-casing makes "Example.COM" and "example.com" get the same answer, and the question
  // echoes the lower-case form.
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Only one trailing dot is dropped, so "127.0.0.1." matches the host, while a lone "." is kept.
  // The question adds the dot back.
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  // typeNumber stays 0 for a type in none of the forms below, such as "BOGUS", and that ends in
  // nullopt.
  int typeNumber = 0;
  if (type.empty() || type == "A" || type == "a") {
    typeNumber = 1;
  } else if (type == "AAAA" || type == "aaaa") {
    typeNumber = 28;
  } else if (type.size() <= 5 && type.find_first_not_of("0123456789") == std::string::npos) {
    typeNumber = std::atoi(type.c_str());
  }
  if (typeNumber <= 0 || typeNumber > 65535) return std::nullopt;
  // Only an A question gets an Answer. For AAAA or any other type, the own host answers Status 0
  // with no records.
  const bool askA = typeNumber == 1;
  const Json question = Json::array({{{"name", name + "."}, {"type", typeNumber}}});
  // Status 3 marks a name that does not exist, and such a reply carries no Answer.
  if (name != ownHost) return Json{{"Status", 3}, {"TC", false}, {"RD", true}, {"RA", true}, {"Question", question}};
  Json answer{{"Status", 0}, {"TC", false}, {"RD", true}, {"RA", true}, {"Question", question}};
  // The data is ownHost itself, which is an address because base() names the server by IP, as in
  // 127.0.0.1.
  if (askA) answer["Answer"] = Json::array({{{"name", name + "."}, {"type", 1}, {"TTL", 300}, {"data", ownHost}}});
  return answer;
}

// The trace page's key=value lines, with the address geo gives.
QByteArray TraceText(const std::string& ownHost, const Json& geo) {
  // ts is the current Unix time in seconds, so the page's text differs from one second to the
  // next.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // get<std::string>() throws unless geo holds string "ip" and "country_code". Every field ends in
  // a newline, so the page is whole key=value lines.
  const std::string text = "fl=standin\nh=" + ownHost + "\nip=" + geo["ip"].get<std::string>() +
                           "\nts=" + std::to_string(seconds.count()) + "\nvisit_scheme=https\nhttp=http/1.1\nloc=" +
                           geo["country_code"].get<std::string>() + "\ntls=TLSv1.3\n";
  return QByteArray::fromStdString(text);
}

}  // namespace

// Members are set in declaration order. linkA_ is declared before accounts_, so the link handed to
// accounts_ already exists. The links, the route context and the authority are new for every
// backend.
StandinBackend::StandinBackend(std::string root, std::function<void(const std::string&)> say)
    : root_(std::move(root)),
      say_(std::move(say)),
      tls_(ui::testing::LoopbackTlsIdentity::make("Ostrel stand-in backend")),
      linkA_(StandinLink("127.0.0.1", "Amsterdam-1")),
      linkB_(StandinLink("127.0.0.2", "Amsterdam-2")),
      routeContext_(QString::fromStdString("standin_" + RandomHex(12))),
      accounts_(linkA_.toStdString()),
      requestLog_(root_) {
  // server_ keeps a pointer to tls_. Being declared last, server_ is destroyed first, while tls_
  // still exists.
  server_ = std::make_unique<ui::testing::LoopbackBackend>(&tls_);
  // Writes one log line per answered request: method, path, status and Host header. The logging
  // test shows that query strings stay out.
  server_->setObserver([this](const LoopbackRequest& request, int status) {
    requestLog_.Write(request.method.toStdString(), request.path().toStdString(), status,
                      request.header("Host").toStdString());
  });
  // A body one byte past kMaxRequestBodyBytes gets its connection closed with no reply, and the
  // server goes on serving, as the oversized-request test shows.
  server_->setLimits({.maxHeadBytes = 16 * 1024,
                      .maxBodyBytes = kMaxRequestBodyBytes,
                      .readTimeout = std::chrono::seconds(30),
                      .keepRequests = false});
  // Routes are added last, once every member the handlers reach through `this` is set.
  AddRoutes();
}

StandinBackend::~StandinBackend() = default;

QString StandinBackend::base() const { return server_->base(); }

QByteArray StandinBackend::caPem() const { return tls_.caPem(); }

// Every list names this origin twice, so each entry the program may try reaches this server. The
// captive-portal check reuses the cheap probe path and its empty 204.
QByteArray StandinBackend::DeploymentJson() const {
  const std::string origin = base().toStdString();
  const Json document{
      {"apiBases", {origin, origin}},
      {"payloadProbeUrls", {origin + ui::kPayloadProbePath, origin + ui::kPayloadProbePath}},
      {"cheapProbeUrls", {origin + ui::kCheapProbePath, origin + ui::kCheapProbePath}},
      {"updateManifestUrls", {origin + kManifestPath, origin + kManifestPath}},
      {"checkupDohUrls", {origin + kDohPaths[0], origin + kDohPaths[1]}},
      {"checkupCaptiveUrls", {origin + ui::kCheapProbePath, origin + ui::kCheapProbePath}},
      {"checkupIpv6TraceUrl", origin + kTracePath},
      {"checkupSystemResolverUrl", origin + kSystemResolverPath},
      {"trustedCertificatePem", caPem().toStdString()},
  };
  return QByteArray::fromStdString(document.dump(2));
}

std::string StandinBackend::WriteDeploymentFile() const {
  const std::filesystem::path folder = std::filesystem::path(root_) / "etc" / "ostrel";
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "deployment.json";
  const std::filesystem::path partial = folder / "deployment.json.partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    const QByteArray text = DeploymentJson();
    out.write(text.constData(), text.size());
    // The stream is checked after the write, so a failed open or short write throws instead of
    // being renamed into place. The stream closes at the brace, before chmod and rename.
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  ::chmod(partial.c_str(), 0600);
  std::filesystem::rename(partial, path);  // whole or not at all for a program that starts meanwhile
  return path.string();
}

bool StandinBackend::TunnelUp() const {
  // Traffic leaves through the exit while the proxy core stand-in's adapter
  // is in the run's interface tables: the real backend sees the exit's address then.
  const auto tables = platform::iphelper::IpHelper::OpenFile(IpTablesUnder(root_));
  // With no readable interface list, the tunnel counts as down.
  const auto interfaces = tables->Interfaces();
  if (!interfaces) return false;
  for (const auto& entry : *interfaces) {
    // Any interface that is up and not the physical one counts, whatever its alias, as the test's
    // "ostrel-tun" shows.
    if (entry.alias != kPhysicalAlias && entry.up) return true;
  }
  return false;
}

LoopbackReply StandinBackend::Authorized(
    const LoopbackRequest& request,
    const std::function<LoopbackReply(const std::string& token, const Session& session)>& answer) const {
  const QByteArray header = request.header("Authorization");
  const QByteArray prefix = "Bearer ";
  // A header without the "Bearer " prefix yields an empty token.
  const std::string token = header.startsWith(prefix) ? header.mid(prefix.size()).toStdString() : std::string();
  // The session is looked up on every request, so a sign-out, device removal or deletion takes
  // effect on the next call.
  const std::optional<Session> session = accounts_.SessionOf(token);
  if (!session) return Error(401, "unauthorized");
  return answer(token, *session);
}

LoopbackReply StandinBackend::Authorized(const LoopbackRequest& request,
                                         const std::function<LoopbackReply()>& answer) const {
  // Wraps the argument-free answer so that both overloads share one token check.
  return Authorized(request, [&](const std::string&, const Session&) { return answer(); });
}

// Runs the route table in-process, with no socket and no TLS.
LoopbackReply StandinBackend::Answer(const LoopbackRequest& request) const { return server_->answer(request); }

void StandinBackend::AddRoutes() {
  // Sign-in by e-mail code.
  server_->handle("POST", "/api/auth/email/start", [this](const LoopbackRequest& request) {
    // Body errors come first: a non-object body gets 400 bad_request and an unusable address 400
    // invalid_email. No code is issued for either.
    const auto body = BodyObject(request);
    if (!body) return Error(400, "bad_request");
    const auto address = NormalizeEmail(TextMember(*body, "email"));
    if (!address) return Error(400, "invalid_email");
    // The code goes only to the console; the reply is a bare ok.
    const std::string code = signIn_.IssueCode(*address);
    say_("code for " + *address + ": " + code);
    return JsonReply(200, Json{{"ok", true}});
  });
  server_->handle("POST", "/api/auth/email/verify", [this](const LoopbackRequest& request) {
    const auto body = BodyObject(request);
    if (!body) return Error(400, "bad_request");
    const auto address = NormalizeEmail(TextMember(*body, "email"));
    if (!address) return Error(400, "invalid_email");
    // Device id and name are checked before the code, so a malformed device never reaches Verify.
    const auto id = CleanText(TextMember(*body, "device_id"), kMaxDeviceTextBytes);
    const auto name = CleanText(TextMember(*body, "device_name"), kMaxDeviceTextBytes);
    if (!id || !name) return Error(400, "bad_request");
    if (!signIn_.Verify(*address, TextMember(*body, "code"))) return Error(400, "invalid_code");
    say_("signed in " + *address + " on " + *name);
    // The reply is the store's payload, which the tests read for token, config, account_id, email,
    // tier and device_limit.
    return JsonReply(200, accounts_.SignInByEmail(*address, {*id, *name}));
  });
  server_->handle("POST", "/api/auth/logout", [this](const LoopbackRequest& request) {
    return Authorized(request, [this](const std::string& token, const Session&) {
      // Ends only the presented token's session; other sessions of the account stay.
      accounts_.SignOut(token);
      return JsonReply(200, Json{{"ok", true}});
    });
  });
  server_->handle("POST", "/api/email/prefs", [this](const LoopbackRequest& request) {
    // Preferences are accepted and dropped; only the token is checked.
    return Authorized(request, [] { return JsonReply(200, Json{{"ok", true}}); });
  });

  // The configuration bundle and the exits.
  server_->handle("GET", "/api/sub", [this](const LoopbackRequest& request) {
    return Authorized(request, [this] {
      // config is the first link and configs holds both. The route policy carries this run's
      // context id.
      return JsonReply(200, Json{{"tier", kTier},
                                 {"limit", kDeviceLimit},
                                 {"config", linkA_.toStdString()},
                                 {"configs", {linkA_.toStdString(), linkB_.toStdString()}},
                                 {"route_policy", {{"version", 1}, {"diagnostic_context_id", routeContext_.toStdString()}}}});
    });
  });
  server_->handle("GET", "/api/locations", [this](const LoopbackRequest& request) {
    return Authorized(request, [] {
      // A single recommended location: the exit every link leads to.
      return JsonReply(200, Json{{"enabled", true},
                                 {"ttl", 600},
                                 {"countries", {{{"code", kExitCountryCode}, {"city", kExitCity}, {"recommended", true}}}}});
    });
  });
  // Needs no token. The answer follows TunnelUp per request, so the same client sees the direct
  // place first and the exit once the adapter is up.
  server_->handle("GET", "/api/geo", [this](const LoopbackRequest&) { return JsonReply(200, GeoAnswer(TunnelUp())); });
  // The network checkup's public-address tool sees what geo sees.
  server_->handle("GET", "/api/tools/ip", [this](const LoopbackRequest&) { return JsonReply(200, GeoAnswer(TunnelUp())); });
  // The checkup's public resolvers (both in their JSON form) and its IPv6
  // trace page, which names the address geo gives: an IPv4 one, as the run has
  // no IPv6 way out.
  for (const char* path : {kDohPaths[0], kDohPaths[1], static_cast<const char*>(kSystemResolverPath)}) {
    server_->handle("GET", path, [this](const LoopbackRequest& request) {
      const auto answer =
          ResolverAnswer(QUrl(base()).host().toStdString(), QueryValue(request, "name"), QueryValue(request, "type"));
      // A missing or unusable name, or an unknown type, gets HTTP 400 rather than a DNS error
      // status.
      if (!answer) return Error(400, "bad_request");
      LoopbackReply reply = JsonReply(200, *answer);
      // Assigning the headers replaces JsonReply's own, leaving the DNS JSON content type alone.
      reply.headers = {{"Content-Type", "application/dns-json"}};
      return reply;
    });
  }
  server_->handle("GET", kTracePath, [this](const LoopbackRequest&) {
    // Needs no token; ip and loc follow TunnelUp just as geo does.
    return LoopbackReply{200, {{"Content-Type", "text/plain"}}, TraceText(QUrl(base()).host().toStdString(), GeoAnswer(TunnelUp()))};
  });
  server_->handle("POST", "/api/route/outcome", [this](const LoopbackRequest& request) {
    // Route outcome reports are accepted and dropped.
    return Authorized(request, [] { return JsonReply(200, Json::object()); });
  });

  // The tunnel probes: the payload origin's fixed body with its digest, and
  // the connectivity check's empty 204.
  server_->handle("GET", ui::kPayloadProbePath, [](const LoopbackRequest&) { return ui::testing::payloadOriginReply(); });
  server_->handle("GET", ui::kCheapProbePath, [](const LoopbackRequest&) { return LoopbackReply{204, {}, {}}; });

  // What the home screen reads: feature flags, messages, client flags.
  server_->handle("GET", "/api/flags", [this](const LoopbackRequest& request) {
    // An empty flag object, and below an empty message list: well-formed answers with nothing in
    // them.
    return Authorized(request, [] { return JsonReply(200, Json::object()); });
  });
  server_->handle("GET", "/api/messages", [this](const LoopbackRequest& request) {
    return Authorized(request, [] { return JsonReply(200, Json{{"messages", Json::array()}}); });
  });
  // Client flags need no token.
  server_->handle("GET", "/api/client-flags",
                  [](const LoopbackRequest&) { return JsonReply(200, Json{{"client_flags", Json::object()}}); });

  // The account, recovery, tool and manifest routes, then the pairing routes, join the same
  // server.
  AddAccountRoutes();
  AddPairingRoutes();
}

}  // namespace ostrel::standins
