// The UI's JSON reading (parseJson, and the preferences file's reader under
// it): never deeper than its bound; whatever it accepts dumps and reads back
// to the same value; within that bound it reads exactly as nlohmann's own
// parser does (the same value, key order and repeated keys included, or the
// same refusal).
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "ui/foundation/json.h"

namespace {

using ostrel::ui::Json;

// How deep the text's brackets nest outside strings; an upper bound for the
// value's depth, so that nlohmann's recursive parser is only asked within it.
size_t BracketDepth(std::string_view in) {
  size_t depth = 0, most = 0;
  bool inString = false, escaped = false;
  for (char c : in) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      most = std::max(most, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return most;
}

size_t ValueDepth(const Json& v) {
  size_t most = 0;
  std::vector<std::pair<const Json*, size_t>> todo{{&v, 0}};
  while (!todo.empty()) {
    auto [x, depth] = todo.back();
    todo.pop_back();
    if (!x->is_structured()) continue;
    most = std::max(most, depth + 1);
    for (const Json& item : *x) todo.emplace_back(&item, depth + 1);
  }
  return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = ostrel::fuzz::Text(data, size);
  const Json value = ostrel::ui::parseJsonOrDiscarded(in);
  if (!value.is_discarded()) {
    FUZZ_CHECK(ValueDepth(value) <= ostrel::ui::kJsonMaxDepth);
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    const Json again = ostrel::ui::parseJsonOrDiscarded(text);
    FUZZ_CHECK(again == value);
    FUZZ_CHECK(again.dump(-1, ' ', false, Json::error_handler_t::replace) == text);
  }
  // nlohmann's parser is quadratic in an object's width: compared on small inputs.
  if (size > 64 * 1024 || BracketDepth(in) > ostrel::ui::kJsonMaxDepth) return 0;
  const Json reference = Json::parse(in, nullptr, false);
  FUZZ_CHECK(reference.is_discarded() == value.is_discarded());
  if (!value.is_discarded()) FUZZ_CHECK(reference.dump(-1, ' ', false, Json::error_handler_t::replace) ==
                                        value.dump(-1, ' ', false, Json::error_handler_t::replace));
  return 0;
}
