// The settings of the network checks and the values derived from them.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <vector>

#include "ui/checkup/text_map.h"

namespace ostrel::ui {

// A URL and the status that proves a free path; equal by URL.
struct CaptiveEndpoint {
  QUrl url;
  int expectedStatus = 204;
  bool operator==(const CaptiveEndpoint& other) const { return url == other.url; }
};

struct CheckupConfig {
  // The deployment's values (API base, zone, expected networks, public endpoints).
  CheckupConfig();

  QUrl apiBase;
  // The zone under which the DNS check makes a name that cannot exist.
  QString nxZone;
  // Prefixes ("203.0.113.0/24") of the provider's own servers.
  QStringList expectedNetworks;
  // DNS-over-HTTPS resolvers in their JSON form, reached by IP address.
  std::vector<QUrl> dohEndpoints;
  std::vector<CaptiveEndpoint> captiveEndpoints;
  // Base64 SHA-256 of a root's SubjectPublicKeyInfo → the root's name.
  TextMap pinnedRoots;
  QUrl ipv6TraceUrl;
  // Empty: the DNS check asks the machine's own resolver. A run on stand-ins
  // names a resolver in the JSON form that plays that part, so that the
  // check's made-up name never reaches the machine's DNS servers.
  QUrl systemResolverUrl;
  std::chrono::milliseconds checkBudget{6000};
  std::chrono::milliseconds pathDeadline{2500};

  static std::vector<QUrl> defaultDoHEndpoints();
  static std::vector<CaptiveEndpoint> defaultCaptiveEndpoints();
  static TextMap defaultPinnedRoots();

  // The API base's host, or the deployment's API host when it names none.
  QString apiHost() const;
  // Its port, or 443.
  int apiPort() const;
  // The API base without trailing slashes, with "/api/tools/ip" appended.
  QUrl publicIPUrl() const;

  // The time a check may spend on its network work: its 6 s less `reserve`,
  // but never below `floor`.
  static std::chrono::milliseconds budget(std::chrono::milliseconds reserve, std::chrono::milliseconds floor);
};

}  // namespace ostrel::ui
