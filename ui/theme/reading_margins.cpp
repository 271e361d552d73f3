#include "ui/theme/reading_margins.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace ostrel::ui {
namespace {

const char* const kReadingText = "readingText";
const char* const kOwnFormat = "readingTextFormat";

// Applies a look at once and again on every change of the host's direction.
class FollowsDirection final : public QObject {
 public:
  FollowsDirection(QWidget* host, std::function<void(Qt::LayoutDirection)> apply)
      : QObject(host), _host(host), _apply(std::move(apply)) {
    host->installEventFilter(this);
    _apply(host->layoutDirection());
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange) _apply(_host->layoutDirection());
    return false;
  }

 private:
  QWidget* _host;
  std::function<void(Qt::LayoutDirection)> _apply;
};

void showReadingText(QLabel* label, Qt::LayoutDirection direction) {
  const QString text = label->property(kReadingText).toString();
  if (direction != Qt::RightToLeft) {
    label->setTextFormat(static_cast<Qt::TextFormat>(label->property(kOwnFormat).toInt()));
    label->setText(text);
    return;
  }
  // A label's plain text sets each wrapped right-to-left line but the last
  // one blank short of the reading edge (it counts the blank at the break on
  // that side); a document lays the lines flush. So right to left the text
  // is shown as one, escaped, with its blanks and breaks as written.
  label->setTextFormat(Qt::RichText);
  label->setText(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                     .arg((QChar(0x200F) + text).toHtmlEscaped()));
}

}  // namespace

QMargins visualMargins(const QMargins& margins, Qt::LayoutDirection direction) {
  if (direction != Qt::RightToLeft) return margins;
  return {margins.right(), margins.top(), margins.left(), margins.bottom()};
}

void setReadingMargins(QWidget* host, QLayout* layout, const QMargins& margins) {
  QPointer<QLayout> target(layout);
  new FollowsDirection(host, [target, margins](Qt::LayoutDirection direction) {
    if (target) target->setContentsMargins(visualMargins(margins, direction));
  });
}

void setReadingMargins(QWidget* widget, const QMargins& margins) {
  new FollowsDirection(widget, [widget, margins](Qt::LayoutDirection direction) {
    widget->setContentsMargins(visualMargins(margins, direction));
  });
}

void alignToReadingStart(QLabel* label) {
  new FollowsDirection(label, [label](Qt::LayoutDirection direction) {
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    label->setAlignment(vertical | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
  });
}

void alignToReadingStart(QLineEdit* field) {
  new FollowsDirection(field, [field](Qt::LayoutDirection direction) {
    const Qt::Alignment vertical = field->alignment() & Qt::AlignVertical_Mask;
    field->setAlignment(vertical | (direction == Qt::RightToLeft ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft));
  });
}

void setReadingParagraph(QLabel* label, const QString& text) {
  const bool following = label->property(kReadingText).isValid();
  label->setProperty(kReadingText, text);
  if (following) {
    showReadingText(label, label->layoutDirection());
    return;
  }
  label->setProperty(kOwnFormat, static_cast<int>(label->textFormat()));
  new FollowsDirection(label, [label](Qt::LayoutDirection direction) { showReadingText(label, direction); });
}

void setReadingText(QLabel* label, const QString& text) {
  if (!label->property(kReadingText).isValid()) alignToReadingStart(label);
  setReadingParagraph(label, text);
}

QString nameInSentence(const QString& name, bool whole) {
  // An embedding in the name's own direction (left-to-right or right-to-left
  // embedding … pop directional formatting): the isolates would do the same
  // but take a fallback font's taller line. A line may break after a blank
  // whatever follows it, so the name's own blanks at its ends go.
  QString shown = name.trimmed();
  if (whole) {
    for (QChar& c : shown) {
      if (c.isSpace()) c = QChar(0x00A0);
    }
  }
  return QChar(shown.isRightToLeft() ? 0x202B : 0x202A) + shown + QChar(0x202C);
}

}  // namespace ostrel::ui
