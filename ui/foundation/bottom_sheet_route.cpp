// The modal bottom sheet: a white sheet on the bottom edge of the navigator,
// its content in a scroll area, closed by a drag of its top strip.
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "ui/foundation/modal_route.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {
namespace {

class BottomSheet final : public QWidget {
 public:
  BottomSheet(const BottomSheetOptions& options, QWidget* parent) : QWidget(parent), _options(options) {
    setObjectName(QStringLiteral("bottomSheet"));
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("bottomSheetScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  }

  void setContent(QWidget* content) {
    _scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turned it on: the sheet shows through
  }

  // The strip above the content: the handle's, or room for the corners.
  int topStrip() const { return _options.showDragHandle ? BottomSheetOptions::kHandleStripHeight : _options.topRadius / 2; }

  // The height the content asks for at `width`, with the top strip.
  int wantedHeight(int width) const {
    const QWidget* content = _scroll->widget();
    if (content == nullptr) return topStrip();
    const int h = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return topStrip() + std::max({h, content->minimumSizeHint().height(), content->minimumHeight()});
  }

  QRect handleRect() const {
    const QSize size = BottomSheetOptions::kHandleSize;
    return {(width() - size.width()) / 2, (BottomSheetOptions::kHandleStripHeight - size.height()) / 2, size.width(),
            size.height()};
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    _scroll->setGeometry(0, topStrip(), width(), std::max(0, height() - topStrip()));
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the top corners are round: the rounded rectangle runs past the bottom edge.
    const qreal r = _options.topRadius;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width(), height() + r), r, r);
    painter.fillPath(shape, _options.color);
    if (_options.showDragHandle) {
      const QRect handle = handleRect();
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0x49, 0x45, 0x4F, 0x66));
      painter.drawRoundedRect(handle, handle.height() / 2.0, handle.height() / 2.0);
    }
  }

 private:
  BottomSheetOptions _options;
  QScrollArea* _scroll;
};

class BottomSheetRoute final : public ModalRoute {
 public:
  BottomSheetRoute(QWidget* content, const BottomSheetOptions& options, TimeSource& time)
      : ModalRoute(Kind::bottomSheet, content, options.barrierColor, options.barrierDismissible,
                   options.backDismissible),
        _options(options),
        _sheet(new BottomSheet(options, this)),
        _riseTimer(time.createTimer()) {
    if (content != nullptr) _sheet->setContent(content);
    _sheet->installEventFilter(this);
    // A content that grows or shrinks while the sheet is open asks its holder
    // to lay it out again; the sheet follows it.
    _sheet->findChild<QScrollArea*>()->viewport()->installEventFilter(this);
    connect(_riseTimer.get(), &Timer::timeout, this, [this] {
      _risen = std::min(_risen + kRiseStep, BottomSheetOptions::kRiseDuration);
      if (_risen == BottomSheetOptions::kRiseDuration) _riseTimer->stop();
      layoutContent();
    });
    _riseTimer->start(kRiseStep);
  }

 private:
  QRect box() const override { return _sheet->geometry(); }

  void layoutContent() override {
    const int tallest = static_cast<int>(std::floor(height() * _options.maxHeightFactor));
    const int h = std::min(tallest, _sheet->wantedHeight(width()));
    _sheet->setGeometry(0, height() - h + riseOffset(h) + _dragOffset, width(), h);
  }

  // Below its place while it rises, easing out.
  int riseOffset(int sheetHeight) const {
    const double left = 1.0 - static_cast<double>(_risen.count()) / BottomSheetOptions::kRiseDuration.count();
    return static_cast<int>(std::lround(sheetHeight * left * left * left));
  }

  // Drags start on the sheet's top strip; presses on the content go to it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != _sheet) {
      if (event->type() == QEvent::LayoutRequest) layoutContent();
      return false;
    }
    if (!_options.enableDrag) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton || press->position().y() >= _sheet->topStrip()) return false;
        _dragStart = press->globalPosition().y();
        _dragging = true;
        return true;
      }
      case QEvent::MouseMove: {
        if (!_dragging) return false;
        const auto* move = static_cast<QMouseEvent*>(event);
        _dragOffset = std::max(0, static_cast<int>(std::lround(move->globalPosition().y() - _dragStart)));
        layoutContent();
        return true;
      }
      case QEvent::MouseButtonRelease: {
        if (!_dragging) return false;
        const auto* release = static_cast<QMouseEvent*>(event);
        _dragging = false;
        const int offset = std::max(0, static_cast<int>(std::lround(release->globalPosition().y() - _dragStart)));
        _dragOffset = 0;
        if (offset * 2 > _sheet->height() && isActive()) {
          navigator()->removeRoute(this);
        } else {
          layoutContent();  // back to its place
        }
        return true;
      }
      default:
        return false;
    }
  }

  static constexpr std::chrono::milliseconds kRiseStep{16};

  BottomSheetOptions _options;
  BottomSheet* _sheet;
  std::unique_ptr<Timer> _riseTimer;
  std::chrono::milliseconds _risen{0};
  bool _dragging = false;
  qreal _dragStart = 0;
  int _dragOffset = 0;
};

}  // namespace

Route* makeBottomSheetRoute(QWidget* content, const BottomSheetOptions& options, TimeSource& time) {
  return new BottomSheetRoute(content, options, time);
}

}  // namespace ostrel::ui
