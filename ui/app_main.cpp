// The UI library's entry as the desktop program's engine calls it.

#include <QVBoxLayout>
#include <QWidget>

#include "platform/engine/app_abi.h"
#include "ui/bootstrap_frame.h"
#include "ui/foundation/plugin_channels.h"

extern "C" int ostrel_app_main(OstrelAppHost* host) {
  if (host == nullptr || host->view == nullptr || host->abiVersion != kOstrelAppAbiVersion) return 1;
  ostrel::ui::installPluginHost(host->findPlugin, host->context);
  auto* layout = new QVBoxLayout(host->view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ostrel::ui::PetBootstrapFrame(host->view));
  return 0;
}
