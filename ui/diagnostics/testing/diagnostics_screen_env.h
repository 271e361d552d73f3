// Test support: the diagnostics page in a 420 × 720 navigator with the English
// texts and the theme, over operations that the test completes by hand: each
// collection waits for its own gate, each copy answers as the test says.
#pragma once

#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QTextEdit>

#include "ui/diagnostics/diagnostics_screen.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui::testing {

class DiagnosticsScreenEnv {
 public:
  enum class CopyAnswer { copied, notCopied, throws };

  DiagnosticsScreenEnv() {
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(420, 720);
    auto* below = new QWidget;  // the settings page it is opened from
    below->setObjectName(QStringLiteral("below"));
    nav.navigator.push(below);
  }

  DiagnosticsScreenOperations operations() {
    DiagnosticsScreenOperations o;
    o.collect = [this]() -> QCoro::Task<QString> {
      gates.append(PendingResult<QString>());
      auto wait = gates.last().result();
      co_return co_await wait;
    };
    o.sync = [this]() -> QCoro::Task<void> {
      ++syncs;
      co_return;
    };
    o.copy = [this](QString text) -> QCoro::Task<bool> {
      copies << text;
      if (copyAnswer == CopyAnswer::throws) throw std::runtime_error("clipboard gone");
      co_return copyAnswer == CopyAnswer::copied;
    };
    return o;
  }

  // Pushes the page; its first collection starts at once.
  DiagnosticsScreen* open() {
    screen = new DiagnosticsScreen(operations());
    route = nav.navigator.push(screen);
    return screen;
  }

  void completeCollection(const QString& report) { gates.last().complete(report); }
  void failCollection() { gates.last().fail(std::make_exception_ptr(std::runtime_error("collect failed"))); }

  QPushButton* copyButton() { return findByKey<QPushButton>(screen, "diagnostics-copy"); }
  QPushButton* refreshButton() { return findByKey<QPushButton>(screen, "diagnostics-refresh"); }
  QWidget* spinner() { return findByKey<QWidget>(screen, "diagnostics-spinner"); }
  QLabel* unavailable() { return findByKey<QLabel>(screen, "diagnostics-unavailable"); }
  QWidget* card() { return findByKey<QWidget>(screen, "diagnostics-card"); }
  QTextEdit* reportView() { return findByKey<QTextEdit>(screen, "diagnostics-report"); }
  QString snack() {
    SnackHost* host = nav.navigator.snackHost();
    return host && host->isShowing() ? host->text() : QString();
  }

  TestNavigator nav;
  DiagnosticsScreen* screen = nullptr;
  PendingResult<QVariant> route;
  QList<PendingResult<QString>> gates;
  QStringList copies;
  CopyAnswer copyAnswer = CopyAnswer::copied;
  int syncs = 0;
};

}  // namespace ostrel::ui::testing
