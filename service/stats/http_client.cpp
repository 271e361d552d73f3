#include "service/stats/http_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/text.h"

namespace ostrel::stats {
namespace {

using std::chrono::steady_clock;

// Response headers larger than this are refused.
constexpr size_t kMaxHeaderBytes = 1 << 20;

struct Url {
  std::string host;  // without brackets
  std::string port;
  std::string target;     // path and query
  std::string authority;  // for the Host header
};

Result<Url> ParseUrl(const std::string& url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size() || !EqualFoldAscii(std::string_view(url).substr(0, kScheme.size()), kScheme)) {
    return Fail(Errf("get {}: unsupported protocol scheme", Quote(url)));
  }
  std::string_view rest = std::string_view(url).substr(kScheme.size());
  const size_t slash = rest.find_first_of("/?#");
  Url u;
  u.authority = std::string(rest.substr(0, slash));
  std::string_view target = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  // The fragment is dropped and never sent.
  target = target.substr(0, target.find('#'));
  u.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
  std::string_view hp = u.authority;
  if (hp.find('@') != std::string_view::npos) return Fail(Errf("get {}: user information is not supported", Quote(url)));
  if (!hp.empty() && hp.front() == '[') {
    const size_t close = hp.find(']');
    if (close == std::string_view::npos) return Fail(Errf("get {}: invalid host", Quote(url)));
    u.host = std::string(hp.substr(1, close - 1));
    hp.remove_prefix(close + 1);
    if (!hp.empty() && hp.front() != ':') return Fail(Errf("get {}: invalid host", Quote(url)));
    u.port = hp.empty() ? "80" : std::string(hp.substr(1));
  } else {
    // rfind so the last colon separates the port; the bracket branch above handles hosts that
    // themselves contain colons.
    const size_t colon = hp.rfind(':');
    u.host = std::string(hp.substr(0, colon));
    u.port = colon == std::string_view::npos ? "80" : std::string(hp.substr(colon + 1));
  }
  if (u.host.empty()) return Fail(Errf("get {}: no host in request URL", Quote(url)));
  if (u.port.empty()) u.port = "80";
  return u;
}

// Wakes a blocked poll when the caller's context is cancelled; shared with the
// context's callback, so it lives as long as either side needs it.
struct CancelFd {
  // Created during construction; on failure fd stays negative, which Get checks before anything
  // waits on it.
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~CancelFd() {
    if (fd >= 0) ::close(fd);
  }
  void Signal() const {
    // The write result is discarded; the counter only has to become nonzero for poll to see
    // POLLIN.
    const uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  }
};

}  // namespace

// Per-request connection state, created by Get and then owned by the HttpResponse, so the socket
// and any buffered body bytes outlive Get.
struct HttpResponse::Conn {
  std::string what;  // "get <url>", the context of every error
  int fd = -1;
  // Shared so the cancel callback holds its own reference, keeping the eventfd open even if the
  // Conn is destroyed first.
  std::shared_ptr<CancelFd> cancel = std::make_shared<CancelFd>();
  // The registration returned by ctx.OnCancel; it is reset first in the destructor, before the
  // socket closes.
  std::shared_ptr<void> cancel_reg;
  steady_clock::time_point deadline;
  std::string buf;  // bytes received and not yet consumed
  bool eof = false;

  // UntilClose stays in effect when the final response has neither chunked encoding nor a
  // Content-Length.
  enum class Body { None, Length, Chunked, UntilClose } body = Body::UntilClose;
  uint64_t remaining = 0;  // of a Length body or of the current chunk
  bool chunks_done = false;

  ~Conn() {
    cancel_reg.reset();
    if (fd >= 0) ::close(fd);
  }

  Err Error(std::string_view detail) const { return Err(what + ": " + std::string(detail)); }

  // Waits until the socket is ready for `events`, the deadline passes or the
  // caller cancels.
  ostrel::Status Wait(short events) {
    for (;;) {
      const auto left = deadline - steady_clock::now();
      // The deadline is checked before each poll, so a deadline that has already passed fails even
      // when the socket is ready.
      if (left <= steady_clock::duration::zero()) return Fail(Wrap(ErrDeadlineExceeded(), what));
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      pollfd fds[2] = {{fd, events, 0}, {cancel->fd, POLLIN, 0}};
      // Rounded up to whole milliseconds so poll does not wake just short of the deadline; 1.2 ms
      // left polls for 2 ms. It is capped at 60 s, after which the loop recomputes the time left.
      const int n = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(ms, 60'000)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(ErrnoErr(what + ": poll", errno));
      }
      // Cancellation is checked before readiness, so when both are signalled the call fails as
      // cancelled.
      if (fds[1].revents) return Fail(Wrap(ErrCancelled(), what));
      if (fds[0].revents) return {};
    }
  }

