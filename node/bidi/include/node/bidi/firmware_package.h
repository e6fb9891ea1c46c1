// The firmware package file and the process-wide package store.
//
// A package is read whole; only its header counts: big-endian 32-bit words, word
// k at byte 4k (a word not wholly inside the file reads 0). Per component the
// header gives a version word, a data offset word and a data length word; the
// printer type selects which table of components applies. The store keeps the
// bytes of the package last read and, per component, its version and whether it
// is newer than the installed one; the update methods send the newer components
// straight out of the stored bytes. The store names no printer: a package read
// once may be installed on several printers of the same layout.
//
// Only a regular file of at most kMaxPackageSize bytes is read, and every
// component range is checked in 64 bits before its bytes are handed on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bidi/qvbidi.h"
#include "node/bidi/codes.h"

namespace qv::node_bidi::firmware {

inline constexpr uint64_t kMaxPackageSize = 64ull << 20;

struct ComponentRow {
  uint32_t versionWord;
  uint32_t offsetWord;
  uint32_t lengthWord;
  uint32_t id;
};

// The rows the printer type selects: bit 4 → the seven-component table; else
// bit 8 or 16 → its first six rows; else the eight-component table.
std::span<const ComponentRow> SelectLayout(int32_t printerType);

// An installed version text: dots removed, then an optional "+" and hexadecimal
// digits with a value of at most 0xFFFFFFFF. Nothing for anything else.
std::optional<uint32_t> ParseVersion(std::string_view text);
// Eight upper-case hex digits split as 2.2.4: 0x10A0003 → "01.0A.0003".
std::string FormatVersion(uint32_t version);

// Header word k of `bytes` (0 when outside).
uint32_t HeaderWord(std::span<const uint8_t> bytes, uint64_t k);

// A rejection of readZelData or of an update (invalid version text, a count
// that does not match the layout, no package for the layout, a range beyond
// the file).
struct PackageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Comparison {
  // kFirmwareSomeNewer, kFirmwareAllEqual, kFirmwareNoneNewer or kFirmwareNotRead.
  int32_t code = code::kFirmwareSomeNewer;
  std::vector<std::string> packageVersions;
  std::vector<std::string> resultingVersions;
};

// readZelData: checks the installed versions (PackageError, store untouched),
// then under the package mutex empties the store, reads the file and compares.
Comparison ReadPackage(int32_t printerType, const std::string& path, const std::vector<std::string>& installed);

// Under the package mutex: the records of the newer components of the stored
// package in row order, handed to `send` (the mutex is held until it returns).
// PackageError when the store holds no package for the layout or a range lies
// beyond the file; `send` is then not called.
void SendNewerComponents(int32_t printerType,
                         const std::function<void(std::span<const qvbidi_firmware_update_record_tag>)>& send);

// After a successful update: the store is emptied.
void EmptyStore();

// For tests and benchmarks: bytes held by the store and its entry count.
struct StoreFacts {
  size_t bytes = 0;
  size_t entries = 0;
};
StoreFacts InspectStore();

}  // namespace qv::node_bidi::firmware
