// The tables of the group "signin".
#define OSTREL_TEXT_GROUP_NAME signin
#include "ui/l10n/texts/group_tables.inc"
