// The status and ink C entries end to end: requests and answers through the
// printer emulator on TCP 48000, documents against the golden files.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "bidi/qvbidi.h"
#include "net_fixture.h"
#include "status_golden.h"
#include "usb_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvemu::bidi::AnswerItem;
using qvemu::bidi::ResultItem;
using qvtest::NetPrinter;
using qvtest::TakeText;

using JsonFn = char* (*)(qvbidi_printer_tag*, qvbidi_error_tag*);
using RawFn = qvbidi_bytes_tag (*)(qvbidi_printer_tag*, qvbidi_error_tag*);

// Pairs the two forms of one fetch, JSON and raw, with the item it requests, the item the printer
// answers with and the golden document both must match.
struct EntryCase {
  const char* name;
  JsonFn json;
  RawFn raw;
  uint16_t item, answer;
  const char* golden;
};

// Three tests loop over this table, so a new row is checked over the network, against bad answers
// and over USB. The answer id has to be given for each row because it follows no rule: item 135 is
// answered by 87, item 184 by 184.
const EntryCase kEntries[] = {
    {"realtime", qvbidi_fetch_realtime_status, qvbidi_fetch_realtime_status_raw, 135, 87, "standard_realtime"},
    {"realtime ex", qvbidi_fetch_realtime_status_ex, qvbidi_fetch_realtime_status_ex_raw, 143, 94, "standard_extended"},
    {"realtime qvr5", qvbidi_fetch_realtime_status_qvr5, qvbidi_fetch_realtime_status_qvr5_raw, 164, 110,
     "qvr5_realtime"},
    {"realtime qvr5sp", qvbidi_fetch_realtime_status_qvr5sp, qvbidi_fetch_realtime_status_qvr5sp_raw, 184, 184,
     "qvr5sp_realtime"},
    {"realtime qvr5sp enhance", qvbidi_fetch_realtime_status_qvr5sp_enhance,
     qvbidi_fetch_realtime_status_qvr5sp_enhance_raw, 187, 187, "qvr5sp_enhance_realtime"},
    {"realtime qvr800", qvbidi_fetch_realtime_status_qvr800, qvbidi_fetch_realtime_status_qvr800_raw, 171, 114,
     "qvr800_realtime"},
    {"realtime qvr800 ex", qvbidi_fetch_realtime_status_qvr800_ex, qvbidi_fetch_realtime_status_qvr800_ex_raw, 172, 115,
     "qvr800_extended"},
    {"live", qvbidi_fetch_live_status, qvbidi_fetch_live_status_raw, 152, 98, "standard_live"},
    {"live qvr5", qvbidi_fetch_live_status_qvr5, qvbidi_fetch_live_status_qvr5_raw, 165, 111, "qvr5_live"},
    {"live qvr5sp", qvbidi_fetch_live_status_qvr5sp, qvbidi_fetch_live_status_qvr5sp_raw, 185, 185, "qvr5sp_live"},
    {"live qvr5sp enhance", qvbidi_fetch_live_status_qvr5sp_enhance, qvbidi_fetch_live_status_qvr5sp_enhance_raw, 188,
     188, "qvr5sp_enhance_live"},
    {"live qvr800", qvbidi_fetch_live_status_qvr800, qvbidi_fetch_live_status_qvr800_raw, 173, 117, "qvr800_live"},
};

// Takes ownership of a fetched buffer: the bytes are copied out before the library's own free
// function gets the pointer, so call it once for each result.
Bytes TakeBytes(qvbidi_bytes_tag bytes) {
  Bytes out(bytes.data, bytes.data + bytes.size);
  qvbidi_free_bytes(bytes.data);
  return out;
}

