/*
 * Builds the fixed JSON pieces the configuration builder assembles: routing-rule wrappers, the
 * stats, policy and metrics sections, the TUN, metrics and health inbounds, and the direct and
 * block outbounds. Each call returns a fresh value, and compact serializes the finished document.
 */
#include "ui/connection/core_config_sections.h"

namespace ostrel::ui::core_config {

Json fieldRule(std::initializer_list<std::pair<const char*, Json>> members) {
  Json rule{{"type", "field"}};
  // Members are added after "type", so a member with a repeated key overwrites the earlier value.
  for (const auto& [key, value] : members) rule[key] = value;
  return rule;
}

Json statsSection() { return Json::object(); }

Json policySection() {
  return Json{{"system", {{"statsOutboundUplink", true}, {"statsOutboundDownlink", true}}}};
}

Json metricsSection() { return Json{{"tag", "metrics_out"}}; }

Json tunInbound() {
  return Json{{"protocol", "tun"},
              {"tag", "tun-in"},
              {"settings",
               {{"name", "ostrel-tun"},
                {"mtu", 1280},
                {"gateway", Json::array({"172.19.0.1"})},
                {"dns", Json::array({"1.1.1.1"})}}}};
}

Json tunSniffing() {
  return Json{{"enabled", true}, {"destOverride", Json::array({"http", "tls"})}, {"routeOnly", false}};
}

Json metricsInbound() {
  return Json{{"protocol", "dokodemo-door"},
              {"tag", "metrics_in"},
              {"listen", "127.0.0.1"},
              {"port", 8087},
              {"settings", {{"address", "127.0.0.1"}}}};
}

Json healthInbound() {
  return Json{{"protocol", "socks"},
              {"tag", "health_in"},
              {"listen", "127.0.0.1"},
              {"port", 10808},
              {"settings", {{"udp", false}}}};
}

Json directOutbound() { return Json{{"protocol", "freedom"}, {"tag", "direct"}}; }

Json blockOutbound() { return Json{{"protocol", "blackhole"}, {"tag", "block"}}; }

QString compact(const Json& document) {
  // An indent of -1 produces no newlines; ASCII escaping is off, and invalid UTF-8 is replaced
  // instead of making the dump throw.
  return QString::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace ostrel::ui::core_config
