/*
 * Builds the panel bodies of the sign-in and e-mail steps and turns an e-mail decision's
 * QVariantMap into JSON for the model's log.
 */
#include "ui/onboarding_toon/toon_panel_hosts.h"

#include <QVBoxLayout>

#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_email_panel.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/onboarding_toon/toon_panel_text.h"

namespace ostrel::ui {

QWidget* toonSignInPanel(const AppLocalizations& t, ToonPalette palette, const ToonMetrics& metrics,
                         const ToonSignInPanelBuilder& builder, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("toon-panel-signin-body"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(toonTitled(panel, metrics, palette, t.v3OnbSignInTitle(), t.v3OnbSignInBody()));
  // With no builder, or a builder that returns null, the panel holds only the title block.
  if (builder) {
    if (QWidget* form = builder(panel, metrics)) column->addWidget(form);
  }
  return panel;
}

// Picks the JSON type from the QVariant's type id: Bool stays a flag, Int and LongLong become
// 64-bit numbers, Double stays a double, and any other type, including strings and unsigned ints,
// becomes its toString text. For example, {"ok": true, "n": 2} gives {"n":2,"ok":true}.
Json toonEventJson(const QVariantMap& map) {
  Json out = Json::object();
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string key = it.key().toStdString();
    const QVariant& value = it.value();
    switch (value.typeId()) {
      case QMetaType::Bool: out[key] = value.toBool(); break;
      case QMetaType::Int:
      case QMetaType::LongLong: out[key] = value.toLongLong(); break;
      case QMetaType::Double: out[key] = value.toDouble(); break;
      default: out[key] = value.toString().toStdString(); break;
    }
  }
  return out;
}

QWidget* toonEmailPanelHost(ToonPalette palette, const ToonMetrics& metrics, std::function<void()> onDone,
                            ToonOnboardingModel* model, Observable* back, QWidget* parent) {
  return new ToonEmailPanel({.palette = palette,
                             .metrics = metrics,
                             .onDone = std::move(onDone),
                             .onEvent =
                                 [model](const QVariantMap& event) {
                                   // The model pointer is captured by value and used when each
                                   // decision arrives, so it must outlive the panel. A null model
                                   // drops the events.
                                   if (model != nullptr) model->log(QStringLiteral("email_optin"), toonEventJson(event));
                                 },
                             .back = back},
                            parent);
}

}  // namespace ostrel::ui
