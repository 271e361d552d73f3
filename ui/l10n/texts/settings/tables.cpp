// The tables of the group "settings": its keys and one table per language.
#include "ui/l10n/text_table.h"

namespace ostrel::ui::texts {
namespace {

constexpr TextKey keys[] = {
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) TextKey::name,
#include "ui/l10n/texts/settings/keys.def"
};

constexpr TextEntry ar[] = {
#include "ui/l10n/texts/settings/ar.inc"
};

constexpr TextEntry de[] = {
#include "ui/l10n/texts/settings/de.inc"
};

constexpr TextEntry en[] = {
#include "ui/l10n/texts/settings/en.inc"
};

constexpr TextEntry es[] = {
#include "ui/l10n/texts/settings/es.inc"
};

constexpr TextEntry fa[] = {
#include "ui/l10n/texts/settings/fa.inc"
};

constexpr TextEntry fr[] = {
#include "ui/l10n/texts/settings/fr.inc"
};

constexpr TextEntry id[] = {
#include "ui/l10n/texts/settings/id.inc"
};

constexpr TextEntry pt[] = {
#include "ui/l10n/texts/settings/pt.inc"
};

constexpr TextEntry ru[] = {
#include "ui/l10n/texts/settings/ru.inc"
};

constexpr TextEntry tr[] = {
#include "ui/l10n/texts/settings/tr.inc"
};

constexpr TextEntry vi[] = {
#include "ui/l10n/texts/settings/vi.inc"
};

}  // namespace

extern const TextGroup settings;
const TextGroup settings{"settings", keys, {ar, de, en, es, fa, fr, id, pt, ru, tr, vi}};

}  // namespace ostrel::ui::texts
