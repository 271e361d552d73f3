/*
 * Builds the backend's JSON replies and reads request bodies and queries for every route group.
 * Replies are serialized as ordered JSON. A body counts only if it parses to an object, and member
 * and query readers fall back to "" rather than failing. CleanText gates client-supplied names,
 * ids and secrets.
 */
#include "tools/standins/backend/standin_replies.h"

#include <QUrlQuery>

#include "common/ordered_json.h"

namespace ostrel::standins {

LoopbackReply JsonReply(int status, const Json& body) {
  // Compact output with non-ASCII left as is. Invalid UTF-8 in a string becomes U+FFFD instead of
  // throwing during the dump.
  return LoopbackReply::json(status, QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

LoopbackReply Error(int status, const char* key) { return JsonReply(status, Json{{"error", key}}); }

std::optional<Json> BodyObject(const LoopbackRequest& request) {
  auto value = json::TryParseOrdered(std::string_view(request.body.constData(), size_t(request.body.size())));
  // Valid JSON that is not an object, such as an array or a number, counts as no body.
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::string TextMember(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string QueryValue(const LoopbackRequest& request, const char* key) {
  const qsizetype mark = request.target.indexOf('?');
  // A target with no '?' has no query, so every key reads "".
  if (mark < 0) return {};
  const QUrlQuery query(QString::fromUtf8(request.target.mid(mark + 1)));
  return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toStdString();
}

std::optional<std::string> CleanText(const std::string& text, std::size_t maxBytes) {
  if (text.empty() || text.size() > maxBytes) return std::nullopt;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only ASCII control bytes are refused. Bytes 0x80 and above pass, so UTF-8 names survive.
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return text;
}

}  // namespace ostrel::standins
