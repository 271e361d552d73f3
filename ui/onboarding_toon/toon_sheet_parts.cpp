/*
 * Builds the pieces the cartoon sheets share: their bottom-sheet options, web-page URLs and a
 * launcher for them, the sheet's top row and an underlined link button. The top row fixes its
 * cancel button's width first and then gives a trailing space that same width, so the title sits
 * between two equal widths. ToonLinkButton measures its size hint and draws its text with the same
 * `labelFont`, so the text it measures is the text it draws.
 */
#include "ui/onboarding_toon/toon_sheet_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "ui/foundation/safe_url_launcher.h"
#include "ui/records/deployment_settings.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {

BottomSheetOptions toonSheetOptions(ToonPalette palette, double heightFactor) {
  BottomSheetOptions options;
  options.topRadius = 30;
  options.maxHeightFactor = heightFactor;
  options.showDragHandle = false;
  options.enableDrag = false;
  options.color = palette.page();
  return options;
}

// The host is read from the current deployment settings at each call, and `path` is appended
// unchanged.
QUrl toonWebPage(const QString& path) { return QUrl(QStringLiteral("https://") + DeploymentSettings::current().webHost + path); }

void openToonWebPage(const QString& path) {
  // The coroutine is called at once and takes the URL by value, so it keeps its own copy after
  // this function returns. Its task is not kept, and the launch's result is not checked.
  [](QUrl page) -> QCoro::Task<void> {
    auto open = safeLaunchUrl(page);
    co_await open;
  }(toonWebPage(path));
}

QWidget* toonSheetTopRow(QWidget* parent, ToonPalette palette, const QString& cancel, const QString& title,
                         const char* cancelKey, std::function<void()> onCancel) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("toon-sheet-top"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(6, 4, 6, 4);
  line->setSpacing(0);
  auto* button = new ToonGhostButton({.label = cancel, .action = std::move(onCancel), .colour = palette.body(),
                                      .fontSize = 16, .horizontalPadding = 10},
                                     row);
  button->setObjectName(QString::fromLatin1(cancelKey));
  // Takes the larger of 64 and the label's hint: a hint of 52 gives 64, a hint of 90 gives 90.
  button->setFixedWidth(std::max(64, button->sizeHint().width()));
  line->addWidget(button);
  auto* heading = new ToonHeading(row);
  heading->setObjectName(QStringLiteral("toon-sheet-title"));
  heading->setText(title);
  heading->setAlignment(Qt::AlignCenter);
  heading->setWordWrap(true);
  heading->setFont(toonFont(17, QFont::ExtraBold));
  heading->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(palette.strong().name(QColor::HexArgb)));
  line->addWidget(heading, 1);
  // The space balances the button, so the title stays in the middle.
  auto* space = new QWidget(row);
  // This is read after `setFixedWidth`, so the space matches the button exactly.
  space->setFixedWidth(button->width());
  line->addWidget(space);
  return row;
}

ToonLinkButton::ToonLinkButton(const QString& label, QColor colour, double fontSize, std::function<void()> action,
                               QWidget* parent)
    : QAbstractButton(parent), _colour(std::move(colour)), _fontSize(fontSize) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // An empty `action` is not connected, so a click then only emits `clicked`.
  if (action) connect(this, &QAbstractButton::clicked, this, std::move(action));
}

QFont ToonLinkButton::labelFont() const {
  QFont font = toonFont(_fontSize, QFont::Bold);
  font.setUnderline(true);
  return font;
}

// The width is the ceiling of the text's advance plus 2, and the height is at least 44. For
// example, an advance of 87.3 and a font height of 20.4 give 90 × 44.
QSize ToonLinkButton::sizeHint() const {
  const QFontMetricsF metrics(labelFont());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
          std::max(44, static_cast<int>(std::ceil(metrics.height())))};
}

void ToonLinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // While pressed, a rounded fill in the text colour at 12% alpha is drawn under the text.
  if (isDown()) {
    QColor ripple = _colour;
    ripple.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ripple);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  QColor colour = _colour;
  if (!isEnabled()) colour.setAlphaF(0.5f);
  painter.setPen(colour);
  painter.setFont(labelFont());
  // The text is cut with an ellipsis on the right to the widget's width and centred vertically.
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, width()));
}

}  // namespace ostrel::ui
