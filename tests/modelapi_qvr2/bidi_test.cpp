// The QVR2 build of the communication library: its request bytes, its four
// commands and the guarded operations, against fake connectors (framing and
// the catch rules) and the printer emulator's QVR2 profile over TCP 48000 and
// a USB device endpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "bidi/error.h"
#include "bidi/internal/c_frame.h"
#include "bidi/usb.h"
#include "fakes.h"
#include "net_fixture.h"
#include "platform/spooler.h"
#include "platform/sync.h"
#include "qvemu/bidi_printer.h"
#include "qvemu/model_profiles.h"
#include "qvr2bidi/qvr2_bidi.h"
#include "usb_fixture.h"

namespace {

namespace q2 = qv::bidi::Qvr2;
namespace emu = qvemu::bidi;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const emu::ModelProfile& Qvr2Profile() { return emu::Profile(emu::SisterModel::kQvr2); }

// Writes the number high byte first, the order the frames use for stamps and lengths: Be32(6144)
// gives 00 00 18 00.
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Joins the parts in the order given, so an expected frame can be laid out record by record and
// compared as one byte vector.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A stream that answers what it was sent: the handler sees the parsed request
// and gives the bytes to read back (then the stream ends or times out).
struct Peer {
  // Runs once for each Send, so it must be set before the first operation; calling an empty
  // std::function would throw std::bad_function_call instead of answering.
  std::function<Bytes(const emu::ParsedRequest&)> answer;
  bool timeoutAtEnd = false;
  // One entry for each Send, kept exactly as passed in; on the network road that includes the 8
  // header bytes in front of the body.
  std::vector<Bytes> sent;
};

// The peer is shared with the test, so the recorded requests can still be read after the stream
// and its connector are gone. The answer is worked out during Send and only handed out by Receive,
// which means no thread or real connection is involved.
class PeerStream : public qv::bidi::communications::Stream {
 public:
  PeerStream(std::shared_ptr<Peer> peer, bool network) : peer_(std::move(peer)), network_(network) {}
  bool Send(const uint8_t* data, int32_t size) override {
    peer_->sent.emplace_back(data, data + size);
    std::span<const uint8_t> body(data, size_t(size));
    // Skips the packet header, 40 40 00 00 and a 4-byte length, because the parser expects the
    // bare body. This relies on a network request arriving whole in one Send of at least 8 bytes.
    if (network_) body = body.subspan(8);
    // Assigning replaces whatever was left unread of an earlier answer, so a new request starts
    // with only its own reply pending.
    pending_ = peer_->answer(emu::ParseRequest(body));
    if (network_) pending_ = emu::BuildPacket(pending_);
    return true;
  }
  // Hands out at most one buffer's worth and keeps the rest for the next call, so a 20-byte answer
  // read through a 16-byte buffer comes as 16 and then 4 bytes. Once nothing is pending it either
  // throws the time-out or reports the end with 0 bytes, as the peer's flag chooses.
  size_t Receive(std::span<uint8_t> buffer, bool& more) override {
    if (pending_.empty()) {
      if (peer_->timeoutAtEnd) throw qv::bidi::communications::TimeoutException("read");
      more = false;
      return 0;
    }
    const size_t n = std::min(buffer.size(), pending_.size());
    std::memcpy(buffer.data(), pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + long(n));
    // Stays true even when this call took the last pending byte; the end only shows on the
    // following call, which finds nothing pending.
    more = true;
    return n;
  }

 private:
  std::shared_ptr<Peer> peer_;
  bool network_;
  Bytes pending_;
};

// A connector whose driver and device name QVR800: the QVR2 build must not
// ask either (the model calls throw).
class PeerConnector : public qv::bidi::communications::Connector {
 public:
  // The kind is what GetConnectionInterface reports, and so what the library can choose a road by.
  // It must agree with the stream opened, since only the network stream strips and adds packet
  // headers.
  PeerConnector(std::shared_ptr<Peer> peer, int kind) : Connector("QVR800 USB"), peer_(std::move(peer)), kind_(kind) {}
  std::string GetDeviceId() override { throw std::logic_error("device id asked"); }
  std::unique_ptr<qv::bidi::communications::Stream> OpenUsbStream() override {
    return std::make_unique<PeerStream>(peer_, false);
  }
  std::unique_ptr<qv::bidi::communications::Stream> OpenNetworkStream(uint16_t) override {
    return std::make_unique<PeerStream>(peer_, true);
  }
  bool IsOnline() override { return true; }
  int GetConnectionInterface() override { return kind_; }
  size_t GetMaxPacketSize() override { return 0; }
  std::string GetModelName() override { throw std::logic_error("model asked"); }

