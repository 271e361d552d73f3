// JSON of the checkup peers' answers: a body the fetcher capped, read as its
// text would be, within the UI's shared bounds of outside JSON.
#pragma once

#include <QByteArray>
#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

// The document, or none for a syntax error or nesting beyond kJsonMaxDepth.
std::optional<Json> parseBoundedJson(const QByteArray& bytes);

}  // namespace ostrel::ui
