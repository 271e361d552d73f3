// The cartoon country picker: a bottom sheet with a search field and the
// known countries with their flags, the current choice on top. It answers
// the code of the row tapped, or none when closed without a choice.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/onboarding_toon/toon_country.h"
#include "ui/theme/toon_style.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace ostrel::ui {

class ToonCountryPicker final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kHeightFactor = 0.94;
  static constexpr int kRowRadius = 18;
  static constexpr int kBadge = 44;
  static constexpr int kFlagSize = 26;
  static constexpr int kCheck = 26;
  static constexpr int kNoneIcon = 44;

  // `current` may be empty.
  ToonCountryPicker(QString current, ToonPalette palette, QWidget* parent = nullptr);

  QString search() const { return _search; }
  // The sheet takes all the height it is offered.
  QSize sizeHint() const override { return {420, 100000}; }
  QSize minimumSizeHint() const override { return {0, 0}; }
  bool hasHeightForWidth() const override { return false; }

 protected:
  bool event(QEvent* event) override;

 private:
  class Row;

  void rebuild();
  void addHeader(QVBoxLayout* rows, const QString& text);
  void followKeyboard();

  QString _current;
  ToonPalette _palette;
  QString _search;
  QLineEdit* _field;
  QScrollArea* _scroll;
  bool _built = false;
};

// Opens the picker over the navigator of `context`: the chosen code, or none.
QCoro::Task<std::optional<QString>> showToonCountryPicker(QWidget* context, ToonPalette palette, QString current);

}  // namespace ostrel::ui
