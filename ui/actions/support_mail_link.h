// The support mail link, which the diagnostics area above this library
// prepares: the entry installs the form that collects the report
// (SupportDiagnostics::supportEmailUri); until then there is no link.
#pragma once

#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class AppLocalizations;

class SupportMailLink {
 public:
  virtual ~SupportMailLink() = default;
  // The "mailto:" link with the report, in the texts' language; none when
  // there is no link to give. A failure to prepare it reaches the caller.
  virtual QCoro::Task<std::optional<QUrl>> link(const AppLocalizations& texts) = 0;

  static SupportMailLink& current();
  // `link` serves until replaced; null restores the form that has no link.
  static void install(std::shared_ptr<SupportMailLink> link);
};

}  // namespace ostrel::ui
