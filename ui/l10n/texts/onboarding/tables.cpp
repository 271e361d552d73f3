// The tables of the group "onboarding".
#define OSTREL_TEXT_GROUP_NAME onboarding
#include "ui/l10n/texts/group_tables.inc"
