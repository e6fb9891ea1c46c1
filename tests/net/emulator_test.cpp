// The printer emulator as a peer: framing, replies, refusal, cuts and stalls.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/socket.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/loopback.h"

namespace qp = qv::platform;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> Framed(const std::vector<uint8_t>& body) {
  uint32_t n = uint32_t(body.size());
  std::vector<uint8_t> out(8 + body.size());
  const uint8_t head[8] = {0x40, 0x40, 0, 0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  std::copy(std::begin(head), std::end(head), out.begin());
  std::copy(body.begin(), body.end(), out.begin() + 8);
  return out;
}

// The largest queue the system grows a TCP socket's send or receive side to
// (the last figure of tcp_wmem / tcp_rmem), so that a job can be made longer
// than both queues of a connection on any machine.
size_t LargestQueue(const char* file) {
  std::ifstream in(file);
  size_t least = 0, initial = 0, most = 0;
  if (!(in >> least >> initial >> most)) return 8u << 20;
  return most;
}

qp::Socket Connect(const qvemu::PrinterEmulator& emu) {
  qp::Socket s;
  EXPECT_EQ(qp::Socket::ConnectTcp(emu.ipv4(), emu.port(), 1000ms, &s), 0);
  return s;
}

TEST(Emulator, JobsOnOneConnectionAreSplitByHeaderAndAnswered) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(21), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  emu.SetJobHandler([](const qvemu::ReceivedJob& job) {
    return qvemu::Reply{qvemu::Action::Send({uint8_t(job.data.size())}), qvemu::Action::Sleep(5),
                        qvemu::Action::Send(job.data)};
  });
  qp::Socket s = Connect(emu);
  for (std::vector<uint8_t> body : {std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{}}) {
    auto wire = Framed(body);
    ASSERT_EQ(s.SendAll(wire.data(), wire.size()), 0);
    std::vector<uint8_t> answer(1 + body.size());
    size_t got = 0;
    EXPECT_EQ(s.ReceiveAll(answer.data(), answer.size(), 2000ms, &got), 0);
    EXPECT_EQ(answer[0], body.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), answer.begin() + 1));
  }
  s.Close();
  ASSERT_TRUE(emu.WaitForJobs(2, 2000ms));
  auto jobs = emu.Jobs();
  EXPECT_TRUE(jobs[0].framed && jobs[0].complete);
  EXPECT_EQ(jobs[0].declaredLength, 3u);
  EXPECT_EQ(jobs[0].data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(jobs[1].declaredLength, 0u);
  EXPECT_EQ(emu.Connections().at(0).size(), 8u + 3 + 8);
}

TEST(Emulator, PacketFramingKeepsTheCommand) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(24), 0, qvemu::Framing::kPacket);
  ASSERT_EQ(emu.Start(), 0);
  emu.SetJobHandler([](const qvemu::ReceivedJob& job) {
    return qvemu::Reply{qvemu::Action::Send({uint8_t(job.command >> 8), uint8_t(job.command)})};
  });
  qp::Socket s = Connect(emu);
  const uint8_t packet[10] = {0x40, 0x40, 0x01, 0x02, 0, 0, 0, 2, 0xAA, 0xBB};
  ASSERT_EQ(s.SendAll(packet, sizeof packet), 0);
  uint8_t answer[2];
  size_t got = 0;
  EXPECT_EQ(s.ReceiveAll(answer, 2, 2000ms, &got), 0);
  EXPECT_EQ(answer[0], 0x01);
  EXPECT_EQ(answer[1], 0x02);
  ASSERT_TRUE(emu.WaitForJobs(1, 1000ms));
  auto jobs = emu.Jobs();
  EXPECT_TRUE(jobs[0].framed && jobs[0].complete);
  EXPECT_EQ(jobs[0].data, (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(Emulator, ShortJobAndForeignBytesAreRecordedAsIncomplete) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(22), 0);
  ASSERT_EQ(emu.Start(), 0);
  {
    qp::Socket s = Connect(emu);
    auto wire = Framed({9, 9, 9, 9});
    ASSERT_EQ(s.SendAll(wire.data(), wire.size() - 2), 0);
  }
  {
    qp::Socket s = Connect(emu);
    ASSERT_EQ(s.SendAll("GET /", 5), 0);
  }
  ASSERT_TRUE(emu.WaitForJobs(2, 2000ms));
  auto jobs = emu.Jobs();
  std::sort(jobs.begin(), jobs.end(), [](auto& a, auto& b) { return a.connection < b.connection; });
  EXPECT_TRUE(jobs[0].framed);
  EXPECT_FALSE(jobs[0].complete);
  EXPECT_EQ(jobs[0].received, 2u);
  EXPECT_FALSE(jobs[1].framed);
  EXPECT_EQ(std::string(jobs[1].data.begin(), jobs[1].data.end()), "GET /");
}

