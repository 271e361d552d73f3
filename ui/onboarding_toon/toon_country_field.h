// The country step's field: "I'm from:", the country's flag and name (the
// name shrinking to fit), and a round chevron button, on a light-mint tile.
// One button for screen readers; a tap asks for the country picker.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <functional>

#include "ui/theme/toon_style.h"

namespace ostrel::ui {

class AppLocalizations;

class ToonCountryField final : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr QRgb kTile = 0xFFD8F6F2;
  static constexpr int kRadius = 22;
  static constexpr int kChevron = 34;

  // `code` may be empty ("Choose a country", no flag); `textScale` is t.
  ToonCountryField(const AppLocalizations& texts, const QString& code, ToonPalette palette, double textScale,
                   std::function<void()> onPick, QWidget* parent = nullptr);

  // The name's base size b: 28 × t, at most 40.
  double nameBase() const;
  QString label() const { return _label; }
  QString name() const { return _name; }
  bool hasFlag() const { return !_flag.isEmpty(); }
  // Above t = 1.35 the label stands above the name, which may take 3 lines.
  bool stacked() const { return _t > 1.35; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The box the name has at `width`, left of the chevron.
  double nameRoom(int width) const;
  QString _label, _name, _flag;
  ToonPalette _palette;
  double _t;
};

}  // namespace ostrel::ui
