// The network control port end to end: the packet exchange and its faults,
// and every qvbidictrl_ status and ink entry against the emulator on 48001.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bidi/internal/c_frame.h"
#include "bidi/network.h"
#include "bidi/qvbidi.h"
#include "control_fixture.h"
#include "fakes.h"
#include "status_golden.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvemu::bidi::ControlAnswer;
using qvemu::bidi::ControlShape;
using qvtest::ControlNetPrinter;
using qvtest::TakeText;

using JsonFn = char* (*)(qvbidi_printer_tag*, qvbidi_error_tag*);
using RawFn = qvbidi_bytes_tag (*)(qvbidi_printer_tag*, qvbidi_error_tag*);

// Copies the C buffer into a vector and then releases it through the library's own free function,
// so each returned buffer must go through here exactly once. The copy has to come first, because
// the pointer is dead after the free.
Bytes TakeBytes(qvbidi_bytes_tag bytes) {
  Bytes out(bytes.data, bytes.data + bytes.size);
  qvbidi_free_bytes(bytes.data);
  return out;
}

// One row drives one entry. The request word is both the key under which the emulator's answer is
// registered and the command the test expects to have been received. The golden name selects a
// block and the JSON text it must decode to.
struct JsonCase {
  const char* name;
  JsonFn fn;
  uint16_t request, answer;
  const char* golden;
};

// The answer word is not always the request plus 0x0100: 0x0020 is answered with 0x0137. Three
// rows share request 0x000A but not the same golden file, so the decoder is chosen by the entry
// and not by the command.
const JsonCase kJsonEntries[] = {
    {"realtime", qvbidictrl_fetch_realtime_status, 0x0007, 0x0107, "standard_realtime"},
    {"realtime ex", qvbidictrl_fetch_realtime_status_ex, 0x000A, 0x010A, "standard_extended"},
    {"realtime qvr5", qvbidictrl_fetch_realtime_status_qvr5, 0x000A, 0x010A, "qvr5_realtime"},
    {"realtime qvr5sp", qvbidictrl_fetch_realtime_status_qvr5sp, 0x000A, 0x010A, "qvr5_realtime"},
    {"realtime qvr5sp enhance ex", qvbidictrl_fetch_realtime_status_qvr5sp_enhance_ex, 0x0017, 0x0117,
     "qvr5sp_enhance_base"},
    {"realtime qvr800", qvbidictrl_fetch_realtime_status_qvr800, 0x0020, 0x0137, "qvr800_realtime"},
    {"realtime qvr800 ex", qvbidictrl_fetch_realtime_status_qvr800_ex, 0x0021, 0x013A, "qvr800_extended"},
    {"live", qvbidictrl_fetch_live_status, 0x000C, 0x010C, "standard_live"},
    {"live qvr5", qvbidictrl_fetch_live_status_qvr5, 0x000E, 0x010E, "qvr5_live"},
    {"live qvr5sp", qvbidictrl_fetch_live_status_qvr5sp, 0x0014, 0x0114, "qvr5sp_live"},
    {"live qvr5sp enhance", qvbidictrl_fetch_live_status_qvr5sp_enhance, 0x0016, 0x0116, "qvr5sp_enhance_live"},
    {"live qvr800", qvbidictrl_fetch_live_status_qvr800, 0x0023, 0x013E, "qvr800_live"},
};

// The raw counterpart has no golden name, since the test makes up the payload and expects the same
// bytes back.
struct RawCase {
  const char* name;
  RawFn fn;
  uint16_t request, answer;
};

