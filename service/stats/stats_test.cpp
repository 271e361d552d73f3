/*
 * Tests the stats package at three levels. Parse runs on literal documents. Reader runs against a
 * counting Fetcher and a FakeClock, so the TTL is stepped by hand. HTTPFetcher runs against
 * LocalServer, a loopback listener on its own thread whose handler writes raw HTTP bytes. The HTTP
 * tests cover the request sent, status handling, the 4 MiB cap under three body framings, chunked
 * decoding, truncation, the whole-exchange deadline, cancellation, and one connection per Reader
 * refresh.
 */
#include "service/stats/stats.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::stats {
namespace {

using namespace std::chrono_literals;

// ---- Parse ----

TEST(Parse, ReadsProxyAndBlockCounters) {
  struct Case {
    const char* doc;
    Snapshot want;
  };
  // Counters of other tags and top-level keys other than "stats" are ignored, and negatives clamp
  // to 0. Field names match regardless of case, while the tags "proxy" and "block" must match
  // exactly. Missing counters, a null outbound and absent levels all read as 0. The three
  // INT64_MAX cases show block's sum saturating.
  for (const Case& c : std::vector<Case>{
           {R"({"stats":{"outbound":{"proxy":{"uplink":10,"downlink":20},"block":{"uplink":3,"downlink":4},
                "direct":{"uplink":99}}},"memstats":{"Alloc":1}})",
            {10, 20, 7}},
           {R"({"stats":{"outbound":{"proxy":{"uplink":-5,"downlink":7}}}})", {0, 7, 0}},
           {R"({"stats":{"outbound":{"block":{"uplink":-3,"downlink":4}}}})", {0, 0, 4}},
           {R"({"Stats":{"OUTBOUND":{"proxy":{"UpLink":1,"downlink":2},"Proxy":{"uplink":50}}}})", {1, 2, 0}},
           {R"({"stats":{"outbound":{"proxy":{"uplink":1}}}})", {1, 0, 0}},
           {R"({"stats":{"outbound":{"proxy":null}}})", {0, 0, 0}},
           {R"({"stats":{"outbound":{"block":{"uplink":9223372036854775807,"downlink":1}}}})", {0, 0, INT64_MAX}},
           {R"({"stats":{"outbound":{"block":{"uplink":9223372036854775807,"downlink":9223372036854775807}}}})",
            {0, 0, INT64_MAX}},
           {R"({"stats":{"outbound":{"block":{"uplink":9223372036854775806,"downlink":1}}}})", {0, 0, INT64_MAX}},
           {R"({"stats":{}})", {0, 0, 0}},
           {"{}", {0, 0, 0}},
           {"null", {0, 0, 0}},
       }) {
    auto s = Parse(c.doc);
    ASSERT_TRUE(s.has_value()) << c.doc << ": " << s.error().Text();
    EXPECT_EQ(*s, c.want) << c.doc;
  }
}

TEST(Parse, RefusesMalformedDocuments) {
  // Each must fail: empty or non-JSON text, a non-object root, a fraction, exponent form, a string
  // or a number beyond int64 as a counter, and an outbound that is an array. Bad counters fail
  // even in an unused tag such as "direct", and so does text after the document.
  for (const char* doc : {"", "not json", "[]", R"({"stats":{"outbound":{"proxy":{"uplink":1.5}}}})",
                          R"({"stats":{"outbound":{"proxy":{"uplink":"3"}}}})",
                          R"({"stats":{"outbound":{"direct":{"uplink":1e3}}}})",
                          R"({"stats":{"outbound":{"proxy":{"uplink":99999999999999999999}}}})",
                          R"({"stats":{"outbound":[]}})", R"({"stats":{"outbound":{"proxy":{}}}} trailing)"}) {
    EXPECT_FALSE(Parse(doc).has_value()) << doc;
  }
}

// ---- Reader ----

class ReaderTest : public ::testing::Test {
 protected:
  // Each call counts one fetch and returns next_, or fails when next_ is empty.
  Fetcher Counting() {
    return [this](const Context&) -> Result<std::string> {
      fetches_++;
      if (!next_) return Fail(Err("fetch failed"));
      return *next_;
    };
  }
  // Builds a document with only a proxy outbound, so Blocked always reads 0.
  static std::string Doc(int up, int down) {
    return R"({"stats":{"outbound":{"proxy":{"uplink":)" + std::to_string(up) + R"(,"downlink":)" +
           std::to_string(down) + "}}}}";
  }