  ostrel::Status SendAll(std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising SIGPIPE.
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          if (auto s = Wait(POLLOUT); !s) return s;
          continue;
        }
        return Fail(ErrnoErr(what + ": write", errno));
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  // Appends what the socket holds to buf (waiting for at least one byte);
  // sets eof at the end of the stream.
  ostrel::Status Fill() {
    char tmp[64 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
      if (n > 0) {
        buf.append(tmp, static_cast<size_t>(n));
        return {};
      }
      if (n == 0) {
        eof = true;
        return {};
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (auto s = Wait(POLLIN); !s) return s;
        continue;
      }
      return Fail(ErrnoErr(what + ": read", errno));
    }
  }

  // One line ending in CRLF (or LF) from buf, filling as needed.
  Result<std::string> ReadLine(size_t max) {
    for (;;) {
      const size_t nl = buf.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      // The limit is checked only while no newline is buffered, and against the whole buffer
      // rather than the line alone.
      if (buf.size() > max) return Fail(Error("response line too long"));
      // A final line with no newline before the stream ends is an error, not a line.
      if (eof) return Fail(Error("unexpected EOF"));
      if (auto s = Fill(); !s) return Fail(s.error());
    }
  }

  ostrel::Status Connect(const Url& u) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // The port must be numeric, so no service-name lookup takes place.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    if (const int rc = ::getaddrinfo(u.host.c_str(), u.port.c_str(), &hints, &res); rc != 0) {
      return Fail(Error(std::string("lookup ") + u.host + ": " + gai_strerror(rc)));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(res, ::freeaddrinfo);
    Err last = Error("no address");
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
      // Tries each resolved address in turn; the first that connects wins, and `last` keeps the
      // most recent error for when none does.
      fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
      if (fd < 0) {
        last = ErrnoErr(what + ": socket", errno);
        continue;
      }
      int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
      // A non-blocking connect returns EINPROGRESS. Once the socket is writable, SO_ERROR holds
      // the outcome, which is copied into errno so both paths share the same error handling.
      if (rc != 0 && errno == EINPROGRESS) {
        // A deadline or cancellation here returns at once without trying further addresses; the
        // open fd is closed later by ~Conn.
        if (auto s = Wait(POLLOUT); !s) return s;
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
        errno = err;
      }
      if (rc == 0) return {};
      last = ErrnoErr(what + ": connect", errno);
      ::close(fd);
      fd = -1;
    }
    return Fail(last);
  }

  // Up to `max` bytes of body into out.
  ostrel::Status ReadBody(size_t max, std::string& out) {
    // Loops until `out` holds `max` bytes or the body ends. With max 10 and a Length body of 4,
    // one TakeRaw copies 4 bytes, remaining drops to 0, and the next pass returns.
    while (out.size() < max) {
      switch (body) {
        case Body::None:
          return {};
        case Body::Length:
          if (remaining == 0) return {};
          if (auto s = TakeRaw(max, out); !s) return s;
          break;
        case Body::UntilClose:
          // For a body read until close, the end comes only when the stream has ended and nothing
          // is left in buf.
          if (buf.empty() && eof) return {};
          if (auto s = TakeRaw(max, out); !s) return s;
          break;
        case Body::Chunked:
          if (chunks_done) return {};
          if (remaining == 0) {
            if (auto s = NextChunk(); !s) return s;
            continue;
          }
          if (auto s = TakeRaw(max, out); !s) return s;
          if (remaining == 0) {  // the CRLF after the chunk's data
            // Only 16 bytes are allowed, since this line should hold nothing but the line ending.
            auto end = ReadLine(16);
            if (!end) return Fail(end.error());
          }
          break;
      }
    }
    return {};
  }

  // Moves bytes of the current body part from buf (filling it when empty).
  ostrel::Status TakeRaw(size_t max, std::string& out) {
    if (buf.empty()) {
      if (eof) return Fail(Error("unexpected EOF"));
      if (auto s = Fill(); !s) return s;
      if (buf.empty()) return {};  // end of stream; the caller decides
    }
    // Bounded by the caller's room and, for the Length and Chunked framings, by the bytes left in
    // the current part, so a chunk's trailing CRLF or the next size line never enters the body.
    size_t n = std::min(buf.size(), max - out.size());
    if (body != Body::UntilClose) n = std::min<uint64_t>(n, remaining);
    out.append(buf, 0, n);
    buf.erase(0, n);
    if (body != Body::UntilClose) remaining -= n;
    return {};
  }

  ostrel::Status NextChunk() {
    auto line = ReadLine(4096);
    if (!line) return Fail(line.error());
    std::string_view size_text = *line;
    // Chunk extensions after ';' are dropped and the size is read as hex, so "1a;x=y" gives 26.
    size_text = size_text.substr(0, size_text.find(';'));
    size_text = TrimSpace(size_text);
    uint64_t size = 0;
    const auto [p, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
    if (ec != std::errc() || p != size_text.data() + size_text.size() || size_text.empty()) {
      return Fail(Error("malformed chunked encoding"));
    }
    if (size == 0) {
      chunks_done = true;  // trailers are never read
      return {};
    }
    remaining = size;
    return {};
  }
};

HttpResponse::~HttpResponse() = default;

