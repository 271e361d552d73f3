/*
 * Reads OSTREL_ROOT once, on first use, and prefixes absolute system paths with it; later changes
 * to the variable are never seen.
 */
#include "ui/foundation/ostrel_root.h"

#include <QtGlobal>

namespace ostrel::ui {

const QString& ostrelRoot() {
  static const QString root = qEnvironmentVariable("OSTREL_ROOT");
  return root;
}

QString underOstrelRoot(const QString& absolutePath) { return ostrelRoot() + absolutePath; }

}  // namespace ostrel::ui
