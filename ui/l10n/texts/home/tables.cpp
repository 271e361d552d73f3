// The tables of the group "home".
#define OSTREL_TEXT_GROUP_NAME home
#include "ui/l10n/texts/group_tables.inc"
