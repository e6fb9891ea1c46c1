// The sister models' job-port answers (TCP 48000) to hand-built requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvemu/model_profiles.h"
#include "platform/host_constants.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "platform/usb/usb.h"
#include "qvrig/client.h"
#include "qvrig/seed.h"
#include "qvtest/loopback.h"

namespace qvemu::bidi {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
}

// A request as a printer receives it: 2432 zeros, the start record, the
// items, the end record, zeros to the next 2048 (a whole block when already
// there) and 2048 more.
Bytes BuildRequest(uint32_t stamp, const std::vector<std::pair<uint16_t, Bytes>>& items) {
  Bytes r(2432, 0);
  for (uint8_t b : {0x1B, 0x7C, 0x31, 0x30, 0x40, 0x0C, 0x43, 0x00}) r.push_back(b);
  Put32(r, stamp);
  r.resize(r.size() + 20, 0);
  for (const auto& [id, data] : items) {
    r.push_back(0x23);
    r.push_back(0x23);
    r.push_back(uint8_t(id >> 8));
    r.push_back(uint8_t(id));
    Put32(r, uint32_t(data.size()));
    r.insert(r.end(), data.begin(), data.end());
  }
  for (uint8_t b : {0x1B, 0x7C, 0x31, 0x30, 0x24, 0x00, 0x00, 0x00}) r.push_back(b);
  Put32(r, stamp);
  r.resize(r.size() + 4, 0);
  r.resize((r.size() / 2048 + 1) * 2048 + 2048, 0);
  return r;
}

// Sends the network frame of `request` and returns the answer packets' payloads.
std::vector<Bytes> Exchange(const std::string& address, uint16_t port, const Bytes& request) {
  Bytes frame{0x40, 0x40, 0x00, 0x00};
  Put32(frame, uint32_t(request.size()));
  frame.insert(frame.end(), request.begin(), request.end());
  // One packet answers one request: read until it is complete.
  auto length = [](const Bytes& in) {
    return size_t(in[4]) << 24 | size_t(in[5]) << 16 | size_t(in[6]) << 8 | in[7];
  };
  const Bytes in = qvrig::SendAndRead(address, port, frame,
                                      [&](const Bytes& got) { return got.size() >= 8 && got.size() >= 8 + length(got); });
  std::vector<Bytes> packets;
  if (in.size() >= 8 && in.size() >= 8 + length(in))
    packets.emplace_back(in.begin() + 8, in.begin() + 8 + ptrdiff_t(length(in)));
  return packets;
}

class rig_JobPort : public ::testing::Test {
 protected:
  void Serve(SisterModel model) {
    printer_ = std::make_unique<BidiPrinter>(qvtest::LoopbackAddress(45), 0);
    ServeBidi(*printer_, Profile(model));
    ASSERT_EQ(printer_->Start(), 0);
  }
  ParsedRequest Ask(const Bytes& request) {
    auto packets = Exchange(printer_->address(), printer_->emulator().port(), request);
    EXPECT_EQ(packets.size(), 1u);
    return packets.empty() ? ParsedRequest{} : ParseRequest(packets[0]);
  }
  std::unique_ptr<BidiPrinter> printer_;
};

TEST_F(rig_JobPort, Qvr2RequestWithItsZeroTailIsAnsweredWithItsStamp) {
  Serve(SisterModel::kQvr2);
  // 2432 + 32 + (8 + 1608) + 16 = 4096 bytes to the end record.
  const Bytes request = BuildRequest(0x01020304, {{143, Bytes(1608, 0)}});
  ASSERT_EQ(request.size(), 4096u + 2048 + 2048);
  const ParsedRequest answer = Ask(request);
  ASSERT_TRUE(answer.valid) << answer.problem;
  EXPECT_EQ(answer.stamp, 0x01020304u);
  ASSERT_EQ(answer.items.size(), 1u);
  EXPECT_EQ(answer.items[0].id, 94);
  EXPECT_EQ(answer.items[0].payload.size(), 696u);

  ASSERT_EQ(printer_->Requests().size(), 1u);
  const ParsedRequest seen = printer_->Requests()[0];
  EXPECT_EQ(seen.leadingZeros, 2432u);
  EXPECT_EQ(seen.tailZeros, 4096u);
  EXPECT_TRUE(seen.tailAllZero);
}

TEST_F(rig_JobPort, StatusItemsPerModel) {
  struct Case {
    SisterModel model;
    uint16_t request, answer;
    size_t size;
  } cases[] = {{SisterModel::kQvrMax, 143, 94, 700},
               {SisterModel::kQvr5Sp, 184, 184, 720},
               {SisterModel::kQvr5, 164, 110, 720},
               {SisterModel::kQvr2, 143, 94, 696}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Profile(c.model).key);
    Serve(c.model);
    const ParsedRequest answer = Ask(BuildRequest(77, {{c.request, Bytes(8, 0)}}));
    ASSERT_EQ(answer.items.size(), 1u);
    EXPECT_EQ(answer.items[0].id, c.answer);
    EXPECT_EQ(answer.items[0].payload.size(), c.size);
    EXPECT_EQ(answer.items[0].payload[0], 0) << "answer code";
  }
}

TEST_F(rig_JobPort, AnswerCodesAndShortStatusItems) {
  printer_ = std::make_unique<BidiPrinter>(qvtest::LoopbackAddress(45), 0);
  ServeBidi(*printer_, Profile(SisterModel::kQvr5), 0x2A, 3);
  ASSERT_EQ(printer_->Start(), 0);
  const ParsedRequest answer = Ask(BuildRequest(3, {{164, Bytes(8, 0)}}));
  ASSERT_EQ(answer.items.size(), 1u);
  EXPECT_EQ(answer.items[0].id, 110);
  EXPECT_EQ(answer.items[0].payload, (Bytes{0x2A, 0, 0}));
}