  FakeClock clock_;
  int fetches_ = 0;
  std::optional<std::string> next_;
};

TEST_F(ReaderTest, CachesForTheTtl) {
  Reader r(Counting(), 1s, &clock_);
  next_ = Doc(1, 2);
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{1, 2, 0}));
  next_ = Doc(5, 6);
  clock_.Advance(999ms);
  // At 999 ms the cached reading is still returned and no fetch happens; at exactly 1 s the next
  // Read fetches.
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{1, 2, 0}));
  EXPECT_EQ(fetches_, 1);
  clock_.Advance(1ms);
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{5, 6, 0}));
  EXPECT_EQ(fetches_, 2);
}

TEST_F(ReaderTest, FailedFetchKeepsLastReadingForOneTtl) {
  Reader r(Counting(), 1s, &clock_);
  next_ = Doc(1, 2);
  r.Read(Context::Background());
  clock_.Advance(1s);
  next_.reset();
  // The fetch at 1 s fails, yet the old reading comes back, and the time of the attempt is
  // stamped.
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{1, 2, 0}));
  EXPECT_EQ(fetches_, 2);
  clock_.Advance(500ms);
  next_ = Doc(3, 4);
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{1, 2, 0}));  // no new try yet
  EXPECT_EQ(fetches_, 2);
  // At 1.5 s the failed attempt is one TTL old, so this Read fetches again.
  clock_.Advance(500ms);
  next_ = "garbage";  // an unreadable document counts as a failure
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{1, 2, 0}));
  EXPECT_EQ(fetches_, 3);
}

TEST_F(ReaderTest, ResetFetchesAtOnceAndForgets) {
  Reader r(Counting(), 1s, &clock_);
  next_ = Doc(1, 2);
  r.Read(Context::Background());
  r.Reset();
  next_.reset();
  // After Reset nothing is cached, so a failed fetch yields the zero Snapshot rather than the old
  // {1, 2, 0}.
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{0, 0, 0}));
  EXPECT_EQ(fetches_, 2);
}

TEST_F(ReaderTest, ConcurrentReadersShareOneFetch) {
  std::latch entered(1), release(1);
  std::atomic<int> fetches = 0;
  Reader r(
      [&](const Context&) -> Result<std::string> {
        fetches++;
        entered.count_down();
        release.wait();
        return Doc(7, 8);
      },
      1s, &clock_);
  Snapshot a, b;
  std::jthread first([&] { a = r.Read(Context::Background()); });
  // The first thread is now inside the fetch, holding the Reader's mutex, before the second thread
  // starts.
  entered.wait();
  std::jthread second([&] { b = r.Read(Context::Background()); });
  // Gives the second thread time to reach Read and block on the mutex. When it gets in, the first
  // thread's stamp is fresh, so it returns the cached reading without fetching.
  std::this_thread::sleep_for(20ms);
  release.count_down();
  first.join();
  second.join();
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(a, (Snapshot{7, 8, 0}));
  EXPECT_EQ(b, (Snapshot{7, 8, 0}));
}

// ---- HTTP fetcher against a local listener ----

// A one-connection-at-a-time HTTP listener on an ephemeral loopback port; the
// handler writes whatever raw answer the test wants.
class LocalServer {
 public:
  struct Conn {
    int fd;
    LocalServer* server;
    void Send(std::string_view data) const {
      while (!data.empty()) {
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; any error or zero-byte
        // send ends the write silently.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<size_t>(n));
      }
    }
    // Waits until the test ends (or `d` passes); true when it ended.
    bool Stall(std::chrono::milliseconds d = 1h) const {
      std::unique_lock lock(server->mu_);
      return server->cv_.wait_for(lock, d, [s = server] { return s->stopping_; });
    }
  };
  using Handler = std::function<void(const Conn&, const std::string& request)>;

