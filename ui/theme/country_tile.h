// One country in a list of countries: its flag, its name and, when it is the
// chosen one, a green check on a pale green fill with a green border. The
// account-country picker and the onboarding's country question draw it. The
// caller gives the flag's text and the name (they come from the settings'
// country tables, above the theme). Object names: "country-tile-<code>", and
// inside "flag", "name" and, when chosen, "check"; properties "code" and
// "selected".
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace ostrel::ui {

class CountryTile : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr QRgb kSelectedFill = 0xFFE3F6F0;
  static constexpr QRgb kSelectedBorder = 0xFF19B895;
  static constexpr QRgb kBorder = 0xFFE4EDF3;
  static constexpr QRgb kCheck = 0xFF19B895;

  CountryTile(const QString& code, const QString& flag, const QString& name, bool selected,
              QWidget* parent = nullptr);

  bool selected() const { return property("selected").toBool(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel::ui
