// Sockets, echo and resolver hooks against real loopback peers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/fault_seam.h"
#include "platform/icmp.h"
#include "platform/machine.h"
#include "platform/resolver.h"
#include "platform/socket.h"
#include "qvtest/loopback.h"
#include "qvtest/paced_peer.h"

namespace qp = qv::platform;
using namespace std::chrono_literals;

namespace {

TEST(Ipv4Text, ParsesOnlyDottedQuads) {
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {{"127.0.0.2", qp::MakeIpv4(127, 0, 0, 2)},
               {"10.1.2.3", qp::MakeIpv4(10, 1, 2, 3)},
               {"127.0.0", 0},
               {"127.0.0.256", 0},
               {"printer", 0},
               {"", 0},
               {" 127.0.0.1", 0},
               {"1.2.3.4.5", 0}};
  for (const auto& c : cases) EXPECT_EQ(qp::ParseIpv4(c.text), c.want) << c.text;
  EXPECT_EQ(qp::FormatIpv4(qp::MakeIpv4(127, 0, 0, 9)), "127.0.0.9");
  EXPECT_TRUE(qp::IsLoopbackIpv4(qp::MakeIpv4(127, 3, 0, 1)));
  EXPECT_FALSE(qp::IsLoopbackIpv4(qp::MakeIpv4(128, 0, 0, 1)));
}

TEST(TcpSocket, RefusedConnectIsTheWindowsNumber) {
  qp::Listener l;
  ASSERT_EQ(l.ListenTcp(qvtest::LoopbackIpv4(31), 0), 0);
  uint16_t port = l.port();
  l.Close();
  qp::Socket s;
  EXPECT_EQ(qp::Socket::ConnectTcp(qvtest::LoopbackIpv4(31), port, 1000ms, &s), qp::kWsaeConnRefused);
  EXPECT_EQ(qp::WsaFromErrno(ETIMEDOUT), qp::kWsaeTimedOut);
}

TEST(TcpSocket, LargeSendArrivesWholeAndReceiveAllHonoursItsDeadline) {
  qp::Listener l;
  ASSERT_EQ(l.ListenTcp(qvtest::LoopbackIpv4(32), 0), 0);
  std::vector<uint8_t> payload(8 << 20);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 31 + (i >> 13));
  std::vector<uint8_t> got(payload.size());
  size_t gotCount = 0;
  int recvRc = -1, tailRc = -1;
  size_t tailCount = 99;
  std::thread peer([&] {
    qp::Socket a = l.Accept(2000ms);
    ASSERT_TRUE(a.valid());
    recvRc = a.ReceiveAll(got.data(), got.size(), 5000ms, &gotCount);
    uint8_t more[4];
    auto t0 = std::chrono::steady_clock::now();
    tailRc = a.ReceiveAll(more, sizeof more, 150ms, &tailCount);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 140ms);
  });
  qp::Socket s;
  ASSERT_EQ(qp::Socket::ConnectTcp(qvtest::LoopbackIpv4(32), l.port(), 1000ms, &s), 0);
  size_t sent = 0;
  EXPECT_EQ(s.SendAll(payload.data(), payload.size(), &sent), 0);
  EXPECT_EQ(sent, payload.size());
  peer.join();
  EXPECT_EQ(recvRc, 0);
  EXPECT_EQ(gotCount, payload.size());
  EXPECT_TRUE(got == payload);
  EXPECT_EQ(tailRc, qp::kWsaeTimedOut);
  EXPECT_EQ(tailCount, 0u);
}

// The send limit counts from the last byte the peer took. A peer that takes
// 32 KiB every 250 ms for 3 s (its queue far longer than what it drains in the
// 2 s limit, so the socket never reports room in that time) gets every byte;
// one that stops after 128 KiB fails the send with 10060, not before the limit
// has passed since it stopped.
TEST(TcpSocket, SendLimitCountsFromTheLastByteThePeerTook) {
  std::vector<uint8_t> payload(8 << 20);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 29 + (i >> 11));
  for (bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "peer stops" : "slow steady peer");
    qvtest::Pace pace;
    if (stops) pace.pacedBytes = 128 << 10;
    pace.stopAfter = stops;
    qvtest::PacedPeer peer(qvtest::LoopbackIpv4(33), 0, pace);
    ASSERT_TRUE(peer.ok());
    qp::Socket s;
    ASSERT_EQ(qp::Socket::ConnectTcp(qvtest::LoopbackIpv4(33), peer.port(), 1000ms, &s), 0);
    // A queue as long as the system lets a fast sender's grow.
    const int queue = 1 << 20;
    ASSERT_EQ(::setsockopt(s.fd(), SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue), 0);
    size_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = s.SendAll(payload.data(), payload.size(), &sent, 2000ms);
    if (!stops) {
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(sent, payload.size());
      s.Close();
      while (peer.receivedSize() < payload.size()) std::this_thread::sleep_for(10ms);
      EXPECT_TRUE(peer.Received() == payload);
    } else {
      EXPECT_EQ(rc, qp::kWsaeTimedOut);
      EXPECT_LT(sent, payload.size());
      EXPECT_GE(std::chrono::steady_clock::now() - start, 2000ms);
    }
  }
}

