// The allow-list as one table: each row changes one place of a valid document
// and names the exact refusal (or "" when the change must pass).
#include <gtest/gtest.h>

#include <charconv>

#include "common/json.h"
#include "service/coreconf/coreconf.h"

namespace ostrel::coreconf {
namespace {

// Transform accepts this document as is, which the test checks before any row runs. Rows address
// it by position: inbounds 0, 1 and 2 are tun, dokodemo-door and socks. Outbounds 0, 1 and 2 are
// tagged proxy, direct and block. Routing has three rules, the first two sending metrics_in to the
// metrics tag and health_in to proxy, so index 3 of these lists appends. Reordering anything here
// changes what each row patches and the index its message names. Renaming a tag breaks rows that
// rely on the rules resolving.
constexpr std::string_view kBase = R"({
  "dns": {"servers": ["https://1.1.1.1/dns-query", "1.1.1.1"], "queryStrategy": "UseIPv4"},
  "stats": {},
  "policy": {"system": {"statsOutboundUplink": true, "statsOutboundDownlink": true}},
  "metrics": {"tag": "metrics_out"},
  "inbounds": [
    {"protocol": "tun", "tag": "tun-in", "settings": {"mtu": 1280}, "sniffing": {"enabled": true, "destOverride": ["http", "tls"]}},
    {"protocol": "dokodemo-door", "tag": "metrics_in", "listen": "127.0.0.1", "port": 8087, "settings": {"address": "127.0.0.1"}},
    {"protocol": "socks", "tag": "health_in", "listen": "127.0.0.1", "port": 10808, "settings": {"udp": false}}
  ],
  "outbounds": [
    {"protocol": "vless", "tag": "proxy",
     "settings": {"vnext": [{"address": "edge.example", "port": 443, "users": [{"id": "u-1", "flow": "xtls-rprx-vision", "encryption": "none"}]}]},
     "streamSettings": {"network": "tcp", "security": "reality",
                        "realitySettings": {"serverName": "sni.example", "fingerprint": "chrome", "publicKey": "pk", "shortId": "01", "spiderX": "/"}}},
    {"protocol": "freedom", "tag": "direct"},
    {"protocol": "blackhole", "tag": "block"}
  ],
  "routing": {"domainStrategy": "IPIfNonMatch", "rules": [
    {"type": "field", "inboundTag": ["metrics_in"], "outboundTag": "metrics_out"},
    {"type": "field", "inboundTag": ["health_in"], "outboundTag": "proxy"},
    {"type": "field", "outboundTag": "direct", "domain": ["example.org"], "ip": ["geoip:private"]}
  ]}
})";

// This is not valid JSON, so it cannot collide with a real fragment. Patch accepts it only for an
// object key, which it erases.
constexpr std::string_view kDelete = "<delete>";

// Sets (or with kDelete removes) the value at a slash-separated place; a list
// index equal to the list's length appends.
void Patch(json::Value& doc, std::string_view where, std::string_view fragment) {
  // Walks one path segment per turn. For "/inbounds/2/listen", the segment "inbounds" on the root
  // object moves into the list and "2" moves to its third element. "listen", being last, is set
  // there.
  json::Value* at = &doc;
  // The loop ends when the path is used up, so an empty path patches nothing. A non-empty path
  // returns at its last segment unless an assertion stops it first.
  while (!where.empty()) {
    where.remove_prefix(1);
    // where keeps its leading slash between turns. Each turn drops that slash, cuts up to the next
    // one and leaves the rest, slash included, for the next turn. The segment with no further
    // slash is the last.
    const size_t slash = where.find('/');
    // With no slash left, substr with npos keeps the whole rest, e.g. "listen".
    const std::string_view part = where.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    where = last ? std::string_view() : where.substr(slash);
    // Lists are tested first; anything else must be an object.
    if (at->IsArray()) {
      size_t i = 0;
      // A segment that is not a number leaves i at 0, since from_chars writes nothing when it
      // fails.
      std::from_chars(part.data(), part.data() + part.size(), i);
      auto& list = at->AsArray();
      if (last) {
        // List elements can only be replaced or appended, never deleted.
        ASSERT_NE(fragment, kDelete);
        // Fragments are parsed as whole JSON values, so strings need their quotes and a bare word
        // fails this parse. The fragment is printed with the failure.
        auto v = json::Parse(fragment);
        ASSERT_TRUE(v) << fragment;
        // An index equal to the length appends: "/inbounds/3" adds a fourth inbound and
        // "/routing/rules/3" adds a fourth rule.
        if (i == list.size()) list.push_back(*v); else list[i] = *v;
        return;
      }
      // Intermediate indexes must name an existing element. A failing gtest assertion here returns
      // from Patch only, so the row is marked failed and the table goes on.
      ASSERT_LT(i, list.size()) << part;
      // The pointer stays valid because nothing changes the list while the walk goes down.
      at = &list[i];
    } else {
      // Only objects and lists can be walked; a scalar on the path fails the row.
      ASSERT_TRUE(at->IsObject()) << part;
      if (last) {
        // kDelete is checked before parsing, since it is not JSON.
        if (fragment == kDelete) {
          // Deleting turns a present field into a missing one, e.g. the socks listen, which must
          // then be reported as required.
          at->Erase(part);
        } else {
          auto v = json::Parse(fragment);
          ASSERT_TRUE(v) << fragment;
          // Set replaces an existing key or adds a new one. That is how rows add unknown keys such
          // as "allocate" to see them refused.
          at->Set(part, *v);
        }
        return;
      }
      // Going down through an object needs the key to exist already; only the last segment may
      // name a new key.
      at = at->Find(part);
      // A missing key on the way, such as a typo in a row's path, stops the row here and prints
      // the segment.
      ASSERT_NE(at, nullptr) << part;
    }
  }
}

