/*
 * Resolves a key's text in a language from the compiled per-group tables, and fills its parameter
 * marks. The group list comes from the key list. On first use, one index per language maps each
 * key to its UTF-8 text across all groups. textPattern decodes from that index, and
 * fillTextPattern substitutes {n} marks with arguments.
 */
#include "ui/l10n/text_table.h"

namespace ostrel::ui {
namespace texts {
// Declares each group object so that kGroups can point to it. Each one is defined by its group's
// tables file.
#define OSTREL_TEXT_GROUP(group) extern const TextGroup group;
#define OSTREL_TEXT OSTREL_TEXT_NONE
#include "ui/l10n/keys.def"
#undef OSTREL_TEXT
#undef OSTREL_TEXT_GROUP
}  // namespace texts

namespace {

const TextGroup* const kGroups[] = {
#define OSTREL_TEXT_GROUP(group) &texts::group,
#define OSTREL_TEXT OSTREL_TEXT_NONE
#include "ui/l10n/keys.def"
#undef OSTREL_TEXT
#undef OSTREL_TEXT_GROUP
};

using Index = std::array<const char*, kTextKeyCount>;

// Per language, the text of each key, gathered from every group once.
const Index& indexOf(Language language) {
  // Built once, on the first call, as a function-local static. Value-initialisation leaves a key
  // that no table lists as a null pointer, which textPattern turns into an empty string.
  static const std::array<Index, kLanguageCount> indexes = [] {
    std::array<Index, kLanguageCount> all{};
    for (const TextGroup* group : kGroups) {
      for (std::size_t lang = 0; lang < kLanguageCount; ++lang) {
        for (const TextEntry& entry : group->tables[lang]) {
          // If a key appears in more than one table entry, the entry read last wins.
          all[lang][static_cast<std::size_t>(entry.key)] = entry.text;
        }
      }
    }
    return all;
  }();
  // This relies on the enumerators of Language following the same order as the per-language
  // tables, which is the order of kLanguages.
  return indexes[static_cast<std::size_t>(language)];
}

}  // namespace

std::span<const TextGroup* const> textGroups() { return kGroups; }

QString textPattern(Language language, TextKey key) {
  return QString::fromUtf8(indexOf(language)[static_cast<std::size_t>(key)]);
}

QString fillTextPattern(QStringView pattern, std::initializer_list<QString> args) {
  QString text;
  text.reserve(pattern.size() + 32);
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    // Only single-character marks are recognised. The digit picks the argument, so "{2}" gives
    // place 1, the second argument. A mark with no matching argument, such as "{4}" with three
    // arguments, is copied literally. Arguments are appended and never rescanned.
    if (pattern[i] == u'{' && i + 2 < pattern.size() && pattern[i + 2] == u'}') {
      const int place = pattern[i + 1].unicode() - u'1';
      if (place >= 0 && place < static_cast<int>(args.size())) {
        text += args.begin()[place];
        i += 2;
        continue;
      }
    }
    text += pattern[i];
  }
  return text;
}

}  // namespace ostrel::ui
