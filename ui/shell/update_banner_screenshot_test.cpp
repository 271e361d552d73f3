// Screenshots of the update banner for review: an optional offer with notes,
// a required one, a download under way and a rejection, stacked in a window.
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/locale_code.h"
#include "ui/l10n/localization_scope.h"
#include "ui/shell/update_banner.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui::testing {
namespace {

TEST(UpdateBannerScreenshot, Phases) {
  qtApp();
  struct Row {
    bool required;
    WindowsUpdateProgress progress;
  };
  // One row per state. It holds an idle optional offer, an idle required one, a download at 42%, a
  // failure, and a rejection of a required offer.
  const Row rows[] = {{false, {}},
                      {true, {}},
                      {false, {WindowsUpdatePhase::downloading, 0.42, std::nullopt}},
                      {false, {WindowsUpdatePhase::failed, std::nullopt, "HTTP 500 from ostrel.app"}},
                      {true, {WindowsUpdatePhase::rejected, std::nullopt, "update_bad_signature"}}};
  // Each banner keeps a reference to its updater, so the updaters live in this vector until after
  // the screenshot.
  std::vector<std::unique_ptr<WindowsUpdater>> updaters;
  QWidget window;
  window.setStyleSheet(QStringLiteral("background: #F4F7FA;"));
  // Gives the window an English catalogue, which each banner finds as its nearest scope.
  testing::ScopedAppLanguage language(&window, {"en", {}, {}});
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(16, 6, 16, 16);
  for (const Row& row : rows) {
    auto& updater = *updaters.emplace_back(std::make_unique<WindowsUpdater>());
    WindowsUpdate offer;
    offer.manifest.version = QStringLiteral("1.5.0");
    offer.manifest.build = 150;
    // The notes run past three lines at this width, so the screenshot shows the clamp's ellipsis.
    offer.manifest.notes = {{QStringLiteral("en"),
                             QStringLiteral("Faster reconnects after sleep, a clearer kill-switch notice and many "
                                            "small fixes to the tray menu, the settings screen and the sign-in "
                                            "flow that together make the client steadier on every network.")}};
    offer.isRequired = row.required;
    updater.available.setValue(offer);
    // The offer is set before the progress, so the banner's last rebuild in the constructor
    // already sees both.
    updater.progress.setValue(row.progress);
    layout->addWidget(new UpdateBanner(updater, &window));
  }
  // The stretch keeps the cards at their natural heights at the top of the window.
  layout->addStretch();
  EXPECT_TRUE(takeScreenshot(window, QStringLiteral("update_banner")));
}

}  // namespace
}  // namespace ostrel::ui::testing
