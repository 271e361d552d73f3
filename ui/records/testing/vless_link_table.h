// Test support: one table of share links with what the builder makes of each
// and what the service's allow-list says of the result. The builder's tests
// and the UI–service contract test read the same rows.
#pragma once

namespace ostrel::ui::testing {

struct VlessLinkCase {
  const char* link;
  // The builder's failure message; nullptr when the link builds.
  const char* failure = nullptr;
  // For a link that builds: the proxy outbound's vnext entry and its
  // streamSettings, each as compact JSON.
  const char* server = nullptr;
  const char* stream = nullptr;
  // For a link that builds: nullptr when the service accepts the document,
  // else a text its refusal holds. Such links are built although the service
  // refuses them.
  const char* serviceRefusal = nullptr;
};

inline constexpr char kRealityDefaults[] =
    R"({"network":"tcp","security":"reality","realitySettings":{"serverName":"","fingerprint":"chrome",)"
    R"("publicKey":"K","shortId":"","spiderX":""}})";

inline constexpr VlessLinkCase kVlessLinks[] = {
    // Failures, in the order the builder checks.
    {"vless://id@h:x?pbk=K", "Invalid port or port number out of range"},
    {"https://id@h?pbk=K", "unsupported VPN config"},
    {"  ", "unsupported VPN config"},
    {"vless:id@h?pbk=K", "incomplete VLESS config"},
    {"vless://@h?pbk=K", "incomplete VLESS config"},
    {"vless://id@h", "incomplete VLESS Reality config"},
    {"vless://id@h?pbk=&publicKey=P", "incomplete VLESS Reality config"},
    {"vless://id@h?security=tls&sni=s", "VLESS TLS requires XHTTP transport"},
    {"vless://id@h?security=tls&type=xhttp", "incomplete VLESS TLS config"},
    {"vless://id@h?security=none", "unsupported VLESS security"},
    {"vless://@h?security=none", "incomplete VLESS config"},

    // REALITY over TCP: defaults, aliases, the flow.
    {"VLESS://id@h:8443?pbk=K",
     nullptr,
     R"({"address":"h","port":8443,"users":[{"id":"id","flow":"xtls-rprx-vision","encryption":"none"}]})",
     kRealityDefaults},
    {"  vless://id@H.Example?pbk=X&pbk=K#name \n",
     nullptr,
     R"({"address":"h.example","port":443,"users":[{"id":"id","flow":"xtls-rprx-vision","encryption":"none"}]})",
     kRealityDefaults},
    {"vless://id@h?publicKey=K",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","flow":"xtls-rprx-vision","encryption":"none"}]})",
     kRealityDefaults},
    {"vless://id@h?publicKey=P&password=W&pbk=K",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","flow":"xtls-rprx-vision","encryption":"none"}]})",
     kRealityDefaults},
    {"vless://id@h?password=K",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","flow":"xtls-rprx-vision","encryption":"none"}]})",
     kRealityDefaults},
    {"vless://id@h?pbk=K&flow=",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","encryption":"none"}]})",
     kRealityDefaults},
    {"vless://0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11@203.0.113.5:2053?security=Reality&sni=www.example.com"
     "&serverName=other.example&fingerprint=firefox&fp=safari&pbk=Abc-_123&sid=6ba85179e30d4fc2&spx=%2Fwelcome+home"
     "&type=TCP&flow=xtls-rprx-vision",
     nullptr,
     R"({"address":"203.0.113.5","port":2053,"users":[{"id":"0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11",)"
     R"("flow":"xtls-rprx-vision","encryption":"none"}]})",
     R"({"network":"tcp","security":"reality","realitySettings":{"serverName":"www.example.com",)"
     R"("fingerprint":"safari","publicKey":"Abc-_123","shortId":"6ba85179e30d4fc2","spiderX":"/welcome home"}})"},
    {"vless://id@h?pbk=K&type=raw",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","encryption":"none"}]})",
     R"({"network":"raw","security":"reality","realitySettings":{"serverName":"","fingerprint":"chrome",)"
     R"("publicKey":"K","shortId":"","spiderX":""}})"},

    // XHTTP: REALITY and TLS, with and without host, with the XMUX parameters.
    {"vless://id@h?pbk=K&type=xhttp",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","encryption":"none"}]})",
     R"({"network":"xhttp","security":"reality","realitySettings":{"serverName":"","fingerprint":"chrome",)"
     R"("publicKey":"K","shortId":"","spiderX":""},"xhttpSettings":{"path":"/","mode":"auto","extra":)"
     R"({"xPaddingBytes":"100-1000","scMinPostsIntervalMs":"20-60","xmux":{"maxConnections":2,"cMaxReuseTimes":0,)"
     R"("hMaxRequestTimes":"600-900","hMaxReusableSecs":"300-600","hKeepAlivePeriod":0}}}})"},
    {"vless://id@h:8443?security=TLS&network=XHTTP&sni=s.example&path=%2Fx&mode=packet-up&fp=edge"
     "&xmc=3&xhr=10-99999&xpi=30-900&flow=xtls-rprx-vision",
     nullptr,
     R"({"address":"h","port":8443,"users":[{"id":"id","encryption":"none"}]})",
     R"({"network":"xhttp","security":"tls","tlsSettings":{"serverName":"s.example","fingerprint":"edge",)"
     R"("allowInsecure":false,"alpn":["h2"]},"xhttpSettings":{"path":"/x","mode":"packet-up","host":"s.example",)"
     R"("extra":{"xPaddingBytes":"100-1000","scMinPostsIntervalMs":"30-500","xmux":{"maxConnections":3,)"
     R"("cMaxReuseTimes":0,"hMaxRequestTimes":"600-900","hMaxReusableSecs":"60-3600","hKeepAlivePeriod":0}}}})"},
    {"vless://id@h?security=tls&type=xhttp&serverName=s.example&host=cdn.example&xmc=4&xhr=600-300&xpi=1000",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","encryption":"none"}]})",
     R"({"network":"xhttp","security":"tls","tlsSettings":{"serverName":"s.example","fingerprint":"chrome",)"
     R"("allowInsecure":false,"alpn":["h2"]},"xhttpSettings":{"path":"/","mode":"auto","host":"cdn.example",)"
     R"("extra":{"xPaddingBytes":"100-1000","scMinPostsIntervalMs":"500","xmux":{"maxConnections":2,)"
     R"("cMaxReuseTimes":0,"hMaxRequestTimes":"600-900","hMaxReusableSecs":"300-600","hKeepAlivePeriod":0}}}})"},

    // Built as the link says, refused by the service's allow-list.
    {"vless://id@h?pbk=K&type=grpc",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","encryption":"none"}]})",
     R"({"network":"grpc","security":"reality","realitySettings":{"serverName":"","fingerprint":"chrome",)"
     R"("publicKey":"K","shortId":"","spiderX":""}})",
     "outbound[0] (vless).streamSettings.network"},
    {"vless://id@h?pbk=K&flow=xtls-rprx-direct",
     nullptr,
     R"({"address":"h","port":443,"users":[{"id":"id","flow":"xtls-rprx-direct","encryption":"none"}]})",
     kRealityDefaults,
     ".users[0].flow"},
};

}  // namespace ostrel::ui::testing