TEST(StatusEntries, GoldenDocumentsAndRawItemsThroughThePrinter) {
  NetPrinter p(61);
  for (const EntryCase& c : kEntries) {
    const qvtest::Golden golden = qvtest::LoadGolden(c.golden);
    // Dropping the previous row's answers means a fetch that asked for the wrong item could not
    // pass on what an earlier row left behind.
    p.printer.ClearAnswers();
    p.printer.SetAnswer(c.item, {{c.answer, golden.block}});
    // The request log keeps growing over the rows, so each row looks only at what was added after
    // this count.
    const size_t before = p.printer.Requests().size();
    // Starts from a leftover error to show that a successful fetch resets the code from 7 to 0.
    qvbidi_error_tag error{7, "stale"};
    EXPECT_EQ(TakeText(c.json(p.handle, &error)), golden.json) << c.name;
    EXPECT_EQ(error.code, 0) << c.name;
    // The raw form hands back the whole block, its leading status byte included.
    EXPECT_EQ(TakeBytes(c.raw(p.handle, &error)), golden.block) << c.name;
    EXPECT_EQ(error.code, 0) << c.name;
    const auto requests = p.printer.Requests();
    // One request for the JSON form and one for the raw form: a count of 4 must become 6. It is an
    // ASSERT because the loop below indexes up to the new end.
    ASSERT_EQ(requests.size(), before + 2) << c.name;
    for (size_t i = before; i < requests.size(); ++i) {
      ASSERT_EQ(requests[i].items.size(), 1u) << c.name;  // no item 22
      EXPECT_EQ(requests[i].items[0].id, c.item) << c.name;
      // The request carries eight zero bytes as its payload.
      EXPECT_EQ(requests[i].items[0].payload, Bytes(8, 0)) << c.name;
    }
  }
}

// Puts every entry through three bad answers: a nonzero status byte, a block that is too short and
// an answer under the wrong id.
TEST(StatusEntries, StatusByteShortAndMissingItems) {
  NetPrinter p(62);
  for (const EntryCase& c : kEntries) {
    Bytes block = qvtest::LoadGolden(c.golden).block;
    // In these blocks the first byte alone is the status. Any value but 0 fails the fetch and
    // comes back unchanged as the error code, here 42, with no detail text.
    block[0] = 0x2A;
    p.printer.ClearAnswers();
    p.printer.SetAnswer(c.item, {{c.answer, block}});
    qvbidi_error_tag error{};
    EXPECT_EQ(c.json(p.handle, &error), nullptr);
    EXPECT_EQ(error.code, 0x2A) << c.name;
    EXPECT_EQ(error.detail, nullptr);
    qvbidi_bytes_tag raw = c.raw(p.handle, &error);
    EXPECT_EQ(raw.data, nullptr);
    EXPECT_EQ(error.code, 0x2A) << c.name;
    // Three zero bytes report no refusal by the printer, so the 1006 comes from the length alone.
    p.printer.SetAnswer(c.item, {{c.answer, Bytes{0, 0, 0}}});
    EXPECT_EQ(c.raw(p.handle, &error).data, nullptr);
    EXPECT_EQ(error.code, 1006) << c.name;
    // The block still holds status 0x2A, yet 1006 is expected: an item under another id, such as
    // 88 for 87, counts as absent and its status is not reported.
    p.printer.SetAnswer(c.item, {{static_cast<uint16_t>(c.answer + 1), block}});
    EXPECT_EQ(c.json(p.handle, &error), nullptr);
    EXPECT_EQ(error.code, 1006) << c.name;
  }
  // A null printer is refused with 1000, and the detail names the argument at fault.
  qvbidi_error_tag error{};
  EXPECT_EQ(qvbidi_fetch_live_status(nullptr, &error), nullptr);
  EXPECT_EQ(error.code, 1000);
  EXPECT_STREQ(error.detail, "printer");
}

