// Send sessions over the spooler and the job port, RAW jobs, the socket functions.
#include <cstring>
#include <thread>

#include "fixture.h"
#include "printerlib/transport.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/loopback.h"
#include "qvtest/paced_peer.h"

namespace {

using namespace prntest;
using namespace std::chrono_literals;
namespace prn = qv::prn;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 8));
  return v;
}

TEST(RawDataHeaderTest, GoldenBytes) {
  prn::RawDataHeader h = prn::MakeRawDataHeader(0x01020304);
  const uint8_t want[8] = {0x40, 0x40, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(std::memcmp(&h, want, 8), 0);
}

TEST_F(PrinterLibTest, SpoolerJobGoesOutIn2048ByteBlocks) {
  Port("QVR800FPort:", qp::PortKind::kFile, "", "out/qv.prn");
  Printer("Q", "Velmora QVR800", "QVR800FPort:");
  prn::SendSessionHandle h;
  ASSERT_EQ(prn::OpenSendSession(&h, "Q", nullptr), 0);
  auto data = Pattern(5000);
  ASSERT_EQ(prn::WriteSendSession(h.session, data.data(), 1000), 0);
  ASSERT_EQ(prn::WriteSendSession(h.session, data.data() + 1000, 4000), 0);
  auto before = qp::SpoolerBench::Captures("Q");
  EXPECT_TRUE(before.empty());  // the job is still being spooled
  ASSERT_EQ(prn::CloseSendSession(&h), 0);
  EXPECT_EQ(h.session, nullptr);
  EXPECT_EQ(prn::CloseSendSession(&h), 0);  // a second close does nothing
  auto caps = qp::SpoolerBench::Captures("Q");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].writes, (std::vector<uint32_t>{2048, 2048, 904}));
  EXPECT_EQ(caps[0].job.document, "QV DATA");
  EXPECT_EQ(caps[0].job.datatype, "RAW");
  EXPECT_EQ(caps[0].job.pages, 1u);
  EXPECT_TRUE(caps[0].ended && caps[0].delivered);
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(caps[0]), data);
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

