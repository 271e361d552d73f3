// The keys of the text catalogue, made from the one key list (keys.def), and
// the kinds of each key's parameters.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace ostrel::ui {

// Key-list hooks that the including file does not need stay empty.
#define OSTREL_TEXT_NONE(...)

enum class TextKey : int {
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) name,
#include "ui/l10n/keys.def"
#undef OSTREL_TEXT
#undef OSTREL_TEXT_GROUP
};

inline constexpr std::size_t kTextKeyCount = 0
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) +1
#include "ui/l10n/keys.def"
#undef OSTREL_TEXT
#undef OSTREL_TEXT_GROUP
    ;

enum class TextParamKind { Int, Text, Value };

struct TextKeyInfo {
  TextKey key;
  const char* name;
  std::span<const TextParamKind> params;
};

// Every key in the order of the key list.
std::span<const TextKeyInfo> textKeyInfos();
const TextKeyInfo& textKeyInfo(TextKey key);

}  // namespace ostrel::ui
