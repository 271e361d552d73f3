// A map of text to text that keeps the order in which keys were first set: a
// check's facts and the analytics parameters are written in that order, but two
// maps with the same entries in another order are still equal. Keys compare
// exactly (letter case included). An index beside the entries keeps setting and
// looking up constant-time: a reply's head may bring thousands of names.
#pragma once

#include <QHash>
#include <QHashFunctions>
#include <QString>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "ui/foundation/json.h"

namespace ostrel::ui {

class TextMap {
 public:
  using Entry = std::pair<QString, QString>;

  TextMap() = default;
  TextMap(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) set(key, value);
  }

  // Sets `key`; an existing key keeps its place.
  void set(const QString& key, const QString& value) {
    if (const auto found = _index.constFind(key); found != _index.constEnd()) {
      _entries[*found].second = value;
      return;
    }
    _index.insert(key, _entries.size());
    _entries.emplace_back(key, value);
  }

  // Room for `count` keys, so a large head goes in without regrowing.
  void reserve(std::size_t count) {
    _entries.reserve(count);
    _index.reserve(static_cast<qsizetype>(count));
  }

  std::optional<QString> value(const QString& key) const {
    const auto found = _index.constFind(key);
    if (found == _index.constEnd()) return std::nullopt;
    return _entries[*found].second;
  }
  bool contains(const QString& key) const { return _index.contains(key); }
  bool isEmpty() const { return _entries.empty(); }
  std::size_t size() const { return _entries.size(); }
  const std::vector<Entry>& entries() const { return _entries; }
  auto begin() const { return _entries.begin(); }
  auto end() const { return _entries.end(); }

  // The keys in order.
  std::vector<QString> keys() const {
    std::vector<QString> out;
    out.reserve(_entries.size());
    for (const auto& entry : _entries) out.push_back(entry.first);
    return out;
  }

  // Same entries, whatever their order.
  bool operator==(const TextMap& other) const {
    if (_entries.size() != other._entries.size()) return false;
    for (const auto& [key, value] : _entries) {
      if (other.value(key) != value) return false;
    }
    return true;
  }

  // Independent of the order, like equality.
  std::size_t hash() const {
    std::size_t sum = 0;
    for (const auto& [key, value] : _entries) {
      sum += static_cast<std::size_t>(qHash(key)) * 31u ^ static_cast<std::size_t>(qHash(value));
    }
    return sum;
  }

  // A JSON object of strings in this map's order.
  Json toJson() const {
    Json out = Json::object();
    for (const auto& [key, value] : _entries) out[key.toStdString()] = value.toStdString();
    return out;
  }

 private:
  std::vector<Entry> _entries;
  // Each key's place in _entries.
  QHash<QString, std::size_t> _index;
};

}  // namespace ostrel::ui