TEST(Emulator, RefuseCutAndStall) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(23), 0);
  ASSERT_EQ(emu.Start(), 0);
  uint16_t port = emu.port();

  emu.SetBehaviour(qvemu::Behaviour::kRefuse);
  qp::Socket s;
  EXPECT_EQ(qp::Socket::ConnectTcp(emu.ipv4(), port, 500ms, &s), qp::kWsaeConnRefused);
  emu.SetBehaviour(qvemu::Behaviour::kServe);
  EXPECT_EQ(emu.port(), port);
  EXPECT_EQ(qp::Socket::ConnectTcp(emu.ipv4(), port, 500ms, &s), 0);
  s.Close();

  emu.SetBehaviour(qvemu::Behaviour::kCut, 10);
  s = Connect(emu);
  std::vector<uint8_t> big(4 << 20, 7);
  auto wire = Framed(big);
  // The peer's reset ends the send. How much the two queues take before the
  // reset arrives depends on the machine (the system grows them to several
  // MiB, and a slow peer closes late), so the sender goes on until it fails,
  // bounded far above any queue sizes.
  int sendRc = s.SendAll(wire.data(), wire.size(), nullptr, 2000ms);
  for (int round = 0; sendRc == 0 && round < 64; ++round) sendRc = s.SendAll(big.data(), big.size(), nullptr, 2000ms);
  EXPECT_NE(sendRc, 0);
  ASSERT_TRUE(emu.WaitForJobs(1, 2000ms));
  EXPECT_EQ(emu.Jobs().back().received, 2u);  // 8 header bytes + 2

  // A job longer than what the sender's queue and the stalled peer's
  // untouched receive buffer take together: the send ends once nothing moved
  // for the limit.
  emu.SetBehaviour(qvemu::Behaviour::kStall);
  s = Connect(emu);
  const size_t queues = LargestQueue("/proc/sys/net/ipv4/tcp_wmem") + LargestQueue("/proc/sys/net/ipv4/tcp_rmem");
  std::vector<uint8_t> large(std::max<size_t>(16u << 20, queues + (4u << 20)), 9);
  auto largeWire = Framed(large);
  size_t sent = 0;
  EXPECT_EQ(s.SendAll(largeWire.data(), largeWire.size(), &sent, 200ms), qp::kWsaeTimedOut);
  EXPECT_LT(sent, largeWire.size());
  emu.SetBehaviour(qvemu::Behaviour::kServe);  // reading resumes
  EXPECT_EQ(s.SendAll(largeWire.data() + sent, largeWire.size() - sent, nullptr, 5000ms), 0);
  ASSERT_TRUE(emu.WaitForJobs(2, 5000ms));
  EXPECT_TRUE(emu.Jobs().back().complete);
  EXPECT_EQ(emu.Jobs().back().hash, qvemu::Fnv1a64(large.data(), large.size()));
}

TEST(Emulator, DeviceEndpointTakesOneJobPerConnectionAndAnswers) {
  auto path = std::filesystem::temp_directory_path() / ("qvemu-dev-" + std::to_string(::getpid()) + ".sock");
  qvemu::PrinterEmulator emu;
  ASSERT_EQ(emu.StartDevice(path), 0);
  emu.SetJobHandler([](const qvemu::ReceivedJob&) { return qvemu::Reply{qvemu::Action::Send({'o', 'k'})}; });
  qp::Socket s;
  ASSERT_EQ(qp::Socket::ConnectLocal(path, 1000ms, &s), 0);
  ASSERT_EQ(s.SendAll("status?", 7), 0);
  s.ShutdownSend();
  char answer[2];
  size_t got = 0;
  EXPECT_EQ(s.ReceiveAll(answer, 2, 2000ms, &got), 0);
  EXPECT_EQ(std::string(answer, 2), "ok");
  ASSERT_TRUE(emu.WaitForJobs(1, 1000ms));
  auto jobs = emu.Jobs();
  EXPECT_EQ(std::string(jobs[0].data.begin(), jobs[0].data.end()), "status?");
  emu.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
