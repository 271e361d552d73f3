// The root under which the UI finds the service's files: empty in production,
// a temporary tree when tests set OSTREL_ROOT. Read once, here only.
#pragma once

#include <QString>

namespace ostrel::ui {

// The value of OSTREL_ROOT at first use ("" when unset).
const QString& ostrelRoot();

// An absolute system path (starting with '/') placed under ostrelRoot().
QString underOstrelRoot(const QString& absolutePath);

}  // namespace ostrel::ui
