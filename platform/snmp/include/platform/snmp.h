// SNMP v2c GET of one object from one agent. net-snmp encodes and decodes the
// messages; the exchange runs on a UDP socket connected to the agent, so only
// datagrams from the address and port asked are seen, and a response counts
// only when its request id (random per request) matches. Errors carry the
// numbers the callers map: 2 allocation, 18 not initialised, 104 undeliverable,
// 108 time-out, others for anything else.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qv::platform {

inline constexpr int kSnmpErrorAllocation = 2;
inline constexpr int kSnmpErrorNotInitialised = 18;
inline constexpr int kSnmpErrorTransportNotInitialised = 100;
inline constexpr int kSnmpErrorUndeliverable = 104;
inline constexpr int kSnmpErrorTimeout = 108;
inline constexpr int kSnmpErrorOther = 1;

struct SnmpGetRequest {
  uint32_t ipv4 = 0;                 // agent address, network order
  uint16_t port = 161;               // agent port (tests use a high port)
  std::string community = "public";  // a setting, not a secret
  std::string oid;                   // dotted text, e.g. "1.3.6.1.2.1.1.1.0"
  // Each attempt waits `timeout`; `retries` further attempts follow a silent one.
  std::chrono::milliseconds timeout{100};
  int retries = 3;
};

// A value by its SNMP syntax.
struct SnmpNone {};
using SnmpValue = std::variant<SnmpNone,               // null, noSuchObject, noSuchInstance, endOfMibView, other
                               int32_t,                // INTEGER
                               uint32_t,               // IpAddress, Counter, Gauge, TimeTicks, UInteger32
                               uint64_t,               // Counter64
                               std::string,            // OCTET STRING
                               std::vector<uint32_t>,  // OBJECT IDENTIFIER
                               std::vector<uint8_t>>;  // Opaque

struct SnmpGetResult {
  int error = 0;              // 0 = a value came
  int syntax = 0;             // the ASN.1 tag of the value (4 = OCTET STRING)
  std::vector<uint32_t> oid;  // of the first binding
  SnmpValue value;
  int errorStatus = 0;  // the PDU's error status (a value still came when 0)
};

SnmpGetResult SnmpGet(const SnmpGetRequest& request);

}  // namespace qv::platform