// The raw entries for qvr5 and qvr5sp use 0x000D and 0x0013, whereas their JSON counterparts both
// send 0x000A. Keep the two tables apart when you change a command.
const RawCase kRawEntries[] = {
    {"realtime", qvbidictrl_fetch_realtime_status_raw, 0x0007, 0x0107},
    {"realtime ex", qvbidictrl_fetch_realtime_status_ex_raw, 0x000A, 0x010A},
    {"realtime qvr5", qvbidictrl_fetch_realtime_status_qvr5_raw, 0x000D, 0x010D},
    {"realtime qvr5sp", qvbidictrl_fetch_realtime_status_qvr5sp_raw, 0x0013, 0x0113},
    {"realtime qvr5sp enhance ex", qvbidictrl_fetch_realtime_status_qvr5sp_enhance_ex_raw, 0x0017, 0x0117},
    {"realtime qvr800", qvbidictrl_fetch_realtime_status_qvr800_raw, 0x0020, 0x0137},
    {"realtime qvr800 ex", qvbidictrl_fetch_realtime_status_qvr800_ex_raw, 0x0021, 0x013A},
    {"live", qvbidictrl_fetch_live_status_raw, 0x000C, 0x010C},
    {"live qvr5", qvbidictrl_fetch_live_status_qvr5_raw, 0x000E, 0x010E},
    {"live qvr5sp", qvbidictrl_fetch_live_status_qvr5sp_raw, 0x0014, 0x0114},
    {"live qvr5sp enhance", qvbidictrl_fetch_live_status_qvr5sp_enhance_raw, 0x0016, 0x0116},
    {"live qvr800", qvbidictrl_fetch_live_status_qvr800_raw, 0x0023, 0x013E},
};

TEST(ControlPortEntries, DocumentsMatchTheirGoldenFiles) {
  ControlNetPrinter p(70);
  for (const JsonCase& c : kJsonEntries) {
    qvtest::Golden golden = qvtest::LoadGolden(c.golden);
    golden.block[0] = 0x33;  // no status byte test on this port
    // The answer is registered again for each row, because rows sharing 0x000A need different
    // blocks under the same key.
    p.control.SetAnswer(c.request, ControlAnswer{c.answer, golden.block});
    // The record starts with a non-zero code, so the later check for 0 proves that a successful
    // call writes the code and does not just leave it alone.
    qvbidi_error_tag error{5, "stale"};
    EXPECT_EQ(TakeText(c.fn(p.handle, &error)), golden.json) << c.name;
    EXPECT_EQ(error.code, 0) << c.name;
    const auto requests = p.control.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().command, c.request) << c.name;
    // A status request carries four zero bytes as its payload, whichever entry sends it.
    EXPECT_EQ(requests.back().payload, Bytes(4, 0)) << c.name;
  }
  // One function under two names. The addresses go through volatile: clang takes two declared
  // functions to differ and would fold the comparison to false.
  void* volatile entries[2] = {reinterpret_cast<void*>(&qvbidictrl_fetch_realtime_status_qvr5),
                               reinterpret_cast<void*>(&qvbidictrl_fetch_realtime_status_qvr5sp)};
  EXPECT_EQ(static_cast<void*>(entries[0]), static_cast<void*>(entries[1]));
}

TEST(ControlPortEntries, RawEntriesReturnThePayload) {
  ControlNetPrinter p(71);
  for (const RawCase& c : kRawEntries) {
    // Each row gets its own length and byte pattern, so a left-over answer from an earlier row
    // cannot pass. Request 0x0007 gives 37 + 7 = 44 bytes starting 7, 14, 21; request 0x0023 gives
    // 72 bytes starting 35, 42, 49.
    Bytes payload(37 + c.request);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + c.request);
    p.control.SetAnswer(c.request, ControlAnswer{c.answer, payload});
    qvbidi_error_tag error{};
    EXPECT_EQ(TakeBytes(c.fn(p.handle, &error)), payload) << c.name;
    EXPECT_EQ(error.code, 0) << c.name;
    EXPECT_EQ(p.control.Requests().back().command, c.request) << c.name;
  }
}

