#include "ui/l10n/build_under_scope.h"

#include <QEvent>
#include <QWidget>

#include "ui/l10n/localization_scope.h"

namespace ostrel::ui {
namespace {

// Watches its widget until a scope lies above it, builds, and goes.
class ScopeWatch final : public QObject {
 public:
  ScopeWatch(QWidget* widget, std::function<void(LocalizationScope&)> build)
      : QObject(widget), _build(std::move(build)) {
    widget->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::ParentChange && type != QEvent::Polish && type != QEvent::Show) return false;
    LocalizationScope* scope = LocalizationScope::nearest(static_cast<QWidget*>(watched));
    if (scope == nullptr) return false;
    watched->removeEventFilter(this);
    // Moved out first: the watch is deleted later, perhaps while the build runs.
    const std::function<void(LocalizationScope&)> build = std::move(_build);
    deleteLater();
    build(*scope);
    return false;  // the widget still sees the event, after its build
  }

 private:
  std::function<void(LocalizationScope&)> _build;
};

}  // namespace

void buildOnceUnderScope(QWidget* widget, std::function<void(LocalizationScope&)> build) {
  new ScopeWatch(widget, std::move(build));
}

}  // namespace ostrel::ui
