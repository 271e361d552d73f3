#include "ui/tv/tv_snack.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "ui/foundation/navigator.h"
#include "ui/foundation/time_source.h"
#include "ui/tv/tv_look.h"

namespace ostrel::ui {
namespace {

constexpr char kName[] = "tv-snack";

// One notice over the navigator, kept at its bottom while the navigator resizes.
class TvSnack final : public QLabel {
 public:
  TvSnack(const QString& text, Navigator* host) : QLabel(host), _timer(host->time().createTimer()) {
    setObjectName(QString::fromLatin1(kName));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QFont f = font();
    f.setPixelSize(18);
    setFont(f);
    setText(text);
    setStyleSheet(QStringLiteral("QLabel#tv-snack { background:%1; color:#FFFFFF; border-radius:%2px; "
                                 "padding:16px 24px; }")
                      .arg(QColor::fromRgba(tvColors::snack).name())
                      .arg(TvSnackLook::kRadius));
    host->installEventFilter(this);
    QPointer<TvSnack> self(this);
    connect(_timer.get(), &Timer::timeout, this, [self] {
      if (self) self->deleteLater();
    });
    _timer->start(TvSnackLook::kDisplayTime, true);
    place();
    show();
    raise();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Compared as objects (the host is the parent): while the host is being
    // destroyed it is no longer a Navigator, and a pointer to one would be a
    // cast to what it is not.
    if (watched == parent() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
  }

 private:
  void place() {
    const QWidget* host = parentWidget();
    const int width = std::max(0, host->width() - 2 * TvSnackLook::kSideMargin);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(TvSnackLook::kSideMargin, host->height() - TvSnackLook::kBottomMargin - height, width, height);
  }

  std::unique_ptr<Timer> _timer;
};

}  // namespace

void showTvSnack(QWidget* context, const QString& text) {
  Navigator* host = Navigator::of(context);
  if (host == nullptr) return;
  // The one showing goes at once.
  if (auto* shown = host->findChild<TvSnack*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly)) {
    shown->hide();
    shown->setObjectName(QString());
    shown->deleteLater();
  }
  new TvSnack(text, host);
}

QWidget* tvSnackShown(QWidget* context) {
  Navigator* host = Navigator::of(context);
  if (host == nullptr) return nullptr;
  auto* shown = host->findChild<QWidget*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
  return shown != nullptr && !shown->isHidden() ? shown : nullptr;
}

}  // namespace ostrel::ui