TEST_F(PrinterLibTest, SpoolerFaultsGiveTheirCodes) {
  Port("USB001", qp::PortKind::kUsb);
  Printer("Q", "Velmora QVR800", "USB001");
  auto data = Pattern(3000);
  auto faults = [](auto set) {
    qp::PrinterFaults f;
    set(f);
    return f;
  };
  struct Case {
    const char* what;
    qp::PrinterFaults faults;
    int open, write, close;
  } cases[] = {
      {"start doc", faults([](auto& f) { f.startDoc = true; }), -3, 0, 0},
      {"start page", faults([](auto& f) { f.startPage = true; }), -4, 0, 0},
      {"write fails", faults([](auto& f) { f.failWriteAt = 0; }), 0, -6, -6},
      {"short write", faults([](auto& f) {
         f.shortWriteAt = 0;
         f.shortWriteBytes = 100;
       }),
       0, -7, -7},
      {"last write fails", faults([](auto& f) { f.failWriteAt = 1; }), 0, 0, -6},
      {"page end", faults([](auto& f) { f.endPage = true; }), 0, 0, -8},
      {"document end", faults([](auto& f) { f.endPage = f.endDoc = true; }), 0, 0, -9},
  };
  for (const auto& c : cases) {
    Faults("Q", c.faults);
    prn::SendSessionHandle h;
    EXPECT_EQ(prn::OpenSendSession(&h, "Q", "doc"), c.open) << c.what;
    ASSERT_NE(h.session, nullptr) << c.what;  // stored even when the open failed
    if (c.open == 0) {
      EXPECT_EQ(prn::WriteSendSession(h.session, data.data(), data.size()), c.write) << c.what;
    }
    const size_t before = qp::SpoolerBench::Captures("Q").size();
    EXPECT_EQ(prn::CloseSendSession(&h), c.close) << c.what;
    // A job that lost a write is cancelled, never ended with a hole.
    const auto caps = qp::SpoolerBench::Captures("Q");
    if (c.open == 0 && (c.write == -6 || c.write == -7 || c.close == -6)) {
      ASSERT_EQ(caps.size(), before + 1) << c.what;
      EXPECT_FALSE(caps.back().ended) << c.what;
      EXPECT_FALSE(caps.back().delivered) << c.what;
    }
  }
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

TEST_F(PrinterLibTest, PrinterWithoutFullAccessStillGetsASpoolerJob) {
  Port("USB001", qp::PortKind::kUsb);
  Printer("Office", "Velmora QVR800", "USB001", /*refuseFullAccess=*/true);
  resolver_.Set("Office", {qvtest::LoopbackIpv4(60)});  // a host that must never get the job
  prn::SendSessionHandle h;
  ASSERT_EQ(prn::OpenSendSession(&h, "Office", "doc"), 0);
  EXPECT_EQ(h.session->address, 0u);
  EXPECT_NE(h.session->printer, nullptr);
  EXPECT_EQ(prn::WriteSendSession(h.session, "abc", 3), 0);
  EXPECT_EQ(prn::CloseSendSession(&h), 0);
  EXPECT_TRUE(resolver_.Asked().empty());
  EXPECT_EQ(qp::SpoolerBench::Captures("Office").size(), 1u);
}

TEST_F(PrinterLibTest, NetworkJobArrivesAsHeaderLengthAndBytes) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(61), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  echo_.SetReachable(emu.ipv4());
  resolver_.Set("net-printer", {emu.ipv4()});
  auto data = Pattern(100000);
  size_t connections = 0;
  for (size_t size : {size_t(100000), size_t(0)}) {
    prn::SendSessionHandle h;
    ASSERT_EQ(prn::OpenSendSession(&h, "net-printer", nullptr), 0);
    EXPECT_EQ(h.session->address, emu.ipv4());
    for (size_t off = 0; off < size; off += 30000)
      ASSERT_EQ(prn::WriteSendSession(h.session, data.data() + off, std::min<size_t>(30000, size - off)), 0);
    EXPECT_EQ(emu.ConnectionCount(), connections);  // nothing leaves before the close
    ASSERT_EQ(prn::CloseSendSession(&h), 0);
    // The emulator accepts on its own thread: wait until it has taken this connection.
    ASSERT_TRUE(emu.WaitForConnections(++connections, 2000ms));
  }
  ASSERT_TRUE(emu.WaitForJobs(2, 2000ms));
  auto raw = emu.Connections();
  ASSERT_EQ(raw.size(), 2u);
  std::vector<uint8_t> want = {0x40, 0x40, 0, 0, 0x00, 0x01, 0x86, 0xA0};
  want.insert(want.end(), data.begin(), data.end());
  EXPECT_TRUE(raw[0] == want);
  EXPECT_EQ(raw[1], (std::vector<uint8_t>{0x40, 0x40, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

// The transport's send limit (2 s here) runs from the last byte the printer
// took: 8 MiB to a printer taking 32 KiB every 250 ms go out whole; a printer
// that stops taking them leaves the send short (-7).
TEST_F(PrinterLibTest, SendToASlowPrinterGoesOutWholeAndAStoppedOneIsShort) {
  prn::TransportTimeouts t = prn::GetTransportTimeouts();
  t.send = std::chrono::milliseconds(2000);
  prn::SetTransportTimeouts(t);
  echo_.SetReachable(qvtest::LoopbackIpv4(63));
  const auto data = Pattern(8 << 20);
  for (bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "printer stops" : "slow printer");
    qvtest::Pace pace;
    pace.stopAfter = stops;
    if (stops) pace.pacedBytes = 128 << 10;
    qvtest::PacedPeer peer(qvtest::LoopbackIpv4(63), 0, pace);
    ASSERT_TRUE(peer.ok());
    qp::Socket socket;
    ASSERT_EQ(prn::ConnectPrinterSocket(&socket, qvtest::LoopbackIpv4(63), peer.port()), prn::kSendOk);
    const int32_t rc = prn::SendBytes(socket, data.data(), data.size());
    if (stops) {
      EXPECT_EQ(rc, prn::kSendShort);
      continue;
    }
    ASSERT_EQ(rc, prn::kSendOk);
    socket.Close();
    while (peer.receivedSize() < data.size()) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(peer.Received() == data);
  }
}

// The road a print file takes (the send session, as QVR_SendFileModified and
// qvlib use it): an 8 MiB job to a slow but steady printer arrives whole.
TEST_F(PrinterLibTest, SendSessionToASlowPrinterDeliversTheWholeJob) {
  prn::TransportTimeouts t = prn::GetTransportTimeouts();
  t.send = std::chrono::milliseconds(2000);
  prn::SetTransportTimeouts(t);
  echo_.SetReachable(qvtest::LoopbackIpv4(64));
  resolver_.Set("slow-printer", {qvtest::LoopbackIpv4(64)});
  qvtest::PacedPeer peer(qvtest::LoopbackIpv4(64), prn::kJobPort, qvtest::Pace{});
  ASSERT_TRUE(peer.ok());
  const auto data = Pattern(8 << 20);
  prn::SendSessionHandle h;
  ASSERT_EQ(prn::OpenSendSession(&h, "slow-printer", nullptr), 0);
  for (size_t off = 0; off < data.size(); off += 40960)
    ASSERT_EQ(prn::WriteSendSession(h.session, data.data() + off, std::min<size_t>(40960, data.size() - off)), 0);
  ASSERT_EQ(prn::CloseSendSession(&h), prn::kSendOk);
  while (peer.receivedSize() < data.size() + 8) std::this_thread::sleep_for(10ms);
  std::vector<uint8_t> want = {0x40, 0x40, 0, 0, 0x00, 0x80, 0x00, 0x00};
  want.insert(want.end(), data.begin(), data.end());
  EXPECT_TRUE(peer.Received() == want);
}

// A printer that writes a byte on accepting the job connection and then reads
// slowly: the send session's close waits until it has taken the whole job
// (a plain close there makes the system reset the connection and drop what
// is still queued, while the close answers 0). A printer that breaks off
// before taking it all fails the close (-6), one that stops reading leaves it
// short once the send limit passed (-7).
TEST_F(PrinterLibTest, SendSessionEndsOnlyOnceTheGreetingPrinterTookTheWholeJob) {
  prn::TransportTimeouts t = prn::GetTransportTimeouts();
  t.send = std::chrono::milliseconds(1500);
  prn::SetTransportTimeouts(t);
  const auto data = Pattern(2 << 20);
  using End = qvtest::GreetingEnd;
  struct Case {
    const char* name;
    End end;
    int32_t rc;
  };
  for (const Case& c : {Case{"slow printer", End::kReadsAll, prn::kSendOk},
                        Case{"printer breaks off", End::kBreaksOff, prn::kSendFailed},
                        Case{"printer stops reading", End::kStopsReading, prn::kSendShort}}) {
    SCOPED_TRACE(c.name);
    echo_.SetReachable(qvtest::LoopbackIpv4(65));
    resolver_.Set("greeting-printer", {qvtest::LoopbackIpv4(65)});
    qvtest::PacedPeer peer(qvtest::LoopbackIpv4(65), prn::kJobPort, qvtest::GreetingPrinter(c.end));
    ASSERT_TRUE(peer.ok());
    prn::SendSessionHandle h;
    ASSERT_EQ(prn::OpenSendSession(&h, "greeting-printer", nullptr), 0);
    ASSERT_EQ(prn::WriteSendSession(h.session, data.data(), data.size()), 0);
    const auto start = Clock::now();
    EXPECT_EQ(prn::CloseSendSession(&h), c.rc);
    EXPECT_LT(Clock::now() - start, 6s);
    EXPECT_EQ(qp::SocketsStartCount(), 0);
    if (c.rc != prn::kSendOk) continue;
    std::vector<uint8_t> want = {0x40, 0x40, 0, 0, 0x00, 0x20, 0x00, 0x00};
    want.insert(want.end(), data.begin(), data.end());
    const auto deadline = Clock::now() + 5s;
    while (!peer.ended() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(peer.reset());
    EXPECT_TRUE(peer.Received() == want) << peer.receivedSize() << " of " << want.size() << " bytes arrived";
  }
}

TEST_F(PrinterLibTest, NetworkBufferGrowsIn16MiBStepsAndRefusesOver4GiB) {
  echo_.SetReachable(qvtest::LoopbackIpv4(62));
  prn::SendSessionHandle* h = prn::NewSendSessionHandle();
  ASSERT_EQ(prn::OpenSendSession(h, qvtest::LoopbackAddress(62).c_str(), nullptr), 0);
  EXPECT_EQ(h->session->capacity, 16u << 20);
  std::vector<uint8_t> mib(1 << 20, 1);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(prn::WriteSendSessionHandle(h, mib.data(), mib.size()), 0);
  EXPECT_EQ(h->session->capacity, 32u << 20);
  EXPECT_EQ(h->session->used, 20u << 20);
  // A length that would pass 32 bits is refused before anything is copied.
  EXPECT_EQ(prn::WriteSendSessionHandle(h, mib.data(), 0xFFFFFFFFull), -7);
  EXPECT_EQ(h->session->used, 20u << 20);
  prn::FreeSendSessionHandle(h);  // closes (nothing listens there) and frees
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

TEST_F(PrinterLibTest, UnansweredEchoGivesMinusTwoAfterAboutOneSecond) {
  prn::SetTransportTimeouts({});  // the real 1000 ms
  prn::SendSessionHandle h;
  ASSERT_EQ(prn::OpenSendSession(&h, qvtest::LoopbackAddress(63).c_str(), nullptr), 0);
  ASSERT_EQ(prn::WriteSendSession(h.session, "x", 1), 0);
  auto t0 = Clock::now();
  EXPECT_EQ(prn::CloseSendSession(&h), -2);
  auto took = Clock::now() - t0;
  EXPECT_GE(took, 950ms);
  EXPECT_LT(took, 30s);  // at the echo's time-out, not left waiting
}

TEST_F(PrinterLibTest, RefusedConnectionAndUnknownNames) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(64), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  emu.SetBehaviour(qvemu::Behaviour::kRefuse);
  echo_.SetReachable(emu.ipv4());
  prn::SendSessionHandle h;
  ASSERT_EQ(prn::OpenSendSession(&h, qvtest::LoopbackAddress(64).c_str(), nullptr), 0);
  EXPECT_EQ(prn::CloseSendSession(&h), -4);

  // Neither a spooler printer nor a host: the writes reach no printer.
  ASSERT_EQ(prn::OpenSendSession(&h, "no-such-printer", nullptr), 0);
  EXPECT_EQ(prn::WriteSendSession(h.session, std::vector<uint8_t>(3000).data(), 3000), -6);
  EXPECT_EQ(prn::CloseSendSession(&h), 0);
}

TEST_F(PrinterLibTest, ReceiveExactWaitsHalfASecondAndCollectsSplitAnswers) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(65), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  echo_.SetReachable(emu.ipv4());
  prn::SetTransportTimeouts({});  // the real 500 ms receive wait
  emu.SetJobHandler([](const qvemu::ReceivedJob& job) -> qvemu::Reply {
    if (job.data == std::vector<uint8_t>{'s'}) return {};  // silent
    if (job.data == std::vector<uint8_t>{'5'}) return {qvemu::Action::Send({1, 2, 3, 4, 5})};
    return {qvemu::Action::Send({1, 2, 3, 4}), qvemu::Action::Sleep(100), qvemu::Action::Send({5, 6, 7, 8})};
  });
  struct Case {
    uint8_t ask;
    int32_t want;
    uint32_t count;
  } cases[] = {{'s', -10, 0}, {'5', -11, 5}, {'2', 0, 8}};
  for (const auto& c : cases) {
    qp::Socket s;
    ASSERT_EQ(prn::ConnectPrinterByName(&s, qvtest::LoopbackAddress(65).c_str(), qvemu::kJobPort), 0);
    ASSERT_EQ(prn::SendDataHeader(s, 1), 0);
    ASSERT_EQ(prn::SendBytes(s, &c.ask, 1), 0);
    uint8_t buf[8];
    uint32_t size = 8;
    auto t0 = Clock::now();
    EXPECT_EQ(prn::ReceiveExact(s, buf, &size), c.want) << c.ask;
    EXPECT_EQ(size, c.count) << c.ask;
    if (c.want != 0) {
      EXPECT_GE(Clock::now() - t0, 480ms);
    }
    EXPECT_LT(Clock::now() - t0, 30s);  // at the wait's end, not left waiting
    EXPECT_EQ(prn::ClosePrinterSocket(&s), 0);
    EXPECT_FALSE(s.valid());
  }
  // A connection the printer resets is a failed receive, not a silent one.
  emu.SetBehaviour(qvemu::Behaviour::kCut, 8);
  qp::Socket s;
  ASSERT_EQ(prn::ConnectPrinterByName(&s, qvtest::LoopbackAddress(65).c_str(), qvemu::kJobPort), 0);
  ASSERT_EQ(prn::SendDataHeader(s, 1), 0);
  uint8_t buf[8];
  uint32_t size = 8;
  EXPECT_EQ(prn::ReceiveExact(s, buf, &size), -11);
  EXPECT_EQ(size, 0u);
}

TEST_F(PrinterLibTest, RawJobFunctions) {
  Port("USB001", qp::PortKind::kUsb);
  Printer("Q", "Velmora QVR800", "USB001");
  qp::PrinterHandle p = nullptr;
  EXPECT_EQ(prn::OpenRawJob(&p, "Missing", nullptr), -2);
  ASSERT_EQ(prn::OpenRawJob(&p, "Q", "named"), 0);
  EXPECT_EQ(prn::WriteRawJob(p, "12345", 5), 0);
  EXPECT_EQ(prn::EndRawJob(&p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(prn::EndRawJob(&p), 0);
  auto caps = qp::SpoolerBench::Captures("Q");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].job.document, "named");
  EXPECT_EQ(caps[0].writes, (std::vector<uint32_t>{5}));
}

}  // namespace
