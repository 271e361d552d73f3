/*
 * Parses JSON text into the Value tree and writes trees back as compact text. The Parser keeps one
 * position in the text and builds nested containers on an explicit stack in ParseValue. Scalars go
 * through ParseScalar, strings through ParseString, and numbers keep their exact literal text.
 * Objects have their duplicate keys merged when they close. WriteValue and WriteString produce
 * output in insertion or sorted key order, and Encode first checks every number literal by running
 * the same Parser over it.
 */
#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include <fmt/format.h>

#include "common/text.h"

namespace ostrel::json {
namespace {

// This is compared with the count of open containers before each value is read. So 1000 nested
// containers around a value pass, and 1001 fail.
constexpr size_t kMaxDepth = 1000;  // containers around a value

bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// This code point is written for unpaired surrogate escapes and for each byte that starts no valid
// UTF-8 sequence.
constexpr uint32_t kReplacement = 0xFFFD;

// A key given twice keeps its later value at the place it was first seen.
// Sorting indexes by key makes this n log n whatever the keys are, where a
// lookup per insert would be quadratic in the member count.
void KeepLaterDuplicates(Object& obj) {
  if (obj.size() < 2) return;
  std::vector<size_t> order(obj.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // A stable sort keeps equal keys in index order, which the grouping below relies on. Example:
  // {"a":1,"b":2,"a":3} has keys a,b,a, which sort to order 0,2,1. Group {0,2} moves member 2's
  // value into member 0 and marks 2 dropped, giving a:3,b:2.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return obj[a].first < obj[b].first; });
  std::vector<bool> dropped(obj.size());
  bool any = false;
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && obj[order[j]].first == obj[order[i]].first) j++;
    if (j - i > 1) {
      // Stable: order[i] is the first appearance, order[j - 1] the last.
      obj[order[i]].second = std::move(obj[order[j - 1]].second);
      for (size_t k = i + 1; k < j; k++) dropped[order[k]] = true;
      any = true;
    }
    i = j;
  }
  // When nothing was dropped, the vector is already final and the compaction pass is skipped.
  if (!any) return;
  // Compacts in place and keeps survivors in their original relative order. The moved-from tail is
  // cut off by resize.
  size_t out = 0;
  for (size_t i = 0; i < obj.size(); i++) {
    if (dropped[i]) continue;
    if (out != i) obj[out] = std::move(obj[i]);
    out++;
  }
  obj.resize(out);
}

// One shared error, returned by ErrTooManyValues, so callers can test it with Is rather than by
// message text.
const Err kTooManyValues = Err::Sentinel("json: too many values");

class Parser {
 public:
  explicit Parser(std::string_view t, size_t maxValues = SIZE_MAX) : t_(t), values_left_(maxValues) {}

  // Iterative, so that the depth a document may reach costs heap, not stack:
  // a build with bigger frames (a sanitizer's) refuses deep input just like
  // the plain one instead of overflowing.
  Result<Value> ParseValue() {
    // One container still being filled. For an object, key holds the member name read just before
    // its value.
    struct Open {
      Value container;
      std::string key;  // the member whose value is being read (objects)
    };
    std::vector<Open> open;
    // Each pass reads one value. An opening bracket that is not closed at once is pushed, and the
    // pass restarts for its first element; anything else becomes a finished v for the inner loop.
    while (true) {
      SkipWs();
      if (pos_ >= t_.size()) return Fail(Err("unexpected end of JSON input"));
      // Depth is checked before the value budget. A too-deep document therefore fails with the
      // depth error even when the budget is spent too.
      if (open.size() > kMaxDepth) return Fail(Err("exceeded max depth"));
      // Counted before the value is made, so a refused document never grows
      // past its bound.
      if (values_left_ == 0) return Fail(kTooManyValues);
      values_left_--;
      Value v;
      const char c = t_[pos_];
      if (c == '{' || c == '[') {
        pos_++;
        SkipWs();
        // An empty container is finished at once and never pushed, so it adds no depth.
        if (pos_ < t_.size() && t_[pos_] == (c == '{' ? '}' : ']')) {
          pos_++;
          v = c == '{' ? Value::MakeObject() : Value::MakeArray();
        } else {
          open.push_back({c == '{' ? Value::MakeObject() : Value::MakeArray(), {}});
          if (c == '{') {
            // The first key and colon of an object are consumed here, so the next pass starts at
            // the member value.
            if (auto s = ParseKey(open.back().key); !s) return Fail(s.error());
          }
          continue;
        }
      } else {
        auto scalar = ParseScalar(c);
        if (!scalar) return scalar;
        v = std::move(*scalar);
      }
      // Hand the finished value to its container, closing containers as they end.
      while (!open.empty()) {
        Open& top = open.back();
        const bool is_object = top.container.IsObject();
        if (is_object) top.container.AsObject().emplace_back(std::move(top.key), std::move(v));
        else top.container.AsArray().push_back(std::move(v));
        SkipWs();
        if (pos_ >= t_.size()) return Fail(Err("unexpected end of JSON input"));
        if (t_[pos_] == ',') {
          pos_++;
          if (is_object) {
            if (auto s = ParseKey(top.key); !s) return Fail(s.error());
          }
          break;
        }
        if (t_[pos_] != (is_object ? '}' : ']')) {
          return Fail(Unexpected(is_object ? "after object key:value pair" : "after array element"));
        }
        pos_++;
        // top refers to the back element, and it is popped right after its container is moved out.
        v = std::move(top.container);
        // Merging runs once per object, after all its members are read, rather than on every
        // insert.
        if (is_object) KeepLaterDuplicates(v.AsObject());
        open.pop_back();
      }
      if (open.empty()) return v;
    }
  }

