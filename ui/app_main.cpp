// The UI library's entry as the desktop program's engine calls it.

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/engine/app_abi.h"
#include "ui/account.h"
#include "ui/bootstrap_frame.h"
#include "ui/deep_link_service.h"
#include "ui/foundation/assets.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/time_source.h"
#include "ui/pet_app.h"
#include "ui/pet_dialog.h"
#include "ui/share/share_sniff_screen.h"
#include "ui/ui_v3/ui_rollout.h"
#include "ui/ui_v3/ui_v3.h"

namespace {

using namespace ostrel::ui;

// Shows the application root in place of the bootstrap frame once the local
// state it reads (preferences, account) is loaded; a failure keeps the frame
// and is logged.
QCoro::Task<void> showRootWhenLoaded(QPointer<QWidget> view, QPointer<QWidget> bootstrap) {
  // Any exception thrown while loading the preferences or the account, including one raised at an
  // await, lands in the catch below.
  try {
    auto opening = Preferences::instance();
    std::shared_ptr<Preferences> prefs = co_await opening;
    auto account = Account::init();
    co_await account;
    // The host may destroy the view during the awaits; the QPointer is then null and nothing is
    // built.
    if (!view) co_return;
    // PetApp is parented to the view, which owns it from here on.
    auto* app = new PetApp(std::move(prefs), TimeSource::system(), view);
    view->layout()->addWidget(app);
    // The bootstrap frame is deleted later, and only after the root is already in the layout.
    if (bootstrap) bootstrap->deleteLater();
  } catch (...) {
    debugLog("startup", "while loading local application state: " + errorText(std::current_exception()));
  }
}

}  // namespace

extern "C" int ostrel_app_main(OstrelAppHost* host) {
  // Returns 1 without installing anything when the host is missing, has no view, or was built
  // against another ABI version.
  if (host == nullptr || host->view == nullptr || host->abiVersion != kOstrelAppAbiVersion) return 1;
  installPluginHost(host->findPlugin, host->context);
  if (host->assetsPath != nullptr) setAssetFolder(QString::fromUtf8(host->assetsPath));
  installFrameHost(host->addPostFrameCallback, host->context);
  petDialogSkin = [](QWidget* dialog) -> QWidget* { return new UiV3Themed(dialog); };
  ShareSniffPresenter::attach(&DeepLinkService::navigatorKey, &AppFrames::instance());
  UiRolloutSync::install(std::make_shared<SharedUiRolloutSync>());

  // Zero margins let the bootstrap frame, and later the root, fill the host's view.
  auto* layout = new QVBoxLayout(host->view);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bootstrap = new PetBootstrapFrame(host->view);
  layout->addWidget(bootstrap);
  // Not awaited: the entry returns 0 while loading goes on, and the root replaces the frame later.
  showRootWhenLoaded(host->view, bootstrap);
  return 0;
}
