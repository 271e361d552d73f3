// A page's content: the widget that fills the page with its colour, and the
// column that holds the title bar and the body below it.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace ostrel::ui {

struct PageContent {
  QWidget* widget;
  QVBoxLayout* column;
};

// A widget named `name` filled with `colour`, and its column without margins
// or spacing; the caller places the content and fills the column.
inline PageContent pageContent(const QString& name, QRgb colour) {
  auto* content = new QWidget;
  content->setObjectName(name);
  content->setAutoFillBackground(true);
  QPalette palette = content->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(colour));
  content->setPalette(palette);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return {content, column};
}

}  // namespace ostrel::ui