 private:
  std::shared_ptr<Peer> peer_;
  int kind_;
};

// Each connector the factory makes shares the one peer, so requests of successive operations
// gather in the same sent list. The caller owns the tag and gives it back with ClosePrinter.
qvbidi_printer_tag* PeerPrinter(std::shared_ptr<Peer> peer, int kind) {
  auto* tag = new qvbidi_printer_tag;
  tag->printer = std::make_unique<qv::bidi::SystemPrinter>(
      "QVR800 USB", [peer, kind] { return std::make_unique<PeerConnector>(peer, kind); });
  return tag;
}

// Answers every request item from a table of answer items.
std::function<Bytes(const emu::ParsedRequest&)> Answers(std::map<uint16_t, std::vector<emu::AnswerItem>> table) {
  // The table is captured by value because the function outlives this call. An item with no entry
  // adds nothing to the answer, and the reply carries the request's own stamp so that it counts as
  // the answer to it.
  return [table](const emu::ParsedRequest& r) {
    std::vector<emu::AnswerItem> items;
    for (const auto& item : r.items) {
      const auto it = table.find(item.id);
      if (it != table.end()) items.insert(items.end(), it->second.begin(), it->second.end());
    }
    return emu::BuildAnswer(r.stamp, items);
  };
}

// ---- request bytes ------------------------------------------------------------

TEST(Qvr2Framing, GoldenRequestOnBothRoads) {
  // The stamp has four different bytes, so a swapped byte order in the start or the end record
  // would show in the comparison.
  const qv::bidi::Request request =
      qv::bidi::Request::Make(0x01020304, {qv::bidi::RequestItem(22, {}), qv::bidi::RequestItem(108, {})});
  // The start record is 32 bytes: 8 fixed ones, the 4 of the stamp and 20 zeros.
  const Bytes start = Cat({{0x1B, 0x7C, 0x31, 0x30, 0x40, 0x0C, 0x43, 0x00}, Be32(0x01020304), Bytes(20, 0)});
  // An item without payload still goes out with 8 zero bytes and a length field of 8. With its
  // 8-byte header that makes 16 bytes an item, 32 for the two.
  const Bytes items = Cat({{'#', '#', 0x00, 22}, Be32(8), Bytes(8, 0), {'#', '#', 0x00, 108}, Be32(8), Bytes(8, 0)});
  const Bytes end = Cat({{0x1B, 0x7C, 0x31, 0x30, 0x24, 0x00, 0x00, 0x00}, Be32(0x01020304), Bytes(4, 0)});
  // 2512 bytes up to the end record: zeros to 4096, then 2048 more.
  const Bytes usb = Cat({Bytes(2432, 0), start, items, end, Bytes(4096 - 2512 + 2048, 0)});
  // The sum is 2432 leading zeros + 32 start + 32 items + 16 end = 2512, then 1584 zeros up to
  // 4096 and 2048 more, which gives 6144.
  ASSERT_EQ(usb.size(), 6144u);
  EXPECT_EQ(q2::EncodeUsbRequest(request), usb);
  // The length in the network header counts the body alone: 6144, although the packet with its
  // header is 6152 bytes long.
  EXPECT_EQ(q2::EncodeNetworkRequest(request), Cat({{0x40, 0x40, 0x00, 0x00}, Be32(6144), usb}));
}

TEST(Qvr2Framing, PaddingOfAFullBlockAndStartPrintData) {
  // 2480 bytes of frame and one item of 8 + 1608 bytes: exactly 4096 up to
  // the end record, then 2048 + 2048 zeros.
  const Bytes bytes = q2::EncodeUsbRequest(qv::bidi::Request::Make(7, {qv::bidi::RequestItem(137, Bytes(1608, 0xAA))}));
  // A frame that already ends on a multiple of 2048 is still padded to the next one: 4096 goes to
  // 6144, and the extra 2048 make 8192. Treating 4096 as already filled would give only 6144.
  ASSERT_EQ(bytes.size(), 8192u);
  EXPECT_EQ(bytes[4096 - 16], 0x1B);  // the end record closes the first 4096
  EXPECT_EQ(Bytes(bytes.begin() + 4096, bytes.end()), Bytes(4096, 0));

  // Start-print data: 3 bytes are sent as 8, 20 bytes as they are.
  auto peer = std::make_shared<Peer>();
  // The answers have ids of their own: item 22 is answered by item 48, and item 137 by item 89.
  // Both must be present, as a start-print request carries both items.
  peer->answer = Answers({{22, {emu::ResultItem(48, 0)}}, {137, {emu::ResultItem(89, 0)}}});
  qvbidi_printer_tag* p = PeerPrinter(peer, qv::bidi::communications::kInterfaceUsb);
  qvbidi_error_tag e{};
  // The two sizes lie on either side of the 8-byte minimum. The 3 bytes gain five zeros, while 20
  // stays 20, which shows that the data is not rounded up to a multiple of 8.
  for (size_t n : {3u, 20u}) {
    const Bytes data(n, 0x5A);
    q2::GuardedStartPrint(p, data.data(), data.size(), &e);
    ASSERT_EQ(e.code, 0);
    const emu::ParsedRequest r = emu::ParseRequest(peer->sent.back());
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].id, 22);
    EXPECT_EQ(r.items[1].id, 137);
    Bytes expected = data;
    expected.resize(std::max<size_t>(n, 8), 0);
    EXPECT_EQ(r.items[1].payload, expected);
  }
  q2::ClosePrinter(p);
}

