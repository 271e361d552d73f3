// The tables of the group "pairing".
#define OSTREL_TEXT_GROUP_NAME pairing
#include "ui/l10n/texts/group_tables.inc"