// The end of a send to a peer that wrote a byte on accepting and reads slowly:
// FinishSend returns once the peer took every queued byte (a plain close then
// resets the connection and drops the queue); a peer that breaks off first is
// 10054, one that stops reading 10060 once the limit passed without progress.
TEST(TcpSocket, FinishSendWaitsUntilAGreetingPeerTookEveryByte) {
  std::vector<uint8_t> payload(2 << 20);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 31 + (i >> 9));
  using End = qvtest::GreetingEnd;
  struct Case {
    const char* name;
    End end;
    int rc;
  };
  for (const Case& c :
       {Case{"slow peer", End::kReadsAll, 0}, Case{"peer breaks off", End::kBreaksOff, qp::kWsaeConnReset},
        Case{"peer stops reading", End::kStopsReading, qp::kWsaeTimedOut}}) {
    SCOPED_TRACE(c.name);
    qvtest::PacedPeer peer(qvtest::LoopbackIpv4(34), 0, qvtest::GreetingPrinter(c.end));
    ASSERT_TRUE(peer.ok());
    qp::Socket s;
    ASSERT_EQ(qp::Socket::ConnectTcp(qvtest::LoopbackIpv4(34), peer.port(), 1000ms, &s), 0);
    size_t sent = 0;
    const int rc = s.SendAll(payload.data(), payload.size(), &sent, 1000ms);
    if (rc != 0) {
      EXPECT_NE(c.rc, 0) << "the send failed before its end: " << rc;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.FinishSend(1000ms), c.rc);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(s.valid());
    EXPECT_LT(took, 5s);
    if (c.end == End::kStopsReading) {
      EXPECT_GE(took, 1000ms);
    }
    if (c.rc != 0) continue;
    while (!peer.ended()) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(peer.reset());
    EXPECT_TRUE(peer.Received() == payload) << peer.receivedSize() << " of " << payload.size() << " bytes arrived";
  }
}

// The end of a send makes its calls through the fault seam: a failed wait or
// shutdown gives its own error, never 0.
TEST(TcpSocket, FinishSendReportsAFailedStepOfItsOwn) {
  namespace fault = qp::fault;
  struct Case {
    const char* name;
    fault::CallSet calls;
    int error;
    int rc;
  };
  for (const Case& c : {Case{"shutdown reset", fault::Bit(fault::Call::kSend), ECONNRESET, qp::kWsaeConnReset},
                        Case{"wait reset", fault::Bit(fault::Call::kReceive), ECONNRESET, qp::kWsaeConnReset},
                        Case{"wait runs out", fault::Bit(fault::Call::kReceive), ETIMEDOUT, qp::kWsaeTimedOut}}) {
    SCOPED_TRACE(c.name);
    qvtest::Pace pace;
    pace.greeting = "!";
    pace.pause = 100ms;
    qvtest::PacedPeer peer(qvtest::LoopbackIpv4(35), 0, pace);
    ASSERT_TRUE(peer.ok());
    qp::Socket s;
    ASSERT_EQ(qp::Socket::ConnectTcp(qvtest::LoopbackIpv4(35), peer.port(), 1000ms, &s), 0);
    std::vector<uint8_t> payload(256 << 10, 7);
    ASSERT_EQ(s.SendAll(payload.data(), payload.size(), nullptr, 1000ms), 0);
    fault::Plan plan;
    plan.calls = c.calls;
    plan.nth = 1;
    plan.error = c.error;
    plan.scope = fault::Scope::kThread;
    fault::ScopedPlan armed(plan);
    EXPECT_EQ(s.FinishSend(1000ms), c.rc);
    EXPECT_EQ(fault::Failed(), 1u);
  }
}