// The four commands' items on the wire; a printer whose connector would
// name QVR800 still gets the QVR2 framing (nothing asks it for a model).
TEST(Qvr2Framing, FourCommandsAndTheirFixedFraming) {
  for (int kind : {qv::bidi::communications::kInterfaceUsb, qv::bidi::communications::kInterfaceNetwork}) {
    SCOPED_TRACE(kind);
    auto peer = std::make_shared<Peer>();
    // The identifier answer is 46 bytes long with the 18 digits at bytes 4 to 21; the remaining
    // bytes stay zero, which the fetch must accept with code 0.
    Bytes ids(46, 0);
    std::memcpy(&ids[4], "123456789012345678", 18);
    peer->answer = Answers({{22, {emu::ResultItem(48, 0)}},
                            {108, {emu::AnswerItem{60, ids}}},
                            {143, {emu::AnswerItem{94, Bytes(696, 0)}}},
                            {137, {emu::ResultItem(89, 0)}},
                            {35, {emu::LogBlockItem(0, 0, {1}, true)}}});
    qvbidi_printer_tag* p = PeerPrinter(peer, kind);
    qvbidi_error_tag e{};
    // The text belongs to the caller, so it goes straight to FreeText; here only the error code
    // and the recorded request matter.
    q2::FreeText(q2::GuardedFetchIdentifiers(p, &e));
    EXPECT_EQ(e.code, 0);
    q2::FreeBytes(q2::GuardedFetchRealtimeStatusRaw(p, &e).data);
    EXPECT_EQ(e.code, 0);
    const uint8_t word[4] = {1, 2, 3, 4};
    q2::GuardedStartPrint(p, word, 4, &e);
    EXPECT_EQ(e.code, 0);
    q2::GuardedFetchLog(
        p, [](void*, const uint8_t*, uint64_t) { return true; }, nullptr, &e);
    EXPECT_EQ(e.code, 0);
    q2::ClosePrinter(p);

    // One request for each operation, in call order. Fetching the identifiers and starting a print
    // put item 22 ahead of their own item in the same request, while status and log send a single
    // item.
    const std::vector<std::vector<uint16_t>> expected = {{22, 108}, {143}, {22, 137}, {35}};
    ASSERT_EQ(peer->sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const Bytes& sent = peer->sent[i];
      std::span<const uint8_t> body(sent);
      if (kind == qv::bidi::communications::kInterfaceNetwork) {
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{0x40, 0x40, 0, 0}));
        EXPECT_EQ(Bytes(sent.begin() + 4, sent.begin() + 8), Be32(uint32_t(sent.size() - 8)));
        body = body.subspan(8);
      }
      const emu::ParsedRequest r = emu::ParseRequest(body);
      ASSERT_TRUE(r.valid) << r.problem;
      std::vector<uint16_t> ids_;
      for (const auto& item : r.items) {
        ids_.push_back(item.id);
        // Item 137 carries the caller's data; the others have nothing to say and must show the 8
        // zero bytes of an empty item.
        if (item.id != 137) {
          EXPECT_EQ(item.payload, Bytes(8, 0)) << item.id;
        }
      }
      EXPECT_EQ(ids_, expected[i]);
      EXPECT_EQ(r.kind, (std::array<uint8_t, 2>{0x0C, 0x43}));
      // Model 1: zeros to the next multiple of 2048 and 2048 more.
      EXPECT_EQ(body.size() % 2048, 0u);
      // The way to the next multiple of 2048 is 1 to 2048 bytes, and 2048 more follow, so the tail
      // is 2049 to 4096 zeros. The identifier request, for example, has 1584 + 2048 = 3632.
      EXPECT_GT(r.tailZeros, 2048u);
      EXPECT_LE(r.tailZeros, 4096u);
      EXPECT_TRUE(r.tailAllZero);
    }
  }
}