  void SkipWs() {
    while (pos_ < t_.size() && IsWs(t_[pos_])) pos_++;
  }
  size_t pos() const { return pos_; }

 private:
  Err Unexpected(std::string_view context) const {
    if (pos_ >= t_.size()) return Err("unexpected end of JSON input");
    return Err(fmt::format("invalid character {} {}", QuoteChar(t_[pos_]), context));
  }

  // The two quote characters get their own spellings. Control bytes and bytes from 0x7F up are
  // shown as two hex digits, so a tab shows as '\x09'.
  static std::string QuoteChar(char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) return fmt::format("'\\x{:02x}'", u);
    return fmt::format("'{}'", c);
  }

  // Matches word byte by byte from the current position, including the first letter the caller has
  // already seen. Input "tru" fails at the end of the input.
  Result<Value> Literal(std::string_view word, Value v) {
    for (char w : word) {
      if (pos_ >= t_.size()) return Fail(Err("unexpected end of JSON input"));
      if (t_[pos_] != w) return Fail(Unexpected(fmt::format("in literal {} (expecting '{}')", word, w)));
      pos_++;
    }
    return v;
  }

  // Follows the JSON number grammar: an optional minus, then a single 0 or a run of digits, an
  // optional fraction with at least one digit, and an optional signed exponent. The accepted text
  // is stored unchanged, so 1E+3 stays 1E+3. A leading 0 ends the integer part, so "01" yields 0
  // and leaves 1 behind.
  Result<Value> ParseNumber() {
    const size_t start = pos_;
    auto digit = [&] { return pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9'; };
    if (t_[pos_] == '-') pos_++;
    if (!digit()) return Fail(Unexpected("in numeric literal"));
    if (t_[pos_] == '0') {
      pos_++;
    } else {
      while (digit()) pos_++;
    }
    if (pos_ < t_.size() && t_[pos_] == '.') {
      pos_++;
      if (!digit()) return Fail(Unexpected("after decimal point in numeric literal"));
      while (digit()) pos_++;
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      pos_++;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) pos_++;
      if (!digit()) return Fail(Unexpected("in exponent of numeric literal"));
      while (digit()) pos_++;
    }
    return Value::Number(std::string(t_.substr(start, pos_ - start)));
  }

  // Reads exactly four hex digits of either case. On failure pos_ does not move.
  bool Hex4(uint32_t& out) {
    if (pos_ + 4 > t_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; i++) {
      const char c = t_[pos_ + i];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= c - '0';
      else if (c >= 'a' && c <= 'f') out |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') out |= c - 'A' + 10;
      else return false;
    }
    pos_ += 4;
    return true;
  }

