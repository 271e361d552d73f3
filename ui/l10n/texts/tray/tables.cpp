// The tables of the group "tray".
#define OSTREL_TEXT_GROUP_NAME tray
#include "ui/l10n/texts/group_tables.inc"
