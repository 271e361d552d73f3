// The navigator's interfaces live in ui_foundation now; this name stays for
// the areas that include it.
#pragma once

#include "ui/foundation/navigator_interfaces.h"
