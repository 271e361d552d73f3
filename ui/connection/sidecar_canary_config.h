// The secondary transport envelope: the core's configuration and a sidecar
// HTTPS proxy client's parameters in one runtime document, for an engine that
// runs such a sidecar. This build's bundles never offer one and its service
// runs none, so only isSidecarRuntimeEnvelope is on the road; the builders are
// complete for the engines that will.
#pragma once

#include <QString>

namespace ostrel::ui {

// A sidecar offer of the configuration bundle.
struct SidecarOffer {
  QString serverHost;
  QString serverIp;  // a public IPv4 address
  int serverPort = 0;
  QString username;
  QString password;

  bool operator==(const SidecarOffer&) const = default;
};

// The local SOCKS port the core reaches the sidecar on.
inline constexpr int kSidecarLocalSocksPort = 10809;

// The envelope of the offer's fields; fails as buildSidecarCanaryRuntimeEnvelope.
QString buildRuntimeEnvelope(const SidecarOffer& offer);
// Checks host, address, port, user name and password in this order, then
// writes the envelope as compact JSON. The first failing check throws
// FormatException "invalid <name>" and nothing is built.
QString buildSidecarCanaryRuntimeEnvelope(const QString& serverHost, const QString& serverIp, int serverPort,
                                          const QString& username, const QString& password);
// Whether `text` is a JSON object with ostrel_runtime 1 and engine
// "core_sidecar". Never fails.
bool isSidecarRuntimeEnvelope(const QString& text);

// The checks, each failing with FormatException "invalid <name>".
// A host name of two or more labels, answered in lower case.
QString _validateServerHost(const QString& host);
// A dotted-decimal IPv4 address outside the private, loopback, link-local,
// "this network" and multicast/reserved ranges, answered as given.
QString _validatePublicIpv4(const QString& address);
void _validatePort(int port, const QString& name, int lowest);
// 1 to 256 UTF-16 code units, none a control character.
void _validateCredential(const QString& text, const QString& name);

}  // namespace ostrel::ui
