// The texts of the catalogue, compiled in: per group of keys one table per
// language, each line a key and its UTF-8 text with {1}, {2}, {3} in the places
// of the parameters.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <initializer_list>
#include <span>

#include "ui/l10n/language.h"
#include "ui/l10n/text_key.h"

namespace ostrel::ui {

struct TextEntry {
  TextKey key;
  const char* text;
};

struct TextGroup {
  const char* name;
  std::span<const TextKey> keys;                                  // the group's part of the key list
  std::array<std::span<const TextEntry>, kLanguageCount> tables;  // in the order of kLanguages
};

// Every group of the key list, in its order.
std::span<const TextGroup* const> textGroups();

// A key's text in a language, parameters still marked; empty when the table lacks it.
QString textPattern(Language language, TextKey key);

// The pattern with each {n} replaced by the n-th argument. An argument is put
// in unchanged and never scanned again, so a parameter that holds "{2}" stays "{2}".
QString fillTextPattern(QStringView pattern, std::initializer_list<QString> args);

}  // namespace ostrel::ui

// A line of a table file (texts/<group>/<language>.inc).
#define L10N(key, text) ::ostrel::ui::TextEntry{::ostrel::ui::TextKey::key, text},