TEST_F(rig_JobPort, TwoItemRequestsGetOnePacket) {
  Serve(SisterModel::kQvr5Sp);
  // Identifiers (22 + 108 -> 60) and the platen height (22 + 160 -> 106).
  ParsedRequest answer = Ask(BuildRequest(5, {{22, Bytes(8, 0)}, {108, Bytes(8, 0)}}));
  ASSERT_EQ(answer.items.size(), 2u);
  EXPECT_EQ(answer.items[1].id, 60);
  EXPECT_GE(answer.items[1].payload.size(), 46u);
  answer = Ask(BuildRequest(6, {{22, Bytes(8, 0)}, {160, Bytes(16, 0)}}));
  ASSERT_EQ(answer.items.size(), 2u);
  EXPECT_EQ(answer.items[1].id, 106);
  EXPECT_EQ(answer.items[1].payload, Bytes(16, 0));
  answer = Ask(BuildRequest(7, {{137, Bytes(4, 1)}}));
  ASSERT_EQ(answer.items.size(), 1u);
  EXPECT_EQ(answer.items[0].id, 89);
  EXPECT_EQ(answer.items[0].payload.size(), 8u) << "two words";
}

TEST_F(rig_JobPort, Qvr2LogBlocksOutOfOrderInOnePacket) {
  Serve(SisterModel::kQvr2);
  printer_->SetAnswer(35, {LogBlockItem(1, 1, {0xB1}, false), LogBlockItem(0, 0, {0xA0, 0xA1}, false),
                           LogBlockItem(2, 2, {}, true)});
  const ParsedRequest answer = Ask(BuildRequest(9, {{35, Bytes(8, 0)}}));
  ASSERT_EQ(answer.items.size(), 3u);
  EXPECT_EQ(answer.items[0].payload, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0xB1}));
  EXPECT_EQ(answer.items[1].payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0xA0, 0xA1}));
  EXPECT_EQ(answer.items[2].payload, (Bytes{0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0}));
}

// The same request through the spooler to a USB printer, the answer read from
// the device as the communication library reads it.
TEST(rig_JobPortUsb, Qvr2RequestOverUsbIsAnsweredWithItsStamp) {
  namespace qp = qv::platform;
  qp::ScopedMachineRoot root;
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  qvrig::SisterSeed seed;
  seed.model = SisterModel::kQvr2;
  seed.printer = "rig QVR2 USB";
  seed.port = qvrig::SeedPort::kUsb;
  const qvrig::SeededSister s = qvrig::SeedSisterPrinter(seed);
  BidiPrinter printer;
  ServeBidi(printer, Profile(SisterModel::kQvr2));
  ASSERT_EQ(printer.StartDevice(qp::Spooler::DeviceEndpoint(s.port)), 0);

  const Bytes request = BuildRequest(0x0A0B0C0D, {{143, Bytes(1608, 0)}});
  qp::PrinterHandle h = nullptr;
  ASSERT_TRUE(qp::Spooler::OpenPrinter(s.printer, 0, &h));
  qp::DocInfo doc;
  doc.document = "QVR2 Realtime Status";
  ASSERT_NE(qp::Spooler::StartDocPrinter(h, doc), 0u);
  ASSERT_TRUE(qp::Spooler::StartPagePrinter(h));
  uint32_t written = 0;
  ASSERT_TRUE(qp::Spooler::WritePrinter(h, request.data(), uint32_t(request.size()), &written));
  ASSERT_TRUE(qp::Spooler::EndPagePrinter(h));
  ASSERT_TRUE(qp::Spooler::EndDocPrinter(h));
  qp::Spooler::ClosePrinter(h);

  const std::u16string path(s.usbInterface.begin(), s.usbInterface.end());
  qp::usb::DeviceHandle device =
      qp::usb::CreateFile(path, qp::usb::kGenericRead, 0, qp::usb::kOpenExisting, qp::usb::kFileFlagOverlapped);
  ASSERT_NE(device, nullptr);
  Bytes in;
  ParsedRequest answer;
  for (int reads = 0; reads < 64 && !answer.valid; ++reads) {
    uint8_t buf[512];
    uint32_t got = 0;
    qp::usb::Overlapped io;
    if (!qp::usb::ReadFile(device, buf, sizeof buf, &got, &io)) {
      ASSERT_EQ(qp::GetLastError(), qp::kErrorIoPending);
      if (qp::usb::WaitForIo(io, 3000) != 0) {
        qp::usb::CancelIo(device);
        qp::usb::WaitForIo(io, 3000);
        break;
      }
      ASSERT_TRUE(qp::usb::GetOverlappedResult(device, io, &got, false));
    }
    in.insert(in.end(), buf, buf + got);
    answer = ParseRequest(in);
  }
  qp::usb::CloseHandle(device);
  printer.Stop();
  ASSERT_TRUE(answer.valid) << answer.problem << " after " << in.size() << " bytes";
  EXPECT_EQ(answer.stamp, 0x0A0B0C0Du);
  ASSERT_EQ(answer.items.size(), 1u);
  EXPECT_EQ(answer.items[0].id, 94);
  EXPECT_EQ(answer.items[0].payload.size(), 696u);
  ASSERT_EQ(printer.Requests().size(), 1u);
  EXPECT_EQ(printer.Requests()[0].leadingZeros, 2432u);
  EXPECT_EQ(printer.Requests()[0].tailZeros, 4096u);
}

}  // namespace
}  // namespace qvemu::bidi