Result<std::string> HttpResponse::ReadBody(size_t max) {
  std::string out;
  // A response without a connection has an empty body.
  if (!conn_) return out;
  if (auto s = conn_->ReadBody(max, out); !s) return Fail(s.error());
  return out;
}

Result<std::unique_ptr<HttpResponse>> HttpClient::Get(const Context& ctx, const std::string& url) const {
  auto u = ParseUrl(url);
  if (!u) return Fail(u.error());
  auto conn = std::make_unique<HttpResponse::Conn>();
  conn->what = "get " + Quote(url);
  if (conn->cancel->fd < 0) return Fail(ErrnoErr(conn->what + ": eventfd", errno));
  conn->deadline = steady_clock::now() + timeout_;
  // The context's deadline replaces the client timeout only when it is earlier.
  if (auto d = ctx.Deadline(); d && *d < conn->deadline) conn->deadline = *d;
  conn->cancel_reg = ctx.OnCancel([c = conn->cancel] { c->Signal(); });
  // A context that is already done fails here before any lookup or connect. Registration comes
  // first, so a cancellation arriving after this check still signals the eventfd that Wait polls.
  if (ctx.Done()) return Fail(Wrap(ctx.Error() ? ErrCancelled() : ctx.Error().error(), conn->what));

  if (auto s = conn->Connect(*u); !s) return Fail(s.error());
  const std::string request = "GET " + u->target + " HTTP/1.1\r\nHost: " + u->authority +
                              "\r\nUser-Agent: OstrelService\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
  if (auto s = conn->SendAll(request); !s) return Fail(s.error());

  std::unique_ptr<HttpResponse> resp(new HttpResponse);
  // Informational answers (100 Continue and the like) precede the real one.
  for (;;) {
    auto status_line = conn->ReadLine(kMaxHeaderBytes);
    if (!status_line) return Fail(status_line.error());
    std::string_view sl = *status_line;
    // Requires "HTTP/1." followed by a version digit, a space at index 8 and at least 12
    // characters; "HTTP/1.1 200 OK" passes.
    if (!HasPrefix(sl, "HTTP/1.") || sl.size() < 12 || sl[8] != ' ') {
      return Fail(conn->Error("malformed HTTP response " + Quote(sl.substr(0, 64))));
    }
    std::string_view status = sl.substr(9);
    while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
    int code = 0;
    const auto [p, ec] = std::from_chars(status.data(), status.data() + std::min<size_t>(3, status.size()), code);
    // Exactly three digits, then either the end or a space: "200 OK" gives code 200 and status_
    // "200 OK".
    if (ec != std::errc() || p != status.data() + 3 || (status.size() > 3 && status[3] != ' ') || code < 100) {
      return Fail(conn->Error("malformed HTTP status code " + Quote(status.substr(0, 16))));
    }
    resp->status_code_ = code;
    resp->status_ = std::string(status);

    // Headers: only the body's framing matters here.
    bool chunked = false;
    std::optional<uint64_t> length;
    // Counts the status line plus each header line, without line endings, against the single 1 MiB
    // limit.
    size_t header_bytes = sl.size();
    for (;;) {
      auto line = conn->ReadLine(kMaxHeaderBytes);
      if (!line) return Fail(line.error());
      header_bytes += line->size();
      if (header_bytes > kMaxHeaderBytes) return Fail(conn->Error("server response headers exceeded 1 MiB"));
      if (line->empty()) break;
      const size_t colon = line->find(':');
      // Lines without a colon are skipped rather than rejected.
      if (colon == std::string::npos) continue;
      const std::string_view name = TrimSpace(std::string_view(*line).substr(0, colon));
      const std::string_view value = TrimSpace(std::string_view(*line).substr(colon + 1));
      // Any value containing "chunked" counts, and chunked framing is chosen ahead of a
      // Content-Length.
      if (EqualFoldAscii(name, "Transfer-Encoding") && ToLowerAscii(value).find("chunked") != std::string::npos) {
        chunked = true;
      } else if (EqualFoldAscii(name, "Content-Length")) {
        uint64_t n = 0;
        const auto [q, e] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (e != std::errc() || q != value.data() + value.size()) return Fail(conn->Error("bad Content-Length"));
        // When Content-Length repeats, the last value wins.
        length = n;
      }
    }
    // Interim 1xx answers other than 101 are skipped, along with their headers; the loop reads the
    // next status line and overwrites the code and status.
    if (code >= 100 && code < 200 && code != 101) continue;
    // 101, 204 and 304 get no body. Other codes take chunked framing, then Content-Length, and
    // otherwise read until the server closes.
    if (code == 204 || code == 304 || (code >= 100 && code < 200)) {
      conn->body = HttpResponse::Conn::Body::None;
    } else if (chunked) {
      conn->body = HttpResponse::Conn::Body::Chunked;
    } else if (length) {
      conn->body = HttpResponse::Conn::Body::Length;
      conn->remaining = *length;
    }
    break;
  }
  resp->conn_ = std::move(conn);
  return resp;
}

}  // namespace ostrel::stats
