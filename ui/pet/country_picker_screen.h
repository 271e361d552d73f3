// The account-country picker: a page with a search field, the popular
// countries (while nothing is typed) and every country of the localised list.
// A choice is stored on the account first, then the page closes with its
// code; leaving without a choice stores nothing and yields nothing.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/theme/country_tile.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;

// The account's country as the picker reads and stores it.
struct CountryPickerAccount {
  std::function<QString()> country;                     // Account::country
  std::function<QCoro::Task<void>(QString)> setCountry;  // Account::setCountry
  static CountryPickerAccount defaults();
};

class CountryPickerScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kSelectedFill = CountryTile::kSelectedFill;
  static constexpr QRgb kSelectedBorder = CountryTile::kSelectedBorder;
  static constexpr QRgb kBorder = CountryTile::kBorder;
  // RU, IR, TR, BY, KZ, UA.
  static const QStringList& popularCountries();

  explicit CountryPickerScreen(CountryPickerAccount account = CountryPickerAccount::defaults(),
                               QWidget* parent = nullptr);

  const QString& query() const { return _state._query; }
  const QString& selected() const { return _state._selected; }
  QLineEdit* searchField() const { return _search; }

  // Stores `code` on the account, then closes the page with it.
  QCoro::Task<void> _select(QString code);

 private:
  struct CountryPickerScreenState {
    QString _query;
    QString _selected;  // the account's country in upper case, read once
  };

  void build(LocalizationScope& scope);
  void buildList(const AppLocalizations& t);
  QWidget* _tile(const QString& code, const QString& name, QWidget* parent);

  CountryPickerAccount _account;
  CountryPickerScreenState _state;
  bool _choosing = false;
  QLineEdit* _search = nullptr;
  QScrollArea* _scroll = nullptr;
};

}  // namespace ostrel::ui
