// The sister models' job-port answers (TCP 48000) to hand-built requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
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

// Builds job-port requests byte by byte, sends them to an emulated printer over TCP or through the
// spooler to a USB device, and checks the parsed answers. BuildRequest makes the request body. On
// TCP, Exchange wraps it in a length-prefixed frame and Packets unwraps the replies; on USB there
// is no frame, so SplitAnswers cuts the byte stream at start records. Both fixtures need Serve
// before Ask, and the USB one also needs Start in between. The stamp put into a request is
// expected back in its answer, which ties the two together.
void Put32(Bytes& b, uint32_t v) {
  // Most significant byte first: 0x01020304 is appended as 01 02 03 04.
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
}

// A request as a printer receives it: 2432 zeros, the start record, the
// items, the end record, zeros to the next 2048 (a whole block when already
// there) and 2048 more.
Bytes BuildRequest(uint32_t stamp, const std::vector<std::pair<uint16_t, Bytes>>& items) {
  Bytes r(2432, 0);
  // The start record is 32 bytes: these 8, the 4-byte stamp and 20 zeros.
  for (uint8_t b : {0x1B, 0x7C, 0x31, 0x30, 0x40, 0x0C, 0x43, 0x00}) r.push_back(b);
  Put32(r, stamp);
  r.resize(r.size() + 20, 0);
  // An item has an 8-byte header, two 0x23 marks, a 16-bit id and a 32-bit payload length, both
  // big-endian, and then the payload.
  for (const auto& [id, data] : items) {
    r.push_back(0x23);
    r.push_back(0x23);
    r.push_back(uint8_t(id >> 8));
    r.push_back(uint8_t(id));
    Put32(r, uint32_t(data.size()));
    r.insert(r.end(), data.begin(), data.end());
  }
  // The end record is 16 bytes: these 8, the same stamp again and 4 zeros. Its fifth byte is 0x24
  // where the start record has 0x40.
  for (uint8_t b : {0x1B, 0x7C, 0x31, 0x30, 0x24, 0x00, 0x00, 0x00}) r.push_back(b);
  Put32(r, stamp);
  r.resize(r.size() + 4, 0);
  // The +1 forces padding even on an exact boundary: 4096 gives (2 + 1) * 2048 + 2048 = 8192. With
  // one 8-byte item the records end at 2496, which gives (1 + 1) * 2048 + 2048 = 6144.
  r.resize((r.size() / 2048 + 1) * 2048 + 2048, 0);
  return r;
}

// The complete "@@" packets at the front of `in`: their payloads.
std::vector<Bytes> Packets(const Bytes& in) {
  std::vector<Bytes> packets;
  size_t at = 0;
  // The position moves on only past a packet known to be whole, so it never exceeds the size and
  // the unsigned subtraction cannot wrap.
  while (in.size() - at >= 8) {
    // The bytes are widened before shifting, so a top byte of 0x80 or more does not overflow an
    // int.
    const size_t length = size_t(in[at + 4]) << 24 | size_t(in[at + 5]) << 16 | size_t(in[at + 6]) << 8 | in[at + 7];
    // A packet whose payload has not fully arrived ends the scan: a header that claims 5 bytes
    // with 4 present yields nothing yet. Exchange relies on this to know when to go on reading.
    if (in.size() - at - 8 < length) break;
    packets.emplace_back(in.begin() + ptrdiff_t(at + 8), in.begin() + ptrdiff_t(at + 8 + length));
    at += 8 + length;
  }
  return packets;
}

// Sends the network frame of `request` and returns the payloads of the first
// `count` answer packets (fewer when the printer sends fewer).
std::vector<Bytes> Exchange(const std::string& address, uint16_t port, const Bytes& request, size_t count = 1) {
  Bytes frame{0x40, 0x40, 0x00, 0x00};
  Put32(frame, uint32_t(request.size()));
  frame.insert(frame.end(), request.begin(), request.end());
  // The callback rescans the whole buffer after every receive, so reading ends once enough packets
  // are whole instead of waiting for the peer to close or the receive to time out.
  const Bytes in =
      qvrig::SendAndRead(address, port, frame, [&](const Bytes& got) { return Packets(got).size() >= count; });
  return Packets(in);
}

