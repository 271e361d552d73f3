// The support mail link's production form: the report collected now, in the
// body under the texts "supportEmailPrompt" and "supportTechnicalDetails".
#pragma once

#include "ui/actions/support_mail_link.h"

namespace ostrel::ui {

class DiagnosticsSupportMailLink final : public SupportMailLink {
 public:
  QCoro::Task<std::optional<QUrl>> link(const AppLocalizations& texts) override;
};

}  // namespace ostrel::ui
