#include "ui/checkup/checkup_json.h"

namespace ostrel::ui {

std::optional<Json> parseBoundedJson(const QByteArray& bytes, int maxDepth) {
  // Nesting is counted before parsing, outside strings, so a deep document is
  // never built at all.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : bytes) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return std::nullopt;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  // Malformed UTF-8 is replaced, as the body's text would be.
  const QByteArray text = QString::fromUtf8(bytes).toUtf8();
  Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace ostrel::ui
