// The firmware package file and the package store (see firmware_package.h).
#include "node/bidi/firmware_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/file_door.h"

namespace qv::node_bidi::firmware {
namespace {

// Loads a firmware package into one process-wide store, compares its component versions with the
// installed ones and hands the newer components to a callback. ReadPackage has to run before
// SendNewerComponents: it keeps the file's bytes and one entry per layout row, and the sender
// takes offsets, lengths and data from those same bytes. Rows, installed versions and entries are
// matched purely by position, so their order is part of the contract. The store's mutex is held
// for the whole of a read or a send.
constexpr ComponentRow kEightComponents[] = {
    {104, 151, 162, 1}, {111, 160, 190, 2}, {121, 179, 184, 3}, {132, 189, 204, 5},
    {139, 215, 224, 6}, {145, 229, 239, 7}, {147, 242, 248, 8}, {109, 168, 173, 9},
};
// The row that ends the eight-row table stands second here and carries a different id, so neither
// table is a prefix of the other. SelectLayout also uses the first six rows alone, which means the
// last row must stay last.
constexpr ComponentRow kSevenComponents[] = {
    {104, 151, 162, 1}, {109, 168, 173, 2}, {121, 179, 184, 3}, {132, 189, 204, 5},
    {139, 215, 224, 6}, {145, 229, 239, 7}, {147, 242, 248, 8},
};

// The verdict is fixed when the package is read; sending does not look at the installed versions
// again.
struct Entry {
  uint32_t version = 0;
  bool newer = false;
};

// The mutex guards both vectors, which belong together: entries describe the package held in
// bytes.
struct Store {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  std::vector<Entry> entries;
};

Store& ThePackageStore() {
  static auto* store = new Store;  // lives as long as the process
  return *store;
}

constexpr int kNotHex = -1;
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return kNotHex;
}

// Reads a regular file of at most kMaxPackageSize bytes into `out`. Opening does
// not block on a FIFO or a device; anything but a regular file is refused.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& out) {
  if (path.find('\0') != std::string::npos) return false;  // names no file
  // Through the file door: a regular file only, never waited on.
  platform::InputFile in;
  // The size is checked before the resize, so an oversized file costs no allocation.
  if (!in.Open(path, platform::InputKind::kPrintData) || in.size() > kMaxPackageSize) return false;
  out.resize(static_cast<size_t>(in.size()));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = in.Read(out.data() + done, out.size() - done);
    if (n < 0) return false;
    if (n == 0) break;  // the file shrank meanwhile: what was there is the package
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

}  // namespace

// Bit 4 is tested first and wins over 8 and 16: type 12 gives seven rows, type 8 gives six, and a
// type with none of these bits gives eight.
std::span<const ComponentRow> SelectLayout(int32_t printerType) {
  if (printerType & 4) return {kSevenComponents, 7};
  if (printerType & (8 | 16)) return {kSevenComponents, 6};
  return {kEightComponents, 8};
}

