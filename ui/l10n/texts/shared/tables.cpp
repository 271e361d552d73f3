// The tables of the group "shared": its keys and one table per language.
#include "ui/l10n/text_table.h"

namespace ostrel::ui::texts {
namespace {

constexpr TextKey keys[] = {
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) TextKey::name,
#include "ui/l10n/texts/shared/keys.def"
};

constexpr TextEntry ar[] = {
#include "ui/l10n/texts/shared/ar.inc"
};

constexpr TextEntry de[] = {
#include "ui/l10n/texts/shared/de.inc"
};

constexpr TextEntry en[] = {
#include "ui/l10n/texts/shared/en.inc"
};

constexpr TextEntry es[] = {
#include "ui/l10n/texts/shared/es.inc"
};

constexpr TextEntry fa[] = {
#include "ui/l10n/texts/shared/fa.inc"
};

constexpr TextEntry fr[] = {
#include "ui/l10n/texts/shared/fr.inc"
};

constexpr TextEntry id[] = {
#include "ui/l10n/texts/shared/id.inc"
};

constexpr TextEntry pt[] = {
#include "ui/l10n/texts/shared/pt.inc"
};

constexpr TextEntry ru[] = {
#include "ui/l10n/texts/shared/ru.inc"
};

constexpr TextEntry tr[] = {
#include "ui/l10n/texts/shared/tr.inc"
};

constexpr TextEntry vi[] = {
#include "ui/l10n/texts/shared/vi.inc"
};

}  // namespace

extern const TextGroup shared;
const TextGroup shared{"shared", keys, {ar, de, en, es, fa, fr, id, pt, ru, tr, vi}};

}  // namespace ostrel::ui::texts
