/*
 * Holds one process-wide observable slot of shared content, which consume returns and then
 * empties, so each content is taken at most once.
 */
#include "ui/share/share_target.h"

namespace ostrel::ui {

ObservableValue<std::optional<SharedContent>>& ShareTarget::_pending() {
  static auto* pending = new ObservableValue<std::optional<SharedContent>>(std::nullopt);
  return *pending;
}

std::optional<SharedContent> ShareTarget::consume() {
  std::optional<SharedContent> content = _pending().value();
  _pending().setValue(std::nullopt);
  return content;
}

}  // namespace ostrel::ui
