// Version information of a file, in the host's call shapes: the block is read
// by path from the file itself (its version record, platform/version_record.h),
// never by loading it, so a copy of the file answers the same. A file with no
// record (or none that parses) has no block: size 0 and last error 1813.
//
// The block is this system's own: a packed header with the fixed file
// information (VsFixedFileInfo, the host's 52-byte record) followed by the
// record's text. VerQueryValue answers only the root "\" (the fixed record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::platform {

#pragma pack(push, 1)
struct VsFixedFileInfo {
  uint32_t dwSignature;  // 0xFEEF04BD
  uint32_t dwStrucVersion;
  uint32_t dwFileVersionMS;  // major << 16 | minor
  uint32_t dwFileVersionLS;  // build << 16 | revision
  uint32_t dwProductVersionMS;
  uint32_t dwProductVersionLS;
  uint32_t dwFileFlagsMask;
  uint32_t dwFileFlags;
  uint32_t dwFileOS;
  uint32_t dwFileType;
  uint32_t dwFileSubtype;
  uint32_t dwFileDateMS;
  uint32_t dwFileDateLS;
};
#pragma pack(pop)
static_assert(sizeof(VsFixedFileInfo) == 52);
static_assert(offsetof(VsFixedFileInfo, dwFileVersionMS) == 8);
static_assert(offsetof(VsFixedFileInfo, dwProductVersionLS) == 20);

inline constexpr uint32_t kVsFixedFileInfoSignature = 0xFEEF04BD;

// The size of the file's block; 0 when it has none (last error 1813, or 2
// when the file does not exist).
uint32_t GetFileVersionInfoSizeW(std::u16string_view path);
// Reads the block into data (size bytes); false when the file has none or
// size is too small (122).
bool GetFileVersionInfoW(std::u16string_view path, uint32_t size, void* data);
// The value at subBlock of a block: only "\" (the fixed record) is known.
bool VerQueryValueW(const void* block, std::u16string_view subBlock, const void** value, uint32_t* length);

}  // namespace qv::platform
