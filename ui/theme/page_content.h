// A page's content: the widget that fills the page with its colour, and the
// column that holds the title bar and the body below it; or the same on a
// page widget of its own.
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

// Fills `page` with `colour`.
inline void fillWith(QWidget* page, QRgb colour) {
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(colour));
  page->setPalette(palette);
}

// Fills `page` with `colour` and gives it a column without margins or spacing.
inline QVBoxLayout* pageColumn(QWidget* page, QRgb colour) {
  fillWith(page, colour);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

// A widget named `name` filled with `colour`, and its column without margins
// or spacing; the caller places the content and fills the column.
inline PageContent pageContent(const QString& name, QRgb colour) {
  auto* content = new QWidget;
  content->setObjectName(name);
  return {content, pageColumn(content, colour)};
}

}  // namespace ostrel::ui