struct Case {
  // A slash-separated path with a leading slash, in which numeric segments index lists. For
  // example, "/outbounds/0/settings/vnext/0/users/0/id" reaches the id of the first user of the
  // first vnext entry.
  std::string_view where;
  // JSON text parsed at patch time, so numbers, lists and objects are written bare and strings
  // keep their quotes. kDelete removes the key instead.
  std::string_view fragment;
  std::string_view want;  // detail after "invalid core config: "; "" passes
};

// Each row is applied alone to a fresh copy of kBase. Pairs of rows mark the edges: the socks port
// refuses 0 and 65536 but passes 1 and 65535. A port written as 443.0, written as "443" or left
// out gets the same refusal. Messages name the entry by index and protocol, as in "inbound[2]
// (socks)", with a dot before a field and a colon before a statement about the entry.
// File-reference rows give the full place from config instead. Rows expecting "" show that values
// next to a refused one still pass.
const Case kCases[] = {
    // Local inbounds.
    {"/inbounds/2/listen", R"("0.0.0.0")", R"(inbound[2] (socks): listen "0.0.0.0" is not loopback)"},
    {"/inbounds/2/listen", R"("localhost")", R"(inbound[2] (socks): listen "localhost" is not loopback)"},
    {"/inbounds/2/listen", kDelete, "inbound[2] (socks): listen is required (127.0.0.1 or ::1)"},
    {"/inbounds/2/listen", "1", "inbound[2] (socks).listen must be a string"},
    {"/inbounds/2/listen", R"("::1")", ""},
    {"/inbounds/2/port", "0", "inbound[2] (socks).port must be a port number"},
    {"/inbounds/2/port", "65536", "inbound[2] (socks).port must be a port number"},
    {"/inbounds/2/port", "443.0", "inbound[2] (socks).port must be a port number"},
    {"/inbounds/2/port", R"("443")", "inbound[2] (socks).port must be a port number"},
    {"/inbounds/2/port", kDelete, "inbound[2] (socks).port must be a port number"},
    {"/inbounds/2/port", "1", ""},
    {"/inbounds/2/port", "65535", ""},
    {"/inbounds/2/tag", "7", "inbound[2] (socks).tag must be a string"},
    {"/inbounds/2/allocate", "{}", R"(inbound[2] (socks): "allocate" is not allowed)"},
    {"/inbounds/2/settings/udp", R"("true")", "inbound[2] (socks).settings.udp must be a boolean"},
    {"/inbounds/2/settings/auth", R"("password")", R"(inbound[2] (socks).settings.auth "password" is not allowed)"},
    {"/inbounds/2/settings/auth", R"("noauth")", ""},
    {"/inbounds/2/settings/accounts", "[]", R"(inbound[2] (socks).settings: "accounts" is not allowed)"},
    {"/inbounds/2/settings", "[]", "inbound[2] (socks).settings must be an object"},
    {"/inbounds/2/sniffing", R"({"destOverride":["http","fakedns"]})",
     R"(inbound[2] (socks).sniffing.destOverride "fakedns" is not allowed)"},
    {"/inbounds/2/sniffing", R"({"destOverride":["quic"],"routeOnly":true,"enabled":false})", ""},
    {"/inbounds/2/sniffing", R"({"routeOnly":"no"})", "inbound[2] (socks).sniffing.routeOnly must be a boolean"},
    {"/inbounds/2/sniffing", R"({"metadataOnly":true})", R"(inbound[2] (socks).sniffing: "metadataOnly" is not allowed)"},
    {"/inbounds/1/settings/address", R"("localhost")", ""},
    {"/inbounds/1/settings/address", R"("10.0.0.1")",
     R"(inbound[1] (dokodemo-door): settings.address "10.0.0.1" is not loopback)"},
    {"/inbounds/1/settings/port", "0", "inbound[1] (dokodemo-door).settings.port must be a port number"},
    {"/inbounds/1/settings/network", R"("tcp,udp")", ""},
    {"/inbounds/1/settings/network", R"("icmp")", R"(inbound[1] (dokodemo-door).settings.network "icmp" is not allowed)"},
    {"/inbounds/1/settings/followRedirect", "true",
     R"(inbound[1] (dokodemo-door).settings: "followRedirect" is not allowed)"},
    {"/inbounds/3", R"({"protocol":"http","listen":"::1","port":8080,"settings":{"timeout":-1}})",
     "inbound[3] (http): settings.timeout must be a number"},
    {"/inbounds/3", R"({"protocol":"http","listen":"::1","port":8080,"settings":{"timeout":"30"}})",
     "inbound[3] (http): settings.timeout must be a number"},
    {"/inbounds/3", R"({"protocol":"http","listen":"::1","port":8080,"settings":{"timeout":0}})", ""},
    {"/inbounds/3", R"({"protocol":"vmess"})", R"(inbound[3]: protocol "vmess" is not allowed)"},
    // The TUN inbound.
    {"/inbounds/0/listen", R"("0.0.0.0")", R"(inbound[0] (tun): "listen" is not allowed)"},
    {"/inbounds/0/settings/autoRoute", "true", R"(inbound[0] (tun).settings: "autoRoute" is not allowed)"},
    {"/inbounds/0/settings/autoOutboundsInterface", R"("eth0")",
     R"(inbound[0] (tun).settings: "autoOutboundsInterface" is not allowed)"},
    {"/inbounds/0/settings", "5", "inbound[0] (tun).settings must be an object"},
    {"/inbounds/0/sniffing/enabled", R"("yes")", "inbound[0] (tun).sniffing.enabled must be a boolean"},
    {"/inbounds/0/tag", "null", "inbound[0] (tun).tag must be a string"},

    // Outbounds.
    {"/outbounds/1/protocol", R"("trojan")", R"(outbound[1]: protocol "trojan" is not allowed)"},
    {"/outbounds/3", R"("direct")", "outbound is not an object"},
    {"/outbounds/1/tag", "5", "outbound[1] (freedom).tag must be a string"},
    {"/outbounds/1/settings", R"({"domainStrategy":"UseIP","redirect":"1.2.3.4:53"})",
     R"(outbound[1] (freedom).settings: "redirect" is not allowed)"},
    {"/outbounds/1/settings", R"({"domainStrategy":"ForceIP"})",
     R"(outbound[1] (freedom).settings.domainStrategy "ForceIP" is not allowed)"},
    {"/outbounds/1/settings", R"({"domainStrategy":"UseIPv6"})", ""},
    {"/outbounds/1/streamSettings", "{}", R"(outbound[1] (freedom): "streamSettings" is not allowed)"},
    {"/outbounds/2/settings", R"({"response":{"type":"html"}})",
     R"(outbound[2] (blackhole).settings.response.type "html" is not allowed)"},
    {"/outbounds/2/settings", R"({"response":{"type":"http"}})", ""},
    {"/outbounds/2/settings", R"({"response":[]})", "outbound[2] (blackhole).settings.response must be an object"},
    {"/outbounds/0/mux", "{}", R"(outbound[0] (vless): "mux" is not allowed)"},
    {"/outbounds/0/settings", kDelete, "outbound[0] (vless).settings must be an object"},
    {"/outbounds/0/settings/vnext", "[]", "outbound[0] (vless).settings.vnext must be a non-empty list"},
    {"/outbounds/0/settings/vnext", "{}", "outbound[0] (vless).settings.vnext must be a non-empty list"},
    {"/outbounds/0/settings/vnext/1", "7", "outbound[0] (vless).settings.vnext[1] must be an object"},
    {"/outbounds/0/settings/servers", "[]", R"(outbound[0] (vless).settings: "servers" is not allowed)"},
    {"/outbounds/0/settings/vnext/0/users", "[]",
     "outbound[0] (vless).settings.vnext[0].users must be a non-empty list"},
    {"/outbounds/0/settings/vnext/0/users/0/id", kDelete,
     "outbound[0] (vless).settings.vnext[0].users[0].id must be a string"},
    {"/outbounds/0/settings/vnext/0/users/0/flow", R"("xtls-rprx-vision-udp443")",
     R"(outbound[0] (vless).settings.vnext[0].users[0].flow "xtls-rprx-vision-udp443" is not allowed)"},
    {"/outbounds/0/settings/vnext/0/users/0/flow", R"("")", ""},
    {"/outbounds/0/settings/vnext/0/users/0/encryption", R"("aes-128-gcm")",
     R"(outbound[0] (vless).settings.vnext[0].users[0].encryption "aes-128-gcm" is not allowed)"},
    {"/outbounds/0/settings/vnext/0/users/0/level", R"("any")", ""},
    {"/outbounds/0/settings/vnext/0/users/0/email", R"("a@b")",
     R"(outbound[0] (vless).settings.vnext[0].users[0]: "email" is not allowed)"},
    {"/outbounds/0/settings/vnext/0/port", "443.0", "outbound[0] (vless).settings.vnext[0].port must be a port number"},
    {"/outbounds/0/settings/vnext/0/address", R"("my_host.example")",
     R"(outbound[0] (vless).settings.vnext[0].address "my_host.example" is not a host name or IP)"},
    {"/outbounds/0/settings/vnext/0/address", R"("-edge.example")",
     R"(outbound[0] (vless).settings.vnext[0].address "-edge.example" is not a host name or IP)"},
    {"/outbounds/0/settings/vnext/0/address", R"("edge..example")",
     R"(outbound[0] (vless).settings.vnext[0].address "edge..example" is not a host name or IP)"},
    {"/outbounds/0/settings/vnext/0/address", R"("edge.example.")",
     R"(outbound[0] (vless).settings.vnext[0].address "edge.example." is not a host name or IP)"},
    {"/outbounds/0/settings/vnext/0/address", R"("203.0.113.9")", ""},
    {"/outbounds/0/settings/vnext/0/address", R"("2001:db8::1")", ""},
    {"/outbounds/0/settings/vnext/0/address", R"("a-b.c9.Example")", ""},
    {"/outbounds/0/settings", R"({"address":"edge.example","port":443})", ""},
    {"/outbounds/0/settings", R"({"address":"edge.example","port":443,"flow":"anything"})", ""},
    {"/outbounds/0/settings", R"({"address":"edge.example","port":443,"id":"u","flow":"bad"})",
     R"(outbound[0] (vless).settings.flow "bad" is not allowed)"},
    {"/outbounds/0/settings", R"({"address":"edge.example","port":443,"id":5})",
     "outbound[0] (vless).settings.id must be a string"},
    {"/outbounds/0/settings", R"({"address":"edge.example","port":443,"users":[]})",
     R"(outbound[0] (vless).settings: "users" is not allowed)"},
    {"/outbounds/0/settings", R"({"port":443})", "outbound[0] (vless).settings.address must be a string"},
    // Stream settings.
    {"/outbounds/0/streamSettings", kDelete, "outbound[0] (vless): streamSettings are required"},
    {"/outbounds/0/streamSettings", "[]", "outbound[0] (vless).streamSettings must be an object"},
    {"/outbounds/0/streamSettings/security", kDelete, "outbound[0] (vless).streamSettings.security must be a string"},
    {"/outbounds/0/streamSettings/security", R"("none")",
     R"(outbound[0] (vless).streamSettings.security "none" is not allowed)"},
    {"/outbounds/0/streamSettings/network", R"("ws")", R"(outbound[0] (vless).streamSettings.network "ws" is not allowed)"},
    {"/outbounds/0/streamSettings/network", R"("grpc")",
     R"(outbound[0] (vless).streamSettings.network "grpc" is not allowed)"},
    {"/outbounds/0/streamSettings/network", R"("raw")", ""},
    {"/outbounds/0/streamSettings/network", kDelete, ""},
    {"/outbounds/0/streamSettings/sockopt", R"({"mark":1})",
     R"(outbound[0] (vless).streamSettings: "sockopt" is not allowed)"},
    {"/outbounds/0/streamSettings/network", "1", "outbound[0] (vless).streamSettings.network must be a string"},
    {"/outbounds/0/streamSettings",
     R"({"security":"reality","realitySettings":{},"xhttpSettings":{}})",
     "outbound[0] (vless).streamSettings: xhttpSettings without network xhttp"},
    {"/outbounds/0/streamSettings", R"({"security":"reality","realitySettings":{},"tlsSettings":{}})",
     "outbound[0] (vless).streamSettings: tlsSettings with reality"},
    {"/outbounds/0/streamSettings", R"({"security":"reality"})",
     "outbound[0] (vless).streamSettings.realitySettings must be an object"},
    {"/outbounds/0/streamSettings/realitySettings/publicKey", "5",
     "outbound[0] (vless).streamSettings.realitySettings.publicKey must be a string"},
    {"/outbounds/0/streamSettings/realitySettings/password", "5",
     "outbound[0] (vless).streamSettings.realitySettings.password must be a string"},
    {"/outbounds/0/streamSettings/realitySettings/show", "true",
     R"(outbound[0] (vless).streamSettings.realitySettings: "show" is not allowed)"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"tls","tlsSettings":{"serverName":"a.example","allowInsecure":true}})",
     "outbound[0] (vless).streamSettings.tlsSettings.allowInsecure must be false"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"tls","tlsSettings":{"allowInsecure":"false"}})",
     "outbound[0] (vless).streamSettings.tlsSettings.allowInsecure must be false"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"tls","tlsSettings":{"allowInsecure":0}})",
     "outbound[0] (vless).streamSettings.tlsSettings.allowInsecure must be false"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"tls","tlsSettings":{"serverName":"a","fingerprint":"chrome","allowInsecure":false,"alpn":["h2","http/1.1"]}})",
     ""},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"tls","tlsSettings":{"alpn":["h2","h3"]}})",
     R"(outbound[0] (vless).streamSettings.tlsSettings.alpn "h3" is not allowed)"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"tls","tlsSettings":{"certificates":[]}})",
     R"(outbound[0] (vless).streamSettings.tlsSettings: "certificates" is not allowed)"},
    {"/outbounds/0/streamSettings", R"({"network":"xhttp","security":"tls","tlsSettings":{},"realitySettings":{}})",
     "outbound[0] (vless).streamSettings: realitySettings with tls"},
    {"/outbounds/0/streamSettings", R"({"network":"xhttp","security":"tls"})",
     "outbound[0] (vless).streamSettings.tlsSettings must be an object"},
    // XHTTP.
    {"/outbounds/0/streamSettings/network", R"("xhttp")", ""},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"reality","realitySettings":{},"xhttpSettings":{"path":"/","mode":"auto","host":"h",)"
     R"("extra":{"xPaddingBytes":"100-1000","scMinPostsIntervalMs":"20-60","xmux":{"maxConnections":2,)"
     R"("cMaxReuseTimes":0,"hMaxRequestTimes":"600-900","hMaxReusableSecs":"300-600","hKeepAlivePeriod":0}}}})",
     ""},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"reality","realitySettings":{},"xhttpSettings":"x"})",
     "outbound[0] (vless).streamSettings.xhttpSettings must be an object"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"reality","realitySettings":{},"xhttpSettings":{"mode":1}})",
     "outbound[0] (vless).streamSettings.xhttpSettings.mode must be a string"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"reality","realitySettings":{},"xhttpSettings":{"headers":{}}})",
     R"(outbound[0] (vless).streamSettings.xhttpSettings: "headers" is not allowed)"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"reality","realitySettings":{},"xhttpSettings":{"extra":{"noGRPCHeader":true}}})",
     R"(outbound[0] (vless).streamSettings.xhttpSettings.extra: "noGRPCHeader" is not allowed)"},
    {"/outbounds/0/streamSettings",
     R"({"network":"xhttp","security":"reality","realitySettings":{},"xhttpSettings":{"extra":{"xmux":{"maxConcurrency":"16"}}}})",
     R"(outbound[0] (vless).streamSettings.xhttpSettings.extra.xmux: "maxConcurrency" is not allowed)"},

    // Routing.
    {"/routing", "[]", "routing must be an object"},
    {"/routing/balancers", "[]", R"(routing: "balancers" is not allowed)"},
    {"/routing/domainStrategy", R"("Foo")", R"(routing.domainStrategy "Foo" is not allowed)"},
    {"/routing/rules", R"("x")", "routing.rules must be a list"},
    {"/routing/rules/3", "5", "routing.rules[3] must be an object"},
    {"/routing/rules/3", R"({"type":"field","network":"udp","port":"443","outboundTag":"block"})",
     R"(routing.rules[3]: "network" is not allowed)"},
    {"/routing/rules/3", R"({"type":"field","balancerTag":"b","outboundTag":"proxy"})",
     R"(routing.rules[3]: "balancerTag" is not allowed)"},
    {"/routing/rules/3", R"({"type":"field","ip":["::/0"]})", "routing.rules[3].outboundTag must be a string"},
    {"/routing/rules/3", R"({"type":"chain","outboundTag":"proxy"})", R"(routing.rules[3].type "chain" is not allowed)"},
    {"/routing/rules/3", R"({"outboundTag":"nowhere"})", R"(routing.rules[3]: outboundTag "nowhere" is unknown)"},
    {"/routing/rules/3", R"({"outboundTag":"block","inboundTag":["tun-in","nope"]})",
     R"(routing.rules[3]: inboundTag "nope" is unknown)"},
    {"/routing/rules/3", R"({"outboundTag":"block","inboundTag":"tun-in"})", "routing.rules[3].inboundTag must be a list"},
    {"/routing/rules/3", R"({"outboundTag":"block","domain":["a.example",5]})",
     "routing.rules[3].domain[1] must be a string"},
    // With another metrics tag, "metrics_out" is no longer known.
    {"/metrics/tag", R"("stats_out")", R"(routing.rules[0]: outboundTag "metrics_out" is unknown)"},
    {"/metrics/tag", R"("")", ""},
    {"/metrics", kDelete, ""},
    // Domain matchers.
    {"/routing/rules/2/domain", R"(["GEOSITE:Category-RU","domain:","full:a.example","keyword:x","regexp:^a:b$","plain"])",
     ""},
    {"/routing/rules/2/domain", R"(["geosite:cn.dat"])", R"(routing.rules[2].domain "geosite:cn.dat" is not allowed)"},
    {"/routing/rules/2/domain", R"(["ext:geo.dat:cn"])", R"(routing.rules[2].domain "ext:geo.dat:cn" is not allowed)"},
    {"/routing/rules/2/domain", R"(["dotless:x"])", R"(routing.rules[2].domain "dotless:x" is not allowed)"},
    // IP matchers.
    {"/routing/rules/2/ip", R"(["geoip:!private","GEOIP:RU","10.0.0.0/8","::/0","1.2.3.4","fe80::1"])", ""},
    {"/routing/rules/2/ip", R"(["geoip:!"])", R"(routing.rules[2].ip "geoip:!" is not allowed)"},
    {"/routing/rules/2/ip", R"(["geoip:a.dat"])", R"(routing.rules[2].ip "geoip:a.dat" is not allowed)"},
    {"/routing/rules/2/ip", R"(["1.2.3.0/33"])", R"(routing.rules[2].ip "1.2.3.0/33" is not allowed)"},
    {"/routing/rules/2/ip", R"(["10.0.0.0/8:80"])", R"(routing.rules[2].ip "10.0.0.0/8:80" is not allowed)"},

    // DNS.
    {"/dns", "[]", "dns must be an object"},
    {"/dns/hosts", "{}", R"(dns: "hosts" is not allowed)"},
    {"/dns/queryStrategy", R"("UseIPv5")", R"(dns.queryStrategy "UseIPv5" is not allowed)"},
    {"/dns/servers", R"("1.1.1.1")", "dns.servers must be a list"},
    {"/dns/servers", R"(["1.1.1.1",{"address":"8.8.8.8"}])", "dns.servers[1] must be a string"},
    {"/dns/servers",
     R"(["8.8.8.8","2606:4700:4700::1111","https://dns.example/dns-query","https://1.1.1.1:443/q","https://dns.example"])",
     ""},
    {"/dns/servers", R"(["0.0.0.0"])", R"(dns server "0.0.0.0" is not allowed (IP or https:// only))"},
    {"/dns/servers", R"(["::"])", R"(dns server "::" is not allowed (IP or https:// only))"},
    {"/dns/servers", R"(["::ffff:0.0.0.0"])", R"(dns server "::ffff:0.0.0.0" is not allowed (IP or https:// only))"},
    {"/dns/servers", R"(["fe80::1%eth0"])", R"(dns server "fe80::1%eth0" is not allowed (IP or https:// only))"},
    {"/dns/servers", R"(["tcp://1.1.1.1"])", R"(dns server "tcp://1.1.1.1" is not allowed (IP or https:// only))"},
    {"/dns/servers", R"(["HTTPS://1.1.1.1/dns-query"])",
     R"(dns server "HTTPS://1.1.1.1/dns-query" is not allowed (IP or https:// only))"},
    {"/dns/servers", R"(["localhost"])", R"(dns server "localhost" is not allowed (IP or https:// only))"},
    {"/dns/servers", R"(["https://[2606:4700::1111]/dns-query"])",
     R"(dns server "https://[2606:4700::1111]/dns-query" is not allowed)"},
    {"/dns/servers", R"(["https://bad_host/q"])", R"(dns server "https://bad_host/q" is not allowed)"},

    // Small sections.
    {"/stats", "{}", ""},
    {"/stats", R"({"x":1})", R"(stats: "x" is not allowed)"},
    {"/stats", "[]", "stats must be an object"},
    {"/policy/system/statsOutboundUplink", "1", "policy.system.statsOutboundUplink must be a boolean"},
    {"/policy/system/statsInboundUplink", "false", ""},
    {"/policy/system/handshake", "4", R"(policy.system: "handshake" is not allowed)"},
    {"/policy/levels", "{}", R"(policy: "levels" is not allowed)"},
    {"/policy/system", "true", "policy.system must be an object"},
    {"/metrics/listen", R"("127.0.0.1:1")", R"(metrics: "listen" is not allowed)"},
    {"/metrics/tag", "1", "metrics.tag must be a string"},

    // File references, wherever a string is otherwise free.
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("C:\\x")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("c:/x")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("\\\\srv\\s")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("//./x")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("//?/x")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("FILE:x")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("ext:x")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("EXT-x")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("a:ext:b")",
     "config.outbounds[0].streamSettings.realitySettings.spiderX: file references are not allowed"},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("/")", ""},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("https://a.example/x")", ""},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("geoip:private")", ""},
    {"/outbounds/0/streamSettings/realitySettings/spiderX", R"("/x:ext")", ""},
    {"/routing/rules/2/domain", R"(["a.example","\\\\srv\\share"])",
     "config.routing.rules[2].domain[1]: file references are not allowed"},
    {"/routing/rules/2/domain", R"(["domain:ext:x"])", "config.routing.rules[2].domain[0]: file references are not allowed"},
    // The first offending string in byte order of the keys is the one named.
    {"/inbounds/0/tag", R"("ext-b")", "config.inbounds[0].tag: file references are not allowed"},
};

// Writes each patched document back to text in insertion order, runs it through Transform with the
// same second argument every time, and compares the full error text.
TEST(AllowList, Table) {
  // kBase is parsed once, and each row copies the result. A parse failure prints its error, since
  // every row starts from this document.
  auto base = json::Parse(kBase);
  ASSERT_TRUE(base) << base.error().Text();
  {
    // The untouched base must pass, or every row expecting "" would fail for a reason that no row
    // names.
    auto r = Transform(json::Write(*base, json::KeyOrder::Insertion), "eth0");
    ASSERT_TRUE(r) << r.error().Text();
  }
  // Every row runs even after one fails, since EXPECT_EQ does not stop the loop.
  for (const Case& c : kCases) {
    // Each row gets its own copy, so patches never add up across rows.
    json::Value doc = *base;
    Patch(doc, c.where, c.fragment);
    // Transform takes the document as text, so each patched value is written back out first.
    auto r = Transform(json::Write(doc, json::KeyOrder::Insertion), "eth0");
    // An accepted document gives an empty string, which matches a row whose want is empty.
    const std::string got = r ? "" : r.error().Text();
    const std::string want = c.want.empty() ? "" : "invalid core config: " + std::string(c.want);
    // The path and fragment identify the failing row, since the table's rows have no names.
    EXPECT_EQ(got, want) << c.where << " = " << c.fragment;
  }
}

}  // namespace
}  // namespace ostrel::coreconf
