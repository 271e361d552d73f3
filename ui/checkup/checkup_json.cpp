#include "ui/checkup/checkup_json.h"

namespace ostrel::ui {

std::optional<Json> parseBoundedJson(const QByteArray& bytes) {
  // Malformed UTF-8 is replaced, as the body's text would be.
  const QByteArray text = QString::fromUtf8(bytes).toUtf8();
  Json value = parseJsonOrDiscarded(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace ostrel::ui
