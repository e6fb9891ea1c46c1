// The network road against real sockets on loopback addresses: connect rule,
// time-outs, reachability, name resolution.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bidi/error.h"
#include "bidi/network.h"
#include "bidi/transaction.h"
#include "net_fixture.h"
#include "platform/resolver.h"
#include "qvtest/paced_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvemu::bidi::AnswerItem;
using qvtest::NetPrinter;
using qvtest::TakeText;

long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(BidiNetwork, ClosedPortGives1002) {
  NetPrinter p(20, /*start=*/false);
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(p.handle, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, 1002);
  EXPECT_EQ(p.error.detail, nullptr);
  EXPECT_EQ(qv::platform::SocketsStartCount(), 0);
}

TEST(BidiNetwork, MuteServerTimesOut) {
  NetPrinter p(21);
  auto s = qvtest::FastSettings();
  s.receiveTimeout = std::chrono::milliseconds(300);
  qv::bidi::communications::win::ScopedNetworkSettings shortWait(s);
  qvemu::bidi::Shape silent;
  silent.silent = true;
  p.printer.SetShape(silent);
  auto start = Clock::now();
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(p.handle, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, 1005);
  EXPECT_EQ(p.error.detail, nullptr);
  EXPECT_GE(MillisSince(start), 290);
  EXPECT_EQ(p.printer.Requests().size(), 1u);  // the request did arrive
}

TEST(BidiNetwork, MuteServerTimesOutAfterTenSecondsByDefault) {
  NetPrinter p(22);
  auto s = qv::bidi::communications::win::NetworkSettings{};  // the real time-outs
  s.snmpPort = 9;
  qv::bidi::communications::win::ScopedNetworkSettings real(s);
  p.printer.emulator().SetBehaviour(qvemu::Behaviour::kStall);
  auto start = Clock::now();
  qvbidi_update_v_rating(p.handle, 0, 1, &p.error);
  EXPECT_EQ(p.error.code, 1005);
  long long waited = MillisSince(start);
  EXPECT_GE(waited, 9990);
  EXPECT_LT(waited, 13000);
}

TEST(BidiNetwork, EchoDecidesOnline) {
  NetPrinter p(23);
  p.echo.SetUnreachable(qv::platform::ParseIpv4(p.address));
  EXPECT_EQ(TakeText(qvbidi_fetch_identifiers(p.handle, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, 1003);
  EXPECT_EQ(p.printer.emulator().ConnectionCount(), 0u);  // nothing was sent
}

// The child of the test below, as a user who may not send echo requests (no
// echo table: the echo goes to the system, which refuses its sockets): a
// status fetch from a live loopback printer succeeds, decided by a connect to
// its port; a printer that never answers a connect is still offline (1003).
TEST(BidiNetworkNoEcho, ChildFetchesTheStatusOfALivePrinter) {
  if (!std::getenv("QV_NO_ECHO_CHILD")) GTEST_SKIP() << "run as a child by AUserWhoMayNotSendEchoRequests...";
  ASSERT_EQ(qv::platform::SystemEchoResponder().Echo(qv::platform::MakeIpv4(127, 0, 0, 1), std::chrono::seconds(1)),
            qv::platform::EchoResult::kCannotTell)
      << "this user may send echo requests here: the child proves nothing";
  qv::bidi::communications::win::ScopedNetworkSettings settings{qvtest::FastSettings()};
  const std::string address = qvtest::TestAddress(26);
  qvemu::bidi::BidiPrinter printer(address);
  ASSERT_EQ(printer.Start(), 0);
  printer.SetAnswer(27, {AnswerItem{0, std::vector<uint8_t>(32, 0)}});
  qvbidi_error_tag error{};
  qvbidi_printer_tag* live = qvbidi_open_network_printer(address.c_str(), nullptr);
  EXPECT_NE(TakeText(qvbidi_fetch_printer_status(live, &error)), "(null)");
  EXPECT_EQ(error.code, 0);
  qvbidi_close_printer(live);

  // A listener whose accept queue is full answers no further connect.
  const uint32_t silentAddress = qvtest::LoopbackIpv4(28);
  qv::platform::Listener full;
  ASSERT_EQ(full.ListenTcp(silentAddress, qv::bidi::kBidiPort, 0), 0);
  std::array<qv::platform::Socket, 2> fillers;
  for (auto& f : fillers)
    qv::platform::Socket::ConnectTcp(silentAddress, qv::bidi::kBidiPort, std::chrono::milliseconds(200), &f);
  qvbidi_printer_tag* silent = qvbidi_open_network_printer(qvtest::TestAddress(28).c_str(), nullptr);
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(silent, &error)), "(null)");
  EXPECT_EQ(error.code, 1003);
  qvbidi_close_printer(silent);
}