// A USB printer whose driver and device id both name QVR800 still gets
// model 1's framing (QVR800's would pad to 10240).
TEST(Qvr2Framing, AQvr800PrinterGetsTheQvr2Framing) {
  qvtest::UsbMachine usb;  // driver "Velmora QVR800", device id "MDL:QVR800"
  emu::ServeBidi(usb.printer, Qvr2Profile());
  qvbidi_error_tag e{};
  qvbidi_printer_tag* p = q2::GuardedOpenPrinter(usb.name.c_str(), &e);
  q2::FreeText(q2::GuardedFetchIdentifiers(p, &e));
  EXPECT_EQ(e.code, 0);
  q2::ClosePrinter(p);
  const auto requests = usb.printer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The same two empty items as in the golden request, so the sizes are the same too: 2512 bytes
  // up to the end record and 3632 zeros behind it.
  EXPECT_EQ(requests[0].length, 6144u);
  EXPECT_EQ(requests[0].tailZeros, 6144u - 2512u);
}

// ---- the catch rules ------------------------------------------------------------

class ThrowingConnector : public qv::bidi::communications::Connector {
 public:
  // The fault is thrown at the moment a stream is opened, before a request can be sent, so each
  // operation meets it at the same point.
  explicit ThrowingConnector(std::function<void()> fault) : Connector(""), fault_(std::move(fault)) {}
  std::string GetDeviceId() override { return {}; }
  std::unique_ptr<qv::bidi::communications::Stream> OpenUsbStream() override {
    fault_();
    return nullptr;
  }
  // Forwards to the USB version so that the fault is raised whichever road the library takes.
  std::unique_ptr<qv::bidi::communications::Stream> OpenNetworkStream(uint16_t) override { return OpenUsbStream(); }
  bool IsOnline() override { return true; }
  int GetConnectionInterface() override { return 0; }
  size_t GetMaxPacketSize() override { return 0; }
  std::string GetModelName() override { return {}; }

 private:
  std::function<void()> fault_;
};

