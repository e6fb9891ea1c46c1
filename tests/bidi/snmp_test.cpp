// Device id by SNMP: against the distribution's agent (snmpd) on a loopback
// address, and against the in-process responder for the answers an agent
// will not give (wrong value type, wrong request id, silence, another port).
#include <gtest/gtest.h>

#include <algorithm>

#include "bidi/error.h"
#include "bidi/network.h"
#include "fakes.h"
#include "net_fixture.h"
#include "platform/snmp.h"
#include "qvemu/snmp_peer.h"

namespace {

using qv::bidi::communications::win::kDeviceIdOid;
using qv::bidi::communications::win::NetworkConnector;
using qv::bidi::communications::win::ScopedNetworkSettings;
using qvemu::bidi::SnmpAgent;
using qvemu::bidi::SnmpResponder;
using qvtest::CodeOf;

// Checks how NetworkConnector reads a printer's device id with an SNMP GET, from the request bytes
// to the error code a caller sees. The tests put port, community and retry count in force through
// ScopedNetworkSettings, then query the address where an agent or responder is bound. The failures
// tried here all surface as code 1003, so the peer's mode, request count and recorded datagrams
// tell them apart. GoldenGet and RequestIdOf work as a pair: the id is read from a captured
// datagram and the message is rebuilt around it.
TEST(BidiSnmpDeviceId, FromTheSystemAgent) {
  if (!SnmpAgent::Available()) GTEST_SKIP() << "snmpd is not installed (" << qvemu::bidi::kSnmpdPath << ")";
  qvtest::NetPrinter p(50);
  const uint16_t port = 16150;
  SnmpAgent agent(p.root.path() / "snmpd", p.address, port, kDeviceIdOid, "MFG:Velmora;MDL:QVR500;CMD:XYZ;");
  ASSERT_TRUE(agent.WaitReady()) << "snmpd did not answer on " << p.address << ":" << port;

  auto s = qvtest::FastSettings();
  s.snmpPort = port;
  s.snmpRetries = 1;
  ScopedNetworkSettings settings(s);
  NetworkConnector c("", qvtest::TestAddress16(50));
  EXPECT_EQ(c.GetDeviceId(), "MFG:Velmora;MDL:QVR500;CMD:XYZ;");
  EXPECT_EQ(c.GetModelName(), "QVR500");
  EXPECT_EQ(qvtest::TakeText(qvbidi_get_ieee1284_device_id(p.handle, &p.error)), "MFG:Velmora;MDL:QVR500;CMD:XYZ;");

  // The model picks the zero tail of the request: QVR-5 sizes.
  std::vector<uint8_t> ids(46, 0x30);
  // The first four bytes are the printer's result word; left at 0x30 they would read as a nonzero
  // error and the fetch would fail.
  std::fill(ids.begin(), ids.begin() + 4, 0);  // result word 0
  p.printer.SetAnswer(108, {qvemu::bidi::AnswerItem{60, ids}});
  EXPECT_NE(qvtest::TakeText(qvbidi_fetch_identifiers(p.handle, &p.error)), "(null)");
  ASSERT_EQ(p.printer.Requests().size(), 1u);
  EXPECT_EQ(p.printer.Requests()[0].length, 6144u);

  // Another community is ignored by the agent: silence, offline.
  s.snmpCommunity = "private";
  ScopedNetworkSettings other(s);
  EXPECT_EQ(CodeOf([&] { c.GetDeviceId(); }), 1003);
}

// Runs one query against each responder mode. kWrongIdFirst expects success, so a reply with a
// foreign request id must be skipped and not end the query, while a wrong value type must not be
// accepted as an id.
TEST(BidiSnmpDeviceId, OnlyAMatchingOctetStringFromTheAgentCounts) {
  qv::platform::ScopedMachineRoot root;
  struct Case {
    SnmpResponder::Mode mode;
    int code;
  };
  const Case cases[] = {
      {SnmpResponder::Mode::kOctetString, 0},  {SnmpResponder::Mode::kInteger, 1003},
      {SnmpResponder::Mode::kSilent, 1003},    {SnmpResponder::Mode::kWrongIdFirst, 0},
      {SnmpResponder::Mode::kOtherPort, 1003},
  };
  for (const Case& k : cases) {
    // A new responder for each mode starts its request count afresh, which the silent case depends
    // on.
    SnmpResponder responder(qvtest::TestAddress(51), k.mode);
    auto s = qvtest::FastSettings();
    s.snmpPort = responder.port();
    s.snmpRetries = 2;
    ScopedNetworkSettings settings(s);
    NetworkConnector c("", qvtest::TestAddress16(51));
    std::string id;
    EXPECT_EQ(CodeOf([&] { id = c.GetDeviceId(); }), k.code) << static_cast<int>(k.mode);
    if (k.code == 0) {
      EXPECT_EQ(id, "MFG:Velmora;MDL:QVR800;");
    }
    if (k.mode == SnmpResponder::Mode::kSilent) {
      EXPECT_EQ(responder.requests(), 3);  // one try and two retries
    }
  }
  // Nothing listens on the port: undeliverable, offline at once.
  ScopedNetworkSettings settings(qvtest::FastSettings());
  NetworkConnector c("", qvtest::TestAddress16(51));
  EXPECT_EQ(CodeOf([&] { c.GetDeviceId(); }), 1003);
}

// The GET as it goes on the wire, for the request id the client chose.
std::vector<uint8_t> GoldenGet(const std::string& community, uint32_t requestId) {
  std::vector<uint8_t> id;  // shortest two's complement form of a positive id
  for (int shift = 24; shift >= 0; shift -= 8) {
    uint8_t b = static_cast<uint8_t>(requestId >> shift);
    // Leading zero bytes are dropped, but shift > 0 keeps the last one, so an id of 0 still
    // encodes as a single 00.
    if (id.empty() && b == 0 && shift > 0) continue;
    // BER integers are signed, so a set top bit in the first kept byte needs a 00 ahead: 0x80
    // becomes 00 80, while 0x1234 stays 12 34.
    if (id.empty() && (b & 0x80)) id.push_back(0);
    id.push_back(b);
  }
  // The lengths nest: 15 OID bytes with their 2-byte head and the 2-byte null make 19 (0x13), and
  // that sequence with its own head makes 21 (0x15).
  const std::vector<uint8_t> bindings = {0x30, 0x15, 0x30, 0x13, 0x06, 0x0F, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x95,
                                         0x0B, 0x01, 0x02, 0x01, 0x02, 0x01, 0x01, 0x03, 0x01, 0x05, 0x00};
  std::vector<uint8_t> pdu = {0x02, static_cast<uint8_t>(id.size())};
  pdu.insert(pdu.end(), id.begin(), id.end());
  pdu.insert(pdu.end(), {0x02, 0x01, 0x00, 0x02, 0x01, 0x00});
  pdu.insert(pdu.end(), bindings.begin(), bindings.end());
  std::vector<uint8_t> body(5 + community.size());  // sized once: a growing insert draws a false -Warray-bounds
  const uint8_t head[] = {0x02, 0x01, 0x01, 0x04, static_cast<uint8_t>(community.size())};
  std::copy(std::begin(head), std::end(head), body.begin());
  std::copy(community.begin(), community.end(), body.begin() + 5);
  body.insert(body.end(), {0xA0, static_cast<uint8_t>(pdu.size())});
  body.insert(body.end(), pdu.begin(), pdu.end());
  // The one-byte length form holds only below 128. With "public" and a four-byte id the PDU is 35
  // bytes, the body 5 + 6 + 2 + 35 = 48, and the datagram 50.
  std::vector<uint8_t> message = {0x30, static_cast<uint8_t>(body.size())};
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

// The request id sits after 30 L 02 01 01 04 n <community> A0 L 02 k.
uint32_t RequestIdOf(const std::vector<uint8_t>& datagram, size_t communityLength) {
  // For a six-character community this is 15, the offset of the id's 02 tag; the length byte is at
  // 16 and the value starts at 17.
  const size_t at = 2 + 3 + 2 + communityLength + 2;
  if (datagram.size() < at + 2) return 0;
  uint32_t id = 0;
  // The second bound stops at the end of the datagram if the length byte claims more. A leading 00
  // sign byte adds nothing, so 00 80 reads back as 0x80.
  for (size_t i = 0; i < datagram[at + 1] && at + 2 + i < datagram.size(); ++i) id = id << 8 | datagram[at + 2 + i];
  return id;
}

TEST(BidiSnmpDeviceId, GetRequestBytes) {
  qv::platform::ScopedMachineRoot root;
  for (const std::string community : {"public", "site-7"}) {
    SnmpResponder responder(qvtest::TestAddress(53), SnmpResponder::Mode::kSilent);
    auto s = qvtest::FastSettings();
    s.snmpPort = responder.port();
    s.snmpCommunity = community;
    s.snmpRetries = 1;
    ScopedNetworkSettings settings(s);
    NetworkConnector c("", qvtest::TestAddress16(53));
    EXPECT_EQ(CodeOf([&] { c.GetDeviceId(); }), 1003);
    EXPECT_EQ(CodeOf([&] { c.GetDeviceId(); }), 1003);
    const auto sent = responder.datagrams();
    // Two queries of one try and one retry each make four datagrams: 0 and 1 belong to the first
    // query, 2 and 3 to the second.
    ASSERT_EQ(sent.size(), 4u) << community;
    const uint32_t first = RequestIdOf(sent[0], community.size());
    EXPECT_EQ(sent[0], GoldenGet(community, first)) << community;
    EXPECT_EQ(sent[1], sent[0]) << "a retry repeats the request";
    const uint32_t second = RequestIdOf(sent[2], community.size());
    EXPECT_EQ(sent[2], GoldenGet(community, second)) << community;
    EXPECT_NE(first, second) << "every query takes a new request id";
  }
}

TEST(SnmpClient, Defaults) {
  qv::platform::SnmpGetRequest r;
  EXPECT_EQ(r.community, "public");
  EXPECT_EQ(r.port, 161);
  EXPECT_EQ(r.timeout, std::chrono::milliseconds(100));
  r.ipv4 = qv::platform::ParseIpv4(qvtest::TestAddress(52));
  // The address is well formed, so the malformed OID is what must produce the nonzero error.
  r.oid = "not.an.oid";
  EXPECT_NE(qv::platform::SnmpGet(r).error, 0);
}

}  // namespace
