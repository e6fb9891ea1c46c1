// SNMP v2c GET over a connected UDP socket; net-snmp builds and parses PDUs.
#include "platform/snmp.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace qv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The PDU coder needs no MIB tree and no configuration; only the library's
// own defaults are set up, once, without reading any file.
void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // SnmpGet runs this before its other net-snmp calls, so the options are in place when the
    // library first sets itself up.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  });
}

// Draws from 1 to 0x7FFFFFFF, the positive range of the signed 32-bit request id in SNMP. The
// generator is shared by all threads and not thread-safe itself, hence the mutex.
long NewRequestId() {
  static std::mutex mutex;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<long>(std::uniform_int_distribution<uint32_t>(1, 0x7FFFFFFF)(gen));
}

// Closes the socket on each of SnmpGet's return paths.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Frees a received PDU with everything net-snmp attached to it, also when the receive loop skips
// the datagram with continue.
struct Pdu {
  netsnmp_pdu* pdu = nullptr;
  ~Pdu() {
    if (pdu) snmp_free_pdu(pdu);
  }
};

// Turns dotted text into numbers: ".1.3.6" gives 1, 3, 6. On entry *length is the room in out, on
// success the count; on failure it is unchanged. Text with fewer than two numbers is refused.
bool ParseOid(const std::string& text, oid* out, size_t* length) {
  size_t n = 0;
  const char* p = text.c_str();
  if (*p == '.') ++p;
  while (*p) {
    if (n == *length) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(p, &end, 10);
    // end == p catches a missing number, as in "1..3". The explicit limit is needed where unsigned
    // long has 64 bits, because a part of an OID has only 32.
    if (end == p || errno != 0 || v > 0xFFFFFFFFul) return false;
    out[n++] = static_cast<oid>(v);
    p = end;
    if (*p == '.')
      ++p;
    else if (*p)
      return false;
  }
  *length = n;
  return n >= 2;
}

// The session borrows the community's bytes, so the string must outlive it. snmp_sess_init has to
// come first, since it resets the fields set after it.
void Session(netsnmp_session* session, const std::string& community) {
  snmp_sess_init(session);
  session->version = SNMP_VERSION_2c;
  session->community = reinterpret_cast<u_char*>(const_cast<char*>(community.data()));
  session->community_len = community.size();
}

// Encodes a GET of `name`; empty on failure.
std::vector<uint8_t> Encode(const SnmpGetRequest& request, const oid* name, size_t nameLength, long reqid, int* error) {
  netsnmp_session session;
  Session(&session, request.community);
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  if (!pdu) {
    *error = kSnmpErrorAllocation;
    return {};
  }
  pdu->reqid = reqid;
  pdu->msgid = reqid;
  // snmp_build takes version and community from the PDU, not the session.
  pdu->version = SNMP_VERSION_2c;
  // A copy of its own, because snmp_free_pdu frees the community; the request's string must not be
  // handed over.
  pdu->community = static_cast<u_char*>(netsnmp_memdup(request.community.data(), request.community.size()));
  pdu->community_len = request.community.size();
  // A null result is an error only when there was something to copy.
  if (!pdu->community && !request.community.empty()) {
    snmp_free_pdu(pdu);
    *error = kSnmpErrorAllocation;
    return {};
  }
  // A GET names the object and carries a null in place of the value.
  snmp_add_null_var(pdu, name, nameLength);
  size_t capacity = 512, offset = 0;
  // Has to come from malloc: snmp_build may reallocate the buffer when the message outgrows it,
  // and then updates buffer and capacity.
  u_char* buffer = static_cast<u_char*>(std::malloc(capacity));
  if (!buffer) {
    snmp_free_pdu(pdu);
    *error = kSnmpErrorAllocation;
    return {};
  }
  int rc = snmp_build(&buffer, &capacity, &offset, &session, pdu);
  std::vector<uint8_t> out;
  if (rc == 0) {
#ifdef NETSNMP_USE_REVERSE_ASNENCODING
    // Reverse encoding fills the buffer from its end: with capacity 512 and offset 40 the message
    // is bytes 472 to 511. A PDU flagged for forward encoding starts at byte 0 as usual.
    if (!(pdu->flags & UCD_MSG_FLAG_FORWARD_ENCODE))
      out.assign(buffer + capacity - offset, buffer + capacity);
    else
      out.assign(buffer, buffer + offset);
#else
    out.assign(buffer, buffer + offset);
#endif
  } else {
    *error = kSnmpErrorOther;
  }
  std::free(buffer);
  snmp_free_pdu(pdu);
  return out;
}