TEST(ControlPortEntries, InkVersionsCartridgesAndTheDefaultRealtimeAnswer) {
  ControlNetPrinter p(72);
  qvbidi_error_tag error{};
  // The first four bytes are dropped and the rest is returned: of these eight bytes, 0, 5, 1, 7
  // remain, as a JSON array from one entry and as plain bytes from the other.
  p.control.SetAnswer(0x0019, ControlAnswer{0x0119, Bytes{1, 0, 0, 0, 0, 5, 1, 7}});
  EXPECT_EQ(TakeText(qvbidictrl_fetch_ink_versions(p.handle, &error)), "[0,5,1,7]");
  EXPECT_EQ(TakeBytes(qvbidictrl_fetch_ink_versions_raw(p.handle, &error)), (Bytes{0, 5, 1, 7}));
  // Five bytes with an all-zero start are refused: the raw entry reports this by a null data
  // pointer together with code 1006.
  p.control.SetAnswer(0x0019, ControlAnswer{0x0119, Bytes{0, 0, 0, 0, 1}});
  EXPECT_EQ(qvbidictrl_fetch_ink_versions_raw(p.handle, &error).data, nullptr);
  EXPECT_EQ(error.code, 1006);

  // 124 bytes are enough for the six elements expected below. One byte less, at 123, must give
  // null and 1006 and not a shorter array.
  Bytes cartridges(124, 0);
  cartridges[3] = 9;  // status word 9 is not tested here
  p.control.SetAnswer(0x0009, ControlAnswer{0x0109, cartridges});
  const auto json = nlohmann::json::parse(TakeText(qvbidictrl_fetch_ink_cartridge_status(p.handle, &error)));
  EXPECT_EQ(json.size(), 6u);
  cartridges.resize(123);
  p.control.SetAnswer(0x0009, ControlAnswer{0x0109, cartridges});
  EXPECT_EQ(qvbidictrl_fetch_ink_cartridge_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 1006);

  // The printer's own 0x0007 answer: 436 bytes through the standard realtime decoder.
  const auto realtime = nlohmann::json::parse(TakeText(qvbidictrl_fetch_realtime_status(p.handle, &error)));
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(realtime["maintenance_firmware_version"], "0.00.0000");
}

TEST(ControlPortEntries, OneLiveBlockGivesOneDocumentOnBothPorts) {
  ControlNetPrinter p(73);
  const qvtest::Golden golden = qvtest::LoadGolden("qvr800_live");
  // The same unmodified block is registered on both ports: as item 117 in answer to item 173, and
  // as the payload of 0x013E in answer to 0x0023. Any difference between the two documents then
  // comes from the library.
  p.printer.SetAnswer(173, {{117, golden.block}});
  p.control.SetAnswer(0x0023, ControlAnswer{0x013E, golden.block});
  qvbidi_error_tag error{};
  const std::string bidi = TakeText(qvbidi_fetch_live_status_qvr800(p.handle, &error));
  EXPECT_EQ(error.code, 0);
  const std::string control = TakeText(qvbidictrl_fetch_live_status_qvr800(p.handle, &error));
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(bidi, control);
  // Comparing with the golden text as well catches the case where both ports are wrong in the same
  // way.
  EXPECT_EQ(bidi, golden.json);
}

TEST(ControlPortExchange, MagicSearchAndPieces) {
  ControlNetPrinter p(74);
  const Bytes payload = qvtest::LoadGolden("standard_realtime").block;
  const std::string expected = qvtest::LoadGolden("standard_realtime").json;
  p.control.SetAnswer(0x0007, ControlAnswer{0x0107, payload});
  struct Case {
    const char* name;
    ControlShape shape;
  };
  ControlShape stray, lone, pieces;
  stray.before = {0x00, 0x7F};
  // 0x40 is the @ of the case name. It occurs twice here, each time followed by some other byte,
  // so the reader has to give up a false start and still find the real one behind it.
  lone.before = {0x40, 0x41, 0x40, 0x00};
  // Small pieces mean that one receive can return less than the reader asked for, so the exchange
  // has to go on reading until the whole answer is in.
  pieces.pieces = {1, 3, 5, 100};
  for (const Case& c : {Case{"two stray bytes", stray}, Case{"lone @ and a byte", lone}, Case{"pieces", pieces}}) {
    p.control.SetShape(c.shape);
    qvbidi_error_tag error{};
    EXPECT_EQ(TakeText(qvbidictrl_fetch_realtime_status(p.handle, &error)), expected) << c.name;
    EXPECT_EQ(error.code, 0) << c.name;
  }
}

