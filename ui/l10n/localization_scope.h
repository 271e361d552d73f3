// The localisation scope: a small object that the application root sets on its
// top widget, holding the catalogue of the current locale. AppLocalizations::of
// finds the nearest one among a widget's ancestors.
#pragma once

#include <QObject>

class QWidget;

namespace ostrel::ui {

class AppLocalizations;

class LocalizationScope : public QObject {
  Q_OBJECT

 public:
  // Owned by `top`; the catalogue must outlive the scope (catalogues from
  // lookupAppLocalizations live for the whole program).
  LocalizationScope(QWidget* top, const AppLocalizations& catalogue);

  const AppLocalizations& catalogue() const { return *_catalogue; }
  // Swaps the catalogue (the locale changed); announces it with catalogueChanged.
  void setCatalogue(const AppLocalizations& catalogue);

  // The scope set on `widget` or its nearest ancestor that has one; null when none has.
  static LocalizationScope* nearest(const QWidget* widget);

 signals:
  void catalogueChanged();

 private:
  const AppLocalizations* _catalogue;
};

}  // namespace ostrel::ui
