// The tables of the group "shared".
#define OSTREL_TEXT_GROUP_NAME shared
#include "ui/l10n/texts/group_tables.inc"