TEST(LocalSocket, EndpointFileCarriesBytesAndIsRemovedOnClose) {
  qp::ScopedMachineRoot root;
  auto path = root.path() / "dev" / "usb001.sock";
  qp::Listener l;
  ASSERT_EQ(l.ListenLocal(path), 0);
  std::thread peer([&] {
    qp::Socket a = l.Accept(2000ms);
    ASSERT_TRUE(a.valid());
    char buf[5];
    size_t n = 0;
    EXPECT_EQ(a.ReceiveAll(buf, 5, 2000ms, &n), 0);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(a.ReceiveAll(buf, 1, 2000ms, &n), qp::kWsaeShutdown);  // the sender ended its half
  });
  qp::Socket s;
  ASSERT_EQ(qp::Socket::ConnectLocal(path, 1000ms, &s), 0);
  EXPECT_EQ(s.SendAll("hello", 5), 0);
  s.ShutdownSend();
  peer.join();
  l.Close();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(qp::Socket::ConnectLocal(path, 100ms, &s), qp::kWsaeConnRefused);
}

TEST(Echo, TableAnswersListedAddressesAndTimesOutOthers) {
  qp::TableEchoResponder table;
  table.SetReachable(qp::MakeIpv4(127, 0, 0, 2));
  table.SetReachable(qp::MakeIpv4(127, 0, 0, 3), 60s);  // far slower than the time-out below
  qp::ScopedEchoResponder scoped(&table);
  struct Case {
    uint32_t ip;
    qp::EchoResult want;
  } cases[] = {{qp::MakeIpv4(127, 0, 0, 2), qp::EchoResult::kSuccess},
               {qp::MakeIpv4(127, 0, 0, 3), qp::EchoResult::kTimedOut},
               {qp::MakeIpv4(127, 0, 0, 4), qp::EchoResult::kTimedOut}};
  for (const auto& c : cases) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(qp::IcmpEcho(c.ip, 100ms), c.want) << qp::FormatIpv4(c.ip);
    auto took = std::chrono::steady_clock::now() - t0;
    if (c.want == qp::EchoResult::kTimedOut) {
      EXPECT_GE(took, 95ms);
    }
    // At the time-out, not at the slow answer (only a wait for it would come near this).
    EXPECT_LT(took, 30s);
  }
  EXPECT_EQ(table.Asked().size(), 3u);
}

TEST(Echo, FileTableServesOtherProcesses) {
  qp::ScopedMachineRoot root;
  std::filesystem::create_directories(qp::Machine::StateDirectory("net"));
  std::ofstream(qp::Machine::StateDirectory("net") / "echo.json") << R"({"reachable": {"127.0.0.7": 0}})";
  EXPECT_EQ(qp::IcmpEcho(qp::MakeIpv4(127, 0, 0, 7), 100ms), qp::EchoResult::kSuccess);
  EXPECT_EQ(qp::IcmpEcho(qp::MakeIpv4(127, 0, 0, 8), 50ms), qp::EchoResult::kTimedOut);
}

TEST(Echo, SystemResponderGetsTheLoopbackAnswer) {
  qp::ScopedMachineRoot root;  // no table file
  qp::SystemEchoResponder system;
  qp::EchoResult r = system.Echo(qp::MakeIpv4(127, 0, 0, 1), 1000ms);
  if (r == qp::EchoResult::kCannotTell) GTEST_SKIP() << "this user may not send echo requests here";
  EXPECT_EQ(r, qp::EchoResult::kSuccess);
}

// An echo responder for a user who may not send echo requests.
struct NoEchoSockets : qp::EchoResponder {
  qp::EchoResult Echo(uint32_t, std::chrono::milliseconds) override { return qp::EchoResult::kCannotTell; }
};

// A listener whose accept queue is full: further connects are never answered,
// as a host that is not there (on loopback, where every other connect is
// answered at once).
struct SilentHost {
  explicit SilentHost(uint32_t ipv4) {
    ok = listener.ListenTcp(ipv4, 0, 0) == 0;
    for (auto& s : fillers) qp::Socket::ConnectTcp(ipv4, listener.port(), 200ms, &s);
  }
  qp::Listener listener;
  qp::Socket fillers[2];
  bool ok = false;
};

