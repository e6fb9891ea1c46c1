// Firmware: the component versions answer and its three JSON forms, and the
// component items of an update.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace qv::bidi {

namespace items {
inline constexpr uint16_t kComponentVersions = 27, kComponentVersionsAnswer = 4;
inline constexpr uint16_t kComponent = 26;
}  // namespace items

// Version words by component id from a version answer (item 4): exactly
// 4 + 16n bytes (else 1006), then the result word; later entries win.
std::map<uint16_t, uint32_t> DecodeComponentVersions(std::span<const uint8_t> item);

enum class FirmwareForm { kGeneric, kQvr5, kQvr800 };
std::string FirmwareVersionsJson(FirmwareForm form, const std::map<uint16_t, uint32_t>& versions);

// "%02x.%02x.%04x" of the word.
std::string FirmwareVersionText(uint32_t word);

// One component image of an update: the id's low byte, size, version, then
// the image and its checksum (added when the request is encoded).
struct ComponentImage {
  uint32_t id;
  uint8_t reserved;
  uint32_t version;
  uint32_t size;
  const uint8_t* data;
};

// 1000 (detail NULL) for an id outside 1..maxId, a reserved byte not 0, a
// size of 0 or no data.
void CheckComponent(const ComponentImage& image, uint32_t maxId);
// The 12 bytes that come before the image in item 26.
std::vector<uint8_t> ComponentHead(const ComponentImage& image);

}  // namespace qv::bidi
