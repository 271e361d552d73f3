/*
 * Builds PetDialog, a rounded surface-coloured frame that stacks a glowing picture, a centred
 * title and body, a confirm button and an optional cancel button; each button emits answered with
 * its verdict. showPetDialog is a coroutine. It finds the context's navigator, may pass the dialog
 * through petDialogSkin, and shows the result as a dialog route. It connects answered to the
 * removal of that route with the answer, then awaits the route's result. Only a bool true counts
 * as confirmed, so any other way of closing reads as false.
 */
#include "ui/theme/pet_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "ui/foundation/assets.h"
#include "ui/foundation/navigator.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {

// Empty until set; showPetDialog tests it before calling, and while it is empty the bare dialog is
// shown.
std::function<QWidget*(QWidget* dialog)> petDialogSkin;

namespace {

// The picture, kPictureWidth wide, centred on a circle of the accent colour
// glowing from 16 % at the centre to nothing at the rim.
class GlowPicture : public QWidget {
 public:
  // A missing asset leaves _image null. The widget then still draws its glow, and both the scaling
  // and the drawing are skipped.
  GlowPicture(const QString& asset, QWidget* parent) : QWidget(parent), _image(assetPath(asset)) {
    setFixedSize(PetDialog::kPictureCircle, PetDialog::kPictureCircle);
    if (!_image.isNull()) {
      // scaledToWidth keeps the aspect ratio, so only the width is fixed at 104, leaving (128 -
      // 104) / 2 = 12 px on each side.
      _image = _image.scaledToWidth(PetDialog::kPictureWidth, Qt::SmoothTransformation);
    }
  }
  const QImage& image() const { return _image; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The radius is half the circle (64), so the gradient reaches its transparent end exactly at
    // the rim of the ellipse drawn in rect().
    QRadialGradient glow(centre, PetDialog::kPictureCircle / 2.0);
    QColor inner = QColor::fromRgba(petColors::accent);
    inner.setAlphaF(0.16f);
    QColor outer = inner;
    outer.setAlphaF(0.0f);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(rect());
    if (!_image.isNull()) {
      // The image is placed at the centre minus half its size; a 104-wide image starts at x = 64 -
      // 52 = 12.
      painter.drawImage(QPointF(centre.x() - _image.width() / 2.0, centre.y() - _image.height() / 2.0), _image);
    }
  }

 private:
  QImage _image;
};

// The text is HTML-escaped first, then each newline becomes <br> so breaks survive rich text. The
// line height is given as a percentage, for example 1.45 → "145%". name() gives the colour without
// alpha.
QLabel* centredText(const QString& text, int pixelSize, int weight, QRgb colour, qreal lineHeight, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setTextFormat(Qt::RichText);
  label->setText(QStringLiteral("<div style=\"line-height:%1%;\">%2</div>")
                     .arg(qRound(lineHeight * 100))
                     .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
  label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                           .arg(QColor::fromRgba(colour).name())
                           .arg(pixelSize)
                           .arg(weight));
  return label;
}

}  // namespace

PetDialog::PetDialog(const QString& picture, const QString& title, const QString& body, const QString& confirmLabel,
                     const std::optional<QString>& cancelLabel, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("petDialog"));
  auto* column = new QVBoxLayout(this);
  // The 24 px side margins are why the confirm button ends up 48 px narrower than the dialog.
  column->setContentsMargins(24, 22, 24, 18);
  column->setSpacing(0);

  _picture = new GlowPicture(picture, this);
  column->addWidget(_picture, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  auto* titleLabel = centredText(title, 19, 900, petColors::ink, 1.0, this);
  titleLabel->setObjectName(QStringLiteral("petDialogTitle"));
  column->addWidget(titleLabel);
  column->addSpacing(8);
  auto* bodyLabel = centredText(body, 14, 400, petColors::secondaryInk, 1.45, this);
  bodyLabel->setObjectName(QStringLiteral("petDialogBody"));
  column->addWidget(bodyLabel);
  column->addSpacing(20);

  _confirm = new QPushButton(confirmLabel, this);
  _confirm->setObjectName(QStringLiteral("petDialogConfirm"));
  setPetRole(_confirm, PetRole::filledButton);
  _confirm->setMinimumHeight(50);
  // The widget's own sheet sets 50 px because the theme's filled rule carries min-height: 40px.
  _confirm->setStyleSheet(QStringLiteral("min-height: 50px;"));
  column->addWidget(_confirm);
  connect(_confirm, &QPushButton::clicked, this, [this] { emit answered(true); });
  // Without a cancel label no second button exists and _cancel stays null.
  if (cancelLabel) {
    column->addSpacing(4);
    _cancel = new QPushButton(*cancelLabel, this);
    _cancel->setObjectName(QStringLiteral("petDialogCancel"));
    setPetRole(_cancel, PetRole::textButton);
    column->addWidget(_cancel);
    connect(_cancel, &QPushButton::clicked, this, [this] { emit answered(false); });
  }
}

void PetDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(petColors::surface));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

// Parameters are taken by value so the coroutine frame owns them across the co_await.
QCoro::Task<bool> showPetDialog(QWidget* context, QString picture, QString body, QString confirmLabel, QString title,
                                std::optional<QString> cancelLabel) {
  Navigator* navigator = Navigator::of(context);
  // With no navigator it answers false before any dialog is built.
  if (navigator == nullptr) co_return false;
  auto* dialog = new PetDialog(picture, title, body, confirmLabel, cancelLabel);
  QWidget* shown = petDialogSkin ? petDialogSkin(dialog) : dialog;
  DialogOptions options;
  options.horizontalInset = PetDialog::kWindowInset;
  options.fillWidth = true;
  PendingResult<QVariant> closed = navigator->showDialog(shown, options);
  // The buttons close the dialog's own route with their answer.
  QObject::connect(dialog, &PetDialog::answered, dialog, [dialog](bool confirmed) {
    if (Route* route = Route::of(dialog); route != nullptr && route->isActive()) {
      route->navigator()->removeRoute(route, confirmed);
    }
  });
  auto wait = closed.result();
  const QVariant answer = co_await wait;
  // A click outside or Escape closes the route without a bool, so typeId() fails and the answer is
  // false.
  co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

}  // namespace ostrel::ui
