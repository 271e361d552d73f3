// The panel bodies of the sign-in and e-mail steps: the sign-in step's title
// and body over the view that the host's sign-in panel builder makes, and
// the e-mail panel wired to the screen's done action, the model's log and
// the back signal.
#pragma once

#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "ui/foundation/json.h"
#include "ui/theme/toon_style.h"

namespace ostrel::ui {

class AppLocalizations;
class Observable;
class ToonOnboardingModel;

// Makes the sign-in screen in its panel form for the metrics, as a child of
// `parent`.
using ToonSignInPanelBuilder = std::function<QWidget*(QWidget* parent, const ToonMetrics& metrics)>;

// "Sign in and connect", "Your plan and settings on all your devices.", then
// the builder's view (none when no builder is given).
QWidget* toonSignInPanel(const AppLocalizations& texts, ToonPalette palette, const ToonMetrics& metrics,
                         const ToonSignInPanelBuilder& builder, QWidget* parent = nullptr);

// The e-mail panel: done runs `onDone` (the screen leaves with ToonEmailDone),
// each decision goes to the model's log as "email_optin", and `back` is the
// screen's back signal.
QWidget* toonEmailPanelHost(ToonPalette palette, const ToonMetrics& metrics, std::function<void()> onDone,
                            ToonOnboardingModel* model, Observable* back, QWidget* parent = nullptr);

// A decision's map as JSON: texts, flags and numbers as they are, anything
// else as its text.
Json toonEventJson(const QVariantMap& map);

}  // namespace ostrel::ui