// Failures while a document is being built must not leave the C entry as exceptions: they become
// code -1 with one fixed detail text. A block cut this late is thus told apart from the three-byte
// one above, which gives 1006.
TEST(StatusEntries, UnexpectedFailuresOfTheDocuments) {
  NetPrinter p(63);
  Bytes live = qvtest::LoadGolden("qvr800_live").block;
  live.resize(762);  // ends inside the left-side temperature word
  p.printer.SetAnswer(173, {{117, live}});
  qvbidi_error_tag error{};
  EXPECT_EQ(qvbidi_fetch_live_status_qvr800(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.detail, "Unexpected exception was thrown");
  Bytes realtime = qvtest::LoadGolden("standard_realtime").block;
  // 0xFF occurs in no valid UTF-8 text, so this name cannot be written into the JSON document.
  realtime[264] = 0xFF;  // a host name that is not UTF-8
  p.printer.SetAnswer(135, {{87, realtime}});
  EXPECT_EQ(qvbidi_fetch_realtime_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.detail, "Unexpected exception was thrown");
}

// Builds a 46-byte identifiers item: four status bytes left at zero, 18 fixed characters at 4 to
// 21 and the serial number from 22. The serial may be at most 24 characters, since the copy is not
// bounded; a shorter one is ended by the zero fill, so five characters fill 22 to 26 and byte 27
// is 0.
Bytes IdentifiersItem(const char* serial) {
  Bytes b(46, 0);
  std::memcpy(b.data() + 4, "123456789012345678", 18);
  std::memcpy(b.data() + 22, serial, std::strlen(serial));
  return b;
}

TEST(StatusEntries, SerialNumberAndCombinedStatus) {
  NetPrinter p(64);
  const qvtest::Golden realtime = qvtest::LoadGolden("standard_realtime");
  // The quote in the serial number tells the two entries apart: the plain fetch returns it as it
  // is, the combined document has to escape it.
  p.printer.SetAnswer(108, {{60, IdentifiersItem("SN\"42")}});
  Bytes block = realtime.block;
  block[0] = 5;  // the combined fetch does not test the status byte
  p.printer.SetAnswer(135, {{87, block}});
  qvbidi_error_tag error{};
  EXPECT_EQ(TakeText(qvbidi_fetch_serial_number(p.handle, &error)), "SN\"42");
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(p.printer.Requests().back().items.size(), 2u);  // items 22 and 108
  // The realtime document must appear byte for byte as the golden text inside the combined one,
  // ahead of the serial number.
  EXPECT_EQ(TakeText(qvbidi_fetch_status(p.handle, &error)),
            "{\"realtime_status\":" + realtime.json + ",\"serial_number\":\"SN\\\"42\"}");
  EXPECT_EQ(error.code, 0);
  const auto request = p.printer.Requests().back();
  // One request carries all three items, and their order is checked too.
  ASSERT_EQ(request.items.size(), 3u);
  EXPECT_EQ(request.items[0].id, 22);
  EXPECT_EQ(request.items[1].id, 108);
  EXPECT_EQ(request.items[2].id, 135);

  // Either item missing fails the whole combined fetch; no partial document is returned. The
  // serial number is still good here, so the error can only come from the realtime item.
  p.printer.SetAnswer(135, {{88, realtime.block}});  // no item 87
  EXPECT_EQ(qvbidi_fetch_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 1006);
  // Restores the good realtime answer, leaving the serial number as the only missing part.
  p.printer.SetAnswer(135, {{87, realtime.block}});
  p.printer.SetAnswer(108, {{61, IdentifiersItem("X")}});  // no item 60
  EXPECT_EQ(qvbidi_fetch_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 1006);
  // Unlike the realtime block, the identifiers item has its status tested by both fetches. A
  // nonzero value in byte 3 comes back as the code.
  Bytes refused = IdentifiersItem("X");
  refused[3] = 0x11;
  p.printer.SetAnswer(108, {{60, refused}});
  EXPECT_EQ(qvbidi_fetch_serial_number(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 0x11);
  EXPECT_EQ(qvbidi_fetch_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 0x11);
}

TEST(InkEntries, VersionsAndCartridgeStatus) {
  NetPrinter p(65);
  qvbidi_error_tag error{};
  // The first four bytes are the status and are dropped from both forms, leaving the four versions
  // 0, 3, 4 and 9.
  p.printer.SetAnswer(168, {{168, Bytes{0, 0, 0, 0, 0, 3, 4, 9}}});
  EXPECT_EQ(TakeText(qvbidi_fetch_ink_versions(p.handle, &error)), "[0,3,4,9]");
  EXPECT_EQ(TakeBytes(qvbidi_fetch_ink_versions_raw(p.handle, &error)), (Bytes{0, 3, 4, 9}));
  // A good status with no versions after it is an error, not an empty list.
  p.printer.SetAnswer(168, {{168, Bytes{0, 0, 0, 0}}});
  EXPECT_EQ(qvbidi_fetch_ink_versions(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 1006);

  Bytes cartridges(124, 0);
  cartridges[4 + 3] = 1;  // black exists
  p.printer.SetAnswer(142, {{93, cartridges}});
  const std::string json = TakeText(qvbidi_fetch_ink_cartridge_status(p.handle, &error));
  EXPECT_EQ(error.code, 0);
  // Both sides are compared as parsed values, so key order and spacing do not matter. Apart from
  // "exists", the expected values come from the zero bytes.
  EXPECT_EQ(nlohmann::json::parse(json)["black"],
            nlohmann::json::parse(R"({"capacity":"pouch_200cc","exists":true,"remain":0,"status":"normal"})"));
  const auto request = p.printer.Requests().back();
  // This fetch sends its item alone, without the item 22 that goes ahead of the serial number.
  ASSERT_EQ(request.items.size(), 1u);
  EXPECT_EQ(request.items[0].id, 142);
  cartridges[3] = 4;  // status word 4
  p.printer.SetAnswer(142, {{93, cartridges}});
  EXPECT_EQ(qvbidi_fetch_ink_cartridge_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 4);
  // One byte short, with the status still 4: the answer 1006 shows that the length is tested
  // before the status.
  cartridges.resize(123);
  p.printer.SetAnswer(142, {{93, cartridges}});
  EXPECT_EQ(qvbidi_fetch_ink_cartridge_status(p.handle, &error), nullptr);
  EXPECT_EQ(error.code, 1006);
}

TEST(LoggerEntry, DoesNothing) {
  qvbidi_setup_logger();
  // Callers pass arguments it does not take; on this ABI that is harmless.
  reinterpret_cast<void (*)(const char*, int)> (&qvbidi_setup_logger)("ignored", 3);
}

}  // namespace

namespace {

// The same documents through a USB printer (spooler job out, device reads
// in); the control port is refused for it without any traffic.
TEST(StatusEntries, GoldenDocumentsOverUsb) {
  // Only the JSON forms are repeated over USB.
  qvtest::UsbMachine m;
  for (const EntryCase& c : kEntries) {
    const qvtest::Golden golden = qvtest::LoadGolden(c.golden);
    m.printer.ClearAnswers();
    m.printer.SetAnswer(c.item, {{c.answer, golden.block}});
    qvbidi_error_tag error{};
    EXPECT_EQ(TakeText(c.json(m.handle, &error)), golden.json) << c.name;
    EXPECT_EQ(error.code, 0) << c.name;
  }
  // Taken after the loop, so that the refused call below can be shown to add no job.
  const size_t jobs = m.Jobs().size();
  qvbidi_error_tag error{};
  EXPECT_EQ(qvbidictrl_fetch_live_status_qvr800(m.handle, &error), nullptr);
  EXPECT_EQ(error.code, 1002);
  EXPECT_EQ(m.Jobs().size(), jobs);
  // Each job so far made one connection to the emulator; equal counts mean the refused call opened
  // none.
  EXPECT_EQ(m.printer.emulator().ConnectionCount(), jobs);
}

}  // namespace