  explicit LocalServer(Handler h) : handler_(std::move(h)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so sin_port is 0 and bind picks a free ephemeral port, which getsockname reads back
    // below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listen_, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The loop thread starts last, once listen_ and port_ are set.
    thread_ = std::jthread([this] { Loop(); });
  }
  ~LocalServer() {
    {
      // Setting stopping_ under mu_ and notifying wakes any handler in Stall and ends Loop within
      // one 20 ms poll. Joining before closing listen_ keeps the loop off a closed descriptor.
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
    ::close(listen_);
  }

  std::string Url(std::string_view path = "/debug/vars") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int Connections() const { return connections_; }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  bool Stopping() {
    std::lock_guard lock(mu_);
    return stopping_;
  }
  void Loop() {
    while (!Stopping()) {
      pollfd p{listen_, POLLIN, 0};
      // The 20 ms poll timeout bounds how long the loop takes to notice stopping_.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_++;
      std::string req;
      char buf[4096];
      // Reads only up to the blank line ending the headers, so a request body is not read; the
      // loop also ends when the client closes or errors.
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      // The handler runs on the loop thread, so a stalled handler holds up later connections. The
      // socket is closed when it returns.
      handler_(Conn{fd, this}, req);
      ::close(fd);
    }
  }

  Handler handler_;
  int listen_ = -1;
  int port_ = 0;
  // Atomic because the test thread reads it while the loop thread counts.
  std::atomic<int> connections_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::jthread thread_;
};

// Example: Answer("404 Not Found", "no such page") gives "HTTP/1.1 404 Not
// Found\r\nContent-Length: 12\r\n\r\nno such page". `extra` must end in CRLF.
std::string Answer(std::string_view status, std::string_view body, std::string_view extra = "") {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extra) + "\r\n" + std::string(body);
}

Fetcher Fetch750(const LocalServer& s) { return HTTPFetcher(s.Url(), std::make_shared<HttpClient>(750ms)); }
// For answers that come at once: a loaded machine must not turn them into timeouts.
Fetcher FetchPatient(const LocalServer& s) { return HTTPFetcher(s.Url(), std::make_shared<HttpClient>(20s)); }

TEST(HTTPFetcher, ReturnsTheBodyOfA200) {
  LocalServer s([](const auto& c, const std::string&) { c.Send(Answer("200 OK", R"({"stats":{}})")); });
  auto body = FetchPatient(s)(Context::Background());
  ASSERT_TRUE(body.has_value()) << body.error().Text();
  EXPECT_EQ(*body, R"({"stats":{}})");
  const auto reqs = s.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The request line carries the URL's path, and the checks below expect a Host header and
  // Connection: close.
  EXPECT_TRUE(reqs[0].starts_with("GET /debug/vars HTTP/1.1\r\n")) << reqs[0];
  EXPECT_NE(reqs[0].find("Host: 127.0.0.1:"), std::string::npos);
  EXPECT_NE(reqs[0].find("Connection: close\r\n"), std::string::npos);
}

TEST(HTTPFetcher, NonSuccessStatusIsTheError) {
  LocalServer s([](const auto& c, const std::string&) { c.Send(Answer("404 Not Found", "no such page")); });
  auto body = FetchPatient(s)(Context::Background());
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().Text(), "metrics endpoint returned 404 Not Found");
}

TEST(HTTPFetcher, RedirectIsNotFollowed) {
  LocalServer s([](const auto& c, const std::string& req) {
    if (req.starts_with("GET /debug/vars ")) {
      c.Send(Answer("302 Found", "", "Location: /elsewhere\r\n"));
    } else {
      c.Send(Answer("200 OK", "{}"));
    }
  });
  auto body = FetchPatient(s)(Context::Background());
  ASSERT_FALSE(body.has_value());
  // The 302 counts as a non-2xx status. The single recorded request shows the Location was never
  // fetched.
  EXPECT_EQ(body.error().Text(), "metrics endpoint returned 302 Found");
  EXPECT_EQ(s.Requests().size(), 1u);
}

