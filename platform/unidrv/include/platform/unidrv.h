// Records that the printer-driver host hands to its plug-ins.
#pragma once

#include <cstdint>

#include "platform/spooler.h"

namespace qv::platform {

// Private-devmode requests.
inline constexpr uint32_t kOemDmSize = 1;
inline constexpr uint32_t kOemDmDefault = 2;
inline constexpr uint32_t kOemDmConvert = 3;
inline constexpr uint32_t kOemDmMerge = 4;

// The header every plug-in's private devmode begins with.
#pragma pack(push, 1)
struct OemDmExtraHeader {
  uint32_t dwSize;
  uint32_t dwSignature;
  uint32_t dwVersion;
};
#pragma pack(pop)
static_assert(sizeof(OemDmExtraHeader) == 12);

// A private-devmode request's parameters. The host owns every buffer.
// privateInSize is the size of the input's private part as the host knows it
// (the bytes that really follow pOEMDMIn); a plug-in never reads more than that,
// whatever the input's own dwSize claims.
struct OemDmParam {
  uint32_t cbSize = sizeof(OemDmParam);
  void* pdriverobj = nullptr;
  PrinterHandle hPrinter = nullptr;
  void* hModule = nullptr;
  const void* pPublicDMIn = nullptr;
  void* pPublicDMOut = nullptr;
  const void* pOEMDMIn = nullptr;
  void* pOEMDMOut = nullptr;
  uint32_t cbBufSize = 0;  // OEMDM_SIZE: the plug-in stores its size here
  uint32_t privateInSize = 0;
};

}  // namespace qv::platform

namespace qv::platform::unidrv {
// GetInfo modes of a plug-in object (rendering and UI plug-ins).
inline constexpr uint32_t kOemGiGetSignature = 1;
inline constexpr uint32_t kOemGiGetInterfaceVersion = 2;
inline constexpr uint32_t kOemGiGetVersion = 3;
inline constexpr uint32_t kOemGiGetPublisherInfo = 4;
}  // namespace qv::platform::unidrv