// Reads hexadecimal digits and skips dots wherever they stand, so "01.02.0A0B" gives 0x01020A0B.
// Dots do not pad their groups: "1.2" is 0x12.
std::optional<uint32_t> ParseVersion(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == '.') ++i;
  if (i < text.size() && text[i] == '+') ++i;
  uint64_t value = 0;
  bool digits = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') continue;
    int d = HexDigit(text[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(d);
    // Checking after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit sum cannot wrap however long the text is. Leading zeros do no harm.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    digits = true;
  }
  if (!digits) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string FormatVersion(uint32_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X.%02X.%04X", version >> 24, (version >> 16) & 0xFF, version & 0xFFFF);
  return text;
}

// Reads big-endian word k, or 0 when the file is too short: ten bytes hold words 0 and 1 only.
// Comparing k with the word count, rather than k * 4 with the size, avoids an overflow.
uint32_t HeaderWord(std::span<const uint8_t> bytes, uint64_t k) {
  if (k >= bytes.size() / 4) return 0;  // the word's four bytes are not wholly inside
  const uint64_t at = k * 4;
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         uint32_t{bytes[at + 3]};
}

// Both checks of the installed versions come before the store is touched, so an exception from
// them leaves the previous package in place.
Comparison ReadPackage(int32_t printerType, const std::string& path, const std::vector<std::string>& installed) {
  std::vector<uint32_t> versions;
  versions.reserve(installed.size());
  for (const std::string& text : installed) {
    auto version = ParseVersion(text);
    if (!version) throw PackageError("The installed version \"" + text + "\" is not a version number.");
    versions.push_back(*version);
  }
  const auto rows = SelectLayout(printerType);
  if (versions.size() != rows.size()) {
    throw PackageError("The printer type has " + std::to_string(rows.size()) + " firmware components, but " +
                       std::to_string(versions.size()) + " installed versions were given.");
  }

  Comparison result;
  Store& store = ThePackageStore();
  std::lock_guard lock(store.mutex);
  // Entries go before the file is read, so after a failed read SendNewerComponents finds none and
  // throws.
  store.entries.clear();
  std::vector<uint8_t>().swap(store.bytes);  // the previous package's memory goes before the next is read
  if (!ReadRegularFile(path, store.bytes)) {
    std::vector<uint8_t>().swap(store.bytes);
    result.code = code::kFirmwareNotRead;
    return result;
  }
  bool allEqual = true, someNewer = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const uint32_t package = HeaderWord(store.bytes, rows[i].versionWord);
    const uint32_t current = versions[i];
    store.entries.push_back({package, package > current});
    result.packageVersions.push_back(FormatVersion(package));
    result.resultingVersions.push_back(FormatVersion(std::max(package, current)));
    allEqual = allEqual && package == current;
    someNewer = someNewer || package > current;
  }
  // One newer component is enough for kFirmwareSomeNewer, even when others are older;
  // kFirmwareNoneNewer means that at least one is older and none newer.
  result.code = allEqual ? code::kFirmwareAllEqual : someNewer ? code::kFirmwareSomeNewer : code::kFirmwareNoneNewer;
  return result;
}

// The records point into the store's bytes and the lock is held during the callback. The callback
// must therefore not call this store's functions, which would lock the same mutex again, and must
// be done with the pointers before the store changes. With nothing newer it is still called, with
// an empty list.
void SendNewerComponents(int32_t printerType,
                         const std::function<void(std::span<const qvbidi_firmware_update_record_tag>)>& send) {
  const auto rows = SelectLayout(printerType);
  Store& store = ThePackageStore();
  std::lock_guard lock(store.mutex);
  if (store.entries.size() != rows.size()) {
    throw PackageError("No firmware package has been read for a printer type with " + std::to_string(rows.size()) +
                       " firmware components.");
  }
  std::vector<qvbidi_firmware_update_record_tag> records;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!store.entries[i].newer) continue;
    const uint64_t offset = HeaderWord(store.bytes, rows[i].offsetWord);
    const uint64_t length = HeaderWord(store.bytes, rows[i].lengthWord);
    // Both numbers come from 32-bit words and are added in 64 bits, so the sum cannot wrap past
    // the check.
    if (offset + length > store.bytes.size()) {
      throw PackageError("The data of firmware component " + std::to_string(rows[i].id) +
                         " lies beyond the end of the package file.");
    }
    qvbidi_firmware_update_record_tag record{};
    record.id = rows[i].id;
    record.reserved = 0;
    record.version = store.entries[i].version;
    record.size = static_cast<uint32_t>(length);
    record.data = store.bytes.data() + offset;
    records.push_back(record);
  }
  send(records);
}

void EmptyStore() {
  Store& store = ThePackageStore();
  std::lock_guard lock(store.mutex);
  store.entries.clear();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(store.bytes);
}

StoreFacts InspectStore() {
  Store& store = ThePackageStore();
  std::lock_guard lock(store.mutex);
  return {store.bytes.size(), store.entries.size()};
}

}  // namespace qv::node_bidi::firmware
