// The tables of the group "tv".
#define OSTREL_TEXT_GROUP_NAME tv
#include "ui/l10n/texts/group_tables.inc"
