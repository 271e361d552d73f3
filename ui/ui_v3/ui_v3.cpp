#include "ui/ui_v3/ui_v3.h"

#include <QVBoxLayout>

#include "ui/settings/settings.h"
#include "ui/ui_v3/ui_rollout.h"

namespace ostrel::ui {

bool UiV3::enabled() {
  // A build that rolls the skin out decides from these two; this one keeps it off.
  const bool override = Settings::uiV3Override.value();
  const bool bootstrapped = UiRollout::shared().bootstrapped();
  (void)override;
  (void)bootstrapped;
  return false;
}

UiV3Themed::UiV3Themed(QWidget* content, QWidget* parent) : QWidget(parent), _content(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (content != nullptr) layout->addWidget(content);
}

}  // namespace ostrel::ui