  // Entered with pos_ on the opening quote. It returns the decoded bytes and leaves pos_ just past
  // the closing quote.
  Result<std::string> ParseString() {
    pos_++;  // opening quote
    std::string out;
    while (true) {
      if (pos_ >= t_.size()) return Fail(Err("unexpected end of JSON input"));
      const auto c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') {
        pos_++;
        return out;
      }
      // Raw control bytes, newline among them, are refused inside a string.
      if (c < 0x20) return Fail(Unexpected("in string literal"));
      if (c == '\\') {
        pos_++;
        if (pos_ >= t_.size()) return Fail(Err("unexpected end of JSON input"));
        const char e = t_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            uint32_t r;
            if (!Hex4(r)) return Fail(Unexpected("in \\u hexadecimal character escape"));
            if (r >= 0xD800 && r < 0xDC00) {
              // A high surrogate pairs only with a following low surrogate.
              const size_t save = pos_;
              uint32_t lo;
              if (pos_ + 1 < t_.size() && t_[pos_] == '\\' && t_[pos_ + 1] == 'u') {
                pos_ += 2;
                if (Hex4(lo) && lo >= 0xDC00 && lo < 0xE000) {
                  r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
                } else {
                  // The next escape is not a low surrogate. Rewind so that escape is decoded on
                  // its own, and the high surrogate becomes U+FFFD.
                  pos_ = save;
                  r = kReplacement;
                }
              } else {
                r = kReplacement;
              }
            } else if (r >= 0xDC00 && r < 0xE000) {
              r = kReplacement;
            }
            AppendUtf8(out, r);
            break;
          }
          default:
            // Step back so the error quotes the bad escape letter, not the byte after it.
            pos_--;
            return Fail(Unexpected("in string escape code"));
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        pos_++;
        continue;
      }
      // When the sequence length is 0, only that byte is replaced by U+FFFD, and the scan resumes
      // at the next byte.
      const size_t n = Utf8SeqLen(t_, pos_);
      if (n == 0) {
        AppendUtf8(out, kReplacement);
        pos_++;
      } else {
        out.append(t_.substr(pos_, n));
        pos_ += n;
      }
    }
  }

  // A member's key and its colon; the value follows.
  Status ParseKey(std::string& key) {
    SkipWs();
    if (pos_ >= t_.size()) return Fail(Err("unexpected end of JSON input"));
    // Keys must be quoted strings, so {a:1} fails here.
    if (t_[pos_] != '"') return Fail(Unexpected("looking for beginning of object key string"));
    auto k = ParseString();
    if (!k) return Fail(k.error());
    key = std::move(*k);
    SkipWs();
    if (pos_ >= t_.size()) return Fail(Err("unexpected end of JSON input"));
    if (t_[pos_] != ':') return Fail(Unexpected("after object key"));
    pos_++;
    return {};
  }

  Result<Value> ParseScalar(char c) {
    switch (c) {
      case '"': {
        auto s = ParseString();
        if (!s) return Fail(s.error());
        return Value(std::move(*s));
      }
      case 't': return Literal("true", Value(true));
      case 'f': return Literal("false", Value(false));
      case 'n': return Literal("null", Value());
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber();
        return Fail(Unexpected("looking for beginning of value"));
    }
  }

  std::string_view t_;
  size_t pos_ = 0;
  size_t values_left_;
};

void WriteString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A run of printable ASCII without quote or backslash goes in as it is.
    size_t plain = i;
    // The plain range is 0x20 through 0x7F, so DEL goes out as it is.
    while (plain < s.size()) {
      const auto p = static_cast<unsigned char>(s[plain]);
      if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
      plain++;
    }
    if (plain > i) {
      out.append(s, i, plain - i);
      i = plain;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      i++;
      continue;
    }
    const size_t n = Utf8SeqLen(s, i);
    if (n == 0) {
      out += "\\ufffd";
      i++;
      continue;
    }
    const std::string_view seq = s.substr(i, n);
    // U+2028 and U+2029 are escaped so the output is safe inside script text.
    if (seq == "\xE2\x80\xA8") out += "\\u2028";
    else if (seq == "\xE2\x80\xA9") out += "\\u2029";
    else out.append(seq);
    i += n;
  }
  out += '"';
}