TEST(HTTPFetcher, BodyIsCutAtFourMiB) {
  // 5 MiB of 'x', 1 MiB over the cap. The "close" framing has no length and ends with the
  // connection. The "chunked" framing sends five chunks of hex size 100000, which is 1 << 20.
  const std::string five(5 << 20, 'x');
  for (const std::string framing : {"length", "close", "chunked"}) {
    LocalServer s([&](const auto& c, const std::string&) {
      if (framing == "length") {
        c.Send(Answer("200 OK", five));
      } else if (framing == "close") {
        c.Send("HTTP/1.1 200 OK\r\n\r\n");
        c.Send(five);
      } else {
        c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (size_t i = 0; i < five.size(); i += 1 << 20) c.Send("100000\r\n" + five.substr(i, 1 << 20) + "\r\n");
        c.Send("0\r\n\r\n");
      }
    });
    // A 10 s limit leaves room to move 5 MiB on a slow machine.
    auto body = HTTPFetcher(s.Url(), std::make_shared<HttpClient>(10s))(Context::Background());
    ASSERT_TRUE(body.has_value()) << framing << ": " << body.error().Text();
    EXPECT_EQ(body->size(), kMaxMetricsBody) << framing;
  }
}

TEST(HTTPFetcher, ChunkedBodyIsJoined) {
  LocalServer s([](const auto& c, const std::string&) {
    // The interim 100 Continue is skipped and the ";ext=1" chunk extension is ignored, so chunks
    // of 5 and 9 bytes join into the 14-byte body.
    c.Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
           "5\r\n{\"sta\r\n9;ext=1\r\nts\":null}\r\n0\r\n\r\n");
  });
  auto body = FetchPatient(s)(Context::Background());
  ASSERT_TRUE(body.has_value()) << body.error().Text();
  EXPECT_EQ(*body, R"({"stats":null})");
}

TEST(HTTPFetcher, TruncatedBodyFails) {
  // Content-Length promises 10 bytes, but only 3 arrive before the handler returns and the socket
  // closes.
  LocalServer s([](const auto& c, const std::string&) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"); });
  EXPECT_FALSE(FetchPatient(s)(Context::Background()).has_value());
}

// The limit covers the whole exchange: a server that never answers, and one
// that dribbles its body, both fail at about 750 ms.
TEST(HTTPFetcher, StalledServerFailsAtTheTimeLimit) {
  for (const bool dribble : {false, true}) {
    LocalServer s([dribble](const auto& c, const std::string&) {
      if (!dribble) {
        c.Stall();
        return;
      }
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
      while (!c.Stall(100ms)) c.Send("x");
    });
    const auto start = std::chrono::steady_clock::now();
    auto body = Fetch750(s)(Context::Background());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(body.has_value()) << dribble;
    EXPECT_GE(took, 700ms) << dribble;
    EXPECT_LT(took, 5s) << dribble;  // generous: a loaded machine is slow, never early
  }
}

TEST(HTTPFetcher, CancelEndsAStalledFetch) {
  LocalServer s([](const auto& c, const std::string&) { c.Stall(); });
  auto [ctx, cancel] = Context::Background().WithCancel();
  // The cancel fires after 50 ms. With a 30 s client limit, only the cancel can end the fetch
  // within the 10 s bound checked below.
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto body = HTTPFetcher(s.Url(), std::make_shared<HttpClient>(30s))(ctx);
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().Is(ErrCancelled())) << body.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HTTPFetcher, RefusedConnectionFails) {
  std::string url;
  {
    LocalServer s([](const auto&, const std::string&) {});
    url = s.Url();
  }  // the port is closed now
  // The server is gone, so nothing listens on the port any more and the connect fails.
  EXPECT_FALSE(HTTPFetcher(url, std::make_shared<HttpClient>(750ms))(Context::Background()).has_value());
}

TEST(HTTPFetcher, ReaderMakesOneRequestPerTtl) {
  LocalServer s([](const auto& c, const std::string&) {
    c.Send(Answer("200 OK", R"({"stats":{"outbound":{"proxy":{"uplink":11,"downlink":22}}}})"));
  });
  FakeClock clock;
  Reader r(FetchPatient(s), 1s, &clock);
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{11, 22, 0}));
  clock.Advance(900ms);
  EXPECT_EQ(r.Read(Context::Background()), (Snapshot{11, 22, 0}));
  // 900 ms is within the 1 s TTL, so the second Read made no request.
  EXPECT_EQ(s.Connections(), 1);
  clock.Advance(100ms);
  r.Read(Context::Background());
  EXPECT_EQ(s.Connections(), 2);  // a new connection each time
}

}  // namespace
}  // namespace ostrel::stats
