/*
 * Simulates the proxy core: a JSON configuration is checked into a small Layout, and an instance
 * built from it opens metrics listeners and an optional TUN adapter, then acts out the failures
 * its Behaviour selects. StandIn::LoadJSON and StandIn::New both run Check, so a Config keeps only
 * the parsed document and New rebuilds the layout from it. Start, Close and the background thread
 * share stopping_ under mu_, and StopAll releases whatever Start opened, so a failed Start leaves
 * nothing running. Log lines get the LogStamp prefix and go to a LogSink, stderr by default.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/text.h"
#include "platform/iphelper/iphelper.h"
#include "platform/proxycore/metrics.h"
#include "platform/proxycore/proxycore.h"
#include "platform/tun/tun.h"

namespace ostrel::platform::proxycore {
namespace {

using json::Value;

// What a start needs from the document, gathered at load time.
struct Listener {
  std::string host;
  int port = 0;
};

// The parts of a checked document that Start acts on: one metrics listener per inbound that a rule
// routes to the metrics tag, and the non-empty outbound tags in document order, which
// MetricsDocument reports.
struct Layout {
  std::string tunName;  // "" when there is no TUN inbound
  std::vector<Listener> metrics;
  std::vector<std::string> outboundTags;
};

// Only these protocol names pass for inbounds, and the next set for outbounds; a missing or
// non-string protocol fails as well.
const std::set<std::string, std::less<>> kInboundProtocols = {"tun", "dokodemo-door", "socks", "http", "mixed"};
const std::set<std::string, std::less<>> kOutboundProtocols = {"vless", "freedom", "blackhole", "dns"};
// Each of these top-level keys may be absent or null; any other non-object value fails the load.
const char* const kObjectSections[] = {"log", "dns", "routing", "stats", "policy", "metrics"};

Err ConfigErr(std::string_view detail) { return Errf("proxycore: failed to load config: {}", detail); }

// True only for a number that IntegerLiteral reads as an integer within [lo, hi] inclusive, with
// out set from it; a null v or a fraction such as 1.5 gives false.
bool IntIn(const Value* v, int64_t lo, int64_t hi, int64_t& out) {
  return v && v->IsNumber() && json::IntegerLiteral(v->NumberLiteral(), out) && out >= lo && out <= hi;
}

// An absent tag passes and leaves `tag` as it was. Only non-empty tags enter `tags`, so several
// entries may share the empty tag while a repeated non-empty tag fails.
Status CheckTag(const Value& entry, const std::string& where, std::set<std::string>& tags, std::string& tag) {
  const Value* t = entry.Find("tag");
  if (!t) return {};
  if (!t->IsString()) return Fail(ConfigErr(where + ": tag must be a string"));
  tag = t->AsString();
  if (!tag.empty() && !tags.insert(tag).second) return Fail(ConfigErr(where + ": duplicate tag " + Quote(tag)));
  return {};
}

// The first problem found ends the check with a ConfigErr naming its place, e.g. "inbounds[2]: bad
// port". Inbounds are collected before the rules are read so rules can look listeners up by tag.
Result<Layout> Check(const Value& doc) {
  if (!doc.IsObject()) return Fail(ConfigErr("the document is not a JSON object"));
  for (const char* key : kObjectSections) {
    const Value* v = doc.Find(key);
    if (v && !v->IsNull() && !v->IsObject()) return Fail(ConfigErr(fmt::format("{} must be an object", key)));
  }
  Layout layout;
  std::set<std::string> inboundTags, outboundTags;
  std::vector<std::pair<std::string, Listener>> listeners;  // by inbound tag

  if (const Value* inbounds = doc.Find("inbounds"); inbounds && !inbounds->IsNull()) {
    if (!inbounds->IsArray()) return Fail(ConfigErr("inbounds must be a list"));
    for (size_t i = 0; i < inbounds->AsArray().size(); ++i) {
      const Value& in = inbounds->AsArray()[i];
      const std::string where = fmt::format("inbounds[{}]", i);
      if (!in.IsObject()) return Fail(ConfigErr(where + " must be an object"));
      const Value* proto = in.Find("protocol");
      if (!proto || !proto->IsString() || !kInboundProtocols.contains(proto->AsString())) {
        return Fail(ConfigErr(where + ": unknown protocol"));
      }
      std::string tag;
      if (auto s = CheckTag(in, where, inboundTags, tag); !s) return Fail(s.error());
      // A TUN inbound needs settings.name and takes no port; an mtu, when given, must be an
      // integer from 576 to 65535 but is not kept, and `continue` keeps the entry out of
      // listeners.
      if (proto->AsString() == "tun") {
        if (!layout.tunName.empty()) return Fail(ConfigErr(where + ": only one tun inbound is supported"));
        const Value* settings = in.Find("settings");
        const Value* name = settings ? settings->Find("name") : nullptr;
        if (!name || !name->IsString() || name->AsString().empty()) {
          return Fail(ConfigErr(where + ": tun settings need a name"));
        }
        int64_t mtu = 0;
        if (const Value* m = settings->Find("mtu"); m && !IntIn(m, 576, 65535, mtu)) {
          return Fail(ConfigErr(where + ": bad tun mtu"));
        }
        layout.tunName = name->AsString();
        continue;
      }
      int64_t port = 0;
      if (!IntIn(in.Find("port"), 0, 65535, port)) return Fail(ConfigErr(where + ": bad port"));
      Listener l{"127.0.0.1", static_cast<int>(port)};
      if (const Value* listen = in.Find("listen")) {
        if (!listen->IsString() || !iphelper::IpAddr::Parse(listen->AsString())) {
          return Fail(ConfigErr(where + ": listen must be an IP address"));
        }
        l.host = listen->AsString();
      }
      listeners.emplace_back(tag, l);
    }
  }

  if (const Value* outbounds = doc.Find("outbounds"); outbounds && !outbounds->IsNull()) {
    if (!outbounds->IsArray()) return Fail(ConfigErr("outbounds must be a list"));
    for (size_t i = 0; i < outbounds->AsArray().size(); ++i) {
      const Value& out = outbounds->AsArray()[i];
      const std::string where = fmt::format("outbounds[{}]", i);
      if (!out.IsObject()) return Fail(ConfigErr(where + " must be an object"));
      const Value* proto = out.Find("protocol");
      if (!proto || !proto->IsString() || !kOutboundProtocols.contains(proto->AsString())) {
        return Fail(ConfigErr(where + ": unknown protocol"));
      }
      std::string tag;
      if (auto s = CheckTag(out, where, outboundTags, tag); !s) return Fail(s.error());
      if (!tag.empty()) layout.outboundTags.push_back(tag);
    }
  }

  // The metrics listener: the inbounds that routing sends to the metrics tag.
  std::string metricsTag;
  // With a metrics object present, its tag, or "metrics_out" when absent or empty, names the
  // target whose rules pick listeners; without the section metricsTag stays empty and no listener
  // is picked.
  if (const Value* metrics = doc.Find("metrics"); metrics && metrics->IsObject()) {
    metricsTag = "metrics_out";
    if (const Value* t = metrics->Find("tag")) {
      if (!t->IsString()) return Fail(ConfigErr("metrics.tag must be a string"));
      if (!t->AsString().empty()) metricsTag = t->AsString();
    }
  }
  const Value* routing = doc.Find("routing");
  const Value* rules = routing && routing->IsObject() ? routing->Find("rules") : nullptr;
  if (rules && !rules->IsNull()) {
    if (!rules->IsArray()) return Fail(ConfigErr("routing.rules must be a list"));
    for (size_t i = 0; i < rules->AsArray().size(); ++i) {
      const Value& rule = rules->AsArray()[i];
      const std::string where = fmt::format("routing.rules[{}]", i);
      if (!rule.IsObject()) return Fail(ConfigErr(where + " must be an object"));
      const Value* target = rule.Find("outboundTag");
      if (!target || !target->IsString()) return Fail(ConfigErr(where + ": outboundTag must be a string"));
      if (target->AsString() != metricsTag && !outboundTags.contains(target->AsString())) {
        return Fail(ConfigErr(where + ": unknown outboundTag " + Quote(target->AsString())));
      }
      if (metricsTag.empty() || target->AsString() != metricsTag) continue;
      const Value* from = rule.Find("inboundTag");
      if (!from || !from->IsArray()) continue;
      for (const Value& t : from->AsArray()) {
        if (!t.IsString()) continue;
        for (const auto& [tag, l] : listeners) {
          if (tag == t.AsString()) layout.metrics.push_back(l);
        }
      }
    }
  }
  return layout;
}

// Loops over partial writes to descriptor 2 and stops silently on the first error or zero-byte
// write, so a line may be cut short.
void WriteStderr(std::string_view line) {
  std::string buf(line);
  buf.push_back('\n');
  const char* p = buf.data();
  size_t left = buf.size();
  while (left > 0) {
    const ssize_t n = ::write(2, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

[[noreturn]] void HangForever() {
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Follows the Behaviour copied at construction; the destructor runs Close, so dropping the
// instance stops listeners, the background thread and the adapter.
class StandInInstance final : public Instance {
 public:
  StandInInstance(Layout layout, std::shared_ptr<iphelper::IpHelper> ip, Behaviour b, LogSink log)
      : layout_(std::move(layout)), ip_(std::move(ip)), b_(b), log_(std::move(log)) {}
  ~StandInInstance() override { static_cast<void>(Close()); }

  // The hang, throw and fail switches act before anything is opened. Servers open in layout order;
  // a failed listen or adapter creation makes StopAll release what was already opened before the
  // error returns.
  Status Start() override {
    if (b_.hangStart) HangForever();
    if (b_.panicStart) throw std::runtime_error("runtime error: simulated crash in start");
    if (b_.failStart) return Fail(Err("proxycore: failed to start: simulated start failure"));

    for (const Listener& l : layout_.metrics) {
      // The callback captures this, so every server must stop before the instance is gone; StopAll
      // does that.
      auto server = MetricsServer::Listen(l.host, l.port, [this] { return MetricsDocument(); });
      if (!server) {
        StopAll();
        return Fail(Wrap(server.error(), "proxycore: failed to start metrics listener"));
      }
      metrics_.push_back(std::move(*server));
    }
    if (!layout_.tunName.empty() && !b_.noAdapter) {
      auto adapter = ip_->CreateAdapter(layout_.tunName, tun::AdapterGUID(layout_.tunName), !b_.noIPv6);
      if (!adapter) {
        StopAll();
        return Fail(Wrap(adapter.error(), fmt::format("proxycore: create tun adapter {}", Quote(layout_.tunName))));
      }
      adapter_luid_ = adapter->luid;
    }
    Log(fmt::format("[Warning] core: proxy core {}.{}.{} started", kVersionMajor, kVersionMinor, kVersionPatch));
    if (b_.stdoutNoise) {
      const std::string noise = "proxy core banner on standard output\n";
      static_cast<void>(::write(1, noise.data(), noise.size()));
    }
    if (b_.flood > 0 || b_.hugeLine > 0 || b_.exitAfterSeconds >= 0) {
      background_ = std::thread([this] { Misbehave(); });
    }
    started_ = true;
    return {};
  }

  // The exchange on closed_ lets only the first call, from a caller or the destructor, do the
  // work. hangClose applies only after a successful Start.
  Status Close() override {
    if (closed_.exchange(true)) return {};
    if (b_.hangClose && started_) HangForever();
    StopAll();
    return {};
  }

 private:
  void Log(std::string_view text) { log_(LogStamp() + std::string(text)); }

  // stopping_ is set under mu_ before notify_all, so a Misbehave wait that has not yet begun still
  // sees it through its predicate. The adapter's removal error is ignored and adapter_luid_ is
  // reset, so a second call removes nothing.
  void StopAll() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (background_.joinable()) background_.join();
    for (auto& m : metrics_) m->Stop();
    metrics_.clear();
    if (adapter_luid_ != 0) {
      static_cast<void>(ip_->RemoveAdapter(adapter_luid_));
      adapter_luid_ = 0;
    }
  }

  void Misbehave() {
    for (int64_t i = 1; i <= b_.flood && !Stopping(); ++i) {
      Log(fmt::format(
          "[Error] app/proxyman/outbound: failed to process outbound traffic > dial tcp 203.0.113.{}:443: "
          "connect: connection refused (line {})",
          i % 250 + 1, i));
    }
    if (b_.hugeLine > 0 && !Stopping()) {
      log_(std::string(static_cast<size_t>(b_.hugeLine), 'x'));
      Log("[Error] core: the line after the huge line");
    }
    // With exitAfterSeconds 0 the wait returns at once; if stopping_ is still false the process
    // ends through _exit(1), skipping destructors and Close.
    if (b_.exitAfterSeconds >= 0) {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::seconds(b_.exitAfterSeconds), [&] { return stopping_; })) {
        Log("[Error] core: simulated failure, exiting");
        ::_exit(1);
      }
    }
  }

  bool Stopping() {
    std::lock_guard lock(mu_);
    return stopping_;
  }

  // Builds {"cmdline":["proxycore"],"stats":{"outbound":{tag:{"uplink":n,"downlink":n}}}} in
  // insertion order; only the tags "proxy" and "block" take counts from the Behaviour, any other
  // tag reports 0 and 0.
  std::string MetricsDocument() const {
    Value outbound = Value::MakeObject();
    for (const std::string& tag : layout_.outboundTags) {
      int64_t up = 0, down = 0;
      if (tag == "proxy") up = b_.proxyUp, down = b_.proxyDown;
      if (tag == "block") up = b_.blockUp, down = b_.blockDown;
      Value counters = Value::MakeObject();
      counters.Set("uplink", Value::Int(up));
      counters.Set("downlink", Value::Int(down));
      outbound.Set(tag, std::move(counters));
    }
    Value stats = Value::MakeObject();
    stats.Set("outbound", std::move(outbound));
    Value doc = Value::MakeObject();
    doc.Set("cmdline", Value(json::Array{Value("proxycore")}));
    doc.Set("stats", std::move(stats));
    return json::Write(doc, json::KeyOrder::Insertion);
  }

  Layout layout_;
  std::shared_ptr<iphelper::IpHelper> ip_;
  Behaviour b_;
  LogSink log_;
  std::vector<std::unique_ptr<MetricsServer>> metrics_;
  uint64_t adapter_luid_ = 0;
  std::thread background_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool started_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace

// Local time as "YYYY/MM/DD hh:mm:ss.uuuuuu " with a trailing space; tm_year counts from 1900 and
// tm_mon from 0, hence the offsets, and 5 leftover microseconds print as 000005.
std::string LogStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}.{:06} ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

StandIn::StandIn() : StandIn(iphelper::IpHelper::Open(), Behaviour::FromEnvironment(), WriteStderr) {}

// A Behaviour error is held rather than thrown and surfaces from LoadJSON and New; an empty sink
// falls back to WriteStderr.
StandIn::StandIn(std::shared_ptr<iphelper::IpHelper> ip, Result<Behaviour> behaviour, LogSink log)
    : ip_(std::move(ip)), behaviour_(std::move(behaviour)), log_(log ? std::move(log) : LogSink(WriteStderr)) {}

// Checks run in order: held Behaviour error, simulated failure, JSON syntax, then Check, whose
// layout is dropped.
Result<Config> StandIn::LoadJSON(std::string_view document) {
  if (!behaviour_) return Fail(Wrap(behaviour_.error(), "proxycore"));
  if (behaviour_->failConfig) return Fail(ConfigErr("simulated config failure"));
  auto doc = json::Parse(document);
  if (!doc) return Fail(ConfigErr("invalid JSON: " + doc.error().Text()));
  if (auto layout = Check(*doc); !layout) return Fail(layout.error());
  return Config{std::move(*doc)};
}

// Check runs again on the stored document, so a Config built elsewhere is still validated before
// an instance exists.
Result<std::unique_ptr<Instance>> StandIn::New(const Config& config) {
  if (!behaviour_) return Fail(Wrap(behaviour_.error(), "proxycore"));
  auto layout = Check(config.document);
  if (!layout) return Fail(layout.error());
  return std::unique_ptr<Instance>(new StandInInstance(std::move(*layout), ip_, *behaviour_, log_));
}

}  // namespace ostrel::platform::proxycore
