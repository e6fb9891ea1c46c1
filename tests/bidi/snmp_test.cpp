// Device id by SNMP: against the distribution's agent (snmpd) started on a
// loopback address, and against a small in-process responder for the cases
// an agent will not produce (wrong value type, wrong request id, silence,
// answers from another port).
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bidi/error.h"
#include "bidi/network.h"
#include "net_fixture.h"
#include "platform/snmp.h"

namespace {

namespace fs = std::filesystem;
using QvBidi::communications::win::kDeviceIdOid;
using QvBidi::communications::win::NetworkConnector;
using QvBidi::communications::win::ScopedNetworkSettings;

const char* kSnmpd = "/usr/sbin/snmpd";

int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const QvBidi::Error& e) {
    return e.code;
  }
  return 0;
}

// snmpd on address:port with the device-id object overridden.
class Agent {
 public:
  Agent(const fs::path& dir, const std::string& address, uint16_t port, const std::string& deviceId) {
    fs::create_directories(dir);
    std::ofstream conf(dir / "snmpd.conf");
    conf << "agentaddress udp:" << address << ":" << port << "\n"
         << "rocommunity public 127.0.0.1\n"
         << "override ." << kDeviceIdOid << " octet_str \"" << deviceId << "\"\n";
    conf.close();
    const std::string confPath = (dir / "snmpd.conf").string(), pidPath = (dir / "snmpd.pid").string();
    const std::string persistent = "SNMP_PERSISTENT_DIR=" + dir.string();
    pid_ = fork();
    if (pid_ == 0) {
      std::ofstream(dir / "snmpd.log");
      freopen((dir / "snmpd.log").c_str(), "w", stdout);
      freopen((dir / "snmpd.log").c_str(), "a", stderr);
      putenv(const_cast<char*>(persistent.c_str()));
      setenv("MIBS", "", 1);
      execl(kSnmpd, kSnmpd, "-f", "-Lo", "-C", "-c", confPath.c_str(), "-p", pidPath.c_str(), nullptr);
      _exit(127);
    }
  }
  ~Agent() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the agent answers the device-id object.
  bool WaitReady(uint32_t ipv4, uint16_t port) {
    for (int i = 0; i < 100; ++i) {
      qv::platform::SnmpGetRequest r;
      r.ipv4 = ipv4;
      r.port = port;
      r.oid = kDeviceIdOid;
      r.retries = 0;
      if (qv::platform::SnmpGet(r).error == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

TEST(BidiSnmpDeviceId, FromTheSystemAgent) {
  if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << "snmpd is not installed (" << kSnmpd << "); install the snmpd package";
  qvtest::NetPrinter p(50);
  const uint16_t port = 16150;
  Agent agent(p.root.path() / "snmpd", p.address, port, "MFG:Velmora;MDL:QVR500;CMD:XYZ;");
  ASSERT_TRUE(agent.WaitReady(qv::platform::ParseIpv4(p.address), port)) << "snmpd did not answer";

  auto s = qvtest::FastSettings();
  s.snmpPort = port;
  s.snmpRetries = 1;
  ScopedNetworkSettings settings(s);
  NetworkConnector c("", u"127.0.9.50");
  EXPECT_EQ(c.GetDeviceId(), "MFG:Velmora;MDL:QVR500;CMD:XYZ;");
  EXPECT_EQ(c.GetModelName(), "QVR500");
  EXPECT_EQ(qvtest::TakeText(qvbidi_get_ieee1284_device_id(p.handle, &p.error)), "MFG:Velmora;MDL:QVR500;CMD:XYZ;");

  // The model picks the zero tail of the request: QVR-5 sizes.
  std::vector<uint8_t> ids(46, 0x30);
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

// A responder on one UDP port; it decodes each GET with the SNMP library and
// answers in the chosen way.
class Responder {
 public:
  enum class Mode { kOctet, kInteger, kSilent, kWrongIdFirst, kOtherPort };

  Responder(const std::string& address, Mode mode) : mode_(mode) {
    fd_ = Bind(address, 0, &port_);
    other_ = Bind(address, 0, nullptr);
    thread_ = std::thread([this] { Run(); });
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
    close(fd_);
    close(other_);
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_; }

 private:
  static int Bind(const std::string& address, uint16_t port, uint16_t* bound) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = qv::platform::ParseIpv4(address);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = ntohs(a.sin_port);
    return fd;
  }

  std::vector<uint8_t> Response(netsnmp_pdu* request, long reqid, bool integer) {
    netsnmp_pdu* pdu = snmp_clone_pdu(request);
    pdu->command = SNMP_MSG_RESPONSE;
    pdu->reqid = reqid;
    if (integer) {
      long v = 7;
      snmp_set_var_typed_value(pdu->variables, ASN_INTEGER, &v, sizeof v);
    } else {
      const char* id = "MFG:Velmora;MDL:QVR800;";
      snmp_set_var_typed_value(pdu->variables, ASN_OCTET_STR, id, strlen(id));
    }
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_2c;
    session.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
    session.community_len = 6;
    size_t capacity = 1024, offset = 0;
    u_char* buffer = static_cast<u_char*>(malloc(capacity));
    snmp_build(&buffer, &capacity, &offset, &session, pdu);
    std::vector<uint8_t> out;
    if (pdu->flags & UCD_MSG_FLAG_FORWARD_ENCODE)
      out.assign(buffer, buffer + offset);
    else
      out.assign(buffer + capacity - offset, buffer + capacity);
    free(buffer);
    snmp_free_pdu(pdu);
    return out;
  }

  void Run() {
    uint8_t datagram[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      long n = recvfrom(fd_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      ++requests_;
      netsnmp_session session;
      snmp_sess_init(&session);
      session.version = SNMP_VERSION_2c;
      netsnmp_pdu* request = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
      if (snmp_parse(nullptr, &session, request, datagram, static_cast<size_t>(n)) != 0) {
        snmp_free_pdu(request);
        continue;
      }
      auto send = [&](int fd, const std::vector<uint8_t>& bytes) {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      };
      switch (mode_) {
        case Mode::kOctet:
          send(fd_, Response(request, request->reqid, false));
          break;
        case Mode::kInteger:
          send(fd_, Response(request, request->reqid, true));
          break;
        case Mode::kSilent:
          break;
        case Mode::kWrongIdFirst:
          send(fd_, {0x30, 0x03, 0x02, 0x01, 0x00});  // not a message at all
          send(fd_, Response(request, request->reqid + 1, true));
          send(fd_, Response(request, request->reqid, false));
          break;
        case Mode::kOtherPort:
          send(other_, Response(request, request->reqid, false));
          break;
      }
      snmp_free_pdu(request);
    }
  }

  Mode mode_;
  int fd_ = -1, other_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(BidiSnmpDeviceId, OnlyAMatchingOctetStringFromTheAgentCounts) {
  qv::platform::ScopedMachineRoot root;
  struct Case {
    Responder::Mode mode;
    int code;
  };
  const Case cases[] = {
      {Responder::Mode::kOctet, 0},
      {Responder::Mode::kInteger, 1003},
      {Responder::Mode::kSilent, 1003},
      {Responder::Mode::kWrongIdFirst, 0},
      {Responder::Mode::kOtherPort, 1003},
  };
  for (const Case& k : cases) {
    Responder responder(qvtest::TestAddress(51), k.mode);
    auto s = qvtest::FastSettings();
    s.snmpPort = responder.port();
    s.snmpRetries = 2;
    ScopedNetworkSettings settings(s);
    NetworkConnector c("", u"127.0.9.51");
    std::string id;
    EXPECT_EQ(CodeOf([&] { id = c.GetDeviceId(); }), k.code) << static_cast<int>(k.mode);
    if (k.code == 0) {
      EXPECT_EQ(id, "MFG:Velmora;MDL:QVR800;");
    }
    if (k.mode == Responder::Mode::kSilent) {
      EXPECT_EQ(responder.requests(), 3);  // one try and two retries
    }
  }
  // Nothing listens on the port: undeliverable, offline at once.
  auto s = qvtest::FastSettings();
  ScopedNetworkSettings settings(s);
  NetworkConnector c("", u"127.0.9.51");
  EXPECT_EQ(CodeOf([&] { c.GetDeviceId(); }), 1003);
}

TEST(SnmpClient, RequestShape) {
  qv::platform::SnmpGetRequest r;
  r.ipv4 = qv::platform::ParseIpv4("127.0.9.52");
  r.oid = "not.an.oid";
  EXPECT_NE(qv::platform::SnmpGet(r).error, 0);
  EXPECT_EQ(r.community, "public");
  EXPECT_EQ(r.port, 161);
  EXPECT_EQ(r.timeout, std::chrono::milliseconds(100));
}

}  // namespace