// Runs each of the six faults through all four operations and expects the same code and detail
// from each, together with an empty result: a null pointer or 0. An exception type that gains its
// own code needs a row here.
TEST(Qvr2Guarded, CatchRulesOfEveryOperation) {
  // Static storage lets the captureless lambda below name the array, and keeps the text alive for
  // as long as an error record may point to it.
  static const char kDetail[] = "a detail";
  const struct {
    const char* name;
    std::function<void()> fault;
    int32_t code;
    const char* detail;
  } cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, 1007, nullptr},
      {"library error", [] { throw qv::bidi::Error(1003, kDetail); }, 1003, kDetail},
      {"system error", [] { throw std::system_error(std::make_error_code(std::errc::io_error)); }, 1010, nullptr},
      {"other", [] { throw std::runtime_error("x"); }, -1, "Unexpected exception was thrown"},
      {"busy port", [] { throw qv::bidi::communications::UsbPortBusyException(); }, 1009, nullptr},
      {"read time-out", [] { throw qv::bidi::communications::TimeoutException("t"); }, 1005, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* p = new qvbidi_printer_tag;
    // The factory refers to the loop's case by reference, so the printer has to be closed before
    // the loop moves on.
    p->printer = std::make_unique<qv::bidi::SystemPrinter>(
        std::nullopt, [&] { return std::make_unique<ThrowingConnector>(c.fault); });
    const std::function<void(qvbidi_error_tag*)> operations[] = {
        [&](qvbidi_error_tag* e) { EXPECT_EQ(q2::GuardedFetchRealtimeStatusRaw(p, e).data, nullptr); },
        [&](qvbidi_error_tag* e) { EXPECT_EQ(q2::GuardedFetchIdentifiers(p, e), nullptr); },
        [&](qvbidi_error_tag* e) {
          q2::GuardedFetchLog(
              p, [](void*, const uint8_t*, uint64_t) { return true; }, nullptr, e);
        },
        [&](qvbidi_error_tag* e) { EXPECT_EQ(q2::GuardedStartPrint(p, nullptr, 0, e), 0u); },
    };
    for (const auto& op : operations) {
      // The record starts with a code and a text that no case expects, so an operation that leaves
      // either field untouched fails the checks below.
      qvbidi_error_tag e{12345, "stale"};
      op(&e);
      EXPECT_EQ(e.code, c.code);
      // A null detail is compared as "(none)", so a text where none is expected, or the reverse,
      // is reported as a mismatch.
      EXPECT_STREQ(e.detail ? e.detail : "(none)", c.detail ? c.detail : "(none)");
    }
    q2::ClosePrinter(p);
  }
  // A successful call clears the record.
  qvbidi_error_tag e{12345, "stale"};
  // No printer is set up at this address by the test; the call is there to show that a success
  // overwrites both stale fields.
  qvbidi_printer_tag* p = q2::GuardedOpenNetworkPrinter("127.0.0.1", &e);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.detail, nullptr);
  q2::ClosePrinter(p);
}

// ---- against the emulator ---------------------------------------------------------

// A QVR2 printer on either road: the emulator at an address of this process's
// block (TCP 48000) or on a USB port whose driver is QVR2's.
struct Road {
  // Becomes the ending of the test's name, so it must be unique and made of characters GoogleTest
  // allows there.
  const char* name;
  bool usb;
};

class Qvr2Roads : public ::testing::TestWithParam<Road> {
 protected:
  // The handle is opened first and the emulator's answers are set afterwards, which works because
  // the tests send their requests only later. Tests may install other answers over these at any
  // point before an operation.
  void SetUp() override {
    if (GetParam().usb) {
      usb_ = std::make_unique<qvtest::UsbMachine>(qv::platform::usb::PrinterDeviceSeed{}, Qvr2Profile().driverName);
      usb_->SetDeviceId("MFG:Velmora;MDL:QVR-2xx;CMD:XYZ;");
      printer_ = &usb_->printer;
      handle_ = q2::GuardedOpenPrinter(usb_->name.c_str(), &error_);
    } else {
      // Being static, the number goes up with each TCP test in the process, so no two of them get
      // the same one. The time-out test further down uses 60, which this count must not reach.
      static int n = 30;
      net_ = std::make_unique<qvtest::NetPrinter>(n++);
      printer_ = &net_->printer;
      handle_ = q2::GuardedOpenNetworkPrinter(net_->address.c_str(), &error_);
    }
    ASSERT_NE(handle_, nullptr);
    emu::ServeBidi(*printer_, Qvr2Profile());
  }
  void TearDown() override { q2::ClosePrinter(handle_); }

  std::unique_ptr<qvtest::UsbMachine> usb_;
  std::unique_ptr<qvtest::NetPrinter> net_;
  // Points into whichever of the two fixtures above was created and does not own it.
  emu::BidiPrinter* printer_ = nullptr;
  qvbidi_printer_tag* handle_ = nullptr;
  qvbidi_error_tag error_{};
};

// In the second pass an answer with a foreign stamp comes ahead of the real one. The text must
// come out the same, so the foreign answer is skipped and reading goes on.
TEST_P(Qvr2Roads, TwoItemsInOnePacketAndAnotherStampDropped) {
  for (bool wrongStampFirst : {false, true}) {
    SCOPED_TRACE(wrongStampFirst);
    printer_->SetShape(emu::Shape{.wrongStampFirst = wrongStampFirst});
    char* text = q2::GuardedFetchIdentifiers(handle_, &error_);
    ASSERT_EQ(error_.code, 0);
    EXPECT_STREQ(text,
                 R"({"digits_18_code":"000000000000000001","mac_address":"00:00:00:00:00:00","serial_number":"qvr2"})");
    q2::FreeText(text);
  }
  // One request for each pass: a dropped answer does not make the library ask again.
  EXPECT_EQ(printer_->Requests().size(), 2u);
}

