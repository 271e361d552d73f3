// The service's JSON value: numbers keep their literal text byte for byte, so
// a document the service passes on is written back exactly as it came in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/err.h"

namespace ostrel::json {

enum class Type { Null, Bool, Number, String, Array, Object };

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
// Members in the order first seen; keys are unique.
using Object = std::vector<Member>;

struct NumberText {
  std::string literal;
  bool operator==(const NumberText&) const = default;
};

class Value {
 public:
  Value() = default;  // null
  Value(bool b) : v_(b) {}
  // Numbers go through Int() or Number(), never through bool.
  template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
  Value(T) = delete;
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}
  Value(NumberText n) : v_(std::move(n)) {}
  static Value Int(int64_t n) { return Value(NumberText{std::to_string(n)}); }
  static Value Number(std::string literal) { return Value(NumberText{std::move(literal)}); }
  static Value MakeArray() { return Value(Array{}); }
  static Value MakeObject() { return Value(Object{}); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsNull() const { return type() == Type::Null; }
  bool IsBool() const { return type() == Type::Bool; }
  bool IsNumber() const { return type() == Type::Number; }
  bool IsString() const { return type() == Type::String; }
  bool IsArray() const { return type() == Type::Array; }
  bool IsObject() const { return type() == Type::Object; }

  // Accessors; calling one of the wrong type is a programming error.
  bool AsBool() const { return std::get<bool>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const std::string& NumberLiteral() const { return std::get<NumberText>(v_).literal; }
  const Array& AsArray() const { return std::get<Array>(v_); }
  Array& AsArray() { return std::get<Array>(v_); }
  const Object& AsObject() const { return std::get<Object>(v_); }
  Object& AsObject() { return std::get<Object>(v_); }

  // Object member by exact key, or null when absent or not an object.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Sets a member, keeping its place when it exists.
  Value& Set(std::string_view key, Value v);
  bool Erase(std::string_view key);

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, NumberText, std::string, Array, Object> v_;
};

static_assert(static_cast<int>(Type::Object) == 5);

struct Parsed {
  Value value;
  size_t end = 0;         // offset just after the first value
  bool trailing = false;  // non-space text follows the first value
};

// Decodes the first JSON value of `text`. A key given twice keeps its later
// value; invalid UTF-8 in strings becomes U+FFFD.
Result<Parsed> ParseFirst(std::string_view text);
// The same, failing with ErrTooManyValues() once the document holds more
// than `maxValues` values (every scalar, array and object counts one, an
// object member its value). A value takes some 40 to 80 bytes decoded
// whatever its text, so a short text of small values ("[0,0,...]") decodes
// to many times its size; this bounds what a text may cost.
Result<Parsed> ParseFirst(std::string_view text, size_t maxValues);
const Err& ErrTooManyValues();
// Decodes `text`, which must hold exactly one value (white space around it).
Result<Value> Parse(std::string_view text);

// True when `literal` is a base-10 integer literal that fits in 64 bits.
bool IntegerLiteral(std::string_view literal, int64_t& out);

enum class KeyOrder { Sorted, Insertion };
// Compact JSON, never HTML-escaping; Sorted orders keys by their bytes.
std::string Write(const Value& v, KeyOrder order);
// Like Write, but fails on a number whose literal is not valid JSON (a value
// built in code from a bad literal), as an encoder must.
Result<std::string> Encode(const Value& v, KeyOrder order);
bool ValidNumberLiteral(std::string_view literal);
// A string as a JSON string literal.
std::string QuoteString(std::string_view s);

}  // namespace ostrel::json