// Where the echo cannot tell, a TCP connect to the printer's port within the
// echo time-out decides: a connection taken (handed to the caller) or refused
// is a host that answered, one never answered is not there. An echo that is
// answered or times out decides by itself.
TEST(Echo, AHostIsReachableByAConnectWhereNoEchoCanBeSent) {
  NoEchoSockets refused;
  qp::ScopedEchoResponder scope(&refused);
  qp::Listener printer;
  ASSERT_EQ(printer.ListenTcp(qvtest::LoopbackIpv4(36), 0), 0);
  qp::Socket connection;
  EXPECT_TRUE(qp::IsHostReachable(qvtest::LoopbackIpv4(36), printer.port(), 1000ms, &connection));
  EXPECT_TRUE(connection.valid());
  qp::Listener closed;  // a port nothing listens on any more: refused
  ASSERT_EQ(closed.ListenTcp(qvtest::LoopbackIpv4(37), 0), 0);
  const uint16_t closedPort = closed.port();
  closed.Close();
  EXPECT_TRUE(qp::IsHostReachable(qvtest::LoopbackIpv4(37), closedPort, 1000ms));
  SilentHost silent(qvtest::LoopbackIpv4(38));
  ASSERT_TRUE(silent.ok);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(qp::IsHostReachable(qvtest::LoopbackIpv4(38), silent.listener.port(), 300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_FALSE(qp::IsHostReachable(0, printer.port(), 300ms));

  qp::TableEchoResponder table;  // an echo that is sent decides alone: no connect
  table.SetReachable(qvtest::LoopbackIpv4(39));
  qp::ScopedEchoResponder tableScope(&table);
  EXPECT_TRUE(qp::IsHostReachable(qvtest::LoopbackIpv4(39), closedPort, 100ms));
  EXPECT_FALSE(qp::IsHostReachable(qvtest::LoopbackIpv4(36), printer.port(), 100ms));
}

// A name or echo table that is there but cannot be read (a folder, a named
// pipe) is damaged: its lookups fail at once, and none goes to the system
// (which resolves "localhost" and answers 127.0.0.1's echo, or cannot tell).
TEST(NetTables, ATableThatCannotBeReadFailsItsLookupsAndNeverFallsBackToTheSystem) {
  for (const char* form : {"folder", "pipe"}) {
    SCOPED_TRACE(form);
    qp::ScopedMachineRoot root;
    const std::filesystem::path dir = qp::Machine::StateDirectory("net");
    std::filesystem::create_directories(dir);
    for (const char* name : {"hosts.json", "echo.json"}) {
      const std::filesystem::path table = dir / name;
      if (std::string(form) == "folder")
        std::filesystem::create_directory(table);
      else
        ASSERT_EQ(::mkfifo(table.c_str(), 0600), 0);
    }
    EXPECT_TRUE(qp::ResolveHost("localhost").empty());
    EXPECT_EQ(qp::ResolveFirstIpv4("127.0.0.9"), qp::MakeIpv4(127, 0, 0, 9));  // a dotted quad is itself
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qp::IcmpEcho(qp::MakeIpv4(127, 0, 0, 1), 2000ms), qp::EchoResult::kError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    qp::Listener printer;  // and no connect decides in its place
    ASSERT_EQ(printer.ListenTcp(qvtest::LoopbackIpv4(40), 0), 0);
    EXPECT_FALSE(qp::IsHostReachable(qvtest::LoopbackIpv4(40), printer.port(), 500ms));
  }
}

TEST(Resolver, TableAndDottedQuadsAndFile) {
  qp::ScopedMachineRoot root;
  qp::TableResolver table;
  table.Set("printer-a", {qp::MakeIpv4(127, 0, 0, 5), qp::MakeIpv4(127, 0, 0, 6)});
  {
    qp::ScopedResolver scoped(&table);
    EXPECT_EQ(qp::ResolveHost("printer-a"),
              (std::vector<uint32_t>{qp::MakeIpv4(127, 0, 0, 5), qp::MakeIpv4(127, 0, 0, 6)}));
    EXPECT_EQ(qp::ResolveFirstIpv4("Printer-A"), 0u);  // exact names
    EXPECT_EQ(qp::ResolveFirstIpv4("127.0.0.9"), qp::MakeIpv4(127, 0, 0, 9));
    EXPECT_EQ(qp::ResolveFirstIpv4(""), 0u);
    EXPECT_EQ(table.Asked(), (std::vector<std::string>{"printer-a", "Printer-A"}));
  }
  std::filesystem::create_directories(qp::Machine::StateDirectory("net"));
  std::ofstream(qp::Machine::StateDirectory("net") / "hosts.json") << R"({"hosts": {"office": ["127.0.0.11"]}})";
  EXPECT_EQ(qp::ResolveFirstIpv4("office"), qp::MakeIpv4(127, 0, 0, 11));
  EXPECT_EQ(qp::ResolveFirstIpv4("elsewhere"), 0u);
}

}  // namespace