TEST_P(Qvr2Roads, StatusItemAndItsAnswerCode) {
  qvbidi_bytes_tag bytes = q2::GuardedFetchRealtimeStatusRaw(handle_, &error_);
  ASSERT_EQ(error_.code, 0);
  EXPECT_EQ(bytes.size, 696u);
  q2::FreeBytes(bytes.data);
  // The 3 is the result code inside the answer. It reaches the caller unchanged as the error code,
  // and no data is returned with it.
  emu::ServeBidi(*printer_, Qvr2Profile(), 3);
  bytes = q2::GuardedFetchRealtimeStatusRaw(handle_, &error_);
  EXPECT_EQ(error_.code, 3);
  EXPECT_EQ(bytes.data, nullptr);
  // Fewer than 4 bytes is a broken answer.
  emu::ServeBidi(*printer_, Qvr2Profile(), 0, 3);
  bytes = q2::GuardedFetchRealtimeStatusRaw(handle_, &error_);
  EXPECT_EQ(error_.code, 1006);
}

TEST_P(Qvr2Roads, LogBlocksInSequenceOrder) {
  struct Sink {
    Bytes data;
  } sink;
  // Captures nothing, so it can be passed as a plain function pointer; the sink travels through
  // the user argument instead. Returning true asks for the next block.
  const auto chunk = [](void* user, const uint8_t* data, uint64_t size) {
    auto* s = static_cast<Sink*>(user);
    s->data.insert(s->data.end(), data, data + size);
    return true;
  };
  // The second argument is the block's sequence number and the last one marks the final block. The
  // blocks arrive as 1, 0, 2, so block 1 must be held back until 0 has been delivered.
  emu::ServeLog(*printer_, Qvr2Profile(),
                {emu::LogBlockItem(0, 1, {4, 5}, false), emu::LogBlockItem(0, 0, {1, 2, 3}, false),
                 emu::LogBlockItem(0, 2, {6}, true)});
  q2::GuardedFetchLog(handle_, chunk, &sink, &error_);
  EXPECT_EQ(error_.code, 0);
  EXPECT_EQ(sink.data, (Bytes{1, 2, 3, 4, 5, 6}));

  sink.data.clear();
  // Block 1 never comes, so the final block 2 cannot be delivered. Block 0 has already gone to the
  // callback by then: a failed log may leave its beginning with the caller.
  emu::ServeLog(*printer_, Qvr2Profile(), {emu::LogBlockItem(0, 0, {1}, false), emu::LogBlockItem(0, 2, {3}, true)});
  q2::GuardedFetchLog(handle_, chunk, &sink, &error_);
  EXPECT_EQ(error_.code, 1006);
  EXPECT_EQ(sink.data, (Bytes{1}));
}

// A log answer made of fillers (zero bytes, answers of another stamp) ends at
// the limit with 1006 too: every byte read counts, not only the log's items.
TEST_P(Qvr2Roads, FillersEndTheLogAtTheLimit) {
  using Filler = emu::EndlessLog::Filler;
  for (Filler filler : {Filler::kZeros, Filler::kOtherStamp}) {
    SCOPED_TRACE(static_cast<int>(filler));
    // Shared with the emulator, which adds up what it has sent while the test reads the log; hence
    // the atomic and the shared ownership.
    auto sent = std::make_shared<std::atomic<uint64_t>>(0);
    emu::EndlessLog log;
    log.filler = filler;
    emu::ServeEndlessLog(*printer_, log, sent);
    int calls = 0;
    // Calls the unguarded function because it takes the limit as an argument, here 1 MiB (1048576
    // bytes), which keeps the test short. CodeOf turns its exception into the code to compare.
    const int code = qvtest::CodeOf([&] {
      q2::FetchLog(
          *handle_->printer, [&](const uint8_t*, size_t) { return ++calls, true; }, uint64_t{1} << 20);
    });
    EXPECT_EQ(code, 1006);
    EXPECT_EQ(calls, 0);
    if (!GetParam().usb) {
      // The emulator may still be sending when the fetch returns, so the count is read only after
      // it has gone idle.
      ASSERT_TRUE(printer_->emulator().WaitIdle(std::chrono::seconds(10)));
      EXPECT_LT(sent->load(), log.cap);
    }
  }
}

