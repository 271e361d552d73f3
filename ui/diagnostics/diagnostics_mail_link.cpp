#include "ui/diagnostics/diagnostics_mail_link.h"

#include "ui/diagnostics/support_diagnostics.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {

QCoro::Task<std::optional<QUrl>> DiagnosticsSupportMailLink::link(const AppLocalizations& texts) {
  // The texts are read before the first wait: the caller's catalogue is not
  // held across it.
  auto prepare = SupportDiagnostics::supportEmailUri(texts.supportEmailPrompt(), texts.supportTechnicalDetails());
  co_return co_await prepare;
}

}  // namespace ostrel::ui
