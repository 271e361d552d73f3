// The tables of the group "settings".
#define OSTREL_TEXT_GROUP_NAME settings
#include "ui/l10n/texts/group_tables.inc"