void WriteValue(std::string& out, const Value& v, KeyOrder order) {
  switch (v.type()) {
    case Type::Null: out += "null"; return;
    case Type::Bool: out += v.AsBool() ? "true" : "false"; return;
    case Type::Number: out += v.NumberLiteral(); return;
    case Type::String: WriteString(out, v.AsString()); return;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.AsArray()) {
        if (!first) out += ',';
        first = false;
        WriteValue(out, item, order);
      }
      out += ']';
      return;
    }
    case Type::Object: {
      const auto member = [&](const Member& m, bool first) {
        if (!first) out += ',';
        WriteString(out, m.first);
        out += ':';
        WriteValue(out, m.second, order);
      };
      out += '{';
      // Sorting pointers leaves the Value itself untouched.
      if (order == KeyOrder::Sorted) {
        std::vector<const Member*> members;
        for (const Member& m : v.AsObject()) members.push_back(&m);
        std::sort(members.begin(), members.end(),
                  [](const Member* a, const Member* b) { return a->first < b->first; });
        for (size_t i = 0; i < members.size(); i++) member(*members[i], i == 0);
      } else {
        const Object& members = v.AsObject();
        for (size_t i = 0; i < members.size(); i++) member(members[i], i == 0);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

// A linear scan in member order.
const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  for (const Member& m : AsObject()) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Value* Value::Find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->Find(key));
}

// A new key is appended at the end, so the member order stays the order in which keys were first
// set.
Value& Value::Set(std::string_view key, Value v) {
  Object& obj = AsObject();
  for (Member& m : obj) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  obj.emplace_back(std::string(key), std::move(v));
  return obj.back().second;
}

bool Value::Erase(std::string_view key) {
  if (!IsObject()) return false;
  Object& obj = AsObject();
  auto it = std::find_if(obj.begin(), obj.end(), [&](const Member& m) { return m.first == key; });
  if (it == obj.end()) return false;
  obj.erase(it);
  return true;
}

const Err& ErrTooManyValues() { return kTooManyValues; }

Result<Parsed> ParseFirst(std::string_view text) { return ParseFirst(text, SIZE_MAX); }

// end is taken before white space is skipped. For "{}{}", end is 2 and trailing is true; for "{}
// \n", trailing is false.
Result<Parsed> ParseFirst(std::string_view text, size_t maxValues) {
  Parser p(text, maxValues);
  auto v = p.ParseValue();
  if (!v) return Fail(v.error());
  Parsed out;
  out.value = std::move(*v);
  out.end = p.pos();
  p.SkipWs();
  out.trailing = p.pos() < text.size();
  return out;
}

Result<Value> Parse(std::string_view text) {
  auto first = ParseFirst(text);
  if (!first) return Fail(first.error());
  if (first->trailing) {
    // trailing guarantees a non-space byte at or after end, so at is a valid index.
    const size_t at = text.find_first_not_of(" \t\r\n", first->end);
    return Fail(Errf("invalid character {} after top-level value", Quote(text.substr(at, 1))));
  }
  return std::move(first->value);
}

// The first loop lets through only digits and a leading minus, so "+1", "--1" and "1e3" fail
// before conversion. from_chars then fails on overflow: -9223372036854775808 fits,
// 9223372036854775808 does not.
bool IntegerLiteral(std::string_view literal, int64_t& out) {
  if (literal.empty()) return false;
  for (size_t i = 0; i < literal.size(); i++) {
    const char c = literal[i];
    if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-')) return false;
  }
  const auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  return ec == std::errc() && ptr == literal.data() + literal.size();
}

std::string Write(const Value& v, KeyOrder order) {
  std::string out;
  WriteValue(out, v, order);
  return out;
}

// The literal must parse as a number and end exactly at the end of the text, so NaN or text after
// the number fails.
bool ValidNumberLiteral(std::string_view literal) {
  Parser p(literal);
  auto v = p.ParseValue();
  return v && v->IsNumber() && p.pos() == literal.size();
}

namespace {
bool NumbersValid(const Value& v) {
  switch (v.type()) {
    case Type::Number: return ValidNumberLiteral(v.NumberLiteral());
    case Type::Array:
      return std::all_of(v.AsArray().begin(), v.AsArray().end(), NumbersValid);
    case Type::Object:
      return std::all_of(v.AsObject().begin(), v.AsObject().end(),
                         [](const Member& m) { return NumbersValid(m.second); });
    default: return true;
  }
}
}  // namespace

// The whole tree is checked before any output is built, so a failure returns no partial text.
Result<std::string> Encode(const Value& v, KeyOrder order) {
  if (!NumbersValid(v)) return Fail(Err("json: invalid number literal"));
  return Write(v, order);
}

std::string QuoteString(std::string_view s) {
  std::string out;
  WriteString(out, s);
  return out;
}

}  // namespace ostrel::json
