// The tables of the group "signin": its keys and one table per language.
#include "ui/l10n/text_table.h"

namespace ostrel::ui::texts {
namespace {

constexpr TextKey keys[] = {
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) TextKey::name,
#include "ui/l10n/texts/signin/keys.def"
};

constexpr TextEntry ar[] = {
#include "ui/l10n/texts/signin/ar.inc"
};

constexpr TextEntry de[] = {
#include "ui/l10n/texts/signin/de.inc"
};

constexpr TextEntry en[] = {
#include "ui/l10n/texts/signin/en.inc"
};

constexpr TextEntry es[] = {
#include "ui/l10n/texts/signin/es.inc"
};

constexpr TextEntry fa[] = {
#include "ui/l10n/texts/signin/fa.inc"
};

constexpr TextEntry fr[] = {
#include "ui/l10n/texts/signin/fr.inc"
};

constexpr TextEntry id[] = {
#include "ui/l10n/texts/signin/id.inc"
};

constexpr TextEntry pt[] = {
#include "ui/l10n/texts/signin/pt.inc"
};

constexpr TextEntry ru[] = {
#include "ui/l10n/texts/signin/ru.inc"
};

constexpr TextEntry tr[] = {
#include "ui/l10n/texts/signin/tr.inc"
};

constexpr TextEntry vi[] = {
#include "ui/l10n/texts/signin/vi.inc"
};

}  // namespace

extern const TextGroup signin;
const TextGroup signin{"signin", keys, {ar, de, en, es, fa, fr, id, pt, ru, tr, vi}};

}  // namespace ostrel::ui::texts