// Answers sent one after the other (as a USB printer sends them, zeros
// between): each parsed from its start record to the next.
std::vector<ParsedRequest> SplitAnswers(const Bytes& in) {
  static const uint8_t kStart[5] = {0x1B, 0x7C, 0x31, 0x30, 0x40};
  std::vector<size_t> starts;
  // Writing the bound as i + 5 keeps it correct for inputs shorter than five bytes, where size() -
  // 5 would wrap.
  for (size_t i = 0; i + 5 <= in.size(); ++i)
    if (std::equal(kStart, kStart + 5, in.begin() + ptrdiff_t(i))) starts.push_back(i);
  std::vector<ParsedRequest> answers;
  for (size_t k = 0; k < starts.size(); ++k) {
    // A slice runs up to the next start record, so filler zeros belong to the answer before them.
    // With starts at 0 and 600 the first slice is bytes 0 to 599 and the second runs to the end of
    // the input.
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : in.size();
    answers.push_back(ParseRequest(std::span<const uint8_t>(in.data() + starts[k], end - starts[k])));
  }
  return answers;
}

// Each model's status request, answer item and its size.
struct StatusCase {
  SisterModel model;
  uint16_t request, answer;
  size_t size;
};
// kQvrMax and kQvr2 share request and answer ids, so the payload size, 700 against 696, is what
// tells their answers apart.
constexpr StatusCase kStatusCases[] = {{SisterModel::kQvrMax, 143, 94, 700},
                                       {SisterModel::kQvr5Sp, 184, 184, 720},
                                       {SisterModel::kQvr5, 164, 110, 720},
                                       {SisterModel::kQvr2, 143, 94, 696}};

class rig_JobPort : public ::testing::Test {
 protected:
  // May be called repeatedly in one test: the assignment destroys the previous printer before the
  // new one is started. The ASSERT leaves only this helper on failure, not the calling test.
  void Serve(SisterModel model) {
    printer_ = std::make_unique<BidiPrinter>(qvtest::LoopbackAddress(45), 0);
    ServeBidi(*printer_, Profile(model));
    ASSERT_EQ(printer_->Start(), 0);
  }
  ParsedRequest Ask(const Bytes& request) {
    // The port comes from the running emulator, since the printer was created with port 0.
    auto packets = Exchange(printer_->address(), printer_->emulator().port(), request);
    EXPECT_EQ(packets.size(), 1u);
    // Without a packet an empty request is returned, so callers must assert the item count before
    // they index items.
    return packets.empty() ? ParsedRequest{} : ParseRequest(packets[0]);
  }
  std::unique_ptr<BidiPrinter> printer_;
};

TEST_F(rig_JobPort, Qvr2RequestWithItsZeroTailIsAnsweredWithItsStamp) {
  Serve(SisterModel::kQvr2);
  // 2432 + 32 + (8 + 1608) + 16 = 4096 bytes to the end record.
  const Bytes request = BuildRequest(0x01020304, {{143, Bytes(1608, 0)}});
  // The end record stops exactly on a block boundary, so this is the case where a whole extra
  // block of padding is added before the final 2048.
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
  // The 8192 bytes sent less the 4096 up to the end record leave 4096 zeros.
  EXPECT_EQ(seen.tailZeros, 4096u);
  EXPECT_TRUE(seen.tailAllZero);
}

