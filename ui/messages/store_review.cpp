#include "ui/messages/store_review.h"

namespace ostrel::ui {
namespace {

class NoStoreReview final : public StoreReview {
 public:
  QCoro::Task<bool> isAvailable() override { co_return false; }
  QCoro::Task<void> requestReview() override { co_return; }
};

}  // namespace

StoreReview& StoreReview::none() {
  static NoStoreReview standIn;
  return standIn;
}

}  // namespace ostrel::ui
