/*
 * Fills a sheet with a title, a body text, two emoji-and-tip rows and two buttons. They sit in a
 * padded column inside a Body widget that covers the sheet with no margins. Each button's click
 * ends the sheet's own route with that button's constant string, so the code awaiting the route
 * can tell which one was chosen.
 */
#include "ui/pet/switch_limit_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/foundation/app_routing.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// A word-wrapped label made by plainLabel with the given object name and style sheet, holding
// `value`.
QLabel* text(QWidget* parent, const char* name, const QString& value, const QString& style) {
  auto* l = plainLabel(parent, name, style);
  l->setText(value);
  l->setWordWrap(true);
  return l;
}

// The sheet's content measured by its size hint alone: a scroll area sizes a
// content whose layout trades height for width at its hinted width, and
// would then show a scroll bar that the sheet's real width does not need.
class Body final : public QWidget {
 public:
  using QWidget::QWidget;
  // Reporting no height-for-width makes layouts use the size hint, as the comment above explains.
  bool hasHeightForWidth() const override { return false; }
};

}  // namespace

SwitchLimitSheet::SwitchLimitSheet(const AppLocalizations& t, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pet-switch-limit-sheet"));
  auto* outer = new QVBoxLayout(this);
  // No outer margins, so the Body fills the whole sheet and the column's own margins set the
  // padding.
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new Body(this);
  outer->addWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 4, 24, 20);
  column->setSpacing(0);
  column->addWidget(text(body, "title", t.petSwitchLimitTitle(), QStringLiteral("color:#22364A;font-size:19px;font-weight:800;")));
  column->addSpacing(6);
  column->addWidget(text(body, "body", t.petSwitchLimitBody(), QStringLiteral("color:#3E5A72;font-size:14px;")));
  column->addSpacing(14);
  // Each pair is an emoji and its localized tip; the array's order is the order of the rows.
  const std::pair<QString, QString> tips[] = {
      {QStringLiteral("📶"), t.petSwitchLimitTipNetwork()},
      {QStringLiteral("✈️"), t.petSwitchLimitTipAirplane()},
  };
  for (const auto& [emoji, tip] : tips) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* symbol = text(body, "tip-emoji", emoji, QStringLiteral("font-size:20px;"));
    // The emoji stays on one line, and its fixed 28 px width starts both tips at the same x.
    symbol->setWordWrap(false);
    symbol->setFixedWidth(28);
    // With AlignTop, the emoji sits beside the tip's first line when the tip wraps onto more
    // lines.
    row->addWidget(symbol, 0, Qt::AlignTop);
    // Stretch 1 gives the tip all the width left after the emoji and the 12 px gap.
    row->addWidget(text(body, "tip", tip, QStringLiteral("color:#22364A;font-size:14px;")), 1);
    column->addLayout(row);
    column->addSpacing(10);
  }
  // This joins the 10 px left after the last tip, so 18 px separate the tips from the first
  // button.
  column->addSpacing(8);
  auto* diagnostics = new QPushButton(t.petSwitchLimitDiagnostics(), body);
  diagnostics->setObjectName(QStringLiteral("pet-switch-limit-diagnostics"));
  setPetRole(diagnostics, PetRole::filledButton);
  // The lambda passes the sheet itself, so the route ended is the one holding this widget.
  connect(diagnostics, &QPushButton::clicked, this, [this] { completeOwnRoute(this, QString::fromLatin1(kDiagnostics)); });
  column->addWidget(diagnostics);
  column->addSpacing(4);
  auto* support = new QPushButton(t.petSwitchLimitSupport(), body);
  support->setObjectName(QStringLiteral("pet-switch-limit-support"));
  setPetRole(support, PetRole::textButton);
  // The same as the diagnostics button, but ending the route with the support string.
  connect(support, &QPushButton::clicked, this, [this] { completeOwnRoute(this, QString::fromLatin1(kSupport)); });
  column->addWidget(support);
}

}  // namespace ostrel::ui