TEST(ControlPortExchange, FaultsOfThePrinter) {
  ControlNetPrinter p(75);
  const Bytes payload = qvtest::LoadGolden("standard_realtime").block;
  p.control.SetAnswer(0x0007, ControlAnswer{0x0107, payload});
  qv::bidi::communications::win::NetworkSettings settings = qvtest::FastSettings();
  // 300 ms is well under the 1500 ms for which the emulator holds the connection open below. In
  // those cases the client's time-out therefore ends the exchange, not a close by the printer.
  settings.receiveTimeout = std::chrono::milliseconds(300);
  qv::bidi::communications::win::ScopedNetworkSettings fast(settings);
  struct Case {
    const char* name;
    ControlShape shape;
    int32_t code;
  };
  ControlShape wrong, longer, cut, mute;
  wrong.command = 0x0108;     // the payload would decode
  longer.extraDeclared = 10;  // and the connection stays open: the time-out ends it
  longer.holdOpenMs = 1500;
  cut.extraDeclared = 1;  // and the printer closes
  mute.silent = true;
  mute.holdOpenMs = 1500;
  // The codes separate two situations: an answer that came but is wrong or incomplete gives 1006,
  // while complete silence gives 1005.
  for (const Case& c : {Case{"wrong command", wrong, 1006}, Case{"declared longer", longer, 1006},
                        Case{"cut", cut, 1006}, Case{"mute", mute, 1005}}) {
    p.control.SetShape(c.shape);
    qvbidi_error_tag error{};
    EXPECT_EQ(qvbidictrl_fetch_realtime_status(p.handle, &error), nullptr) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
  }
}

TEST(ControlPortExchange, NoControlPortOfflineAndUsbPrinters) {
  ControlNetPrinter p(76, false);  // nothing listens on 48001
  qvbidi_error_tag error{};
  EXPECT_EQ(qvbidictrl_fetch_live_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 1002);

  // The handle was opened while the printer still answered the echo, and the next call returns
  // 1003 in place of 1002. Reachability is thus tested during the call, not just once at opening.
  p.echo.SetUnreachable(qv::platform::ParseIpv4(p.address));
  EXPECT_EQ(qvbidictrl_fetch_live_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 1003);

  // A USB printer: 1002 and no connection at all.
  auto script = std::make_shared<qvtest::StreamScript>();
  // This handle is built on the stack without an open call, and its unique_ptr releases the
  // printer. The script is declared before it and so outlives the connector factory, which
  // captures it by reference.
  qvbidi_printer_tag usb;
  // Its connector throws when asked for a network stream: reaching 1002 shows none was asked for.
  usb.printer = std::make_unique<qv::bidi::SystemPrinter>(std::string("usb printer"), [&] {
    return std::make_unique<qvtest::FakeConnector>(script, qv::bidi::communications::kInterfaceUsb);
  });
  EXPECT_EQ(qvbidictrl_fetch_realtime_status_raw(&usb, &error).data, nullptr);
  EXPECT_EQ(error.code, 1002);
  // An empty script shows that nothing was written to the USB stream either; the connection count
  // below covers the network side.
  EXPECT_TRUE(script->sent.empty());
  EXPECT_EQ(p.control.emulator().ConnectionCount(), 0u);
}

}  // namespace
