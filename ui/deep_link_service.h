// The receiver and router of links that open the application. Its key is the
// global key of the application's navigator: the application root makes its
// navigator with it, so links (and the desktop shell) can route into it.
#pragma once

#include "ui/foundation/navigator.h"

namespace ostrel::ui {

class DeepLinkService {
 public:
  static inline NavigatorKey navigatorKey;
};

}  // namespace ostrel::ui
