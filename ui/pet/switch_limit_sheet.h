// The sheet that opens when the controller refuses a server switch because
// too many were made: two tips, "Check connection" (the diagnostics page) and
// "Contact support". It closes its route with "diagnostics" or "support".
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class AppLocalizations;

// What the diagnostics page is built with: collecting the report, the
// immediate diagnostic sync of the tunnel, and copying a text.
struct DiagnosticsOperations {
  std::function<QCoro::Task<QString>()> collect;
  std::function<QCoro::Task<void>()> refresh;
  std::function<void(const QString& text)> copy;
};

class SwitchLimitSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kDiagnostics[] = "diagnostics";
  static constexpr char kSupport[] = "support";

  explicit SwitchLimitSheet(const AppLocalizations& t, QWidget* parent = nullptr);
};

}  // namespace ostrel::ui
