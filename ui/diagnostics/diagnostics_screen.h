// The diagnostics page: the support report with a button that copies it and
// one that collects it again. The settings screens and the home screen's
// switch-limit sheet push it; every caller but tests uses the defaults.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QTextEdit;

namespace ostrel::ui {

class LocalizationScope;
class CircularProgressRing;

// What the page is built with.
struct DiagnosticsScreenOperations {
  // The report text of a fresh collection (SupportDiagnostics::collect).
  std::function<QCoro::Task<QString>()> collect;
  // The tunnel's immediate diagnostic sync (VpnDiagnosticSync::runNow).
  std::function<QCoro::Task<void>()> sync;
  // Puts the text on the clipboard; whether it is there (_copyToClipboard).
  std::function<QCoro::Task<bool>(QString text)> copy;

  static DiagnosticsScreenOperations defaults();
};

// The clipboard's plain text set to `text`; true when reading it back gives
// the same text.
QCoro::Task<bool> _copyToClipboard(QString text);

// The page's fields and flows, testable without a window.
class DiagnosticsScreenState : public QObject {
  Q_OBJECT

 public:
  struct View {
    std::function<bool()> shown;                     // the page is still shown
    std::function<void(const QString& text)> snack;  // a notice on the page
    std::function<QString()> copiedText;             // diagnosticsCopied
  };

  DiagnosticsScreenState(DiagnosticsScreenOperations operations, View view, QObject* parent = nullptr);

  // The last collected report; none before the first success.
  const std::optional<QString>& report() const { return _report; }
  bool loading() const { return _loading; }
  bool failed() const { return _failed; }

  // Collects again; the last report stays for the copy button meanwhile.
  QCoro::Task<void> _load();
  // Copies the last report; the notice only when the copy is known to have worked.
  QCoro::Task<void> _copy();

 signals:
  void changed();

 private:
  DiagnosticsScreenOperations _operations;
  View _view;
  std::optional<QString> _report;
  bool _loading = true;
  bool _failed = false;
  bool _copying = false;
  bool _collecting = false;
};

class DiagnosticsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit DiagnosticsScreen(DiagnosticsScreenOperations operations = DiagnosticsScreenOperations::defaults(),
                             QWidget* parent = nullptr);

  DiagnosticsScreenState& state() { return *_state; }

 private:
  void build(LocalizationScope& scope);
  void render();

  DiagnosticsScreenState* _state;
  QLabel* _subtitle = nullptr;
  CircularProgressRing* _spinner = nullptr;
  QLabel* _unavailable = nullptr;
  QWidget* _card = nullptr;
  QTextEdit* _reportView = nullptr;
  QPushButton* _copyButton = nullptr;
  QPushButton* _refreshButton = nullptr;
};

}  // namespace ostrel::ui
