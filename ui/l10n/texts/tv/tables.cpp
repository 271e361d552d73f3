// The tables of the group "tv": its keys and one table per language.
#include "ui/l10n/text_table.h"

namespace ostrel::ui::texts {
namespace {

constexpr TextKey keys[] = {
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) TextKey::name,
#include "ui/l10n/texts/tv/keys.def"
};

constexpr TextEntry ar[] = {
#include "ui/l10n/texts/tv/ar.inc"
};

constexpr TextEntry de[] = {
#include "ui/l10n/texts/tv/de.inc"
};

constexpr TextEntry en[] = {
#include "ui/l10n/texts/tv/en.inc"
};

constexpr TextEntry es[] = {
#include "ui/l10n/texts/tv/es.inc"
};

constexpr TextEntry fa[] = {
#include "ui/l10n/texts/tv/fa.inc"
};

constexpr TextEntry fr[] = {
#include "ui/l10n/texts/tv/fr.inc"
};

constexpr TextEntry id[] = {
#include "ui/l10n/texts/tv/id.inc"
};

constexpr TextEntry pt[] = {
#include "ui/l10n/texts/tv/pt.inc"
};

constexpr TextEntry ru[] = {
#include "ui/l10n/texts/tv/ru.inc"
};

constexpr TextEntry tr[] = {
#include "ui/l10n/texts/tv/tr.inc"
};

constexpr TextEntry vi[] = {
#include "ui/l10n/texts/tv/vi.inc"
};

}  // namespace

extern const TextGroup tv;
const TextGroup tv{"tv", keys, {ar, de, en, es, fa, fr, id, pt, ru, tr, vi}};

}  // namespace ostrel::ui::texts
