/*
 * Keeps one process-wide SupportMailLink behind current(), which starts as a form whose link
 * always yields none; install swaps it.
 */
#include "ui/actions/support_mail_link.h"

namespace ostrel::ui {
namespace {

class NoSupportMailLink final : public SupportMailLink {
 public:
  QCoro::Task<std::optional<QUrl>> link(const AppLocalizations&) override { co_return std::nullopt; }
};

std::shared_ptr<SupportMailLink>& installed() {
  static std::shared_ptr<SupportMailLink> link = std::make_shared<NoSupportMailLink>();
  return link;
}

}  // namespace

SupportMailLink& SupportMailLink::current() { return *installed(); }

void SupportMailLink::install(std::shared_ptr<SupportMailLink> link) {
  // A null argument falls back to that form, so current() always has an object to dereference.
  installed() = link ? std::move(link) : std::make_shared<NoSupportMailLink>();
}

}  // namespace ostrel::ui
