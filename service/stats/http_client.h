// A small HTTP/1.1 client for the loopback metrics listener: one GET per
// connection, one deadline over the whole exchange (connect, headers, body),
// cancellable, no proxy, no redirects followed, no keep-alive.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/context.h"
#include "common/err.h"

namespace ostrel::stats {

class HttpResponse {
 public:
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  int StatusCode() const { return status_code_; }
  // Code and reason phrase, as in "404 Not Found".
  const std::string& Status() const { return status_; }

  // Reads the body, at most `max` bytes (the rest is left unread).
  Result<std::string> ReadBody(size_t max);

  struct Conn;

 private:
  friend class HttpClient;
  HttpResponse() = default;
  int status_code_ = 0;
  std::string status_;
  std::unique_ptr<Conn> conn_;  // closed with the response
};

class HttpClient {
 public:
  // `timeout` bounds the whole exchange, body included.
  explicit HttpClient(std::chrono::nanoseconds timeout) : timeout_(timeout) {}

  // Sends a GET for an http:// URL; a redirect is returned as it came.
  Result<std::unique_ptr<HttpResponse>> Get(const Context& ctx, const std::string& url) const;

 private:
  std::chrono::nanoseconds timeout_;
};

}  // namespace ostrel::stats
