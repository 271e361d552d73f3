// Errors of the service side: a message chain plus, when the error came from
// the pipe protocol, its code, which survives wrapping.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace ostrel {

// A typed detail an error can carry through any number of wraps (a core's
// failure stage, say); found again with Err::As<T>().
struct ErrDetail {
  virtual ~ErrDetail() = default;
};

class Err {
 public:
  Err() = default;
  explicit Err(std::string text) : text_(std::move(text)) {}

  // A fixed error value that callers compare against with Is().
  static Err Sentinel(std::string text);
  // An error with a pipe code; its text is "code: message".
  static Err Coded(std::string code, std::string message);
  // An error carrying a typed detail; its text is `text`.
  static Err WithDetail(std::string text, std::shared_ptr<const ErrDetail> detail);

  const std::string& Text() const { return text_; }
  // The pipe code and message of the innermost coded error, empty when none.
  const std::string& Code() const { return code_; }
  const std::string& CodeMessage() const { return code_message_; }
  bool HasCode() const { return !code_.empty(); }

  // True when this error is, or wraps, the given sentinel.
  bool Is(const Err& sentinel) const { return sentinel.id_ && id_ == sentinel.id_; }

  template <class T>
  const T* As() const {
    return dynamic_cast<const T*>(detail_.get());
  }

  friend Err Wrap(const Err& cause, std::string_view context);
  friend Err WrapAfter(const Err& cause, std::string_view detail);

 private:
  std::string text_;
  std::string code_;
  std::string code_message_;
  std::shared_ptr<const int> id_;  // identity of a sentinel
  std::shared_ptr<const ErrDetail> detail_;
};

// "context: cause", keeping the cause's code, identity and detail.
Err Wrap(const Err& cause, std::string_view context);

// "cause<detail>" (as in "%w: it is a link"), keeping the cause's code,
// identity and detail.
Err WrapAfter(const Err& cause, std::string_view detail);

// An Err formatted like fmt::format.
template <class... Args>
Err Errf(fmt::format_string<Args...> format, Args&&... args) {
  return Err(fmt::format(format, std::forward<Args>(args)...));
}

template <class T>
using Result = std::expected<T, Err>;
using Status = std::expected<void, Err>;

inline std::unexpected<Err> Fail(Err err) { return std::unexpected<Err>(std::move(err)); }
inline std::unexpected<Err> Fail(std::string text) { return std::unexpected<Err>(Err(std::move(text))); }

// Wraps the error of a failed result, passing a success through.
template <class T>
Result<T> WrapResult(Result<T> r, std::string_view context) {
  if (!r) return Fail(Wrap(r.error(), context));
  return r;
}

// errno as an Err: "<what>: <strerror>".
Err ErrnoErr(std::string_view what, int errnum);

}  // namespace ostrel

template <>
struct fmt::formatter<ostrel::Err> : fmt::formatter<std::string_view> {
  auto format(const ostrel::Err& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Text(), ctx);
  }
};
