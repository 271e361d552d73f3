// The store's review request, as the review prompt asks for it. This program
// is not installed from a store, so the stand-in answers that no review can
// be requested; tests give a fake.
#pragma once

#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class StoreReview {
 public:
  virtual ~StoreReview() = default;
  // Whether the store can show its review request now.
  virtual QCoro::Task<bool> isAvailable() = 0;
  // Shows the store's review request.
  virtual QCoro::Task<void> requestReview() = 0;

  // The stand-in of this platform: never available, shows nothing.
  static StoreReview& none();
};

}  // namespace ostrel::ui
