// The rows and cards the settings screens are made of: a row has an emoji on
// a small rounded tile, a bold title that takes the free width, an optional
// small grey value, an optional chevron, an optional trailing control and an
// optional tap action; a card stacks rows on white with a thin divider
// between neighbours, indented to start under the titles.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace ostrel::ui {

struct SettingsRowSpec {
  QString key;    // the row's object name ("settings-row-" and this)
  QString emoji;  // drawn centred on a 30 x 30 tile
  QString title;
  QString value{};
  bool chevron = false;
  QWidget* trailing = nullptr;  // the row takes it
  std::function<void()> onTap{};
};

// A row; tappable as a whole when it has a tap action.
QWidget* settingsRow(SettingsRowSpec spec, QWidget* parent = nullptr);

// A card holding `rows` (it takes them) in order.
QFrame* settingsCard(const QString& key, const std::vector<QWidget*>& rows, QWidget* parent = nullptr);

}  // namespace ostrel::ui
