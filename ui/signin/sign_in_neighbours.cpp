/*
 * Sets the defaults for the two static hooks sign-in uses to reach higher areas: a toon
 * continuation that always answers false, and a home page that is a plain widget filled with the
 * page colour.
 */
#include "ui/signin/sign_in_neighbours.h"

#include "ui/theme/page_content.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

QCoro::Task<bool> toonNeverContinues(QWidget*) { co_return false; }

QWidget* emptyHome() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("signInEmptyHome"));
  fillWith(page, petColors::page);
  return page;
}

}  // namespace

std::function<QCoro::Task<bool>(QWidget*)> SignInNeighbours::toonContinueAfterSignIn = toonNeverContinues;
std::function<QWidget*()> SignInNeighbours::home = emptyHome;

// Tests call this after installing fakes, so later code sees these defaults again.
void SignInNeighbours::restoreDefaults() {
  toonContinueAfterSignIn = toonNeverContinues;
  home = emptyHome;
}

}  // namespace ostrel::ui
