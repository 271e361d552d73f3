// JSON of outside answers, read within bounds: a body the fetcher capped, and
// no deeper nesting than any answer of the checkup's peers needs.
#pragma once

#include <QByteArray>
#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

// The document, or none for a syntax error or nesting deeper than `maxDepth`.
std::optional<Json> parseBoundedJson(const QByteArray& bytes, int maxDepth = 16);

}  // namespace ostrel::ui
