/*
 * Holds the picker lines as a flat list model. setEntries replaces them all inside one model
 * reset. data gives the line's text as display text and accessible name. It also gives pill and
 * subtitle, joined by ", " and skipping empty ones, as the accessible description, and the key
 * under KeyRole.
 */
#include "ui/pet/location_picker_model.h"

#include <QStringList>

namespace ostrel::ui {

void LocationPickerModel::setEntries(QList<PickerEntry> entries) {
  beginResetModel();
  _entries = std::move(entries);
  endResetModel();
}

int LocationPickerModel::rowOf(const QString& key) const {
  for (int i = 0; i < _entries.size(); ++i) {
    if (_entries[i].key == key) return i;
  }
  return -1;
}

// The model is flat: a valid parent has no children.
int LocationPickerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

QVariant LocationPickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _entries.size()) return {};
  const PickerEntry& e = _entries[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return e.text;
    case Qt::AccessibleDescriptionRole: {
      QStringList parts;
      for (const QString& part : {e.pill, e.subtitle}) {
        if (!part.isEmpty()) parts << part;
      }
      return parts.join(QStringLiteral(", "));
    }
    case KeyRole:
      return e.key;
    default:
      return {};
  }
}

Qt::ItemFlags LocationPickerModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= _entries.size()) return Qt::NoItemFlags;
  // Disabled lines get no flags, so the view passes over them with the arrow keys; enabled lines
  // still cannot be selected or edited.
  return _entries[index.row()].disabled ? Qt::NoItemFlags : Qt::ItemIsEnabled;
}

}  // namespace ostrel::ui
