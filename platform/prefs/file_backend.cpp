/*
 * Keeps preferences as one JSON object in a file. Open reads and parses the file, moves anything
 * that is not a JSON object aside to "<path>.bad", keeps the object as document_, and offers only
 * the entries that map to a Value. Write and Remove first open the file if that has not yet
 * succeeded, then change a copy of the document and replace the file atomically. document_ takes
 * the copy only once the write has succeeded, so after a failure it still matches the file.
 * Entries of other types stay in the document and are written back unchanged.
 */
#include "platform/prefs/backend.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/ordered_json.h"

namespace ostrel::platform::prefs {
namespace {

using Json = nlohmann::ordered_json;
using user_files::Access;

// Gives nullopt for a fraction, an object, null, an array with any non-text item, and an unsigned
// number above INT64_MAX.
std::optional<Value> ValueOf(const Json& json) {
  if (json.is_string()) return QString::fromStdString(json.get<std::string>());
  if (json.is_boolean()) return json.get<bool>();
  // Large positive numbers are held as unsigned: 18446744073709551615 exceeds INT64_MAX and is not
  // offered, while a small unsigned value such as 5 passes.
  if (json.is_number_integer() && !(json.is_number_unsigned() && json.get<std::uint64_t>() > INT64_MAX)) {
    return static_cast<qint64>(json.get<std::int64_t>());
  }
  if (json.is_array()) {
    QStringList list;
    for (const Json& item : json) {
      if (!item.is_string()) return std::nullopt;
      list << QString::fromStdString(item.get<std::string>());
    }
    return list;
  }
  return std::nullopt;
}

Json JsonOf(const Value& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, QString>) {
          return v.toStdString();
        } else if constexpr (std::is_same_v<V, QStringList>) {
          Json list = Json::array();
          for (const QString& item : v) list.push_back(item.toStdString());
          return list;
        } else {
          // bool and qint64 convert to JSON directly.
          return v;
        }
      },
      value);
}

class FileBackend final : public Backend {
 public:
  explicit FileBackend(QString path) : path_(std::move(path)) {}

  Result<Values> Open() override {
    // Cleared first, so after a failed Open the next change tries Open again through EnsureOpen.
    opened_ = false;
    auto folder = user_files::MakeFolder(QFileInfo(path_).absolutePath());
    if (!folder) return std::unexpected(folder.error());
    // The inner optional is empty when there is no file; the store then starts empty and no .bad
    // file is made.
    auto data = user_files::ReadFile(path_, Access::kAny);
    if (!data) return std::unexpected(data.error());
    document_ = Json::object();
    if (*data) {
      // Bounded nesting: a deep entry would overflow the stack in the copies
      // and the dump below, and its indented text grows with the square of its depth.
      std::optional<Json> parsed = json::TryParseOrdered(data->value().toStdString());
      if (parsed && parsed->is_object()) {
        document_ = std::move(*parsed);
      } else {
        // A parse failure or a non-object top level such as ["not an object"] moves the file aside
        // and leaves the document empty; the next Save writes a fresh file.
        std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(path_ + ".bad").constData());
      }
    }
    opened_ = true;
    Values values;
    for (const auto& [key, json] : document_.items()) {
      if (auto value = ValueOf(json)) values.emplace(QString::fromStdString(key), std::move(*value));
    }
    return values;
  }

  Result<void> Write(const QString& key, const Value& value) override {
    if (auto open = EnsureOpen(); !open) return open;
    Json next = document_;
    next[key.toStdString()] = JsonOf(value);
    return Save(std::move(next));
  }

  Result<void> Remove(const QString& key) override {
    if (auto open = EnsureOpen(); !open) return open;
    // Removing an absent key writes nothing and succeeds.
    if (!document_.contains(key.toStdString())) return {};
    Json next = document_;
    next.erase(key.toStdString());
    return Save(std::move(next));
  }

 private:
  // A change made before Open would otherwise replace the file's other keys.
  Result<void> EnsureOpen() {
    if (opened_) return {};
    if (auto opened = Open(); !opened) return std::unexpected(opened.error());
    return {};
  }

  Result<void> Save(Json next) {
    // One tab of indent per level, and invalid UTF-8 is replaced instead of throwing; {"s":"t"} is
    // written as {\n\t"s": "t"\n}.
    const std::string text = next.dump(1, '\t', false, Json::error_handler_t::replace);
    // Mode 0600 lets only the owner read or write the file.
    auto written = user_files::WriteFileAtomically(path_, QByteArray::fromStdString(text), 0600);
    // document_ follows the file only on success.
    if (written) document_ = std::move(next);
    return written;
  }

  QString path_;
  Json document_ = Json::object();
  bool opened_ = false;
};

}  // namespace

QString DefaultPreferencesFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/ostrel/preferences.json");
}

std::unique_ptr<Backend> MakeFileBackend(QString path) { return std::make_unique<FileBackend>(std::move(path)); }

}  // namespace ostrel::platform::prefs