TEST_F(rig_JobPort, StatusItemsPerModel) {
  for (const StatusCase& c : kStatusCases) {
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
  // Serve has no parameters for these two values. The first becomes the leading payload byte and
  // the second cuts the payload to 3 bytes, hence 2A 00 00 below.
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
  // The two words in the 16 bytes a start-print answer takes at least.
  EXPECT_EQ(answer.items[0].payload, Bytes(16, 0));
}

TEST_F(rig_JobPort, Qvr2LogBlocksOutOfOrderInOnePacket) {
  Serve(SisterModel::kQvr2);
  printer_->SetAnswer(
      35, {LogBlockItem(1, 1, {0xB1}, false), LogBlockItem(0, 0, {0xA0, 0xA1}, false), LogBlockItem(2, 2, {}, true)});
  const ParsedRequest answer = Ask(BuildRequest(9, {{35, Bytes(8, 0)}}));
  ASSERT_EQ(answer.items.size(), 3u);
  // A log block's payload is two 32-bit numbers, the 32-bit data length, a last-block flag byte
  // and three zeros, then the data. The two numbers are equal in these blocks, so this test does
  // not pin down their order.
  EXPECT_EQ(answer.items[0].payload, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0xB1}));
  EXPECT_EQ(answer.items[1].payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0xA0, 0xA1}));
  // The blocks come back in the order they were set, 1, 0, 2, and are not sorted. The last one
  // carries the flag and has length 0.
  EXPECT_EQ(answer.items[2].payload, (Bytes{0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(rig_JobPort, LogBlocksInEachModelsPacketShape) {
  // Blocks out of order with a gap (no block 3), the last flagged.
  const std::vector<AnswerItem> blocks = {LogBlockItem(2, 2, {0xC2}, false), LogBlockItem(0, 0, {0xA0, 0xA1}, false),
                                          LogBlockItem(4, 3, {}, true)};
  for (SisterModel model : {SisterModel::kQvrMax, SisterModel::kQvr5Sp, SisterModel::kQvr5, SisterModel::kQvr2}) {
    const ModelProfile& profile = Profile(model);
    SCOPED_TRACE(profile.key);
    // The printer is set up by hand here so that the log answer is in place before Start.
    printer_ = std::make_unique<BidiPrinter>(qvtest::LoopbackAddress(45), 0);
    ServeBidi(*printer_, profile);
    ServeLog(*printer_, profile, blocks);
    ASSERT_EQ(printer_->Start(), 0);
    // One answer in one packet, whether the printer sends it whole or a block a send.
    const size_t packets = 1;
    const std::vector<Bytes> got =
        Exchange(printer_->address(), printer_->emulator().port(), BuildRequest(11, {{35, Bytes(8, 0)}}), packets);
    ASSERT_EQ(got.size(), packets);
    std::vector<ParsedItem> items;
    for (const Bytes& packet : got) {
      const ParsedRequest answer = ParseRequest(packet);
      ASSERT_TRUE(answer.valid) << answer.problem;
      EXPECT_EQ(answer.stamp, 11u);
      EXPECT_EQ(answer.items.size(), 3u);
      items.insert(items.end(), answer.items.begin(), answer.items.end());
    }
    // The sizes must match before the loop below, which indexes both lists together.
    ASSERT_EQ(items.size(), blocks.size());
    for (size_t k = 0; k < blocks.size(); ++k) {
      EXPECT_EQ(items[k].id, 6);
      EXPECT_EQ(items[k].payload, blocks[k].data) << "block " << k;
    }
  }
}

// Requests through the spooler to a USB printer, the answers read from the
// device as the communication library reads them.
class rig_JobPortUsb : public ::testing::Test {
 protected:
  // Seeds the printer queue and prepares the emulator but does not attach it; Start does that. The
  // model key in the printer name gives the models separate queues when one test goes through
  // several on the same machine root.
  void Serve(SisterModel model) {
    qv::platform::SpoolerBench::SetCallerIsAdministrator(true);
    qvrig::SisterSeed seed;
    seed.model = model;
    seed.printer = std::string("rig USB ") + Profile(model).key;
    seed.port = qvrig::SeedPort::kUsb;
    seeded_ = qvrig::SeedSisterPrinter(seed);
    printer_ = std::make_unique<BidiPrinter>();
    ServeBidi(*printer_, Profile(model));
  }
  // Needs seeded_.port, so Serve has to run first.
  void Start() { ASSERT_EQ(printer_->StartDevice(qv::platform::Spooler::DeviceEndpoint(seeded_.port)), 0); }
  // Sends `request` as one RAW job and reads until `count` answers are whole.
  std::vector<ParsedRequest> Ask(const Bytes& request, size_t count = 1) {
    namespace qp = qv::platform;
    qp::PrinterHandle h = nullptr;
    EXPECT_TRUE(qp::Spooler::OpenPrinter(seeded_.printer, 0, &h));
    qp::DocInfo doc;
    doc.document = "Realtime Status";
    EXPECT_NE(qp::Spooler::StartDocPrinter(h, doc), 0u);
    EXPECT_TRUE(qp::Spooler::StartPagePrinter(h));
    uint32_t written = 0;
    EXPECT_TRUE(qp::Spooler::WritePrinter(h, request.data(), uint32_t(request.size()), &written));
    EXPECT_TRUE(qp::Spooler::EndPagePrinter(h));
    EXPECT_TRUE(qp::Spooler::EndDocPrinter(h));
    qp::Spooler::ClosePrinter(h);

    // Widens the path one char at a time, which is correct for plain ASCII text.
    const std::u16string path(seeded_.usbInterface.begin(), seeded_.usbInterface.end());
    qp::usb::DeviceHandle device =
        qp::usb::CreateFile(path, qp::usb::kGenericRead, 0, qp::usb::kOpenExisting, qp::usb::kFileFlagOverlapped);
    EXPECT_NE(device, nullptr);
    // The check above does not stop the function, so a null handle has to leave here before it is
    // read from.
    if (!device) return {};
    Bytes in;
    std::vector<ParsedRequest> answers;
    // Parses everything received so far again and stores the result in answers as a side effect.
    // The last answer may still be cut off in the middle, so the count alone is not enough and
    // each one must also be valid.
    auto whole = [&] {
      answers = SplitAnswers(in);
      return answers.size() >= count &&
             std::all_of(answers.begin(), answers.end(), [](const ParsedRequest& a) { return a.valid; });
    };
    // The limit of 64 reads of up to 512 bytes, 32768 in total, ends the loop even when the device
    // keeps returning short or empty reads.
    for (int reads = 0; reads < 64 && !whole(); ++reads) {
      uint8_t buf[512];
      uint32_t got = 0;
      qp::usb::Overlapped io;
      // A false return with kErrorIoPending means the read is under way, not that it failed; its
      // byte count is fetched once the wait succeeds.
      if (!qp::usb::ReadFile(device, buf, sizeof buf, &got, &io)) {
        EXPECT_EQ(qp::GetLastError(), qp::kErrorIoPending);
        if (qp::usb::WaitForIo(io, 3000) != 0) {
          // buf and io live only for this pass of the loop, so a read still pending must be
          // cancelled and waited for before they go out of scope.
          qp::usb::CancelIo(device);
          qp::usb::WaitForIo(io, 3000);
          break;
        }
        EXPECT_TRUE(qp::usb::GetOverlappedResult(device, io, &got, false));
      }
      in.insert(in.end(), buf, buf + got);
    }
    qp::usb::CloseHandle(device);
    EXPECT_EQ(answers.size(), count) << in.size() << " bytes read";
    for (const ParsedRequest& a : answers) EXPECT_TRUE(a.valid) << a.problem;
    return answers;
  }
  void TearDown() override {
    // The printer can be missing if seeding threw before Serve created it.
    if (printer_) printer_->Stop();
  }

  // Members are destroyed in reverse order, so the machine root declared first outlives the
  // printer.
  qv::platform::ScopedMachineRoot root_;
  qvrig::SeededSister seeded_;
  std::unique_ptr<BidiPrinter> printer_;
};

TEST_F(rig_JobPortUsb, Qvr2RequestOverUsbIsAnsweredWithItsStamp) {
  Serve(SisterModel::kQvr2);
  Start();
  const std::vector<ParsedRequest> answers = Ask(BuildRequest(0x0A0B0C0D, {{143, Bytes(1608, 0)}}));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].stamp, 0x0A0B0C0Du);
  ASSERT_EQ(answers[0].items.size(), 1u);
  EXPECT_EQ(answers[0].items[0].id, 94);
  EXPECT_EQ(answers[0].items[0].payload.size(), 696u);
  ASSERT_EQ(printer_->Requests().size(), 1u);
  EXPECT_EQ(printer_->Requests()[0].leadingZeros, 2432u);
  EXPECT_EQ(printer_->Requests()[0].tailZeros, 4096u);
}

TEST_F(rig_JobPortUsb, StatusItemsAndLogBlocksPerModel) {
  const std::vector<AnswerItem> blocks = {LogBlockItem(1, 1, {0xB1}, false), LogBlockItem(0, 0, {0xA0}, false),
                                          LogBlockItem(2, 2, {}, true)};
  for (const StatusCase& c : kStatusCases) {
    const ModelProfile& profile = Profile(c.model);
    SCOPED_TRACE(profile.key);
    Serve(c.model);
    Start();
    std::vector<ParsedRequest> answers = Ask(BuildRequest(21, {{c.request, Bytes(8, 0)}}));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].items.size(), 1u);
    EXPECT_EQ(answers[0].items[0].id, c.answer);
    EXPECT_EQ(answers[0].items[0].payload.size(), c.size);

    // Installed while the printer is already running, so the next request sees the log answer
    // without a restart.
    ServeLog(*printer_, profile, blocks);
    answers = Ask(BuildRequest(22, {{35, Bytes(8, 0)}}));
    std::vector<ParsedItem> items;
    // Items are gathered over the answers received, so the comparison below depends on block order
    // and not on how the blocks were divided among answers.
    for (const ParsedRequest& a : answers) {
      EXPECT_EQ(a.stamp, 22u);
      items.insert(items.end(), a.items.begin(), a.items.end());
    }
    ASSERT_EQ(items.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(items[k].payload, blocks[k].data) << "block " << k;
    // Stops this model's device before the next pass seeds another USB printer. For the last model
    // TearDown calls Stop once more, so a second call must be harmless.
    printer_->Stop();
  }
}

}  // namespace
}  // namespace qvemu::bidi
