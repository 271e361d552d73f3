/*
 * Builds ordered_json from nlohmann's SAX callbacks, with one heap frame per open container
 * instead of recursion. Each finished value goes through Put, into the top frame or, with no frame
 * open, into the result. end_object and end_array pop a frame, build the container whole and Put
 * it into the parent. Open refuses a frame at kOrderedMaxDepth, which stops the parse. Read then
 * turns a stop into an exception or nullopt, as the throwing flag asks.
 */
#include "common/ordered_json.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel::json {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann's SAX interface, building the value with an explicit stack.
class Builder {
 public:
  // `throwing` decides whether parse_error rethrows nlohmann's exception or only stops the parse
  // by answering false.
  explicit Builder(bool throwing) : throwing_(throwing) {}

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool value) { return Put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return Put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return Put(Json(value)); }
  bool string(Json::string_t& value) { return Put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return Put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return Open(true); }
  bool key(Json::string_t& key) {
    // A key arrives just before its value, so it waits in the top frame until Put takes it.
    frames_.back().key = std::move(key);
    return true;
  }
  bool end_object() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    Json object(Json::value_t::object);
    // The object's underlying vector of pairs is filled directly, skipping ordered_map's search on
    // each insert. Put has already merged repeated keys.
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    // Reserved first: ordered_map's elements cannot be moved without a
    // possible throw, so a growing vector would copy every member.
    members.reserve(frame.members.size());
    for (auto& [key, value] : frame.members) members.emplace_back(std::move(key), std::move(value));
    return Put(std::move(object));
  }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    Json array(Json::value_t::array);
    array.get_ref<Json::array_t&>() = std::move(frame.items);
    return Put(std::move(array));
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    // Rethrowing keeps nlohmann's own error and message, which the tests compare with Json::parse.
    if (throwing_) throw error;
    return false;
  }

  bool tooDeep() const { return tooDeep_; }
  Json take() { return std::move(result_); }

 private:
  struct Frame {
    bool object = false;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
    std::string key;
    // Where each key sits, once an object is wide enough for a search to cost.
    std::unordered_map<std::string, std::size_t> where;
  };
  // Below 16 members a linear scan finds a repeated key. When the 16th member is added the index
  // is built, and it is used from then on.
  static constexpr std::size_t kIndexFrom = 16;

  bool Open(bool object) {
    // Answering false makes sax_parse stop. tooDeep_ records why, so Read can name the depth.
    if (frames_.size() >= kOrderedMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    frames_.emplace_back().object = object;
    return true;
  }

  bool Put(Json value) {
    // With no frame open, this is the top-level value.
    if (frames_.empty()) {
      result_ = std::move(value);
      return true;
    }
    Frame& top = frames_.back();
    if (!top.object) {
      top.items.push_back(std::move(value));
      return true;
    }
    // A repeated key keeps its first place and takes the last value.
    if (top.members.size() < kIndexFrom) {
      for (auto& member : top.members) {
        if (member.first == top.key) {
          member.second = std::move(value);
          return true;
        }
      }
      top.members.emplace_back(std::move(top.key), std::move(value));
      // The index is built once, from the members so far, when their count reaches the threshold.
      if (top.members.size() == kIndexFrom) {
        for (std::size_t i = 0; i < top.members.size(); ++i) top.where.emplace(top.members[i].first, i);
      }
      return true;
    }
    // try_emplace stores the next slot for a new key. For a repeated key it returns the existing
    // slot, whose value is replaced in place.
    auto [at, added] = top.where.try_emplace(top.key, top.members.size());
    if (!added) {
      top.members[at->second].second = std::move(value);
      return true;
    }
    top.members.emplace_back(std::move(top.key), std::move(value));
    return true;
  }

  bool throwing_;
  bool tooDeep_ = false;
  std::vector<Frame> frames_;
  Json result_;
};

std::optional<Json> Read(std::string_view text, bool throwing) {
  Builder builder(throwing);
  // sax_parse answers false only after the builder did: a refused depth, or a parse error when not
  // throwing.
  if (Json::sax_parse(text.data(), text.data() + text.size(), &builder)) return builder.take();
  if (!throwing) return std::nullopt;
  // The parser's own errors were thrown by the builder; what stops it here is the depth.
  throw Json::parse_error::create(101, 0,
                                  builder.tooDeep()
                                      ? "nesting deeper than " + std::to_string(kOrderedMaxDepth) + " levels"
                                      : std::string("malformed JSON"),
                                  nullptr);
}

}  // namespace

// With throwing set, Read either returns a value or throws, so the dereference always has one.
nlohmann::ordered_json ParseOrdered(std::string_view text) { return *Read(text, true); }

std::optional<nlohmann::ordered_json> TryParseOrdered(std::string_view text) {
  try {
    // With throwing off, both parse errors and depth come back as nullopt.
    return Read(text, false);
  } catch (const Json::exception&) {
    return std::nullopt;  // none expected: the builder reports errors by its answer
  }
}

}  // namespace ostrel::json
