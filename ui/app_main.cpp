// The UI library's entry as the desktop program's engine calls it.

#include <QVBoxLayout>
#include <QWidget>

#include "platform/engine/app_abi.h"
#include "ui/bootstrap_frame.h"

extern "C" int ostrel_app_main(OstrelAppHost* host) {
  if (host == nullptr || host->view == nullptr || host->abiVersion != kOstrelAppAbiVersion) return 1;
  auto* layout = new QVBoxLayout(host->view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ostrel::ui::PetBootstrapFrame(host->view));
  return 0;
}
