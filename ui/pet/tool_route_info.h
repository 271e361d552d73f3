// The route facts the home screen hands down to the tool views: whether the
// tunnel is up, the exit location's label and its country code.
#pragma once

#include <QString>
#include <optional>

namespace ostrel::ui {

struct ToolRouteInfo {
  bool connected = false;
  std::optional<QString> label;
  std::optional<QString> countryCode;  // two upper-case letters

  bool operator==(const ToolRouteInfo&) const = default;
};

}  // namespace ostrel::ui
