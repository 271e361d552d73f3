/*
 * Joins a component prefix and text into one line, then hands it to the replaceable sink, or to
 * qDebug without quotes when no sink is set.
 */
#include "ui/foundation/debug_log.h"

#include <QDebug>

namespace ostrel::ui {
namespace {

DebugLogSink& sink() {
  // One sink for the process, built on first use and empty until setDebugLogSink stores one.
  static DebugLogSink current;
  return current;
}

}  // namespace

void debugLog(const QString& component, const QString& text) {
  QString line = component;
  // A context given with its colon ("desktop window init failed: ") keeps it as it is.
  if (line.endsWith(QStringLiteral(": "))) {
    line += text;
  } else {
    line += QStringLiteral(": ") + text;
  }
  if (const DebugLogSink& current = sink()) {
    current(line);
    return;
  }
  qDebug().noquote() << line;
}

QString errorText(std::exception_ptr failure) {
  // A null pointer gives the same text as an unknown exception.
  if (!failure) return QStringLiteral("unknown error");
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

DebugLogSink setDebugLogSink(DebugLogSink sink_) {
  DebugLogSink previous = std::move(sink());
  sink() = std::move(sink_);
  return previous;
}

}  // namespace ostrel::ui
