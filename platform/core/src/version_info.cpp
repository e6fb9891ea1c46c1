// Version information blocks read from a file's own version record.
#include "platform/version_info.h"

#include <cstring>
#include <string>

#include "platform/file_version.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/version_record.h"

namespace qv::platform {

namespace {

// Builds version information blocks from the version record in a module file and answers queries
// on them. BuildBlock puts a fixed header in front of the raw record; the size call and the copy
// call each build it anew from the file, while VerQueryValueW works on the caller's copy alone.
inline constexpr uint32_t kBlockMagic = 0x4B4C4256;  // "VBLK"

#pragma pack(push, 1)
struct BlockHeader {
  uint32_t magic;
  uint32_t size;  // the whole block
  VsFixedFileInfo fixed;
};
#pragma pack(pop)
static_assert(sizeof(BlockHeader) == 60);

// The cast comes before the shift so that a high part of 0x8000 or more cannot overflow a signed
// int; 1 and 2 give 0x00010002.
uint32_t Word(uint16_t high, uint16_t low) { return uint32_t(high) << 16 | low; }

// The block of a file, empty when it has none.
std::string BuildBlock(std::u16string_view path) {
  const std::filesystem::path file = PathFromWide(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    SetLastError(kErrorFileNotFound);
    return {};
  }
  const std::string record = ReadModuleSection(file, QV_VERSION_RECORD_SECTION);
  std::optional<ModuleVersionInfo> info = ParseVersionRecord(record);
  if (!info) {
    SetLastError(kErrorResourceTypeNotFound);
    return {};
  }
  BlockHeader h{};
  h.magic = kBlockMagic;
  h.size = uint32_t(sizeof h + record.size());
  h.fixed.dwSignature = kVsFixedFileInfoSignature;
  h.fixed.dwStrucVersion = 0x00010000;
  h.fixed.dwFileVersionMS = Word(info->file.major, info->file.minor);
  h.fixed.dwFileVersionLS = Word(info->file.build, info->file.revision);
  h.fixed.dwProductVersionMS = Word(info->product.major, info->product.minor);
  h.fixed.dwProductVersionLS = Word(info->product.build, info->product.revision);
  h.fixed.dwFileFlagsMask = 0x3F;
  h.fixed.dwFileOS = 0x00040004;  // NT, 32-bit Windows
  h.fixed.dwFileType = 2;         // a library
  std::string block(reinterpret_cast<const char*>(&h), sizeof h);
  return block + record;
}

}  // namespace

// Zero means failure, since a block that was built holds at least the 60 header bytes.
uint32_t GetFileVersionInfoSizeW(std::u16string_view path) { return uint32_t(BuildBlock(path).size()); }

bool GetFileVersionInfoW(std::u16string_view path, uint32_t size, void* data) {
  const std::string block = BuildBlock(path);
  if (block.empty()) return false;
  // The block was just built again, so this checks against the file's present size, not the one an
  // earlier size call returned.
  if (!data || size < block.size()) {
    SetLastError(kErrorInsufficientBuffer);
    return false;
  }
  std::memcpy(data, block.data(), block.size());
  return true;
}

bool VerQueryValueW(const void* block, std::u16string_view subBlock, const void** value, uint32_t* length) {
  if (!block || !value || !length) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  BlockHeader h;
  // Reads 60 bytes before the magic is checked, so the caller's block must be at least that long;
  // the returned value points into it and lives no longer.
  std::memcpy(&h, block, sizeof h);
  if (h.magic != kBlockMagic || subBlock != u"\\") {
    SetLastError(kErrorResourceTypeNotFound);
    return false;
  }
  *value = static_cast<const char*>(block) + offsetof(BlockHeader, fixed);
  *length = sizeof(VsFixedFileInfo);
  return true;
}

}  // namespace qv::platform