// A log that never ends: a refusing callback ends the transfer at once (and
// successfully), and held-back blocks end it at the limit with 1006.
TEST_P(Qvr2Roads, AnEndlessLogEndsWhenRefusedOrAtTheLimit) {
  struct Sink {
    uint64_t bytes = 0;
    int calls = 0;
  };
  // Starting at block 0, the blocks can be delivered at once and the callback decides the end.
  // Starting at block 1, block 0 is missing for good, so nothing is delivered and only the byte
  // limit can stop the reading.
  for (uint32_t first : {0u, 1u}) {
    SCOPED_TRACE(first);
    auto sent = std::make_shared<std::atomic<uint64_t>>(0);
    emu::EndlessLog log;
    log.firstBlock = first;
    emu::ServeEndlessLog(*printer_, log, sent);
    Sink sink;
    if (first == 0) {
      q2::GuardedFetchLog(
          handle_,
          [](void* user, const uint8_t*, uint64_t size) {
            auto* s = static_cast<Sink*>(user);
            s->bytes += size;
            // True on the first call and false on the second, so exactly two calls are expected
            // and the transfer ends without an error.
            return ++s->calls < 2;
          },
          &sink, &error_);
      EXPECT_EQ(error_.code, 0);
      EXPECT_EQ(sink.calls, 2);
    } else {
      const int code = qvtest::CodeOf([&] {
        q2::FetchLog(
            *handle_->printer, [&](const uint8_t*, size_t n) { return ++sink.calls, sink.bytes += n, true; },
            uint64_t{1} << 20);
      });
      EXPECT_EQ(code, 1006);
      EXPECT_EQ(sink.calls, 0);
    }
    // Over TCP the printer's sends fail once the library has closed the
    // connection; a USB port keeps what the printer sends for its next reader.
    if (!GetParam().usb) {
      ASSERT_TRUE(printer_->emulator().WaitIdle(std::chrono::seconds(10)));
      EXPECT_LT(sent->load(), log.cap);
    }
  }
}