// The child's command: as root, in a network namespace of its own (where
// net.ipv4.ping_group_range starts as "1 0") as user nobody; as a user who may
// not send echo requests already, as itself. Empty where neither can be made.
std::string NoEchoChildCommand(std::string* reason) {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    *reason = "the test program's own path is unknown";
    return "";
  }
  const std::string filter = " --gtest_filter=BidiNetworkNoEcho.ChildFetchesTheStatusOfALivePrinter";
  if (::geteuid() == 0) {
    if (std::system("unshare -n true >/dev/null 2>&1") != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {
      *reason = "root, but unshare -n or setpriv cannot run here";
      return "";
    }
    return "unshare -n sh -c 'ip link set lo up && exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\"" +
           filter + "' '" + self + "'";
  }
  if (qv::platform::SystemEchoResponder().Echo(qv::platform::MakeIpv4(127, 0, 0, 1), std::chrono::seconds(1)) !=
      qv::platform::EchoResult::kCannotTell) {
    *reason = "this user may send echo requests and cannot become one who may not (not root)";
    return "";
  }
  return std::string("'") + self + "'" + filter;
}

// Fault: every network printer was offline (1003) for a user who may not send
// echo requests, where root reached it.
TEST(BidiNetworkNoEcho, AUserWhoMayNotSendEchoRequestsReachesALivePrinter) {
  std::string reason;
  const std::string command = NoEchoChildCommand(&reason);
  if (command.empty()) GTEST_SKIP() << reason;
  ::setenv("QV_NO_ECHO_CHILD", "1", 1);
  FILE* child = ::popen((command + " 2>&1").c_str(), "r");
  ::unsetenv("QV_NO_ECHO_CHILD");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, child)) output += buffer;
  const int status = ::pclose(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

TEST(BidiNetwork, HostNamesResolveInOrder) {
  NetPrinter p(25);
  qv::platform::TableResolver resolver;
  // The first address answers no echo and refuses; the second is the printer.
  const uint32_t first = qv::platform::ParseIpv4(qvtest::TestAddress(24));
  const uint32_t second = qv::platform::ParseIpv4(p.address);
  resolver.Set("printer-a", {first, second});
  qv::platform::ScopedResolver scoped(&resolver);
  p.printer.SetAnswer(27, {AnswerItem{0, std::vector<uint8_t>(32, 0)}});

  qvbidi_printer_tag* named = qvbidi_open_network_printer("printer-a", nullptr);
  EXPECT_NE(TakeText(qvbidi_fetch_printer_status(named, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, 0);
  auto asked = p.echo.Asked();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], first);
  EXPECT_EQ(asked[1], second);

  qvbidi_printer_tag* unknown = qvbidi_open_network_printer("printer-b", nullptr);
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(unknown, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, 1011);
  EXPECT_STREQ(p.error.detail, "Address::GetAddressInfo: name resolution is failed");
  qvbidi_close_printer(named);
  qvbidi_close_printer(unknown);
  EXPECT_EQ(qv::platform::SocketsStartCount(), 0);
}

// An 8 MiB request (a firmware update's size) to a printer that takes 32 KiB
// every 250 ms: the stream's send limit (2 s here) runs from the last byte the
// printer took, so it goes out whole; a printer that stops taking bytes fails
// the send with 1011 "Connection::Send".
TEST(BidiNetwork, SendToASlowPrinterGoesOutWholeAndAStoppedOneFails) {
  std::vector<uint8_t> request(8 << 20);
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  auto s = qvtest::FastSettings();
  s.sendTimeout = std::chrono::milliseconds(2000);
  qv::bidi::communications::win::ScopedNetworkSettings shortSend(s);
  for (bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "printer stops" : "slow printer");
    qvtest::Pace pace;
    pace.stopAfter = stops;
    if (stops) pace.pacedBytes = 128 << 10;
    qvtest::PacedPeer peer(qv::platform::ParseIpv4(qvtest::TestAddress(27)), 0, pace);
    ASSERT_TRUE(peer.ok());
    qv::bidi::communications::win::NetworkStream stream(qvtest::TestAddress16(27), peer.port());
    if (!stops) {
      EXPECT_TRUE(stream.Send(request.data(), static_cast<int32_t>(request.size())));
      while (peer.receivedSize() < request.size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(peer.Received() == request);
      continue;
    }
    try {
      stream.Send(request.data(), static_cast<int32_t>(request.size()));
      ADD_FAILURE() << "the send to a printer that stopped succeeded";
    } catch (const qv::bidi::Error& e) {
      EXPECT_EQ(e.code, 1011);
      EXPECT_STREQ(e.detail, "Connection::Send");
    }
  }
}

TEST(BidiNetwork, ConnectorAndStreamContract) {
  NetPrinter p(26);
  qv::bidi::communications::win::NetworkConnector c("", qvtest::TestAddress16(26));
  EXPECT_EQ(c.GetConnectionInterface(), 1);
  EXPECT_EQ(c.GetMaxPacketSize(), 0u);
  EXPECT_EQ(c.GetName(), "");
  EXPECT_THROW(c.OpenUsbStream(), std::logic_error);
  EXPECT_TRUE(c.IsOnline());

  // A large request goes out whole: the emulator sees every byte.
  std::vector<uint8_t> payload(3 << 20);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13);
  p.printer.SetAnswer(137, {qvemu::bidi::ResultItem(89, 0)});
  qvbidi_start_print(p.handle, payload.data(), payload.size(), &p.error);
  EXPECT_EQ(p.error.code, 0);
  auto requests = p.printer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0].valid);
  EXPECT_EQ(requests[0].items.at(1).payload, payload);
  EXPECT_EQ(requests[0].length % 10240, 0u);
}

}  // namespace
