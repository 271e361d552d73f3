// The objects of the filter engine: sessions, providers, sublayers, filters and
// their conditions, under the platform's numbering of types, match types,
// actions and flags.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/err.h"

namespace ostrel::platform::wfp {

struct Guid {
  std::array<uint8_t, 16> bytes{};

  bool IsZero() const { return bytes == std::array<uint8_t, 16>{}; }
  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
  std::string String() const;
  friend auto operator<=>(const Guid&, const Guid&) = default;
};

// A new random (version 4) identifier.
Result<Guid> NewGuid();

// The four application-layer-enforcement layers: outbound connections and
// inbound accepts, for each family.
enum class Layer : uint8_t { AleAuthConnectV4, AleAuthRecvAcceptV4, AleAuthConnectV6, AleAuthRecvAcceptV6 };
const char* LayerName(Layer layer);
inline bool IsV6Layer(Layer l) { return l == Layer::AleAuthConnectV6 || l == Layer::AleAuthRecvAcceptV6; }
inline bool IsOutboundLayer(Layer l) { return l == Layer::AleAuthConnectV4 || l == Layer::AleAuthConnectV6; }

enum class Field : uint8_t {
  AleAppId,
  AleUserId,
  IpLocalAddress,
  IpRemoteAddress,
  IpLocalPort,
  IpRemotePort,
  IpProtocol,
  IpLocalInterface,
  Flags,
};
// For ICMP the type travels in the local-port field and the code in the
// remote-port field, so the condition identifiers are shared.
inline constexpr Field kFieldIcmpType = Field::IpLocalPort;
inline constexpr Field kFieldIcmpCode = Field::IpRemotePort;
const char* FieldName(Field field);

enum class DataType : uint32_t {
  Empty = 0,
  Uint8 = 1,
  Uint16 = 2,
  Uint32 = 3,
  Uint64 = 4,
  ByteArray16 = 11,
  ByteBlob = 12,
  SecurityDescriptor = 14,
  V4AddrMask = 256,
  V6AddrMask = 257,
};

enum class MatchType : uint32_t { Equal = 0, FlagsAllSet = 6 };

enum class Action : uint32_t { Block = 0x1001, Permit = 0x1002 };

inline constexpr uint32_t kFilterFlagClearActionRight = 8;
inline constexpr uint32_t kSessionFlagDynamic = 1;
inline constexpr uint32_t kConditionFlagIsLoopback = 1;
inline constexpr uint32_t kActrlMatchFilter = 1;
inline constexpr uint32_t kRpcCAuthnWinNT = 10;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

struct V4AddrAndMask {
  uint32_t addr = 0;  // the address as a number: 10.0.0.0 is 0x0A000000
  uint32_t mask = 0;
  friend bool operator==(const V4AddrAndMask&, const V4AddrAndMask&) = default;
};

struct V6AddrAndMask {
  std::array<uint8_t, 16> addr{};
  uint8_t prefixLength = 0;
  friend bool operator==(const V6AddrAndMask&, const V6AddrAndMask&) = default;
};

struct ByteArray16 {
  std::array<uint8_t, 16> byteArray16{};
  friend bool operator==(const ByteArray16&, const ByteArray16&) = default;
};

struct ByteBlob {
  std::vector<uint8_t> data;
  friend bool operator==(const ByteBlob&, const ByteBlob&) = default;
};

// A self-relative security descriptor, as its bytes.
struct SecurityDescriptorBlob {
  std::vector<uint8_t> data;
  friend bool operator==(const SecurityDescriptorBlob&, const SecurityDescriptorBlob&) = default;
};

// A typed value; the engine copies it, so the caller's storage need only live
// for the call.
class ConditionValue {
 public:
  using Storage = std::variant<std::monostate, uint8_t, uint16_t, uint32_t, uint64_t, ByteArray16, ByteBlob,
                               SecurityDescriptorBlob, V4AddrAndMask, V6AddrAndMask>;
  ConditionValue() = default;
  ConditionValue(Storage v) : v_(std::move(v)) {}

  DataType Type() const;
  const Storage& Get() const { return v_; }
  template <class T>
  const T* As() const {
    return std::get_if<T>(&v_);
  }
  // The value for logs: numbers in decimal, addresses in their text form.
  std::string String() const;
  friend bool operator==(const ConditionValue&, const ConditionValue&) = default;

 private:
  Storage v_;
};

struct FilterCondition {
  Field fieldKey = Field::IpProtocol;
  MatchType matchType = MatchType::Equal;
  ConditionValue conditionValue;
  friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

// Name and description; a missing name is refused by the engine, an empty one
// is not.
struct DisplayData {
  std::optional<std::u16string> name;
  std::optional<std::u16string> description;
};

struct SessionInfo {
  Guid sessionKey;
  DisplayData displayData;
  uint32_t flags = 0;
  uint32_t txnWaitTimeoutInMSec = 0;
};

struct Provider {
  Guid providerKey;
  DisplayData displayData;
  uint32_t flags = 0;
  std::vector<uint8_t> providerData;
  std::optional<std::u16string> serviceName;
};

struct Sublayer {
  Guid subLayerKey;
  DisplayData displayData;
  uint32_t flags = 0;
  std::optional<Guid> providerKey;
  std::vector<uint8_t> providerData;
  uint16_t weight = 0;
};

struct Filter {
  Guid filterKey;  // zero: the engine makes one
  DisplayData displayData;
  uint32_t flags = 0;
  std::optional<Guid> providerKey;
  Layer layerKey = Layer::AleAuthConnectV4;
  Guid subLayerKey;
  ConditionValue weight;  // Empty, Uint8 (0..15) or Uint64
  std::vector<FilterCondition> filterCondition;
  Action action = Action::Block;
  uint64_t filterId = 0;  // set by the engine
};

}  // namespace ostrel::platform::wfp
