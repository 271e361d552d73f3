// The location picker's lines as a list model: the display text of a line is
// its title, header or hint, which is also what a screen reader announces.
#pragma once

#include <QAbstractListModel>

#include "ui/pet/location_picker_entries.h"

namespace ostrel::ui {

class LocationPickerModel final : public QAbstractListModel {
 public:
  enum Role { KeyRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  void setEntries(QList<PickerEntry> entries);
  const QList<PickerEntry>& entries() const { return _entries; }
  const PickerEntry& entry(int row) const { return _entries.at(row); }
  // The row of the line with `key` ("location-row-DE"), -1 when none.
  int rowOf(const QString& key) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QList<PickerEntry> _entries;
};

}  // namespace ostrel::ui
