// The tables of the group "onboarding": its keys and one table per language.
#include "ui/l10n/text_table.h"

namespace ostrel::ui::texts {
namespace {

constexpr TextKey keys[] = {
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) TextKey::name,
#include "ui/l10n/texts/onboarding/keys.def"
};

constexpr TextEntry ar[] = {
#include "ui/l10n/texts/onboarding/ar.inc"
};

constexpr TextEntry de[] = {
#include "ui/l10n/texts/onboarding/de.inc"
};

constexpr TextEntry en[] = {
#include "ui/l10n/texts/onboarding/en.inc"
};

constexpr TextEntry es[] = {
#include "ui/l10n/texts/onboarding/es.inc"
};

constexpr TextEntry fa[] = {
#include "ui/l10n/texts/onboarding/fa.inc"
};

constexpr TextEntry fr[] = {
#include "ui/l10n/texts/onboarding/fr.inc"
};

constexpr TextEntry id[] = {
#include "ui/l10n/texts/onboarding/id.inc"
};

constexpr TextEntry pt[] = {
#include "ui/l10n/texts/onboarding/pt.inc"
};

constexpr TextEntry ru[] = {
#include "ui/l10n/texts/onboarding/ru.inc"
};

constexpr TextEntry tr[] = {
#include "ui/l10n/texts/onboarding/tr.inc"
};

constexpr TextEntry vi[] = {
#include "ui/l10n/texts/onboarding/vi.inc"
};

}  // namespace

extern const TextGroup onboarding;
const TextGroup onboarding{"onboarding", keys, {ar, de, en, es, fa, fr, id, pt, ru, tr, vi}};

}  // namespace ostrel::ui::texts
