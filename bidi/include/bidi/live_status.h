// Decoders of the printer's status blocks and ink answers into the library's
// compact JSON. They take the block bytes alone and know no transport: the
// bidirectional entries pass an answer item, the network control port entries
// an answer payload.
//
// Five block layouts (standard, QVR800, QVR5, QVR5SP, QVR5SP enhanced), each
// in up to three depths (realtime, extended, live). A document's base part
// needs the whole base block; the parts after it are read field by field and
// fail (1006) as soon as the block ends before a field starts, a cut numeric
// field reading 0 and a cut text ending with the block. A block that ends
// inside the temperature word of a climate pair fails with std::out_of_range
// (reported as -1 by the C frame); a text that is not valid UTF-8 fails with
// std::invalid_argument (also -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::bidi {

enum class StatusDocument {
  kStandardRealtime,
  kStandardExtended,
  kStandardLive,
  kQvr800Realtime,
  kQvr800Extended,
  kQvr800Live,
  kQvr5Realtime,
  kQvr5Live,
  kQvr5SpRealtime,
  kQvr5SpLive,
  kQvr5SpEnhanceRealtime,
  kQvr5SpEnhanceBase,  // the enhanced block without remaining times
  kQvr5SpEnhanceLive,
};
inline constexpr int kStatusDocumentCount = 13;

// Shortest block the document's decoder accepts.
size_t StatusMinimumLength(StatusDocument document);
// The document's JSON; shorter blocks fail with 1006. The status byte is not
// looked at here (the bidirectional entries test it before decoding).
std::string StatusJson(StatusDocument document, std::span<const uint8_t> block);

// Six 20-byte cartridge entries (black, yellow, cyan, magenta, white 1/2,
// white 3/4) from `entries` on, as one JSON object; missing bytes read 0.
std::string InkCartridgeEntriesJson(std::span<const uint8_t> entries);
inline constexpr size_t kInkCartridgeMinimum = 124;
// A cartridge answer: at least 124 bytes (else 1006); the status word at 0 is
// thrown as the error code when `testStatus` and not 0.
std::string InkCartridgeStatusJson(std::span<const uint8_t> answer, bool testStatus);

// An ink-version answer: at least 6 bytes (else 1006); status byte 0 thrown
// when `testStatus` and not 0; a JSON array of the bytes from byte 4 on.
std::string InkVersionsJson(std::span<const uint8_t> answer, bool testStatus);

// Time text of a printer time word: signed seconds from 2000-01-01 UTC as
// "%FT%TZ" (also before 1970).
std::string PrinterTimeText(uint32_t word);

}  // namespace qv::bidi