TEST_P(Qvr2Roads, StartPrintWords) {
  emu::AnswerItem answer = emu::ResultItem(89, 0);
  // Byte 7 is the lowest byte of the number that a start returns, so the call must give 0x2A, or
  // 42. With a non-zero result code in the answer the call returns 0 instead.
  answer.data[7] = 0x2A;
  printer_->SetAnswer(137, {answer});
  const uint8_t word[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(q2::GuardedStartPrint(handle_, word, 4, &error_), 0x2Au);
  EXPECT_EQ(error_.code, 0);
  printer_->SetAnswer(137, {emu::ResultItem(89, 1)});
  EXPECT_EQ(q2::GuardedStartPrint(handle_, word, 4, &error_), 0u);
  EXPECT_EQ(error_.code, 1);
  printer_->SetAnswer(137, {emu::ResultItem(89, 0, 12)});  // shorter than 16 bytes
  q2::GuardedStartPrint(handle_, word, 4, &error_);
  EXPECT_EQ(error_.code, 1006);
}

// Each test above runs once for each road, under names such as
// Roads/Qvr2Roads.StartPrintWords/tcp.
INSTANTIATE_TEST_SUITE_P(Roads, Qvr2Roads, ::testing::Values(Road{"tcp", false}, Road{"usb", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Too few answer items: the exchange reads on until the read time-out.
TEST(Qvr2Timeouts, TooFewItemsOverTcpIsATimeout) {
  qvtest::NetPrinter net(60);
  qv::bidi::communications::win::NetworkSettings s = qvtest::FastSettings();
  s.receiveTimeout = std::chrono::milliseconds(300);
  // Must stay in scope until the fetch is over, since the shorter receive time-out of 300 ms is
  // what keeps this test quick.
  qv::bidi::communications::win::ScopedNetworkSettings fast(s);
  emu::ServeBidi(net.printer, Qvr2Profile());
  // Comes after ServeBidi so that it replaces the profile's answer. The request asks for two
  // items, and with one answered the library keeps waiting for the other.
  net.printer.SetAnswer(108, {});  // item 22 answered, 108 not
  qvbidi_error_tag e{};
  qvbidi_printer_tag* p = q2::GuardedOpenNetworkPrinter(net.address.c_str(), &e);
  EXPECT_EQ(q2::GuardedFetchIdentifiers(p, &e), nullptr);
  EXPECT_EQ(e.code, 1005);
  EXPECT_EQ(e.detail, nullptr);
  q2::ClosePrinter(p);
}

// The USB road waits 3000 ms a read in this build, whatever the process's
// USB settings say (the fixture sets 400 ms), and leaves them as they are.
TEST(Qvr2Timeouts, UsbReadsWaitThreeSeconds) {
  qvtest::UsbMachine usb({}, Qvr2Profile().driverName);
  emu::ServeBidi(usb.printer, Qvr2Profile());
  usb.printer.SetAnswer(108, {});
  // Taken before the fetch, so that the comparison at the end shows whether the operation left the
  // process-wide setting changed.
  const auto before = qv::bidi::communications::win::GetUsbSettings().readTimeout;
  qvbidi_error_tag e{};
  qvbidi_printer_tag* p = q2::GuardedOpenPrinter(usb.name.c_str(), &e);
  const auto start = Clock::now();
  EXPECT_EQ(q2::GuardedFetchIdentifiers(p, &e), nullptr);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(e.code, 1005);
  // The lower bound is a little under 3000 ms to allow for timer rounding, yet far above the
  // fixture's 400 ms. The upper one leaves room for a slow machine.
  EXPECT_GE(waited, 2900);
  EXPECT_LT(waited, 8000);
  EXPECT_EQ(qv::bidi::communications::win::GetUsbSettings().readTimeout, before);
  q2::ClosePrinter(p);
}

TEST(Qvr2Ports, MonitorNamesAndABusyUsbPort) {
  qvtest::UsbMachine usb({}, Qvr2Profile().driverName);
  emu::ServeBidi(usb.printer, Qvr2Profile());
  // A port monitor that differs from "TCPMON.DLL" only in letter case.
  qv::platform::PortInfo port;
  port.name = "lower";
  port.kind = qv::platform::PortKind::kTcp;
  port.host = "127.0.0.1";
  port.monitor = "tcpmon.dll";
  ASSERT_TRUE(qv::platform::Spooler::AddPort(port));
  qv::platform::PrinterInfo info;
  info.name = "QVR2 on lower";
  info.port = "lower";
  info.driver = Qvr2Profile().driverName;
  ASSERT_TRUE(qv::platform::Spooler::AddPrinter(info));
  qvbidi_error_tag e{};
  qvbidi_printer_tag* p = q2::GuardedOpenPrinter("QVR2 on lower", &e);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(q2::GuardedFetchIdentifiers(p, &e), nullptr);
  // Opening succeeds, and the port is only turned down when an operation needs it. The monitor
  // name is thus compared with regard to letter case, even though the host itself is a valid
  // address.
  EXPECT_EQ(e.code, 1002);
  q2::ClosePrinter(p);

  // The port's lock held by another thread: 1009, nothing sent.
  const std::string lock = "qvbidi_USB_VID_1234&PID_5678_A1B2C3";
  // The two flags set the order between the threads: the fetch starts only once the lock is held,
  // and the holder lets go only when told to.
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    qv::platform::SyncHandle m = qv::platform::CreateMutex(lock.c_str());
    // A wait of 0 ms takes the mutex only if it is free right now. It has to be taken and released
    // on the same thread, which is why the holder stays alive in between.
    held = m && qv::platform::WaitForSingleObject(m, 0) == 0;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    qv::platform::ReleaseMutex(m);
    qv::platform::CloseHandle(m);
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  p = q2::GuardedOpenPrinter(usb.name.c_str(), &e);
  // Whatever is written to stderr during the refused fetch is collected and dropped, so it does
  // not clutter the test output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(q2::GuardedFetchIdentifiers(p, &e), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(e.code, 1009);
  EXPECT_TRUE(usb.printer.Requests().empty());
  done = true;
  // Joining makes sure the mutex is released before the next fetch. That fetch uses the same
  // handle, so a busy port must not leave the handle unusable.
  holder.join();
  // Free again: the same printer answers.
  q2::FreeText(q2::GuardedFetchIdentifiers(p, &e));
  EXPECT_EQ(e.code, 0);
  q2::ClosePrinter(p);
}

}  // namespace
