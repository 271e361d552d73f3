// The receiving end for content another application shares into this one.
// Nothing feeds it on this platform.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ui/foundation/observable.h"

namespace ostrel::ui {

// Content shared into the application: a text, files, or both.
struct SharedContent {
  QString text;
  QStringList files;

  bool operator==(const SharedContent&) const = default;
};

class ShareTarget {
 public:
  // The content waiting to be taken; none at first.
  static ObservableValue<std::optional<SharedContent>>& _pending();

  // Takes the pending content and clears it.
  static std::optional<SharedContent> consume();
};

}  // namespace ostrel::ui
