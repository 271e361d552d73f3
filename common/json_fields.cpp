/*
 * Reads a decoded JSON value into record fields, each described by a name and a take callback.
 * DecodeFields picks the field for each object member, and the Take overloads convert one value
 * into one C++ type, failing on the wrong JSON type.
 */
#include "common/json_fields.h"

#include "common/text.h"

namespace ostrel::json {
namespace {

Err TypeErr(const Value& v, std::string_view want) {
  // Indexed by Type, whose order matches the alternatives of Value's variant.
  static const char* names[] = {"null", "bool", "number", "string", "array", "object"};
  return Errf("cannot decode {} into {}", names[static_cast<int>(v.type())], want);
}

}  // namespace

Status DecodeFields(const Value& v, const std::vector<Field>& fields) {
  if (v.IsNull()) return {};
  if (!v.IsObject()) return Fail(TypeErr(v, "object"));
  Status first_error;
  for (const Member& m : v.AsObject()) {
    const Field* match = nullptr;
    for (const Field& f : fields) {
      if (f.name == m.first) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const Field& f : fields) {
        if (EqualFoldAscii(f.name, m.first)) {
          match = &f;
          break;
        }
      }
    }
    if (!match || m.second.IsNull()) continue;
    // Decoding goes on after a failure and keeps only the first one, because first_error is
    // replaced only while it still holds success.
    if (auto s = match->take(m.second); !s && first_error) first_error = Fail(s.error());
  }
  return first_error;
}

Status Take(const Value& v, bool& out) {
  if (!v.IsBool()) return Fail(TypeErr(v, "bool"));
  out = v.AsBool();
  return {};
}

Status Take(const Value& v, int64_t& out) {
  if (!v.IsNumber()) return Fail(TypeErr(v, "int64"));
  if (!IntegerLiteral(v.NumberLiteral(), out)) {
    return Fail(Errf("cannot decode number {} into int64", v.NumberLiteral()));
  }
  return {};
}

Status Take(const Value& v, std::string& out) {
  if (!v.IsString()) return Fail(TypeErr(v, "string"));
  out = v.AsString();
  return {};
}

Status Take(const Value& v, std::vector<std::string>& out) {
  if (!v.IsArray()) return Fail(TypeErr(v, "[]string"));
  // Filled in a local vector, so out is untouched when any element fails.
  std::vector<std::string> items;
  for (const Value& item : v.AsArray()) {
    std::string s;
    if (!item.IsNull()) {
      if (auto st = Take(item, s); !st) return st;
    }
    items.push_back(std::move(s));
  }
  out = std::move(items);
  return {};
}

Status Take(const Value& v, Value& out) {
  out = v;
  return {};
}

}  // namespace ostrel::json
