// The stand-in backend's routes of the sign-ins that another device approves
// (the phone sign-in, Telegram, a TV) and of the device link. The console
// approves a waiting sign-in as the other device would; a signed-in program
// approves it through the TV approval.
#include <QString>

#include "tools/standins/backend/standin_backend.h"
#include "ui/records/pairing_link.h"

namespace ostrel::standins {
namespace {

// Bounds the Idempotency-Key header of a start and the claim_secret of a link claim. A longer key
// is dropped to "", so that start is not deduplicated; a longer claim secret makes the claim a
// 400.
constexpr std::size_t kMaxSecretBytes = 128;

// Checks the shape of a TV approval's nonce and of a claimed link code before either is looked up,
// so a malformed one gets a 400 rather than a 404.
bool IsPairingCode(const std::string& text) { return ui::isPairingCode(QString::fromStdString(text)); }

// The sign-in method of a waiting sign-in, by the client that started it.
std::string MethodOf(const std::string& client) {
  if (client == "windows") return "phone_qr";
  if (client == "tv") return "tv_qr";
  return "telegram";
}

std::string KindOf(const std::string& client) {
  if (client == "windows") return "phone sign-in";
  if (client == "tv") return "TV sign-in";
  return "Telegram sign-in";
}

// The return after the switch only covers a value outside the four enumerators.
const char* StateName(LinkState state) {
  switch (state) {
    case LinkState::waiting: return "waiting";
    case LinkState::claimed: return "claimed";
    case LinkState::approved: return "approved";
    case LinkState::denied: return "denied";
  }
  return "waiting";
}

// The device a client names in its request body, or none.
std::optional<DeviceName> DeviceOf(const Json& body) {
  // Both members must pass CleanText. A missing, empty, over-long or control-character id or name
  // gives none, and the calling route answers 400.
  const auto id = CleanText(TextMember(body, "device_id"), kMaxDeviceTextBytes);
  const auto name = CleanText(TextMember(body, "device_name"), kMaxDeviceTextBytes);
  if (!id || !name) return std::nullopt;
  return DeviceName{*id, *name};
}

// "“name”" for the console.
std::string Quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

}  // namespace

// Fills the program path in the console's "approve ROOT CODE" hints. Until it is set, the hints
// start with an empty command.
void StandinBackend::SetApproveCommand(std::string command) { approveCommand_ = std::move(command); }

// Runs on each poll of a sign-in. It does nothing for a sign-in that already has a payload, and
// acts only when TakeApproval reports a console approval for the check code under root_. A console
// approval therefore lands on the next poll.
void StandinBackend::TakeConsoleApproval(const WaitingSignIn& signIn) {
  if (signIn.payload || !TakeApproval(root_, signIn.checkCode)) return;
  // The callback builds the payload by signing the device into the run's account. Only the
  // approved outcome is announced; a used or unknown one is silently ignored.
  const auto approved = pairing_.Approve(signIn.nonce, [this](const WaitingSignIn& waiting) {
    return std::optional<Json>(accounts_.SignInToRunAccount(waiting.device, MethodOf(waiting.client)));
  });
  if (approved == StandinPairing::Approval::approved) {
    say_("approved the " + KindOf(signIn.client) + " of " + Quoted(signIn.device.name));
  }
}

void StandinBackend::AddPairingRoutes() {
  // Sign-ins that another device approves.
  server_->handle("POST", "/api/auth/start", [this](const LoopbackRequest& request) {
    const auto body = BodyObject(request);
    const auto device = body ? DeviceOf(*body) : std::nullopt;
    if (!device) return Error(400, "bad_request");
    const std::string client = TextMember(*body, "client");
    // An absent client stays "" (Telegram). A present one, even a non-string whose TextMember is
    // "", must be "windows" or "tv".
    if (body->contains("client") && client != "windows" && client != "tv") return Error(400, "bad_client");
    // A retried start from the same device with the same key gets the same waiting sign-in back.
    // An absent or unclean key is "", which does not deduplicate.
    const std::string key = CleanText(request.header("Idempotency-Key").toStdString(), kMaxSecretBytes).value_or("");
    const WaitingSignIn signIn = pairing_.Start(*device, client, key);
    // The six-character check code is printed split in two, e.g. "123456" as "123 456". The
    // approve command takes it unsplit.
    say_(KindOf(client) + " of " + Quoted(device->name) + " waits (code " + signIn.checkCode.substr(0, 3) + " " +
         signIn.checkCode.substr(3) + "); approve it as the other device with: " + approveCommand_ + " approve " +
         root_ + " " + signIn.checkCode);
    // expires_in carries the count of kSignInLifetime.
    Json answer{{"nonce", signIn.nonce}, {"expires_in", kSignInLifetime.count()}};
    // Telegram's link leads here, not to Telegram: the approval is the console's.
    if (client.empty()) answer["deeplink"] = (base() + "/telegram/start?nonce=").toStdString() + signIn.nonce;
    return JsonReply(200, answer);
  });
  server_->handle("GET", "/telegram/start", [this](const LoopbackRequest&) {
    // Whoever follows the Telegram deeplink lands on this page. It only gives the console command,
    // with CODE left for the user to fill in.
    return LoopbackReply{200, {{"Content-Type", "text/plain; charset=utf-8"}},
                         QByteArray::fromStdString("This stand-in of the provider's backend has no Telegram bot.\n"
                                                   "Approve the sign-in on its console: " + approveCommand_ +
                                                   " approve " + root_ + " CODE\n")};
  });
  server_->handle("GET", "/api/auth/poll", [this](const LoopbackRequest& request) {
    const std::string nonce = QueryValue(request, "nonce");
    if (nonce.empty()) return Error(400, "bad_request");
    // A device-link claimer polls this same route with its link code as the nonce, so link codes
    // are checked before sign-ins.
    if (const auto link = pairing_.Link(nonce)) {
      // A device-link claim: only the claimer, with its secret, learns the outcome.
      if (link->claimSecret.empty() || request.header("X-Ostrel-Link-Secret").toStdString() != link->claimSecret) {
        return Error(403, "forbidden");
      }
      // An approved link answers with the claimer's sign-in payload. Claimed and waiting links
      // both report pending.
      if (link->state == LinkState::approved) return JsonReply(200, *link->payload);
      return JsonReply(200, Json{{"status", link->state == LinkState::denied ? "denied" : "pending"}});
    }
    auto signIn = pairing_.SignIn(nonce);
    if (!signIn) return JsonReply(404, Json{{"status", "unknown"}});
    TakeConsoleApproval(*signIn);
    // Read again because TakeConsoleApproval may have added a payload that the copy read before it
    // does not hold.
    signIn = pairing_.SignIn(nonce);
    // A payload, once set, is answered on every later poll. The pairing adds "status":"ok" to it.
    if (signIn && signIn->payload) return JsonReply(200, *signIn->payload);
    return JsonReply(200, Json{{"status", "pending"}});
  });

  // A signed-in device approves a waiting phone or TV sign-in.
  const auto tvPair = [this](const std::string& nonce, const std::string& token, bool approve) {
    if (!IsPairingCode(nonce)) return Error(400, "bad_nonce");
    const auto signIn = pairing_.SignIn(nonce);
    // A Telegram sign-in (client "") is not approvable from a device and reads as unknown.
    if (!signIn || signIn->client.empty()) return Error(404, "unknown");
    if (signIn->payload) return Error(409, "used");
    // Any non-TV client, which can only be "windows", is reported as desktop.
    Json answer{{"device_name", signIn->device.name}, {"form_factor", signIn->client == "tv" ? "tv" : "desktop"}};
    if (!approve) return JsonReply(200, answer);
    // The signed-in device's token vouches for the new sign-in. A used outcome is a 409; any other
    // outcome that is not approved is a 404.
    const auto approved = pairing_.Approve(nonce, [&](const WaitingSignIn& waiting) {
      return accounts_.SignInBeside(token, waiting.device, MethodOf(waiting.client));
    });
    if (approved == StandinPairing::Approval::used) return Error(409, "used");
    if (approved != StandinPairing::Approval::approved) return Error(404, "unknown");
    say_("approved the " + KindOf(signIn->client) + " of " + Quoted(signIn->device.name));
    answer["ok"] = true;
    return JsonReply(200, answer);
  };
  server_->handle("GET", "/api/auth/tv/info", [this, tvPair](const LoopbackRequest& request) {
    return Authorized(request, [&](const std::string& token, const Session&) {
      return tvPair(QueryValue(request, "nonce"), token, false);
    });
  });
  server_->handle("POST", "/api/auth/tv/approve", [this, tvPair](const LoopbackRequest& request) {
    return Authorized(request, [&](const std::string& token, const Session&) {
      const auto body = BodyObject(request);
      // A missing or non-string nonce is a 400 here. A string of the wrong shape is caught as
      // bad_nonce inside tvPair.
      if (!body || !body->contains("nonce") || !(*body)["nonce"].is_string()) return Error(400, "bad_request");
      return tvPair(TextMember(*body, "nonce"), token, true);
    });
  });

  // The device link: a signed-in device makes a code, a new one claims it.
  server_->handle("POST", "/api/auth/link/create", [this](const LoopbackRequest& request) {
    return Authorized(request, [&](const std::string&, const Session& session) {
      // The body must be a JSON object, even an empty one.
      if (!BodyObject(request)) return Error(400, "bad_request");
      // The code belongs to the session's account and device. A later claim from that same device
      // id is refused as sameDevice.
      const LinkCode link = pairing_.CreateLink(session.accountId, session.deviceId);
      const std::string url = "ostrel://link?c=" + link.code;
      say_("device link code made; a second program on its own root claims it with the link " + url);
      return JsonReply(200, Json{{"code", link.code}, {"url", url}, {"expires_in", link.expiresIn}});
    });
  });
  server_->handle("GET", "/api/auth/link/status", [this](const LoopbackRequest& request) {
    return Authorized(request, [&](const std::string&, const Session& session) {
      // A missing or expired code is a 404. A code owned by another account is a 403, so one
      // account cannot watch another's link.
      const auto link = pairing_.Link(QueryValue(request, "code"));
      if (!link) return Error(404, "expired");
      if (link->ownerAccount != session.accountId) return Error(403, "not_owner");
      Json answer{{"status", StateName(link->state)}, {"expires_in", link->expiresIn}};
      // The claimer's name is only known once the link has been claimed.
      if (link->state != LinkState::waiting) answer["device_name"] = link->claimer.name;
      return JsonReply(200, answer);
    });
  });
  server_->handle("POST", "/api/auth/link/approve", [this](const LoopbackRequest& request) {
    return Authorized(request, [&](const std::string& token, const Session& session) {
      const auto body = BodyObject(request);
      // Both members are required and must have the right JSON type; "allow":1 is a 400.
      if (!body || !body->contains("code") || !(*body)["code"].is_string() || !body->contains("allow") ||
          !(*body)["allow"].is_boolean()) {
        return Error(400, "bad_request");
      }
      const std::string code = TextMember(*body, "code");
      const bool allow = (*body)["allow"].get<bool>();
      const auto link = pairing_.Link(code);
      if (!link) return Error(404, "expired");
      // The owner check is made on the copy read above, before AnswerLink changes anything.
      if (link->ownerAccount != session.accountId) return Error(403, "not_owner");
      // On allow, the callback signs the claimer in beside the approving token with method
      // "link_qr". Answering before a claim is notClaimed, and answering a second time is used.
      const auto answered = pairing_.AnswerLink(code, allow, [&](const LinkCode& claimed) {
        return accounts_.SignInBeside(token, claimed.claimer, "link_qr");
      });
      if (answered == StandinPairing::Answer::notClaimed) return Error(409, "not_claimed");
      if (answered == StandinPairing::Answer::used) return Error(409, "used");
      if (answered != StandinPairing::Answer::answered) return Error(404, "expired");
      // The link copy was read before the answer, but the claimer was already set by the claim, so
      // its name is current.
      say_(std::string(allow ? "allowed" : "denied") + " the device link of " + Quoted(link->claimer.name));
      Json answer{{"ok", true}, {"device_name", link->claimer.name}};
      if (!allow) answer["denied"] = true;
      return JsonReply(200, answer);
    });
  });
  server_->handle("POST", "/api/auth/link/claim", [this](const LoopbackRequest& request) {
    const auto body = BodyObject(request);
    const auto device = body ? DeviceOf(*body) : std::nullopt;
    // The claimer picks this secret. Only polls that send it in X-Ostrel-Link-Secret learn the
    // outcome.
    const auto secret = body ? CleanText(TextMember(*body, "claim_secret"), kMaxSecretBytes) : std::nullopt;
    if (!device || !secret || !body->contains("code") || !(*body)["code"].is_string()) return Error(400, "bad_request");
    const std::string code = TextMember(*body, "code");
    // A code of the wrong shape is a 400, while a well-formed code that is not live falls through
    // to the 404 below.
    if (!IsPairingCode(code)) return Error(400, "invalid_code");
    // Claiming from the creating device gives sameDevice, and claiming an already-claimed code
    // gives taken. Each of these is a 409.
    switch (pairing_.ClaimLink(code, *device, *secret)) {
      case StandinPairing::Claim::claimed:
        say_("device link claimed by " + Quoted(device->name));
        return JsonReply(200, Json{{"status", "claimed"}});
      case StandinPairing::Claim::sameDevice: return Error(409, "same_device");
      case StandinPairing::Claim::taken: return Error(409, "taken");
      case StandinPairing::Claim::unknown: break;
    }
    // An unknown or expired code gets the same "expired" 404 as the status and approve routes.
    return Error(404, "expired");
  });
}

}  // namespace ostrel::standins