SnmpValue ConvertValue(const netsnmp_variable_list* v) {
  switch (v->type) {
    case ASN_INTEGER: return static_cast<int32_t>(*v->val.integer);
    case ASN_OCTET_STR: return std::string(reinterpret_cast<const char*>(v->val.string), v->val_len);
    case ASN_OBJECT_ID: {
      std::vector<uint32_t> out;
      // val_len counts bytes, not numbers: with 8-byte oid elements, 80 bytes are 10 numbers.
      for (size_t i = 0; i < v->val_len / sizeof(oid); ++i) out.push_back(static_cast<uint32_t>(v->val.objid[i]));
      return out;
    }
    case ASN_IPADDRESS:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: return static_cast<uint32_t>(*v->val.integer);
    case ASN_OPAQUE: return std::vector<uint8_t>(v->val.string, v->val.string + v->val_len);
    // Joins two 32-bit halves: high 1 and low 5 give 4294967301. The cast must come before the
    // shift, or the high half could be lost.
    case ASN_COUNTER64: return (static_cast<uint64_t>(v->val.counter64->high) << 32) | v->val.counter64->low;
    // Covers null and the "no such object" kinds of answer. SnmpGet still reports error 0 for
    // them, so a caller has to look at syntax or at the variant.
    default: return SnmpNone{};
  }
}

}  // namespace

SnmpGetResult SnmpGet(const SnmpGetRequest& request) {
  SnmpGetResult result;
  StartOnce();
  oid name[MAX_OID_LEN];
  size_t nameLength = MAX_OID_LEN;
  if (!ParseOid(request.oid, name, &nameLength)) {
    result.error = kSnmpErrorOther;
    return result;
  }
  const long reqid = NewRequestId();
  std::vector<uint8_t> packet = Encode(request, name, nameLength, reqid, &result.error);
  if (packet.empty()) {
    if (result.error == 0) result.error = kSnmpErrorOther;
    return result;
  }

  Fd sock;
  sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock.fd < 0) {
    result.error = kSnmpErrorTransportNotInitialised;
    return result;
  }
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(request.port);
  // Already in network order, so unlike the port it is not converted.
  agent.sin_addr.s_addr = request.ipv4;
  // Connected: the kernel drops datagrams from any other address or port.
  if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&agent), sizeof agent) != 0) {
    result.error = kSnmpErrorUndeliverable;
    return result;
  }

  // Used only for parsing the answers; Encode has a session of its own.
  netsnmp_session session;
  Session(&session, request.community);
  uint8_t datagram[65536];
  // retries = 3 means four sends, and a negative value still sends once. Each attempt sends the
  // same packet with the same request id, so a late answer to an earlier attempt is accepted too.
  for (int attempt = 0; attempt <= std::max(0, request.retries); ++attempt) {
    if (::send(sock.fd, packet.data(), packet.size(), MSG_NOSIGNAL) < 0) {
      // A refusal caused by an earlier datagram can surface at this send rather than at a receive.
      result.error = errno == ECONNREFUSED ? kSnmpErrorUndeliverable : kSnmpErrorOther;
      return result;
    }
    // Fixed once per attempt, so datagrams that are skipped do not prolong the wait.
    const auto deadline = Clock::now() + request.timeout;
    for (;;) {
      // Rounds down to whole milliseconds; with less than one left the attempt is over.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{sock.fd, POLLIN, 0};
      int rc = ::poll(&p, 1, static_cast<int>(left));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) break;
      long n = ::recv(sock.fd, datagram, sizeof datagram, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        // ICMP port unreachable comes back as a refused receive.
        result.error = errno == ECONNREFUSED ? kSnmpErrorUndeliverable : kSnmpErrorOther;
        return result;
      }
      Pdu response;
      // From calloc, since snmp_free_pdu releases it with free, and zeroed, so that a PDU only
      // partly filled by a failed parse can be freed.
      response.pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
      if (!response.pdu) {
        result.error = kSnmpErrorAllocation;
        return result;
      }
      response.pdu->transport_data = nullptr;
      // A datagram that does not parse, or fails one of the next two tests, is dropped, and the
      // wait goes on with the time left.
      if (snmp_parse(nullptr, &session, response.pdu, datagram, static_cast<size_t>(n)) != 0) continue;
      if (response.pdu->command != SNMP_MSG_RESPONSE || response.pdu->reqid != reqid) continue;
      if (response.pdu->version != SNMP_VERSION_2c) continue;
      // An error reported by the agent goes here and not into error; the caller has to check both.
      result.errorStatus = static_cast<int>(response.pdu->errstat);
      const netsnmp_variable_list* v = response.pdu->variables;
      if (v == nullptr) {
        result.error = kSnmpErrorOther;
        return result;
      }
      for (size_t i = 0; i < v->name_length; ++i) result.oid.push_back(static_cast<uint32_t>(v->name[i]));
      result.syntax = v->type;
      result.value = ConvertValue(v);
      return result;
    }
  }
  // Reached only when each attempt ran out without a matching answer.
  result.error = kSnmpErrorTimeout;
  return result;
}

}  // namespace qv::platform
